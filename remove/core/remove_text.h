// Small text routines for remove's fixed buffers (there is no C runtime in the program).
#pragma once

#include <stdint.h>

#include "utf8.h"

// The uninstaller's own names: it shares no code with setup, whose writer it is tested against.
namespace removal {

// Every text is UTF-8. Every path lives in a buffer of this size: the bytes of the longest path
// Windows accepts (259 UTF-16 units) and the NUL.
constexpr uint32_t kPathCapacity = utf8::kPathBytes;

uint32_t TextLength(const char* text);
// Copies text into a buffer of the given capacity; a text that does not fit is never cut: the
// buffer is left empty and the result is 0.
int CopyTextFits(char* buffer, const char* text, uint32_t capacity);
// Appends under the same rule; on failure the buffer keeps its old contents.
int AppendTextFits(char* buffer, const char* text, uint32_t capacity);
int StartsWith(const char* text, const char* prefix);
// Where the last name of a path begins: just past its last backslash, or 0 when it has none.
uint32_t NameStart(const char* path);
// Formats into a buffer of `capacity` bytes, the NUL included: %s (UTF-8 text), %u and %lu, with
// a width given as "0N" ("%02u"), and %%. What does not fit is cut, at the end of a whole
// character: a message or report line cut there still says what happened and is still UTF-8, which
// the system's W functions take (a character cut in half would make the whole text fail to
// convert).
void FormatText(char* buffer, uint32_t capacity, const char* format, ...);
// Case is folded for ASCII letters only: the names compared here are the system's folder and key
// names, which the kit writes in ASCII; a name that differs only in the case of another letter
// counts as different, which can only keep something, never remove more.
char FoldCase(char c);
int SameTextNoCase(const char* a, const char* b);
// The first `count` characters of a and b agree without regard to case.
int SamePrefixNoCase(const char* a, const char* b, uint32_t count);

} // namespace removal
