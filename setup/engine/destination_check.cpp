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

// The folder, as the system names it, is the destination or lies inside it.
static int Holds(const char* dir, const char* folder) {
    char canonical[kPathCapacity];
    return CanonicalDestination(folder, canonical) && places::IsSameOrBelow(canonical, dir);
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
    char folder[kPathCapacity];
    for (int csidl : kSystemFolders)
        if (SHGetSpecialFolderPathA(nullptr, folder, csidl, FALSE) && Holds(dir, folder))
            return 1;
    char windows[kPathCapacity];
    if (GetWindowsDirectoryA(folder, sizeof folder) && CanonicalDestination(folder, windows) &&
        places::IsSameOrBelow(dir, windows))
        return 1;
    if (GetSystemDirectoryA(folder, sizeof folder) && Holds(dir, folder))
        return 1;
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n && n < sizeof folder && Holds(dir, folder))
        return 1;
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only.
    static const char* const kNativeProgramFiles[] = {"ProgramW6432", "CommonProgramW6432"};
    for (const char* name : kNativeProgramFiles) {
        n = GetEnvironmentVariableA(name, folder, sizeof folder);
        if (n && n < sizeof folder && Holds(dir, folder))
            return 1;
    }
    return 0;
}

UINT DestinationRefusal(const char* dir, char* message) {
    if (!places::IsPlainPath(dir) || IsProtectedDestination(dir)) {
        wsprintfA(message, LoadText(IDS_INVALID_DESTINATION), dir);
        return MB_ICONWARNING;
    }
    char root[kPathCapacity];
    VolumeRootOf(root, sizeof root, dir);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // An empty root would measure the current directory's disk, not the destination's. A relative
    // destination would be resolved against setup's current directory, the package's temporary
    // directory, which is deleted when setup ends.
    if (!IsFullyQualifiedPath(dir) || !root[0] ||
        !GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        wsprintfA(message, LoadText(IDS_INVALID_DESTINATION), dir);
        return MB_ICONWARNING;
    }
    // Carried in 64 bits: a volume with 4 GiB or more free must not wrap round to "too small".
    uint64_t freeBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
    if (freeBytes < g_setup.SpaceRequired) {
        char format[1024];
        ByteCountFormat(format, sizeof format, LoadText(IDS_NOT_ENOUGH_SPACE));
        char required[kByteCountSize], available[kByteCountSize];
        FormatByteCount(required, g_setup.SpaceRequired);
        FormatByteCount(available, freeBytes);
        wsprintfA(message, format, root, required, available);
        return MB_ICONINFORMATION;
    }
    return 0;
}
