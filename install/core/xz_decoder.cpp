// The xz container around the LZMA2 data, all numbers little-endian:
//   stream header   FD 37 7A 58 5A 00, stream flags (0, check id), CRC-32 of the flags
//   blocks          header ((first byte + 1) * 4 bytes: flags, optional compressed and
//                   uncompressed sizes, filter flags, zero padding, CRC-32), the filtered data,
//                   zero padding to four bytes, the check of the uncompressed data
//   index           0, record count, (unpadded size, uncompressed size) per block, zero padding to
//                   four bytes, CRC-32
//   stream footer   CRC-32 of the next six bytes, backward size (index size / 4 - 1), stream
//                   flags as in the header, "YZ"
//   stream padding  zero bytes in groups of four, then the end or another stream
// Sizes are variable-length integers: seven bits a byte, least significant first, the high bit
// saying that another byte follows; at most nine bytes and no needless zero byte at the end.
#include "xz_decoder.h"

namespace {

constexpr u8 kStreamMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr u8 kFooterMagic[2] = {'Y', 'Z'};
constexpr unsigned kStreamHeaderSize = 12;
constexpr unsigned kStreamFooterSize = 12;

constexpr u32 kCheckNone = 0;
constexpr u32 kCheckCrc32 = 1;
constexpr u32 kCheckCrc64 = 4;

constexpr u64 kUnknownSize = ~0ull;
constexpr u64 kLargestVli = ~0ull >> 1;
constexpr u64 kFirstReservedFilter = 1ull << 62;
constexpr u64 kFilterX86 = 0x04;
constexpr u64 kFilterLzma2 = 0x21;

constexpr u32 kBlockFlagsReserved = 0x3C;
constexpr u32 kBlockFlagCompressedSize = 0x40;
constexpr u32 kBlockFlagUncompressedSize = 0x80;

unsigned Fail(unsigned textId) {
    return ReportError(IDS_CAPTION_EXTRACT, textId, 0);
}

inline u32 Read32(const u8* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

inline u64 Read64(const u8* p) {
    return Read32(p) | static_cast<u64>(Read32(p + 4)) << 32;
}

inline u32 Available(const XzDecoder* x) {
    return static_cast<u32>(x->end - x->cursor);
}

u32 Crc32Of(const u8* buffer, unsigned count) {
    return ContinueCrc(0xFFFFFFFFu, buffer, count) ^ 0xFFFFFFFFu;
}

// Results of ReadVli.
enum : unsigned { kVliRead = 0, kVliCut = 1, kVliInvalid = 2 };

unsigned ReadVli(const u8** cursor, const u8* end, u64* value) {
    const u8* p = *cursor;
    u64 result = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (p >= end)
            return kVliCut;
        u8 byte = *p++;
        result |= static_cast<u64>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            if (byte == 0 && i > 0)
                return kVliInvalid; // a needless zero byte at the end
            *value = result;
            *cursor = p;
            return kVliRead;
        }
    }
    return kVliInvalid;
}

u32 CheckSize(u32 checkType) {
    return checkType == kCheckNone ? 0 : checkType == kCheckCrc32 ? 4 : 8;
}

unsigned ReadStreamHeader(XzDecoder* x, bool first) {
    const u8* p = x->cursor;
    u32 available = Available(x);
    for (u32 i = 0; i < sizeof kStreamMagic && i < available; ++i) {
        if (p[i] != kStreamMagic[i])
            return Fail(first ? IDS_NOT_GZIP : IDS_INVALID_DATA);
    }
    if (available < kStreamHeaderSize)
        return Fail(IDS_PREMATURE_END);
    if (Crc32Of(p + 6, 2) != Read32(p + 8))
        return Fail(IDS_CRC_ERROR);
    if (p[6] != 0 || (p[7] & 0xF0) != 0)
        return Fail(IDS_UNKNOWN_FLAGS);
    u32 check = p[7];
    x->checkType = check;
    if (check != kCheckNone && check != kCheckCrc32 && check != kCheckCrc64)
        return Fail(IDS_BAD_METHOD);
    x->streamFlags[0] = p[6];
    x->streamFlags[1] = p[7];
    x->blockCount = 0;
    x->unpaddedSum = 0;
    x->uncompressedSum = 0;
    x->recordHash = 0;
    x->cursor = p + kStreamHeaderSize;
    x->phase = kXzBlockOrIndex;
    return 0;
}

