// The installation run: directories, file copies (shown on the display it is given), shortcuts,
// registry keys and values, and the remove log.
#include "engine.h"

#include <shellapi.h>
#include <shlobj.h>

#include "installation_places.h"
#include "path_variables.h"
#include "plan.h"
#include "remove_log.h"
#include "script.h"
#include "text.h"

// The shell's link object and the two interfaces used on it, spelt out here so that no GUID
// library is linked.
static const GUID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kIidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr UINT kCopyFlags = FOF_MULTIDESTFILES | FOF_SILENT | FOF_NOCONFIRMATION |
                            FOF_NOCONFIRMMKDIR; // 0x0215; the shell reports failures itself
static_assert(kCopyFlags == 0x0215, "copy flags");

// Copies a list entry into a path buffer and expands it. 0 when the text, before or after
// expansion, does not fit 259 characters: such a path is never acted on.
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

int MakeDirectories() {
    for (const char* line = g_setup.DirsList; *line; line = NextListLine(line)) {
        if (!ShortcutKindWanted(GetShortcutKind(line)))
            continue;
        char path[kPathCapacity];
        if (!ExpandedPath(line, path))
            continue;
        if (CreateDirectoryA(path, nullptr))
            LogStep("created directory ", path);
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            LogStep("could not create directory ", path, GetLastError());
        LogPrepend(kDelDirs, path);
    }
    return 1;
}

