// mkinstall pack --compress xz: the payload is an xz stream that liblzma decodes to the very tar
// the gzip payload holds; x86 code has its own block behind the branch filter, each block's
// dictionary is no larger than the block needs; the entries stand in their order (directories
// first, then files by kind and extension); the bytes do not depend on when or from which copy they
// are made.
#include <gtest/gtest.h>

#include <lzma.h>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "package.h"

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

Bytes Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PE image followed by code-like bytes: near calls (E8) to a few targets from many places, which
// the branch filter makes repeat.
Bytes MakeProgram(bool pe32plus, size_t size, uint32_t seed) {
    Bytes image = MakeImage(2, 16, pe32plus);
    Bytes code = MakeBinary(size, seed);
    for (size_t at = 0; at + 5 <= code.size(); at += 16) {
        uint32_t target = 0x1000u * ((at / 16 + seed) % 7) - static_cast<uint32_t>(at);
        code[at] = 0xE8;
        for (int i = 0; i < 4; ++i)
            code[at + 1 + i] = static_cast<uint8_t>(target >> (8 * i));
    }
    image.insert(image.end(), code.begin(), code.end());
    return image;
}

// The folder: files of several kinds spread over folders, two programs and a file that only
// calls itself one.
fs::path MakeFolder(const fs::path& root) {
    WriteFile(root / "setup.inf", MakeText(300, 1));
    WriteFile(root / "license.txt", MakeText(400, 2));
    WriteFile(root / "bin" / "tool.exe", MakeProgram(false, 60000, 3));
    WriteFile(root / "bin" / "LIB.DLL", MakeProgram(true, 50000, 4));
    WriteFile(root / "bin" / "fake.exe", MakeText(700, 5)); // no image: data
    WriteFile(root / "docs" / "readme.TXT", MakeText(5000, 6));
    WriteFile(root / "docs" / "sub" / "readme.txt", MakeText(5000, 7));
    WriteFile(root / "data" / "table.bin", MakeBinary(20000, 8));
    WriteFile(root / "data" / "noext", MakeRandom(3000, 9));
    fs::create_directories(root / "empty dir");
    return root;
}

// The payload of a package made with the test's stub: the bytes behind it.
Bytes PayloadOf(const fs::path& package) {
    Bytes bytes = Contents(package);
    return Bytes(bytes.begin() + static_cast<long>(MakeImage().size()), bytes.end());
}

Bytes Gunzip(const Bytes& member) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    Bytes out(1 << 20);
    z.next_in = const_cast<Bytef*>(member.data());
    z.avail_in = static_cast<uInt>(member.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// liblzma's reading of the stream, every check verified; empty when it refuses it.
Bytes Unxz(const Bytes& stream) {
    Bytes out(1 << 20);
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    lzma_ret status = lzma_stream_buffer_decode(&memlimit, 0, nullptr, stream.data(), &inPos,
                                                stream.size(), out.data(), &outPos, out.size());
    EXPECT_EQ(status, LZMA_OK);
    EXPECT_EQ(inPos, stream.size());
    out.resize(status == LZMA_OK ? outPos : 0);
    return out;
}

// One block of the stream as xz --robot --list reports it.
struct Block {
    uint64_t uncompressed;
    std::string filters;
};

std::vector<Block> BlocksOf(const Bytes& stream, const fs::path& scratch) {
    fs::path file = scratch / "payload.xz";
    WriteFile(file, stream);
    Command listed = Shell("xz --robot --list -vv " + Quote(file));
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<Block> blocks;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        if (fields.size() > 8 && fields[0] == "block")
            blocks.push_back({std::stoull(fields[7]), fields.back()});
    }
    return blocks;
}

// The dictionary size a filter chain names (--lzma2=dict=48KiB,...), in bytes.
uint64_t Dictionary(const std::string& filters) {
    size_t at = filters.find("dict=");
    if (at == std::string::npos)
        return 0;
    size_t end = 0;
    uint64_t value = std::stoull(filters.substr(at + 5), &end);
    std::string unit = filters.substr(at + 5 + end, 3);
    return unit == "MiB" ? value << 20 : unit == "KiB" ? value << 10 : value;
}

std::vector<std::string> ListedNames(const fs::path& package) {
    Command listed = Shell(std::string(MKINSTALL_PATH) + " list " + Quote(package));
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = 0;
        for (int field = 0; field < 4; ++field)
            at = line.find(' ', at) + 1;
        names.push_back(line.substr(at));
    }
    return names;
}

