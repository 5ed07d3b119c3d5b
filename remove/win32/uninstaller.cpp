// remove: undoes an installation from the remove log that setup wrote. The files of [DelFiles]
// (shortcuts included), then the directories of [DelDirs] that are empty, deepest first, then the
// values of [DelRegValues] and the keys of [DelRegKeys] that are left empty; each entry only when
// the rules of protection.h allow it.
//
// Removing itself. A running program cannot delete its own file, and remove.exe lies inside the
// installation it removes (setup lists it in [DelFiles], its folder in [DelDirs]). The original
// therefore copies itself into a fresh folder under the temporary folder and runs the copy, the
// way the uninstallers of the common installer systems do; the copy removes everything, the
// original's file and folders last, once the original has ended. The alternative, scheduling the
// original's file and folders for deletion at restart, would leave the application's folder
// behind on every removal and make every silent removal end in 3010 (restart needed), although
// nothing of the installation is in use; it needs administrator rights as well, and remains the
// fallback when no copy can be made or started. To give a caller that waits on the original
// (an uninstall string run with /S) the true result, the original waits for the copy's exit code
// on an inherited pipe; the copy sends it once all but the original's own file and folders is
// done, then waits for the original to end and removes those. Only the small copy itself is left
// to the next restart (MoveFileExA with the delay flag), with its folder: it is not part of the
// installation, and the temporary folder is where such a leftover belongs.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include "command_line.h"
#include "protection.h"
#include "remove_log_reader.h"
#include "remove_text.h"
#include "resource.h"
#include "system_libraries.h"

using namespace removal;

// GCC may emit calls to these for plain initialisers and record copies; there is no C runtime.
extern "C" void* memset(void* dest, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return dest;
}

extern "C" void* memcpy(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (count--)
        *d++ = *s++;
    return dest;
}

