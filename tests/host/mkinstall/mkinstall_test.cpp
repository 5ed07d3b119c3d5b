// mkinstall against the tar programs: archives made by GNU tar (gnu, oldgnu, ustar) and bsdtar
// (gnutar, ustar), gzipped, extracted by mkinstall with the stub's core, must give the same
// tree, bytes, times and read-only state as GNU tar's own extraction. Also pack, list and the exit
// codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <lzma.h>

#include "package.h"

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const Bytes& data, time_t mtime, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    chmod(path.c_str(), mode);
    struct utimbuf times {
        mtime, mtime
    };
    utime(path.c_str(), &times);
}

// A tree with the cases that matter: sizes around the record and chunk boundaries, empty and
// read-only files, a deep path, names with spaces; longNames adds names beyond 100 characters.
void MakeTree(const fs::path& root, bool longNames) {
    const size_t sizes[] = {0, 1, 511, 512, 513, 51199, 51200, 51201, 102400, 150000};
    unsigned seed = 1;
    for (size_t size : sizes) {
        Bytes data = seed % 2 ? MakeText(size, seed) : MakeRandom(size, seed);
        WriteFile(root / ("size-" + std::to_string(size) + ".bin"), data, 1600000000 + seed);
        ++seed;
    }
    WriteFile(root / "read only.txt", MakeText(100, 7), 1234567890, 0444);
    WriteFile(root / "setup.inf", MakeText(300, 8), 1500000000);
    WriteFile(root / "license.txt", MakeText(300, 9), 1500000001);
    fs::path deep = root;
    for (int i = 0; i < 12; ++i)
        deep /= "d" + std::to_string(i);
    WriteFile(deep / "leaf.txt", MakeText(50, 10), 1000000000);
    fs::create_directories(root / "empty dir");
    // A name that fills the header's name field, with no room for its NUL; a path that a POSIX
    // header can hold only with its prefix field (GNU formats use a long-name entry instead).
    WriteFile(root / std::string(100, 'n'), MakeText(30, 13), 1450000000);
    WriteFile(root / std::string(60, 'p') / std::string(59, 'q') / "prefixed.txt", MakeText(20, 14),
              1460000000);
    WriteFile(root / "locked" / "inside.txt", MakeText(40, 12), 1400000000);
    // Folders whose names have a dot, as npm's packages do: each must come before what it holds.
    WriteFile(root / "fs.stat" / "out" / "types" / "index.js", MakeText(60, 15), 1410000000);
    WriteFile(root / "fs.stat" / "LICENSE", MakeText(70, 16), 1410000000);
    chmod((root / "locked").c_str(), 0555);
    if (longNames) {
        fs::path longDir = root / std::string(90, 'a') / std::string(80, 'b');
        // 200 bytes in all, the longest name a package takes.
        WriteFile(longDir / (std::string(24, 'c') + ".txt"), MakeText(2000, 11), 1650000000);
    }
}

struct Node {
    char type;
    std::string data;
    time_t mtime;
    bool writable;
    bool operator==(const Node& o) const {
        return type == o.type && data == o.data && mtime == o.mtime && writable == o.writable;
    }
};

std::map<std::string, Node> Snapshot(const fs::path& root) {
    std::map<std::string, Node> nodes;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat info;
        lstat(it->path().c_str(), &info);
        Node node{};
        node.writable = info.st_mode & S_IWUSR;
        if (S_ISDIR(info.st_mode)) {
            node.type = 'd'; // directory times are not kept by the stub
        } else {
            node.type = 'f';
            std::ifstream in(it->path(), std::ios::binary);
            node.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            node.mtime = info.st_mtime;
        }
        nodes[fs::relative(it->path(), root).string()] = node;
    }
    return nodes;
}

unsigned differentialCases = 0;