// The block's filter chain: LZMA2 last, at most one x86 branch filter before it.
unsigned ReadFilters(XzDecoder* x, const u8** cursor, const u8* end, u32 count, u32* property) {
    const u8* p = *cursor;
    bool supported = true;
    for (u32 i = 0; i < count; ++i) {
        u64 id;
        u64 size;
        if (ReadVli(&p, end, &id) || ReadVli(&p, end, &size) || size > static_cast<u64>(end - p) ||
            id >= kFirstReservedFilter)
            return Fail(IDS_INVALID_DATA);
        bool last = i + 1 == count;
        if (last && id == kFilterLzma2 && size == 1) {
            *property = p[0];
        } else if (!last && i == 0 && id == kFilterX86 && (size == 0 || size == 4)) {
            x->branchFilter = 1;
            x->branchPosition = size == 4 ? Read32(p) : 0;
        } else {
            supported = false;
        }
        p += size;
    }
    if (!supported)
        return Fail(IDS_BAD_METHOD);
    *cursor = p;
    return 0;
}

unsigned ReadBlockHeader(XzDecoder* x) {
    const u8* p = x->cursor;
    u32 size = (p[0] + 1u) * 4;
    if (Available(x) < size)
        return Fail(IDS_PREMATURE_END);
    const u8* fieldsEnd = p + size - 4;
    if (Crc32Of(p, size - 4) != Read32(fieldsEnd))
        return Fail(IDS_CRC_ERROR);
    u32 flags = p[1];
    if (flags & kBlockFlagsReserved)
        return Fail(IDS_UNKNOWN_FLAGS);
    const u8* q = p + 2;
    x->statedCompressed = kUnknownSize;
    x->statedUncompressed = kUnknownSize;
    if (flags & kBlockFlagCompressedSize) {
        if (ReadVli(&q, fieldsEnd, &x->statedCompressed) || x->statedCompressed == 0 ||
            x->statedCompressed > kLargestVli - size - 64)
            return Fail(IDS_INVALID_DATA);
    }
    if ((flags & kBlockFlagUncompressedSize) && ReadVli(&q, fieldsEnd, &x->statedUncompressed))
        return Fail(IDS_INVALID_DATA);
    x->branchFilter = 0;
    u32 property = 0;
    if (ReadFilters(x, &q, fieldsEnd, (flags & 3) + 1, &property))
        return 1;
    for (; q < fieldsEnd; ++q) {
        if (*q != 0)
            return Fail(IDS_UNKNOWN_FLAGS);
    }
    if (Lzma2Start(&x->lzma, property, x->statedUncompressed))
        return 1;
    x->branchMask = 0;
    x->branchPrevious = x->branchPosition - 5;
    x->branchHeld = 0;
    x->crc32 = 0xFFFFFFFFu;
    x->crc64 = 0;
    x->blockOut = 0;
    x->blockStart = p;
    x->blockDataStart = p + size;
    x->cursor = p + size;
    x->phase = kXzBlockData;
    return 0;
}

// Which states of the recent E8/E9 mask allow a conversion, and which operand byte they test.
constexpr u8 kMaskAllowed[8] = {1, 1, 1, 0, 1, 0, 0, 0};
constexpr u8 kMaskBit[8] = {0, 1, 2, 2, 3, 3, 3, 3};

inline bool IsBranchTargetHighByte(u32 b) {
    return b == 0 || b == 0xFF;
}

