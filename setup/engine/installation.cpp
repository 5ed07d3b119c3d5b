// The installation run: directories, file copies (shown on the display it is given), shortcuts,
// registry keys and values, and the remove log.
#include "engine.h"

#include <shellapi.h>
#include <shlobj.h>

#include "installation_places.h"
#include "path_variables.h"
#include "plan.h"
#include "remove_log.h"
#include "rollback.h"
#include "script.h"
#include "text.h"

// The shell's link object and the two interfaces used on it, spelt out here so that no GUID
// library is linked.
static const GUID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr UINT kCopyFlags = FOF_MULTIDESTFILES | FOF_SILENT | FOF_NOCONFIRMATION |
                            FOF_NOCONFIRMMKDIR; // 0x0215; the shell reports failures itself
static_assert(kCopyFlags == 0x0215, "copy flags");

// Copies a list entry into a path buffer and expands it. 0 when the text, before or after
// expansion, is not a path Windows accepts: such a path is never acted on.
static int ExpandedPath(const char* entry, char* path) {
    return CopyTextFits(path, entry, kPathCapacity) && ExpandPathVariables(path);
}

HKEY RootKeyFromName(const char* name) {
    switch (RootFromName(name)) {
    case kRootLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case kRootCurrentUser:
        return HKEY_CURRENT_USER;
    case kRootCurrentConfig:
        return HKEY_CURRENT_CONFIG;
    case kRootClassesRoot:
        return HKEY_CLASSES_ROOT;
    default:
        return nullptr;
    }
}

// The folders and keys the run makes above a line's own: they did not exist before the run, so
// they are the installation's, recorded for the uninstaller to take away once they are empty.
// Kept out of the stack, where they would need a probed frame on x86.
struct MadeParents {
    char path[kPathCapacity], named[kPathCapacity];
    char entry[2 * kPathCapacity]; // a key's entry: root, comma, key
    WCHAR wide[utf8::kPathUnits];
};
static MadeParents g_parents;

// One of the list's lines (each ended by CR LF) is the text, ASCII letters compared without
// regard to case as Windows compares names.
static int ListHoldsLine(const char* list, const char* text) {
    for (const char* line = list; *line;) {
        uint32_t i = 0;
        while (text[i] && line[i] != '\r' && AsciiLower(line[i]) == AsciiLower(text[i]))
            ++i;
        if (!text[i] && line[i] == '\r')
            return 1;
        while (*line && *line != '\n')
            ++line;
        if (*line)
            ++line;
    }
    return 0;
}

// A [CreateDirs] line the run acts on names the folder: that line records it.
static int NamedByCreateDirs(const char* path) {
    char* named = g_parents.named;
    for (const char* line = g_setup.DirsList.Text; *line; line = NextListLine(line)) {
        if (!ShortcutKindWanted(GetShortcutKind(line)) || !ExpandedPath(line, named))
            continue;
        places::DropTrailingSeparator(named);
        if (places::SameKeyText(named, path))
            return 1;
    }
    return 0;
}

static bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Makes the folders above `path` that are not there yet, as the shell would make them for a
// copy, each one recorded.
static void MakeMissingParents(const char* path) {
    MadeParents& p = g_parents;
    if (!CopyTextFits(p.path, path, kPathCapacity))
        return;
    places::DropTrailingSeparator(p.path);
    uint32_t length = TextLength(p.path);
    // The first name starts after "C:\" at the earliest.
    for (uint32_t i = 3; i < length; ++i) {
        if (!IsPathSeparator(p.path[i]) || IsPathSeparator(p.path[i - 1]))
            continue;
        char separator = p.path[i];
        p.path[i] = 0;
        if (Widen(p.path, p.wide, utf8::kPathUnits) &&
            GetFileAttributesW(p.wide) == INVALID_FILE_ATTRIBUTES &&
            CreateDirectoryW(p.wide, nullptr)) {
            LogStep("created directory ", p.path);
            RecordMadeDirectory(p.path);
            if (!NamedByCreateDirs(p.path))
                LogPrepend(kDelDirs, p.path);
        }
        p.path[i] = separator;
    }
}

