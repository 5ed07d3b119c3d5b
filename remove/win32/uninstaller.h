// The uninstaller's Win32 shell: the state of one run, and what its parts ask of each other.
// uninstaller.cpp runs the removal in its order; startup.cpp gathers the protections and reads the
// log; file_removal.cpp and registry_removal.cpp act on its entries; report.cpp keeps the /LOG
// file, the messages and the closing message's list; progress_dialog.cpp shows the steps;
// self_copy.cpp lets the program remove its own file.
#pragma once

#include <windows.h>

#include "command_line.h"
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

// The system's calls that take no buffer size (GetTempFileNameA, SHGetSpecialFolderPathA) fill
// up to MAX_PATH characters: every path buffer here is of the one size kPathCapacity.
static_assert(kPathCapacity >= MAX_PATH);

inline constexpr char kCaption[] = "Remove"; // the message boxes' caption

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
    // The registry entry being acted on: its two names are too large for a stack frame.
    RegistryEntry registryEntry;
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

// report.cpp
void FormatText(char* buffer, uint32_t capacity, const char* format, ...);
void SystemMessage(DWORD error, char* text, DWORD capacity);
void WriteReportLine(const char* line);
void Report(const char* format, const char* subject);
void AddLeftover(const char* mark, const char* subject);
void ReportFailure(const char* subject, DWORD error);
void ReportRefused(const char* subject, int32_t refusal);
void ReportRefusedRegistry(const char* subject, int32_t refusal);
int HoldsScheduled(const char* dir);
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

// final_path.cpp
int FinalPathOf(HANDLE file, char* path);
int FinalPathOfName(const char* path, char* finalPath);
HANDLE OpenEntry(const char* path, DWORD access);

// startup.cpp
void CollectProtections();
int LoadLog();

// self_copy.cpp
int IsCopyOfOrigin();
int RunCopy(DWORD* code);
void FinishAsCopy(DWORD code);

} // namespace removal
