#include "remove_text.h"

namespace removal {

uint32_t TextLength(const char* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

int CopyTextFits(char* buffer, const char* text, uint32_t capacity) {
    if (capacity == 0)
        return 0;
    buffer[0] = 0;
    return AppendTextFits(buffer, text, capacity);
}

int AppendTextFits(char* buffer, const char* text, uint32_t capacity) {
    uint32_t used = TextLength(buffer);
    uint32_t length = TextLength(text);
    if (used >= capacity || length >= capacity - used)
        return 0;
    for (uint32_t i = 0; i <= length; ++i)
        buffer[used + i] = text[i];
    return 1;
}

char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int SamePrefixNoCase(const char* a, const char* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return 0;
        if (!a[i])
            return 1;
    }
    return 1;
}

int SameTextNoCase(const char* a, const char* b) {
    uint32_t length = TextLength(a);
    return length == TextLength(b) && SamePrefixNoCase(a, b, length);
}

uint32_t NameStart(const char* path) {
    uint32_t start = TextLength(path);
    while (start && path[start - 1] != '\\')
        --start;
    return start;
}

int StartsWith(const char* text, const char* prefix) {
    for (uint32_t i = 0; prefix[i]; ++i)
        if (text[i] != prefix[i])
            return 0;
    return 1;
}

} // namespace removal
