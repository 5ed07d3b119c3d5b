// The files of [DelFiles] and the directories of [DelDirs], each only when the rules of
// protection.h allow it and no link lies on its way from the installation folder.
#include "uninstaller.h"

namespace removal {

namespace {

int IsReparsePoint(const char* path) {
    DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The path's folder (all before its last backslash) is `folder`, byte for byte.
int IsFolderOf(const char* folder, const char* path) {
    uint32_t length = TextLength(folder), nameStart = NameStart(path);
    if (!length || nameStart != length + 1)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        if (folder[i] != path[i])
            return 0;
    return 1;
}

// Keeps the path's folder in `folder` (a buffer of kPathCapacity bytes).
void KeepFolderOf(const char* path, char* folder) {
    uint32_t nameStart = NameStart(path);
    CopyTextFits(folder, path, kPathCapacity);
    folder[nameStart ? nameStart - 1 : 0] = 0;
}

// No junction or symbolic link on the way from the installation folder down to the path (both
// included): what lies behind one is not what setup made. Above the installation folder the way is
// the one the user chose when installing. When the entry before lay in the same folder, only the
// path's own name is looked at again: the handle's final path (JudgeOpened) is what decides, and
// this refuses early what plainly lies elsewhere.
int CrossesReparsePoint(const char* path, const char* installationFolder) {
    char prefix[kPathCapacity];
    char* clean = g_remove.cleanParent;
    if (!CopyTextFits(prefix, path, sizeof prefix))
        return 1;
    uint32_t length = TextLength(path);
    uint32_t start = installationFolder ? TextLength(installationFolder) : length;
    if (IsFolderOf(clean, path) && start < TextLength(clean))
        start = length;
    clean[0] = 0;
    for (uint32_t i = start; i <= length; ++i) {
        if (path[i] != '\\' && path[i] != 0)
            continue;
        prefix[i] = 0;
        if (IsReparsePoint(prefix))
            return 1;
        prefix[i] = path[i];
    }
    if (installationFolder && TextLength(installationFolder) < NameStart(path))
        KeepFolderOf(path, clean);
    return 0;
}

// The path with every short name (PROGRA~1) in its long form: its folder's, kept from the entry
// before when that lay in the same folder, and its own name's as the directory holds it. 0 when the
// path does not exist.
int LongFormOf(const char* path, char* longPath) {
    char* spelled = g_remove.spelledParent;
    char* longParent = g_remove.longParent;
    uint32_t nameStart = NameStart(path);
    // A name with wildcards would find another; such a path is refused before its long form counts.
    for (const char* p = path + nameStart; *p; ++p)
        if (*p == '*' || *p == '?')
            return 0;
    if (nameStart <= 3)
        return LongPathOf(path, longPath);
    if (!IsFolderOf(spelled, path)) {
        KeepFolderOf(path, spelled);
        if (!LongPathOf(spelled, longParent)) {
            spelled[0] = 0;
            return 0;
        }
    }
    wchar_t wide[kWidePathUnits];
    WIN32_FIND_DATAW found;
    HANDLE find = WidePath(path, wide) ? FindFirstFileW(wide, &found) : INVALID_HANDLE_VALUE;
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    char name[kPathCapacity];
    return utf8::FromWide(found.cFileName, name, sizeof name) >= 0 &&
           CopyTextFits(longPath, longParent, kPathCapacity) &&
           AppendTextFits(longPath, "\\", kPathCapacity) &&
           AppendTextFits(longPath, name, kPathCapacity);
}

Verdict FileVerdict(const char* path) {
    return CheckFileEntry(path, g_remove.dirs, g_remove.protections);
}

Verdict DirectoryVerdict(const char* path) {
    return CheckDirectoryEntry(path, g_remove.protections);
}

// The rules of protection.h on the path as written and on the long form of its names (`longPath`,
// null when the path has none: it does not exist), so that a short name such as PROGRA~1 cannot
// stand in for a protected folder.
Verdict CheckBothSpellings(const char* path, const char* longPath,
                           Verdict (*check)(const char* path)) {
    Verdict verdict = check(path);
    if (verdict == kAllowed && longPath && !SameTextNoCase(longPath, path))
        verdict = check(longPath);
    return verdict;
}

Verdict CheckFile(const char* path) {
    char longPath[kPathCapacity];
    return CheckBothSpellings(path, LongPathOf(path, longPath) ? longPath : nullptr, FileVerdict);
}

// A path the protections allow and that is reached without crossing a link from its
// installation folder; anything else is reported as refused.
bool Admitted(const char* path, Verdict verdict) {
    if (verdict != kAllowed) {
        ReportRefused(path, verdict);
        return false;
    }
    if (CrossesReparsePoint(path, InstallationFolderOf(path, g_remove.dirs))) {
        ReportRefused(path, kRefusedLink);
        return false;
    }
    return true;
}

int IsInUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// The installation folder's long form and final form, found once for each folder in turn (the
// log lists a folder's files together); 0 when the folder cannot be opened.
int JudgeFolder(const char* folder) {
    JudgedFolder& judged = g_remove.judged;
    if (judged.folder == folder)
        return 1;
    judged.folder = nullptr;
    if (!LongPathOf(folder, judged.longPath) || !FinalPathOfName(folder, judged.finalPath))
        return 0;
    judged.folder = folder;
    return 1;
}

// What the open handle holds, judged: not a link itself; what its name resolves to is no
// protected place; and below the installation folder no link leads elsewhere: its final path is
// the folder's final path followed by the same names (`longPath`, the path's long form). A
// shortcut (no folder) lies, after every link, directly in one of the shell's shortcut folders.
int32_t JudgeOpened(HANDLE entry, const char* longPath, const char* folder) {
    static const DirectoryIndex kNoDirectories = {nullptr, 0, nullptr, 0};
    BY_HANDLE_FILE_INFORMATION info;
    // Two paths are more than a frame should hold.
    static char finalPath[kPathCapacity], expected[kPathCapacity];
    if (!GetFileInformationByHandle(entry, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !FinalPathOf(entry, finalPath))
        return kRefusedLink;
    Verdict verdict = CheckFinalPath(finalPath, g_remove.protections);
    if (verdict != kAllowed)
        return verdict;
    if (!folder)
        return CheckFileEntry(finalPath, kNoDirectories, g_remove.protections) == kAllowed
                   ? int32_t(kAllowed)
                   : int32_t(kRefusedLink);
    const char* longFolder = g_remove.judged.longPath;
    int same = longPath && JudgeFolder(folder) &&
               (IsSamePath(longPath, longFolder) || IsInside(longPath, longFolder)) &&
               CopyTextFits(expected, g_remove.judged.finalPath, sizeof expected) &&
               AppendTextFits(expected, longPath + TextLength(longFolder), sizeof expected) &&
               IsSamePath(finalPath, expected);
    return same ? int32_t(kAllowed) : int32_t(kRefusedLink);
}

void ReportDirectoryError(const char* path, DWORD error, int scheduleWhenHeld) {
    if (IsGone(error)) {
        Report("Already removed: %s", path);
    } else if (error == ERROR_DIR_NOT_EMPTY && !scheduleWhenHeld &&
               !HoldsScheduled(g_remove.dirs, path)) {
        // The user's own files, or what was there before the installation: it stays.
        Report("Kept directory (not empty): %s", path);
        AddLeftover("(holds other files) ", path);
    } else if (error == ERROR_DIR_NOT_EMPTY || IsInUse(error)) {
        ScheduleRemoval(path);
    } else {
        ReportFailure(path, error);
    }
}

// One file or directory, deleted through the handle that was judged, so that no link swapped in
// between the check and the deletion can turn it to something else. What another program holds
// is judged through a handle that asks for nothing, and left to the next restart.
void RemoveEntry(const char* path, int directory, int scheduleWhenHeld) {
    static char longPath[kPathCapacity];
    const char* longForm = LongFormOf(path, longPath) ? longPath : nullptr;
    if (!Admitted(path,
                  CheckBothSpellings(path, longForm, directory ? DirectoryVerdict : FileVerdict)))
        return;
    const char* folder = InstallationFolderOf(path, g_remove.dirs);
    int inUse = 0;
    HANDLE entry = OpenEntry(path, DELETE | FILE_WRITE_ATTRIBUTES);
    if (entry == INVALID_HANDLE_VALUE && IsInUse(GetLastError())) {
        inUse = 1;
        entry = OpenEntry(path, 0);
    }
    if (entry == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (IsGone(error))
            Report("Already removed: %s", path);
        else
            ReportFailure(path, error);
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int32_t refusal = JudgeOpened(entry, longForm, folder);
    if (refusal != kAllowed) {
        ReportRefused(path, refusal);
    } else if (!GetFileInformationByHandle(entry, &info)) {
        ReportFailure(path, GetLastError());
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != !directory) {
        ReportFailure(path, directory ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED);
    } else if (inUse) {
        ScheduleRemoval(path);
    } else if (DeleteOpened(entry)) {
        Report(directory ? "Removed directory: %s" : "Removed file: %s", path);
    } else if (directory) {
        ReportDirectoryError(path, GetLastError(), scheduleWhenHeld);
    } else if (IsInUse(GetLastError())) {
        ScheduleRemoval(path);
    } else {
        ReportFailure(path, GetLastError());
    }
    CloseHandle(entry);
}

void RemoveOneFile(const char* path) {
    RemoveEntry(path, 0, 0);
}

void RemoveOneDirectory(const char* path, int scheduleWhenHeld) {
    RemoveEntry(path, 1, scheduleWhenHeld);
}

int IsHeld(const char* path) {
    return g_remove.heldPath && IsSamePath(path, g_remove.heldPath);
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
        if (IsSamePath(entry, path))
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
    for (uint32_t i = 0; i < g_remove.dirs.count; ++i) {
        const char* path = g_remove.dirOrder[i];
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
    for (uint32_t i = 0; i < g_remove.dirs.count; ++i)
        if (HoldsHeld(g_remove.dirOrder[i]))
            RemoveOneDirectory(g_remove.dirOrder[i], !now);
}

} // namespace removal
