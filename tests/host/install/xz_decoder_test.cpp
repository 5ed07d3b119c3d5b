// The xz decoder against liblzma: streams liblzma makes at every preset, with and without the x86
// branch filter, with each check, in many blocks and streams, must come out byte-identical; damaged
// and unsupported streams end with exactly one message, the one their fault maps to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "xz_support.h"

namespace {

// Machine code to give the branch filter something to convert: the test program itself.
Bytes OwnCode(size_t size) {
    // The running test binary is read through the Linux /proc/self/exe link, so the bytes are real
    // x86 machine code with branch instructions for the filter to convert.
    std::ifstream file("/proc/self/exe", std::ios::binary);
    Bytes code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file is cut to size. A binary shorter than size is returned whole, so the payload can
    // come out shorter than asked.
    if (code.size() > size)
        code.resize(size);
    return code;
}

// Text, records, machine code and incompressible bytes (which LZMA2 stores).
Bytes MixedPayload(size_t scale) {
    // The parts are scaled by scale, scale/2 and scale/4, each with its own seed. The random part
    // is there so LZMA2 has data it stores uncompressed among its compressed chunks.
    Bytes out = MakeText(scale, 1);
    for (const Bytes& part : {OwnCode(scale), MakeBinary(scale / 2, 2), MakeRandom(scale / 4, 3),
                              MakeText(scale / 2, 4)})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// liblzma is checked first, so a stream the helpers built wrongly fails here and is not blamed on
// the decoder. Sizes are compared before the contents so a length mismatch prints readably. The
// contents go through ASSERT_TRUE on == so gtest does not print whole payloads.
void ExpectDecodesLikeLiblzma(const Bytes& stream, const Bytes& original, unsigned readSize,
                              const std::string& label) {
    OracleRun oracle = LiblzmaDecode(stream);
    ASSERT_TRUE(oracle.accepted) << label;
    ASSERT_EQ(oracle.output, original) << label;
    XzRun run = RunXz(stream, readSize);
    ASSERT_TRUE(run.Succeeded()) << label << " message " << run.Message();
    ASSERT_EQ(run.output.size(), original.size()) << label;
    ASSERT_TRUE(run.output == original) << label;
}

// Each length is hashed in two calls, the second continuing from the first's value. The split
// points 0, length/3 and length give an empty first part, an uneven cut (1000 becomes 333 plus
// 667) and an empty second part. The lengths sit on either side of 8, 16, 64 and 128.
TEST(XzDecoder, Crc64AgreesWithLiblzmaAtEveryLengthAndSplit) {
    Bytes data = MakeRandom(4096 + 77, 21);
    for (size_t length : {0, 1, 7, 8, 15, 16, 63, 64, 65, 127, 128, 129, 1000, 4096 + 77}) {
        uint64_t expected = lzma_crc64(data.data(), length, 0);
        for (size_t split : {size_t{0}, length / 3, length}) {
            u64 crc = Crc64(0, data.data(), static_cast<unsigned>(split));
            crc = Crc64(crc, data.data() + split, static_cast<unsigned>(length - split));
            ASSERT_EQ(crc, expected) << length << " split " << split;
        }
    }
}

// Rounds pick a check with round % 3 and a read size with round % 4. Because 3 and 4 share no
// factor, rounds 0 to 11 meet all twelve pairs, and the 40 rounds of this test cover them more
// than three times.
const lzma_check kChecks[] = {LZMA_CHECK_CRC64, LZMA_CHECK_CRC32, LZMA_CHECK_NONE};
// 16 forces many tiny reads, 1021 is a size that is not a power of two, and 65536 is larger than
// the default.
const unsigned kReadSizes[] = {32768, 16, 1021, 65536};

TEST(XzDecoder, EveryPresetWithAndWithoutBranchFilter) {
    Bytes payload = MixedPayload(96 * 1024);
    unsigned round = 0;
    for (uint32_t extreme : {0u, LZMA_PRESET_EXTREME}) {
        for (uint32_t level = 0; level <= 9; ++level) {
            for (bool branch : {false, true}) {
                // For example, round 5 takes kChecks[2] (no check) and kReadSizes[1] (16 bytes).
                lzma_check check = kChecks[round % 3];
                unsigned readSize = kReadSizes[round % 4];
                ++round;
                // The extreme flag is ORed into the preset number, as liblzma's preset argument
                // expects.
                Bytes stream = LzmaEncode(payload, level | extreme, check, branch);
                ExpectDecodesLikeLiblzma(stream, payload, readSize,
                                         "preset " + std::to_string(level) + (extreme ? "e" : "") +
                                             (branch ? " x86" : "") + " check " +
                                             std::to_string(check));
            }
        }
    }
}

TEST(XzDecoder, BranchFilterWithStartOffset) {
    Bytes payload = OwnCode(200000);
    // The last offset lies 16 below 2^32, so converted addresses wrap around 32 bits early in the
    // data.
    for (uint32_t offset : {0u, 0x1000u, 0xFFFFFFF0u}) {
        lzma_options_lzma lzma;
        lzma_lzma_preset(&lzma, 6);
        // The offset initialises start_offset, the first member of liblzma's BCJ options.
        lzma_options_bcj bcj{offset};
        lzma_filter filters[3] = {
            {LZMA_FILTER_X86, &bcj}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
        Bytes stream(lzma_stream_buffer_bound(payload.size()));
        size_t size = 0;
        ASSERT_EQ(lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC32, nullptr, payload.data(),
                                            payload.size(), stream.data(), &size, stream.size()),
                  LZMA_OK);
        // The buffer was sized to liblzma's worst-case bound and is cut back to what the encoder
        // actually wrote.
        stream.resize(size);
        ExpectDecodesLikeLiblzma(stream, payload, 777, "offset " + std::to_string(offset));
    }
}

TEST(XzDecoder, ManyBlocksAndStreams) {
    Bytes payload = MixedPayload(80 * 1024);
    for (lzma_check check : kChecks) {
        // flushed starts a new block every 50000 input bytes with no sizes in the headers. sized
        // uses 70000-byte blocks whose headers state both sizes, so both header forms meet each
        // check.
        Bytes flushed = LzmaEncodeBlocks(payload, 6, check, 50000);
        ExpectDecodesLikeLiblzma(flushed, payload, 32768, "flushed blocks");
        Bytes sized = LzmaEncodeSizedBlocks(payload, 6, check, 70000);
        ExpectDecodesLikeLiblzma(sized, payload, 4096, "blocks stating their sizes");

        // Two streams with padding between and behind them, as a signed package's alignment
        // leaves it.
        Bytes both = sized;
        // Stream padding comes in multiples of four zero bytes. The padding-of-two case below
        // shows two bytes are refused.
        both.insert(both.end(), 4, 0);
        both.insert(both.end(), flushed.begin(), flushed.end());
        both.insert(both.end(), 8, 0);
        // Both streams encode the same payload, so the expected output is that payload twice, the
        // sized stream's copy first.
        Bytes twice = payload;
        twice.insert(twice.end(), payload.begin(), payload.end());
        ExpectDecodesLikeLiblzma(both, twice, 32768, "two streams");
    }
}

TEST(XzDecoder, TinyAndEmptyPayloads) {
    // The text is seeded by its size. The list includes size 0 and lengths of a single byte up to
    // 6.
    for (size_t size : {0, 1, 2, 3, 4, 5, 6, 17, 64, 65, 200}) {
        Bytes payload = MakeText(size, static_cast<uint32_t>(size));
        for (lzma_check check : kChecks) {
            for (bool branch : {false, true}) {
                std::string label = "size " + std::to_string(size);
                ExpectDecodesLikeLiblzma(LzmaEncode(payload, 9, check, branch), payload, 16, label);
                // Preset 0 with blocks of 3 bytes turns the 200-byte payload into 67 blocks, the
                // last holding 2 bytes.
                ExpectDecodesLikeLiblzma(LzmaEncodeSizedBlocks(payload, 0, check, 3), payload, 16,
                                         label + " in blocks of 3");
            }
        }
    }
    // A stream of no blocks, and one block holding nothing (LZMA2's end alone).
    ExpectDecodesLikeLiblzma(WriteStream({}, 1), {}, 16, "no blocks");
    BlockSpec empty;
    // The single LZMA2 byte 0x00 is the end marker with no chunk before it. A CRC-64 check is
    // written over the empty output.
    empty.lzma2 = {0x00};
    ExpectDecodesLikeLiblzma(WriteStream({empty}, 4), {}, 16, "empty block");
}

// LZMA2 chunks that liblzma's encoder makes rarely or never in one block: a dictionary reset in
// the middle, new properties without one, a stored chunk between LZMA chunks.
TEST(XzDecoder, ChunkResetsAndPropertyChanges) {
    Bytes first = MakeText(30000, 7);
    Bytes second = MakeBinary(30000, 8);
    Bytes firstRaw = Lzma2Raw(first, 6);
    // Dropping the trailing end marker lets further chunks follow the first part inside the same
    // block.
    firstRaw.pop_back(); // the end of data
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // These lc, lp and pb values differ from the preset's, so the second part's first chunk must
    // carry new properties that the decoder has to take up mid-block.
    options.lc = 0;
    options.lp = 2;
    options.pb = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes secondRaw(second.size() + 1024);
    size_t size = 0;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, second.data(), second.size(),
                                     secondRaw.data(), &size, secondRaw.size()),
              LZMA_OK);
    secondRaw.resize(size);
    // In an LZMA2 control byte, 0xE0 in the top three bits means an LZMA chunk with dictionary
    // reset, new properties and state reset. liblzma must start a stream's first chunk this way.
    ASSERT_EQ(secondRaw[0] & 0xE0, 0xE0);

    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    for (uint8_t control : {0xE0, 0xC0}) {
        BlockSpec block;
        block.lzma2 = firstRaw;
        Bytes rest = secondRaw;
        // Only the top three bits change. The low five bits hold the high bits of the chunk's
        // uncompressed size and are kept. 0xC0 keeps the new properties and state reset but drops
        // the dictionary reset.
        rest[0] = static_cast<uint8_t>(control | (rest[0] & 0x1F));
        block.lzma2.insert(block.lzma2.end(), rest.begin(), rest.end());
        // Without a dictionary reset the second part's first literal sees the first part's last
        // byte as its context, so liblzma tells what it decodes to.
        block.uncompressed = LiblzmaDecode(WriteStream({block}, 0)).output;
        // Only with a dictionary reset is the result the plain concatenation. For 0xC0 the
        // expected output is whatever liblzma produced.
        if (control == 0xE0)
            ASSERT_EQ(block.uncompressed, joined);
        Bytes stream = WriteStream({block}, 4);
        OracleRun oracle = LiblzmaDecode(stream);
        XzRun run = RunXz(stream, 1000);
        // EXPECT rather than ASSERT lets both control bytes run even if the first fails.
        EXPECT_EQ(run.Succeeded(), oracle.accepted) << int(control);
        EXPECT_TRUE(run.output == oracle.output) << int(control);
    }

