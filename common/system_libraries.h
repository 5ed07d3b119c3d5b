// The DLLs the kit's programs load: the system directory's only. A package is started from a
// folder full of other downloads, setup runs from a temporary folder that the package's own files
// share, remove.exe from the installation folder or its copy in the temporary folder: any program
// of the user may write to each, so no DLL may be looked up there, nor in the current directory.
#pragma once

#include <windows.h>

// First thing in the process: no DLL is looked up in the program's folder or the current one.
void RestrictDllSearch();
// Before the first window: the libraries that windows load by name, from the system directory.
void PreloadWindowLibraries();
// A system DLL (a name of at most 15 characters) from the system directory; null when it cannot
// be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);
// The common controls, loaded from the system (never imported) and initialised: 1, or 0 when
// they could not be.
int LoadCommonControls();
