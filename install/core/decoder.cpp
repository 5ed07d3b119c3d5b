// DEFLATE decoder (RFC 1951), resumable: it decodes into the 32 KiB window and stops when the
// window is full, wherever it is (between blocks, inside a stored or coded block, inside a match),
// continuing exactly there once the stream layer has handed the window out. The window-full handed
// out before lies just below the current one, so that a match's source is always one piece.
//
// Two paths produce the same bytes and the same messages. The careful path fetches one byte at a
// time and calls the progress hook and checks for the end of input and Cancel at every refill
// point. The fast path (DecodeFast) runs only while at least kFastInput bytes of input and a few
// bytes of window remain, so that no refill can reach past inputEnd: there it reads whole words,
// decodes several literals per refill, copies matches a word at a time into the slack behind them,
// cuts a match at the window's end as the careful path does, checks Cancel when it starts and
// after the progress hook, and calls the hook only when the input position crosses the byte where
// the percentage changes.
//
// Whether a byte after inputEnd is wanted does not depend on how far ahead bytes were fetched: a
// refill for n bits at a point where c bits have been consumed fails exactly when c + n exceeds the
// bits up to inputEnd. Both paths test that at the same refill points with the same n.
#include "payload.h"

namespace {

ExtractionState& e = extraction;

constexpr unsigned kLitWidth = 9;
constexpr unsigned kDistWidth = 6;
constexpr unsigned kWordBits = sizeof(BitWord) * 8;
// Input the fast path keeps in reserve: a refill loads one word at inputCursor and advances by less
// than a word; one symbol of the fast loop refills at most twice on 64-bit targets and five times
// on 32-bit ones.
constexpr unsigned kFastInput = 40;
// The most bytes a dynamic block's header takes: 14 bits of counts, 19 lengths of 3 bits, 316 code
// lengths of at most 7 bits each (a repeat takes fewer per length), rounded up.
constexpr unsigned kMaxHeaderBytes = 320;

const u8 kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

typedef __UINTPTR_TYPE__ Address;

inline Address AddressOf(const u8* p) {
    return reinterpret_cast<Address>(p);
}

inline BitWord LowBits(BitWord word, unsigned n) {
    return word & ((static_cast<BitWord>(1) << n) - 1);
}

// The valid bits of a buffer holding count bits (count may be the whole word).
inline BitWord KeepBits(BitWord word, unsigned count) {
    return count >= kWordBits ? word : LowBits(word, count);
}

inline BitWord LoadWord(const u8* p) {
    BitWord word;
    __builtin_memcpy(&word, p, sizeof word); // little-endian targets only
    return word;
}

// The input byte up to which a one-byte-at-a-time reader would have fetched after a refill for n
// bits: the percentage is reported against it, so it does not depend on read-ahead.
void NoteRequest(unsigned n) {
    Address consumed = (AddressOf(e.inputCursor) - AddressOf(e.inputStart)) * 8 - e.bitCount;
    Address wanted = AddressOf(e.inputStart) + (consumed + n + 7) / 8;
    Address limit = AddressOf(e.inputEnd) + 1;
    if (limit < AddressOf(e.inputStart))
        limit = AddressOf(e.inputStart);
    if (wanted > limit)
        wanted = limit;
    if (wanted > AddressOf(e.progressCursor))
        e.progressCursor = reinterpret_cast<const u8*>(wanted);
}

// Calls the hook when the percentage may have changed: the reported position passed the threshold,
// or someone reset lastPercent since the threshold was computed.
void UpdateProgress() {
    if (AddressOf(e.progressCursor) < AddressOf(e.progressThreshold) &&
        e.lastPercent == e.thresholdPercent)
        return;
    ProgressHook(e.inputStart, e.inputEnd, e.progressCursor);
    u32 percent = e.lastPercent;
    e.thresholdPercent = percent;
    if (AddressOf(e.inputEnd) <= AddressOf(e.inputStart)) {
        e.progressThreshold = reinterpret_cast<const u8*>(~static_cast<Address>(0));
        return;
    }
    u64 span = AddressOf(e.inputEnd) - AddressOf(e.inputStart);
    u64 next = DivideWide((static_cast<u64>(percent) + 1) * span + 99, 100);
    e.progressThreshold = reinterpret_cast<const u8*>(AddressOf(e.inputStart) + next);
}

CoreResult RefillBits(unsigned n) {
    while (e.bitCount < n) {
        if (AddressOf(e.inputCursor) > AddressOf(e.inputEnd))
            e.prematureEnd = 1;
        else
            e.bitBuffer |= static_cast<BitWord>(*e.inputCursor++) << e.bitCount;
        e.bitCount += 8;
    }
    if (e.quietRefills)
        return kDone;
    NoteRequest(n);
    UpdateProgress();
    if (e.prematureEnd)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_PREMATURE_END, 0);
    if (e.cancelRequested)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_CANCELLED, 0);
    return kDone;
}

