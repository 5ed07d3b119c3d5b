// The remove log as setup writes it, read back. The file, byte for byte, after the UTF-8 byte
// order mark (EF BB BF) that setup writes first:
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
// Its text is UTF-8. A log of an older setup has no byte order mark and is text of the system's
// ANSI code page, which the seam converts to UTF-8 before it is read: LogEncodingOf tells which.
//
// Sections come in this order, each at most once, none empty, and the file ends with the last
// CR LF of the last section. Anything else is not a log setup wrote whole, and is refused: an
// uninstaller acting on half a record, or on another program's file, removes the wrong things.
#pragma once

#include <stdint.h>

#include "utf8.h"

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

// The largest file taken for a remove log: a million entries of the longest paths (259 UTF-16
// units each) and more, for an application of any size; the memory taken is sized from the real
// file, and a log larger than this is no setup's but would exhaust the memory of the process.
constexpr uint32_t kMaxRemoveLogSize = 1u << 30;
constexpr uint32_t kMaxRemoveLogText = 3 * kMaxRemoveLogSize;

// The longest UninstallApplication= value taken, in bytes: setup's name buffer holds no more (259
// UTF-16 units in UTF-8). A longer one is not setup's, and the log is refused whole rather than
// shown cut, as another name.
constexpr uint32_t kMaxApplicationLength = utf8::kPathBytes - 1;

enum LogEncoding : int32_t {
    kLogUtf8, // UTF-8, from *textStart on (past the byte order mark when there is one)
    kLogAnsi, // the system's ANSI code page: an older setup's log, converted to UTF-8 first
};

// How a log's bytes are text: after a byte order mark, UTF-8 (then a malformed byte makes the
// log no log); without one, UTF-8 when every byte is well-formed UTF-8, as an older setup's log
// of ASCII names is; otherwise the system's ANSI code page. A name of an older log that would
// also be well-formed UTF-8 (a run of letters such as "Ã©") cannot be told apart; such runs are
// not words of any language, and the bytes are then read as UTF-8.
LogEncoding LogEncodingOf(const char* bytes, uint32_t size, uint32_t* textStart);

// Reads `size` bytes of a log's UTF-8 text (without its byte order mark) in place (each CR
// becomes a NUL). 1 when they are a whole remove log as above, in well-formed UTF-8; 0
// otherwise, and the view is then empty. A log converted from the ANSI code page may take up to
// three times the bytes of its file: up to kMaxRemoveLogText bytes are read.
int ReadRemoveLog(char* text, uint32_t size, RemoveLogView* view);
const char* NextLogEntry(const char* entry);

} // namespace removal
