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

// Slicing by eight from register c; returns the register.
u64 Crc64BySlices(u64 c, const u8* buffer, unsigned count) {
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
    return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KIT_CRC64_FOLDING 1
#include "carryless.h"
// Carry-less multiplication folds sixteen bytes at a time onto the bytes further on, as the
// stream's CRC-32 does: a block B folds onto the one k blocks on as B * x^(128k) mod P, its first
// eight bytes times x^(128k+64), its last eight times x^(128k). In the reflected order the
// product of two 64-bit lanes has its x^0 one place before the block's, so each constant is the
// power less one. Four blocks in flight hide the multiplication's latency. 64-bit builds only:
// the x86 stub keeps the tables alone, for its size.
u64 crc64Fold[4]; // by four blocks (lanes 0, 1), by one block (lanes 2, 3)
u8 crc64Folding; // 0 until the processor is asked, then 1 without carry-less multiplication, 2 with

u64 PowerOfX(unsigned n) {
    u64 r = 1ull << 63;
    while (n-- > 0)
        r = r & 1 ? (r >> 1) ^ kPolynomial : r >> 1;
    return r;
}

// count is at least 64. Returns the register.
KIT_FOLDING_TARGET u64 Crc64ByFolding(u64 c, const u8* buffer, unsigned count) {
    const Lanes by4 = {static_cast<long long>(crc64Fold[0]), static_cast<long long>(crc64Fold[1])};
    const Lanes by1 = {static_cast<long long>(crc64Fold[2]), static_cast<long long>(crc64Fold[3])};
    const Lanes start = {static_cast<long long>(c), 0};
    Lanes x0 = LoadLanes(buffer) ^ start, x1 = LoadLanes(buffer + 16), x2 = LoadLanes(buffer + 32),
          x3 = LoadLanes(buffer + 48);
    for (buffer += 64, count -= 64; count >= 64; buffer += 64, count -= 64) {
        x0 = Fold(x0, by4) ^ LoadLanes(buffer);
        x1 = Fold(x1, by4) ^ LoadLanes(buffer + 16);
        x2 = Fold(x2, by4) ^ LoadLanes(buffer + 32);
        x3 = Fold(x3, by4) ^ LoadLanes(buffer + 48);
    }
    Lanes x = Fold(Fold(Fold(x0, by1) ^ x1, by1) ^ x2, by1) ^ x3;
    for (; count >= 16; buffer += 16, count -= 16)
        x = Fold(x, by1) ^ LoadLanes(buffer);
    u8 last[16];
    __builtin_memcpy(last, &x, sizeof last);
    return Crc64BySlices(Crc64BySlices(0, last, 16), buffer, count);
}

bool CanFold() {
    if (crc64Folding == 0) {
        crc64Fold[0] = PowerOfX(4 * 128 + 64 - 1);
        crc64Fold[1] = PowerOfX(4 * 128 - 1);
        crc64Fold[2] = PowerOfX(128 + 64 - 1);
        crc64Fold[3] = PowerOfX(128 - 1);
        crc64Folding = HasCarrylessMultiply() ? 2 : 1;
    }
    return crc64Folding == 2;
}
#endif

} // namespace

u64 Crc64(u64 crc, const u8* buffer, unsigned count) {
    if (!crc64TablesReady)
        BuildCrc64Tables();
#if KIT_CRC64_FOLDING
    if (count >= 64 && CanFold())
        return ~Crc64ByFolding(~crc, buffer, count);
#endif
    return ~Crc64BySlices(~crc, buffer, count);
}