namespace {

// The process exit codes, those of the system's own installer service.
enum ExitCode : DWORD {
    kExitSuccess = 0,
    kExitUserCancel = 1602,    // ERROR_INSTALL_USEREXIT
    kExitFailure = 1603,       // ERROR_INSTALL_FAILURE
    kExitWrongUsage = 1639,    // ERROR_INVALID_COMMAND_LINE
    kExitRestartNeeded = 3010, // ERROR_SUCCESS_REBOOT_REQUIRED
};

const char kCaption[] = "Remove";
const char kUsage[] = "Usage: remove.exe [/S] [/LOG=FILE] [LOGPATH]\n\n"
                      "Removes the installation that the remove log LOGPATH records (by default "
                      "remove.log beside remove.exe).\n\n"
                      "/S\tsilent: no questions, no messages; the exit code is the result\n"
                      "/LOG=FILE\tadds a line to FILE for every action";

constexpr uint32_t kLeftoverCapacity = 3000;
constexpr uint32_t kScheduledCapacity = 32 * 1024;
constexpr uint32_t kLineCapacity = 2 * 1024 + 512;

struct RemoveState {
    RemoveRequest request;
    char selfPath[kPathCapacity];
    char logPath[kPathCapacity];
    char* logBytes;
    RemoveLogView view;
    Protections protections;
    HANDLE report; // the /LOG file, or INVALID_HANDLE_VALUE
    HWND progress; // the progress dialog, interactive runs only
    int32_t step;
    const char* heldPath;              // the running original's file, removed after it has ended
    int failed;                        // something could not be removed, or was refused
    int scheduled;                     // something waits for the next restart
    char leftovers[kLeftoverCapacity]; // the closing message's list
    int leftoversCut;
    char scheduledPaths[kScheduledCapacity]; // NUL-separated, for directories that hold them
    uint32_t scheduledUsed;
    int scheduledCut;
    int copyReported; // the copy ran and gave its result
};

RemoveState g_remove;

// ---- Texts and the report ----

// The system's text for an error code, without its line end and final full stop.
void SystemMessage(DWORD error, char* text, DWORD capacity) {
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, capacity, nullptr);
    while (n &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        --n;
    if (n == 0)
        n = static_cast<DWORD>(wsprintfA(text, "error %lu", error));
    text[n] = 0;
}

// Lines as the installer writes them: local time, the program, the text.
void WriteReportLine(const char* line) {
    if (g_remove.report == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[40];
    int length = wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u remove: ", now.wYear, now.wMonth,
                           now.wDay, now.wHour, now.wMinute, now.wSecond);
    DWORD written;
    WriteFile(g_remove.report, stamp, static_cast<DWORD>(length), &written, nullptr);
    WriteFile(g_remove.report, line, TextLength(line), &written, nullptr);
    WriteFile(g_remove.report, "\r\n", 2, &written, nullptr);
}

void Report(const char* format, const char* subject) {
    char line[kLineCapacity];
    wsprintfA(line, format, subject);
    WriteReportLine(line);
}

// A line of the closing message. The list is cut, with a mark, where the box would outgrow the
// screen; the report file has every line.
void AddLeftover(const char* mark, const char* subject) {
    if (g_remove.leftoversCut)
        return;
    char line[kLineCapacity];
    if (!CopyTextFits(line, mark, sizeof line) || !AppendTextFits(line, subject, sizeof line) ||
        !AppendTextFits(line, "\n", sizeof line) ||
        !AppendTextFits(g_remove.leftovers, line, kLeftoverCapacity - 8)) {
        AppendTextFits(g_remove.leftovers, "...\n", kLeftoverCapacity);
        g_remove.leftoversCut = 1;
    }
}

void ReportFailure(const char* subject, DWORD error) {
    char message[512], line[kLineCapacity];
    SystemMessage(error, message, sizeof message);
    wsprintfA(line, "Could not remove %s: %s", subject, message);
    WriteReportLine(line);
    AddLeftover("", subject);
    g_remove.failed = 1;
}

// Why an entry is not acted on: the rule of protection.h it breaks.
enum Refusal : int32_t {
    kRefusedBadPath = kBadPath,
    kRefusedProtected = kProtectedPath,
    kRefusedOutside = kOutsideInstallation,
    kRefusedLink,
};

void ReportRefused(const char* subject, int32_t refusal) {
    static const char* const kReasons[] = {
        "",
        "not a plain full path",
        "a drive root or system folder, or one that holds one",
        "outside the installation",
        "a junction or link on its way",
    };
    char line[kLineCapacity];
    wsprintfA(line, "Refused %s: %s", subject, kReasons[refusal]);
    WriteReportLine(line);
    AddLeftover("", subject);
    g_remove.failed = 1;
}

void RememberScheduled(const char* path) {
    uint32_t length = TextLength(path) + 1;
    if (kScheduledCapacity - g_remove.scheduledUsed <= length) {
        g_remove.scheduledCut = 1;
        return;
    }
    CopyTextFits(g_remove.scheduledPaths + g_remove.scheduledUsed, path, length);
    g_remove.scheduledUsed += length;
}

// A scheduled entry lies inside the directory (or, past the list's capacity, one might).
int HoldsScheduled(const char* dir) {
    if (g_remove.scheduledCut)
        return 1;
    for (uint32_t at = 0; at < g_remove.scheduledUsed;
         at += TextLength(g_remove.scheduledPaths + at) + 1)
        if (IsInside(g_remove.scheduledPaths + at, dir))
            return 1;
    return 0;
}

// MoveFileExA with the delay flag: the system deletes the path when it next starts, before any
// program can hold it. A directory is deleted then only if it is empty by that time.
void ScheduleRemoval(const char* path) {
    if (!MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        ReportFailure(path, GetLastError());
        return;
    }
    Report("Scheduled for removal at restart: %s", path);
    AddLeftover("(at restart) ", path);
    RememberScheduled(path);
    g_remove.scheduled = 1;
}

// ---- The progress dialog ----

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!g_remove.progress || !IsDialogMessageA(g_remove.progress, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

INT_PTR CALLBACK ProgressDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    // The dialog has no button; closing it from its system menu does not stop a removal that
    // is half done.
    return message == WM_INITDIALOG;
}

// Its caption names the application, and differs from the message boxes' own, which the
// confirmation and the closing message use.
void OpenProgressDialog(int32_t total, const char* application) {
    LoadCommonControls();
    HWND dialog =
        CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_REMOVE_PROGRESS),
                           nullptr, ProgressDialogProc, 0);
    g_remove.progress = dialog;
    if (!dialog)
        return;
    char caption[kPathCapacity + 16];
    wsprintfA(caption, "Removing %s", application);
    SetWindowTextA(dialog, caption);
    SendDlgItemMessageA(dialog, IDC_REMOVE_PROGRESS, PBM_SETRANGE32, 0, total > 0 ? total : 1);
    ShowWindow(dialog, SW_SHOW);
    PumpMessages();
}