inline unsigned PeekBits(unsigned n) {
    return static_cast<unsigned>(LowBits(e.bitBuffer, n));
}

inline void DropBits(unsigned n) {
    e.bitBuffer >>= n;
    e.bitCount -= n;
}

CoreResult InvalidData() {
    return ReportError(IDS_CAPTION_EXTRACT, IDS_INVALID_DATA, 0);
}

// Looks up one symbol after the caller's refill for width bits. A code whose lengths are all zero
// has no table: any symbol read from it is invalid data.
CoreResult ResolveSymbol(const DecodeEntry* table, unsigned width, DecodeEntry* result) {
    if (!table)
        return InvalidData();
    DecodeEntry entry = table[PeekBits(width)];
    while (entry.op > 16) {
        if (entry.op == kOpInvalid)
            return InvalidData();
        DropBits(entry.bits);
        unsigned j = entry.op - 16u;
        if (RefillBits(j))
            return kReported;
        entry = table[entry.value + PeekBits(j)];
    }
    DropBits(entry.bits);
    *result = entry;
    return kDone;
}

// Copies the rest of the current match from source, counted from window (the previous window-full
// first), up to the window's end.
void CopyMatch(unsigned source) {
    unsigned run = kWindowSize - e.windowFill;
    if (run > e.copyLength)
        run = e.copyLength;
    CopyBytes(CurrentWindow() + e.windowFill, e.window + source, run);
    e.copyLength -= run;
    e.windowFill += run;
    e.copySource = source + run;
}

// A match may not reach before the first byte ever written: the window is not cleared, so such a
// distance would copy stale memory.
inline bool DistanceValid(unsigned distance, unsigned fill) {
    return distance <= fill || e.windowWrapped;
}

// Bits a word-wide refill guarantees, and the first-level literals decoded per refill: each takes
// at most kLitWidth bits, and the entry after the last of them is looked up before the next refill.
constexpr unsigned kRefillBits = kWordBits - 8;
constexpr unsigned kLiteralsPerRefill = (kRefillBits - kLitWidth) / kLitWidth;
// What a whole match takes at most: length code and extra bits, distance code and extra bits.
constexpr unsigned kLengthBits = 15 + 5;
constexpr unsigned kMatchBits = kLengthBits + 15 + 13;
// Bytes of window the fast path needs free: the literals of one refill; a match that does not fit
// is cut at the window's end and left pending, as the careful path leaves it.
constexpr unsigned kFastWindow = kLiteralsPerRefill + 1;

// The last input position from which the fast path may start a refill: kFastInput bytes before
// the end of the input, 0 when the input is shorter than that altogether.
inline Address FastInputEnd() {
    return AddressOf(e.inputEnd) >= AddressOf(e.inputStart) + kFastInput
               ? AddressOf(e.inputEnd) + 1 - kFastInput
               : 0;
}

// The fast path's entry condition: at least kFastInput bytes of input from cursor on and more than
// kFastWindow bytes of window free behind fill.
inline bool FastPathFits(unsigned fill, Address cursor, Address fastEnd) {
    return fill < kWindowSize - kFastWindow && cursor <= fastEnd;
}

