// The Win32 shell of install: driver, payload file, worker thread and progress dialog.
#pragma once

#include <windows.h>

#include "resource.h"
#include "seam.h"
#include "system_libraries.h"

// A message box of two string-table texts, the system's text for systemError (when not 0) behind
// the second, owned by the progress dialog while it exists; ReportError is this with a warning
// icon. Returns kReported.
CoreResult ShowTableMessage(unsigned captionId, unsigned textId, SystemError systemError,
                            UINT icon);

// Opens and maps the own file, finds the payload and opens the stream over it: kDone or kReported.
CoreResult LocatePayload(const char* ownPath);
// Unmaps the view and closes the mapping and the file, in that order.
void ReleasePackage();

// Extracts the whole payload and checks its trailer, then releases the package: kDone or
// kReported.
CoreResult ExtractPayload();

DWORD WINAPI ExtractionWorker(void* unused);
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// True on the extraction worker's thread.
bool OnWorkerThread();
// Shows a message box owned by the progress dialog, made by the dialog's own thread; called on
// the worker, it waits for the dialog when that does not exist yet, and for the answer.
void ShowBoxFromWorker(const char* text, const char* caption, UINT icon);

// Unattended runs: /S shows no window at all, and /LOG=FILE (a full path, or empty for none)
// receives a line for each step and each failure.
void StartUnattended(bool silent, const char* fullLogPath);
bool IsSilentRun();
// Appends one line, text followed by detail, to the log when there is one.
void LogLine(const char* text, const char* detail = "");