HRESULT MakeShortcut(const char* target, const char* link, const char* description) {
    IShellLinkA* shellLink = nullptr;
    HRESULT result = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      kIidShellLinkA, reinterpret_cast<void**>(&shellLink));
    if (FAILED(result))
        return result;
    IPersistFile* persistFile = nullptr;
    result = shellLink->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&persistFile));
    if (FAILED(result)) {
        shellLink->Release();
        return result;
    }
    shellLink->SetPath(target);
    shellLink->SetDescription(description);
    WCHAR widePath[kPathCapacity];
    widePath[0] = 0;
    MultiByteToWideChar(CP_ACP, 0, link, -1, widePath, kPathCapacity);
    result = persistFile->Save(widePath, TRUE);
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
    for (const char* line = g_setup.ShortcutsList; *line; line = NextListLine(line)) {
        if (!ShortcutKindWanted(GetShortcutKind(line)))
            continue;
        char target[kPathCapacity], link[kPathCapacity], description[kPathCapacity];
        const char* cursor = line;
        int fits = NextField(&cursor, target, sizeof target);
        fits &= NextField(&cursor, link, sizeof link);
        fits &= NextField(&cursor, description, sizeof description);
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
static int IsNewValueOfItsOwn(HKEY handle, const char* root, const char* key, const char* name) {
    char plain[kPathCapacity];
    CopyTextFits(plain, key, sizeof plain);
    places::DropTrailingSeparator(plain);
    return name[0] && places::PlaceOfKey(root, plain) == places::kKeyOwnValues &&
           RegQueryValueExA(handle, name, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_FILE_NOT_FOUND;
}

int LogRegistryKeys() {
    ReadSection("AddRegistryKeys", g_setup.RegistryList, sizeof g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList; *line; line = NextListLine(line))
        LogPrepend(kDelRegKeys, line);
    return 1;
}

int SetRegistryValues() {
    ReadSection("AddRegistryValues", g_setup.RegistryList, sizeof g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList; *line; line = NextListLine(line)) {
        char root[kPathCapacity], key[kPathCapacity], name[kPathCapacity], type[12];
        char data[kPathCapacity];
        const char* cursor = line;
        int fits = NextField(&cursor, root, sizeof root);
        fits &= NextField(&cursor, key, sizeof key);
        fits &= NextField(&cursor, name, sizeof name);
        NextField(&cursor, type, sizeof type); // read and not used
        fits &= NextField(&cursor, data, sizeof data);
        // A line that does not fit its buffers is a value that cannot be set: cut, it would
        // write another key, name or text than the script says.
        if (!fits) {
            LogStep("registry line does not fit: ", line);
            return 0;
        }
        // Three fields of under kPathCapacity bytes, and a comma and the mark: the entry fits.
        char entry[3 * kPathCapacity + sizeof places::kOwnValueMark];
        FormatText(entry, sizeof entry, "%s,%s,%s", root, key, name);
        HKEY handle = nullptr;
        LONG error = RegCreateKeyA(RootKeyFromName(root), key, &handle);
        if (error != ERROR_SUCCESS) {
            LogStep("could not create registry key ", entry, static_cast<DWORD>(error));
            return 0;
        }
        int own = IsNewValueOfItsOwn(handle, root, key, name);
        error = ExpandPathVariables(data)
                    ? RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                     TextLength(data) + 1)
                    : ERROR_FILENAME_EXCED_RANGE;
        RegCloseKey(handle);
        if (error != ERROR_SUCCESS) {
            LogStep("could not set registry value ", entry, static_cast<DWORD>(error));
            return 0;
        }
        LogStep("set registry value ", entry);
        if (own) {
            AppendTextFits(entry, ",", sizeof entry);
            AppendTextFits(entry, places::kOwnValueMark, sizeof entry);
        }
        LogAppend(kDelRegValues, entry);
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
        LogStep("the remove log's path does not fit", "", ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!g_setup.RemoveLogPath[0])
        return 1;
    LogFile log;
    log.handle = CreateFileA(g_setup.RemoveLogPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (log.handle == INVALID_HANDLE_VALUE) {
        LogStep("could not create the remove log ", g_setup.RemoveLogPath, GetLastError());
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
        DeleteFileA(g_setup.RemoveLogPath);
        // A short write without an error code can only mean the volume ran out of room.
        LogStep("could not write the remove log ", g_setup.RemoveLogPath,
                error ? error : ERROR_DISK_FULL);
        return 0;
    }
    LogStep("wrote the remove log ", g_setup.RemoveLogPath);
    return 1;
}

// Why a copy failed, for the log. The shell's own result is often no system error code (it has
// codes of its own, or none at all when it gave up on the file), so the two ends are tried the
// way the copy uses them: the source for reading, an existing target for writing (neither is
// changed). The shell's code stands when both open.
static DWORD CopyFailureReason(const char* from, const char* to, int shellResult) {
    HANDLE file = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    file =
        CreateFileA(to, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return error;
    return shellResult ? static_cast<DWORD>(shellResult) : ERROR_CANCELLED;
}

// One file of the plan: its paths shown, copied by the shell, recorded.
static int CopyOneFile(SHFILEOPSTRUCTA* operation, const CopyDisplay* display, int32_t index,
                       const char* source, const char* target) {
    // One more byte than a path for the second NUL that ends the shell's list of one name.
    char from[kPathCapacity + 1], to[kPathCapacity + 1];
    int sourceFits = ExpandedPath(source, from);
    if (!sourceFits || !ExpandedPath(target, to)) {
        LogStep("path does not fit: ", sourceFits ? target : source);
        return 0;
    }
    from[TextLength(from) + 1] = 0;
    to[TextLength(to) + 1] = 0;
    if (display)
        display->Show(index, from, to);
    operation->pFrom = from;
    operation->pTo = to;
    operation->fAnyOperationsAborted = FALSE;
    int error = SHFileOperationA(operation);
    // The log's words for this copy, made only when there is a log to take them.
    char step[2 * kPathCapacity + 8];
    step[0] = 0;
    if (g_setup.Unattended.LogPath[0])
        FormatText(step, sizeof step, "%s to %s", from, to);
    if (error != 0 || operation->fAnyOperationsAborted) {
        LogStep("could not copy ", step, CopyFailureReason(from, to, error));
        return 0;
    }
    LogAppend(kDelFiles, to);
    LogStep("copied ", step);
    return 1;
}

// The copies of the plan, shown on display (when there is one). 0 when one fails.
static int CopyFiles(const CopyDisplay* display) {
    if (display)
        display->Open(g_setup.CopyCount);
    SHFILEOPSTRUCTA operation;
    FillBytes(&operation, 0, sizeof operation);
    operation.hwnd = AsWindow(g_setup.MainWindow);
    operation.wFunc = FO_COPY;
    // Silent, a failure must not wait for a click: it is logged and fails the run.
    operation.fFlags =
        static_cast<FILEOP_FLAGS>(kCopyFlags | (g_setup.Unattended.Silent ? FOF_NOERRORUI : 0));
    const char* source = g_setup.CopySources;
    const char* target = g_setup.CopyTargets;
    int copied = 1;
    for (int32_t i = 0; copied && i < g_setup.CopyCount; ++i) {
        copied = CopyOneFile(&operation, display, i, source, target);
        source = NextListLine(source);
        target = NextListLine(target);
        // The pause lets the eye follow the names; nobody watches a silent run.
        if (copied && display)
            Sleep(40);
    }
    if (display)
        display->Close();
    return copied;
}

int RunInstallation(const CopyDisplay* display) {
    ResetRemoveLog();
    MakeDirectories();
    if (!CopyFiles(display))
        return 0;

    int shortcutsMade = MakeShortcuts();
    LogRegistryKeys();
    int valuesSet = SetRegistryValues();
    int logWritten = WriteRemoveLog();
    // With the files in place the program is usable: the wizard's road goes on to its finish past a
    // shortcut or a value that could not be made. A silent run has only its exit code to tell its
    // caller, so it reports them, after writing the remove log of what was made.
    return logWritten && ((shortcutsMade && valuesSet) || !g_setup.Unattended.Silent);
}
