// The remove log as setup writes it, read back. The file, byte for byte:
//
//   [Options] CR LF
//   UninstallApplication=<name> CR LF   the name at most kMaxApplicationLength bytes
//   CR LF
//   [DelFiles] CR LF                  always present: the log's own path is in it
//   <path> CR LF ...
//   CR LF
//   [DelDirs] CR LF                   when not empty; deepest first
//   <path> CR LF ...
//   CR LF
//   [DelRegValues] CR LF              when not empty
//   <root>,<key>,<name> CR LF ...
//   CR LF
//   [DelRegKeys] CR LF                when not empty; last, with no empty line after it
//   <root>,<key>[,...] CR LF ...
//
// Sections come in this order, each at most once, none empty, and the file ends with the last
// CR LF of the last section. Anything else is not a log setup wrote whole, and is refused: an
// uninstaller acting on half a record, or on another program's file, removes the wrong things.
#pragma once

#include <stdint.h>

namespace removal {

enum LogSection : int32_t {
    kDelFiles,
    kDelDirs,
    kDelRegValues,
    kDelRegKeys,
    kLogSectionCount,
};

// A section's entries inside the log's own buffer: each NUL-terminated (its CR became the NUL),
// the next one two bytes after that NUL.
struct LogEntries {
    const char* first; // null when the section is absent
    uint32_t count;
};

struct RemoveLogView {
    const char* application; // UninstallApplication's value, NUL-terminated
    LogEntries sections[kLogSectionCount];
};

// The largest file taken for a remove log: well above the largest setup can write (a full
// script's worth of paths in every list, about 16 MB), far below what would exhaust memory.
constexpr uint32_t kMaxRemoveLogSize = 32u << 20;

// The longest UninstallApplication= value taken: setup's name buffer holds no more. A longer one
// is not setup's, and the log is refused whole rather than shown cut, as another name.
constexpr uint32_t kMaxApplicationLength = 259;

// Reads `size` bytes of a log in place (each CR becomes a NUL). 1 when they are a whole remove
// log as above; 0 otherwise, and the view is then empty.
int ReadRemoveLog(char* bytes, uint32_t size, RemoveLogView* view);
const char* NextLogEntry(const char* entry);

} // namespace removal
