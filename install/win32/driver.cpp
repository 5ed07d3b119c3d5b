// install's driver: command line, a fresh temporary directory, extraction under the progress
// dialog, Setup.exe run from the extracted files and waited for, and the directory removed again.
// Every failure is shown once where it is found; the exit code is 0, or 1 after a failure.
// Unattended (/S), nothing is shown: failures go to the log, a bad command line ends with 2 and
// Setup.exe's own exit code is relayed.
#include "shell.h"

#include <sddl.h>

#include "command_line.h"
#include "payload.h"

namespace {

constexpr DWORD kResetAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The driver's paths, UTF-8 like every text of the program, and the UTF-16 command line they are
// read from: here rather than on the stack, which they would take more than a page of.
struct DriverPaths {
    InstallCommandLine commandLine;
    char lineText[3 * 32768]; // GetCommandLineW's 32767 units at most, as UTF-8
    char logPath[kPathSize];  // the log's full path, empty without /LOG=
    char tempPath[kPathSize]; // where the extraction directory is made, then Setup.exe's path
    char ownPath[kPathSize];  // the running module's file
};

DriverPaths driver;
InstallCommandLine& commandLine = driver.commandLine;

// Unattended, a command line that cannot be followed ends with this code, so that a deployment
// tool can tell it from a failed installation; interactively it is 1 after the box, as every
// failure is.
constexpr unsigned kExitBadCommandLine = 2;

unsigned Fail(unsigned textId, SystemError error) {
    return ReportError(IDS_CAPTION, textId, error);
}

// Most failures carry the system's reason for the call that just failed; one call for all of them
// keeps each site short.
__attribute__((noinline)) unsigned FailWithLastError(unsigned textId) {
    return Fail(textId, GetLastError());
}

bool EndsWithSeparator(const char* path) {
    unsigned length = StrLength(path);
    return length > 0 && path[length - 1] == '\\';
}

// Appends text if the result fits capacity bytes; false, leaving buffer as it was, when it does
// not.
bool AppendWhole(char* buffer, const char* text, unsigned capacity) {
    if (StrLength(buffer) + StrLength(text) >= capacity)
        return false;
    StrAppend(buffer, text);
    return true;
}

bool AppendPath(char* path, const char* text) {
    return AppendWhole(path, text, kPathSize);
}

// Read-only, hidden and system entries cannot be deleted until their attributes are reset.
void MakeDeletable(const wchar_t* path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kResetAttributes))
        SetFileAttributesW(path, FILE_ATTRIBUTE_ARCHIVE);
}

// Appends text to the UTF-16 path if the result is a path Windows takes; false, leaving path as it
// was, when it is not.
bool AppendWidePath(wchar_t* path, const wchar_t* text) {
    int length = lstrlenW(path);
    if (length + lstrlenW(text) >= static_cast<int>(utf8::kPathUnits))
        return false;
    lstrcpyW(path + length, text);
    return true;
}

// Comes before anything else, so no dialog owns the box.
unsigned ShowUsage() {
    ShowTableMessage(IDS_CAPTION, IDS_USAGE, 0, MB_ICONINFORMATION);
    return 0;
}

// What the removal of the extraction directory has left: on the last round, what cannot be
// deleted is left to the next restart (the error says why it could not go, or why it could not
// be scheduled either).
struct TreeRemoval {
    bool lastRound;
    bool left;
    bool unscheduled;
    DWORD error;
};

TreeRemoval removal;

// Deletes one name now; on the last round, what cannot go now is scheduled for the restart.
void DeleteName(const wchar_t* path, bool directory) {
    if (directory ? RemoveDirectoryW(path) : DeleteFileW(path))
        return;
    removal.left = true;
    removal.error = GetLastError();
    if (!removal.lastRound)
        return;
    if (!MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        removal.unscheduled = true;
        removal.error = GetLastError();
    }
}

void RemoveTree(const wchar_t* path, bool withRoot);