    // A stored chunk (control 2) between LZMA chunks, then LZMA going on without a reset.
    BlockSpec block;
    Bytes stored = MakeRandom(1000, 9);
    block.lzma2 = firstRaw;
    // Control 0x02 is an uncompressed chunk without dictionary reset. The next two bytes give size
    // minus one in big-endian, 0x03E7 = 999, so 1000 stored bytes follow.
    block.lzma2.insert(block.lzma2.end(), {0x02, 0x03, 0xE7});
    block.lzma2.insert(block.lzma2.end(), stored.begin(), stored.end());
    // The end marker closes the LZMA2 data after the stored chunk.
    block.lzma2.push_back(0x00);
    block.uncompressed = first;
    block.uncompressed.insert(block.uncompressed.end(), stored.begin(), stored.end());
    ExpectDecodesLikeLiblzma(WriteStream({block}, 1), block.uncompressed, 333, "stored chunk");
}

// ---- Damaged and unsupported streams ------------------------------------------------------------

struct Damage {
    // what is the label printed on failure.
    const char* what;
    // apply damages a copy of the intact stream, using the layout to find fields.
    std::function<void(Bytes&, const StreamLayout&)> apply;
    // message is the report id that RunXz must end with.
    unsigned message;
};

// The same branch flag drives both the encoder's filter chain and the header's filter list, so the
// block header matches its data.
BlockSpec SizedBlock(const Bytes& data, bool branch = false) {
    BlockSpec block;
    block.lzma2 = Lzma2Raw(data, 6, branch);
    block.uncompressed = data;
    block.statesSizes = true;
    block.branch = branch;
    return block;
}

