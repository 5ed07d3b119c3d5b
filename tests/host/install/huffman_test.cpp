// Huffman table builder: result codes, widths and the entry layout of the tables.
#include <gtest/gtest.h>

#include "support.h"

namespace {

struct Built {
    unsigned result;
    unsigned width;
    DecodeEntry* table;
};

// Resets all host seam state first, so that the allocation count and the reports the tests check
// afterwards come only from this one build. The width is passed in as the wanted width and comes
// back through the pointer as the width the builder chose.
Built Build(std::vector<u32> lengths, unsigned s, unsigned wanted, const u16* bases = nullptr,
            const u16* extras = nullptr) {
    HostResetAll();
    // The width starts as the wanted width because the builder receives it by pointer and reads it
    // as its request before it writes the result.
    Built built{0, wanted, nullptr};
    built.result = BuildHuffmanTable(lengths.data(), static_cast<unsigned>(lengths.size()), s,
                                     bases, extras, &built.table, &built.width);
    return built;
}

TEST(Huffman, ResultCodesAndWidths) {
    struct Case {
        const char* name;
        std::vector<u32> lengths;
        unsigned wanted;
        unsigned result;
        unsigned width;
        bool table;
    } cases[] = {
        {"all zero", {0, 0, 0}, 7, kDone, 0, false},
        {"three of length 1", {1, 1, 1}, 7, kTableInvalid, 1, false},
        {"over-subscribed at 3", {1, 2, 3, 3, 3}, 7, kTableInvalid, 3, false},
        {"complete, width lowered", {1, 2, 3, 3}, 7, kDone, 3, true},
        {"incomplete 2,2,2", {2, 2, 2}, 7, kTableIncomplete, 2, true},
        {"single one-bit code", {0, 1, 0}, 6, kDone, 1, true},
        {"single two-bit code", {0, 2}, 6, kTableIncomplete, 2, true},
        {"width raised to shortest", {3, 3, 3, 3, 3, 3, 3, 3}, 2, kDone, 3, true},
        {"length above 16", {17, 1}, 7, kTableInvalid, 7, false},
    };
    // Each case frees whatever table it got and then checks that no allocation is left live and
    // that nothing was reported, whatever the result code was.
    for (const Case& c : cases) {
        Built built = Build(c.lengths, static_cast<unsigned>(c.lengths.size()), c.wanted);
        EXPECT_EQ(built.result, c.result) << c.name;
        // The width is only compared when the result is not kTableInvalid.
        if (c.result != kTableInvalid) {
            EXPECT_EQ(built.width, c.width) << c.name;
        }
        EXPECT_EQ(built.table != nullptr, c.table) << c.name;
        FreeHuffmanTable(built.table);
        EXPECT_EQ(hostSeam.liveAllocations, 0) << c.name;
        EXPECT_TRUE(hostSeam.reports.empty()) << c.name;
    }
}

TEST(Huffman, EntriesOfASmallCode) {
    // Lengths 1, 2, 3, 3: codes 0, 10, 110, 111, read first bit lowest.
    Built built = Build({1, 2, 3, 3}, 4, 7);
    ASSERT_EQ(built.width, 3u);
    // Index i holds the next three input bits, first bit lowest. Every even index starts with bit
    // 0 and gives symbol 0. Index 1 (bits 1,0) gives code 10, symbol 1. Index 3 (bits 1,1,0) gives
    // code 110, symbol 2. Index 7 gives code 111, symbol 3.
    const unsigned symbol[8] = {0, 1, 0, 2, 0, 1, 0, 3};
    // Each entry's bits field is the length of the symbol it decodes, not the table width.
    const unsigned bits[4] = {1, 2, 3, 3};
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(built.table[i].op, kOpLiteral) << i;
        EXPECT_EQ(built.table[i].value, symbol[i]) << i;
        EXPECT_EQ(built.table[i].bits, bits[symbol[i]]) << i;
    }
    FreeHuffmanTable(built.table);

    built = Build({2, 2, 2}, 3, 7);
    EXPECT_EQ(built.result, kTableIncomplete);
    // Lengths 2,2,2 take codes 00, 01 and 10. Index 3 (bits 1,1) is code 11, which no symbol has,
    // so that entry is invalid.
    EXPECT_EQ(built.table[3].op, kOpInvalid);
    FreeHuffmanTable(built.table);
}