TEST(MkinstallExtract, SameTreeAsGnuTar) {
    struct Maker {
        const char* name;
        const char* create; // run in the source directory, archive to $OUT
        bool longNames;
    } makers[] = {
        {"gnu tar --format=gnu", "tar --format=gnu -cf \"$OUT\" *", true},
        {"gnu tar --format=oldgnu", "tar --format=oldgnu -cf \"$OUT\" *", true},
        {"gnu tar --format=ustar", "tar --format=ustar -cf \"$OUT\" *", false},
        {"bsdtar --format=gnutar", "bsdtar --format=gnutar -cf \"$OUT\" *", true},
        {"bsdtar --format=ustar", "bsdtar --format=ustar -cf \"$OUT\" *", false},
        // The everyday way: the folder itself, as "./" and "./name" entries.
        {"gnu tar -C dir .", "tar --format=gnu -cf \"$OUT\" .", true},
    };
    const char* compressors[] = {"gzip -9 -n", "gzip -1", "libdeflate-gzip -12 -c"};
    unsigned variant = 0;
    for (const Maker& maker : makers) {
        Scratch scratch;
        fs::path source = scratch.path / "source";
        MakeTree(source, maker.longNames);
        fs::path tar = scratch.path / "a.tar";
        Command made =
            Shell("cd " + Quote(source) + " && export OUT=" + Quote(tar) + " && " + maker.create);
        ASSERT_EQ(made.status, 0) << maker.name << made.err;
        std::string compressor = compressors[variant++ % 3];
        fs::path gz = scratch.path / "a.tar.gz";
        ASSERT_EQ(Shell(compressor + " < " + Quote(tar) + " > " + Quote(gz)).status, 0)
            << compressor;

        fs::path ours = scratch.path / "ours";
        fs::path theirs = scratch.path / "theirs";
        fs::create_directories(theirs);
        Command extracted =
            Shell(std::string(MKINSTALL_PATH) + " extract " + Quote(gz) + " " + Quote(ours));
        ASSERT_EQ(extracted.status, 0) << maker.name << " " << extracted.err;
        ASSERT_EQ(Shell("tar -xzf " + Quote(gz) + " -C " + Quote(theirs)).status, 0);
        auto a = Snapshot(ours);
        auto b = Snapshot(theirs);
        EXPECT_EQ(a.size(), b.size()) << maker.name;
        for (const auto& [name, node] : b) {
            auto found = a.find(name);
            ASSERT_NE(found, a.end()) << maker.name << ": " << name;
            EXPECT_TRUE(found->second == node) << maker.name << ": " << name;
        }
        ++differentialCases;
    }
    printf("tar differential cases: %u\n", differentialCases);
}

std::string StubPath(const fs::path& directory) {
    Bytes image = MakeImage();
    fs::path stub = directory / "stub.exe";
    WriteFile(stub, image, 0);
    return stub.string();
}

