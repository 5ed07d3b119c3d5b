// Carry-less multiplication of 128-bit blocks, the step both checksums fold their input with
// (CRC-32 of the gzip road, CRC-64 of the xz road): x86 processors with PCLMULQDQ only. Included by
// the files that fold, inside their x86 sections.
#pragma once

typedef long long Lanes __attribute__((vector_size(16)));

#define KIT_FOLDING_TARGET __attribute__((target("sse2,pclmul")))

// A block times the two halves of a folding constant, the products added: the block folded on.
KIT_FOLDING_TARGET inline Lanes Fold(Lanes block, Lanes by) {
    return __builtin_ia32_pclmulqdq128(block, by, 0x00) ^
           __builtin_ia32_pclmulqdq128(block, by, 0x11);
}

KIT_FOLDING_TARGET inline Lanes LoadLanes(const unsigned char* p) {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// CPUID leaf 1, ECX bit 1.
inline bool HasCarrylessMultiply() {
    unsigned a = 1, b, c, d;
    __asm__("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
    return (c >> 1) & 1;
}
