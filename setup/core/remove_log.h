// The remove log: four lists collected during the installation run and the file written from them.
#pragma once

#include <stdint.h>

enum LogList : int32_t {
    kDelFiles,     // forward
    kDelDirs,      // backward
    kDelRegValues, // forward
    kDelRegKeys,   // backward
};

// Empties the four lists (their memory is kept for the next run).
void ResetRemoveLog();
// Releases the lists' memory.
void ReleaseRemoveLog();
// Adds the text and CR LF at the end of a forward list; the list grows as it needs. Returns 0
// (and adds nothing) when memory for it cannot be had: the log is then lost (RemoveLogLost).
int LogAppend(LogList list, const char* text);
// Adds the text and CR LF before the first entry of a backward list, as LogAppend.
int LogPrepend(LogList list, const char* text);
// Makes room for `bytes` more of the list's entries at once, so that an installation whose
// entries are known before it starts finds its memory before it makes anything. 0 when memory
// cannot be had.
int ReserveRemoveLog(LogList list, uint64_t bytes);
// An entry was not recorded since the last reset: the log would not undo the whole installation.
int RemoveLogLost();
// The list's text: its entries, each ended by CR LF, NUL-terminated.
const char* LogText(LogList list);

using LogWriter = void (*)(void* context, const char* bytes, uint32_t count);
// Writes the log file's contents (UTF-8 after its byte-order mark) piece by piece for the (already
// expanded) log path; the path is added to DelFiles first, as the last entry.
void EmitRemoveLog(const char* logPath, LogWriter write, void* context);