int MakeDirectories() {
    for (const char* line = g_setup.DirsList.Text; *line; line = NextListLine(line)) {
        if (!ShortcutKindWanted(GetShortcutKind(line)))
            continue;
        char path[kPathCapacity];
        WCHAR wide[utf8::kPathUnits];
        if (!ExpandedPath(line, path) || !Widen(path, wide, utf8::kPathUnits))
            continue;
        MakeMissingParents(path);
        if (CreateDirectoryW(wide, nullptr)) {
            LogStep("created directory ", path);
            RecordMadeDirectory(path);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS)
            LogStep("could not create directory ", path, GetLastError());
        LogPrepend(kDelDirs, path);
    }
    return 1;
}

HRESULT MakeShortcut(const char* target, const char* link, const char* description) {
    // Three texts that each fit a path (ExpandedPath, NextPathField).
    WCHAR wideTarget[utf8::kPathUnits], wideLink[utf8::kPathUnits],
        wideDescription[utf8::kPathUnits];
    if (!Widen(target, wideTarget, utf8::kPathUnits) || !Widen(link, wideLink, utf8::kPathUnits) ||
        !Widen(description, wideDescription, utf8::kPathUnits))
        return E_INVALIDARG;
    IShellLinkW* shellLink = nullptr;
    HRESULT result = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      kIidShellLinkW, reinterpret_cast<void**>(&shellLink));
    if (FAILED(result))
        return result;
    IPersistFile* persistFile = nullptr;
    result = shellLink->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&persistFile));
    if (FAILED(result)) {
        shellLink->Release();
        return result;
    }
    shellLink->SetPath(wideTarget);
    shellLink->SetDescription(wideDescription);
    result =
        ClearTarget(link, nullptr) == kTargetClear ? persistFile->Save(wideLink, TRUE) : E_ABORT;
    if (SUCCEEDED(result)) {
        LogAppend(kDelFiles, link);
        LogStep("created shortcut ", link);
    }
    persistFile->Release();
    shellLink->Release();
    return result;
}

int MakeShortcuts() {
    if (!HasAnyShortcuts())
        return 1;
    OleInitialize(nullptr);
    int made = 1;
    for (const char* line = g_setup.ShortcutsList.Text; *line; line = NextListLine(line)) {
        if (!ShortcutKindWanted(GetShortcutKind(line)))
            continue;
        char target[kPathCapacity], link[kPathCapacity], description[kPathCapacity];
        const char* cursor = line;
        int fits = NextPathField(&cursor, target);
        fits &= NextPathField(&cursor, link);
        fits &= NextPathField(&cursor, description);
        if (!fits || !ExpandPathVariables(target) || !ExpandPathVariables(link))
            continue;
        HRESULT result = MakeShortcut(target, link, description);
        if (FAILED(result)) {
            LogStep("could not create shortcut ", link, static_cast<DWORD>(result));
            made = 0;
        }
    }
    OleUninitialize();
    return made;
}

// A value setup adds by name to Run or RunOnce, where every program keeps its autostart entry:
// only a value that was not there before is the installation's own, marked so in the remove log
// for the uninstaller; a value the user or another program had is overwritten as the script says
// and left by the uninstall.
static int IsNewValueOfItsOwn(HKEY handle, const char* root, const char* key, const WCHAR* name) {
    char plain[kPathCapacity];
    CopyTextFits(plain, key, sizeof plain);
    places::DropTrailingSeparator(plain);
    return name[0] && places::PlaceOfKey(root, plain) == places::kKeyOwnValues &&
           RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_FILE_NOT_FOUND;
}

// The fields of an [AddRegistryValues] line and the remove log's entry for it: kept out of the
// stack, where five paths would need a probed frame on x86.
struct RegistryLine {
    char root[kPathCapacity], key[kPathCapacity], name[kPathCapacity], type[12];
    char data[kPathCapacity];
    // Three fields that fit a path, two commas and the mark.
    char entry[3 * kPathCapacity + sizeof places::kOwnValueMark];
    WCHAR wideKey[utf8::kPathUnits], wideName[utf8::kPathUnits], wideData[utf8::kPathUnits];
};
static RegistryLine g_line;

// The key exists (one that cannot be opened for want of rights is there all the same).
static int KeyExists(HKEY root, const char* key) {
    HKEY handle = nullptr;
    if (!Widen(key, g_parents.wide, utf8::kPathUnits))
        return 1;
    LONG error = RegOpenKeyExW(root, g_parents.wide, 0, KEY_QUERY_VALUE, &handle);
    if (error == ERROR_SUCCESS)
        RegCloseKey(handle);
    return error != ERROR_FILE_NOT_FOUND;
}