// Changes a byte of the gzip trailer's CRC: the payload decodes, and its check fails.
void DamageCrc(const fs::path& package) {
    std::fstream file(package, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(-8, std::ios::end);
    file.put('\x55');
}

TEST(MkinstallPack, PackListExtract) {
    Scratch scratch;
    fs::path source = scratch.path / "app";
    MakeTree(source, true);
    std::string stub = StubPath(scratch.path);
    fs::path setup = scratch.path / "setup-program.exe";
    Bytes setupImage = MakeImage();
    setupImage.resize(3000, 0x90);
    WriteFile(setup, setupImage, 1700000000);
    fs::path package = scratch.path / "out.exe";
    Command packed =
        Shell(std::string(MKINSTALL_PATH) + " pack " + Quote(source) + " -o " + Quote(package) +
              " --stub " + stub + " --setup " + Quote(setup) + " --level 6");
    ASSERT_EQ(packed.status, 0) << packed.err;

    Command listed = Shell(std::string(MKINSTALL_PATH) + " list " + Quote(package));
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::string line;
    std::map<std::string, std::string> byName;
    while (std::getline(lines, line)) {
        std::string name =
            line.substr(line.find(' ', line.find(' ', line.find(' ', 2) + 1) + 1) + 1);
        byName[name] = line;
    }
    EXPECT_EQ(byName["Setup.exe"], "f 3000 0644 1700000000 Setup.exe");
    EXPECT_EQ(byName["read only.txt"], "f 100 0444 1234567890 read only.txt");
    EXPECT_EQ(byName["size-51201.bin"].substr(0, 20), "f 51201 0644 1600000");
    ASSERT_TRUE(byName.count("empty dir"));
    EXPECT_EQ(byName["empty dir"][0], 'd');
    EXPECT_EQ(byName.size(), 1 + Snapshot(source).size());
    // The stub makes one level at a time: every entry's folder is listed before it.
    std::set<std::string> folders;
    std::istringstream ordered(listed.out);
    while (std::getline(ordered, line)) {
        std::string name =
            line.substr(line.find(' ', line.find(' ', line.find(' ', 2) + 1) + 1) + 1);
        size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            EXPECT_TRUE(folders.count(name.substr(0, slash))) << name << " before its folder";
        if (line[0] == 'd')
            folders.insert(name);
    }

    fs::path out = scratch.path / "extracted";
    Command extracted =
        Shell(std::string(MKINSTALL_PATH) + " extract " + Quote(package) + " " + Quote(out));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    auto a = Snapshot(out);
    auto b = Snapshot(source);
    ASSERT_TRUE(a.count("Setup.exe"));
    a.erase("Setup.exe");
    EXPECT_TRUE(a == b);
}

TEST(MkinstallPack, RefusalsAndExitCodes) {
    Scratch scratch;
    std::string tool = MKINSTALL_PATH;
    std::string stub = StubPath(scratch.path);
    fs::path app = scratch.path / "app";
    WriteFile(app / "license.txt", MakeText(10, 1), 0);
    Command noInf = Shell(tool + " pack " + Quote(app) + " -o " + Quote(scratch.path / "p.exe") +
                          " --stub " + stub);
    EXPECT_EQ(noInf.status, 1);
    EXPECT_NE(noInf.err.find("setup.inf"), std::string::npos) << noInf.err;
    fs::remove(app / "license.txt");
    WriteFile(app / "setup.inf", MakeText(10, 1), 0);
    Command noLicense = Shell(tool + " pack " + Quote(app) + " -o " +
                              Quote(scratch.path / "p.exe") + " --stub " + stub);
    EXPECT_EQ(noLicense.status, 1);
    EXPECT_NE(noLicense.err.find("license.txt"), std::string::npos) << noLicense.err;

    for (const char* usage :
         {"", "pack", "list", "extract x", "frobnicate", "pack d -o", "pack d -o p --level 13",
          "list a b", "info", "info a b", "pack d -o p --arch", "pack d -o p --arch arm64",
          "pack d -o p --elevation", "pack d -o p --elevation root"})
        EXPECT_EQ(Shell(tool + " " + usage).status, 2) << usage;

    // A package whose CRC is wrong: the stub's caption and text on standard error.
    WriteFile(app / "license.txt", MakeText(10, 1), 0);
    fs::path setupExe = app / "Setup.exe";
    WriteFile(setupExe, MakeBinary(100, 2), 0);
    fs::path package = scratch.path / "p.exe";
    ASSERT_EQ(
        Shell(tool + " pack " + Quote(app) + " -o " + Quote(package) + " --stub " + stub).status,
        0);
    DamageCrc(package);
    Command corrupt = Shell(tool + " list " + Quote(package));
    EXPECT_EQ(corrupt.status, 1);
    EXPECT_EQ(corrupt.err, "Error extracting archive: Archive corrupted, CRC error.\n");
    Command missing = Shell(tool + " extract " + Quote(scratch.path / "nope.exe") + " " +
                            Quote(scratch.path / "x"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("Self-extracting archive: Error opening archive file: ", 0), 0u)
        << missing.err;
}

std::map<std::string, std::string> InfoOf(const fs::path& package, std::string* first) {
    Command info = Shell(std::string(MKINSTALL_PATH) + " info " + Quote(package));
    EXPECT_EQ(info.status, 0) << info.err;
    std::map<std::string, std::string> facts;
    std::istringstream lines(info.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << line;
        if (facts.empty())
            *first = line;
        facts[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return facts;
}

TEST(MkinstallPack, ArchitectureAndInfo) {
    Scratch scratch;
    std::string tool = MKINSTALL_PATH;
    fs::path app = scratch.path / "app";
    WriteFile(app / "setup.inf", MakeText(10, 1), 0);
    WriteFile(app / "license.txt", MakeText(20, 2), 0);
    WriteFile(app / "sub" / "data.bin", MakeBinary(5000, 3), 0);
    fs::path x86Stub = scratch.path / "x86.exe", x64Stub = scratch.path / "x64.exe";
    WriteFile(x86Stub, MakeImage(), 0);
    WriteFile(x64Stub, MakeImage(2, 16, true), 0);
    fs::path package = scratch.path / "p.exe";
    auto pack = [&](const std::string& options) {
        return Shell(tool + " pack " + Quote(app) + " -o " + Quote(package) + " " + options);
    };

    // Programs of the other architecture are refused, and say which they are.
    Command mixedStub = pack("--arch x64 --stub " + Quote(x86Stub));
    EXPECT_EQ(mixedStub.status, 1);
    EXPECT_NE(mixedStub.err.find("is x86, not x64"), std::string::npos) << mixedStub.err;
    Command mixedSetup = pack("--stub " + Quote(x86Stub) + " --setup " + Quote(x64Stub));
    EXPECT_EQ(mixedSetup.status, 1);
    EXPECT_NE(mixedSetup.err.find("Setup.exe"), std::string::npos) << mixedSetup.err;
    EXPECT_NE(mixedSetup.err.find("is x64, not x86"), std::string::npos) << mixedSetup.err;
    Command notAnImage = pack("--stub " + Quote(app / "license.txt"));
    EXPECT_EQ(notAnImage.status, 1);
    EXPECT_NE(notAnImage.err.find("not an x86 or x64 program"), std::string::npos);

    // Without --arch, a given stub decides; info reports it first, then the counts.
    ASSERT_EQ(pack("--stub " + Quote(x64Stub) + " --setup " + Quote(x64Stub)).status, 0);
    std::string first;
    auto facts = InfoOf(package, &first);
    EXPECT_EQ(first, "arch: x64");
    EXPECT_EQ(facts["stub-bytes"], "2048");
    EXPECT_EQ(std::stoull(facts["payload-bytes"]) + 2048, fs::file_size(package));
    EXPECT_EQ(facts["files"], "4"); // Setup.exe, setup.inf, license.txt, sub/data.bin
    EXPECT_EQ(facts["directories"], "1");
    EXPECT_EQ(facts["unpacked-bytes"], std::to_string(2048 + 10 + 20 + 5000));
    EXPECT_EQ(facts["setup"], "yes");
    EXPECT_EQ(facts["elevation"], "none"); // a stub without a manifest

    // An elevation needs the stub's manifest field; a stub without one is refused, not packed.
    fs::remove(package);
    Command noField =
        pack("--stub " + Quote(x64Stub) + " --setup " + Quote(x64Stub) + " --elevation user");
    EXPECT_EQ(noField.status, 1);
    EXPECT_NE(noField.err.find("no manifest field"), std::string::npos) << noField.err;
    EXPECT_FALSE(fs::exists(package));

    // The programs the build made, for each architecture: x86 unless asked otherwise.
    for (const char* arch : {"", "x86", "x64"}) {
        std::string option = *arch ? std::string("--arch ") + arch : "";
        Command packed = pack(option);
        ASSERT_EQ(packed.status, 0) << option << ": " << packed.err;
        facts = InfoOf(package, &first);
        EXPECT_EQ(first, std::string("arch: ") + (*arch ? arch : "x86")) << option;
        EXPECT_EQ(facts["elevation"], "admin") << option;
        // One stub file for every level: the package's stub differs in the field alone.
        for (const char* elevation : {"user", "highest", "admin"}) {
            ASSERT_EQ(pack(option + " --elevation " + elevation).status, 0) << elevation;
            EXPECT_EQ(InfoOf(package, &first)["elevation"], elevation) << option;
        }
    }

    // A damaged payload: info fails like list, with the stub's message.
    DamageCrc(package);
    Command corrupt = Shell(tool + " info " + Quote(package));
    EXPECT_EQ(corrupt.status, 1);
    EXPECT_EQ(corrupt.out, "");
    EXPECT_EQ(corrupt.err, "Error extracting archive: Archive corrupted, CRC error.\n");
}

// The package's payload as a gzip member (mkinstall's own) and the same tar in an xz stream
// behind the same stub, made by liblzma with the x86 filter.
Bytes XzOfGzipPayload(const Bytes& member) {
    Bytes tar;
    z_stream z{};
    inflateInit2(&z, 16 + 15);
    z.next_in = const_cast<Bytef*>(member.data());
    z.avail_in = static_cast<uInt>(member.size());
    uint8_t chunk[65536];
    int status;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        tar.insert(tar.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (status == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(status, Z_STREAM_END);
    lzma_options_lzma lzma;
    lzma_lzma_preset(&lzma, 9 | LZMA_PRESET_EXTREME);
    lzma_filter filters[3] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(lzma_stream_buffer_bound(tar.size()));
    size_t size = 0;
    EXPECT_EQ(lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr, tar.data(), tar.size(),
                                        out.data(), &size, out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
}

TEST(MkinstallRead, XzPackagesReadAsGzipOnes) {
    Scratch scratch;
    std::string tool = MKINSTALL_PATH;
    fs::path source = scratch.path / "app";
    MakeTree(source, true);
    std::string stub = StubPath(scratch.path);
    fs::path gzipPackage = scratch.path / "gzip.exe";
    ASSERT_EQ(Shell(tool + " pack " + Quote(source) + " -o " + Quote(gzipPackage) + " --stub " +
                    stub + " --setup " + stub)
                  .status,
              0);
    std::ifstream in(gzipPackage, std::ios::binary);
    Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t stubSize = fs::file_size(stub);
    Bytes xzPackage(whole.begin(), whole.begin() + stubSize);
    Bytes xz = XzOfGzipPayload(Bytes(whole.begin() + stubSize, whole.end()));
    xzPackage.insert(xzPackage.end(), xz.begin(), xz.end());
    fs::path package = scratch.path / "xz.exe";
    WriteFile(package, xzPackage, 0);

    Command gzipList = Shell(tool + " list " + Quote(gzipPackage));
    Command xzList = Shell(tool + " list " + Quote(package));
    ASSERT_EQ(xzList.status, 0) << xzList.err;
    EXPECT_EQ(xzList.out, gzipList.out);
    std::string first;
    auto facts = InfoOf(package, &first);
    EXPECT_EQ(facts["compression"], "xz");
    EXPECT_EQ(InfoOf(gzipPackage, &first)["compression"], "gzip");
    EXPECT_EQ(facts["payload-bytes"], std::to_string(xz.size()));

    fs::path out = scratch.path / "extracted";
    Command extracted = Shell(tool + " extract " + Quote(package) + " " + Quote(out));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    auto tree = Snapshot(out);
    tree.erase("Setup.exe");
    EXPECT_TRUE(tree == Snapshot(source));

    // Damage gives the gzip road's messages: a block's check (the last bytes before the index),
    // and a payload cut short.
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
        const char* message;
    } damages[] = {
        {"check",
         [&](Bytes& p) {
             size_t footer = p.size() - 12;
             size_t index = footer - (p[footer + 4] + 1) * 4;
             p[index - 1] ^= 0x40;
         },
         "Archive corrupted, CRC error."},
        {"cut", [](Bytes& p) { p.resize(p.size() - 100); },
         "Archive corrupted, premature end of file."},
    };
    for (const Damage& damage : damages) {
        Bytes damaged = xzPackage;
        damage.apply(damaged);
        WriteFile(package, damaged, 0);
        Command listed = Shell(tool + " list " + Quote(package));
        EXPECT_EQ(listed.status, 1) << damage.what;
        EXPECT_EQ(listed.err, std::string("Error extracting archive: ") + damage.message + "\n")
            << damage.what;
    }
}

TEST(MkinstallPack, RefusesWhatTheStubCouldNotMake) {
    // Each case adds one entry to a good folder; pack must fail naming it and write no package.
    struct Case {
        const char* name; // the entry, relative to the folder
        std::function<void(const fs::path&)> make;
        const char* reason;
        const char* shown = nullptr; // the name as the message shows it, when not as it is
    } cases[] = {
        {"hostname", [](const fs::path& p) { fs::create_symlink("/etc/hostname", p); },
         "symbolic link"},
        {"sibling", [](const fs::path& p) { fs::create_directory_symlink("sub", p); },
         "symbolic link"},
        {"broken", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, "symbolic link"},
        {"pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
        {"notes:v2.txt", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); },
         "Windows cannot create"},
        {"aux.txt", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); },
         "Windows cannot create"},
        {"sub/line\nbreak", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); },
         "Windows cannot create", "sub/line\\nbreak"},
        {"what?.txt", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "does not allow"},
        // 201 bytes: past what fits below the user's temporary directory.
        {"sub/long/"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "n"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnn.txt",
         [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "a name of 201 characters"},
        // A byte that is not UTF-8 is no name Windows can hold; it is shown as an escape.
        {"latin\xe9.txt", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "not UTF-8",
         "latin\\xE9.txt"},
        // Names Windows would change: a trailing dot or blank dropped, a device opened.
        {"dotted.", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "ends in a dot"},
        {"sub/blank ", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); },
         "ends in a blank"},
        {"folder.", [](const fs::path& p) { WriteFile(p / "x.txt", MakeText(5, 1), 0); },
         "ends in a dot"},
        {"COM\u00b9", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "device"},
        {"sub/lpt\u00b3.log", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); }, "device"},
        // Pairs Windows takes for one name, in ASCII and beyond it (Ö ö, and Ÿ ÿ, which are
        // apart in Latin-1): the first of the pair is named, with the second.
        {"sub/KEPT.txt", [](const fs::path& p) { WriteFile(p, MakeText(5, 1), 0); },
         "the same name on Windows as "},
        {"\u00d6konomie",
         [](const fs::path& p) {
             fs::create_directory(p);
             WriteFile(p.parent_path() / "\u00f6konomie" / "x.txt", MakeText(5, 1), 0);
         },
         "the same name on Windows as "},
        {"sub/\u00ff.txt",
         [](const fs::path& p) {
             WriteFile(p, MakeText(5, 1), 0);
             WriteFile(p.parent_path() / "\u0178.TXT", MakeText(5, 1), 0);
         },
         "the same name on Windows as "},
        // One byte more than the stub's 32-bit sizes hold (sparse: no disk is used).
        {"huge.bin",
         [](const fs::path& p) {
             WriteFile(p, MakeText(1, 1), 0);
             fs::resize_file(p, 0xFFFFFFFFull);
         },
         "a file of 4294967295 bytes"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        WriteFile(app / "setup.inf", MakeText(10, 1), 0);
        WriteFile(app / "license.txt", MakeText(10, 2), 0);
        WriteFile(app / "sub" / "kept.txt", MakeText(10, 3), 0);
        c.make(app / c.name);
        fs::path package = scratch.path / "p.exe";
        Command packed = Shell(std::string(MKINSTALL_PATH) + " pack " + Quote(app) + " -o " +
                               Quote(package) + " --stub " + StubPath(scratch.path));
        EXPECT_EQ(packed.status, 1) << c.name;
        EXPECT_NE(packed.err.find((app / (c.shown ? c.shown : c.name)).string() + ": "),
                  std::string::npos)
            << c.name << ": " << packed.err;
        EXPECT_NE(packed.err.find(c.reason), std::string::npos) << c.name << ": " << packed.err;
        EXPECT_FALSE(fs::exists(package)) << c.name;
    }
}