// Copies a match whose source lies wholly in memory already written (the history below the window
// included). Distances of a word or more go a word at a time and may write up to a word past the
// end; the first four words are unconditional, which covers most matches without a loop branch.
inline void CopyFastMatch(u8* out, unsigned distance, unsigned length) {
    const u8* from = out - distance;
    u8* stop = out + length;
    if (distance >= 8) {
        __builtin_memcpy(out, from, 8);
        __builtin_memcpy(out + 8, from + 8, 8);
        if (sizeof(BitWord) == 8) {
            __builtin_memcpy(out + 16, from + 16, 8);
            __builtin_memcpy(out + 24, from + 24, 8);
        }
        out += 4 * sizeof(BitWord);
        from += 4 * sizeof(BitWord);
        while (out < stop) {
            __builtin_memcpy(out, from, 8);
            out += 8;
            from += 8;
        }
    } else if (distance == 1) {
        u64 run = *from * 0x0101010101010101ull;
        do {
            __builtin_memcpy(out, &run, 8);
            out += 8;
        } while (out < stop);
    } else {
        do
            *out++ = *from++;
        while (out < stop);
    }
}

// The masks of a length's or a distance's extra bits (at most 13), by their number.
constexpr u16 kExtraMasks[14] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191};

// A table entry as one word: bits in the low byte, op in the next, value in the high half. Kept in
// one register, with the bit count ready for a shift.
typedef u32 FastEntry;

inline FastEntry LoadEntry(const DecodeEntry* table, BitWord index) {
    FastEntry entry;
    __builtin_memcpy(&entry, table + index, sizeof entry);
    return entry;
}

inline unsigned EntryBits(FastEntry entry) {
    return entry & 0xFF;
}

inline unsigned EntryOp(FastEntry entry) {
    return (entry >> 8) & 0xFF;
}

inline unsigned EntryValue(FastEntry entry) {
    return entry >> 16;
}

