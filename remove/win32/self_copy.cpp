// Removing itself. A running program cannot delete its own file, and remove.exe lies inside the
// installation it removes (setup lists it in [DelFiles], its folder in [DelDirs]). The original
// therefore copies itself into a fresh folder under the temporary folder and runs the copy, the
// way the uninstallers of the common installer systems do; the copy removes everything, the
// original's file and folders last, once the original has ended. The alternative, scheduling the
// original's file and folders for deletion at restart, would leave the application's folder
// behind on every removal and make every silent removal end in kExitRestartNeeded, although
// nothing of the installation is in use; it needs administrator rights as well, and remains the
// fallback when no copy can be made or started. To give a caller that waits on the original
// (an uninstall string run with /S) the true result, the original waits for the copy's exit code
// on an inherited pipe; the copy sends it once all but the original's own file and folders is
// done, then waits for the original to end and removes those. Only the small copy itself is left
// to the next restart (MoveFileExW with the delay flag), with its folder: it is not part of the
// installation, and the temporary folder is where such a leftover belongs.
#include "uninstaller.h"

#include <sddl.h>
#include <tlhelp32.h>

namespace removal {

namespace {

// Only SYSTEM and the administrators may write in the copy's folder, and they own it: what runs
// elevated from there cannot be changed by the user's own unelevated programs.
const wchar_t kCopyFolderRights[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

int IsElevated() {
    HANDLE token;
    TOKEN_ELEVATION elevation = {0};
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return elevation.TokenIsElevated != 0;
}

// A fresh folder under the temporary folder, named by GetTempFileNameW; with the rights above
// when the run is elevated, with the user's own otherwise (a process of the same user gains
// nothing by changing it).
int MakeCopyFolder(char* folder, wchar_t* wideFolder) {
    wchar_t temp[kWidePathUnits];
    DWORD n = GetTempPathW(kWidePathUnits, temp);
    if (n == 0 || n >= kWidePathUnits || !GetTempFileNameW(temp, L"REM", 0, wideFolder) ||
        utf8::FromWide(wideFolder, folder, kPathCapacity) < 0)
        return 0;
    DeleteFileW(wideFolder);
    SECURITY_ATTRIBUTES rights = {sizeof rights, nullptr, FALSE};
    if (IsElevated() &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kCopyFolderRights, SDDL_REVISION_1, &rights.lpSecurityDescriptor, nullptr))
        return 0;
    int made = CreateDirectoryW(wideFolder, &rights);
    LocalFree(rights.lpSecurityDescriptor);
    return made;
}

// The file's bytes are the program's own: the copy was not changed between its writing and the
// moment it was opened against writes.
int SameBytes(HANDLE copy, const char* selfPath) {
    HANDLE self =
        OpenPath(selfPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (self == INVALID_HANDLE_VALUE)
        return 0;
    // Static: two blocks on the stack would need the stack probe the program does not carry.
    static char ours[2048], theirs[2048];
    DWORD a = 0, b = 0;
    int same = SetFilePointer(copy, 0, nullptr, FILE_BEGIN) == 0;
    while (same && ReadFile(self, ours, sizeof ours, &a, nullptr) &&
           ReadFile(copy, theirs, sizeof theirs, &b, nullptr)) {
        same = a == b;
        for (DWORD i = 0; same && i < a; ++i)
            same = ours[i] == theirs[i];
        if (a == 0)
            break;
    }
    CloseHandle(self);
    return same && a == 0 && b == 0;
}

// Opens a path sharing only reading: while the handle is open, nobody can write, rename or
// delete it (a folder: rename it or delete it).
HANDLE HoldAgainstWrites(const char* path, DWORD access) {
    return OpenPath(path, access, FILE_SHARE_READ, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

void CloseIfOpen(HANDLE handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

// The process that started this one.
DWORD ParentProcessId() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    DWORD parent = 0, self = GetCurrentProcessId();
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

} // namespace

// /ORIGIN= is honoured only in the copy that the original started: this program runs from a
// folder of its own directly in the temporary folder, its parent is the process the switch
// names, that process runs the file the switch names, and the pipe is a pipe. Anyone else gets
// the usage.
int IsCopyOfOrigin() {
    const RemoveRequest& request = g_remove.request;
    HANDLE origin = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(request.originProcess));
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(request.originPipe));
    // Four paths are more than a frame should hold.
    static char temp[kPathCapacity], longTemp[kPathCapacity], folder[kPathCapacity],
        image[kPathCapacity];
    wchar_t wideImage[kWidePathUnits];
    DWORD length = kWidePathUnits;
    // In its long form, as this program's own path is: a profile's name may be shortened in it.
    if (!TempFolder(temp) || !LongPathOf(temp, longTemp) ||
        !CopyTextFits(folder, g_remove.selfPath, sizeof folder))
        return 0;
    uint32_t n = TextLength(longTemp);
    longTemp[n - 1] = 0;
    folder[NameStart(folder) ? NameStart(folder) - 1 : 0] = 0;
    if (!IsSamePath(longTemp, folder) && !(IsInside(folder, longTemp) && NameStart(folder) == n))
        return 0;
    DWORD parent = ParentProcessId();
    if (!parent || GetProcessId(origin) != parent || GetFileType(pipe) != FILE_TYPE_PIPE ||
        !QueryFullProcessImageNameW(origin, 0, wideImage, &length) ||
        !PathFromWide(wideImage, length, image))
        return 0;
    if (!LongPathOf(image, temp) || !IsSamePath(temp, request.originPath) ||
        IsSamePath(folder, longTemp))
        return 0;
    // The copy's own file stays held against writes for as long as it runs, where the original's
    // hold ends: the handle is closed when the process ends.
    HoldAgainstWrites(g_remove.selfPath, GENERIC_READ);
    return 1;
}

// Runs the copy and waits for its result. 0 when the copy could not be made or started (the
// removal then runs here); otherwise the exit code, in *code. The copy is named after its
// fresh folder, so that its name is nobody else's file; it and its folder are held open against
// writes, renames and deletion from the check of its bytes until it has started.
int RunCopy(DWORD* code) {
    // Run once; the paths in both forms are more than a frame should hold.
    static char folder[kPathCapacity], copy[kPathCapacity], command[4 * kLineCapacity];
    static wchar_t wideFolder[kWidePathUnits], wideCopy[kWidePathUnits], wideSelf[kWidePathUnits],
        wideCommand[4 * kLineCapacity];
    char number[16];
    if (!MakeCopyFolder(folder, wideFolder))
        return 0;
    int started = 0;
    HANDLE readEnd = nullptr, writeEnd = nullptr, self = nullptr, heldFolder = nullptr,
           heldCopy = nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    PROCESS_INFORMATION child;
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    uint32_t name = NameStart(folder);
    int named = CopyTextFits(copy, folder, sizeof copy) &&
                AppendTextFits(copy, "\\", sizeof copy) &&
                AppendTextFits(copy, folder + name, sizeof copy) &&
                AppendTextFits(copy, ".exe", sizeof copy) && WidePath(copy, wideCopy) &&
                WidePath(g_remove.selfPath, wideSelf);
    if (named && CopyFileW(wideSelf, wideCopy, TRUE)) {
        heldFolder = HoldAgainstWrites(folder, FILE_READ_ATTRIBUTES);
        heldCopy = HoldAgainstWrites(copy, GENERIC_READ);
    }
    if (heldFolder != INVALID_HANDLE_VALUE && heldCopy != INVALID_HANDLE_VALUE && heldCopy &&
        SameBytes(heldCopy, g_remove.selfPath) && CreatePipe(&readEnd, &writeEnd, &inherit, 0) &&
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
        // The command line is built whole or not at all: a cut one would name other paths.
        int whole =
            CopyTextFits(command, "\"", sizeof command) &&
            AppendTextFits(command, copy, sizeof command) &&
            AppendTextFits(command, g_remove.request.silent ? "\" /S" : "\"", sizeof command) &&
            AppendTextFits(command, " /ORIGIN=\"", sizeof command);
        FormatText(number, sizeof number, "%lu,",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
        whole = whole && AppendTextFits(command, number, sizeof command);
        FormatText(number, sizeof number, "%lu,",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(writeEnd)));
        whole = whole && AppendTextFits(command, number, sizeof command) &&
                AppendTextFits(command, g_remove.selfPath, sizeof command) &&
                AppendTextFits(command, "\" \"", sizeof command) &&
                AppendTextFits(command, g_remove.logPath, sizeof command) &&
                AppendTextFits(command, "\"", sizeof command);
        if (whole && g_remove.request.reportPath[0])
            whole = AppendTextFits(command, " \"/LOG=", sizeof command) &&
                    AppendTextFits(command, g_remove.request.reportPath, sizeof command) &&
                    AppendTextFits(command, "\"", sizeof command);
        started =
            whole &&
            utf8::ToWide(command, wideCommand, sizeof wideCommand / sizeof wideCommand[0]) >= 0 &&
            CreateProcessW(wideCopy, wideCommand, nullptr, nullptr, TRUE, 0, nullptr, wideFolder,
                           &startup, &child);
    }
    if (writeEnd)
        CloseHandle(writeEnd);
    if (started) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        DWORD result = kExitFailure, read = 0;
        // A copy that ends without a result (it crashed) reads as a failure. The hold lasts until
        // then: a process may map its image after CreateProcessW has returned (Wine's do).
        if (ReadFile(readEnd, &result, sizeof result, &read, nullptr) && read == sizeof result)
            g_remove.copyReported = 1;
        else
            result = kExitFailure;
        *code = result;
    }
    CloseIfOpen(heldCopy);
    CloseIfOpen(heldFolder);
    if (!started) {
        if (named)
            DeleteFileW(wideCopy);
        RemoveDirectoryW(wideFolder);
    }
    if (readEnd)
        CloseHandle(readEnd);
    if (self)
        CloseHandle(self);
    return started;
}

// The copy's end: its result to the original, the original's file and folders once it has
// ended, and the copy itself left to the next restart: its file and folder only as they are now,
// held open and checked to be the copy's own, no link in their place.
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
    static char folder[kPathCapacity], finalFolder[kPathCapacity], finalCopy[kPathCapacity];
    wchar_t wideCopy[kWidePathUnits], wideFolder[kWidePathUnits];
    CopyTextFits(folder, g_remove.selfPath, sizeof folder);
    uint32_t name = NameStart(folder);
    if (name)
        folder[name - 1] = 0;
    HANDLE heldFolder = OpenEntry(folder, 0), heldCopy = OpenEntry(g_remove.selfPath, 0);
    BY_HANDLE_FILE_INFORMATION folderInfo, copyInfo;
    if (heldFolder != INVALID_HANDLE_VALUE && heldCopy != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandle(heldFolder, &folderInfo) &&
        GetFileInformationByHandle(heldCopy, &copyInfo) &&
        !((folderInfo.dwFileAttributes | copyInfo.dwFileAttributes) &
          FILE_ATTRIBUTE_REPARSE_POINT) &&
        FinalPathOf(heldFolder, finalFolder) && FinalPathOf(heldCopy, finalCopy) &&
        IsInside(finalCopy, finalFolder) && NameStart(finalCopy) == TextLength(finalFolder) + 1 &&
        FinalPathOfName(folder, finalCopy) && IsSamePath(finalCopy, finalFolder) &&
        WidePath(g_remove.selfPath, wideCopy) && WidePath(folder, wideFolder)) {
        MoveFileExW(wideCopy, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(wideFolder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    CloseIfOpen(heldCopy);
    CloseIfOpen(heldFolder);
}

} // namespace removal