std::string Contents(const fs::path& path);

// Names are stored as the folder has them, in UTF-8, whatever code page the texts are read in.
TEST(MkinstallPack, NamesStayUtf8) {
    const char* names[] = {"caf\u00e9 \u20ac.txt", "\u0141\u00f3d\u017a.txt",
                           "\u041c\u0438\u0440.txt", "\u65e5\u672c.txt", "snow\u2603.txt"};
    for (const char* codepage : {"", " --codepage 1251", " --codepage 932"}) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        WriteFile(app / "setup.inf", MakeText(10, 1), 0);
        WriteFile(app / "license.txt", MakeText(10, 2), 0);
        for (const char* name : names)
            WriteFile(app / name, MakeText(10, 3), 0);
        fs::path package = scratch.path / "p.exe";
        Command packed = Shell(std::string(MKINSTALL_PATH) + " pack " + Quote(app) + " -o " +
                               Quote(package) + " --stub " + StubPath(scratch.path) + codepage);
        ASSERT_EQ(packed.status, 0) << codepage << ": " << packed.err;
        Command listed = Shell(std::string(MKINSTALL_PATH) + " list " + Quote(package));
        for (const char* name : names)
            EXPECT_NE(listed.out.find(std::string(" ") + name + "\n"), std::string::npos)
                << codepage << ": " << listed.out;
    }
}