void ShowStep(const char* subject) {
    ++g_remove.step;
    if (!g_remove.progress)
        return;
    SetDlgItemTextA(g_remove.progress, IDC_REMOVE_ITEM, subject);
    SendDlgItemMessageA(g_remove.progress, IDC_REMOVE_PROGRESS, PBM_SETPOS,
                        static_cast<WPARAM>(g_remove.step), 0);
    PumpMessages();
}

void CloseProgressDialog() {
    if (g_remove.progress)
        DestroyWindow(g_remove.progress);
    g_remove.progress = nullptr;
}

// ---- Files and directories ----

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

// The rules of protection.h on the path as written and on the long form of its names, so that
// a short name such as PROGRA~1 cannot stand in for a protected folder.
Verdict CheckFile(const char* path) {
    Verdict verdict = CheckFileEntry(path, g_remove.view.sections[kDelDirs], g_remove.protections);
    char longPath[kPathCapacity];
    DWORD n = GetLongPathNameA(path, longPath, sizeof longPath);
    if (verdict == kAllowed && n && n < sizeof longPath && !SameTextNoCase(longPath, path))
        verdict = CheckFileEntry(longPath, g_remove.view.sections[kDelDirs], g_remove.protections);
    return verdict;
}

Verdict CheckDirectory(const char* path) {
    Verdict verdict = CheckDirectoryEntry(path, g_remove.protections);
    char longPath[kPathCapacity];
    DWORD n = GetLongPathNameA(path, longPath, sizeof longPath);
    if (verdict == kAllowed && n && n < sizeof longPath && !SameTextNoCase(longPath, path))
        verdict = CheckDirectoryEntry(longPath, g_remove.protections);
    return verdict;
}

int IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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

int InLog(const char* path) {
    LogEntries files = g_remove.view.sections[kDelFiles];
    const char* entry = files.first;
    for (uint32_t i = 0; i < files.count; ++i, entry = NextLogEntry(entry))
        if (SameTextNoCase(entry, path))
            return 1;
    return 0;
}

int IsHeld(const char* path) {
    return g_remove.heldPath && SameTextNoCase(path, g_remove.heldPath);
}

