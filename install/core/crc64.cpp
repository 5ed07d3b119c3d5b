// CRC-64 of ECMA-182 in the reflected order (polynomial 0xC96C5795D7870F42), the xz check id 4.
// Eight tables so that eight bytes take eight independent lookups per step; built on the first
// use rather than stored, to keep 16 KiB of constants out of install.exe. The first use comes from
// the worker thread alone, before the check of the first block.
#include "xz_decoder.h"

namespace {

constexpr u64 kPolynomial = 0xC96C5795D7870F42ull;
constexpr int kSlices = 8;
u64 crc64Tables[kSlices][256];
bool crc64TablesReady;

void BuildCrc64Tables() {
    for (u32 n = 0; n < 256; ++n) {
        u64 c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? kPolynomial ^ (c >> 1) : c >> 1;
        crc64Tables[0][n] = c;
    }
    for (u32 n = 0; n < 256; ++n) {
        for (int t = 1; t < kSlices; ++t)
            crc64Tables[t][n] =
                crc64Tables[0][crc64Tables[t - 1][n] & 0xFF] ^ (crc64Tables[t - 1][n] >> 8);
    }
    crc64TablesReady = true;
}

inline u32 Load32(const u8* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

} // namespace

u64 Crc64(u64 crc, const u8* buffer, unsigned count) {
    if (!crc64TablesReady)
        BuildCrc64Tables();
    u64 c = ~crc;
    while (count >= 8) {
        u32 low = static_cast<u32>(c) ^ Load32(buffer);
        u32 high = static_cast<u32>(c >> 32) ^ Load32(buffer + 4);
        c = crc64Tables[7][low & 0xFF] ^ crc64Tables[6][(low >> 8) & 0xFF] ^
            crc64Tables[5][(low >> 16) & 0xFF] ^ crc64Tables[4][low >> 24] ^
            crc64Tables[3][high & 0xFF] ^ crc64Tables[2][(high >> 8) & 0xFF] ^
            crc64Tables[1][(high >> 16) & 0xFF] ^ crc64Tables[0][high >> 24];
        buffer += 8;
        count -= 8;
    }
    while (count-- > 0)
        c = crc64Tables[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
    return ~c;
}