// Deletes one entry of a directory being removed. A junction or link (a reparse point) is removed
// itself and never entered: what it points to lies outside the directory, and resetting
// attributes would reach through it to the target too.
void DeleteEntry(const wchar_t* path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        MakeDeletable(path, attributes);
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
        FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path, true);
    else
        DeleteName(path, attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDotEntry(const wchar_t* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Deletes everything below path, and with withRoot path itself. Names are relative to the
// current directory, the extraction directory, as the extraction made them: an entry whose full
// path is longer than a path may be is reached all the same. The walk stays in UTF-16, as the
// system gives the names: what Setup.exe made there may hold a name that has no UTF-8 form (an
// unpaired surrogate), and goes all the same.
void RemoveTree(const wchar_t* path, bool withRoot) {
    wchar_t full[utf8::kPathUnits];
    lstrcpyW(full, path);
    int end = lstrlenW(full);
    if (end > 0 && full[end - 1] != '\\' && !AppendWidePath(full, L"\\"))
        return;
    int nameStart = lstrlenW(full);
    if (!AppendWidePath(full, L"*.*"))
        return;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(full, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(entry.cFileName))
                continue;
            full[nameStart] = 0;
            // A name that would not fit the path buffer cannot be reached by it either.
            if (!AppendWidePath(full, entry.cFileName))
                continue;
            DeleteEntry(full, entry.dwFileAttributes);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    if (withRoot)
        DeleteName(path, true);
}

// Programs that Setup.exe started may still stand in the directory a moment after it ended (a
// console program's host, the shell's menu builder after a shortcut was made: they inherit its
// current directory, which cannot be removed while they run). The removal is tried for a few
// seconds; what is left then goes at the next restart, and the log says so. A directory that
// cannot even be scheduled is reported (interactively, in a box that names it).
constexpr unsigned kRemovalRounds = 20;
constexpr DWORD kRemovalPause = 250; // milliseconds: five seconds in all

bool PauseBetweenRounds() {
    Sleep(kRemovalPause);
    return true;
}

// The contents are deleted while the process still stands in the directory, which holds it in
// place (it cannot be renamed, or another put under its name); then the process steps out and
// deletes the directory itself.
void RemoveTempDir(const char* path) {
    ReleaseSetupFile();
    removal.unscheduled = false;
    unsigned round = 0;
    do {
        removal.left = false;
        removal.lastRound = ++round >= kRemovalRounds;
        RemoveTree(L"", false);
    } while (removal.left && !removal.lastRound && PauseBetweenRounds());
    // Contents left now are scheduled already, and the directory cannot go before them.
    bool contentsLeft = removal.left;
    wchar_t wide[utf8::kPathUnits];
    GetSystemDirectoryW(wide, utf8::kPathUnits);
    SetCurrentDirectoryW(wide);
    // The directory was made from this very path.
    WidePath(path, wide);
    MakeDeletable(wide, GetFileAttributesW(wide));
    do {
        removal.left = false;
        removal.lastRound = contentsLeft || ++round >= kRemovalRounds;
        DeleteName(wide, true);
    } while (removal.left && !removal.lastRound && PauseBetweenRounds());
    if (!removal.left)
        return;
    if (removal.unscheduled)
        ShowTableMessage(IDS_CAPTION, IDS_TEMP_DIR_LEFT, removal.error, MB_ICONWARNING, path);
    else
        LogLine("could not remove the temporary directory, left for removal at restart: ", path);
}

// Elevated, the extraction directory lets only SYSTEM and the administrators write, and they own
// it; what is made in it inherits that. What the elevated Setup.exe runs, reads and copies into
// the system cannot then be changed by the user's own unelevated programs. Unelevated,
// the user's own rights stand: another process of the same user gains nothing by changing it.
const wchar_t kTempDirRights[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool IsElevated() {
    HANDLE token;
    TOKEN_ELEVATION elevation;
    elevation.TokenIsElevated = 0;
    DWORD size;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

// 0, or why the directory could not be made.
SystemError MakeTempDir(const wchar_t* path) {
    SECURITY_ATTRIBUTES rights = {sizeof rights, nullptr, FALSE};
    if (IsElevated() && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            kTempDirRights, SDDL_REVISION_1, &rights.lpSecurityDescriptor, nullptr))
        return GetLastError();
    SystemError error = CreateDirectoryW(path, &rights) ? 0 : GetLastError();
    LocalFree(rights.lpSecurityDescriptor);
    return error;
}

// A path the system gave in UTF-16 (length units, 0 for a failure of the call) into path
// (kPathSize bytes): 0, or why it cannot be.
SystemError TakeSystemPath(const wchar_t* wide, DWORD length, char* path) {
    if (length == 0)
        return GetLastError();
    if (length >= utf8::kPathUnits)
        return ERROR_FILENAME_EXCED_RANGE;
    return utf8::FromWide(wide, path, kPathSize) < 0 ? ERROR_INVALID_NAME : 0;
}

// A path argument made absolute into full (kPathSize bytes): 0, or why it cannot be.
SystemError FullPathOf(const PathArgument& argument, char* full) {
    if (argument.tooLong)
        return ERROR_FILENAME_EXCED_RANGE;
    wchar_t path[utf8::kPathUnits];
    wchar_t wide[utf8::kPathUnits];
    wchar_t* filePart;
    if (!WidePath(argument.path, path))
        return GetLastError();
    return TakeSystemPath(wide, GetFullPathNameW(path, utf8::kPathUnits, wide, &filePart), full);
}

// The directory for temporary files, absolute: after the change of current directory a relative
// path would name another place than the one the extraction directory was made in.
unsigned ChooseTempPath(char* tempPath) {
    if (!commandLine.tempPath.given) {
        wchar_t wide[utf8::kPathUnits];
        SystemError error = TakeSystemPath(wide, GetTempPathW(utf8::kPathUnits, wide), tempPath);
        return error ? Fail(IDS_TEMP_PATH, error) : 0;
    }
    SystemError error = FullPathOf(commandLine.tempPath, tempPath);
    return error ? Fail(IDS_TEMP_NAME, error) : 0;
}

// Makes the extraction directory and runs the worker under the progress dialog; the result is
// the worker's (0 extracted and verified, 1 reported) or 1 after a failure of the driver's own.
unsigned ExtractIntoTempDir(const char* tempPath) {
    wchar_t widePath[utf8::kPathUnits];
    // GetTempFileNameW writes up to MAX_PATH units.
    wchar_t tempDir[utf8::kPathUnits];
    if (!WidePath(tempPath, widePath) || !GetTempFileNameW(widePath, L"INST", 0, tempDir))
        return FailWithLastError(IDS_TEMP_NAME);
    if (!DeleteFileW(tempDir))
        return FailWithLastError(IDS_DELETE_TEMP);
    if (SystemError error = TakeSystemPath(tempDir, lstrlenW(tempDir), extraction.tempDir))
        return Fail(IDS_TEMP_NAME, error);
    if (SystemError error = MakeTempDir(tempDir))
        return Fail(IDS_CREATE_TEMP_DIR, error);
    if (!SetCurrentDirectoryW(tempDir))
        return FailWithLastError(IDS_CREATE_TEMP_DIR);

    LogLine("extracting the package into ", extraction.tempDir);
    extraction.currentFileName[0] = 0;
    extraction.currentFileName[100] = 0;
    extraction.cancelRequested = 0;
    extraction.dialogWindow = nullptr;
    extraction.lastPercent = 0;
    if (IsSilentRun()) {
        unsigned result = ExtractPayload();
        if (result != 0)
            RemoveTempDir(extraction.tempDir);
        return result;
    }
    // The handle is kept until the process ends.
    HANDLE worker = CreateThread(nullptr, 0, ExtractionWorker, nullptr, 0, nullptr);
    if (!worker)
        return FailWithLastError(IDS_CREATE_THREAD);
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), nullptr,
                        ProgressDialogProc, 0) == -1)
        return FailWithLastError(IDS_CREATE_DIALOG);
    if (WaitForSingleObject(worker, INFINITE) == WAIT_FAILED)
        return FailWithLastError(IDS_WAIT);
    DWORD workerResult;
    if (!GetExitCodeThread(worker, &workerResult))
        return FailWithLastError(IDS_EXIT_CODE);
    if (workerResult != 0)
        RemoveTempDir(extraction.tempDir);
    return workerResult;
}

