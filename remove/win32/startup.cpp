// What the run needs before it acts: the folders the protections keep, and the remove log.
#include "uninstaller.h"

#include <shlobj.h>

namespace removal {

namespace {

// A folder the system names, in that spelling and in its final form: a log may reach the same
// folder through a link, another drive or a mapping, and is judged by where it leads.
void Protect(FolderSet* set, const char* path) {
    char finalPath[kPathCapacity];
    AddFolder(set, path);
    if (FinalPathOfName(path, finalPath) && !IsSamePath(finalPath, path))
        AddFolder(set, finalPath);
}

// A folder the shell names, in UTF-8; 0 when it has none.
int ShellFolder(int csidl, char* path) {
    wchar_t wide[kWidePathUnits];
    return SHGetSpecialFolderPathW(nullptr, wide, csidl, FALSE) &&
           utf8::FromWide(wide, path, kPathCapacity) >= 0;
}

void AddShellFolder(FolderSet* set, int csidl) {
    char path[kPathCapacity];
    if (ShellFolder(csidl, path))
        Protect(set, path);
}

// A REG_SZ or REG_EXPAND_SZ value naming a folder, expanded; 0 when there is none that fits.
int ReadFolderValue(HKEY key, const wchar_t* name, char* path) {
    wchar_t raw[kWidePathUnits], expanded[kWidePathUnits];
    DWORD type = 0, size = sizeof raw - sizeof raw[0];
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(raw), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    raw[size / sizeof raw[0]] = 0;
    // The count includes the NUL.
    DWORD n = ExpandEnvironmentStringsW(raw, expanded, kWidePathUnits);
    return n && n <= kWidePathUnits && utf8::FromWide(expanded, path, kPathCapacity) >= 0;
}

// Every profile of the machine (the profile list), the folder that holds them, the public and
// all-users folders. The running user's profile is protected as the shell's folders in it are;
// nothing inside another user's is removed: no installation of this user's put anything there.
void CollectProfiles(Protections* p, const char* ownProfile) {
    HKEY list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
        return;
    char path[kPathCapacity];
    wchar_t name[kWidePathUnits];
    static const wchar_t* const kSharedProfiles[] = {L"ProfilesDirectory", L"Public",
                                                     L"ProgramData", L"AllUsersProfile"};
    for (const wchar_t* value : kSharedProfiles)
        if (ReadFolderValue(list, value, path))
            Protect(&p->systemFolders, path);
    if (ReadFolderValue(list, L"Default", path)) {
        Protect(&p->systemFolders, path);
        Protect(&p->sealedFolders, path);
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = kWidePathUnits;
        if (RegEnumKeyExW(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY profile;
        if (RegOpenKeyExW(list, name, 0, KEY_QUERY_VALUE, &profile) != ERROR_SUCCESS)
            continue;
        if (ReadFolderValue(profile, L"ProfileImagePath", path)) {
            Protect(&p->systemFolders, path);
            if (!IsSamePath(path, ownProfile))
                Protect(&p->sealedFolders, path);
        }
        RegCloseKey(profile);
    }
    RegCloseKey(list);
}

// The `size` bytes read into logBytes as a remove log: UTF-8 as they are, an older setup's ANSI
// text converted first (logBytes then holds the UTF-8).
int ReadLogText(DWORD size) {
    uint32_t start = 0;
    char* text = g_remove.logBytes;
    DWORD length = size;
    if (LogEncodingOf(text, size, &start) == kLogAnsi) {
        text = AnsiTextAsUtf8(g_remove.logBytes, size, &length);
        if (!text)
            return 0;
        VirtualFree(g_remove.logBytes, 0, MEM_RELEASE);
        g_remove.logBytes = text;
    }
    return ReadRemoveLog(text + start, length - start, &g_remove.view);
}

} // namespace

void CollectProtections() {
    static const int kSystemFolders[] = {
        CSIDL_WINDOWS,         CSIDL_SYSTEM,           CSIDL_SYSTEMX86,
        CSIDL_PROGRAM_FILES,   CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROFILE,         CSIDL_PERSONAL,         CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA,   CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DOCUMENTS,
        CSIDL_FONTS,           CSIDL_MYPICTURES,       CSIDL_MYMUSIC,
        CSIDL_MYVIDEO,         CSIDL_FAVORITES,        CSIDL_SENDTO,
        CSIDL_TEMPLATES,       CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_MUSIC,
        CSIDL_COMMON_PICTURES, CSIDL_COMMON_VIDEO,     CSIDL_COMMON_FAVORITES,
    };
    static const int kShortcutFolders[] = {
        CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,
        CSIDL_PROGRAMS,         CSIDL_COMMON_PROGRAMS,
        CSIDL_STARTUP,          CSIDL_COMMON_STARTUP,
    };
    Protections& p = g_remove.protections;
    for (int csidl : kSystemFolders)
        AddShellFolder(&p.systemFolders, csidl);
    for (int csidl : kShortcutFolders) {
        AddShellFolder(&p.systemFolders, csidl);
        AddShellFolder(&p.shortcutFolders, csidl);
    }
    char path[kPathCapacity];
    wchar_t wide[kWidePathUnits];
    if (PathFromWide(wide, GetWindowsDirectoryW(wide, kWidePathUnits), path)) {
        Protect(&p.systemFolders, path);
        Protect(&p.sealedFolders, path);
    }
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only; the
    // others are named in its environment.
    static const wchar_t* const kNativeProgramFiles[] = {L"ProgramW6432", L"CommonProgramW6432"};
    for (const wchar_t* name : kNativeProgramFiles)
        if (PathFromWide(wide, GetEnvironmentVariableW(name, wide, kWidePathUnits), path))
            Protect(&p.systemFolders, path);
    if (PathFromWide(wide, GetSystemDirectoryW(wide, kWidePathUnits), path))
        Protect(&p.systemFolders, path);
    if (TempFolder(path))
        Protect(&p.systemFolders, path);
    if (ShellFolder(CSIDL_PROFILE, path))
        CollectProfiles(&p, path);
}

// The log's text in memory, read whole, as UTF-8 (an older setup's log converted from the ANSI
// code page); its full path in logPath.
int LoadLog() {
    const char* given = g_remove.request.logPath;
    char text[kLineCapacity], message[512];
    int named = 0;
    if (given[0]) {
        named = FullPathOf(given, g_remove.logPath);
    } else if (CopyTextFits(g_remove.logPath, g_remove.selfPath, sizeof g_remove.logPath)) {
        g_remove.logPath[NameStart(g_remove.logPath)] = 0;
        named = AppendTextFits(g_remove.logPath, "remove.log", sizeof g_remove.logPath);
    }
    if (!named) {
        Report("Could not read the remove log %s: the path is too long", given);
        ShowMessage("The remove log's path is too long.", MB_ICONERROR);
        return 0;
    }
    HANDLE file = OpenPath(g_remove.logPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
    DWORD error = ERROR_SUCCESS, size = 0, read = 0;
    LARGE_INTEGER fileSize;
    int whole = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        // The whole size: a log of 4 GiB or more is no log, whatever its low 32 bits say.
        if (GetFileSizeEx(file, &fileSize) && fileSize.QuadPart <= kMaxRemoveLogSize) {
            size = static_cast<DWORD>(fileSize.QuadPart);
            g_remove.logBytes = static_cast<char*>(
                VirtualAlloc(nullptr, size + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            if (!g_remove.logBytes)
                error = GetLastError();
            else if (!ReadFile(file, g_remove.logBytes, size, &read, nullptr))
                error = GetLastError();
            else
                whole = read == size && ReadLogText(size);
        }
        CloseHandle(file);
    }
    if (error != ERROR_SUCCESS) {
        SystemMessage(error, message, sizeof message);
        FormatText(text, sizeof text, "Could not read the remove log %s: %s", g_remove.logPath,
                   message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    if (!whole) {
        FormatText(text, sizeof text,
                   "%s is not a remove log written by Setup, or not all of it. Nothing was "
                   "removed.",
                   g_remove.logPath);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    return 1;
}

// The log's directories by name and the order of its removals, in memory sized from the log and
// allocated once; 0, with the system's reason said, when there is not enough of it.
int IndexLog() {
    const uint32_t dirs = g_remove.view.sections[kDelDirs].count;
    const uint32_t keys = g_remove.view.sections[kDelRegKeys].count;
    const uint32_t most = dirs > keys ? dirs : keys;
    const uint32_t slots = DirectorySlots(dirs);
    // Records, then pointers, then 32-bit counts: each part stays aligned for the next.
    static_assert(sizeof(LoggedDirectory) % sizeof(const char*) == 0);
    // Counted in 64 bits: a 32-bit process's sizes cannot hold what a hostile log of a gigabyte
    // of one-byte entries would ask for, and such a request is refused as too large.
    const uint64_t bytes = uint64_t(dirs) * sizeof(LoggedDirectory) +
                           (uint64_t(dirs) + keys) * sizeof(char*) +
                           (uint64_t(slots) + OrderWork(most)) * sizeof(uint32_t);
    char* memory = nullptr;
    if (bytes <= uint64_t(SIZE_T(-1)))
        memory = static_cast<char*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes),
                                                 MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    else
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (!memory) {
        char message[512], text[kLineCapacity];
        SystemMessage(GetLastError(), message, sizeof message);
        FormatText(text, sizeof text, "Could not read the remove log %s: %s", g_remove.logPath,
                   message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    LoggedDirectory* directories = reinterpret_cast<LoggedDirectory*>(memory);
    g_remove.dirOrder = reinterpret_cast<const char**>(directories + dirs);
    g_remove.keyOrder = g_remove.dirOrder + dirs;
    uint32_t* slotTable = reinterpret_cast<uint32_t*>(g_remove.keyOrder + keys);
    uint32_t* work = slotTable + slots;
    BuildDirectoryIndex(g_remove.view.sections[kDelDirs], g_remove.protections, directories,
                        slotTable, &g_remove.dirs);
    OrderDeepestFirst(g_remove.view.sections[kDelDirs], DepthOfPath, g_remove.dirOrder, work);
    OrderDeepestFirst(g_remove.view.sections[kDelRegKeys], DepthOfKeyLine, g_remove.keyOrder, work);
    return 1;
}

} // namespace removal
