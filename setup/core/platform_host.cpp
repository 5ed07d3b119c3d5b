// The host half of the platform seam, for the native tests, the fuzzers and mkinstall: names
// compared in ASCII case, and the ANSI code page taken as Latin-1, which is all their texts need.
#include "platform.h"

static unsigned char FoldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int CompareTextNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = FoldCase(static_cast<unsigned char>(*a));
        unsigned char y = FoldCase(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

int WidenAnsiText(const char* text, uint16_t* out, int capacity) {
    if (capacity < 1)
        return 0;
    int n = 0;
    while (text[n] && n + 1 < capacity) {
        out[n] = static_cast<unsigned char>(text[n]);
        ++n;
    }
    out[n] = 0;
    return n + 1;
}

int NarrowWideText(const uint16_t* text, char* out, int capacity) {
    if (capacity < 1)
        return 0;
    int n = 0;
    while (text[n] && n + 1 < capacity) {
        out[n] = text[n] < 256 ? static_cast<char>(text[n]) : '?';
        ++n;
    }
    out[n] = 0;
    return n + 1;
}
