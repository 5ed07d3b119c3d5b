#include "system_libraries.h"

namespace {

// Older systems lack it (it came with an update of Windows 7), hence the look-up.
using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);

bool searchRestricted;

// What the system's own DLLs (user32, the shell, COM, the common controls) load later by bare
// name with a search of their own, the program's folder first, found with a trace of every DLL
// load (Wine's +loaddll) along the whole road.
const wchar_t kPreloaded[] = L"uxtheme.dll\0msimg32.dll\0";
const wchar_t kCommonControls[] = L"comctl32.dll";
// The longest name above, and the separator before it.
constexpr unsigned kNameRoom = 16;

} // namespace

// By its full path in the system directory (W: that directory may hold any name).
HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH - kNameRoom);
    if (length == 0 || length >= MAX_PATH - kNameRoom)
        return nullptr;
    path[length] = '\\';
    lstrcpyW(path + length + 1, name);
    return LoadLibraryW(path);
}

void RestrictDllSearch() {
    auto restrictSearch = reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "SetDefaultDllDirectories")));
    searchRestricted = restrictSearch && restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without it the program's own folder is still searched first; only full paths are safe.
    if (!searchRestricted)
        SetDllDirectoryW(L"");
}

// Loaded here from the system directory, they are found loaded when asked for by name later.
void PreloadWindowLibraries() {
    for (const wchar_t* name = kPreloaded; *name; name += lstrlenW(name) + 1)
        LoadSystemLibrary(name);
}

// The common controls are no KnownDLL and are loaded here, never imported. By name where the
// search is held to the system directory, so that the manifest's version 6 is found in the
// side-by-side store; elsewhere by the full path.
int LoadCommonControls() {
    HMODULE module =
        searchRestricted ? LoadLibraryW(kCommonControls) : LoadSystemLibrary(kCommonControls);
    // InitCommonControls, by the ordinal every version exports it under.
    auto init = reinterpret_cast<void(WINAPI*)()>(
        reinterpret_cast<void*>(module ? GetProcAddress(module, MAKEINTRESOURCEA(17)) : nullptr));
    if (!init)
        return 0;
    init();
    return 1;
}