// Setup.exe's command line: its own path in quotes, then the unattended settings in the form
// Setup.exe reads them, rebuilt here from what was parsed (the log as a full path, since Setup.exe
// runs in another directory), so that nothing else the user typed reaches it. Every part is a
// path of at most 259 UTF-16 units: the whole fits kSetupCommandSize bytes of UTF-8 and
// kSetupCommandUnits units. Should it not, no command is made: a cut one would name other paths.
constexpr unsigned kSetupCommandSize = 3 * kPathSize + 32;
constexpr unsigned kSetupCommandUnits = 3 * utf8::kPathUnits + 32;

// The command in both forms, here rather than on the stack.
struct SetupCommand {
    char text[kSetupCommandSize];
    wchar_t wide[kSetupCommandUnits];
};

SetupCommand setupCommand;

bool BuildSetupCommand(char* command, const char* childPath, const char* logPath) {
    const PathArgument& destination = commandLine.destination;
    const char* parts[] = {"\"",
                           childPath,
                           "\"",
                           commandLine.silent ? " /S" : "",
                           logPath[0] ? " \"/LOG=" : "",
                           logPath,
                           logPath[0] ? "\"" : "",
                           destination.given ? " /D=" : "",
                           destination.path};
    command[0] = 0;
    for (const char* part : parts)
        if (!AppendWhole(command, part, kSetupCommandSize))
            return false;
    return true;
}

