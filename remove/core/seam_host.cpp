// The host's stand-in for the system's name comparison: ASCII and the Latin-1 letters fold to
// upper case, as the system's table does for the code page the host tests write (1252).
#include "seam.h"

namespace removal {

namespace {

unsigned FoldLatin1(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20u;
    return c;
}

} // namespace

int SameNamesNoCase(const char* a, const char* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (FoldLatin1(static_cast<unsigned char>(a[i])) !=
            FoldLatin1(static_cast<unsigned char>(b[i])))
            return 0;
    return 1;
}

} // namespace removal
