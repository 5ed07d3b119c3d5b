// Fixed-width types and constants shared by install's core and its platform seam. The core is
// built freestanding (no C runtime in install.exe), so nothing here needs a library header.
#pragma once

#include "utf8.h"

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed int i32;

static_assert(sizeof(u16) == 2 && sizeof(u32) == 4 && sizeof(u64) == 8, "fixed widths");

// The results of install's core: one vocabulary for every routine of the core and the seam that
// can fail or stop early. kDone and kReported are what most of them return; each other value
// belongs to the routines named beside it, and every declaration says which values it returns.
// A failure is reported once, where it is found: kReported tells each caller above that there is
// nothing left to show, only to stop.
enum CoreResult : unsigned {
    kDone = 0,     // what was asked is done (a block decoder: its block has ended)
    kReported = 1, // failed, and ReportError has shown why
    kWindowFull,   // CopyStoredData, DecodeCompressedData: the window is full, the block goes on
    kFastLeft,     // the fast path: its entry condition no longer holds, the careful path goes on
    kStreamEnded,  // ReadStream: the stream ended before the bytes asked for; nothing reported
    kTableIncomplete, // BuildHuffmanTable: built, but the codes leave part of the code space free
    kTableInvalid,    // BuildHuffmanTable: an over-subscribed code, or a symbol it cannot place;
                      // nothing allocated, nothing reported
};

// A path buffer: the UTF-8 bytes of the longest path Windows accepts (259 UTF-16 units), the
// terminator included. Whether a path fits is judged in UTF-16 units, where it is converted.
constexpr unsigned kPathSize = utf8::kPathBytes;

// n / d for a divisor no wider than an address. On i686 the compiler would bring in a general
// 64-by-64-bit division routine from libgcc; a 32-bit divisor needs only two hardware divisions
// (high half, then remainder and low half), which give the same quotient.
inline u64 DivideWide(u64 n, __UINTPTR_TYPE__ d) {
#if defined(__i386__) && defined(__GNUC__)
    u32 high = static_cast<u32>(n >> 32);
    u32 quotientHigh = high / d;
    u32 remainder = high % d;
    u32 quotientLow;
    __asm__("divl %4"
            : "=a"(quotientLow), "=d"(remainder)
            : "a"(static_cast<u32>(n)), "d"(remainder), "rm"(d));
    return static_cast<u64>(quotientHigh) << 32 | quotientLow;
#else
    return n / d;
#endif
}

// FILE_ATTRIBUTE_* values the tar reader asks for.
constexpr unsigned kAttributeReadOnly = 0x01;
constexpr unsigned kAttributeArchive = 0x20;

// Window messages posted to the progress dialog (WM_USER + 1000 ...).
enum ExtractMessage : unsigned {
    WM_EXTRACT_DONE = 0x400 + 1000,
    WM_EXTRACT_PROGRESS = 0x400 + 1001,
    WM_EXTRACT_FILE = 0x400 + 1002,
};
