// Undoing a run that fails or is cancelled, on Win32: what the run changes is recorded in the
// journal (journal.h) just before or after each change, and undone from the last change back to
// the first. A file the run replaces is first moved aside beside itself (same folder, so same
// volume: a rename, never a copy) under the name ".setup-rollback-<process>-<n>", moved back by
// the undo and deleted once the run has succeeded. A file held open by a running program asks
// Retry / Cancel on the wizard's road; silently it is replaced when Windows restarts where the
// process may schedule that, and otherwise the run fails and is undone.
#pragma once

#include "engine.h"

// Exit code of a silent run that installed everything but a file in use, which is replaced when
// Windows restarts.
constexpr int kExitRestartRequired = 3010;

// Starts the journal of a run: nothing recorded, nothing failed, nothing cancelled.
void BeginJournal();
// Ends the run: a failed or cancelled one (installed 0) is undone, a successful one drops the
// files it kept aside. Returns installed, or 0 when the run was cancelled or could not be
// recorded whole.
int EndJournal(int installed);

// A failed step: logged as LogStep logs it and kept as the reason the wizard's report gives.
void FailStep(const char* text, const char* detail, DWORD error);
// The user chose to stop the run (the exit question, or Cancel in the file-in-use box).
void CancelRun();
int RunCancelled();
// A file in use was left to be replaced when Windows restarts.
int RestartNeeded();
// The wizard's report of a run that failed: the failed step and its reason, and what the undo
// could not put back. Nothing is shown for a cancelled run that was undone whole.
void ReportFailedRun(HWND owner);

// A directory the run has just made.
void RecordMadeDirectory(const char* path);
// The keys a value's key creation made: from the level ending at `firstMissing` (0: none above
// the key was missing) down, and the key itself when `created`.
void RecordMadeKeys(HKEY root, const char* rootName, const char* key, uint32_t firstMissing,
                    int created);
// Before a value is set: the value as it is (or its absence). The system's error when it cannot
// be read or recorded, and the value must not be set.
LONG RecordValueBefore(HKEY handle, const char* rootName, const char* key, const char* name,
                       const WCHAR* wideName);

// What an upgrade takes away of the earlier version is kept until the run has succeeded. A file:
// renamed through the handle it was judged by to a name beside it and recorded as kept aside;
// 0 (the run failed, the file where it was) when it cannot be. A directory: deleted through its
// handle once the files kept aside are dropped (the handle is the journal's from here on, let go
// by the undo); 0 when it cannot be recorded (the handle closed). An empty key the run is about to
// remove: made again by the undo; 0 when it cannot be recorded, and it must not be removed.
int KeepAsideOpened(HANDLE entry, const char* path);
int RemoveAtSuccess(HANDLE directory, const char* path);
int RecordRemovedKey(const char* rootName, const char* key);
// The directory, listed through its handle, holds nothing but the files this run kept aside.
int HoldsOnlyKeptAside(HANDLE directory);

enum TargetState : int {
    kTargetFailed,            // the run cannot go on (logged; the run is undone)
    kTargetClear,             // nothing is at the target now: write it
    kTargetReplacedAtRestart, // in use: `source` is copied beside it, moved over it at restart
};
// Before the run writes a file at `target` (a copy, a link, the remove log): an existing file is
// moved aside, a missing one recorded as made, so that a partial file is removed by the undo too.
// `source`, when not null, is the file a silent run may have replace an in-use target at restart.
TargetState ClearTarget(const char* target, const char* source);
// Whether the reason a copy failed is a full target volume: free space below the source's size.
int TargetVolumeFull(const WCHAR* from, const WCHAR* to);
