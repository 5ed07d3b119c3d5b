// Huffman table builder. Canonical codes (RFC 1951 3.2.2) arrive first bit lowest, so tables are
// indexed by the next bits read least significant first. Codes longer than the first-level width
// continue in sub-tables reached through link entries; each sub-table is sized to the codes under
// its prefix, growing a bit at a time while the longer codes cannot fill it.
//
// The builder's short names, kept because the walk reads as arithmetic on them:
//   n  number of code lengths given          s  first symbol that has a base and extra bits
//   k  code length in bits, kmin the shortest used, g the longest (greatest)
//   l  bits the first-level table indexes (its width); no sub-table indexes more
//   h  level of the table being filled (-1 before the first, 0 the first level)
//   w  bits of the code the levels above table h consume (h * l)
//   i  the current code, bit-reversed (read first bit lowest)
//   p  index into the symbols in code order      a  codes of length k still to place
//   z  most bits a new table may index            j  bits a new table indexes (later an index)
//   f  entries of a new table of j bits that the codes placed so far leave free
//   r  the entry being written
#include "payload.h"

u16 lengthBases[31];
u16 lengthExtras[31];
u16 distanceBases[30];
u16 distanceExtras[30];

namespace {

// Each base is the one before plus the span of that one's extra bits. After 2^(shift+1) codes
// without extra bits, every 2^shift codes take one bit more: lengths go by four, distances by two.
// Kept out of line, one copy for both lists.
__attribute__((noinline)) void FillBases(u16* bases, u16* extras, unsigned base, unsigned shift) {
    for (unsigned i = 0; i < 30; ++i) {
        unsigned extra = i < (2u << shift) ? 0 : (i >> shift) - 1;
        bases[i] = static_cast<u16>(base);
        extras[i] = static_cast<u16>(extra);
        base += 1u << extra;
    }
}

} // namespace

void BuildBaseTables() {
    FillBases(lengthBases, lengthExtras, 3, 2);
    FillBases(distanceBases, distanceExtras, 1, 1);
    // 258 stands alone. 286 and 287 exist only in the fixed code; 99 extra bits make them decode
    // as invalid.
    lengthBases[28] = 258;
    lengthExtras[28] = 0;
    lengthBases[29] = lengthBases[30] = 0;
    lengthExtras[29] = lengthExtras[30] = 99;
}

namespace {

constexpr unsigned kMaxCodeLength = 16;

struct CodeShape {
    unsigned count[kMaxCodeLength + 1]; // codes of each length, fillers included at the longest
    u16 symbols[288];                   // used symbols in code order
    unsigned valueCount;
    unsigned kmin, g, l;
};

// The code after i among codes of k bits, both bit-reversed: the highest bit of i that is clear
// is set and those above it cleared, as adding one clears the lowest ones of the code and sets the
// zero above them. Without a loop: the loop's length follows the data and its exit mispredicts
// once per code. 0 after the last code (all ones).
inline unsigned NextReversedCode(unsigned i, unsigned k) {
    unsigned zeros = i ^ ((1u << k) - 1);
    if (zeros == 0)
        return 0;
    unsigned bit = 1u << (31 - __builtin_clz(zeros));
    return (i & (bit - 1)) | bit;
}

// Walks every code in canonical order, opening tables as the codes need them. With tables null it
// only measures how many entries all tables of the code take together; otherwise it fills them,
// laid out one behind the other from tables[0].
CoreResult WalkCodes(const CodeShape& shape, unsigned s, const u16* bases, const u16* extras,
                     DecodeEntry* tables, unsigned* totalEntries) {
    const unsigned l = shape.l;
    const unsigned g = shape.g;
    int h = -1;
    int w = -static_cast<int>(l);
    unsigned i = 0;
    unsigned p = 0;
    unsigned used = 0;
    unsigned levelCode[kMaxCodeLength + 1] = {0};
    unsigned levelStart[kMaxCodeLength + 1] = {0}; // entry index of each open level's table
    unsigned levelSize[kMaxCodeLength + 1] = {0};
    DecodeEntry r = {0, 0, 0};
    for (unsigned k = shape.kmin; k <= g; ++k) {
        for (unsigned a = shape.count[k]; a-- > 0;) {
            while (static_cast<int>(k) > w + static_cast<int>(l)) {
                ++h;
                w += l;
                unsigned z = g - w < l ? g - w : l;
                unsigned j = k - w;
                unsigned f = 1u << j;
                if (f > a + 1) {
                    f -= a + 1;
                    while (++j < z) {
                        f <<= 1;
                        if (f <= shape.count[w + j])
                            break;
                        f -= shape.count[w + j];
                    }
                }
                levelStart[h] = used;
                levelSize[h] = 1u << j;
                used += 1u << j;
                if (h > 0) {
                    levelCode[h] = i;
                    r.op = static_cast<u8>(16 + j);
                    r.bits = static_cast<u8>(l);
                    r.value = static_cast<u16>(levelStart[h]);
                    if (tables)
                        tables[levelStart[h - 1] + (i >> (w - l))] = r;
                }
            }
            // Measuring needs only the shape: the entry is made when the tables are filled.
            if (tables) {
                r.bits = static_cast<u8>(k - w);
                if (p >= shape.valueCount) {
                    r.op = kOpInvalid;
                } else {
                    unsigned symbol = shape.symbols[p];
                    if (symbol < s) {
                        r.op = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
                        r.value = static_cast<u16>(symbol);
                    } else {
                        if (!bases || !extras)
                            return kTableInvalid;
                        r.op = static_cast<u8>(extras[symbol - s] & 0xFF);
                        r.value = bases[symbol - s];
                    }
                }
                ++p;
                DecodeEntry* table = tables + levelStart[h];
                for (unsigned j = i >> w; j < levelSize[h]; j += 1u << (k - w))
                    table[j] = r;
            }
            i = NextReversedCode(i, k);
            while ((i & ((1u << w) - 1)) != levelCode[h]) {
                --h;
                w -= l;
            }
        }
    }
    *totalEntries = used;
    return kDone;
}

} // namespace

