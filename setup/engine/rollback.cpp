// The journal's Win32 half: recording each change as the run makes it, undoing them from the last
// to the first, files in use, and the report of a run that failed.
#include "rollback.h"

#include <restartmanager.h>

#include "journal.h"
#include "platform.h"
#include "protected_folders.h"
#include "resource.h"
#include "text.h"

namespace {

// What the wizard's report tells: the failed step as the log words it, its system reason, and
// the lines of what could not be put back. Kept out of the stack, like the engine's other paths.
struct RunReport {
    char step[2 * kPathCapacity + 64];
    DWORD error;
    int cancelled;
    int unrestored; // lines in notRestored, which may hold fewer when they did not fit
    char notRestored[kMessageSize];
    uint32_t aside; // counter of the names of kept-aside and pending files
    WCHAR wide[utf8::kPathUnits], otherWide[utf8::kPathUnits];
    char other[kPathCapacity];
    char message[kMessageSize];
};
RunReport g_report;

int IsInUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A name beside `target` for one of the run's own files: `<folder>\.setup-<what>-<pid>-<n>`.
int NameBeside(const char* target, const char* what, char* name) {
    uint32_t folder = 0;
    for (uint32_t i = 0; target[i]; ++i)
        if (target[i] == '\\' || target[i] == '/')
            folder = i;
    char pattern[kPathCapacity];
    if (!CopyTextFits(pattern, target, kPathCapacity))
        return 0;
    pattern[folder] = 0;
    char full[kPathCapacity + 64];
    FormatText(full, sizeof full, "%s\\.setup-%s-%lx-%lu", pattern, what, GetCurrentProcessId(),
               static_cast<unsigned long>(++g_report.aside));
    return PathFits(full) && CopyTextFits(name, full, kPathCapacity);
}

// What could not be put back: one line of the log, and a line of the report while it has room.
void NotRestored(const char* what, const char* path, DWORD error) {
    LogStep(what, path, error);
    ++g_report.unrestored;
    char line[kPathCapacity + 64];
    FormatText(line, sizeof line, "%s%s\n", what, path);
    AppendTextFits(g_report.notRestored, line, sizeof g_report.notRestored);
}

// Deletes a file, a read-only one too; NOT_FOUND counts as done.
DWORD DeleteOwnFile(const WCHAR* path) {
    if (DeleteFileW(path))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return 0;
    if (error == ERROR_ACCESS_DENIED && SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) &&
        DeleteFileW(path))
        return 0;
    return error;
}

int RecordTexts(JournalKind kind, const char* a, const char* b, const char* c) {
    JournalEntry entry = {kind, 0, {a, b, c}, nullptr, 0};
    return JournalRecord(entry);
}

// The program holding `path`, as the Restart Manager names it: 1 with its name in `name`, 0 where
// the system has no Restart Manager or it names nobody.
int ProgramHolding(const WCHAR* path, char* name, uint32_t capacity) {
    using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using RegisterResources =
        DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using EndSession = DWORD(WINAPI*)(DWORD);
    HMODULE module = LoadSystemLibrary(L"rstrtmgr.dll");
    if (!module)
        return 0;
    auto start = reinterpret_cast<StartSession>(
        reinterpret_cast<void*>(GetProcAddress(module, "RmStartSession")));
    auto enlist = reinterpret_cast<RegisterResources>(
        reinterpret_cast<void*>(GetProcAddress(module, "RmRegisterResources")));
    auto list =
        reinterpret_cast<GetList>(reinterpret_cast<void*>(GetProcAddress(module, "RmGetList")));
    auto end = reinterpret_cast<EndSession>(
        reinterpret_cast<void*>(GetProcAddress(module, "RmEndSession")));
    int named = 0;
    DWORD handle = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1];
    if (start && enlist && list && end && start(&handle, 0, key) == ERROR_SUCCESS) {
        static RM_PROCESS_INFO holder;
        UINT needed = 0, count = 1;
        DWORD reasons = 0;
        LPCWSTR files[1] = {path};
        if (enlist(handle, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
            list(handle, &needed, &count, &holder, &reasons) != ERROR_INVALID_PARAMETER &&
            needed > 0 && count > 0 && holder.strAppName[0]) {
            holder.strAppName[CCH_RM_MAX_APP_NAME] = 0;
            named = Narrow(holder.strAppName, name, capacity);
        }
        end(handle);
    }
    FreeLibrary(module);
    return named;
}