// Two blocks are used so that blockHeaderAt[1] and the index's first record exist. The second
// block carries the x86 filter.
TEST(XzDecoder, EachFieldDamaged) {
    Bytes one = MakeText(5000, 11);
    Bytes two = MakeBinary(3000, 12);
    const Damage damages[] = {
        {"stream magic", [](Bytes& s, const StreamLayout&) { s[1] ^= 1; }, IDS_NOT_GZIP},
        {"stream header CRC", [](Bytes& s, const StreamLayout&) { s[8] ^= 1; }, IDS_CRC_ERROR},
        {"reserved stream flag",
         [](Bytes& s, const StreamLayout&) {
             // Stream flags are bytes 6 and 7, and their CRC-32 sits at 8. Recomputing it makes
             // the flag itself, not the CRC, the fault.
             s[6] = 1;
             FixCrc32(s, 6, 8, 8);
         },
         IDS_UNKNOWN_FLAGS},
        {"SHA-256 check",
         [](Bytes& s, const StreamLayout&) {
             // Check id 10 is SHA-256 in the xz format.
             s[7] = 10;
             FixCrc32(s, 6, 8, 8);
         },
         IDS_BAD_METHOD},
        {"reserved check id",
         [](Bytes& s, const StreamLayout&) {
             s[7] = 2;
             FixCrc32(s, 6, 8, 8);
         },
         IDS_BAD_METHOD},
        {"block header CRC",
         [](Bytes& s, const StreamLayout& l) { s[l.blockHeaderAt[1] + 2] ^= 1; }, IDS_CRC_ERROR},
        {"reserved block flag",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             s[at + 1] |= 0x10;
             // The block header's first byte stores its size as size/4 - 1, and its CRC takes the
             // last four bytes. A stored 3 means a 16-byte header with the CRC at at + 12.
             FixCrc32(s, at, at + (s[at] + 1) * 4 - 4, at + (s[at] + 1) * 4 - 4);
         },
         IDS_UNKNOWN_FLAGS},
        {"block header padding",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             size_t crcAt = at + (s[at] + 1) * 4 - 4;
             // The byte just before the block header's CRC is set to 1 and the CRC is recomputed.
             s[crcAt - 1] = 1;
             FixCrc32(s, at, crcAt, crcAt);
         },
         IDS_UNKNOWN_FLAGS},
        {"stated compressed size",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             // This is the first byte of the compressed-size field. Flipping bit 2 states a size 4
             // away from the real one.
             s[at + 2] ^= 4;
             FixCrc32(s, at, at + (s[at] + 1) * 4 - 4, at + (s[at] + 1) * 4 - 4);
         },
         IDS_BAD_LENGTH},
        {"unknown filter",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             size_t crcAt = at + (s[at] + 1) * 4 - 4;
             for (size_t i = at + 2; i < crcAt; ++i) {
                 // 0x21 followed by 0x01 is the LZMA2 filter id and its one-byte property size.
                 if (s[i] == 0x21 && s[i + 1] == 0x01) {
                     s[i] = 0x03; // delta, which the stub leaves out
                     break;
                 }
             }
             FixCrc32(s, at, crcAt, crcAt);
         },
         IDS_BAD_METHOD},
        {"dictionary over the limit",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             size_t crcAt = at + (s[at] + 1) * 4 - 4;
             for (size_t i = at + 2; i < crcAt; ++i) {
                 if (s[i] == 0x21 && s[i + 1] == 0x01) {
                     // The byte after the property size is LZMA2's dictionary property. liblzma
                     // accepts this stream, which is why its check is skipped below for
                     // IDS_BAD_BLOCK.
                     s[i + 2] = 29; // 96 MiB
                     break;
                 }
             }
             FixCrc32(s, at, crcAt, crcAt);
         },
         IDS_BAD_BLOCK},
        {"LZMA2 control byte",
         [](Bytes& s, const StreamLayout& l) {
             size_t at = l.blockHeaderAt[0];
             // This is the first byte after the block header, the LZMA2 data's first control byte.
             // 0x03 is not a valid control value.
             s[at + (s[at] + 1) * 4] = 0x03;
         },
         IDS_INVALID_DATA},
        {"block check", [](Bytes& s, const StreamLayout& l) { s[l.indexAt - 1] ^= 0x80; },
         IDS_CRC_ERROR},
        {"index record",
         [](Bytes& s, const StreamLayout& l) {
             s[l.indexAt + 3] ^= 1; // the first record's unpadded size, second byte
             // The index CRC-32 covers indexAt up to footerAt - 4 and is stored there.
             FixCrc32(s, l.indexAt, l.footerAt - 4, l.footerAt - 4);
         },
         IDS_BAD_LENGTH},
        {"index record count",
         [](Bytes& s, const StreamLayout& l) {
             // The record count becomes 3 while the stream holds two blocks.
             s[l.indexAt + 1] = 3;
             FixCrc32(s, l.indexAt, l.footerAt - 4, l.footerAt - 4);
         },
         IDS_BAD_LENGTH},
        {"index CRC", [](Bytes& s, const StreamLayout& l) { s[l.footerAt - 2] ^= 1; },
         IDS_CRC_ERROR},
        {"footer CRC", [](Bytes& s, const StreamLayout& l) { s[l.footerAt] ^= 1; }, IDS_CRC_ERROR},
        {"backward size",
         [](Bytes& s, const StreamLayout& l) {
             // The footer is CRC-32, backward size, two flag bytes, then 'Y' 'Z'. Backward size
             // stores the index size as size/4 - 1, so adding 1 claims an index 4 bytes longer: 3
             // for a 16-byte index becomes 20 bytes.
             s[l.footerAt + 4] += 1;
             FixCrc32(s, l.footerAt + 4, l.footerAt + 10, l.footerAt);
         },
         IDS_BAD_LENGTH},
        {"footer flags",
         [](Bytes& s, const StreamLayout& l) {
             // XOR with 5 turns check id 1 into 4 and 4 into 1, so the footer disagrees with the
             // header.
             s[l.footerAt + 9] ^= 5; // CRC-32 and CRC-64 swapped
             FixCrc32(s, l.footerAt + 4, l.footerAt + 10, l.footerAt);
         },
         IDS_BAD_LENGTH},
        {"footer magic", [](Bytes& s, const StreamLayout& l) { s[l.footerAt + 10] = 'Z'; },
         IDS_INVALID_DATA},
        {"stream padding of two", [](Bytes& s, const StreamLayout&) { s.insert(s.end(), 2, 0); },
         IDS_INVALID_DATA},
        {"bytes behind the stream",
         [](Bytes& s, const StreamLayout&) {
             // Four zero bytes are valid padding. The 'x' that follows cannot start another
             // stream.
             s.insert(s.end(), {0, 0, 0, 0, 'x', 0, 0, 0});
         },
         IDS_INVALID_DATA},
    };
    // Check ids 1 and 4 give 4-byte and 8-byte checks, which moves the index and footer.
    for (uint8_t check : {1, 4}) {
        StreamLayout layout;
        Bytes intact = WriteStream({SizedBlock(one), SizedBlock(two, true)}, check, &layout);
        ASSERT_TRUE(LiblzmaDecode(intact).accepted);
        ASSERT_TRUE(RunXz(intact).Succeeded());
        for (const Damage& damage : damages) {
            Bytes stream = intact;
            damage.apply(stream, layout);
            // IDS_BAD_BLOCK marks the case liblzma accepts and the decoder refuses by its own
            // limit.
            if (damage.message != IDS_BAD_BLOCK) // a valid stream the stub does not take
                ASSERT_FALSE(LiblzmaDecode(stream).accepted) << damage.what;
            XzRun run = RunXz(stream);
            // Message() returns 1 when there is more than one report, so matching a real id also
            // proves there was exactly one report.
            EXPECT_EQ(run.Message(), damage.message) << damage.what << " check " << int(check);
        }
    }
}

