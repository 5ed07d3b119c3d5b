// The Win32 shell of install: driver, payload file, worker thread and progress dialog.
#pragma once

#include <windows.h>

#include "resource.h"
#include "utf8.h"
#include "seam.h"
#include "system_libraries.h"

// A message box of two string-table texts, the system's text for systemError (when not 0) behind
// the second, owned by the progress dialog while it exists; ReportError is this with a warning
// icon. Returns kReported.
// With a detail (a path), the box says it behind the first text, before the system's text.
CoreResult ShowTableMessage(unsigned captionId, unsigned textId, SystemError systemError, UINT icon,
                            const char* detail = nullptr);

// The UTF-16 form of a UTF-8 path for a W function, into wide (utf8::kPathUnits units). False, with
// the thread's last error ERROR_INVALID_NAME for text that is not well-formed UTF-8 or
// ERROR_FILENAME_EXCED_RANGE for a path longer than Windows takes, when there is none.
bool WidePath(const char* path, wchar_t* wide);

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
void ShowBoxFromWorker(const wchar_t* text, const wchar_t* caption, UINT icon);

// Unattended runs: /S shows no window at all, and /LOG=FILE (a full path, or empty for none)
// receives a line for each step and each failure.
void StartUnattended(bool silent, const char* fullLogPath);
bool IsSilentRun();
// Appends one line, text followed by detail (UTF-8), to the log when there is one; the log is
// UTF-8, begun with a byte-order mark so that the editors of the system read it as such.
void LogLine(const char* text, const char* detail = "");
// The same for a text in UTF-16 (a box's text).
void LogWideLine(const wchar_t* text);
// Writes value in decimal, with zeros before it up to minDigits, into out (no terminator); returns
// the number of characters written, at most kDecimalSize - 1.
constexpr unsigned kDecimalSize = 11;
unsigned FormatDecimal(char* out, unsigned value, unsigned minDigits);

// Setup.exe held against writes from its extraction until its process has started
// (setup_file.cpp). The file operations of the seam call the first four: StartsSetupEntry before a
// file is made (true for Setup.exe), WatchSetupWriter with its handle, KeepSetupBytes for what is
// written to any file, CloseAndHoldSetup to close any file (0, or the reason it could not be
// closed or, for Setup.exe, held as written). The driver releases the file once the process is
// made, or before it removes the extraction directory.
bool StartsSetupEntry(const char* name);
void WatchSetupWriter(HANDLE file);
void KeepSetupBytes(HANDLE file, const void* data, unsigned count);
SystemError CloseAndHoldSetup(HANDLE file);
void ReleaseSetupFile();