// The wizard's question for a file in use: Retry (1) or Cancel (0).
int AskRetryInUse(const char* target, const WCHAR* wideTarget) {
    RunReport& r = g_report;
    char program[kPathCapacity];
    if (ProgramHolding(wideTarget, program, sizeof program))
        FormatText(r.message, sizeof r.message, LoadText(IDS_FILE_IN_USE_BY), target, program,
                   program);
    else
        FormatText(r.message, sizeof r.message, LoadText(IDS_FILE_IN_USE), target);
    HWND owner = AsWindow(g_setup.ProgressDialog ? g_setup.ProgressDialog : g_setup.MainWindow);
    return ShowMessage(owner, r.message, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

// A silent run's file in use: the new contents copied beside it and moved over it when Windows
// restarts. The copy is recorded first, so that the undo deletes it, which also leaves the
// scheduled move with nothing to move. Windows lets only an administrator's process schedule the
// move: MoveFileExW's refusal is the answer for any other, and the run is undone.
TargetState ReplaceAtRestart(const char* target, const WCHAR* wideTarget, const char* source,
                             DWORD inUse) {
    RunReport& r = g_report;
    WCHAR wideSource[utf8::kPathUnits];
    if (!source || !Widen(source, wideSource, utf8::kPathUnits) ||
        !NameBeside(target, "pending", r.other) || !Widen(r.other, r.otherWide, utf8::kPathUnits)) {
        FailStep("the file is in use and cannot be replaced when Windows restarts: ", target,
                 inUse);
        return kTargetFailed;
    }
    if (!RecordTexts(kJournalPendingReplace, target, r.other, nullptr)) {
        FailStep("no memory for the record of the run at ", target, ERROR_NOT_ENOUGH_MEMORY);
        return kTargetFailed;
    }
    if (!CopyFileW(wideSource, r.otherWide, TRUE)) {
        FailStep("could not copy the replacement of a file in use to ", r.other, GetLastError());
        return kTargetFailed;
    }
    SetLastError(0);
    if (!MoveFileExW(r.otherWide, wideTarget,
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
        // Where the system gives no reason of its own, the file being in use is the reason.
        DWORD error = GetLastError();
        FailStep("the file is in use and cannot be replaced when Windows restarts: ", target,
                 error ? error : inUse);
        return kTargetFailed;
    }
    LogStep("the file is in use and is replaced when Windows restarts: ", target);
    g_setup.Journal.RestartNeeded = 1;
    return kTargetReplacedAtRestart;
}

int HasPrefix(const char* text, const char* prefix) {
    while (*prefix && *text == *prefix)
        ++text, ++prefix;
    return !*prefix;
}

// The handle a kJournalDirectoryToRemove entry holds.
HANDLE HeldDirectory(const JournalEntry& e) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (e.DataSize == sizeof handle)
        CopyMemory(&handle, e.Data, sizeof handle);
    return handle;
}

// One entry undone; what cannot be is reported.
void UndoEntry(const JournalEntry& e) {
    RunReport& r = g_report;
    if (!Widen(e.Texts[0], r.wide, utf8::kPathUnits))
        return;
    DWORD error = 0;
    switch (e.Kind) {
    case kJournalMadeFile:
        if ((error = DeleteOwnFile(r.wide)) != 0)
            NotRestored("could not delete ", e.Texts[0], error);
        break;
    case kJournalPendingReplace:
        if (!Widen(e.Texts[1], r.otherWide, utf8::kPathUnits))
            break;
        if ((error = DeleteOwnFile(r.otherWide)) != 0)
            NotRestored("could not delete the replacement scheduled for ", e.Texts[0], error);
        break;
    case kJournalKeptAside:
        if (!Widen(e.Texts[1], r.otherWide, utf8::kPathUnits))
            break;
        error = DeleteOwnFile(r.wide);
        if (error == 0 && !MoveFileExW(r.otherWide, r.wide, MOVEFILE_REPLACE_EXISTING))
            error = GetLastError();
        if (error != 0) {
            FormatText(r.message, sizeof r.message, "%s (kept as %s)", e.Texts[0], e.Texts[1]);
            NotRestored("could not put back ", r.message, error);
        } else {
            LogStep("put back ", e.Texts[0]);
        }
        break;
    case kJournalDirectoryToRemove:
        // Never removed: it is only let go.
        CloseHandle(HeldDirectory(e));
        break;
    case kJournalRemovedKey: {
        HKEY key = nullptr;
        if (!Widen(e.Texts[1], r.otherWide, utf8::kPathUnits))
            break;
        error = RegCreateKeyExW(RootKeyFromName(e.Texts[0]), r.otherWide, 0, nullptr, 0,
                                KEY_QUERY_VALUE, nullptr, &key, nullptr);
        FormatText(r.message, sizeof r.message, "%s,%s", e.Texts[0], e.Texts[1]);
        if (error == ERROR_SUCCESS) {
            RegCloseKey(key);
            LogStep("made registry key ", r.message);
        } else {
            NotRestored("could not make registry key ", r.message, error);
        }
        break;
    }
    case kJournalMadeDirectory:
        if (RemoveDirectoryW(r.wide))
            LogStep("removed directory ", e.Texts[0]);
        else if ((error = GetLastError()) != ERROR_FILE_NOT_FOUND)
            NotRestored("could not remove directory ", e.Texts[0], error);
        break;
    case kJournalMadeKey: {
        HKEY root = RootKeyFromName(e.Texts[0]);
        HKEY key = nullptr;
        DWORD subkeys = 0, values = 0;
        if (!Widen(e.Texts[1], r.otherWide, utf8::kPathUnits))
            break;
        error = RegOpenKeyExW(root, r.otherWide, 0, KEY_QUERY_VALUE, &key);
        if (error == ERROR_SUCCESS) {
            error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                     &values, nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(key);
            if (error == ERROR_SUCCESS && (subkeys || values))
                error = ERROR_DIR_NOT_EMPTY;
            if (error == ERROR_SUCCESS)
                error = RegDeleteKeyW(root, r.otherWide);
        }
        FormatText(r.message, sizeof r.message, "%s,%s", e.Texts[0], e.Texts[1]);
        if (error == ERROR_SUCCESS)
            LogStep("removed registry key ", r.message);
        else if (error != ERROR_FILE_NOT_FOUND)
            NotRestored("could not remove registry key ", r.message, error);
        break;
    }
    case kJournalChangedValue: {
        HKEY key = nullptr;
        WCHAR name[utf8::kPathUnits];
        if (!Widen(e.Texts[1], r.otherWide, utf8::kPathUnits) ||
            !Widen(e.Texts[2], name, utf8::kPathUnits))
            break;
        FormatText(r.message, sizeof r.message, "%s,%s,%s", e.Texts[0], e.Texts[1], e.Texts[2]);
        error = RegOpenKeyExW(RootKeyFromName(e.Texts[0]), r.otherWide, 0, KEY_SET_VALUE, &key);
        if (error == ERROR_SUCCESS) {
            error = e.Type == kJournalNoValue
                        ? RegDeleteValueW(key, name)
                        : RegSetValueExW(key, name, 0, e.Type, static_cast<const BYTE*>(e.Data),
                                         e.DataSize);
            RegCloseKey(key);
        }
        if (error == ERROR_FILE_NOT_FOUND && e.Type == kJournalNoValue)
            error = ERROR_SUCCESS;
        if (error == ERROR_SUCCESS)
            LogStep(e.Type == kJournalNoValue ? "deleted registry value "
                                              : "restored registry value ",
                    r.message);
        else
            NotRestored("could not restore registry value ", r.message, error);
        break;
    }
    default:
        break;
    }
}

void UndoRun() {
    LogStep("undoing the installation");
    uint32_t cursor = JournalEnd();
    JournalEntry entry;
    while (JournalPrevious(&cursor, &entry))
        UndoEntry(entry);
    if (JournalLost())
        NotRestored("what the run made after its record ran out of memory", "",
                    ERROR_NOT_ENOUGH_MEMORY);
}

// After a successful run: the files it replaced are no longer needed. One still held open (a
// running program, whose image may be renamed though not deleted) goes when Windows restarts.
void DropKeptAside() {
    RunReport& r = g_report;
    uint32_t cursor = JournalEnd();
    JournalEntry e;
    while (JournalPrevious(&cursor, &e)) {
        if (e.Kind != kJournalKeptAside || !Widen(e.Texts[1], r.otherWide, utf8::kPathUnits))
            continue;
        DWORD error = DeleteOwnFile(r.otherWide);
        if (error == 0)
            continue;
        if (MoveFileExW(r.otherWide, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            LogStep("the replaced file is deleted when Windows restarts: ", e.Texts[1]);
        else
            LogStep("could not delete the replaced file ", e.Texts[1], error);
    }
}

// After a successful run, once the files kept aside are gone: the directories that were to go with
// them, deepest first as they were recorded, each through the handle it was judged by.
void RemoveDirectoriesToRemove() {
    uint32_t cursor = 0;
    JournalEntry e;
    while (JournalNext(&cursor, &e)) {
        if (e.Kind != kJournalDirectoryToRemove)
            continue;
        HANDLE directory = HeldDirectory(e);
        if (removal::DeleteOpened(directory))
            LogStep("removed the earlier version's directory ", e.Texts[0]);
        else
            LogStep("could not remove the earlier version's directory ", e.Texts[0],
                    GetLastError());
        CloseHandle(directory);
    }
}

// The system's text for an error, or its number.
void SystemReason(DWORD error, char* text, uint32_t capacity) {
    WCHAR reason[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reason, 512, nullptr);
    // The system's texts end in a line break of their own.
    while (units > 0 && units < 512 &&
           (reason[units - 1] == L'\r' || reason[units - 1] == L'\n' || reason[units - 1] == L' '))
        --units;
    if (units == 0 || units >= 512 || (reason[units] = 0, !Narrow(reason, text, capacity)))
        FormatText(text, capacity, "error %lu", error);
}

} // namespace

void BeginJournal() {
    ResetJournal();
    RunReport& r = g_report;
    r.step[0] = 0;
    r.error = 0;
    r.cancelled = 0;
    r.unrestored = 0;
    r.notRestored[0] = 0;
}

int EndJournal(int installed) {
    if (installed && !JournalLost() && !g_report.cancelled) {
        DropKeptAside();
        RemoveDirectoriesToRemove();
        return 1;
    }
    if (JournalLost() && !g_report.step[0])
        FailStep("no memory for the record of the run", "", ERROR_NOT_ENOUGH_MEMORY);
    UndoRun();
    return 0;
}

void FailStep(const char* text, const char* detail, DWORD error) {
    LogStep(text, detail, error);
    // The first failure is the one that stopped the run.
    if (g_report.step[0])
        return;
    FormatText(g_report.step, sizeof g_report.step, "%s%s", text, detail);
    g_report.error = error;
}

void CancelRun() {
    if (!g_report.cancelled)
        LogStep("cancelled by the user");
    g_report.cancelled = 1;
}

int RunCancelled() {
    return g_report.cancelled;
}

int RestartNeeded() {
    return g_setup.Journal.RestartNeeded;
}

void ReportFailedRun(HWND owner) {
    RunReport& r = g_report;
    if (r.cancelled && !r.unrestored)
        return;
    char reason[512];
    reason[0] = 0;
    if (r.error)
        SystemReason(r.error, reason, sizeof reason);
    if (r.cancelled || !r.step[0])
        r.message[0] = 0;
    else
        FormatText(r.message, sizeof r.message, LoadText(IDS_RUN_FAILED), r.step, reason);
    char tail[kMessageSize];
    if (r.unrestored)
        FormatText(tail, sizeof tail, LoadText(IDS_NOT_UNDONE), r.notRestored);
    else
        CopyTextFits(tail, LoadText(IDS_UNDONE), sizeof tail);
    AppendTextFits(r.message, tail, sizeof r.message);
    ShowMessage(owner, r.message, MB_ICONSTOP);
}

void RecordMadeDirectory(const char* path) {
    RecordTexts(kJournalMadeDirectory, path, nullptr, nullptr);
}

void RecordMadeKeys(HKEY root, const char* rootName, const char* key, uint32_t firstMissing,
                    int created) {
    char* level = g_report.other;
    if (!CopyTextFits(level, key, kPathCapacity))
        return;
    uint32_t length = TextLength(level);
    while (length && level[length - 1] == '\\')
        level[--length] = 0;
    for (uint32_t i = firstMissing; firstMissing && i < length; ++i) {
        if (level[i] != '\\')
            continue;
        level[i] = 0;
        HKEY handle = nullptr;
        if (Widen(level, g_report.otherWide, utf8::kPathUnits) &&
            RegOpenKeyExW(root, g_report.otherWide, 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
            RegCloseKey(handle);
            RecordTexts(kJournalMadeKey, rootName, level, nullptr);
        }
        level[i] = '\\';
    }
    if (created || firstMissing)
        RecordTexts(kJournalMadeKey, rootName, level, nullptr);
}

LONG RecordValueBefore(HKEY handle, const char* rootName, const char* key, const char* name,
                       const WCHAR* wideName) {
    DWORD type = 0, size = 0;
    LONG error = RegQueryValueExW(handle, wideName, nullptr, &type, nullptr, &size);
    JournalEntry entry = {kJournalChangedValue, type, {rootName, key, name}, nullptr, 0};
    void* data = nullptr;
    if (error == ERROR_FILE_NOT_FOUND) {
        entry.Type = kJournalNoValue;
        error = ERROR_SUCCESS;
    } else if (error == ERROR_SUCCESS && size) {
        data = AllocateBlock(size);
        error = data ? RegQueryValueExW(handle, wideName, nullptr, &type, static_cast<BYTE*>(data),
                                        &size)
                     : ERROR_NOT_ENOUGH_MEMORY;
        entry.Type = type;
        entry.Data = data;
        entry.DataSize = size;
    }
    if (error == ERROR_SUCCESS && !JournalRecord(entry))
        error = ERROR_NOT_ENOUGH_MEMORY;
    ReleaseBlock(data);
    return error;
}

TargetState ClearTarget(const char* target, const char* source) {
    RunReport& r = g_report;
    if (r.cancelled)
        return kTargetFailed;
    if (JournalLost()) {
        FailStep("no memory for the record of the run at ", target, ERROR_NOT_ENOUGH_MEMORY);
        return kTargetFailed;
    }
    WCHAR wideTarget[utf8::kPathUnits];
    if (!Widen(target, wideTarget, utf8::kPathUnits))
        return kTargetFailed;
    DWORD attributes = GetFileAttributesW(wideTarget);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Recorded before the file is written, so that a copy cut short is deleted too.
        if (RecordTexts(kJournalMadeFile, target, nullptr, nullptr))
            return kTargetClear;
        FailStep("no memory for the record of the run at ", target, ERROR_NOT_ENOUGH_MEMORY);
        return kTargetFailed;
    }
    // A folder where a file goes fails the write itself, as it always did.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return kTargetClear;
    for (int names = 0;;) {
        if (++names > 100 || !NameBeside(target, "rollback", r.other) ||
            !Widen(r.other, r.otherWide, utf8::kPathUnits)) {
            FailStep("no name beside the file to keep it aside: ", target,
                     ERROR_FILENAME_EXCED_RANGE);
            return kTargetFailed;
        }
        if (MoveFileExW(wideTarget, r.otherWide, 0)) {
            if (RecordTexts(kJournalKeptAside, target, r.other, nullptr))
                return kTargetClear;
            MoveFileExW(r.otherWide, wideTarget, 0);
            FailStep("no memory for the record of the run at ", target, ERROR_NOT_ENOUGH_MEMORY);
            return kTargetFailed;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            continue; // a name left by another run: the next one
        if (!IsInUse(error)) {
            FailStep("could not replace ", target, error);
            return kTargetFailed;
        }
        if (g_setup.Unattended.Silent)
            return ReplaceAtRestart(target, wideTarget, source, error);
        LogStep("the file is in use: ", target, error);
        if (!AskRetryInUse(target, wideTarget)) {
            CancelRun();
            return kTargetFailed;
        }
    }
}

int TargetVolumeFull(const WCHAR* from, const WCHAR* to) {
    WIN32_FILE_ATTRIBUTE_DATA source;
    if (!GetFileAttributesExW(from, GetFileExInfoStandard, &source))
        return 0;
    // The target's folder: the path up to its last separator, with the separator.
    WCHAR folder[utf8::kPathUnits];
    uint32_t end = 0;
    for (uint32_t i = 0; to[i] && i + 1 < utf8::kPathUnits; ++i) {
        folder[i] = to[i];
        if (to[i] == L'\\')
            end = i + 1;
    }
    folder[end] = 0;
    ULARGE_INTEGER available;
    if (!end || !GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr))
        return 0;
    uint64_t size = (static_cast<uint64_t>(source.nFileSizeHigh) << 32) | source.nFileSizeLow;
    return available.QuadPart < size;
}

int KeepAsideOpened(HANDLE entry, const char* path) {
    RunReport& r = g_report;
    // The rename's record: the new name follows the fixed part.
    static union {
        FILE_RENAME_INFO info;
        BYTE bytes[sizeof(FILE_RENAME_INFO) + utf8::kPathUnits * sizeof(WCHAR)];
    } rename;
    for (int names = 0; ++names <= 100;) {
        int32_t units = NameBeside(path, "rollback", r.other)
                            ? utf8::ToWide(r.other, rename.info.FileName, utf8::kPathUnits)
                            : -1;
        if (units < 0)
            break;
        rename.info.ReplaceIfExists = FALSE;
        rename.info.RootDirectory = nullptr;
        rename.info.FileNameLength = static_cast<DWORD>(units) * sizeof(WCHAR);
        if (!SetFileInformationByHandle(entry, FileRenameInfo, &rename, sizeof rename)) {
            DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue; // a name left by another run: the next one
            FailStep("could not keep aside ", path, error);
            return 0;
        }
        if (RecordTexts(kJournalKeptAside, path, r.other, nullptr))
            return 1;
        // Back under its own name, as nothing records where it went.
        int32_t back = utf8::ToWide(path, rename.info.FileName, utf8::kPathUnits);
        rename.info.FileNameLength = back < 0 ? 0 : static_cast<DWORD>(back) * sizeof(WCHAR);
        if (back < 0 || !SetFileInformationByHandle(entry, FileRenameInfo, &rename, sizeof rename))
            NotRestored("could not put back ", path, GetLastError());
        FailStep("no memory for the record of the run at ", path, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    FailStep("no name beside the file to keep it aside: ", path, ERROR_FILENAME_EXCED_RANGE);
    return 0;
}

int HoldsOnlyKeptAside(HANDLE directory) {
    RunReport& r = g_report;
    // What NameBeside names this process's files kept aside.
    char prefix[64];
    FormatText(prefix, sizeof prefix, ".setup-rollback-%lx-", GetCurrentProcessId());
    static union {
        FILE_ID_BOTH_DIR_INFO first;
        BYTE bytes[16384];
    } listing;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    int onlyKept = 1;
    while (onlyKept && GetFileInformationByHandleEx(directory, kind, &listing, sizeof listing)) {
        kind = FileIdBothDirectoryInfo;
        for (uint32_t at = 0; onlyKept;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing.bytes + at);
            uint32_t units = info->FileNameLength / sizeof(WCHAR);
            if (units >= utf8::kPathUnits) {
                onlyKept = 0;
                break;
            }
            CopyMemory(r.wide, info->FileName, units * sizeof(WCHAR));
            r.wide[units] = 0;
            int dots = r.wide[0] == L'.' && (units == 1 || (units == 2 && r.wide[1] == L'.'));
            if (!dots && !(Narrow(r.wide, r.other, kPathCapacity) && HasPrefix(r.other, prefix)))
                onlyKept = 0;
            uint32_t next = info->NextEntryOffset;
            if (!next || next > sizeof listing - at - sizeof(FILE_ID_BOTH_DIR_INFO))
                break;
            at += next;
        }
    }
    return onlyKept && GetLastError() == ERROR_NO_MORE_FILES;
}

int RemoveAtSuccess(HANDLE directory, const char* path) {
    JournalEntry entry = {
        kJournalDirectoryToRemove, 0, {path, nullptr, nullptr}, &directory, sizeof directory};
    if (JournalRecord(entry))
        return 1;
    CloseHandle(directory);
    return 0;
}

int RecordRemovedKey(const char* rootName, const char* key) {
    return RecordTexts(kJournalRemovedKey, rootName, key, nullptr);
}
