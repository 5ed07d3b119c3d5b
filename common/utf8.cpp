/*
 * Converts text between UTF-8 and UTF-16 one scalar value at a time and refuses anything that is
 * not well-formed. DecodeOne is the only reader of UTF-8: IsValid, WideLength and ToWide all step
 * through the text with it and stop at the first sequence it rejects, so they agree on what
 * passes. In the other direction, FromWideUnits joins surrogate pairs itself and hands each scalar
 * to PutUtf8, which always keeps one byte free for the NUL. A failed conversion leaves an empty
 * string in its output whenever capacity is not zero.
 */
#include "utf8.h"

namespace utf8 {

namespace {

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The smallest value each sequence length may carry: anything below is an overlong form.
constexpr uint32_t kLeastOfLength[5] = {0, 0, 0x80, 0x800, 0x10000};

bool IsSurrogate(uint32_t value) {
    return value >= 0xD800 && value <= 0xDFFF;
}

// Appends `scalar` as UTF-8 at text[*used]; false when it does not fit before the NUL's byte.
bool PutUtf8(uint32_t scalar, char* text, uint32_t capacity, uint32_t* used) {
    uint8_t bytes[4];
    uint32_t count;
    if (scalar < 0x80) {
        bytes[0] = static_cast<uint8_t>(scalar);
        count = 1;
    } else if (scalar < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (scalar >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (scalar & 0x3F));
        count = 2;
    } else if (scalar < 0x10000) {
        bytes[0] = static_cast<uint8_t>(0xE0 | (scalar >> 12));
        bytes[1] = static_cast<uint8_t>(0x80 | ((scalar >> 6) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (scalar & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<uint8_t>(0xF0 | (scalar >> 18));
        bytes[1] = static_cast<uint8_t>(0x80 | ((scalar >> 12) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | ((scalar >> 6) & 0x3F));
        bytes[3] = static_cast<uint8_t>(0x80 | (scalar & 0x3F));
        count = 4;
    }
    // Each append leaves a byte free, so *used stays below capacity and this subtraction cannot
    // wrap. With capacity 4, used 1 and a three-byte character, 3 <= 3 refuses it, because no byte
    // would remain for the NUL.
    if (capacity - *used <= count)
        return false; // the NUL needs its byte too
    for (uint32_t i = 0; i < count; ++i)
        text[(*used)++] = static_cast<char>(bytes[i]);
    return true;
}

uint32_t LengthOfNul(const char* text) {
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

} // namespace

uint32_t DecodeOne(const char* text, uint32_t available, uint32_t* scalar) {
    if (available == 0)
        return 0;
    const uint8_t lead = static_cast<uint8_t>(text[0]);
    uint32_t length;
    uint32_t value;
    if (lead < 0x80) {
        *scalar = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0; // a continuation byte first, an overlong two-byte lead, or past U+10FFFF
    }
    // A sequence cut short by the end of the buffer fails instead of reading past it.
    if (available < length)
        return 0;
    for (uint32_t i = 1; i < length; ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        if (!IsContinuation(byte))
            return 0;
        value = (value << 6) | (byte & 0x3F);
    }
    // E0 80 80 decodes to 0, below kLeastOfLength[3] = 0x800, so it is overlong. ED A0 80 gives
    // 0xD800, a surrogate. F4 90 80 80 gives 0x110000, which is out of range.
    if (value < kLeastOfLength[length] || value > 0x10FFFF || IsSurrogate(value))
        return 0;
    *scalar = value;
    return length;
}

bool IsValid(const char* text, uint32_t length) {
    uint32_t at = 0;
    while (at < length) {
        uint32_t scalar;
        const uint32_t taken = DecodeOne(text + at, length - at, &scalar);
        if (taken == 0)
            return false;
        at += taken;
    }
    return true;
}

int32_t WideLength(const char* text) {
    const uint32_t length = LengthOfNul(text);
    int32_t units = 0;
    uint32_t at = 0;
    while (at < length) {
        uint32_t scalar;
        const uint32_t taken = DecodeOne(text + at, length - at, &scalar);
        if (taken == 0)
            return -1;
        at += taken;
        // Scalars from U+10000 on count two units, matching the surrogate pair that ToWide writes
        // for them.
        units += scalar >= 0x10000 ? 2 : 1;
    }
    return units;
}

int32_t ToWide(const char* text, char16_t* wide, uint32_t capacity) {
    if (capacity == 0)
        return -1;
    const uint32_t length = LengthOfNul(text);
    uint32_t used = 0;
    uint32_t at = 0;
    while (at < length) {
        uint32_t scalar;
        const uint32_t taken = DecodeOne(text + at, length - at, &scalar);
        const uint32_t units = scalar >= 0x10000 ? 2 : 1;
        // The units plus the NUL must fit. With capacity 3 and used 1, a pair needs 2 units plus
        // the NUL, and 2 <= 2 refuses it.
        if (taken == 0 || capacity - used <= units) {
            wide[0] = 0;
            return -1;
        }
        if (units == 2) {
            // U+1F600 minus 0x10000 is 0xF600. Its high ten bits (0x3D) give D83D and its low ten
            // bits (0x200) give DE00.
            wide[used++] = static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10));
            wide[used++] = static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            wide[used++] = static_cast<char16_t>(scalar);
        }
        at += taken;
    }
    wide[used] = 0;
    return static_cast<int32_t>(used);
}

int32_t FromWideUnits(const char16_t* wide, uint32_t units, char* text, uint32_t capacity) {
    if (capacity == 0)
        return -1;
    uint32_t used = 0;
    for (uint32_t at = 0; at < units; ++at) {
        uint32_t scalar = wide[at];
        // Only a high surrogate directly followed by a low one joins into a scalar; any other
        // surrogate makes the conversion fail.
        if (scalar >= 0xD800 && scalar <= 0xDBFF && at + 1 < units && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (wide[++at] - 0xDC00);
        } else if (IsSurrogate(scalar)) {
            text[0] = 0;
            return -1;
        }
        if (!PutUtf8(scalar, text, capacity, &used)) {
            text[0] = 0;
            return -1;
        }
    }
    text[used] = 0;
    return static_cast<int32_t>(used);
}

uint32_t WholeCharacters(const char* text, uint32_t length) {
    uint32_t start = length;
    while (start && IsContinuation(static_cast<uint8_t>(text[start - 1])))
        --start;
    // The bytes are all continuation bytes, with no lead byte to keep.
    if (!start)
        return 0;
    const uint8_t lead = static_cast<uint8_t>(text[start - 1]);
    if (lead < 0x80)
        return length;
    const uint32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The last character is kept only if it has as many bytes as its lead announces. For "a" E2 82
    // (length 3), the lead E2 needs 3 bytes but only 2 are present, so the result is 1.
    return length - (start - 1) >= needed ? length : start - 1;
}

int32_t FromWide(const char16_t* wide, char* text, uint32_t capacity) {
    uint32_t units = 0;
    while (wide[units] != 0)
        ++units;
    return FromWideUnits(wide, units, text, capacity);
}

} // namespace utf8