// Where in `key` the name of the first key above it that is not there yet ends (the creation of
// the key makes it and every key between); 0 when all of them are there.
static uint32_t FirstMissingParent(HKEY root, const char* key) {
    MadeParents& p = g_parents;
    if (!CopyTextFits(p.path, key, kPathCapacity))
        return 0;
    places::DropTrailingSeparator(p.path);
    for (uint32_t i = 1; p.path[i]; ++i) {
        if (p.path[i] != '\\')
            continue;
        p.path[i] = 0;
        int exists = KeyExists(root, p.path);
        p.path[i] = '\\';
        if (!exists)
            return i;
    }
    return 0;
}

// The keys above `key` from the one whose name ends at `first` on, as the creation of the key
// left them: each one there now is the installation's, recorded unless [AddRegistryKeys] has it.
static void RecordMadeParents(HKEY root, const char* rootName, const char* key, uint32_t first) {
    MadeParents& p = g_parents;
    if (!first || !CopyTextFits(p.path, key, kPathCapacity))
        return;
    places::DropTrailingSeparator(p.path);
    for (uint32_t i = first; p.path[i]; ++i) {
        if (p.path[i] != '\\')
            continue;
        p.path[i] = 0;
        if (KeyExists(root, p.path)) {
            FormatText(p.entry, sizeof p.entry, "%s,%s", rootName, p.path);
            if (!ListHoldsLine(LogText(kDelRegKeys), p.entry))
                LogPrepend(kDelRegKeys, p.entry);
        }
        p.path[i] = '\\';
    }
}

// The line's data as the value its type asks for: a number (REG_DWORD) as the text says it, a
// string or an expandable string (REG_EXPAND_SZ, whose %NAME% references Windows expands when the
// value is read) with the path variables expanded.
static LONG WriteValueData(HKEY handle, RegistryLine& r) {
    RegistryValueKind kind = ValueKindFromField(r.type);
    if (kind == kValueNumber) {
        uint32_t number = 0;
        if (!ReadNumberData(r.data, &number))
            return ERROR_INVALID_DATA;
        DWORD data = number;
        return RegSetValueExW(handle, r.wideName, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof data);
    }
    int32_t units =
        ExpandPathVariables(r.data) ? utf8::ToWide(r.data, r.wideData, utf8::kPathUnits) : -1;
    if (units < 0)
        return ERROR_FILENAME_EXCED_RANGE;
    return RegSetValueExW(
        handle, r.wideName, 0, kind == kValueExpandString ? REG_EXPAND_SZ : REG_SZ,
        reinterpret_cast<const BYTE*>(r.wideData), static_cast<DWORD>(units + 1) * sizeof(WCHAR));
}

// One value of a line whose fields fit: its key created (with the access the system grants, as
// RegCreateKey asks), the value written as its type says. `step` names what failed.
static LONG SetRegistryValue(RegistryLine& r, int* own, const char** step) {
    *step = "could not create registry key ";
    if (!Widen(r.key, r.wideKey, utf8::kPathUnits) || !Widen(r.name, r.wideName, utf8::kPathUnits))
        return ERROR_INVALID_NAME;
    HKEY root = RootKeyFromName(r.root);
    uint32_t firstMissing = root ? FirstMissingParent(root, r.key) : 0;
    HKEY handle = nullptr;
    DWORD disposition = 0;
    LONG error = RegCreateKeyExW(root, r.wideKey, 0, nullptr, 0, MAXIMUM_ALLOWED, nullptr, &handle,
                                 &disposition);
    RecordMadeParents(root, r.root, r.key, firstMissing);
    RecordMadeKeys(root, r.root, r.key, firstMissing,
                   error == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY);
    if (error != ERROR_SUCCESS)
        return error;
    *step = "could not read the registry value before changing it ";
    error = RecordValueBefore(handle, r.root, r.key, r.name, r.wideName);
    if (error != ERROR_SUCCESS) {
        RegCloseKey(handle);
        return error;
    }
    *step = "could not set registry value ";
    *own = IsNewValueOfItsOwn(handle, r.root, r.key, r.wideName);
    error = WriteValueData(handle, r);
    RegCloseKey(handle);
    return error;
}

