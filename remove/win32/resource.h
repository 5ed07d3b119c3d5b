// Resource ids of remove.exe.
#pragma once

#define IDD_REMOVE_PROGRESS 100
#define IDC_REMOVE_PROGRESS 101
#define IDC_REMOVE_ITEM     102
#define IDC_REMOVE_LABEL    103