// Entered where FastPathFits holds, fastEnd being FastInputEnd(); leaves with kFastLeft as soon as
// it no longer holds, with the state written back, with kDone at the block's end, or kReported.
// Cancel is looked at on entry and whenever the progress hook was called, which is what can set it
// from this thread; another thread's request waits for at most a window-full.
__attribute__((always_inline)) inline CoreResult DecodeFastBody(const DecodeEntry* lt,
                                                                const DecodeEntry* dt, unsigned lw,
                                                                unsigned dw, Address fastEnd) {
    const u8* cursor = e.inputCursor;
    BitWord buffer = KeepBits(e.bitBuffer, e.bitCount);
    unsigned count = e.bitCount;
    u8* const window = CurrentWindow();
    u8* out = window + e.windowFill;
    // FastPathFits's window bound as a pointer, for the loop over symbols.
    u8* const outLimit = window + kWindowSize - kFastWindow;
    // A match may reach into the history once a window-full was handed out, never before the start.
    const u8* const earliest = e.windowWrapped ? e.window : window;
    Address threshold = AddressOf(e.progressThreshold);
    const BitWord litMask = (static_cast<BitWord>(1) << lw) - 1;
    const BitWord distMask = (static_cast<BitWord>(1) << dw) - 1;

    // Loads a word and keeps its whole bytes: bits above count may already hold the same input
    // bits, which the OR leaves as they are.
    auto refill = [&]() {
        buffer |= LoadWord(cursor) << count;
        cursor += (kWordBits - 1 - count) >> 3;
        count |= kRefillBits;
    };
    // Drops the entry's code and returns the extra bits behind it (op of them), in one shift. On
    // 32-bit targets the mask comes from a table: building it would take the shift register, which
    // the shifts of the bit buffer need, in a loop short of registers.
    auto take = [&](FastEntry entry) {
        unsigned code = EntryBits(entry);
        unsigned extra = EntryOp(entry);
        unsigned value = kWordBits == 32
                             ? static_cast<unsigned>(buffer >> code) & kExtraMasks[extra]
                             : static_cast<unsigned>(LowBits(buffer >> code, extra));
        buffer >>= code + extra;
        count -= code + extra;
        return value;
    };
    auto drop = [&](FastEntry entry) {
        buffer >>= EntryBits(entry);
        count -= EntryBits(entry);
    };
    auto sync = [&]() {
        e.inputCursor = cursor;
        e.bitBuffer = KeepBits(buffer, count);
        e.bitCount = count;
        e.windowFill = static_cast<unsigned>(out - window);
    };

    if (e.lastPercent != e.thresholdPercent)
        threshold = 0;
    if (e.cancelRequested)
        goto cancelled;
    refill();
    FastEntry entry;
    entry = LoadEntry(lt, buffer & litMask);
    while (FastPathFits(static_cast<unsigned>(out - window), AddressOf(cursor), fastEnd)) {
        if (AddressOf(cursor) >= threshold) {
            sync();
            NoteRequest(lw);
            UpdateProgress();
            threshold = AddressOf(e.progressThreshold);
            if (e.cancelRequested)
                goto cancelled;
        }
        // Symbols run on without the checks above until the input reaches the threshold (at least
        // one symbol, so that the position the hook is told of moves on): the entry condition with
        // the threshold folded into its input bound.
        const Address stopAt = threshold < fastEnd + 1 ? threshold : fastEnd + 1;
        do {
            // The entry was looked up with at least kLitWidth bits present; the refill keeps them.
            refill();
            if (kLiteralsPerRefill == 1 && EntryOp(entry) == kOpLiteral) {
                // One literal per refill: a loop of its own over a run of literals, with the
                // loop's bounds tested per literal, so that the register allocator gives this
                // loop the registers rather than the match path.
                for (;;) {
                    drop(entry);
                    u8 literal = static_cast<u8>(EntryValue(entry));
                    entry = LoadEntry(lt, buffer & litMask);
                    *out++ = literal;
                    if (EntryOp(entry) != kOpLiteral || out >= outLimit ||
                        AddressOf(cursor) >= stopAt)
                        break;
                    refill();
                }
                continue;
            }
            if (EntryOp(entry) == kOpLiteral) {
                unsigned i = 0;
                do {
                    drop(entry);
                    u8 literal = static_cast<u8>(EntryValue(entry));
                    entry = LoadEntry(lt, buffer & litMask);
                    *out++ = literal;
                } while (++i < kLiteralsPerRefill && EntryOp(entry) == kOpLiteral);
                continue;
            }
            // Lengths (op 0..13) go straight on; links, long literals, the end of the block and
            // invalid codes take one test between them.
            if (__builtin_expect(EntryOp(entry) > 13, 0)) {
                while (EntryOp(entry) > 16) {
                    if (EntryOp(entry) == kOpInvalid)
                        goto invalid;
                    drop(entry);
                    entry =
                        LoadEntry(lt, EntryValue(entry) + LowBits(buffer, EntryOp(entry) - 16u));
                }
                if (EntryOp(entry) == kOpLiteral) {
                    drop(entry);
                    *out++ = static_cast<u8>(EntryValue(entry));
                    entry = LoadEntry(lt, buffer & litMask);
                    continue;
                }
                if (EntryOp(entry) == kOpEndOfBlock) {
                    sync();
                    NoteRequest(lw);
                    UpdateProgress();
                    e.bitBuffer >>= EntryBits(entry);
                    e.bitCount -= EntryBits(entry);
                    return kDone;
                }
            }
            {
                // On 64-bit targets the refill above holds the whole match; 32-bit ones refill per
                // part, from the distance on.
                static_assert(kRefillBits >= kLengthBits, "a refill holds a length");
                unsigned length = EntryValue(entry) + take(entry);
                if (kRefillBits < kMatchBits)
                    refill();
                entry = LoadEntry(dt, buffer & distMask);
                while (__builtin_expect(EntryOp(entry) > 13, 0)) {
                    if (EntryOp(entry) == kOpInvalid)
                        goto invalid;
                    drop(entry);
                    entry =
                        LoadEntry(dt, EntryValue(entry) + LowBits(buffer, EntryOp(entry) - 16u));
                }
                if (kRefillBits < kMatchBits && count < EntryBits(entry) + EntryOp(entry))
                    refill();
                unsigned distance = EntryValue(entry) + take(entry);
                if (kRefillBits < kMatchBits + kLitWidth && count < kLitWidth)
                    refill();
                entry = LoadEntry(lt, buffer & litMask);
                if (__builtin_expect(AddressOf(out) - AddressOf(earliest) < distance, 0))
                    goto invalid;
                unsigned room = static_cast<unsigned>(window + kWindowSize - out);
                if (__builtin_expect(length > room, 0)) {
                    CopyFastMatch(out, distance, room);
                    e.copyLength = length - room;
                    e.copySource = static_cast<unsigned>(out + room - distance - e.window);
                    e.copyPending = 1;
                    out += room;
                    break;
                }
                CopyFastMatch(out, distance, length);
                out += length;
            }
        } while (out < outLimit && AddressOf(cursor) < stopAt);
    }
    sync();
    return kFastLeft;
invalid:
    sync();
    return InvalidData();
cancelled:
    sync();
    return ReportError(IDS_CAPTION_EXTRACT, IDS_CANCELLED, 0);
}