TEST(XzDecoder, DictionaryOverTheLimitIsRefusedBeforeAllocating) {
    Bytes data = MakeText(1000, 13);
    BlockSpec block = SizedBlock(data);
    // With the dictionary over the limit, the decoder must refuse before allocating the
    // dictionary, so only one allocation is live when the run ends.
    block.dictionaryProperty = 29; // 96 MiB
    Bytes stream = WriteStream({block}, 1);
    XzRun run = RunXz(stream);
    EXPECT_EQ(run.Message(), IDS_BAD_BLOCK);
    EXPECT_EQ(run.liveAllocationsAtEnd, 1); // the decoder's record alone
    block.dictionaryProperty = 28;          // 64 MiB: the limit itself
    EXPECT_TRUE(RunXz(WriteStream({block}, 1)).Succeeded());
}

TEST(XzDecoder, TruncatedAtEveryByte) {
    Bytes data = MakeText(3000, 14);
    // The second block is random data with the x86 filter, so truncation also hits stored chunks
    // and the filter path.
    Bytes stream = WriteStream({SizedBlock(data), SizedBlock(MakeRandom(300, 15), true)}, 4);
    // This second stream's headers state no sizes, so the end of data must be found from the LZMA2
    // data alone.
    Bytes unsized = LzmaEncodeBlocks(data, 6, LZMA_CHECK_CRC32, 1000);
    for (const Bytes& whole : {stream, unsized}) {
        for (size_t n = 0; n < whole.size(); ++n) {
            // Each prefix, starting with the empty one, is passed as a new vector, so RunXz's
            // exact copy ends at byte n.
            XzRun run = RunXz(Bytes(whole.begin(), whole.begin() + n), 64);
            ASSERT_EQ(run.Message(), IDS_PREMATURE_END) << n;
        }
    }
}

