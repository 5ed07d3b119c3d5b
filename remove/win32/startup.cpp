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

void AddShellFolder(FolderSet* set, int csidl) {
    char path[kPathCapacity];
    if (SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE))
        Protect(set, path);
}

// A REG_SZ or REG_EXPAND_SZ value naming a folder, expanded; 0 when there is none that fits.
int ReadFolderValue(HKEY key, const char* name, char* path) {
    char raw[kPathCapacity];
    DWORD type = 0, size = sizeof raw - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(raw), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    raw[size] = 0;
    DWORD n = ExpandEnvironmentStringsA(raw, path, kPathCapacity);
    return n && n <= kPathCapacity;
}

// Every profile of the machine (the profile list), the folder that holds them, the public and
// all-users folders. The running user's profile is protected as the shell's folders in it are;
// nothing inside another user's is removed: no installation of this user's put anything there.
void CollectProfiles(Protections* p, const char* ownProfile) {
    HKEY list;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
        return;
    char path[kPathCapacity], name[kPathCapacity];
    static const char* const kSharedProfiles[] = {"ProfilesDirectory", "Public", "ProgramData",
                                                  "AllUsersProfile"};
    for (const char* value : kSharedProfiles)
        if (ReadFolderValue(list, value, path))
            Protect(&p->systemFolders, path);
    if (ReadFolderValue(list, "Default", path)) {
        Protect(&p->systemFolders, path);
        Protect(&p->sealedFolders, path);
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY profile;
        if (RegOpenKeyExA(list, name, 0, KEY_QUERY_VALUE, &profile) != ERROR_SUCCESS)
            continue;
        if (ReadFolderValue(profile, "ProfileImagePath", path)) {
            Protect(&p->systemFolders, path);
            if (!IsSamePath(path, ownProfile))
                Protect(&p->sealedFolders, path);
        }
        RegCloseKey(profile);
    }
    RegCloseKey(list);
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
    UINT length = GetWindowsDirectoryA(path, sizeof path);
    if (length && length < sizeof path) {
        Protect(&p.systemFolders, path);
        Protect(&p.sealedFolders, path);
    }
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only; the
    // others are named in its environment.
    static const char* const kNativeProgramFiles[] = {"ProgramW6432", "CommonProgramW6432"};
    for (const char* name : kNativeProgramFiles) {
        DWORD n = GetEnvironmentVariableA(name, path, sizeof path);
        if (n && n < sizeof path)
            Protect(&p.systemFolders, path);
    }
    length = GetSystemDirectoryA(path, sizeof path);
    if (length && length < sizeof path)
        Protect(&p.systemFolders, path);
    DWORD n = GetTempPathA(sizeof path, path);
    if (n && n < sizeof path)
        Protect(&p.systemFolders, path);
    if (SHGetSpecialFolderPathA(nullptr, path, CSIDL_PROFILE, FALSE))
        CollectProfiles(&p, path);
}

// The log's bytes in memory, read whole; its full path in logPath.
int LoadLog() {
    char* name = nullptr;
    const char* given = g_remove.request.logPath;
    char text[kLineCapacity], message[512];
    DWORD n = 0;
    if (given[0]) {
        n = GetFullPathNameA(given, sizeof g_remove.logPath, g_remove.logPath, &name);
    } else if (CopyTextFits(g_remove.logPath, g_remove.selfPath, sizeof g_remove.logPath)) {
        g_remove.logPath[NameStart(g_remove.logPath)] = 0;
        n = AppendTextFits(g_remove.logPath, "remove.log", sizeof g_remove.logPath);
    }
    if (n == 0 || n >= sizeof g_remove.logPath) {
        Report("Could not read the remove log %s: the path is too long", given);
        ShowMessage("The remove log's path is too long.", MB_ICONERROR);
        return 0;
    }
    HANDLE file = CreateFileA(g_remove.logPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
                whole = read == size && ReadRemoveLog(g_remove.logBytes, size, &g_remove.view);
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

} // namespace removal
