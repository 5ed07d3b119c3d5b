// Resource ids of install.exe, shared by install.rc and the shell's code. The string table's ids
// are the MessageId values of messages.h, and the shell's own texts below.
#pragma once

#define IDD_PROGRESS     1000 // the progress dialog
#define IDC_DIRECTORY    1001
#define IDC_PROGRESS_BAR 1002
#define IDC_FILE         1003
#define IDI_INSTALL      1010

// The extraction directory could neither be removed nor left for removal at restart.
#define IDS_TEMP_DIR_LEFT 2100