// GCC's vectoriser turns the word copies into vector loops with run-time overlap checks that cost
// more than they save on matches of a few dozen bytes.
#if defined(__GNUC__) && !defined(__clang__)
#define KIT_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#else
#define KIT_NO_VECTORIZE
#endif

KIT_NO_VECTORIZE CoreResult DecodeFastPlain(const DecodeEntry* lt, const DecodeEntry* dt,
                                            unsigned lw, unsigned dw, Address fastEnd) {
    return DecodeFastBody(lt, dt, lw, dw, fastEnd);
}

// Not in the 64-bit stub: a second copy of the fast path costs it 2 KiB of every package for a few
// per cent of a decode that the disk's writes outweigh there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
// x86-64 processors with BMI2 shift by a register without tying up CL and mask without building the
// mask: the same code, compiled for them once more and chosen at run time (CPUID leaf 7, EBX
// bit 8).
__attribute__((target("bmi2"))) KIT_NO_VECTORIZE CoreResult DecodeFastBmi2(const DecodeEntry* lt,
                                                                           const DecodeEntry* dt,
                                                                           unsigned lw, unsigned dw,
                                                                           Address fastEnd) {
    return DecodeFastBody(lt, dt, lw, dw, fastEnd);
}

bool HasBmi2() {
    unsigned a = 0, b, c, d;
    __asm__("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
    if (a < 7)
        return false;
    a = 7;
    c = 0;
    __asm__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
    return (b >> 8) & 1;
}

CoreResult DecodeFast(const DecodeEntry* lt, const DecodeEntry* dt, unsigned lw, unsigned dw,
                      Address fastEnd) {
    if (decoderBmi2 == 0)
        decoderBmi2 = HasBmi2() ? 2 : 1;
    return decoderBmi2 == 2 ? DecodeFastBmi2(lt, dt, lw, dw, fastEnd)
                            : DecodeFastPlain(lt, dt, lw, dw, fastEnd);
}
#else
inline CoreResult DecodeFast(const DecodeEntry* lt, const DecodeEntry* dt, unsigned lw, unsigned dw,
                             Address fastEnd) {
    return DecodeFastPlain(lt, dt, lw, dw, fastEnd);
}
#endif

// Builds the table of one code of the block into *table. A code that leaves part of its space
// free is refused unless incompleteAllowed; a refused table is released and left null, and a
// refused code is invalid data.
CoreResult BuildBlockCode(const u32* lengths, unsigned n, unsigned s, const u16* bases,
                          const u16* extras, DecodeEntry** table, unsigned* width,
                          bool incompleteAllowed) {
    CoreResult result = BuildHuffmanTable(lengths, n, s, bases, extras, table, width);
    if (result == kDone || (result == kTableIncomplete && incompleteAllowed))
        return kDone;
    if (result == kTableIncomplete)
        FreeHuffmanTable(*table);
    *table = nullptr;
    return result == kReported ? kReported : InvalidData();
}

// The tables go with their block, also when it failed: nothing stays allocated after a failure.
void ReleaseBlockTables() {
    FreeHuffmanTable(e.litTable);
    FreeHuffmanTable(e.distTable);
    e.litTable = nullptr;
    e.distTable = nullptr;
}

// The block's first bits and its header: kDone with the block's tables built, or kReported.
CoreResult ReadBlockHeader() {
    if (RefillBits(1))
        return kReported;
    e.lastBlock = PeekBits(1);
    DropBits(1);
    if (RefillBits(2))
        return kReported;
    e.blockType = PeekBits(2);
    DropBits(2);
    switch (e.blockType) {
    case 0:
        return ReadStoredHeader();
    case 1:
        return SetupFixedCodes();
    case 2:
        return ReadDynamicHeader();
    }
    return ReportError(IDS_CAPTION_EXTRACT, IDS_BAD_BLOCK, 0);
}

} // namespace

