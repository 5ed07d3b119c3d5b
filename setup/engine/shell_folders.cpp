// The shell folders behind %5, %6 and %7.
#include "engine.h"

#include <shlobj.h>

// Frees an item list through the task allocator only when DidAlloc answers 1, so a null list or
// one that allocator did not make is left alone.
void FreeItemList(void* list) {
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(CoGetMalloc(MEMCTX_TASK, &allocator)) && allocator) {
        if (list && allocator->DidAlloc(list) == 1)
            allocator->Free(list);
        allocator->Release();
    }
}

int ResolveSpecialFolder(int csidl, char* folder) {
    // A folder the shell cannot supply leaves the variable empty.
    folder[0] = 0;
    LPITEMIDLIST list = nullptr;
    // Its result is not checked: on failure the list stays null, so the test below skips the path
    // and the folder stays empty.
    SHGetSpecialFolderLocation(AsWindow(g_setup.MainWindow), csidl, &list);
    WCHAR wide[MAX_PATH];
    if (list && SHGetPathFromIDListW(list, wide))
        Narrow(wide, folder, kPathCapacity);
    FreeItemList(list);
    // Returns 1 even when the folder was left empty.
    return 1;
}

void ResolveShellFolders() {
    // Only a CommonFolders value of exactly 1 picks the all-users folders.
    bool common = g_setup.Options.CommonFolders == 1;
    ResolveSpecialFolder(common ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY,
                         g_setup.DesktopDir);
    ResolveSpecialFolder(common ? CSIDL_COMMON_STARTMENU : CSIDL_STARTMENU, g_setup.StartMenuDir);
    ResolveSpecialFolder(common ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, g_setup.ProgramsDir);
}