TEST(Huffman, SingleDistanceCodeHasAnInvalidTwin) {
    std::vector<u32> lengths(30, 0);
    lengths[4] = 1;
    Built built = Build(lengths, 0, 6, kDistanceBases, kDistanceExtras);
    ASSERT_EQ(built.result, kDone);
    ASSERT_EQ(built.width, 1u);
    EXPECT_EQ(built.table[0].op, 1); // distance symbol 4: base 5, one extra bit
    EXPECT_EQ(built.table[0].value, 5);
    // The unused one-bit pattern is checked to be invalid while still carrying the same value as
    // the valid entry.
    EXPECT_EQ(built.table[1].op, kOpInvalid);
    EXPECT_EQ(built.table[1].value, 5);
    FreeHuffmanTable(built.table);
}

TEST(Huffman, BaseTablesAreTheRfcLists) {
    BuildBaseTables();
    for (unsigned i = 0; i < 31; ++i) {
        EXPECT_EQ(lengthBases[i], kLengthBases[i]) << i;
        EXPECT_EQ(lengthExtras[i], kLengthExtras[i]) << i;
    }
    for (unsigned i = 0; i < 30; ++i) {
        EXPECT_EQ(distanceBases[i], kDistanceBases[i]) << i;
        EXPECT_EQ(distanceExtras[i], kDistanceExtras[i]) << i;
    }
}

TEST(Huffman, FixedCodes) {
    std::vector<u32> lit(288);
    for (unsigned i = 0; i < 288; ++i)
        lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Built built = Build(lit, 257, 7, kLengthBases, kLengthExtras);
    ASSERT_EQ(built.result, kDone);
    ASSERT_EQ(built.width, 7u);
    // 128 first-level entries, 76 sub-tables of 2 and 28 of 4: links say so.
    unsigned two = 0, four = 0;
    for (unsigned i = 0; i < 128; ++i) {
        const DecodeEntry& entry = built.table[i];
        if (entry.op == 17)
            ++two;
        else if (entry.op == 18)
            ++four;
        else {
            EXPECT_TRUE(entry.op == kOpEndOfBlock || entry.op <= 5) << i;
        }
    }
    EXPECT_EQ(two, 76u);
    EXPECT_EQ(four, 28u);
    // Symbols 286 and 287 (codes 11000110, 11000111) are invalid.
    unsigned invalid = 0;
    for (unsigned i = 0; i < 128; ++i) {
        const DecodeEntry& link = built.table[i];
        if (link.op < 17 || link.op == kOpInvalid)
            continue;
        // A link's sub-table has 1 << (op - 16) entries and starts at link.value within the same
        // array.
        for (unsigned j = 0; j < (1u << (link.op - 16)); ++j)
            invalid += built.table[link.value + j].op == kOpInvalid;
    }
    EXPECT_EQ(invalid, 2u);
    FreeHuffmanTable(built.table);

    built = Build(std::vector<u32>(30, 5), 0, 5, kDistanceBases, kDistanceExtras);
    EXPECT_EQ(built.result, kTableIncomplete);
    EXPECT_EQ(built.width, 5u);
    // Thirty 5-bit codes fill 30 of 32 slots. Code 11110 read first bit lowest is 01111, which is
    // 0x0F.
    EXPECT_EQ(built.table[0x0F].op, kOpInvalid); // code 11110 (symbol 30), bit-reversed
    EXPECT_EQ(built.table[0x1F].op, kOpInvalid); // code 11111 (symbol 31)
    FreeHuffmanTable(built.table);
}

// Follows one code, first bit lowest in bits, through the first level and the sub-tables.
DecodeEntry Resolve(const DecodeEntry* table, unsigned width, unsigned bits, unsigned* used) {
    DecodeEntry entry = table[bits & ((1u << width) - 1)];
    *used = 0;
    // Any op above 16, other than kOpInvalid, is a link. Each link consumes its own bits and
    // indexes the next table with the following op - 16 bits. The final entry's bits are added to
    // the total after the loop.
    while (entry.op > 16 && entry.op != kOpInvalid) {
        *used += entry.bits;
        bits >>= entry.bits;
        entry = table[entry.value + (bits & ((1u << (entry.op - 16)) - 1))];
    }
    *used += entry.bits;
    return entry;
}

