// The uninstaller's Win32 shell: the state of one run, and what its parts ask of each other.
// uninstaller.cpp runs the removal in its order; protected_folders.cpp gathers the protections and
// final_path.cpp judges names (both shared with setup.exe: protected_folders.h); startup.cpp reads
// the log; file_removal.cpp and registry_removal.cpp act on its entries; report.cpp keeps the /LOG
// file, the messages and the closing message's list; progress_dialog.cpp shows the steps;
// self_copy.cpp lets the program remove its own file; text_seam.cpp is where the UTF-8 of every
// text inside meets the UTF-16 of the system's W functions.
#pragma once

#include <windows.h>

#include "command_line.h"
#include "protected_folders.h"
#include "protection.h"
#include "remove_log_reader.h"
#include "remove_text.h"

namespace removal {

// The process exit codes, those of the system's own installer service.
enum ExitCode : DWORD {
    kExitSuccess = 0,
    kExitUserCancel = 1602,    // ERROR_INSTALL_USEREXIT
    kExitFailure = 1603,       // ERROR_INSTALL_FAILURE
    kExitWrongUsage = 1639,    // ERROR_INVALID_COMMAND_LINE
    kExitRestartNeeded = 3010, // ERROR_SUCCESS_REBOOT_REQUIRED
};

inline constexpr wchar_t kCaption[] = L"Remove"; // the message boxes' caption

constexpr uint32_t kLeftoverCapacity = 3000;
constexpr uint32_t kLineCapacity = 2 * 1024 + 512;

// The folder the last file was judged in (JudgeOpened): its long and final forms, found once. A
// folder swapped for a link after that leads every later file elsewhere than the forms say.
struct JudgedFolder {
    const char* folder; // a [DelDirs] entry, or null before the first
    char longPath[kPathCapacity];
    char finalPath[kPathCapacity];
};

struct RemoveState {
    RemoveRequest request;
    char selfPath[kPathCapacity];
    char logPath[kPathCapacity];
    char* logBytes;
    RemoveLogView view;
    // Sized from the log and allocated once (IndexLog): its directories by name, and the order
    // [DelDirs] and [DelRegKeys] are removed in, deepest first.
    DirectoryIndex dirs;
    const char** dirOrder;
    const char** keyOrder;
    Protections protections;
    HANDLE report; // the /LOG file, or INVALID_HANDLE_VALUE
    HWND progress; // the progress dialog, interactive runs only
    int32_t step;
    int32_t steps;                     // the run's whole count of steps
    DWORD stepShownAt;                 // when the dialog last showed one (GetTickCount)
    const char* heldPath;              // the running original's file, removed after it has ended
    int failed;                        // something could not be removed, or was refused
    int scheduled;                     // something waits for the next restart
    char leftovers[kLeftoverCapacity]; // the closing message's list
    int leftoversCut;
    JudgedFolder judged;
    // The folder of the entry before (the log lists a folder's entries together): the way down to
    // it found free of links, and its long form; empty when not known.
    char cleanParent[kPathCapacity];
    char spelledParent[kPathCapacity];
    char longParent[kPathCapacity];
    // The registry entry being acted on: its two names are too large for a stack frame.
    RegistryEntry registryEntry;
    wchar_t wideKey[kRegistryKeyCapacity]; // its key and name as the registry's W calls take them
    wchar_t wideName[kRegistryKeyCapacity];
    int copyReported; // the copy ran and gave its result
};

// The one record of the run's state.
extern RemoveState g_remove;

// Why an entry is not acted on: the rule of protection.h it breaks.
enum Refusal : int32_t {
    kRefusedBadPath = kBadPath,
    kRefusedProtected = kProtectedPath,
    kRefusedOutside = kOutsideInstallation,
    kRefusedLink,
};

// text_seam.cpp (the path helpers are protected_folders.h's)
DWORD AttributesOf(const char* path);
int LongPathOf(const char* path, char* longPath);
int FullPathOf(const char* path, char* fullPath);
int TempFolder(char* path);
char* AnsiTextAsUtf8(const char* bytes, DWORD size, DWORD* length);
int ShowBox(const char* text, UINT type);

// report.cpp
void SystemMessage(DWORD error, char* text, DWORD capacity);
void WriteReportLine(const char* line);
void Report(const char* format, const char* subject);
void AddLeftover(const char* mark, const char* subject);
void ReportFailure(const char* subject, DWORD error);
void ReportRefused(const char* subject, int32_t refusal);
void ReportRefusedRegistry(const char* subject, int32_t refusal);
void ScheduleRemoval(const char* path);
void ShowMessage(const char* text, UINT icon);
void OpenReport();
void ReportResult(DWORD code);

// progress_dialog.cpp
void OpenProgressDialog(int32_t total, const char* application);
void ShowStep(const char* subject);
void CloseProgressDialog();

// file_removal.cpp
int IsGone(DWORD error);
int InLog(const char* path);
void RemoveFiles();
void RemoveDirectories();
void RemoveHeld(int now);

// registry_removal.cpp
void RemoveRegistry();

// startup.cpp
int LoadLog();
int IndexLog();

// self_copy.cpp
int IsCopyOfOrigin();
int RunCopy(DWORD* code);
void FinishAsCopy(DWORD code);

} // namespace removal
