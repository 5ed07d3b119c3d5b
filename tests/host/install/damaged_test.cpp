// Damaged packages: cut at every byte, or with any single bit flipped, a small package never
// crashes, hangs or reads outside its bytes (ASan), and every failure ends with exactly one
// message.
#include <gtest/gtest.h>
#include <lzma.h>

#include "package.h"

namespace {

Bytes SmallPackage() {
    std::vector<TarEntry> entries;
    TarEntry dir;
    dir.name = "docs/";
    dir.type = '5';
    entries.push_back(dir);
    TarEntry text;
    text.name = "docs/readme.txt";
    Bytes words = MakeText(700, 4);
    text.data = words;
    entries.push_back(text);
    TarEntry binary;
    binary.name = "Setup.exe";
    binary.data = MakeBinary(600, 5);
    entries.push_back(binary);
    entries.push_back(LongName(std::string(120, 'L')));
    TarEntry last;
    last.name = "x";
    last.data = {'e', 'n', 'd'};
    entries.push_back(last);
    Bytes package = MakeImage();
    Bytes member = ZlibCompress(MakeTar(entries), 9, 15, Z_DEFAULT_STRATEGY, true);
    package.insert(package.end(), member.begin(), member.end());
    return package;
}

struct DryRun {
    DryRun() { hostSeam.touchFileSystem = false; }
    ~DryRun() { hostSeam.touchFileSystem = true; }
};

TEST(Damaged, IntactPackageExtracts) {
    DryRun dry;
    PackageRun run = RunPackage(SmallPackage());
    EXPECT_EQ(run.result, 0u);
    EXPECT_TRUE(run.reports.empty());
}

TEST(Damaged, TruncatedAtEveryByte) {
    DryRun dry;
    Bytes package = SmallPackage();
    for (size_t n = 0; n < package.size(); ++n) {
        PackageRun run = RunPackage(Bytes(package.begin(), package.begin() + n));
        ASSERT_EQ(run.result, 1u) << n;
        ASSERT_EQ(run.reports.size(), 1u) << n;
        ASSERT_EQ(hostSeam.liveAllocations, 0) << n;
    }
}

TEST(Damaged, EverySingleBitFlipped) {
    DryRun dry;
    Bytes package = SmallPackage();
    unsigned failures = 0;
    for (size_t i = 0; i < package.size(); ++i) {
        if (i >= 0x180 && i < 0x800)
            continue; // section bytes: nothing reads them
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = package;
            damaged[i] ^= static_cast<uint8_t>(1u << bit);
            PackageRun run = RunPackage(damaged);
            ASSERT_EQ(run.reports.size(), run.result ? 1u : 0u) << i << " bit " << bit;
            ASSERT_EQ(hostSeam.liveAllocations, 0) << i << " bit " << bit;
            failures += run.result;
        }
    }
    // Nearly every flip in the compressed data is caught, by the decoder or by the CRC.
    EXPECT_GT(failures, (package.size() - 0x800) * 8 * 9 / 10);
}

// The same package with its tar in an xz stream (x86 filter, CRC-32), as install_xz.exe carries it.
Bytes SmallXzPackage() {
    Bytes gzipPackage = SmallPackage();
    Bytes package = MakeImage();
    Bytes member(gzipPackage.begin() + static_cast<long>(package.size()), gzipPackage.end());
    Bytes tar(1 << 16);
    z_stream z{};
    inflateInit2(&z, 16 + 15);
    z.next_in = member.data();
    z.avail_in = static_cast<uInt>(member.size());
    z.next_out = tar.data();
    z.avail_out = static_cast<uInt>(tar.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    tar.resize(z.total_out);
    inflateEnd(&z);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[3] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes xz(lzma_stream_buffer_bound(tar.size()));
    size_t size = 0;
    EXPECT_EQ(lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC32, nullptr, tar.data(), tar.size(),
                                        xz.data(), &size, xz.size()),
              LZMA_OK);
    package.insert(package.end(), xz.begin(), xz.begin() + static_cast<long>(size));
    return package;
}

TEST(Damaged, XzPackageExtractsAndFailsOnceWhereverCutOrFlipped) {
    DryRun dry;
    Bytes package = SmallXzPackage();
    PackageRun intact = RunPackage(package);
    EXPECT_EQ(intact.result, 0u);
    EXPECT_TRUE(intact.reports.empty());
    for (size_t n = 0x800; n < package.size(); ++n) {
        PackageRun run = RunPackage(Bytes(package.begin(), package.begin() + n));
        // Fewer bytes than the magic: neither payload's, as on the gzip road.
        ASSERT_EQ(run.Message(), n < 0x800 + 6 ? IDS_NOT_GZIP : IDS_PREMATURE_END) << n;
        ASSERT_EQ(hostSeam.liveAllocations, 0) << n;
    }
    unsigned failures = 0;
    for (size_t i = 0x800; i < package.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = package;
            damaged[i] ^= static_cast<uint8_t>(1u << bit);
            PackageRun run = RunPackage(damaged);
            ASSERT_EQ(run.reports.size(), run.result ? 1u : 0u) << i << " bit " << bit;
            ASSERT_EQ(hostSeam.liveAllocations, 0) << i << " bit " << bit;
            failures += run.result;
        }
    }
    // Every flip is caught: the headers, the index and the data all have their CRCs.
    EXPECT_EQ(failures, (package.size() - 0x800) * 8);
}

} // namespace
