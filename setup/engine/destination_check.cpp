// The destination check that both roads make once the destination is taken: a fully qualified
// path on a volume that can be measured and has room for the plan. The wizard asks its question
// (create the directory?) before it; the unattended road has none to ask.
#include "engine.h"

#include <shlobj.h>

#include "installation_places.h"
#include "resource.h"
#include "wizard_rules.h"

int CanonicalDestination(const char* text, char* dir) {
    return places::CanonicalPath(text, dir, kPathCapacity) == places::kPlainPath;
}

// The folders the check compares the destination with, in UTF-8 (text) and canonical (folder);
// the running user's own profile, canonical, while the profiles are read. Kept out of the stack,
// where with the system's wide names they would need a probed frame on x86.
struct DestinationCheck {
    char text[kPathCapacity], folder[kPathCapacity], own[kPathCapacity];
};
static DestinationCheck g_check;

// A folder as the system names it, canonical in g_check.folder; 0 when it has no such spelling.
static int CanonicalFolder(const WCHAR* wide) {
    return Narrow(wide, g_check.text, kPathCapacity) &&
           CanonicalDestination(g_check.text, g_check.folder);
}

// The folder, as the system names it, is the destination or lies inside it.
static int Holds(const char* dir, const WCHAR* folder) {
    return CanonicalFolder(folder) && places::IsSameOrBelow(g_check.folder, dir);
}

// The places remove.exe keeps whatever its log says: the system's folders and the shell's, the
// profile, the temporary folder, and everything in the Windows folder. Installed into one of them,
// or into a folder holding one, the files could never be removed.
static int IsProtectedDestination(const char* dir) {
    static const int kSystemFolders[] = {
        CSIDL_WINDOWS,
        CSIDL_SYSTEM,
        CSIDL_SYSTEMX86,
        CSIDL_PROGRAM_FILES,
        CSIDL_PROGRAM_FILESX86,
        CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROFILE,
        CSIDL_PERSONAL,
        CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA,
        CSIDL_COMMON_APPDATA,
        CSIDL_COMMON_DOCUMENTS,
        CSIDL_FONTS,
        CSIDL_MYPICTURES,
        CSIDL_MYMUSIC,
        CSIDL_MYVIDEO,
        CSIDL_FAVORITES,
        CSIDL_SENDTO,
        CSIDL_TEMPLATES,
        CSIDL_COMMON_TEMPLATES,
        CSIDL_DESKTOPDIRECTORY,
        CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_STARTMENU,
        CSIDL_COMMON_STARTMENU,
        CSIDL_PROGRAMS,
        CSIDL_COMMON_PROGRAMS,
        CSIDL_STARTUP,
        CSIDL_COMMON_STARTUP,
    };
    WCHAR wide[MAX_PATH];
    for (int csidl : kSystemFolders)
        if (SHGetSpecialFolderPathW(nullptr, wide, csidl, FALSE) && Holds(dir, wide))
            return 1;
    UINT n = GetWindowsDirectoryW(wide, MAX_PATH);
    if (n && n < MAX_PATH && CanonicalFolder(wide) && places::IsSameOrBelow(dir, g_check.folder))
        return 1;
    n = GetSystemDirectoryW(wide, MAX_PATH);
    if (n && n < MAX_PATH && Holds(dir, wide))
        return 1;
    n = GetTempPathW(MAX_PATH, wide);
    if (n && n < MAX_PATH && Holds(dir, wide))
        return 1;
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only.
    static const WCHAR* const kNativeProgramFiles[] = {L"ProgramW6432", L"CommonProgramW6432"};
    for (const WCHAR* name : kNativeProgramFiles) {
        n = GetEnvironmentVariableW(name, wide, MAX_PATH);
        if (n && n < MAX_PATH && Holds(dir, wide))
            return 1;
    }
    return 0;
}

// A folder value of the profile list, expanded and canonical in g_check.folder; 0 when there is
// none.
static int ReadProfileFolder(HKEY key, const WCHAR* name) {
    WCHAR value[MAX_PATH], expanded[MAX_PATH];
    DWORD type = 0, size = sizeof value - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    value[size / sizeof(WCHAR)] = 0;
    DWORD n = ExpandEnvironmentStringsW(value, expanded, MAX_PATH);
    return n && n <= MAX_PATH && CanonicalFolder(expanded);
}

// Every user's profile the system lists: a destination holding one is refused as a system folder
// is, and one inside another user's profile too, as what lies there is that user's, never this
// installation's to remove. The running user's own profile may hold a destination of its own.
// (The folder of all profiles, the public one and the common program data hold shell folders.)
static int IsAmongProfiles(const char* dir) {
    HKEY list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0, KEY_READ,
                      &list) != ERROR_SUCCESS)
        return 0;
    char* own = g_check.own;
    const char* folder = g_check.folder;
    WCHAR wide[MAX_PATH];
    if (!SHGetSpecialFolderPathW(nullptr, wide, CSIDL_PROFILE, FALSE) ||
        !Narrow(wide, g_check.text, kPathCapacity) || !CanonicalDestination(g_check.text, own))
        own[0] = 0;
    int refused = 0;
    for (DWORD i = 0; !refused; ++i) {
        WCHAR sid[128];
        DWORD length = 128;
        if (RegEnumKeyExW(list, i, sid, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY profile;
        if (RegOpenKeyExW(list, sid, 0, KEY_QUERY_VALUE, &profile) != ERROR_SUCCESS)
            continue;
        if (ReadProfileFolder(profile, L"ProfileImagePath"))
            refused = places::IsSameOrBelow(folder, dir) ||
                      (places::IsSameOrBelow(dir, folder) && !places::SameKeyText(folder, own));
        RegCloseKey(profile);
    }
    RegCloseKey(list);
    return refused;
}

UINT DestinationRefusal(const char* dir, char* message) {
    if (!places::IsPlainPath(dir) || IsProtectedDestination(dir) || IsAmongProfiles(dir)) {
        FormatText(message, kMessageSize, LoadText(IDS_INVALID_DESTINATION), dir);
        return MB_ICONWARNING;
    }
    char root[kPathCapacity];
    VolumeRootOf(root, sizeof root, dir);
    WCHAR wideRoot[utf8::kPathUnits];
    ULARGE_INTEGER available = {}, total = {}, free = {};
    // An empty root would measure the current directory's disk, not the destination's. A relative
    // destination would be resolved against setup's current directory, the package's temporary
    // directory, which is deleted when setup ends.
    if (!IsFullyQualifiedPath(dir) || !root[0] || !Widen(root, wideRoot, utf8::kPathUnits) ||
        !GetDiskFreeSpaceExW(wideRoot, &available, &total, &free)) {
        FormatText(message, kMessageSize, LoadText(IDS_INVALID_DESTINATION), dir);
        return MB_ICONWARNING;
    }
    // What this user may fill (quotas counted); 64 bits, so that a volume with 4 GiB or more free
    // never wraps round to "too small".
    uint64_t freeBytes = available.QuadPart;
    if (freeBytes < g_setup.SpaceRequired) {
        char format[kMessageSize];
        ByteCountFormat(format, sizeof format, LoadText(IDS_NOT_ENOUGH_SPACE));
        char required[kByteCountSize], available[kByteCountSize];
        FormatByteCount(required, g_setup.SpaceRequired);
        FormatByteCount(available, freeBytes);
        FormatText(message, kMessageSize, format, root, required, available);
        return MB_ICONINFORMATION;
    }
    return 0;
}
