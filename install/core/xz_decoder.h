// The xz payload's decoder: the container (stream header and footer, block headers, the index,
// stream padding, concatenated streams), the block checks (none, CRC-32, CRC-64), the LZMA2 chunks
// and the LZMA decoder behind them, and the x86 branch filter. The whole payload lies in memory
// (the package's view), so the decoder never waits for input: it stops only when the caller's
// buffer is full, and resumes there.
//
// Results: every routine that can fail returns 0 on success and 1 after it reported the failure
// through ReportError (seam.h), caption IDS_CAPTION_EXTRACT, as the gzip road does. The format's
// failures map onto the message table so:
//   IDS_PREMATURE_END   the payload ends inside a header, a chunk, a check, the index or the footer
//   IDS_NOT_GZIP        the first stream header's magic bytes are not xz's
//   IDS_CRC_ERROR       a block's check differs, or the CRC-32 of a stream header, block header,
//                       index or footer
//   IDS_BAD_LENGTH      the index or the footer disagrees with the blocks (record count, sizes,
//                       backward size, stream flags), or a block's stated sizes with its data
//   IDS_BAD_METHOD      a check the stub does not verify (SHA-256, reserved ids), a filter other
//                       than LZMA2 with an optional x86 branch filter before it
//   IDS_UNKNOWN_FLAGS   reserved bits set in stream or block flags, non-zero header padding
//   IDS_BAD_BLOCK       a dictionary larger than kXzDictionaryLimit (refused before allocating)
//   IDS_INVALID_DATA    everything else: LZMA2 control bytes, LZMA data, padding, trailing bytes
//   IDS_NO_MEMORY       an allocation failed (with the system's error)
#pragma once

#include "payload.h"

// The largest dictionary a payload may ask for: 64 MiB, what the largest presets use. Checked
// against a block's LZMA2 properties before anything is allocated for it.
constexpr u32 kXzDictionaryLimit = 64u << 20;

// ---- CRC-64 (ECMA-182, reflected), the xz check id 4 -----------------------------------------
// The CRC-64 of buffer[0 .. count) continued from crc (0 for a new one).
u64 Crc64(u64 crc, const u8* buffer, unsigned count);

// ---- LZMA and LZMA2
// ------------------------------------------------------------------------------ Probabilities of
// one LZMA state: 11-bit fractions, all 1024 after a state reset.
constexpr unsigned kLzmaStates = 12;
constexpr unsigned kLzmaMaxPositionStates = 16; // pb at most 4
struct LzmaLengthModel {
    u16 choice;
    u16 choice2;
    u16 low[kLzmaMaxPositionStates][8];
    u16 mid[kLzmaMaxPositionStates][8];
    u16 high[256];
};
struct LzmaModel {
    u16 isMatch[kLzmaStates][kLzmaMaxPositionStates];
    u16 isRep[kLzmaStates];
    u16 isRepG0[kLzmaStates];
    u16 isRepG1[kLzmaStates];
    u16 isRepG2[kLzmaStates];
    u16 isRep0Long[kLzmaStates][kLzmaMaxPositionStates];
    u16 slot[4][64];
    u16 special[114]; // distance slots 4..13: their reverse bit trees, one behind the other
    u16 align[16];
    LzmaLengthModel matchLength;
    LzmaLengthModel repLength;
    u16 literal[0x300 << 4]; // lc + lp at most 4 in LZMA2
};

// Bytes one LZMA symbol may take from the input at most (48: a match with 26 direct bits), with
// room: while more than this are left in a chunk the decoder reads without testing the end.
constexpr unsigned kLzmaSymbolInput = 64;

struct LzmaDecoder {
    // Dictionary: a ring of dictionarySize bytes (a multiple of 16) in a block of
    // dictionaryCapacity bytes; position counts from the last dictionary reset modulo
    // dictionarySize (its low bits are the position state); full is how many bytes behind position
    // hold data.
    u8* dictionary;
    u32 dictionaryCapacity;
    u32 dictionarySize;
    u32 position;
    u32 full;

