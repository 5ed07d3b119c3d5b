// The files of [DelFiles] and the directories of [DelDirs], each only when the rules of
// protection.h allow it and no link lies on its way from the installation folder.
#include "uninstaller.h"

namespace removal {

namespace {

int IsReparsePoint(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// No junction or symbolic link on the way from the installation folder down to the path (both
// included): what lies behind one is not what setup made. Above the installation folder the way is
// the one the user chose when installing.
int CrossesReparsePoint(const char* path, const char* installationFolder) {
    char prefix[kPathCapacity];
    CopyTextFits(prefix, path, sizeof prefix);
    uint32_t start = installationFolder ? TextLength(installationFolder) : TextLength(path);
    for (uint32_t i = start; i <= TextLength(path); ++i) {
        if (path[i] != '\\' && path[i] != 0)
            continue;
        prefix[i] = 0;
        if (IsReparsePoint(prefix))
            return 1;
        prefix[i] = path[i];
    }
    return 0;
}

Verdict FileVerdict(const char* path) {
    return CheckFileEntry(path, g_remove.view.sections[kDelDirs], g_remove.protections);
}

Verdict DirectoryVerdict(const char* path) {
    return CheckDirectoryEntry(path, g_remove.protections);
}

// The rules of protection.h on the path as written and on the long form of its names, so that
// a short name such as PROGRA~1 cannot stand in for a protected folder.
Verdict CheckBothSpellings(const char* path, Verdict (*check)(const char* path)) {
    Verdict verdict = check(path);
    char longPath[kPathCapacity];
    DWORD n = GetLongPathNameA(path, longPath, sizeof longPath);
    if (verdict == kAllowed && n && n < sizeof longPath && !SameTextNoCase(longPath, path))
        verdict = check(longPath);
    return verdict;
}

Verdict CheckFile(const char* path) {
    return CheckBothSpellings(path, FileVerdict);
}

Verdict CheckDirectory(const char* path) {
    return CheckBothSpellings(path, DirectoryVerdict);
}

// A path the protections allow and that is reached without crossing a link from its
// installation folder; anything else is reported as refused.
bool Admitted(const char* path, Verdict verdict) {
    if (verdict != kAllowed) {
        ReportRefused(path, verdict);
        return false;
    }
    const char* folder =
        InstallationFolderOf(path, g_remove.view.sections[kDelDirs], g_remove.protections);
    if (CrossesReparsePoint(path, folder)) {
        ReportRefused(path, kRefusedLink);
        return false;
    }
    return true;
}

void RemoveOneFile(const char* path) {
    if (!Admitted(path, CheckFile(path)))
        return;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (IsGone(error))
            Report("Already removed: %s", path);
        else
            ReportFailure(path, error);
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ReportFailure(path, ERROR_DIRECTORY);
        return;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileA(path)) {
        Report("Removed file: %s", path);
        return;
    }
    DWORD error = GetLastError();
    // In use: a running program's file, or one another program holds open.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
        error == ERROR_LOCK_VIOLATION)
        ScheduleRemoval(path);
    else
        ReportFailure(path, error);
}

void RemoveOneDirectory(const char* path, int scheduleWhenHeld) {
    if (!Admitted(path, CheckDirectory(path)))
        return;
    if (RemoveDirectoryA(path)) {
        Report("Removed directory: %s", path);
        return;
    }
    DWORD error = GetLastError();
    if (IsGone(error)) {
        Report("Already removed: %s", path);
    } else if (error == ERROR_DIR_NOT_EMPTY && !scheduleWhenHeld && !HoldsScheduled(path)) {
        // The user's own files, or what was there before the installation: it stays.
        Report("Kept directory (not empty): %s", path);
        AddLeftover("(holds other files) ", path);
    } else if (error == ERROR_DIR_NOT_EMPTY || error == ERROR_SHARING_VIOLATION ||
               error == ERROR_ACCESS_DENIED) {
        ScheduleRemoval(path);
    } else {
        ReportFailure(path, error);
    }
}

int IsHeld(const char* path) {
    return g_remove.heldPath && SameTextNoCase(path, g_remove.heldPath);
}

int HoldsHeld(const char* dir) {
    return g_remove.heldPath && IsInside(g_remove.heldPath, dir);
}

} // namespace

int IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

int InLog(const char* path) {
    LogEntries files = g_remove.view.sections[kDelFiles];
    const char* entry = files.first;
    for (uint32_t i = 0; i < files.count; ++i, entry = NextLogEntry(entry))
        if (SameTextNoCase(entry, path))
            return 1;
    return 0;
}

void RemoveFiles() {
    LogEntries files = g_remove.view.sections[kDelFiles];
    const char* path = files.first;
    for (uint32_t i = 0; i < files.count; ++i, path = NextLogEntry(path)) {
        ShowStep(path);
        if (!IsHeld(path))
            RemoveOneFile(path);
    }
}

void RemoveDirectories() {
    LogEntries dirs = g_remove.view.sections[kDelDirs];
    const char* path = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, path = NextLogEntry(path)) {
        ShowStep(path);
        if (!HoldsHeld(path))
            RemoveOneDirectory(path, 0);
    }
}

// The running original's file and the directories that hold it, once it cannot be removed now
// (`now` is 0: the copy could not be run) or once the original has ended.
void RemoveHeld(int now) {
    // Only a file the log names: the copy's command line is no licence to remove anything else.
    if (!g_remove.heldPath || !InLog(g_remove.heldPath))
        return;
    if (now)
        RemoveOneFile(g_remove.heldPath);
    else if (CheckFile(g_remove.heldPath) == kAllowed)
        ScheduleRemoval(g_remove.heldPath);
    else
        ReportRefused(g_remove.heldPath, CheckFile(g_remove.heldPath));
    LogEntries dirs = g_remove.view.sections[kDelDirs];
    const char* path = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, path = NextLogEntry(path))
        if (HoldsHeld(path))
            RemoveOneDirectory(path, !now);
}

} // namespace removal
