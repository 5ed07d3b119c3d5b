// A package is started from a folder full of other downloads, and extracts into a folder that any
// program of the user may write to: no DLL may be looked up in either, nor in the current
// directory.
#include "launcher.h"

#include "command_line.h"
#include "payload.h"

namespace {

// Older systems lack it (it came with an update of Windows 7), hence the look-up.
using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);

bool searchRestricted;

// What the system's own DLLs load later by bare name with a search of their own, the program's
// folder first, found with a trace of every DLL load (Wine's +loaddll) along the whole road.
const char kPreloaded[] = "uxtheme.dll\0msimg32.dll\0";
// The longest name above or comctl32.dll, and the separator before it.
constexpr unsigned kNameRoom = 16;

const char kCommonControls[] = "comctl32.dll";

// A system DLL by its full path in the system directory.
HMODULE LoadSystemLibrary(const char* name) {
    char path[kPathSize];
    UINT length = GetSystemDirectoryA(path, kPathSize - kNameRoom);
    if (length == 0 || length >= kPathSize - kNameRoom)
        return nullptr;
    path[length] = '\\';
    StrCopy(path + length + 1, name);
    return LoadLibraryA(path);
}

} // namespace

void RestrictDllSearch() {
    auto restrictSearch = reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories")));
    searchRestricted = restrictSearch && restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without it the program's own folder is still searched first; only full paths are safe.
    if (!searchRestricted)
        SetDllDirectoryA("");
}

// Loaded here from the system directory, they are found loaded when asked for by name later. Only
// windows ask for them: a silent run, which makes none, is spared the theme library's loading.
void PreloadWindowLibraries() {
    for (const char* name = kPreloaded; *name; name += StrLength(name) + 1)
        LoadSystemLibrary(name);
}

// The common controls are no KnownDLL and are loaded here, never imported. By name where the
// search is held to the system directory, so that the manifest's version 6 is found in the
// side-by-side store; elsewhere by the full path. A failure shows when the progress dialog
// cannot be made.
void LoadCommonControls() {
    HMODULE module =
        searchRestricted ? LoadLibraryA(kCommonControls) : LoadSystemLibrary(kCommonControls);
    // InitCommonControls, by the ordinal every version exports it under.
    FARPROC init = module ? GetProcAddress(module, MAKEINTRESOURCEA(17)) : nullptr;
    if (init)
        reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(init))();
}
