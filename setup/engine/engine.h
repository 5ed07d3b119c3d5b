// The engine of setup: start-up, the installation run on Win32 (directories, copies, shortcuts,
// registry, remove log), the shell folders, the destination check, the unattended road and its
// log. The engine never calls the wizard: what the run shows of its copies comes in as a
// CopyDisplay from whoever starts it.
#pragma once

#include <windows.h>

#include "script.h"
#include "setup_state.h"
#include "system_libraries.h"

inline HWND AsWindow(WindowHandle handle) {
    return static_cast<HWND>(handle);
}
inline HINSTANCE AsInstance(InstanceHandle handle) {
    return static_cast<HINSTANCE>(handle);
}

// Caption of every message box of setup.
extern const WCHAR kSetupCaption[];

// Texts at the W functions: UTF-8 inside, UTF-16 at the call. Widen and Narrow return 0, leaving
// an empty text, when the text is not well-formed or does not fit `capacity` (units or bytes).
int Widen(const char* text, WCHAR* wide, uint32_t capacity);
int Narrow(const WCHAR* wide, char* text, uint32_t capacity);
// MessageBoxW with setup's caption.
int ShowMessage(HWND owner, const char* text, UINT type);
void SetWindowTextUtf8(HWND window, const char* text);
void SetItemText(HWND dialog, int id, const char* text);
// The window's text (up to kMessageSize units) in UTF-8; empty when it does not fit `capacity`.
void GetWindowTextUtf8(HWND window, char* text, uint32_t capacity);

// Start-up: SetupDir, WindowsDir, SystemDir and ProgramFilesDir; the string-table loader all of
// setup uses; the script and the licence.
void FillFixedDirectories();
const char* LoadText(int id);
// The script read whole, its [Private] values, [CreateDirs] and [CreateShortcuts].
ScriptResult LoadSetupScript();
int ReadLicenseText();
// A start-up failure: a box owned by owner, or silently a line of the log. Returns the exit code
// of a silent run that ends here (0 on the wizard's road).
int StartFailure(HWND owner, const char* message);
// The script could not be read: IDS_ERROR_ACCESSING_FILE with its full path, as StartFailure.
int ScriptFailure();
// The script cannot be held whole (IDS_SCRIPT_TOO_LARGE): refused before anything is installed,
// silently with kExitInstallFailed.
int ScriptTooLarge();

// Shell folders (%5, %6, %7).
int ResolveSpecialFolder(int csidl, char* folder);
// %5, %6 and %7 for the chosen folder kind.
void ResolveShellFolders();
// Releases an item list the shell allocated (null is allowed).
void FreeItemList(void* list);

// The destination in its one canonical spelling (installation_places.h) in dir (kPathCapacity
// bytes): 0 when the text has none on a drive that remove.exe could act on.
int CanonicalDestination(const char* text, char* dir);
// The destination check after the question: 0 when dir, canonical, may be installed to, else the
// message (kMessageSize bytes) and the icon it is shown with. Refused, besides a disk without room:
// a place remove.exe would never remove (a system folder, one holding one, the Windows folder).
UINT DestinationRefusal(const char* dir, char* message);

// What the installation run shows of its copies: the wizard's progress dialog; a silent run has
// none. Open is given the number of files to copy, Show a copy's paths before it is made (every
// listed file's; a whole folder's as often as the eye can follow), KeepAnswering lets the display
// handle what waits for it while the run copies without the shell.
struct CopyDisplay {
    void (*Open)(int32_t count);
    void (*Show)(int32_t index, const char* from, const char* to);
    void (*KeepAnswering)();
    void (*Close)();
};

// The installation run; display may be null.
int RunInstallation(const CopyDisplay* display);
int MakeDirectories();
int MakeShortcuts();
HRESULT MakeShortcut(const char* target, const char* link, const char* description);
int LogRegistryKeys();
int SetRegistryValues();
int WriteRemoveLog();
HKEY RootKeyFromName(const char* name);

// Unattended runs and the log. Exit codes of a run started with /S.
enum UnattendedExit : int {
    kExitSuccess = 0,
    kExitBadCommandLine = 2, // or a script or licence that cannot be read
    kExitCancelled = 1602,
    kExitInstallFailed = 1603,
    kExitNewerVersionInstalled = 1638, // the system's ERROR_PRODUCT_VERSION
};
// Appends "setup: " text detail, and the system's reason for error when not 0, as one line of the
// log (when there is one).
void LogStep(const char* text, const char* detail = "", DWORD error = 0);
int FinishUnattended(int code); // logs the exit code and returns it
int RunUnattended();            // the whole silent run after start-up; returns the exit code

// The predecessor (upgrade.cpp). At start-up, the earlier installation the script's uninstall
// entry names: logged, and its folder made the proposed destination. Before anything is made, an
// older version than the installed one asks (wizard; the box owned by owner) or is refused
// (silent, logged): 0 when the run must end. Before the remove log is written, what the earlier
// version made and this run did not is removed (when `removing`: the run succeeded), and the log
// covers what stays.
int FindPredecessor();
int DowngradeAccepted(HWND owner);
void ReplacePredecessor(int removing);

// Every formatted text of setup: wvnsprintfA into capacity bytes, the terminator included; what
// does not fit is cut (never inside a character), and the text always ends. The texts are messages
// and log lines, where a cut name still tells what happened; nothing formatted here is a path or
// command that is used.
constexpr size_t kMessageSize = 1024;
void FormatText(char* buffer, size_t capacity, const char* format, ...);