// The x86 branch filter's decoding: the 32-bit operands of CALL (E8) and JMP (E9) that the
// encoder made absolute are made relative again. A byte pattern's conversion depends on the E8/E9
// bytes of the last few positions (branchMask), so the filter runs in order over all data. Returns
// how many bytes of buffer are final: all but the last four at least, which may start an
// instruction whose operand is not all there yet.
u32 ConvertBranches(XzDecoder* x, u8* buffer, u32 size) {
    if (size < 5)
        return 0;
    u32 mask = x->branchMask;
    u32 previous = x->branchPrevious;
    const u32 base = x->branchPosition;
    if (base - previous > 5)
        previous = base - 5;
    const u32 last = size - 5;
    u32 i = 0;
    while (i <= last) {
        u32 b = buffer[i];
        if (b != 0xE8 && b != 0xE9) {
            ++i;
            continue;
        }
        u32 offset = base + i - previous;
        previous = base + i;
        if (offset > 5) {
            mask = 0;
        } else {
            for (u32 k = 0; k < offset; ++k) {
                mask &= 0x77;
                mask <<= 1;
            }
        }
        b = buffer[i + 4];
        if (IsBranchTargetHighByte(b) && kMaskAllowed[(mask >> 1) & 7] && (mask >> 1) < 0x10) {
            u32 source = b << 24 | buffer[i + 3] << 16 | buffer[i + 2] << 8 | buffer[i + 1];
            u32 target;
            for (;;) {
                target = source - (base + i + 5);
                if (mask == 0)
                    break;
                u32 shift = 24 - kMaskBit[mask >> 1] * 8;
                if (!IsBranchTargetHighByte((target >> shift) & 0xFF))
                    break;
                source = target ^ ((1u << shift << 8) - 1);
            }
            buffer[i + 4] = static_cast<u8>(~(((target >> 24) & 1) - 1));
            buffer[i + 3] = static_cast<u8>(target >> 16);
            buffer[i + 2] = static_cast<u8>(target >> 8);
            buffer[i + 1] = static_cast<u8>(target);
            i += 5;
            mask = 0;
        } else {
            ++i;
            mask |= 1;
            if (IsBranchTargetHighByte(b))
                mask |= 0x10;
        }
    }
    x->branchMask = mask;
    x->branchPrevious = previous;
    x->branchPosition = base + i;
    return i;
}

void UpdateCheck(XzDecoder* x, const u8* data, unsigned count) {
    if (x->checkType == kCheckCrc32)
        x->crc32 = ContinueCrc(x->crc32, data, count);
    else if (x->checkType == kCheckCrc64)
        x->crc64 = Crc64(x->crc64, data, count);
}

// The block's end: its sizes against the header's, the padding, the check; then its index record.
unsigned FinishBlock(XzDecoder* x) {
    u64 compressed = static_cast<u64>(x->cursor - x->blockDataStart);
    if ((x->statedCompressed != kUnknownSize && compressed != x->statedCompressed) ||
        (x->statedUncompressed != kUnknownSize && x->blockOut != x->statedUncompressed))
        return Fail(IDS_BAD_LENGTH);
    u32 padding = (4 - (compressed & 3)) & 3;
    u32 checkSize = CheckSize(x->checkType);
    if (Available(x) < padding + checkSize)
        return Fail(IDS_PREMATURE_END);
    for (u32 i = 0; i < padding; ++i) {
        if (x->cursor[i] != 0)
            return Fail(IDS_INVALID_DATA);
    }
    const u8* check = x->cursor + padding;
    if ((x->checkType == kCheckCrc32 && Read32(check) != (x->crc32 ^ 0xFFFFFFFFu)) ||
        (x->checkType == kCheckCrc64 && Read64(check) != x->crc64))
        return Fail(IDS_CRC_ERROR);
    x->cursor = check + checkSize;

    u64 unpadded = static_cast<u64>(x->blockDataStart - x->blockStart) + compressed + checkSize;
    u8 record[16];
    for (unsigned i = 0; i < 8; ++i) {
        record[i] = static_cast<u8>(unpadded >> (8 * i));
        record[8 + i] = static_cast<u8>(x->blockOut >> (8 * i));
    }
    ++x->blockCount;
    x->unpaddedSum += unpadded;
    x->uncompressedSum += x->blockOut;
    x->recordHash = Crc64(x->recordHash, record, sizeof record);
    x->phase = kXzBlockOrIndex;
    return 0;
}