int HoldsHeld(const char* dir) {
    return g_remove.heldPath && IsInside(g_remove.heldPath, dir);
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

// ---- The registry ----

HKEY RootKey(RegistryRoot root) {
    switch (root) {
    case kRootLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case kRootCurrentUser:
        return HKEY_CURRENT_USER;
    case kRootCurrentConfig:
        return HKEY_CURRENT_CONFIG;
    default:
        return HKEY_CLASSES_ROOT;
    }
}

RegistryEntry g_entry;

void RemoveValue(const char* line) {
    Verdict verdict = CheckRegistryValueEntry(line, g_remove.view.sections[kDelRegKeys], &g_entry);
    if (verdict != kAllowed) {
        ReportRefused(line, verdict);
        return;
    }
    HKEY key;
    LONG result = RegOpenKeyExA(RootKey(g_entry.root), g_entry.key, 0, KEY_SET_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteValueA(key, g_entry.name);
        RegCloseKey(key);
    }
    if (result == ERROR_SUCCESS)
        Report("Removed registry value: %s", line);
    else if (IsGone(static_cast<DWORD>(result)))
        Report("Already removed: %s", line);
    else
        ReportFailure(line, static_cast<DWORD>(result));
}

void RemoveKey(const char* line) {
    Verdict verdict = CheckRegistryKeyEntry(line, &g_entry);
    if (verdict != kAllowed) {
        ReportRefused(line, verdict);
        return;
    }
    HKEY key;
    LONG result = RegOpenKeyExA(RootKey(g_entry.root), g_entry.key, 0, KEY_QUERY_VALUE, &key);
    if (IsGone(static_cast<DWORD>(result))) {
        Report("Already removed: %s", line);
        return;
    }
    DWORD subkeys = 0, values = 0;
    if (result == ERROR_SUCCESS) {
        result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
    }
    if (result == ERROR_SUCCESS && (subkeys || values)) {
        Report("Kept registry key (not empty): %s", line);
        return;
    }
    if (result == ERROR_SUCCESS)
        result = RegDeleteKeyA(RootKey(g_entry.root), g_entry.key);
    if (result == ERROR_SUCCESS)
        Report("Removed registry key: %s", line);
    else
        ReportFailure(line, static_cast<DWORD>(result));
}

void RemoveRegistry() {
    LogEntries values = g_remove.view.sections[kDelRegValues];
    const char* line = values.first;
    for (uint32_t i = 0; i < values.count; ++i, line = NextLogEntry(line)) {
        ShowStep(line);
        RemoveValue(line);
    }
    LogEntries keys = g_remove.view.sections[kDelRegKeys];
    line = keys.first;
    for (uint32_t i = 0; i < keys.count; ++i, line = NextLogEntry(line)) {
        ShowStep(line);
        RemoveKey(line);
    }
}

// ---- Start-up: protections, command line, the log ----

void AddShellFolder(FolderSet* set, int csidl) {
    char path[MAX_PATH];
    if (SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE))
        AddFolder(set, path);
}

