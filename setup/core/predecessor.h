// An installation that knows its predecessor: the uninstall entry that identifies the application,
// the order of versions, where an earlier installation and its remove log are, and the earlier
// remove log set against the lists of this run. Plain C++ over bytes; what is acted on the disk and
// in the registry is the engine's (engine/upgrade.cpp), handed in as a function.
//
// The application is identified by the first key the script writes below
// Software\Microsoft\Windows\CurrentVersion\Uninstall (or its Wow6432Node twin) in HKLM or HKCU:
// [AddRegistryKeys] first, then [AddRegistryValues]. A script without one has no predecessors.
#pragma once

#include <stdint.h>

#include "remove_log.h"
#include "remove_log_reader.h"
#include "setup_state.h"

struct UninstallEntry {
    char root[8];                // HKLM or HKCU, as the script spells it
    char key[kPathCapacity];     // Software\...\Uninstall\<id>, no trailing backslash
    char version[kPathCapacity]; // the DisplayVersion the script writes there; empty for none
};

// The script's uninstall entry (reads [AddRegistryKeys] and [AddRegistryValues] into
// g_setup.RegistryList). 0 when the script writes none.
int FindUninstallEntry(UninstallEntry* entry);

// The order of two DisplayVersion texts: negative when a is older than b, 0 when they are the same
// version, positive when a is newer. A version is its leading numbers separated by dots, compared
// as numbers of any length ("1.10" after "1.9"; a missing part counts as 0, so "2" is "2.0.0"),
// then its tail, word by word and number by number (blanks, "-", "_", "+" and "." separate them,
// and a change between letters and digits does too: "rc2" is "rc", "2"). In the tail the
// pre-release words dev, alpha, beta, pre, preview and rc (any case, in that order) come before the
// release itself ("1.6 beta 1" before "1.6"), any other word after it ("1.6 SP1" after "1.6"),
// other words among themselves by their letters without regard to case; numbers compare as
// numbers, and a tail that ends before a number comes before it ("beta" before "beta 2").
int CompareVersions(const char* a, const char* b);

// The remove log an uninstall command names, as remove.exe finds it: its LOGPATH argument, or else
// remove.log beside the program. The program's path is quoted or ends at the first blank. 0 when
// the command names no program, or the path does not fit kPathCapacity bytes.
int RemoveLogOfCommand(const char* command, char* logPath);

// The destination an earlier remove log at logPath belongs to when this script keeps its log at
// `pattern` (SaveRemoveLog as written, "%1\remove\remove.log"): the log's path without the
// pattern's part after %1, compared without regard to case. 0 when the pattern does not start with
// %1 or the log's path does not end with the rest.
int DestinationOfRemoveLog(const char* pattern, const char* logPath, char* destination);

// What becomes of an entry of the earlier log that this run did not make: the engine removes it
// where remove.exe's rules allow, and answers 1 when it is still there afterwards and is the
// installation's, so that the new remove log keeps it.
using EarlierEntryFate = int (*)(void* context, LogList list, const char* entry);

// The earlier log's entries that this run did not make, each handed to `fate` (files, then
// directories deepest first, then values, then keys deepest first), and the remove log of this run
// made to cover what stays: its own entries, then the earlier ones still there, no entry twice,
// a directory or key of the earlier log placed before the first of its parents, so that what a
// folder or key holds comes before it. Paths compare as the file system compares names; a value
// compares by root, key and name (its mark aside), and keeps the earlier line's mark as setup's
// own when this run found it there. newLogPath is the expanded path of this run's remove log (made
// by this run). 0 when memory for the work cannot be had: nothing was handed to `fate`.
int MergeEarlierLog(const removal::RemoveLogView& earlier, const char* newLogPath,
                    EarlierEntryFate fate, void* context);