// Starts Setup.exe in the extraction directory and waits for it; *exitCode receives its exit code.
unsigned RunSetup(char* childPath, const char* logPath, DWORD* exitCode) {
    StrCopy(childPath, extraction.tempDir);
    wchar_t wideChild[utf8::kPathUnits];
    wchar_t wideDir[utf8::kPathUnits];
    char* command = setupCommand.text;
    if ((!EndsWithSeparator(childPath) && !AppendPath(childPath, "\\")) ||
        !AppendPath(childPath, "Setup.exe") || !WidePath(childPath, wideChild) ||
        !WidePath(extraction.tempDir, wideDir) || !BuildSetupCommand(command, childPath, logPath) ||
        utf8::ToWide(command, setupCommand.wide, kSetupCommandUnits) < 0)
        return Fail(IDS_SPAWN, ERROR_FILENAME_EXCED_RANGE);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    // Setup.exe is held against writes until the process is made from it.
    BOOL started = CreateProcessW(wideChild, setupCommand.wide, nullptr, nullptr, FALSE,
                                  CREATE_NEW_PROCESS_GROUP, nullptr, wideDir, &startup, &child);
    SystemError error = started ? 0 : GetLastError();
    ReleaseSetupFile();
    if (!started)
        return Fail(IDS_SPAWN, error);
    LogLine("started ", command);
    CloseHandle(child.hThread);
    unsigned result = 0;
    if (WaitForSingleObject(child.hProcess, INFINITE) == WAIT_FAILED)
        result = FailWithLastError(IDS_WAIT);
    else if (!GetExitCodeProcess(child.hProcess, exitCode))
        result = FailWithLastError(IDS_EXIT_CODE);
    CloseHandle(child.hProcess);
    return result;
}

// The log's full path into logPath (empty without /LOG=): resolved before the current directory
// moves to the extraction directory. False when it cannot be resolved or does not fit.
bool ResolveLogPath(char* logPath) {
    logPath[0] = 0;
    if (!commandLine.logPath.given)
        return true;
    if (FullPathOf(commandLine.logPath, logPath) != 0) {
        logPath[0] = 0;
        return false;
    }
    return true;
}

// The running module's file into ownPath (kPathSize bytes): 0, or why it cannot be had.
SystemError OwnPath(char* ownPath) {
    wchar_t wide[utf8::kPathUnits];
    return TakeSystemPath(wide, GetModuleFileNameW(nullptr, wide, utf8::kPathUnits), ownPath);
}

// The result as the log tells it; unattended, a code for the deployment tool.
unsigned Finish(unsigned result) {
    char text[kDecimalSize];
    text[FormatDecimal(text, result, 1)] = 0;
    LogLine("exit code ", text);
    return result;
}

// The command line as UTF-8. One that has no UTF-8 form (an unpaired surrogate) is read as a bad
// command line, never guessed at.
void ReadCommandLine() {
    bool readable = utf8::FromWide(GetCommandLineW(), driver.lineText, sizeof driver.lineText) >= 0;
    ParseInstallCommandLine(readable ? driver.lineText : "", &commandLine);
    if (!readable)
        commandLine.action = kActionBadSwitch;
}

} // namespace

unsigned InstallMain() {
    ReadCommandLine();
    char* logPath = driver.logPath;
    bool logResolved = ResolveLogPath(logPath);
    StartUnattended(commandLine.silent, logPath);
    bool badLine = !logResolved || commandLine.destination.tooLong;
    if (commandLine.silent && (badLine || commandLine.action != kActionExtract)) {
        Fail(IDS_BAD_COMMAND_LINE, 0); // logged, not shown
        return Finish(kExitBadCommandLine);
    }
    if (!commandLine.silent)
        PreloadWindowLibraries();
    if (commandLine.action == kActionUsage)
        return ShowUsage();
    if (badLine || commandLine.action == kActionBadSwitch)
        return Fail(IDS_BAD_COMMAND_LINE, 0);
    // Reused for Setup.exe's path once the extraction directory exists.
    char* tempPath = driver.tempPath;
    if (ChooseTempPath(tempPath))
        return Finish(1);

    // For the progress bar; a failure shows when the progress dialog cannot be made.
    if (!commandLine.silent)
        LoadCommonControls();
    // The running module's own file: the first word of the command line need not name it (typed
    // without ".exe", or a caller that passes another text).
    char* ownPath = driver.ownPath;
    if (SystemError error = OwnPath(ownPath))
        return Finish(Fail(IDS_OPEN_ARCHIVE, error));
    LogLine("package ", ownPath);
    if (LocatePayload(ownPath))
        return Finish(1);
    unsigned result = ExtractIntoTempDir(tempPath);
    if (result != 0)
        return Finish(result);
    DWORD setupResult = 0;
    result = RunSetup(tempPath, logPath, &setupResult);
    RemoveTempDir(extraction.tempDir);
    if (result == 0 && commandLine.silent)
        result = setupResult;
    return Finish(result);
}

extern "C" void InstallEntry() {
    RestrictDllSearch();
    ExitProcess(InstallMain());
}