int LogRegistryKeys() {
    ReadListSection("AddRegistryKeys", &g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList.Text; *line; line = NextListLine(line))
        LogPrepend(kDelRegKeys, line);
    return 1;
}

int SetRegistryValues() {
    ReadListSection("AddRegistryValues", &g_setup.RegistryList);
    RegistryLine& r = g_line;
    for (const char* line = g_setup.RegistryList.Text; *line; line = NextListLine(line)) {
        const char* cursor = line;
        int fits = NextPathField(&cursor, r.root);
        fits &= NextPathField(&cursor, r.key);
        fits &= NextPathField(&cursor, r.name);
        // A type too long for its buffer is none of the numbers: a string, as any other.
        NextField(&cursor, r.type, sizeof r.type);
        fits &= NextPathField(&cursor, r.data);
        // A line that does not fit its buffers is a value that cannot be set: cut, it would
        // write another key, name or text than the script says.
        if (!fits) {
            FailStep("registry line does not fit: ", line, 0);
            return 0;
        }
        FormatText(r.entry, sizeof r.entry, "%s,%s,%s", r.root, r.key, r.name);
        int own = 0;
        const char* step = "";
        LONG error = SetRegistryValue(r, &own, &step);
        if (error != ERROR_SUCCESS) {
            FailStep(step, r.entry, static_cast<DWORD>(error));
            return 0;
        }
        LogStep("set registry value ", r.entry);
        if (own) {
            AppendTextFits(r.entry, ",", sizeof r.entry);
            AppendTextFits(r.entry, places::kOwnValueMark, sizeof r.entry);
        }
        LogAppend(kDelRegValues, r.entry);
    }
    return 1;
}

struct LogFile {
    HANDLE handle;
    int failed; // a write failed or came short
};

static void WriteToFile(void* context, const char* bytes, uint32_t count) {
    LogFile* log = static_cast<LogFile*>(context);
    DWORD written = 0;
    if (!WriteFile(log->handle, bytes, count, &written, nullptr) || written != count)
        log->failed = 1;
}

