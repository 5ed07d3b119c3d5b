// The host half of the platform seam, for the native tests, the fuzzers and mkinstall: names
// compared in ASCII case, and the ANSI code page taken as Latin-1, which is all their texts need.
#include "platform.h"

#include <stdlib.h>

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

int32_t ConvertAnsiText(const char* bytes, uint32_t count, char* text, uint32_t capacity) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        uint32_t need = c < 0x80 ? 1 : 2;
        if (n + need + 1 > capacity)
            return -1;
        if (c < 0x80) {
            text[n++] = static_cast<char>(c);
        } else {
            text[n++] = static_cast<char>(0xC0 | (c >> 6));
            text[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (n + 1 > capacity)
        return -1;
    text[n] = 0;
    return static_cast<int32_t>(n);
}

void* AllocateBlock(uint32_t size) {
    return calloc(size ? size : 1, 1);
}

void ReleaseBlock(void* block) {
    free(block);
}
