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
// to the next restart (MoveFileExA with the delay flag), with its folder: it is not part of the
// installation, and the temporary folder is where such a leftover belongs.
#include "uninstaller.h"

namespace removal {

namespace {

// A fresh folder under the temporary folder, named by GetTempFileNameA.
int MakeCopyFolder(char* folder) {
    char temp[kPathCapacity];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp || !GetTempFileNameA(temp, "REM", 0, folder))
        return 0;
    DeleteFileA(folder);
    return CreateDirectoryA(folder, nullptr);
}

} // namespace

// Runs the copy and waits for its result. 0 when the copy could not be made or started (the
// removal then runs here); otherwise the exit code, in *code.
int RunCopy(DWORD* code) {
    char folder[kPathCapacity], copy[kPathCapacity];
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
    uint32_t name = NameStart(folder);
    if (name)
        folder[name - 1] = 0;
    MoveFileExA(g_remove.selfPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

} // namespace removal
