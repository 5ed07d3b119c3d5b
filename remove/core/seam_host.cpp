// The host's stand-in for the system's name comparison: ASCII, the Latin-1 letters, Greek and
// Cyrillic fold to upper case, character by character, as the system's table does for them.
#include "seam.h"

#include "utf8.h"

namespace removal {

namespace {

uint32_t FoldToUpper(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

} // namespace

int SameNamesNoCase(const char* a, const char* b, uint32_t length) {
    if (!utf8::IsValid(a, length) || !utf8::IsValid(b, length)) {
        for (uint32_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return 0;
        return 1;
    }
    for (uint32_t at = 0; at < length;) {
        uint32_t x, y;
        uint32_t taken = utf8::DecodeOne(a + at, length - at, &x);
        if (utf8::DecodeOne(b + at, length - at, &y) != taken || FoldToUpper(x) != FoldToUpper(y))
            return 0;
        at += taken;
    }
    return 1;
}

} // namespace removal