// Decodes block data into output[0 .. room); the x86 filter holds back up to four bytes that may
// begin an instruction, and hands them out in front of the next data.
unsigned DecodeBlockData(XzDecoder* x, u8* output, unsigned room, unsigned* produced) {
    u32 held = x->branchHeld;
    for (u32 i = 0; i < held; ++i)
        output[i] = x->heldBytes[i];
    u64 limit =
        x->statedUncompressed == kUnknownSize ? kUnknownSize : x->statedUncompressed - x->blockOut;
    unsigned count;
    bool finished;
    if (Lzma2Read(&x->lzma, &x->cursor, x->end, output + held, room - held, limit, &count,
                  &finished))
        return 1;
    x->blockOut += count;
    u32 total = held + count;
    u32 ready = total;
    if (x->branchFilter) {
        u32 converted = ConvertBranches(x, output, total);
        if (!finished)
            ready = converted;
    }
    x->branchHeld = total - ready;
    for (u32 i = 0; i < x->branchHeld; ++i)
        x->heldBytes[i] = output[ready + i];
    UpdateCheck(x, output, ready);
    *produced = ready;
    return finished ? FinishBlock(x) : 0;
}

// The index against the blocks read, then the stream footer.
unsigned ReadIndexAndFooter(XzDecoder* x) {
    const u8* indexStart = x->cursor;
    const u8* p = indexStart + 1;
    u64 count;
    unsigned vli = ReadVli(&p, x->end, &count);
    if (vli == kVliRead && count != x->blockCount)
        return Fail(IDS_BAD_LENGTH);
    u64 unpaddedSum = 0;
    u64 uncompressedSum = 0;
    u64 hash = 0;
    for (u64 i = 0; vli == kVliRead && i < count; ++i) {
        u64 unpadded;
        u64 uncompressed;
        vli = ReadVli(&p, x->end, &unpadded);
        if (vli == kVliRead)
            vli = ReadVli(&p, x->end, &uncompressed);
        if (vli != kVliRead)
            break;
        u8 record[16];
        for (unsigned k = 0; k < 8; ++k) {
            record[k] = static_cast<u8>(unpadded >> (8 * k));
            record[8 + k] = static_cast<u8>(uncompressed >> (8 * k));
        }
        unpaddedSum += unpadded;
        uncompressedSum += uncompressed;
        hash = Crc64(hash, record, sizeof record);
    }
    if (vli != kVliRead)
        return Fail(vli == kVliCut ? IDS_PREMATURE_END : IDS_INVALID_DATA);
    u32 padding = (4 - ((p - indexStart) & 3)) & 3;
    if (static_cast<u32>(x->end - p) < padding + 4)
        return Fail(IDS_PREMATURE_END);
    for (u32 i = 0; i < padding; ++i) {
        if (p[i] != 0)
            return Fail(IDS_INVALID_DATA);
    }
    p += padding;
    if (Crc32Of(indexStart, static_cast<unsigned>(p - indexStart)) != Read32(p))
        return Fail(IDS_CRC_ERROR);
    p += 4;
    if (unpaddedSum != x->unpaddedSum || uncompressedSum != x->uncompressedSum ||
        hash != x->recordHash)
        return Fail(IDS_BAD_LENGTH);

    if (static_cast<u32>(x->end - p) < kStreamFooterSize)
        return Fail(IDS_PREMATURE_END);
    if (p[10] != kFooterMagic[0] || p[11] != kFooterMagic[1])
        return Fail(IDS_INVALID_DATA);
    if (Crc32Of(p + 4, 6) != Read32(p))
        return Fail(IDS_CRC_ERROR);
    if (p[8] != 0 || (p[9] & 0xF0) != 0)
        return Fail(IDS_UNKNOWN_FLAGS);
    u64 indexSize = static_cast<u64>(p - indexStart);
    if (p[8] != x->streamFlags[0] || p[9] != x->streamFlags[1] ||
        (static_cast<u64>(Read32(p + 4)) + 1) * 4 != indexSize)
        return Fail(IDS_BAD_LENGTH);
    x->cursor = p + kStreamFooterSize;
    x->phase = kXzStreamPadding;
    return 0;
}