bool decoderFastPath = true;
u8 decoderBmi2;

void CopyBytes(u8* destination, const u8* source, unsigned count) {
    // Separate regions (the stream handing a window-full to its reader): the platform's own copy.
    if (AddressOf(destination) - AddressOf(source) >= count &&
        AddressOf(source) - AddressOf(destination) >= count) {
        __builtin_memcpy(destination, source, count);
        return;
    }
    // Whole words are safe whenever no word reads a byte this copy has yet to write: the source is
    // ahead of the destination, or at least a word behind it.
    if (AddressOf(source) > AddressOf(destination) ||
        AddressOf(destination) - AddressOf(source) >= 8) {
        while (count >= 8) {
            u64 word;
            __builtin_memcpy(&word, source, 8);
            __builtin_memcpy(destination, &word, 8);
            destination += 8;
            source += 8;
            count -= 8;
        }
    }
    while (count-- > 0)
        *destination++ = *source++;
}

CoreResult ReadStoredHeader() {
    DropBits(e.bitCount % 8);
    if (RefillBits(16))
        return kReported;
    unsigned length = PeekBits(16);
    DropBits(16);
    if (RefillBits(16))
        return kReported;
    if (length != (~PeekBits(16) & 0xFFFFu))
        return InvalidData();
    DropBits(16);
    e.storedRemaining = length;
    return kDone;
}

CoreResult CopyStoredData() {
    while (e.storedRemaining > 0 && e.windowFill < kWindowSize) {
        // Whole bytes straight from the input, as many as lie before inputEnd: a byte-wise reader
        // would fetch exactly these, one refill each, without reaching past the end.
        if (decoderFastPath && e.bitCount == 0 &&
            AddressOf(e.inputCursor) <= AddressOf(e.inputEnd)) {
            unsigned run = e.storedRemaining;
            if (run > kWindowSize - e.windowFill)
                run = kWindowSize - e.windowFill;
            Address available = AddressOf(e.inputEnd) + 1 - AddressOf(e.inputCursor);
            if (run > available)
                run = static_cast<unsigned>(available);
            // Stop where the percentage changes, so that every percentage is posted on its own.
            if (AddressOf(e.progressThreshold) > AddressOf(e.inputCursor) &&
                AddressOf(e.progressThreshold) - AddressOf(e.inputCursor) < run)
                run = static_cast<unsigned>(AddressOf(e.progressThreshold) -
                                            AddressOf(e.inputCursor));
            CopyBytes(CurrentWindow() + e.windowFill, e.inputCursor, run);
            e.inputCursor += run;
            e.windowFill += run;
            e.storedRemaining -= run;
            NoteRequest(0);
            UpdateProgress();
            if (e.cancelRequested)
                return ReportError(IDS_CAPTION_EXTRACT, IDS_CANCELLED, 0);
            continue;
        }
        --e.storedRemaining;
        if (RefillBits(8))
            return kReported;
        CurrentWindow()[e.windowFill++] = static_cast<u8>(PeekBits(8));
        DropBits(8);
    }
    return e.storedRemaining > 0 ? kWindowFull : kDone;
}