struct Packer {
    fs::path scratch, stub;
    Command Pack(const fs::path& folder, const fs::path& package, const std::string& more) {
        return Shell("SOURCE_DATE_EPOCH=1600000000 " + std::string(MKINSTALL_PATH) + " pack " +
                     Quote(folder) + " -o " + Quote(package) + " --stub " + Quote(stub) +
                     " --setup " + Quote(stub) + " -q " + more);
    }
};

Packer MakePacker(const fs::path& scratch) {
    Packer packer{scratch, scratch / "stub.exe"};
    WriteFile(packer.stub, MakeImage());
    return packer;
}

TEST(MkinstallXz, SameTarAsGzipInBlocksByKind) {
    Scratch scratch;
    Packer packer = MakePacker(scratch.path);
    fs::path folder = MakeFolder(scratch.path / "app");
    fs::path gzip = scratch.path / "gzip.exe", xz = scratch.path / "xz.exe";
    ASSERT_EQ(packer.Pack(folder, gzip, "").status, 0);
    Command packed = packer.Pack(folder, xz, "--compress xz --level 6");
    ASSERT_EQ(packed.status, 0) << packed.err;

    Bytes tar = Gunzip(PayloadOf(gzip));
    ASSERT_FALSE(tar.empty());
    Bytes payload = PayloadOf(xz);
    EXPECT_EQ(Unxz(payload), tar);

    // The data first, in its own block; then the three images (Setup.exe included) behind the
    // branch filter. A dictionary larger than its block would only cost the stub memory.
    std::vector<Block> blocks = BlocksOf(payload, scratch.path);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].filters.find("--x86"), std::string::npos) << blocks[0].filters;
    EXPECT_EQ(blocks[1].filters.rfind("--x86 --lzma2=", 0), 0u) << blocks[1].filters;
    EXPECT_EQ(blocks[0].uncompressed + blocks[1].uncompressed, tar.size());
    EXPECT_GT(blocks[1].uncompressed, 2 * 0x800 + 110000u);
    for (const Block& block : blocks) {
        uint64_t dictionary = Dictionary(block.filters);
        EXPECT_GE(dictionary, std::min<uint64_t>(block.uncompressed, 64u << 20)) << block.filters;
        EXPECT_LT(dictionary, std::max<uint64_t>(2 * block.uncompressed, 8192)) << block.filters;
    }

    // Directories before everything, so before what they hold; then files by kind, extension
    // (whatever its case) and name; code last.
    std::vector<std::string> expected = {"bin",
                                         "data",
                                         "docs",
                                         "docs/sub",
                                         "empty dir", //
                                         "data/noext",
                                         "data/table.bin",
                                         "bin/fake.exe",
                                         "setup.inf",
                                         "docs/readme.TXT", //
                                         "docs/sub/readme.txt",
                                         "license.txt", //
                                         "bin/LIB.DLL",
                                         "Setup.exe",
                                         "bin/tool.exe"};
    EXPECT_EQ(ListedNames(gzip), expected);

    // The kit's own reader: the same entries, and the payload named.
    EXPECT_EQ(ListedNames(xz), expected);
    Command info = Shell(std::string(MKINSTALL_PATH) + " info " + Quote(xz));
    EXPECT_NE(info.out.find("\ncompression: xz\n"), std::string::npos) << info.out << info.err;
    fs::path out = scratch.path / "extracted";
    Command extracted =
        Shell(std::string(MKINSTALL_PATH) + " extract " + Quote(xz) + " " + Quote(out));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(Contents(out / "bin" / "LIB.DLL"), Contents(folder / "bin" / "LIB.DLL"));
    EXPECT_EQ(Contents(out / "Setup.exe"), Contents(packer.stub));
    EXPECT_TRUE(fs::is_directory(out / "empty dir"));
}

