/*
 * Formats, measures, copies and compares NUL-terminated UTF-8 text in fixed buffers, without a C
 * runtime. FormatText sends literal bytes and converted arguments through Put, which stops one
 * byte before the end and marks the output cut. A cut result is then shortened to whole
 * characters. The copy routines refuse rather than truncate, and the comparisons fold ASCII
 * letters only.
 */
#include "remove_text.h"

#include <stdarg.h>

#include "utf8.h"

namespace removal {

namespace {

struct Output {
    char* next;
    char* end; // where the NUL goes when the buffer is full
    // Set once a byte finds no room; every later Put then writes nothing.
    int cut;
};

void Put(Output* out, const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length && !out->cut; ++i) {
        if (out->next == out->end)
            out->cut = 1;
        else
            *out->next++ = text[i];
    }
}

// Decimal digits, at least `width` of them (zeros before).
void PutNumber(Output* out, unsigned long value, uint32_t width) {
    char digits[24];
    uint32_t n = 0;
    do {
        // Digits fill from the right: 7 with width 2 becomes "07".
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < sizeof digits);
    while (n < width && n < sizeof digits)
        digits[sizeof digits - 1 - n++] = '0';
    Put(out, digits + sizeof digits - n, n);
}

} // namespace

void FormatText(char* buffer, uint32_t capacity, const char* format, ...) {
    if (capacity == 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    // One byte is held back for the NUL.
    Output out{buffer, buffer + capacity - 1, 0};
    for (const char* f = format; *f && !out.cut; ++f) {
        if (*f != '%') {
            Put(&out, f, 1);
            continue;
        }
        uint32_t width = 0;
        // A width is read only after a leading zero: "%02u" gives width 2, while "%2u" falls to
        // the last branch and is copied as text.
        if (f[1] == '0')
            for (++f; f[1] >= '0' && f[1] <= '9'; ++f)
                width = width * 10 + uint32_t(f[1] - '0');
        ++f;
        if (*f == 's') {
            const char* text = va_arg(arguments, const char*);
            Put(&out, text, TextLength(text));
        } else if (*f == 'u') {
            PutNumber(&out, va_arg(arguments, unsigned), width);
        } else if (*f == 'l' && f[1] == 'u') {
            ++f;
            PutNumber(&out, va_arg(arguments, unsigned long), width);
        } else if (*f == '%') {
            Put(&out, f, 1);
        } else {
            // An unknown conversion is copied as written; a lone % at the format's end is copied
            // alone and ends the loop, which would otherwise step past the NUL.
            Put(&out, f - 1, *f ? 2 : 1);
            if (!*f)
                break;
        }
    }
    va_end(arguments);
    uint32_t length = static_cast<uint32_t>(out.next - buffer);
    buffer[out.cut ? utf8::WholeCharacters(buffer, length) : length] = 0;
}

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
    // The first test keeps capacity - used from wrapping; with capacity 8 and 3 bytes used, a
    // 5-byte text is refused, as it needs 9 bytes with its NUL.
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
        // Both texts reached their NUL together, so nothing past either end is read.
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
    // For "C:\A\b.txt" this stops at 5; a path without a backslash gives 0.
    while (start && path[start - 1] != '\\')
        --start;
    return start;
}

int StartsWith(const char* text, const char* prefix) {
    // A text shorter than the prefix fails at its own NUL, which no prefix byte equals.
    for (uint32_t i = 0; prefix[i]; ++i)
        if (text[i] != prefix[i])
            return 0;
    return 1;
}

} // namespace removal
