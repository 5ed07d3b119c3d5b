// Resource ids of install.exe, shared by install.rc and the shell's code. The string table's ids
// are the MessageId values of messages.h.
#pragma once

#define IDD_PROGRESS     1000 // the progress dialog
#define IDC_DIRECTORY    1001
#define IDC_PROGRESS_BAR 1002
#define IDC_FILE         1003
#define IDI_INSTALL      1010
