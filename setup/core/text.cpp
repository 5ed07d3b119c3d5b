/*
 * Byte-level helpers for NUL-terminated UTF-8 text in fixed buffers: whole texts are copied or
 * appended, or nothing is. Measuring, cutting and widening count UTF-16 units through
 * utf8::DecodeOne, so a cut never splits a character or a surrogate pair.
 */
#include "text.h"

#include "setup_state.h"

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
    // Needs length + 1 free bytes: with capacity 8 and 5 bytes used, "ab" is taken (7 bytes and
    // the NUL) but "abc" is refused.
    if (used >= capacity || length >= capacity - used)
        return 0;
    for (uint32_t i = 0; i <= length; ++i)
        buffer[used + i] = text[i];
    return 1;
}

void FillBytes(void* buffer, unsigned char value, uint32_t count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (count--)
        *p++ = value;
}

int PathFits(const char* text) {
    int32_t units = utf8::WideLength(text);
    return units >= 0 && static_cast<uint32_t>(units) <= kPathUnitLimit;
}

// The UTF-16 units a scalar value takes.
static uint32_t UnitsOf(uint32_t scalar) {
    return scalar > 0xFFFF ? 2 : 1;
}

void DropCutCharacter(char* text) {
    uint32_t length = TextLength(text);
    // A sequence is at most four bytes: the tail's last lead byte, if any, is among them.
    uint32_t start = length;
    // Steps back over continuation bytes (10xxxxxx) to the last byte that is not one, looking at
    // four bytes at most.
    for (uint32_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        unsigned char c = static_cast<unsigned char>(text[start]);
        if ((c & 0xC0) != 0x80)
            break;
    }
    uint32_t scalar = 0;
    // The tail is kept only when decoding from that byte takes exactly the rest of the text;
    // otherwise the text is cut at that byte.
    if (start < length && utf8::DecodeOne(text + start, length - start, &scalar) != length - start)
        text[start] = 0;
}

void CutToUnits(char* text, uint32_t units) {
    uint32_t length = TextLength(text);
    uint32_t at = 0, used = 0;
    while (at < length) {
        uint32_t scalar = 0;
        uint32_t bytes = utf8::DecodeOne(text + at, length - at, &scalar);
        // With units 3, "ab" followed by a character above U+FFFF stops after "ab", because the
        // pair would make 4 units.
        if (bytes == 0 || used + UnitsOf(scalar) > units)
            break;
        used += UnitsOf(scalar);
        at += bytes;
    }
    text[at] = 0;
}

int WidenText(const char* text, uint16_t* out, int capacity) {
    if (capacity < 1)
        return 0;
    uint32_t length = TextLength(text);
    uint32_t at = 0;
    int n = 0;
    while (at < length) {
        uint32_t scalar = 0;
        uint32_t bytes = utf8::DecodeOne(text + at, length - at, &scalar);
        // The + 1 keeps room for the terminating zero unit.
        if (bytes == 0 || n + static_cast<int>(UnitsOf(scalar)) + 1 > capacity)
            break;
        if (scalar > 0xFFFF) {
            // U+1F600 becomes 0xF600 here, written as 0xD83D and then 0xDE00.
            scalar -= 0x10000;
            out[n++] = static_cast<uint16_t>(0xD800 + (scalar >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 + (scalar & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(scalar);
        }
        at += bytes;
    }
    out[n] = 0;
    return n + 1;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
