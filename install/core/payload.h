// install's portable payload core: Huffman tables, DEFLATE decoder, decompressed stream with the
// gzip trailer, gzip header, the PE arithmetic that finds the payload, the tar reader, and the
// progress hooks. Results are CoreResult values (payload_types.h): every routine that can fail
// returns kDone or kReported, unless its declaration names others.
#pragma once

#include "extraction_state.h"
#include "messages.h"
#include "seam.h"

// ---- Huffman table builder -------------------------------------------------------------------
// op values of a DecodeEntry.
constexpr u8 kOpLiteral = 16;    // literal, or any symbol of the code-length code
constexpr u8 kOpEndOfBlock = 15; // symbol 256
constexpr u8 kOpInvalid = 99;    // no symbol has this code
// 0..13: base value followed by op extra bits; 17..32: link to a sub-table indexed by op-16 bits.

// kDone (complete; a code without any length has a null table), kTableIncomplete (built; the
// caller releases it if it rejects it), kTableInvalid (over-subscribed, a length above 16, or a
// base list missing; nothing allocated) or kReported (IDS_NO_MEMORY; nothing allocated).
CoreResult BuildHuffmanTable(const u32* lengths, unsigned n, unsigned s, const u16* bases,
                             const u16* extras, DecodeEntry** table, unsigned* width);
void FreeHuffmanTable(DecodeEntry* table);

// Base and extra-bit lists of RFC 1951 3.2.5 (lengths: 29 + two invalid symbols 286, 287), filled
// by BuildBaseTables from the rule they follow rather than stored in the program; the decoder
// fills them before its first code is built.
extern u16 lengthBases[31];
extern u16 lengthExtras[31];
extern u16 distanceBases[30];
extern u16 distanceExtras[30];
void BuildBaseTables();

// ---- DEFLATE decoder ---------------------------------------------------------------------------
// kDone when the window is full or the current block has ended; kReported. A failed block leaves
// no table allocated.
CoreResult DecodeBlock();
// The block headers, read by DecodeBlock: kDone with the block's tables built (none for a stored
// block), or kReported, leaving what was built for DecodeBlock to release.
CoreResult ReadStoredHeader();
CoreResult SetupFixedCodes();
CoreResult ReadDynamicHeader();
// kWindowFull (the block goes on), kDone (the block has ended) or kReported.
CoreResult CopyStoredData();
CoreResult DecodeCompressedData(const DecodeEntry* lt, const DecodeEntry* dt, unsigned lw,
                                unsigned dw);
// Cleared by tests to run every symbol through the careful byte-at-a-time path, the reference the
// fast path must agree with.
extern bool decoderFastPath;
// Which compilation of the fast path runs (x86-64 only): 0 until the processor is asked, then 1
// plain or 2 for BMI2. Tests set 1 to run the plain one on processors that have BMI2.
extern u8 decoderBmi2;
// Forward copy: a match longer than its distance repeats the bytes it has just written.
void CopyBytes(u8* destination, const u8* source, unsigned count);

// ---- Decompressed stream and gzip trailer ------------------------------------------------------
// The window-full being decoded and handed out (see ExtractionState::window).
inline u8* CurrentWindow() {
    return extraction.window + kWindowSize;
}

CoreResult OpenStream(const u8* data, u32 n);
// The stream over a payload told apart by its magic bytes: an xz stream (OpenXzStream), else a
// gzip member, its header checked (ParseGzipHeader) before OpenStream. kDone or kReported.
CoreResult OpenPayload(const u8* data, u32 n);
CoreResult OpenXzStream(const u8* data, u32 n);
// A stub's image names the payload it reads: this prefix, then "gzip" or "xz" and a NUL. mkinstall
// pack looks for it to refuse a stub that could not read the package it would make.
#define KIT_PAYLOAD_MARK "KitStubPayload="
// destination null: skip. kDone (all delivered), kStreamEnded or kReported.
CoreResult ReadStream(unsigned count, u8* destination);
// Checks the gzip trailer behind the data: IDS_CRC_ERROR, IDS_BAD_LENGTH.
CoreResult FinishStream();
// The CRC-32 register of the stream: reset, fed, read. UpdateCrc returns the CRC-32 of all bytes
// since the reset, as CurrentCrc does.
void ResetCrc();
u32 UpdateCrc(const u8* buffer, unsigned count);
u32 CurrentCrc();
// A CRC-32 register (0xFFFFFFFF to start, inverted for the result) continued over buffer, apart
// from the stream's own: the xz road's checks. Needs the tables of a ResetCrc before.
u32 ContinueCrc(u32 crcRegister, const u8* buffer, unsigned count);

// ---- Payload locator and gzip header -----------------------------------------------------------
// Finds the payload behind the executable image held in view[0 .. fileSize): checks "MZ"
// (IDS_NO_MZ) and "PE\0\0" (IDS_NO_PE, also for headers cut off by the end of the file), and sets
// cursor/remaining to the bytes behind the image's last section up to a signature's certificate
// table, or to the end of the file when there is none (remaining 0 when the image reaches beyond
// that). Failures under IDS_CAPTION.
CoreResult LocateImageEnd(const u8* view, u32 fileSize, const u8** cursor, u32* remaining);
// Checks and skips the gzip member header; failures under IDS_CAPTION_EXTRACT. A header cut off by
// the end of the file reports IDS_NOT_GZIP.
CoreResult ParseGzipHeader(const u8** cursor, u32* remaining);

// ---- Tar extractor -----------------------------------------------------------------------------
constexpr u32 kOctalInvalid = 0xFFFFFFFFu;
u32 ParseOctalField(unsigned width, const char* field);
// Whether an entry name lands inside the extraction directory and is one Windows can create
// (mkinstall asks the same before it packs a name).
bool SafeEntryName(const char* name);
// FILETIME of a Unix time, exact in 64 bits.
void UnixTimeToFileTime(u32 mtime, u32* low, u32* high);
// Reads the archive to its end-of-archive record, or to the end of the stream when it has none,
// creating every entry in the current directory.
CoreResult ExtractTar();

// ---- Reporting hooks and string routines -------------------------------------------------------
void ProgressHook(const u8* start, const u8* end, const u8* current);
void FileNameHook(const char* name);

void StrCopy(char* destination, const char* source);
void StrCopyN(char* destination, const char* source, unsigned n); // no terminator if cut
void StrAppend(char* destination, const char* source);
unsigned StrLength(const char* text);
int StrCompare(const char* a, const char* b); // unsigned bytes; -1, 0 or 1
