// The log's directories found by name, and its entries put in the order they are removed in: a
// log of a whole application names a hundred thousand files in thousands of directories, and every
// file is judged by the directories that hold it. Looking each file's folders up by name keeps the
// run's work in proportion to the log's size.
//
// The index lives in memory its caller allocates once, sized from the log (no allocator here).
#pragma once

#include <stdint.h>

#include "remove_log_reader.h"

namespace removal {

struct Protections;

// A key of a name that two spellings the file system takes for one name always share (seam.h
// compares them): its length and its characters one by one, each as every letter that folds to
// the same capital (log_index.cpp). Letters with case beyond ASCII count as one and the same:
// only the system's own table could tell which of them fold together.
uint32_t NameKey(const char* name, uint32_t length);

struct LoggedDirectory {
    const char* path; // the [DelDirs] entry
    uint32_t length;
    uint32_t key;           // NameKey of the whole path
    int32_t verdict;        // CheckDirectoryEntry, judged once
    int32_t holdsScheduled; // something inside waits for the next restart
};

struct DirectoryIndex {
    LoggedDirectory* directories; // in the log's order
    uint32_t count;
    uint32_t* slots;    // an open-addressing table: the index of a directory plus 1, or 0
    uint32_t slotCount; // a power of two, at least twice count
};

// The slots a table for `count` directories takes. The bytes the whole index takes are
// count * sizeof(LoggedDirectory) + DirectorySlots(count) * sizeof(uint32_t).
uint32_t DirectorySlots(uint32_t count);

// Fills `index` over `directories` and `slots` (DirectorySlots(dirs.count) of them, zeroed),
// judging each directory once by the protections.
void BuildDirectoryIndex(LogEntries dirs, const Protections& protections,
                         LoggedDirectory* directories, uint32_t* slots, DirectoryIndex* index);

// The first `length` bytes of `path` (a span ending before a backslash, or the whole path) as a
// directory of the log that the protections allow; null when there is none.
const LoggedDirectory* FindAllowedDirectory(const DirectoryIndex& index, const char* path,
                                            uint32_t length);

// Every directory of the log that holds `path`, at any depth, is marked as holding something that
// waits for the next restart.
void MarkHoldsScheduled(const DirectoryIndex& index, const char* path);
// Something inside the directory of the log named `dir` waits for the next restart.
int HoldsScheduled(const DirectoryIndex& index, const char* dir);

// How deep a [DelDirs] path or the key of a [DelRegKeys] line lies: its backslashes, at most
// kMaxDepth.
constexpr uint32_t kMaxDepth = 1024;
uint32_t DepthOfPath(const char* path);
uint32_t DepthOfKeyLine(const char* line);

// The section's entries in `order`, deepest first and otherwise in the log's order, so that what a
// folder or key holds is removed before the folder or key is tried, whatever order setup wrote
// them in. `work` holds OrderWork(entries.count) values (the caller's memory, used while ordering).
uint32_t OrderWork(uint32_t count);
void OrderDeepestFirst(LogEntries entries, uint32_t (*depthOf)(const char*), const char** order,
                       uint32_t* work);

} // namespace removal