CoreResult BuildHuffmanTable(const u32* lengths, unsigned n, unsigned s, const u16* bases,
                             const u16* extras, DecodeEntry** table, unsigned* width) {
    CodeShape shape;
    for (unsigned k = 0; k <= kMaxCodeLength; ++k)
        shape.count[k] = 0;
    *table = nullptr;
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] > kMaxCodeLength)
            return kTableInvalid;
        ++shape.count[lengths[i]];
    }
    if (shape.count[0] == n) {
        *width = 0;
        return kDone;
    }
    unsigned kmin = 1;
    while (shape.count[kmin] == 0)
        ++kmin;
    unsigned g = kMaxCodeLength;
    while (shape.count[g] == 0)
        --g;
    unsigned l = *width;
    if (l < kmin)
        l = kmin;
    if (l > g)
        l = g;
    *width = l;

    int free = 1 << kmin;
    for (unsigned j = kmin; j < g; ++j) {
        free -= static_cast<int>(shape.count[j]);
        if (free < 0)
            return kTableInvalid;
        free *= 2;
    }
    free -= static_cast<int>(shape.count[g]);
    if (free < 0)
        return kTableInvalid;

    unsigned offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (unsigned k = 1; k <= kMaxCodeLength; ++k)
        offset[k + 1] = offset[k] + shape.count[k];
    shape.valueCount = offset[kMaxCodeLength + 1];
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0)
            shape.symbols[offset[lengths[i]]++] = static_cast<u16>(i);
    }
    shape.count[g] += static_cast<unsigned>(free);
    shape.kmin = kmin;
    shape.g = g;
    shape.l = l;

    // A code no longer than the first level is one table; only longer codes need the measuring
    // walk.
    unsigned total = 1u << l;
    if (g > l && WalkCodes(shape, s, bases, extras, nullptr, &total) != kDone)
        return kTableInvalid;
    DecodeEntry* tables = static_cast<DecodeEntry*>(AllocateMemory(total * sizeof(DecodeEntry)));
    if (!tables)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    if (WalkCodes(shape, s, bases, extras, tables, &total) != kDone) {
        FreeMemory(tables);
        return kTableInvalid;
    }
    *table = tables;
    return free != 0 && g != 1 ? kTableIncomplete : kDone;
}

void FreeHuffmanTable(DecodeEntry* table) {
    if (table)
        FreeMemory(table);
}
