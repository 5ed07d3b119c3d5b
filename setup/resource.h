// Resource ids of setup, shared by the resource scripts and the code.
#pragma once

#define IDI_SETUP 300

#define IDD_WELCOME        102
#define IDD_DESTINATION    103
#define IDD_LICENSE        104
#define IDD_PROGRAM_FOLDER 105
#define IDD_CONFIRM        106
#define IDD_COPY_PROGRESS  107
#define IDD_EXIT_SETUP     108
#define IDD_FINISH         109

// Copy progress dialog items.
#define IDC_COPY_SOURCE   1024
#define IDC_COPY_TARGET   1025
#define IDC_COPY_PROGRESS 1006
// Exit confirmation items.
#define IDC_EXIT_TEXT        1008
#define IDC_EXIT_RESUME_TEXT 1009
#define IDC_EXIT_RESUME      2

// Welcome page items.
#define IDC_WELCOME_TEXT      1000
#define IDC_WELCOME_EXIT_TEXT 1001
// License page items.
#define IDC_LICENSE_EDIT   1007
#define IDC_LICENSE_ACCEPT 1002
// Destination page items.
#define IDC_DESTINATION_TEXT 1010
#define IDC_DESTINATION_EDIT 1012
#define IDC_BROWSE           1003
// Program Folder page items.
#define IDC_DESKTOP_BOX    1017
#define IDC_GROUP_BOX      1018
#define IDC_START_MENU_BOX 1019
#define IDC_PERSONAL_RADIO 1021
#define IDC_COMMON_RADIO   1022
// Confirm page items.
#define IDC_SUMMARY_EDIT 1004
// Finish dialog items.
#define IDC_FINISH_TEXT        1023
#define IDC_FINISH_LAUNCH_TEXT 1026
#define IDC_FINISH_README      1019
#define IDC_FINISH_RUN         1020

// String table.
#define IDS_BACK                    1020
#define IDS_NEXT_BUTTON             1021
#define IDS_EXIT_SETUP              1022
#define IDS_WIZARD_FAILED           1023
#define IDS_ERROR_ACCESSING_FILE    1024
#define IDS_ERROR_ACCESSING_LICENSE 1025
#define IDS_INSTALLING              1026
#define IDS_CHOOSE_DIRECTORY        1027
#define IDS_CREATE_DIRECTORY        1028
#define IDS_NOT_ENOUGH_SPACE        1029
#define IDS_NEXT                    1030
#define IDS_FINISH                  1031
#define IDS_TARGET_DIRECTORY        1032
#define IDS_PERSONAL_FOLDERS        1033
#define IDS_COMMON_FOLDERS          1034
#define IDS_SUMMARY_DESKTOP         1035
#define IDS_SUMMARY_START_MENU      1036
#define IDS_SUMMARY_GROUP           1037
#define IDS_INVALID_DESTINATION     1038
#define IDS_NOT_INSTALLED           1039
#define IDS_SCRIPT_TOO_LARGE        1040
#define IDS_FILE_IN_USE             1041
#define IDS_FILE_IN_USE_BY          1042
#define IDS_RUN_FAILED              1043
#define IDS_UNDONE                  1044
#define IDS_NOT_UNDONE              1045
#define IDS_NEWER_VERSION_INSTALLED 1046

// Commands posted to the main window.
#define CMD_START_WIZARD 100
#define CMD_CLOSE_WIZARD 101
#define CMD_INSTALL      102
