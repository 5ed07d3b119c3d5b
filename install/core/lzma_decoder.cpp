// LZMA2 chunks and the LZMA decoder behind them: the range decoder, the probability models, the
// dictionary. Every chunk states its sizes in its header, so its compressed bytes are known to lie
// in the payload before any is decoded; inside a chunk the range decoder reads without testing
// the end while more than kLzmaSymbolInput bytes are left, and from a zero-padded copy of the
// chunk's last bytes after that, so no symbol ever reads outside the payload.
#include "xz_decoder.h"

// The range decoder's steps are inlined into the symbol loop where the build is for speed; a
// build for size (the stub's -Os and -Oz) keeps them as calls, a third of the loop's code.
#if defined(__OPTIMIZE_SIZE__)
#define KIT_RANGE_INLINE inline
#else
#define KIT_RANGE_INLINE __attribute__((always_inline)) inline
#endif

namespace {

constexpr u32 kRangeTop = 1u << 24;
constexpr unsigned kProbabilityBits = 11;
constexpr u32 kProbabilityOne = 1u << kProbabilityBits;
constexpr unsigned kAdaptShift = 5;
constexpr u32 kInitialProbability = kProbabilityOne / 2;

// The state after a literal: short runs of literals take the state back towards 0.
constexpr u8 kStateAfterLiteral[kLzmaStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
constexpr u32 kFirstMatchedLiteralState = 7;

// LZMA2 control bytes.
constexpr u32 kControlEnd = 0x00;
constexpr u32 kControlStoredReset = 0x01;
constexpr u32 kControlStored = 0x02;
constexpr u32 kControlLzma = 0x80;
constexpr u32 kControlStateReset = 0xA0;
constexpr u32 kControlProperties = 0xC0;
constexpr u32 kControlDictionaryReset = 0xE0;
constexpr u32 kLargestLcLpPb = (4 * 5 + 4) * 9 + 8;

unsigned Fail(unsigned textId) {
    return ReportError(IDS_CAPTION_EXTRACT, textId, 0);
}

struct RangeDecoder {
    u32 range;
    u32 code;
    const u8* input;
};

KIT_RANGE_INLINE void Normalize(RangeDecoder& rc) {
    if (rc.range < kRangeTop) {
        rc.range <<= 8;
        rc.code = (rc.code << 8) | *rc.input++;
    }
}

KIT_RANGE_INLINE u32 DecodeBit(RangeDecoder& rc, u16* probability) {
    Normalize(rc);
    u32 p = *probability;
    u32 bound = (rc.range >> kProbabilityBits) * p;
    if (rc.code < bound) {
        rc.range = bound;
        *probability = static_cast<u16>(p + ((kProbabilityOne - p) >> kAdaptShift));
        return 0;
    }
    rc.range -= bound;
    rc.code -= bound;
    *probability = static_cast<u16>(p - (p >> kAdaptShift));
    return 1;
}

// A bit tree of depth bits, most significant bit first; probabilities from index 1.
KIT_RANGE_INLINE u32 DecodeTree(RangeDecoder& rc, u16* probabilities, unsigned bits) {
    u32 symbol = 1;
    for (unsigned i = 0; i < bits; ++i)
        symbol = (symbol << 1) | DecodeBit(rc, probabilities + symbol);
    return symbol - (1u << bits);
}

// A bit tree read least significant bit first, its probabilities at probabilities[base + 1 ..].
inline u32 DecodeReverseTree(RangeDecoder& rc, u16* probabilities, u32 base, unsigned bits) {
    u32 node = 1;
    u32 value = 0;
    for (unsigned i = 0; i < bits; ++i) {
        u32 bit = DecodeBit(rc, probabilities + (base + node));
        node = (node << 1) | bit;
        value |= bit << i;
    }
    return value;
}

// Bits of probability one half, as the encoder writes a distance's middle bits.
inline u32 DecodeDirectBits(RangeDecoder& rc, unsigned count) {
    u32 value = 0;
    do {
        Normalize(rc);
        rc.range >>= 1;
        rc.code -= rc.range;
        u32 borrow = 0u - (rc.code >> 31); // all ones when the bit is 0
        rc.code += rc.range & borrow;
        value = (value << 1) + (borrow + 1);
    } while (--count != 0);
    return value;
}

inline u32 DecodeLength(RangeDecoder& rc, LzmaLengthModel* model, u32 positionState) {
    if (!DecodeBit(rc, &model->choice))
        return 2 + DecodeTree(rc, model->low[positionState], 3);
    if (!DecodeBit(rc, &model->choice2))
        return 10 + DecodeTree(rc, model->mid[positionState], 3);
    return 18 + DecodeTree(rc, model->high, 8);
}

// The distance of a new match, less one (0xFFFFFFFF is the end marker, which LZMA2 forbids).
inline u32 DecodeDistance(RangeDecoder& rc, LzmaModel* model, u32 length) {
    u32 lengthState = length < 6 ? length - 2 : 3;
    u32 slot = DecodeTree(rc, model->slot[lengthState], 6);
    if (slot < 4)
        return slot;
    unsigned direct = (slot >> 1) - 1;
    u32 distance = (2 | (slot & 1)) << direct;
    if (slot < 14)
        return distance + DecodeReverseTree(rc, model->special, distance - slot - 1, direct);
    distance += DecodeDirectBits(rc, direct - 4) << 4;
    return distance + DecodeReverseTree(rc, model->align, 0, 4);
}

void ResetState(LzmaDecoder* d) {
    u16* probability = reinterpret_cast<u16*>(&d->model);
    unsigned count =
        static_cast<unsigned>(d->model.literal - probability) + (0x300u << (d->lc + d->lp));
    for (unsigned i = 0; i < count; ++i)
        probability[i] = kInitialProbability;
    d->state = 0;
    d->rep0 = d->rep1 = d->rep2 = d->rep3 = 0;
    d->pendingLength = 0;
}

void ResetDictionary(LzmaDecoder* d) {
    d->position = 0;
    d->full = 0;
    // The byte before the first is read as the literal context of the first literal: zero.
    d->dictionary[d->dictionarySize - 1] = 0;
}

// Moves the range decoder onto a zero-padded copy of the chunk's last bytes (fewer than
// kLzmaSymbolInput + 1 of them), so that a symbol may read up to kLzmaSymbolInput bytes on.
void EnterTail(LzmaDecoder* d, RangeDecoder& rc) {
    unsigned left = static_cast<unsigned>(d->chunkEnd - rc.input);
    for (unsigned i = 0; i < sizeof d->tail; ++i)
        d->tail[i] = i < left ? rc.input[i] : 0;
    rc.input = d->tail;
    d->inputLimit = d->tail + left;
    d->inTail = 1;
}

// Copies a match of length bytes from distance + 1 back, up to limit; the rest stays pending.
inline u32 CopyMatch(u8* dictionary, u32 dictionarySize, u32 position, u32 distance, u32 length,
                     u32 limit, u32* pending) {
    u32 count = limit - position;
    if (count > length)
        count = length;
    *pending = length - count;
    u32 source =
        position > distance ? position - distance - 1 : position + dictionarySize - distance - 1;
    u8* out = dictionary + position;
    if (source + count <= dictionarySize) {
        const u8* in = dictionary + source;
        u32 i = 0;
        if (distance >= 7) {
            // Eight bytes at a time: a source at least eight back never overlaps its word.
            for (; i + 8 <= count; i += 8) {
                u64 word;
                __builtin_memcpy(&word, in + i, 8);
                __builtin_memcpy(out + i, &word, 8);
            }
        }
        for (; i < count; ++i)
            out[i] = in[i];
    } else {
        for (u32 i = 0; i < count; ++i) {
            out[i] = dictionary[source++];
            if (source == dictionarySize)
                source = 0;
        }
    }
    return position + count;
}

// Decodes the current LZMA chunk's symbols into the dictionary until position reaches limit (at
// most the chunk's end and the ring's end). 0, or 1 for invalid data (not reported).
unsigned DecodeSymbols(LzmaDecoder* d, u32 limit) {
    u8* const dictionary = d->dictionary;
    const u32 dictionarySize = d->dictionarySize;
    const bool wrapped = d->full == dictionarySize;
    u32 position = d->position;
    if (d->pendingLength)
        position = CopyMatch(dictionary, dictionarySize, position, d->rep0, d->pendingLength, limit,
                             &d->pendingLength);

    RangeDecoder rc{d->range, d->code, d->input};
    const u8* inputLimit = d->inputLimit;
    u32 state = d->state;
    u32 rep0 = d->rep0, rep1 = d->rep1, rep2 = d->rep2, rep3 = d->rep3;
    u32 pending = 0;
    LzmaModel* const model = &d->model;
    const u32 positionMask = (1u << d->pb) - 1;
    const u32 literalPositionMask = (1u << d->lp) - 1;
    const unsigned lc = d->lc;
    unsigned invalid = 0;

    while (position < limit) {
        if (rc.input > inputLimit) {
            if (d->inTail) {
                invalid = 1; // the symbols went on past the chunk's compressed bytes
                break;
            }
            EnterTail(d, rc);
            inputLimit = d->inputLimit;
        }
        const u32 positionState = position & positionMask;
        if (!DecodeBit(rc, &model->isMatch[state][positionState])) {
            u32 previous = dictionary[(position ? position : dictionarySize) - 1];
            u16* probabilities =
                model->literal +
                0x300 * (((position & literalPositionMask) << lc) + (previous >> (8 - lc)));
            u32 symbol = 1;
            if (state < kFirstMatchedLiteralState) {
                for (unsigned i = 0; i < 8; ++i)
                    symbol = (symbol << 1) | DecodeBit(rc, probabilities + symbol);
            } else {
                // Bits agreeing with the byte at rep0 are coded with their own probabilities
                // until the first one that differs.
                u32 matchByte = dictionary[position > rep0 ? position - rep0 - 1
                                                           : position + dictionarySize - rep0 - 1];
                u32 offset = 0x100;
                do {
                    matchByte <<= 1;
                    u32 matchBit = matchByte & offset;
                    u32 bit = DecodeBit(rc, probabilities + offset + matchBit + symbol);
                    symbol = (symbol << 1) | bit;
                    offset &= bit ? matchBit : ~matchBit;
                } while (symbol < 0x100);
            }
            dictionary[position++] = static_cast<u8>(symbol);
            state = kStateAfterLiteral[state];
            continue;
        }
        u32 length;
        if (DecodeBit(rc, &model->isRep[state])) {
            if (position == 0 && !wrapped) {
                invalid = 1; // a repeated match with nothing behind it
                break;
            }
            if (!DecodeBit(rc, &model->isRepG0[state])) {
                if (!DecodeBit(rc, &model->isRep0Long[state][positionState])) {
                    // One byte from rep0.
                    state = state < kFirstMatchedLiteralState ? 9 : 11;
                    dictionary[position] =
                        dictionary[position > rep0 ? position - rep0 - 1
                                                   : position + dictionarySize - rep0 - 1];
                    ++position;
                    continue;
                }
            } else {
                u32 distance;
                if (!DecodeBit(rc, &model->isRepG1[state])) {
                    distance = rep1;
                } else {
                    if (!DecodeBit(rc, &model->isRepG2[state])) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = DecodeLength(rc, &model->repLength, positionState);
            state = state < kFirstMatchedLiteralState ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            length = DecodeLength(rc, &model->matchLength, positionState);
            state = state < kFirstMatchedLiteralState ? 7 : 10;
            rep0 = DecodeDistance(rc, model, length);
            if (rep0 >= (wrapped ? dictionarySize : position)) {
                invalid = 1; // before the data, or the end marker
                break;
            }
        }
        position = CopyMatch(dictionary, dictionarySize, position, rep0, length, limit, &pending);
        if (pending) {
            d->pendingLength = pending;
            break;
        }
    }

    d->range = rc.range;
    d->code = rc.code;
    d->input = rc.input;
    d->state = state;
    d->rep0 = rep0;
    d->rep1 = rep1;
    d->rep2 = rep2;
    d->rep3 = rep3;
    d->position = position;
    return invalid;
}

// Reads the next chunk's header at *cursor and prepares its decoding. *ended when it is the end of
// the LZMA2 data. limit: uncompressed bytes the block may still hold.
unsigned StartChunk(LzmaDecoder* d, const u8** cursor, const u8* end, u64 limit, bool* ended) {
    const u8* p = *cursor;
    if (p >= end)
        return Fail(IDS_PREMATURE_END);
    u32 control = p[0];
    if (control == kControlEnd) {
        *cursor = p + 1;
        *ended = true;
        return 0;
    }
    u32 headerSize = control >= kControlProperties ? 6 : control >= kControlLzma ? 5 : 3;
    if (control > kControlStored && control < kControlLzma)
        return Fail(IDS_INVALID_DATA);
    if (static_cast<u32>(end - p) < headerSize)
        return Fail(IDS_PREMATURE_END);
    u32 uncompressed;
    u32 compressed;
    if (control >= kControlLzma) {
        uncompressed = ((control & 0x1F) << 16 | p[1] << 8 | p[2]) + 1;
        compressed = (p[3] << 8 | p[4]) + 1;
    } else {
        uncompressed = compressed = (p[1] << 8 | p[2]) + 1;
    }
    if (static_cast<u32>(end - p) - headerSize < compressed)
        return Fail(IDS_PREMATURE_END);

    if (control >= kControlDictionaryReset || control == kControlStoredReset) {
        d->needProperties = 1;
        d->needDictionaryReset = 0;
        ResetDictionary(d);
    } else if (d->needDictionaryReset) {
        return Fail(IDS_INVALID_DATA);
    }
    if (control >= kControlLzma) {
        if (control >= kControlProperties) {
            u32 properties = p[5];
            if (properties > kLargestLcLpPb)
                return Fail(IDS_INVALID_DATA);
            d->lc = properties % 9;
            properties /= 9;
            d->lp = properties % 5;
            d->pb = properties / 5;
            if (d->lc + d->lp > 4)
                return Fail(IDS_INVALID_DATA);
            d->needProperties = 0;
            ResetState(d);
        } else if (d->needProperties) {
            return Fail(IDS_INVALID_DATA);
        } else if (control >= kControlStateReset) {
            ResetState(d);
        }
    }
    if (uncompressed > limit)
        return Fail(IDS_BAD_LENGTH);

    const u8* data = p + headerSize;
    d->chunkEnd = data + compressed;
    d->chunkRemaining = uncompressed;
    d->chunkIsLzma = control >= kControlLzma;
    *cursor = d->chunkEnd;
    if (!d->chunkIsLzma) {
        d->input = data;
        return 0;
    }
    // The range decoder's first byte is always zero; four more start its code.
    if (compressed < 5 || data[0] != 0)
        return Fail(IDS_INVALID_DATA);
    d->range = 0xFFFFFFFFu;
    d->code = static_cast<u32>(data[1]) << 24 | data[2] << 16 | data[3] << 8 | data[4];
    RangeDecoder rc{d->range, d->code, data + 5};
    d->inTail = 0;
    if (compressed - 5 > kLzmaSymbolInput)
        d->inputLimit = d->chunkEnd - kLzmaSymbolInput;
    else
        EnterTail(d, rc);
    d->input = rc.input;
    return 0;
}

// A finished LZMA chunk has no match left over, and the range decoder, normalised once more as
// after every symbol, has used exactly the chunk's bytes and ends at code 0.
bool ChunkFinishedCleanly(LzmaDecoder* d) {
    const u8* dataEnd = d->inTail ? d->inputLimit : d->chunkEnd;
    if (d->range < kRangeTop && d->input < dataEnd) {
        d->range <<= 8;
        d->code = (d->code << 8) | *d->input++;
    }
    return d->pendingLength == 0 && d->range >= kRangeTop && d->input == dataEnd && d->code == 0;
}

} // namespace

unsigned Lzma2Start(LzmaDecoder* d, u32 property, u64 uncompressed) {
    if (property > 40)
        return Fail(IDS_BAD_METHOD);
    u32 size = property == 40 ? 0xFFFFFFFFu : (2 | (property & 1)) << (property / 2 + 11);
    if (size > kXzDictionaryLimit)
        return Fail(IDS_BAD_BLOCK);
    // The ring as the format's reference decoder sizes it (at least 4 KiB, a multiple of 16): the
    // distances it accepts are the ones this decoder accepts. A block that states its size never
    // reaches further back than that size, so a smaller ring serves it.
    u32 ring = size < 4096 ? 4096 : (size + 15) & ~15u;
    u32 needed = ring;
    if (uncompressed < needed)
        needed = uncompressed < 16 ? 16 : (static_cast<u32>(uncompressed) + 15) & ~15u;
    if (d->dictionaryCapacity < needed) {
        FreeMemory(d->dictionary);
        d->dictionaryCapacity = 0;
        d->dictionary = static_cast<u8*>(AllocateMemory(needed));
        if (!d->dictionary)
            return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
        d->dictionaryCapacity = needed;
    }
    d->dictionarySize = d->dictionaryCapacity >= ring ? ring : needed;
    d->needDictionaryReset = 1;
    d->needProperties = 1;
    d->chunkRemaining = 0;
    d->pendingLength = 0;
    return 0;
}

unsigned Lzma2Read(LzmaDecoder* d, const u8** cursor, const u8* end, u8* output, unsigned capacity,
                   u64 limit, unsigned* produced, bool* finished) {
    unsigned done = 0;
    *finished = false;
    while (done < capacity) {
        if (d->chunkRemaining == 0) {
            if (StartChunk(d, cursor, end, limit - done, finished))
                return 1;
            if (*finished)
                break;
        }
        if (d->position == d->dictionarySize)
            d->position = 0;
        u32 want = capacity - done;
        if (want > d->chunkRemaining)
            want = d->chunkRemaining;
        if (want > d->dictionarySize - d->position)
            want = d->dictionarySize - d->position;
        u32 start = d->position;
        u8* window = d->dictionary + start;
        if (d->chunkIsLzma) {
            if (DecodeSymbols(d, start + want))
                return Fail(IDS_INVALID_DATA);
        } else {
            for (u32 i = 0; i < want; ++i)
                window[i] = d->input[i];
            d->input += want;
            d->position += want;
        }
        u32 count = d->position - start;
        for (u32 i = 0; i < count; ++i)
            output[done + i] = window[i];
        done += count;
        d->chunkRemaining -= count;
        if (d->full < d->dictionarySize)
            d->full = d->position == d->dictionarySize ? d->dictionarySize : d->position;
        if (d->chunkRemaining == 0 && d->chunkIsLzma && !ChunkFinishedCleanly(d))
            return Fail(IDS_INVALID_DATA);
    }
    *produced = done;
    return 0;
}

void Lzma2Free(LzmaDecoder* d) {
    FreeMemory(d->dictionary);
    d->dictionary = nullptr;
    d->dictionaryCapacity = 0;
}