TEST(XzDecoder, EverySingleBitFlippedEndsWithOneMessageOrLiblzmasOutput) {
    Bytes data = MakeText(700, 16);
    // The stream uses the x86 filter and a CRC-32 check. Every one of its bits is flipped in turn.
    Bytes stream = WriteStream({SizedBlock(data, true)}, 1);
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        OracleRun oracle = LiblzmaDecode(damaged);
        XzRun run = RunXz(damaged, 100);
        // A flip can leave a stream liblzma still accepts, for example in padding or a reserved
        // spot it ignores. The decoder must then agree and produce the same output.
        ASSERT_EQ(run.Succeeded(), oracle.accepted) << bit;
        if (oracle.accepted)
            ASSERT_TRUE(run.output == oracle.output) << bit;
        else
            ASSERT_EQ(run.reports.size(), 1u) << bit;
    }
}

TEST(XzDecoder, OutOfMemoryIsReportedOnce) {
    Bytes stream = LzmaEncode(MakeText(5000, 17), 6, LZMA_CHECK_CRC64, false);
    // Allocation failure is armed once with 0 and once with 1, so that different allocations fail.
    // Each case must still end with IDS_NO_MEMORY as the only report.
    for (long failing : {0L, 1L}) {
        HostResetAll();
        hostSeam.allocationsUntilFailure = failing;
        XzRun run = RunXz(stream);
        hostSeam.allocationsUntilFailure = -1;
        EXPECT_EQ(run.Message(), IDS_NO_MEMORY) << failing;
    }
}

} // namespace
