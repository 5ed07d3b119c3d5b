// The DLLs remove.exe may load: the system directory's only.
#pragma once

#include <windows.h>

// First thing in the process: no DLL is looked up in the program's folder or the current one.
void RestrictDllSearch();
// The common controls, loaded from the system (never imported) and initialised: 1, or 0 when
// they could not be.
int LoadCommonControls();