// Past its in-memory limit the payload is compressed as a stream (here from the first byte, by
// the test's setting): the package holds the same tree, and a changed byte is still caught.
TEST(MkinstallPack, StreamedPayload) {
    Scratch scratch;
    fs::path source = scratch.path / "app";
    MakeTree(source, true);
    fs::path package = scratch.path / "out.exe";
    std::string pack = std::string(MKINSTALL_PATH) + " pack " + Quote(source) + " -o " +
                       Quote(package) + " --stub " + StubPath(scratch.path) + " --setup " +
                       StubPath(scratch.path);
    Command whole = Shell(pack + " -q");
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string wholeBytes = Contents(package);
    Command streamed = Shell("MKINSTALL_STREAM_ABOVE=1000 " + pack + " --level 9 -q");
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_NE(Contents(package), wholeBytes); // zlib made this one
    fs::path out = scratch.path / "extracted";
    Command extracted =
        Shell(std::string(MKINSTALL_PATH) + " extract " + Quote(package) + " " + Quote(out));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    auto a = Snapshot(out);
    a.erase("Setup.exe");
    EXPECT_TRUE(a == Snapshot(source));
    DamageCrc(package);
    Command listed = Shell(std::string(MKINSTALL_PATH) + " list " + Quote(package));
    EXPECT_EQ(listed.status, 1);
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MkinstallPack, CommandLineOutputAndReproducibleBytes) {
    Scratch scratch;
    std::string tool = MKINSTALL_PATH;
    Command help = Shell(tool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: mkinstall pack", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    Command version = Shell(tool + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mkinstall ", 0), 0u) << version.out;

    fs::path app = scratch.path / "app";
    WriteFile(app / "setup.inf", MakeText(10, 1), 1600000000);
    WriteFile(app / "license.txt", MakeText(20, 2), 1600000000);
    WriteFile(app / "sub" / "data.txt", MakeText(300, 3), 1600000000);
    std::string stub = " --stub " + StubPath(scratch.path);
    auto pack = [&](const fs::path& from, const fs::path& to, const std::string& more = "") {
        return Shell(more + tool + " pack " + Quote(from) + " -o " + Quote(to) + stub);
    };

    // The output must not land in the folder it is made from, nor half-written anywhere.
    Command inside = pack(app, app / "p.exe");
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.err.find("is inside"), std::string::npos) << inside.err;
    EXPECT_FALSE(fs::exists(app / "p.exe"));
    Command nowhere = pack(app, scratch.path / "missing" / "p.exe");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find(strerror(ENOENT)), std::string::npos) << nowhere.err;

    // One summary line on success, none with -q.
    fs::path first = scratch.path / "first.exe";
    Command packed = pack(app, first, "SOURCE_DATE_EPOCH=1500000000 ");
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(std::count(packed.out.begin(), packed.out.end(), '\n'), 1) << packed.out;
    EXPECT_NE(packed.out.find("5 entries"), std::string::npos) << packed.out;
    EXPECT_EQ(
        Shell(tool + " pack " + Quote(app) + " -q -o " + Quote(scratch.path / "q.exe") + stub).out,
        "");

    // A copy made with cp -r has new file times; with SOURCE_DATE_EPOCH it packs to the same bytes.
    fs::path copy = scratch.path / "copy";
    ASSERT_EQ(Shell("cp -r " + Quote(app) + " " + Quote(copy)).status, 0);
    fs::path second = scratch.path / "second.exe";
    ASSERT_EQ(pack(copy, second, "SOURCE_DATE_EPOCH=1500000000 ").status, 0);
    EXPECT_EQ(Contents(first), Contents(second));
    Command listed = Shell(tool + " list " + Quote(second));
    EXPECT_NE(listed.out.find(" 1500000000 sub/data.txt\n"), std::string::npos) << listed.out;
    for (const auto& entry : fs::directory_iterator(scratch.path))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(MkinstallSign, SignVerifyAndReadSignedPackages) {
    // Real signatures by osslsigncode with a certificate made here, over packages of the stubs the
    // build made: they verify, list and extract as their unsigned twins do; one payload byte
    // changed fails verify and the extraction alike; a signature that cannot be made leaves no
    // package.
    if (Shell("command -v osslsigncode && command -v openssl").status != 0)
        GTEST_SKIP() << "osslsigncode or openssl is not installed (scripts/install-deps)";
    Scratch scratch;
    std::string tool = MKINSTALL_PATH;
    fs::path app = scratch.path / "app";
    MakeTree(app, false);
    fs::path cert = scratch.path / "cert.pem", key = scratch.path / "key.pem";
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Kit Test' "
                    "-keyout " +
                    Quote(key) + " -out " + Quote(cert))
                  .status,
              0);
    std::string signing = " --sign-cert " + Quote(cert) + " --sign-key " + Quote(key);
    auto pack = [&](const fs::path& package, const std::string& options) {
        return Shell(tool + " pack " + Quote(app) + " -q -o " + Quote(package) + options);
    };
    auto verify = [&](const fs::path& package) {
        return Shell(tool + " verify " + Quote(package) + " --ca-file " + Quote(cert));
    };

    for (const char* arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        fs::path plain = scratch.path / (std::string(arch) + "-plain.exe");
        fs::path signedPackage = scratch.path / (std::string(arch) + "-signed.exe");
        ASSERT_EQ(pack(plain, std::string(" --arch ") + arch).status, 0);
        Command packed = pack(signedPackage, std::string(" --arch ") + arch + signing);
        ASSERT_EQ(packed.status, 0) << packed.err;

        std::string first;
        auto plainFacts = InfoOf(plain, &first);
        auto signedFacts = InfoOf(signedPackage, &first);
        EXPECT_EQ(plainFacts["signed"], "no");
        EXPECT_EQ(signedFacts["signed"], "yes");
        // The same payload, up to the certificate table, which signing aligns to 8 bytes.
        size_t plainPayload = std::stoull(plainFacts["payload-bytes"]);
        size_t signedPayload = std::stoull(signedFacts["payload-bytes"]);
        EXPECT_GE(signedPayload, plainPayload);
        EXPECT_LT(signedPayload, plainPayload + 8);
        EXPECT_GT(fs::file_size(signedPackage), fs::file_size(plain));

        Command verified = verify(signedPackage);
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_EQ(verified.out,
                  signedPackage.string() + ": signature verified, signed by /CN=Kit Test\n");
        Command untrusted = Shell(tool + " verify " + Quote(signedPackage));
        EXPECT_EQ(untrusted.status, 1);
        EXPECT_NE(untrusted.err.find("certificate: self-signed certificate"), std::string::npos)
            << untrusted.err;
        Command unsignedVerify = verify(plain);
        EXPECT_EQ(unsignedVerify.status, 1);
        EXPECT_EQ(unsignedVerify.err,
                  "mkinstall: " + plain.string() + ": signature not verified: not signed\n");

        Command plainList = Shell(tool + " list " + Quote(plain));
        Command signedList = Shell(tool + " list " + Quote(signedPackage));
        EXPECT_EQ(signedList.status, 0) << signedList.err;
        EXPECT_EQ(signedList.out, plainList.out);
        fs::path out = scratch.path / (std::string(arch) + "-out");
        Command extracted = Shell(tool + " extract " + Quote(signedPackage) + " " + Quote(out));
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        auto tree = Snapshot(out);
        EXPECT_EQ(tree.erase("Setup.exe"), 1u);
        EXPECT_TRUE(tree == Snapshot(app));

        // One byte in the middle of the payload: the digest no longer matches, and the core finds
        // the damage as it would in an unsigned package.
        size_t stub = std::stoull(signedFacts["stub-bytes"]);
        size_t middle = stub + std::stoull(signedFacts["payload-bytes"]) / 2;
        fs::path damaged = scratch.path / (std::string(arch) + "-damaged.exe");
        fs::copy_file(signedPackage, damaged);
        {
            std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(middle));
            char byte = static_cast<char>(file.get());
            file.seekp(static_cast<std::streamoff>(middle));
            file.put(static_cast<char>(byte ^ 0x10));
        }
        Command tampered = verify(damaged);
        EXPECT_EQ(tampered.status, 1);
        EXPECT_EQ(tampered.err, "mkinstall: " + damaged.string() +
                                    ": signature not verified: the package has changed since it "
                                    "was signed (its digest does not match)\n");
        Command damagedList = Shell(tool + " list " + Quote(damaged) + " >/dev/null");
        EXPECT_EQ(damagedList.status, 1);
        EXPECT_EQ(damagedList.err.rfind("Error extracting archive: ", 0), 0u) << damagedList.err;
    }

    // Signing that fails (a key that does not exist, a time-stamp server that does not answer,
    // no osslsigncode at all) leaves neither the package nor a part of it.
    fs::path failed = scratch.path / "failed.exe";
    struct Case {
        const char* name;
        std::string command;
        const char* reason;
    } cases[] = {
        {"no key",
         tool + " pack " + Quote(app) + " -o " + Quote(failed) + " --sign-cert " + Quote(cert) +
             " --sign-key " + Quote(scratch.path / "none.pem"),
         "signing failed: "},
        {"time-stamp server away",
         tool + " pack " + Quote(app) + " -o " + Quote(failed) + signing +
             " --timestamp http://127.0.0.1:9/",
         "RFC 3161 timestamping failed"},
        {"no osslsigncode",
         "PATH=/nonexistent " + tool + " pack " + Quote(app) + " -o " + Quote(failed) + signing,
         "osslsigncode is not installed"},
    };
    for (const Case& c : cases) {
        Command run = Shell(c.command);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        for (const auto& entry : fs::directory_iterator(scratch.path))
            EXPECT_EQ(entry.path().string().find("failed.exe"), std::string::npos)
                << c.name << ": " << entry.path();
    }
    for (const char* usage : {"verify", "verify a b", "verify a --ca-file",
                              "pack d -o p --sign-cert c", "pack d -o p --sign-key k",
                              "pack d -o p --timestamp u", "pack d -o p --sign-cert c --sign-key"})
        EXPECT_EQ(Shell(tool + " " + usage).status, 2) << usage;
}

} // namespace
