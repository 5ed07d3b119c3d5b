// Text inside the kit is UTF-8; Windows takes UTF-16 at its W functions. These conversions are the
// one place where the two meet, shared by every program's seam and by mkinstall. Plain C++ over
// bytes, no <windows.h>, no runtime.
//
// Only well-formed text passes: an overlong form, a surrogate coded in UTF-8, a value past
// U+10FFFF, a sequence cut short or an unpaired surrogate in UTF-16 makes a conversion fail rather
// than be guessed at, so that no name can turn into a different name (a "." or a "\") on its way to
// Windows.
#pragma once

#include <stdint.h>

namespace utf8 {

// Bytes of UTF-8 a path needs when Windows accepts it: 259 UTF-16 units, each at most 3 bytes
// (a surrogate pair, two units, takes 4), and the NUL.
constexpr uint32_t kPathUnits = 260;
constexpr uint32_t kPathBytes = 3 * (kPathUnits - 1) + 1;

// Reads one scalar value from `text` (`available` bytes). Returns the bytes it takes, or 0 when the
// bytes there are not well-formed UTF-8.
uint32_t DecodeOne(const char* text, uint32_t available, uint32_t* scalar);

// The whole `length` bytes are well-formed UTF-8.
bool IsValid(const char* text, uint32_t length);

// UTF-16 units the NUL-terminated UTF-8 `text` takes, or -1 when it is not well-formed.
int32_t WideLength(const char* text);

// Converts the NUL-terminated `text` into `wide` (capacity units, the NUL included). Returns the
// units written before the NUL, or -1 when the text is not well-formed or does not fit (then
// `wide` holds an empty string when capacity allows).
int32_t ToWide(const char* text, char16_t* wide, uint32_t capacity);

// Converts the NUL-terminated `wide` into `text` (capacity bytes, the NUL included). Returns the
// bytes written before the NUL, or -1 when an unpaired surrogate is met or the text does not fit.
int32_t FromWide(const char16_t* wide, char* text, uint32_t capacity);

// As FromWide, for `units` units that need not end in a NUL (a length the system reported).
int32_t FromWideUnits(const char16_t* wide, uint32_t units, char* text, uint32_t capacity);

// The length of the longest start of `text` (`length` bytes of UTF-8) that ends with a whole
// character: where a text cut to fit a buffer must end so that it still converts.
uint32_t WholeCharacters(const char* text, uint32_t length);

} // namespace utf8

#ifdef _WIN32
// On Windows wchar_t is the UTF-16 unit the W functions take.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit");
namespace utf8 {
inline int32_t ToWide(const char* text, wchar_t* wide, uint32_t capacity) {
    return ToWide(text, reinterpret_cast<char16_t*>(wide), capacity);
}
inline int32_t FromWide(const wchar_t* wide, char* text, uint32_t capacity) {
    return FromWide(reinterpret_cast<const char16_t*>(wide), text, capacity);
}
inline int32_t FromWideUnits(const wchar_t* wide, uint32_t units, char* text, uint32_t capacity) {
    return FromWideUnits(reinterpret_cast<const char16_t*>(wide), units, text, capacity);
}
} // namespace utf8
#endif