CoreResult SetupFixedCodes() {
    if (lengthBases[0] == 0)
        BuildBaseTables();
    u32 lengths[288];
    unsigned i = 0;
    for (; i < 144; ++i)
        lengths[i] = 8;
    for (; i < 256; ++i)
        lengths[i] = 9;
    for (; i < 280; ++i)
        lengths[i] = 7;
    for (; i < 288; ++i)
        lengths[i] = 8;
    e.litBits = 7;
    if (BuildBlockCode(lengths, 288, 257, lengthBases, lengthExtras, &e.litTable, &e.litBits,
                       false))
        return kReported;
    for (i = 0; i < 30; ++i)
        lengths[i] = 5;
    // Distance symbols 30 and 31 have codes but never occur.
    e.distBits = 5;
    return BuildBlockCode(lengths, 30, 0, distanceBases, distanceExtras, &e.distTable, &e.distBits,
                          true);
}

namespace {

// The counts, the code-length code and the lengths of a dynamic block's two codes, then the
// block's tables built.
CoreResult ReadDynamicLengths() {
    if (lengthBases[0] == 0)
        BuildBaseTables();
    if (RefillBits(5))
        return kReported;
    unsigned hlit = 257 + PeekBits(5);
    DropBits(5);
    if (RefillBits(5))
        return kReported;
    unsigned hdist = 1 + PeekBits(5);
    DropBits(5);
    if (RefillBits(4))
        return kReported;
    unsigned hclen = 4 + PeekBits(4);
    DropBits(4);
    if (hlit > 286 || hdist > 30)
        return InvalidData();

    u32 lengths[316];
    for (unsigned i = 0; i < 19; ++i)
        lengths[i] = 0;
    for (unsigned i = 0; i < hclen; ++i) {
        if (RefillBits(3))
            return kReported;
        lengths[kCodeLengthOrder[i]] = PeekBits(3);
        DropBits(3);
    }
    DecodeEntry* codeLengthTable = nullptr;
    unsigned width = 7;
    if (BuildBlockCode(lengths, 19, 19, nullptr, nullptr, &codeLengthTable, &width, false))
        return kReported;

    // Lengths of both codes in one run: a repeat may carry on from one into the other.
    unsigned total = hlit + hdist;
    unsigned stored = 0;
    unsigned last = 0;
    CoreResult failed = kDone;
    while (stored < total) {
        if (RefillBits(width) || !codeLengthTable) {
            failed = codeLengthTable ? kReported : InvalidData();
            break;
        }
        DecodeEntry entry = codeLengthTable[PeekBits(width)];
        DropBits(entry.bits);
        unsigned symbol = entry.value;
        if (symbol < 16) {
            lengths[stored++] = symbol;
            last = symbol;
            continue;
        }
        unsigned repeat;
        unsigned value = 0;
        if (symbol == 16) {
            if ((failed = RefillBits(2)) != 0)
                break;
            repeat = 3 + PeekBits(2);
            DropBits(2);
            value = last;
        } else if (symbol == 17) {
            if ((failed = RefillBits(3)) != 0)
                break;
            repeat = 3 + PeekBits(3);
            DropBits(3);
        } else {
            if ((failed = RefillBits(7)) != 0)
                break;
            repeat = 11 + PeekBits(7);
            DropBits(7);
        }
        if (stored + repeat > total) {
            failed = InvalidData();
            break;
        }
        while (repeat-- > 0)
            lengths[stored++] = value;
        last = value;
    }
    FreeHuffmanTable(codeLengthTable);
    if (failed)
        return kReported;

    e.litBits = kLitWidth;
    if (BuildBlockCode(lengths, hlit, 257, lengthBases, lengthExtras, &e.litTable, &e.litBits,
                       false))
        return kReported;
    e.distBits = kDistWidth;
    return BuildBlockCode(lengths + hlit, hdist, 0, distanceBases, distanceExtras, &e.distTable,
                          &e.distBits, false);
}

} // namespace