    // Range decoder over the current chunk; inputLimit is the chunk's end less kLzmaSymbolInput,
    // or, in the chunk's last bytes, the end of the copy in tail.
    u32 range;
    u32 code;
    const u8* input;
    const u8* inputLimit;
    const u8* chunkEnd; // in the payload
    u32 inTail;

    // LZMA state.
    u32 state;
    u32 rep0, rep1, rep2, rep3;
    u32 pendingLength; // of a match cut by the end of the output
    unsigned lc, lp, pb;

    // LZMA2.
    u32 chunkRemaining; // uncompressed bytes left in the current chunk
    u32 chunkIsLzma;    // else the chunk is stored
    u32 needDictionaryReset;
    u32 needProperties;

    u8 tail[2 * kLzmaSymbolInput];
    LzmaModel model;
};

// ---- The xz container
// ----------------------------------------------------------------------------
enum XzPhase : u32 {
    kXzStreamHeader,
    kXzBlockOrIndex,
    kXzBlockData,
    kXzStreamPadding,
    kXzEnded,
};

struct XzDecoder {
    const u8* start;  // first byte of the payload
    const u8* cursor; // next container byte (during a chunk: the chunk's end)
    const u8* end;    // end of the payload

    XzPhase phase;
    u32 checkType; // of the current stream
    u8 streamFlags[2];

    // The current block.
    const u8* blockStart;
    const u8* blockDataStart;
    u64 statedCompressed;   // ~0 when the header does not state it
    u64 statedUncompressed; // ~0 when the header does not state it
    u64 blockOut;
    u32 branchFilter;   // x86 branch conversion in front of LZMA2
    u32 branchPosition; // the filter's position counter
    u32 branchMask;     // its state (prev_mask of the format's description)
    u32 branchPrevious; // position of the last E8/E9 byte seen
    u32 branchHeld;     // bytes at heldBytes not yet converted (at most 4)
    u8 heldBytes[8];
    u32 crc32; // CRC-32 check register (reflected, inverted)
    u64 crc64;

    // The blocks of the current stream, summed for comparison with its index.
    u64 blockCount;
    u64 unpaddedSum;
    u64 uncompressedSum;
    u64 recordHash;

    LzmaDecoder lzma;
};

// Whether data[0 .. n) begins with the xz stream header's magic bytes.
bool IsXzPayload(const u8* data, u32 n);
// Starts decoding the payload data[0 .. n): allocates the decoder (the dictionary comes with the
// first block) and reads the first stream header.
unsigned XzOpen(XzDecoder** decoder, const u8* data, u32 n);
// Decodes into output[0 .. capacity) (capacity at least 16); *produced receives the bytes written.
// Fewer than capacity only when the payload has ended: XzEnded tells.
unsigned XzRead(XzDecoder* decoder, u8* output, unsigned capacity, unsigned* produced);
bool XzEnded(const XzDecoder* decoder);
// How far into the payload the decoder has read, for the progress percentage.
const u8* XzInputPosition(const XzDecoder* decoder);
// Releases the decoder and its dictionary; null is accepted.
void XzClose(XzDecoder* decoder);

// Internal to the decoder: the LZMA2 layer (lzma_decoder.cpp) for xz_decoder.cpp.
// Prepares a block's LZMA2 decoder: dictionary property byte checked against the limit, the
// dictionary (re)allocated for it; uncompressed is the block's stated size or ~0.
unsigned Lzma2Start(LzmaDecoder* lzma, u32 property, u64 uncompressed);
// Decodes the block's LZMA2 data at *cursor (up to end) into output; *produced receives the count.
// *finished is set when the end-of-data chunk has been read (cursor is then behind it). limit is
// how many bytes the block may still produce (its stated size), ~0 when unknown.
unsigned Lzma2Read(LzmaDecoder* lzma, const u8** cursor, const u8* end, u8* output,
                   unsigned capacity, u64 limit, unsigned* produced, bool* finished);
void Lzma2Free(LzmaDecoder* lzma);