void CollectProtections() {
    static const int kSystemFolders[] = {
        CSIDL_WINDOWS,       CSIDL_SYSTEM,           CSIDL_SYSTEMX86,
        CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROFILE,       CSIDL_PERSONAL,         CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DOCUMENTS,
        CSIDL_FONTS,         CSIDL_MYPICTURES,       CSIDL_MYMUSIC,
        CSIDL_MYVIDEO,       CSIDL_FAVORITES,        CSIDL_SENDTO,
        CSIDL_TEMPLATES,     CSIDL_COMMON_TEMPLATES,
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
    char path[MAX_PATH];
    if (GetWindowsDirectoryA(path, sizeof path)) {
        AddFolder(&p.systemFolders, path);
        AddFolder(&p.sealedFolders, path);
    }
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only; the
    // others are named in its environment.
    static const char* const kNativeProgramFiles[] = {"ProgramW6432", "CommonProgramW6432"};
    for (const char* name : kNativeProgramFiles) {
        DWORD n = GetEnvironmentVariableA(name, path, sizeof path);
        if (n && n < sizeof path)
            AddFolder(&p.systemFolders, path);
    }
    if (GetSystemDirectoryA(path, sizeof path))
        AddFolder(&p.systemFolders, path);
    DWORD n = GetTempPathA(sizeof path, path);
    if (n && n < sizeof path)
        AddFolder(&p.systemFolders, path);
}

void ShowMessage(const char* text, UINT icon) {
    if (!g_remove.request.silent)
        MessageBoxA(nullptr, text, kCaption, MB_OK | icon);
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
        char* slash = g_remove.logPath + TextLength(g_remove.logPath);
        while (slash > g_remove.logPath && slash[-1] != '\\')
            --slash;
        *slash = 0;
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
    int whole = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        size = GetFileSize(file, nullptr);
        if (size != INVALID_FILE_SIZE && size <= kMaxRemoveLogSize) {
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
        wsprintfA(text, "Could not read the remove log %s: %s", g_remove.logPath, message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    if (!whole) {
        wsprintfA(text,
                  "%s is not a remove log written by Setup, or not all of it. Nothing was "
                  "removed.",
                  g_remove.logPath);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    return 1;
}

void OpenReport() {
    g_remove.report = INVALID_HANDLE_VALUE;
    if (!g_remove.request.reportPath[0])
        return;
    // In full, for the copy that runs in another current directory.
    char full[kPathCapacity];
    char* name;
    DWORD n = GetFullPathNameA(g_remove.request.reportPath, sizeof full, full, &name);
    if (n && n < sizeof full)
        CopyTextFits(g_remove.request.reportPath, full, kPathCapacity);
    HANDLE file = CreateFileA(g_remove.request.reportPath, FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    g_remove.report = file;
}

DWORD ResultCode() {
    if (g_remove.failed)
        return kExitFailure;
    return g_remove.scheduled ? kExitRestartNeeded : kExitSuccess;
}

void ReportResult(DWORD code) {
    char line[128];
    const char* what = code == kExitSuccess         ? "removed"
                       : code == kExitRestartNeeded ? "removed, restart needed to finish"
                       : code == kExitUserCancel    ? "cancelled by the user"
                       : code == kExitWrongUsage    ? "wrong usage"
                                                    : "failed";
    wsprintfA(line, "Result: %s (exit code %lu)", what, code);
    WriteReportLine(line);
}

// ---- The original and its copy ----

// A fresh folder under the temporary folder, named by GetTempFileNameA.
int MakeCopyFolder(char* folder) {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp || !GetTempFileNameA(temp, "REM", 0, folder))
        return 0;
    DeleteFileA(folder);
    return CreateDirectoryA(folder, nullptr);
}

// Runs the copy and waits for its result. 0 when the copy could not be made or started (the
// removal then runs here); otherwise the exit code, in *code.
int RunCopy(DWORD* code) {
    char folder[MAX_PATH], copy[MAX_PATH];
    static char command[4 * kLineCapacity];
    if (!MakeCopyFolder(folder))
        return 0;
    int started = 0;
    HANDLE readEnd = nullptr, writeEnd = nullptr, self = nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    PROCESS_INFORMATION child;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (CopyTextFits(copy, folder, sizeof copy) &&
        AppendTextFits(copy, "\\remove.exe", sizeof copy) &&
        CopyFileA(g_remove.selfPath, copy, TRUE) && CreatePipe(&readEnd, &writeEnd, &inherit, 0) &&
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE, TRUE, 0)) {
        wsprintfA(command, "\"%s\"%s /ORIGIN=\"%lu,%lu,%s\" \"%s\"", copy,
                  g_remove.request.silent ? " /S" : "",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(writeEnd)),
                  g_remove.selfPath, g_remove.logPath);
        if (g_remove.request.reportPath[0]) {
            AppendTextFits(command, " \"/LOG=", sizeof command);
            AppendTextFits(command, g_remove.request.reportPath, sizeof command);
            AppendTextFits(command, "\"", sizeof command);
        }
        started = CreateProcessA(copy, command, nullptr, nullptr, TRUE, 0, nullptr, folder,
                                 &startup, &child);
    }
    if (writeEnd)
        CloseHandle(writeEnd);
    if (started) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        DWORD result = kExitFailure, read = 0;
        // A copy that ends without a result (it crashed) reads as a failure.
        if (ReadFile(readEnd, &result, sizeof result, &read, nullptr) && read == sizeof result)
            g_remove.copyReported = 1;
        else
            result = kExitFailure;
        *code = result;
    } else {
        DeleteFileA(copy);
        RemoveDirectoryA(folder);
    }
    if (readEnd)
        CloseHandle(readEnd);
    if (self)
        CloseHandle(self);
    return started;
}

// The copy's end: its result to the original, the original's file and folders once it has
// ended, and the copy itself left to the next restart.
void FinishAsCopy(DWORD code) {
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(g_remove.request.originPipe));
    HANDLE origin =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(g_remove.request.originProcess));
    DWORD written;
    WriteFile(pipe, &code, sizeof code, &written, nullptr);
    CloseHandle(pipe);
    WaitForSingleObject(origin, 60000);
    CloseHandle(origin);
    RemoveHeld(1);
    char folder[kPathCapacity];
    CopyTextFits(folder, g_remove.selfPath, sizeof folder);
    char* slash = folder + TextLength(folder);
    while (slash > folder && slash[-1] != '\\')
        --slash;
    if (slash > folder)
        slash[-1] = 0;
    MoveFileExA(g_remove.selfPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void ShowClosingMessage(const char* application) {
    if (g_remove.request.silent)
        return;
    static char text[kLeftoverCapacity + 1024];
    if (!g_remove.leftovers[0]) {
        wsprintfA(text, "%s was removed from your computer.", application);
        ShowMessage(text, MB_ICONINFORMATION);
        return;
    }
    wsprintfA(text, "%s was removed, except for these items:\n\n", application);
    AppendTextFits(text, g_remove.leftovers, sizeof text);
    if (g_remove.scheduled)
        AppendTextFits(text,
                       "\nThe items marked (at restart) will be removed when you restart "
                       "your computer.",
                       sizeof text);
    ShowMessage(text, MB_ICONWARNING);
}

int Confirmed(const char* application) {
    if (g_remove.request.silent || g_remove.request.fromOrigin)
        return 1;
    char text[kPathCapacity + 128];
    wsprintfA(text, "Do you want to remove %s and all of its components?",
              application[0] ? application : "the application");
    return MessageBoxA(nullptr, text, kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

DWORD RunRemoval() {
    const RemoveLogView& view = g_remove.view;
    if (!g_remove.request.silent)
        OpenProgressDialog(static_cast<int32_t>(view.sections[kDelFiles].count +
                                                view.sections[kDelDirs].count +
                                                view.sections[kDelRegValues].count +
                                                view.sections[kDelRegKeys].count),
                           view.application);
    RemoveFiles();
    RemoveDirectories();
    RemoveRegistry();
    if (!g_remove.request.fromOrigin)
        RemoveHeld(0);
    CloseProgressDialog();
    DWORD code = ResultCode();
    if (g_remove.request.fromOrigin) {
        FinishAsCopy(code);
        code = ResultCode();
    }
    return code;
}

DWORD UninstallerMain() {
    g_remove.report = INVALID_HANDLE_VALUE;
    ScanRemoveCommandLine(GetCommandLineA(), &g_remove.request);
    OpenReport();
    if (g_remove.request.wrongUsage) {
        WriteReportLine("Wrong usage: remove.exe [/S] [/LOG=FILE] [LOGPATH]");
        ShowMessage(kUsage, MB_ICONINFORMATION);
        return kExitWrongUsage;
    }
    DWORD n = GetModuleFileNameA(nullptr, g_remove.selfPath, sizeof g_remove.selfPath);
    // The log names the file in its long form, as setup copied it.
    if (n && n < sizeof g_remove.selfPath)
        n = GetLongPathNameA(g_remove.selfPath, g_remove.selfPath, sizeof g_remove.selfPath);
    if (n == 0 || n >= sizeof g_remove.selfPath || !LoadLog())
        return kExitFailure;
    CollectProtections();
    const char* application = g_remove.view.application;
    if (!Confirmed(application))
        return kExitUserCancel;
    if (g_remove.request.fromOrigin) {
        g_remove.heldPath = g_remove.request.originPath;
    } else if (InLog(g_remove.selfPath)) {
        DWORD code;
        if (RunCopy(&code))
            return code;
        // No copy: the removal runs here, and this file and its folders wait for a restart.
        g_remove.heldPath = g_remove.selfPath;
    }
    DWORD code = RunRemoval();
    ShowClosingMessage(application[0] ? application : "The application");
    return code;
}

} // namespace

extern "C" void UninstallerEntry() {
    RestrictDllSearch();
    PreloadWindowLibraries();
    DWORD code = UninstallerMain();
    // When the copy did the work, it wrote the result line itself.
    if (!g_remove.copyReported)
        ReportResult(code);
    if (g_remove.report != INVALID_HANDLE_VALUE)
        CloseHandle(g_remove.report);
    ExitProcess(code);
}
