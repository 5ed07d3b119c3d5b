// The Win32 shell of setup: start-up, texts, dialogs and the installation run.
#pragma once

#include <windows.h>

#include "setup_state.h"
#include "system_libraries.h"

inline HWND AsWindow(WindowHandle handle) {
    return static_cast<HWND>(handle);
}
inline HINSTANCE AsInstance(InstanceHandle handle) {
    return static_cast<HINSTANCE>(handle);
}

// Caption of every message box of setup.
extern const char kSetupCaption[];

// Start-up (the program's WinMain): 0 on the wizard's road; started with /S, the exit code of the
// unattended run.
int WINAPI SetupMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// SetupDir, WindowsDir, SystemDir and ProgramFilesDir.
void FillFixedDirectories();
const char* LoadText(int id);
int LoadSetupScript();
int ReadLicenseText();
ATOM RegisterMainWindowClass();
int CreateMainWindow();
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog helpers and the exit confirmation.
void CenterWindow(HWND window);
void FillAppName(HWND dialog, int id);
void FormatAppName(char* text);
int ConfirmExit();
INT_PTR CALLBACK ExitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shell folders (%5, %6, %7).
int ResolveSpecialFolder(int csidl, char* folder);

// The installation run.
int RunInstallation();
int MakeDirectories();
int MakeShortcuts();
HRESULT MakeShortcut(const char* target, const char* link, const char* description);
int LogRegistryKeys();
int SetRegistryValues();
int WriteRemoveLog();
HKEY RootKeyFromName(const char* name);
INT_PTR CALLBACK CopyProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Unattended runs and the log. Exit codes of a run started with /S.
enum UnattendedExit : int {
    kExitSuccess = 0,
    kExitBadCommandLine = 2, // or a script or licence that cannot be read
    kExitCancelled = 1602,
    kExitInstallFailed = 1603,
};
// Appends "setup: " text detail, and the system's reason for error when not 0, as one line of the
// log (when there is one).
void LogStep(const char* text, const char* detail = "", DWORD error = 0);
int FinishUnattended(int code); // logs the exit code and returns it
int RunUnattended();            // the whole silent run after start-up; returns the exit code
// The destination check after the question: 0 when dir may be installed to, else the message
// (1024 bytes) and the icon it is shown with.
UINT DestinationRefusal(const char* dir, char* message);
// %5, %6 and %7 for the chosen folder kind.
void ResolveShellFolders();