// The same folder, copied (new times) and packed again, gives the same bytes; so does a run that
// outgrows the in-memory limit and is encoded as it comes, which changes only the dictionary.
TEST(MkinstallXz, ReproducibleAndStreamedRuns) {
    Scratch scratch;
    Packer packer = MakePacker(scratch.path);
    fs::path folder = MakeFolder(scratch.path / "app");
    fs::path first = scratch.path / "first.exe", second = scratch.path / "second.exe";
    ASSERT_EQ(packer.Pack(folder, first, "--compress xz").status, 0);
    fs::path copy = scratch.path / "copy";
    ASSERT_EQ(Shell("cp -r " + Quote(folder) + " " + Quote(copy)).status, 0);
    ASSERT_EQ(packer.Pack(copy, second, "--compress xz").status, 0);
    EXPECT_EQ(Contents(first), Contents(second));

    fs::path streamed = scratch.path / "streamed.exe";
    ASSERT_EQ(packer.Pack(folder, streamed, "--compress xz").status, 0);
    Command small = Shell("MKINSTALL_STREAM_ABOVE=5000 SOURCE_DATE_EPOCH=1600000000 " +
                          std::string(MKINSTALL_PATH) + " pack " + Quote(folder) + " -o " +
                          Quote(streamed) + " --stub " + Quote(packer.stub) + " --setup " +
                          Quote(packer.stub) + " -q --compress xz --level 1");
    ASSERT_EQ(small.status, 0) << small.err;
    Bytes tar = Unxz(PayloadOf(first));
    ASSERT_FALSE(tar.empty());
    EXPECT_EQ(Unxz(PayloadOf(streamed)), tar);
    std::vector<Block> blocks = BlocksOf(PayloadOf(streamed), scratch.path);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_LT(Dictionary(blocks[0].filters), blocks[0].uncompressed);
}

TEST(MkinstallXz, OptionsAndSummary) {
    Scratch scratch;
    Packer packer = MakePacker(scratch.path);
    fs::path folder = MakeFolder(scratch.path / "app");
    fs::path package = scratch.path / "p.exe";
    for (const char* usage : {"--compress", "--compress zip", "--compress XZ",
                              "--compress xz --level 10", "--level 10 --compress xz"})
        EXPECT_EQ(packer.Pack(folder, package, usage).status, 2) << usage;
    EXPECT_FALSE(fs::exists(package));
    // Every preset makes a stream liblzma reads; --level 12 stays gzip's.
    for (const char* levels : {"--compress xz --level 0", "--compress xz --level 9",
                               "--compress gzip --level 12", "--level 12"})
        EXPECT_EQ(packer.Pack(folder, package, levels).status, 0) << levels;
    Command summary = Shell(std::string(MKINSTALL_PATH) + " pack " + Quote(folder) + " -o " +
                            Quote(package) + " --stub " + Quote(packer.stub) + " --setup " +
                            Quote(packer.stub) + " --compress xz --level 0");
    EXPECT_EQ(summary.status, 0);
    EXPECT_NE(summary.out.find("xz payload"), std::string::npos) << summary.out;
    ASSERT_FALSE(Unxz(PayloadOf(package)).empty());
}

// A stub that names the payload it reads is never paired with the other one; a stub that names
// none (one made elsewhere) is taken at its word.
TEST(MkinstallXz, StubMustReadThePayload) {
    Scratch scratch;
    fs::path folder = MakeFolder(scratch.path / "app");
    struct Case {
        const char* mark; // appended to the image, NUL included
        const char* compress;
        int status;
    } cases[] = {{"", "gzip", 0},
                 {"", "xz", 0},
                 {"KitStubPayload=gzip", "gzip", 0},
                 {"KitStubPayload=gzip", "xz", 1},
                 {"KitStubPayload=xz", "xz", 0},
                 {"KitStubPayload=xz", "gzip", 1},
                 {"KitStubPayload=xzz", "xz", 1},
                 {"KitStubPayload=gzip", "", 0}}; // gzip is the default
    for (const Case& c : cases) {
        Packer packer{scratch.path, scratch.path / "stub.exe"};
        Bytes image = MakeImage();
        if (*c.mark)
            image.insert(image.end(), c.mark, c.mark + strlen(c.mark) + 1);
        WriteFile(packer.stub, image);
        fs::path package = scratch.path / "p.exe";
        fs::remove(package);
        std::string compress = *c.compress ? std::string("--compress ") + c.compress : "";
        Command packed = packer.Pack(folder, package, compress + " --level 1");
        std::string what = std::string(c.mark) + " " + compress;
        EXPECT_EQ(packed.status, c.status) << what << ": " << packed.err;
        EXPECT_EQ(fs::exists(package), c.status == 0) << what;
        if (c.status) {
            EXPECT_NE(packed.err.find("stub"), std::string::npos) << what << ": " << packed.err;
        }
    }
}

} // namespace
