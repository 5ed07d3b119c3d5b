// The folders remove.exe keeps whatever a log says (protection.h), as the system names them on
// this machine, for this user. setup.exe collects them the same way before it removes what an
// upgrade leaves of the earlier version.
#include "protected_folders.h"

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

} // namespace

void CollectProtections(Protections* protections) {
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
    Protections& p = *protections;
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
    if (PathFromWide(wide, GetTempPathW(kWidePathUnits, wide), path))
        Protect(&p.systemFolders, path);
    if (ShellFolder(CSIDL_PROFILE, path))
        CollectProfiles(&p, path);
}

} // namespace removal