// The remove log is what the installation is undone from: one that cannot be written whole fails
// the run like a failed copy. A log cut short is deleted rather than left for an uninstaller to
// act on half of.
int WriteRemoveLog() {
    // A path that does not fit after expansion names no file we could write whole.
    if (!ExpandPathVariables(g_setup.RemoveLogPath)) {
        FailStep("the remove log's path does not fit", "", ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!g_setup.RemoveLogPath[0])
        return 1;
    // A log that misses an entry would leave part of the installation behind when it is undone.
    if (RemoveLogLost()) {
        FailStep("the remove log could not hold every entry ", g_setup.RemoveLogPath,
                 ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    WCHAR path[utf8::kPathUnits];
    Widen(g_setup.RemoveLogPath, path, utf8::kPathUnits);
    if (ClearTarget(g_setup.RemoveLogPath, nullptr) != kTargetClear)
        return 0;
    LogFile log;
    log.handle = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                             nullptr);
    if (log.handle == INVALID_HANDLE_VALUE) {
        FailStep("could not create the remove log ", g_setup.RemoveLogPath, GetLastError());
        return 0;
    }
    log.failed = 0;
    EmitRemoveLog(g_setup.RemoveLogPath, WriteToFile, &log);
    DWORD error = log.failed ? GetLastError() : 0;
    if (!CloseHandle(log.handle)) {
        log.failed = 1;
        error = GetLastError();
    }
    if (log.failed) {
        DeleteFileW(path);
        // A short write without an error code can only mean the volume ran out of room.
        FailStep("could not write the remove log ", g_setup.RemoveLogPath,
                 error ? error : ERROR_DISK_FULL);
        return 0;
    }
    LogStep("wrote the remove log ", g_setup.RemoveLogPath);
    return 1;
}

// One copy's paths: in UTF-8 for the display and the logs, and as the shell's lists of one wide
// name each, ended by a second NUL. Kept out of the stack, where they would need a probed frame
// on x86.
struct CopyPaths {
    char from[kPathCapacity], to[kPathCapacity];
    char step[2 * kPathCapacity + 8]; // the log's words for the copy
    WCHAR wideFrom[utf8::kPathUnits + 1], wideTo[utf8::kPathUnits + 1];
};
static CopyPaths g_copy;

// Why a copy failed, for the log. The shell's own result is often no system error code (it has
// codes of its own, or none at all when it gave up on the file), so the two ends are tried the
// way the copy uses them: the source for reading, an existing target for writing (neither is
// changed). The shell's code stands when both open.
static DWORD CopyFailureReason(const WCHAR* from, const WCHAR* to, int shellResult) {
    HANDLE file = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    file =
        CreateFileW(to, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return error;
    // The shell's own codes do not tell a full volume either.
    if (TargetVolumeFull(from, to))
        return ERROR_DISK_FULL;
    return shellResult ? static_cast<DWORD>(shellResult) : ERROR_CANCELLED;
}

// A path of the plan as the shell's list of one name: the name, its NUL and the list's NUL.
static int ShellList(const char* path, WCHAR* list) {
    int32_t units = utf8::ToWide(path, list, utf8::kPathUnits);
    if (units < 0)
        return 0;
    list[units + 1] = 0;
    return 1;
}

// One file of the plan: its paths shown, copied by the shell, recorded.
static int CopyOneFile(SHFILEOPSTRUCTW* operation, const CopyDisplay* display, int32_t index,
                       const char* source, const char* target) {
    CopyPaths& c = g_copy;
    int sourceFits = ExpandedPath(source, c.from) && ShellList(c.from, c.wideFrom);
    if (!sourceFits || !ExpandedPath(target, c.to) || !ShellList(c.to, c.wideTo)) {
        FailStep("path does not fit: ", sourceFits ? target : source, 0);
        return 0;
    }
    if (display)
        display->Show(index, c.from, c.to);
    // Made here rather than by the shell, which does not tell which folders it made.
    MakeMissingParents(c.to);
    TargetState state = ClearTarget(c.to, c.from);
    if (state == kTargetFailed)
        return 0;
    operation->pFrom = c.wideFrom;
    operation->pTo = c.wideTo;
    operation->fAnyOperationsAborted = FALSE;
    int error = state == kTargetClear ? SHFileOperationW(operation) : 0;
    // The log's words for this copy, made only when there is a log to take them or a failure to
    // report.
    c.step[0] = 0;
    if (g_setup.Unattended.LogPath[0] || error != 0 || operation->fAnyOperationsAborted)
        FormatText(c.step, sizeof c.step, "%s to %s", c.from, c.to);
    if (error != 0 || operation->fAnyOperationsAborted) {
        FailStep("could not copy ", c.step, CopyFailureReason(c.wideFrom, c.wideTo, error));
        return 0;
    }
    LogAppend(kDelFiles, c.to);
    if (state == kTargetClear)
        LogStep("copied ", c.step);
    return 1;
}

// A whole-folder line's tree, walked without recursion: one directory listing open per level.
// Every step below a folder adds at least two UTF-16 units ("\x") to a path that fits in
// kPathUnitLimit, which bounds the depth.
constexpr uint32_t kMaxTreeDepth = kPathUnitLimit / 2 + 1;

struct TreeWalk {
    // What the walk does with what it meets: a survey counts and checks, a copy makes.
    bool copying;
    const CopyDisplay* display;
    uint32_t* filesCopied;       // a copy's index over the whole run, for the display and the pause
    uint32_t files, directories; // met so far
    // What a survey finds the remove log will take: the entries of the files and of the
    // directories, each with CR LF.
    uint64_t fileBytes, directoryBytes;
    DWORD lastShown; // tick of the display's last update
    // The current source and target paths; lengths[d] is where level d's names start.
    WCHAR from[utf8::kPathUnits + 2], to[utf8::kPathUnits + 2];
    uint32_t fromLengths[kMaxTreeDepth + 1], toLengths[kMaxTreeDepth + 1];
    HANDLE listings[kMaxTreeDepth + 1];
    int more[kMaxTreeDepth + 1];
    WIN32_FIND_DATAW found;
    char fromText[kPathCapacity], toText[kPathCapacity];
};
static TreeWalk g_tree;

// Units of a wide text.
static uint32_t WideLength(const WCHAR* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Appends "\" and name to a path of `length` units; 0 when the result is over kPathUnitLimit.
static int JoinWide(WCHAR* path, uint32_t length, const WCHAR* name) {
    uint32_t nameLength = WideLength(name);
    if (length + 1 + nameLength > kPathUnitLimit)
        return 0;
    path[length] = L'\\';
    for (uint32_t i = 0; i <= nameLength; ++i)
        path[length + 1 + i] = name[i];
    return 1;
}

// Opens the listing of the directory at level `depth` (paths as they stand): more[depth] says
// whether found holds its first entry. 0 when the directory cannot be listed.
static int OpenListing(TreeWalk& w, uint32_t depth) {
    uint32_t length = w.fromLengths[depth];
    WCHAR pattern[utf8::kPathUnits + 2];
    for (uint32_t i = 0; i < length; ++i)
        pattern[i] = w.from[i];
    pattern[length] = L'\\';
    pattern[length + 1] = L'*';
    pattern[length + 2] = 0;
    HANDLE listing =
        length + 2 <= utf8::kPathUnits ? FindFirstFileW(pattern, &w.found) : INVALID_HANDLE_VALUE;
    w.listings[depth] = listing;
    w.more[depth] = listing != INVALID_HANDLE_VALUE;
    if (listing != INVALID_HANDLE_VALUE)
        return 1;
    // A folder too deep for its own listing holds nothing that would fit anyway.
    return length + 2 > utf8::kPathUnits || GetLastError() == ERROR_FILE_NOT_FOUND;
}

static bool IsDotName(const WCHAR* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// The directory at the walk's target path, made and recorded as a [CreateDirs] line would be.
static int MakeTreeDirectory(TreeWalk& w) {
    if (!w.copying)
        return 1;
    if (CreateDirectoryW(w.to, nullptr)) {
        RecordMadeDirectory(w.toText);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        FailStep("could not create directory ", w.toText, GetLastError());
        return 0;
    }
    LogStep("created directory ", w.toText);
    LogPrepend(kDelDirs, w.toText);
    return 1;
}

// One file of a tree: copied by the system's own file copy, recorded as a listed file is. The
// display follows every copy while the pause stands and then a few times a second, which is what
// the eye can read; between, its window is kept answering.
static int CopyTreeFile(TreeWalk& w) {
    if (!w.copying)
        return 1;
    uint32_t index = (*w.filesCopied)++;
    uint32_t pause = w.display ? CopyPauseMilliseconds(index) : 0;
    if (w.display && (pause || GetTickCount() - w.lastShown >= 100)) {
        Narrow(w.from, w.fromText, kPathCapacity);
        w.display->Show(static_cast<int32_t>(index), w.fromText, w.toText);
        w.display->KeepAnswering();
        w.lastShown = GetTickCount();
    }
    Narrow(w.from, w.fromText, kPathCapacity);
    TargetState state = RunCancelled() ? kTargetFailed : ClearTarget(w.toText, w.fromText);
    if (state == kTargetFailed)
        return 0;
    if (state == kTargetClear && !CopyFileW(w.from, w.to, FALSE)) {
        DWORD error = GetLastError();
        FormatText(g_copy.step, sizeof g_copy.step, "%s to %s", w.fromText, w.toText);
        FailStep("could not copy ", g_copy.step, error);
        return 0;
    }
    LogAppend(kDelFiles, w.toText);
    if (state == kTargetClear && g_setup.Unattended.LogPath[0]) {
        FormatText(g_copy.step, sizeof g_copy.step, "%s to %s", w.fromText, w.toText);
        LogStep("copied ", g_copy.step);
    }
    if (pause)
        Sleep(pause);
    return 1;
}

// The entry in `found` at level depth: its paths joined, checked and acted on. Sets *descend for a
// directory whose listing was opened at depth + 1.
static int TakeTreeEntry(TreeWalk& w, uint32_t depth, int* descend) {
    *descend = 0;
    const WCHAR* name = w.found.cFileName;
    if (!JoinWide(w.from, w.fromLengths[depth], name) ||
        !JoinWide(w.to, w.toLengths[depth], name) || !Narrow(w.to, w.toText, kPathCapacity)) {
        w.from[w.fromLengths[depth]] = 0;
        Narrow(w.from, w.fromText, kPathCapacity);
        FailStep("path does not fit in the folder ", w.fromText, 0);
        return 0;
    }
    if (!(w.found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ++w.files;
        w.fileBytes += TextLength(w.toText) + 2;
        return CopyTreeFile(w);
    }
    // A link inside the package could lead anywhere, around in a circle among others.
    if (w.found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FailStep("a link in the folder is not copied: ", w.toText, 0);
        return 0;
    }
    if (depth + 1 > kMaxTreeDepth)
        return 0;
    ++w.directories;
    w.directoryBytes += TextLength(w.toText) + 2;
    if (!MakeTreeDirectory(w))
        return 0;
    w.fromLengths[depth + 1] = WideLength(w.from);
    w.toLengths[depth + 1] = WideLength(w.to);
    if (!OpenListing(w, depth + 1)) {
        FailStep("could not list the folder ", w.toText, GetLastError());
        return 0;
    }
    *descend = 1;
    return 1;
}

// Walks the tree under `from` (a folder) to `to`, in listing order, a directory made before what
// it holds. 0 when something in it cannot be taken; every listing is closed either way.
static int WalkTree(TreeWalk& w, const char* from, const char* to) {
    if (!Widen(from, w.from, utf8::kPathUnits) || !Widen(to, w.to, utf8::kPathUnits) ||
        !CopyTextFits(w.toText, to, kPathCapacity))
        return 0;
    w.fromLengths[0] = WideLength(w.from);
    w.toLengths[0] = WideLength(w.to);
    DWORD attributes = GetFileAttributesW(w.from);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !OpenListing(w, 0)) {
        FailStep("could not list the folder ", from, GetLastError());
        return 0;
    }
    if (!MakeTreeDirectory(w)) {
        if (w.more[0])
            FindClose(w.listings[0]);
        return 0;
    }
    int32_t depth = 0;
    int walked = 1;
    while (depth >= 0) {
        if (!walked || !w.more[depth]) {
            if (w.listings[depth] != INVALID_HANDLE_VALUE)
                FindClose(w.listings[depth]);
            if (--depth >= 0)
                w.more[depth] = walked && FindNextFileW(w.listings[depth], &w.found);
            continue;
        }
        int descend = 0;
        if (!IsDotName(w.found.cFileName))
            walked = TakeTreeEntry(w, static_cast<uint32_t>(depth), &descend);
        if (descend)
            ++depth;
        else if (walked)
            w.more[depth] = FindNextFileW(w.listings[depth], &w.found);
    }
    return walked;
}

// The folder and target of a whole-folder line, expanded, the source without its "\*".
static int ExpandedTree(const char* source, const char* target) {
    CopyPaths& c = g_copy;
    if (!ExpandedPath(source, c.from) || !ExpandedPath(target, c.to)) {
        FailStep("path does not fit: ", source, 0);
        return 0;
    }
    c.from[TextLength(c.from) - 2] = 0;
    places::DropTrailingSeparator(c.to);
    return 1;
}

// The entries of a list's lines once expanded, each with CR LF; a line that does not fit counts
// as the longest path.
static uint64_t ExpandedListBytes(const char* list) {
    uint64_t bytes = 0;
    for (const char* line = list; *line; line = NextListLine(line))
        bytes += (ExpandedPath(line, g_copy.to) ? TextLength(g_copy.to) : kPathCapacity) + 2;
    return bytes;
}

// Before anything is made: every line of [CopyFiles] is one the run can carry out, the trees of
// whole-folder lines are there with every path fitting, and the remove log has the memory for
// every entry the run can make. *files receives the number of files the run copies.
static int SurveyCopies(uint32_t* files) {
    *files = 0;
    TreeWalk& w = g_tree;
    w.copying = false;
    w.fileBytes = w.directoryBytes = 0;
    const char* source = g_setup.CopySources.Text;
    const char* target = g_setup.CopyTargets.Text;
    for (int32_t i = 0; i < g_setup.CopyCount; ++i) {
        switch (CopyKindOfLine(source, target)) {
        case kCopyBadLine:
            FailStep("bad [CopyFiles] line: ", source, 0);
            return 0;
        case kCopyFolder:
            w.files = w.directories = 0;
            if (!ExpandedTree(source, target) || !WalkTree(w, g_copy.from, g_copy.to))
                return 0;
            *files += w.files;
            w.directoryBytes += TextLength(g_copy.to) + 2; // the tree's own folder
            break;
        default:
            ++*files;
            w.fileBytes +=
                (ExpandedPath(target, g_copy.to) ? TextLength(g_copy.to) : kPathCapacity) + 2;
            break;
        }
        source = NextListLine(source);
        target = NextListLine(target);
    }
    // Shortcut links and the log's own path go to DelFiles too.
    uint64_t fileBytes =
        w.fileBytes + ExpandedListBytes(g_setup.ShortcutsList.Text) + kPathCapacity + 2;
    uint64_t directoryBytes = w.directoryBytes + ExpandedListBytes(g_setup.DirsList.Text);
    if (!ReserveRemoveLog(kDelFiles, fileBytes) || !ReserveRemoveLog(kDelDirs, directoryBytes)) {
        FailStep("no memory for the remove log of the installation", "", ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return 1;
}

// A whole-folder line: its tree copied under the target.
static int CopyFolderTree(const CopyDisplay* display, uint32_t* filesCopied, const char* source,
                          const char* target) {
    if (!ExpandedTree(source, target))
        return 0;
    MakeMissingParents(g_copy.to);
    TreeWalk& w = g_tree;
    w.copying = true;
    w.display = display;
    w.filesCopied = filesCopied;
    w.files = w.directories = 0;
    w.lastShown = GetTickCount() - 1000;
    if (!WalkTree(w, g_copy.from, g_copy.to))
        return 0;
    LogStep("copied the folder ", g_copy.from);
    return 1;
}

// The copies of the plan, shown on display (when there is one). 0 when one fails.
static int CopyFiles(const CopyDisplay* display, uint32_t files) {
    if (display)
        display->Open(static_cast<int32_t>(files));
    SHFILEOPSTRUCTW operation;
    FillBytes(&operation, 0, sizeof operation);
    operation.hwnd = AsWindow(g_setup.MainWindow);
    operation.wFunc = FO_COPY;
    // Silent, a failure must not wait for a click: it is logged and fails the run.
    operation.fFlags =
        static_cast<FILEOP_FLAGS>(kCopyFlags | (g_setup.Unattended.Silent ? FOF_NOERRORUI : 0));
    const char* source = g_setup.CopySources.Text;
    const char* target = g_setup.CopyTargets.Text;
    uint32_t filesCopied = 0;
    int copied = 1;
    for (int32_t i = 0; copied && i < g_setup.CopyCount; ++i) {
        if (CopyKindOfLine(source, target) == kCopyFolder) {
            copied = CopyFolderTree(display, &filesCopied, source, target);
        } else {
            uint32_t index = filesCopied++;
            copied = CopyOneFile(&operation, display, static_cast<int32_t>(index), source, target);
            // The pause lets the eye follow the names; nobody watches a silent run.
            uint32_t pause = CopyPauseMilliseconds(index);
            if (copied && display && pause)
                Sleep(pause);
            // Between two files the display answers, its Cancel among the rest.
            if (copied && display)
                display->KeepAnswering();
            copied = copied && !RunCancelled();
        }
        source = NextListLine(source);
        target = NextListLine(target);
    }
    if (display)
        display->Close();
    return copied;
}

// The steps of the run, each recorded in the journal as it changes the machine.
static int InstallationSteps(const CopyDisplay* display) {
    ResetRemoveLog();
    uint32_t files = 0;
    if (!SurveyCopies(&files))
        return 0;
    MakeDirectories();
    if (!CopyFiles(display, files))
        return 0;

    int shortcutsMade = MakeShortcuts();
    if (RunCancelled())
        return 0;
    LogRegistryKeys();
    int valuesSet = SetRegistryValues();
    ReplacePredecessor(shortcutsMade && valuesSet);
    int logWritten = WriteRemoveLog();
    // With the files in place the program is usable: the wizard's road goes on to its finish past a
    // shortcut or a value that could not be made. A silent run has only its exit code to tell its
    // caller, so it reports them, after writing the remove log of what was made.
    return logWritten && ((shortcutsMade && valuesSet) || !g_setup.Unattended.Silent);
}

int RunInstallation(const CopyDisplay* display) {
    BeginJournal();
    return EndJournal(InstallationSteps(display));
}