// Zero bytes in groups of four after a stream; then the end, or another stream.
unsigned SkipStreamPadding(XzDecoder* x) {
    const u8* p = x->cursor;
    while (p < x->end && *p == 0)
        ++p;
    if ((p - x->cursor) & 3)
        return Fail(IDS_INVALID_DATA);
    x->cursor = p;
    if (p == x->end) {
        x->phase = kXzEnded;
        return 0;
    }
    return ReadStreamHeader(x, false);
}

} // namespace

bool IsXzPayload(const u8* data, u32 n) {
    if (n < sizeof kStreamMagic)
        return false;
    for (u32 i = 0; i < sizeof kStreamMagic; ++i) {
        if (data[i] != kStreamMagic[i])
            return false;
    }
    return true;
}

unsigned XzOpen(XzDecoder** decoder, const u8* data, u32 n) {
    ResetCrc(); // the CRC-32 tables
    XzDecoder* x = static_cast<XzDecoder*>(AllocateMemory(sizeof(XzDecoder)));
    *decoder = x;
    if (!x)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    u8* bytes = reinterpret_cast<u8*>(x);
    for (unsigned i = 0; i < sizeof(XzDecoder); ++i)
        bytes[i] = 0;
    x->start = x->cursor = data;
    x->end = data + n;
    x->phase = kXzStreamHeader;
    return ReadStreamHeader(x, true);
}

unsigned XzRead(XzDecoder* x, u8* output, unsigned capacity, unsigned* produced) {
    unsigned done = 0;
    unsigned failed = 0;
    while (!failed && done < capacity && x->phase != kXzEnded) {
        switch (x->phase) {
        case kXzStreamHeader:
            failed = ReadStreamHeader(x, false);
            break;
        case kXzBlockOrIndex:
            if (x->cursor >= x->end)
                failed = Fail(IDS_PREMATURE_END);
            else if (*x->cursor != 0)
                failed = ReadBlockHeader(x);
            else
                failed = ReadIndexAndFooter(x);
            break;
        case kXzBlockData: {
            unsigned room = capacity - done;
            if (x->branchFilter && room < 5 + x->branchHeld) {
                *produced = done;
                return 0; // the filter needs room for an instruction
            }
            unsigned count = 0;
            failed = DecodeBlockData(x, output + done, room, &count);
            done += count;
            break;
        }
        case kXzStreamPadding:
            failed = SkipStreamPadding(x);
            break;
        case kXzEnded:
            break;
        }
    }
    *produced = done;
    return failed;
}

bool XzEnded(const XzDecoder* x) {
    return x->phase == kXzEnded;
}

const u8* XzInputPosition(const XzDecoder* x) {
    const LzmaDecoder& lzma = x->lzma;
    if (x->phase == kXzBlockData && lzma.chunkRemaining > 0 && !lzma.inTail)
        return lzma.input;
    return x->cursor;
}

void XzClose(XzDecoder* x) {
    if (!x)
        return;
    Lzma2Free(&x->lzma);
    FreeMemory(x);
}