// Where the whole header lies before inputEnd and before the byte where the percentage changes,
// no refill of it can fail or call the progress hook, and Cancel, not requested now, is looked at
// again by the first refill after it: its refills only fetch. The careful refill notes each
// request's position; the furthest of them is where the last byte was fetched (a whole header
// always fetches: it is longer than the bit buffer), noted once at its end. After a damaged header
// nothing more is reported.
CoreResult ReadDynamicHeader() {
    e.quietRefills = decoderFastPath && !e.cancelRequested &&
                     e.lastPercent == e.thresholdPercent &&
                     AddressOf(e.inputCursor) + kMaxHeaderBytes <= AddressOf(e.inputEnd) + 1 &&
                     AddressOf(e.inputCursor) + kMaxHeaderBytes <= AddressOf(e.progressThreshold);
    CoreResult result = ReadDynamicLengths();
    if (e.quietRefills && result == kDone && AddressOf(e.inputCursor) > AddressOf(e.progressCursor))
        e.progressCursor = e.inputCursor;
    e.quietRefills = 0;
    return result;
}

CoreResult DecodeCompressedData(const DecodeEntry* lt, const DecodeEntry* dt, unsigned lw,
                                unsigned dw) {
    if (e.copyPending) {
        // The window-full it was reaching into has moved down to the history meanwhile.
        CopyMatch(e.copySource - kWindowSize);
        e.copyPending = 0;
    }
    const Address fastEnd = FastInputEnd();
    while (e.windowFill < kWindowSize) {
        if (decoderFastPath && lt &&
            FastPathFits(e.windowFill, AddressOf(e.inputCursor), fastEnd)) {
            // A block without distance codes gets a table whose one entry rejects any match.
            static const DecodeEntry kNoDistances = {0, kOpInvalid, 0};
            CoreResult result = dt ? DecodeFast(lt, dt, lw, dw, fastEnd)
                                   : DecodeFast(lt, &kNoDistances, lw, 0, fastEnd);
            if (result != kFastLeft)
                return result;
            if (e.windowFill >= kWindowSize)
                break;
        }
        DecodeEntry entry;
        if (RefillBits(lw) || ResolveSymbol(lt, lw, &entry))
            return kReported;
        if (entry.op == kOpLiteral) {
            CurrentWindow()[e.windowFill++] = static_cast<u8>(entry.value);
            continue;
        }
        if (entry.op == kOpEndOfBlock)
            return kDone;
        if (RefillBits(entry.op))
            return kReported;
        e.copyLength = entry.value + PeekBits(entry.op);
        DropBits(entry.op);
        if (RefillBits(dw) || ResolveSymbol(dt, dw, &entry) || RefillBits(entry.op))
            return kReported;
        unsigned distance = entry.value + PeekBits(entry.op);
        DropBits(entry.op);
        if (!DistanceValid(distance, e.windowFill))
            return InvalidData();
        CopyMatch(kWindowSize + e.windowFill - distance);
        if (e.windowFill == kWindowSize)
            e.copyPending = 1;
    }
    return kWindowFull;
}

CoreResult DecodeBlock() {
    CoreResult result = e.inBlock ? kDone : ReadBlockHeader();
    if (result == kDone) {
        e.inBlock = 1;
        result = e.blockType == 0
                     ? CopyStoredData()
                     : DecodeCompressedData(e.litTable, e.distTable, e.litBits, e.distBits);
    }
    if (result == kWindowFull)
        return kDone;
    ReleaseBlockTables();
    if (result == kReported)
        return kReported;
    e.inBlock = 0;
    return kDone;
}