// Every code of a set of lengths decodes to its symbol, with its length.
void ExpectEveryCodeDecodes(const std::vector<u32>& lengths, const DecodeEntry* table,
                            unsigned width) {
    unsigned next[17] = {0};
    unsigned count[17] = {0};
    for (u32 length : lengths)
        ++count[length];
    // Zero-length symbols are cleared from the counts so they do not shift the codes of the real
    // lengths.
    count[0] = 0;
    for (unsigned k = 1, code = 0; k <= 16; ++k) {
        // Canonical codes: the first code of length k is (first code of k - 1 plus the count of k
        // - 1) shifted left once. For lengths 1,2,3,3 this gives next[1] = 0, next[2] = (0 + 1) <<
        // 1 = 2 (10), and next[3] = (2 + 1) << 1 = 6 (110).
        code = (code + count[k - 1]) << 1;
        next[k] = code;
    }
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
        unsigned k = lengths[symbol];
        if (k == 0)
            continue;
        unsigned code = next[k]++;
        unsigned reversed = 0;
        // Codes are assigned most significant bit first, but the table is indexed first bit
        // lowest, so the code's bits are reversed before the lookup.
        for (unsigned bit = 0; bit < k; ++bit)
            reversed |= ((code >> bit) & 1u) << (k - 1 - bit);
        unsigned used = 0;
        DecodeEntry entry = Resolve(table, width, reversed, &used);
        EXPECT_EQ(entry.value, symbol) << "symbol " << symbol;
        EXPECT_EQ(used, k) << "symbol " << symbol;
    }
}

TEST(Huffman, EveryCodeDecodesThroughTheSubTables) {
    // A code of one bit and 287 more under the other bit (sub-tables under most first-level
    // entries), and a code of every length up to 15 (sub-tables below sub-tables), with the widths
    // the decoder asks for.
    std::vector<u32> wide = {1};
    // Both sets are complete. For wide, 1/2 + 225/512 + 62/1024 = (512 + 450 + 62) / 1024 = 1. For
    // skewed, 1/2 + ... + 1/2^15 + 1/2^15 = 1. Either set therefore returns kDone.
    wide.insert(wide.end(), 225, 9);
    wide.insert(wide.end(), 62, 10);
    std::vector<u32> skewed;
    for (u32 k = 1; k <= 15; ++k)
        skewed.push_back(k);
    skewed.push_back(15);
    for (const std::vector<u32>* code : {&wide, &skewed}) {
        for (unsigned wanted : {6u, 7u, 9u}) {
            Built built = Build(*code, static_cast<unsigned>(code->size()), wanted);
            ASSERT_EQ(built.result, kDone) << wanted;
            // Both codes have a one-bit code and codes longer than 9 bits, so each wanted width
            // (6, 7 or 9) is kept as it is.
            ASSERT_EQ(built.width, wanted);
            ExpectEveryCodeDecodes(*code, built.table, built.width);
            FreeHuffmanTable(built.table);
            EXPECT_EQ(hostSeam.liveAllocations, 0);
        }
    }
}

TEST(Huffman, MissingListIsInvalidAndAllocationFailureIsReported) {
    // s is 1 with two symbols and no bases list, so symbol 1 has no base to use, and the build is
    // expected to be refused without leaving any allocation.
    Built built = Build({1, 1}, 1, 7);
    EXPECT_EQ(built.result, kTableInvalid);
    EXPECT_EQ(hostSeam.liveAllocations, 0);

    HostResetAll();
    // A countdown of 0 makes the next allocation fail. It is set back to -1 before any ASSERT
    // could end the test early.
    hostSeam.allocationsUntilFailure = 0;
    std::vector<u32> lengths = {1, 2, 3, 3};
    DecodeEntry* table = nullptr;
    unsigned width = 7;
    // A failed allocation gives kReported, not an invalid-table code. The table stays null and one
    // no-memory report is posted, carrying a nonzero error.
    EXPECT_EQ(BuildHuffmanTable(lengths.data(), 4, 4, nullptr, nullptr, &table, &width), kReported);
    hostSeam.allocationsUntilFailure = -1;
    EXPECT_EQ(table, nullptr);
    ASSERT_EQ(hostSeam.reports.size(), 1u);
    EXPECT_EQ(hostSeam.reports[0].textId, IDS_NO_MEMORY);
    EXPECT_EQ(hostSeam.reports[0].captionId, IDS_CAPTION_EXTRACT);
    EXPECT_NE(hostSeam.reports[0].error, 0u);
}

} // namespace
