// Names and texts in every script: the folder's UTF-8 names go into the package as they are,
// setup.inf and license.txt are carried in UTF-8 whatever they were saved in, and check reads them
// as setup will, comparing the script's names with the folder's. Names Windows cannot hold, or
// would take for one, are refused by name; options stand anywhere on the command line.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "package.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

std::string Tool(const std::string& arguments) {
    return std::string(MKINSTALL_PATH) + " " + arguments;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The UTF-8 text in another encoding, by the system's converter; the test stops when it cannot.
std::string Encoded(const std::string& utf8, const char* encoding) {
    iconv_t converter = iconv_open(encoding, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding;
    std::string in = utf8;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    EXPECT_NE(done, static_cast<size_t>(-1)) << encoding << ": " << utf8;
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// A program image for --stub and --setup: reading the package needs no real Windows program.
std::string ProgramPath(const fs::path& directory) {
    Bytes image = MakeImage();
    fs::path path = directory / "program.exe";
    Write(path, std::string(image.begin(), image.end()));
    return Quote(path);
}

std::string Pack(const fs::path& app, const fs::path& package, const fs::path& scratch,
                 const std::string& more = "") {
    std::string program = ProgramPath(scratch);
    return Tool("pack " + Quote(app) + " -o " + Quote(package) + " --stub " + program +
                " --setup " + program + " -q" + more);
}

// The names `list` prints, in order.
std::vector<std::string> Listed(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = 0;
        for (int field = 0; field < 4; ++field)
            at = line.find(' ', at) + 1;
        names.push_back(line.substr(at));
    }
    return names;
}

// A script installing each file below the folder, and making each folder (parents first).
std::string ScriptFor(const std::vector<std::string>& files, const std::string& application) {
    std::string copies = "[CopyFiles]\r\n", directories = "[CreateDirs]\r\n%1\r\n";
    std::vector<std::string> made;
    for (std::string file : files) {
        std::replace(file.begin(), file.end(), '/', '\\');
        copies += "%0\\" + file + ",%1\\" + file + ",1\r\n";
        size_t slash = file.rfind('\\');
        if (slash != std::string::npos &&
            std::find(made.begin(), made.end(), file.substr(0, slash)) == made.end()) {
            made.push_back(file.substr(0, slash));
            directories += "%1\\" + made.back() + "\r\n";
        }
    }
    return copies + "\r\n" + directories + "\r\n[Private]\r\nApplicationName=" + application +
           "\r\nDefaultDirectory=%4\\" + application + "\r\n";
}

// What a first user meets: a script saved in code page 1252, as editors on Windows save it, or
// in UTF-8, as they do on Linux; and names of every script, saved in their own code pages too.
// Each checks clean against the folder's UTF-8 names, packs, and comes out of the package as
// written: the names in UTF-8 (list and extract), the script in UTF-8 with the same text.
TEST(MkinstallUnicode, ScriptsInEveryEncodingNameTheFolder) {
    const std::vector<std::string> western = {"caf\u00e9.txt", "na\u00efve/r\u00e9sum\u00e9.txt"};
    const std::vector<std::string> everyScript = {
        "caf\u00e9.txt",
        "\u00dcberblick/r\u00e9sum\u00e9.txt",
        "\u043e\u0442\u0447\u0451\u0442.txt",                   // Cyrillic
        "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt", // Greek
        "\u8aac\u660e\u66f8.txt",                               // Japanese
        "\u4e2d\u6587/\u8bf4\u660e.txt",                        // Chinese
        "\U0001F600 smile.txt",                                 // beyond 16 bits: a pair
    };
    struct Case {
        const char* name;
        const char* encoding; // of the script, for iconv; "" for UTF-8 as it is
        const char* option;   // the code page given to check and pack
        std::vector<std::string> files;
        std::string application;
        bool byteOrderMark;
    } cases[] = {
        {"1252 script", "CP1252", "", western, "Caf\u00e9 Cr\u00e8me", false},
        {"1252 script, --codepage 1252", "CP1252", " --codepage 1252", western,
         "Caf\u00e9 Cr\u00e8me", false},
        {"UTF-8 script", "", "", western, "Caf\u00e9 Cr\u00e8me", false},
        {"UTF-8 script with a byte order mark", "", "", western, "Caf\u00e9 Cr\u00e8me", true},
        {"UTF-8 script, every script", "", " --codepage 932", everyScript,
         "\u041e\u0442\u0447\u0451\u0442 \u8aac\u660e", false},
        {"1251 script",
         "CP1251",
         " --codepage 1251",
         {"\u041c\u0438\u0440/\u043e\u0442\u0447\u0451\u0442.txt"},
         "\u041c\u0438\u0440",
         false},
        // 表 ends in the byte of "\" in code page 932: read bytewise it would split the name.
        {"932 script",
         "CP932",
         " --codepage 932",
         {"\u8868/\u8aac\u660e\u66f8.txt", "\u30bd\u30d5\u30c8.txt"},
         "\u8868\u8a08\u7b97",
         false},
        {"1253 script",
         "CP1253",
         " --codepage 1253",
         {"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.txt"},
         "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1",
         false},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        for (const std::string& file : c.files)
            Write(app / file, "x");
        std::string utf8 = ScriptFor(c.files, c.application);
        std::string encoded = *c.encoding ? Encoded(utf8, c.encoding) : utf8;
        ASSERT_EQ(*c.encoding != 0, encoded != utf8) << c.name;
        Write(app / "setup.inf", (c.byteOrderMark ? "\xEF\xBB\xBF" : "") + encoded);
        Write(app / "license.txt", "Licence\r\n");
        Command checked = Shell(Tool("check " + Quote(app) + c.option));
        EXPECT_EQ(checked.err, "") << c.name;
        EXPECT_EQ(checked.status, 0) << c.name;

        fs::path package = scratch.path / "p.exe";
        Command packed = Shell(Pack(app, package, scratch.path, c.option));
        ASSERT_EQ(packed.status, 0) << c.name << ": " << packed.err;
        std::vector<std::string> listed = Listed(Shell(Tool("list " + Quote(package))).out);
        for (const std::string& file : c.files)
            EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end())
                << c.name << ": " << file;

        fs::path out = scratch.path / "out";
        Command extracted = Shell(Tool("extract " + Quote(package) + " " + Quote(out)));
        ASSERT_EQ(extracted.status, 0) << c.name << ": " << extracted.err;
        for (const std::string& file : c.files)
            EXPECT_EQ(Read(out / file), "x") << c.name << ": " << file;
        EXPECT_EQ(Read(out / "setup.inf"), (c.byteOrderMark ? "\xEF\xBB\xBF" : "") + utf8)
            << c.name;
    }
}

// A script that is not UTF-8 holds only what its code page holds: check names the line, and pack
// refuses it rather than carry a text setup would read otherwise, --no-check or not.
TEST(MkinstallUnicode, TextsThatCannotBeReadAsSetupReadsThem) {
    struct Case {
        const char* name;
        std::string script;
        const char* option;
        const char* message;
    } cases[] = {
        {"byte 1252 does not hold", "[Private]\r\nApplicationName=App\x81\r\n", "",
         "setup.inf:2: error: bytes that code page 1252 does not hold: the text is neither "
         "UTF-8 nor in that code page (--codepage names the one it is saved in)\n"},
        {"1252 text read as 932", "[Private]\r\n\r\nApplicationName=Caf\xE9\r\n", " --codepage 932",
         "setup.inf:3: error: bytes that code page 932 does not hold: the text is neither UTF-8 "
         "nor in that code page (--codepage names the one it is saved in)\n"},
        {"byte order mark, then 1252", "\xEF\xBB\xBF[Private]\r\nApplicationName=Caf\xE9\r\n", "",
         "setup.inf:2: error: bytes that are not UTF-8 after the UTF-8 byte order mark\n"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "setup.inf", c.script);
        Write(app / "license.txt", "Licence\r\n");
        Command checked = Shell(Tool("check " + Quote(app) + c.option));
        EXPECT_EQ(checked.status, 1) << c.name;
        EXPECT_NE(checked.err.find(c.message), std::string::npos) << c.name << ": " << checked.err;
        for (const char* more : {"", " --no-check"}) {
            fs::path package = scratch.path / "p.exe";
            Command packed = Shell(Pack(app, package, scratch.path, c.option + std::string(more)));
            EXPECT_EQ(packed.status, 1) << c.name << more;
            EXPECT_FALSE(fs::exists(package)) << c.name << more;
        }
    }
    // Without check, pack itself names the text and its line.
    Scratch scratch;
    fs::path app = scratch.path / "app";
    Write(app / "setup.inf", "[Private]\r\nApplicationName=App\x81\r\n");
    Write(app / "license.txt", "Licence\r\n");
    Command packed = Shell(Pack(app, scratch.path / "p.exe", scratch.path, " --no-check"));
    EXPECT_NE(packed.err.find((app / "setup.inf").string() +
                              ": line 2: bytes that code page 1252 does not hold"),
              std::string::npos)
        << packed.err;
}

// A licence saved in a code page is carried in UTF-8 too; one in UTF-8 is carried byte for byte.
TEST(MkinstallUnicode, LicenceCarriedInUtf8) {
    const std::string licence = "Licence \u00a9 Caf\u00e9 Cr\u00e8me\r\n";
    for (bool inCodePage : {true, false}) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "setup.inf", "[Private]\r\nApplicationName=App\r\n");
        Write(app / "license.txt", inCodePage ? Encoded(licence, "CP1252") : licence);
        fs::path package = scratch.path / "p.exe";
        ASSERT_EQ(Shell(Pack(app, package, scratch.path)).status, 0);
        fs::path out = scratch.path / "out";
        ASSERT_EQ(Shell(Tool("extract " + Quote(package) + " " + Quote(out))).status, 0);
        EXPECT_EQ(Read(out / "license.txt"), licence) << inCodePage;
    }
}

// Real files whose names are bytes that are not UTF-8 (Linux keeps any bytes): no Windows name
// can stand for them, so pack refuses each, showing its bytes; so does init.
TEST(MkinstallUnicode, NamesThatAreNotUtf8) {
    struct Case {
        const char* name;  // the file's name, bytes
        const char* shown; // as the message shows it
    } cases[] = {
        {"latin\xE9.txt", "latin\\xE9.txt"},                        // a code page's byte
        {"cut\xE8\xAA.txt", "cut\\xE8\\xAA.txt"},                   // a sequence cut short
        {"over\xC0\xAE.txt", "over\\xC0\\xAE.txt"},                 // "." in an overlong form
        {"dir\xC0\xAF/x.txt", "dir\\xC0\\xAF"},                     // "/" in an overlong form
        {"half\xED\xA0\x80.txt", "half\\xED\\xA0\\x80.txt"},        // a surrogate, unpaired
        {"far\xF4\x90\x80\x80.txt", "far\\xF4\\x90\\x80\\x80.txt"}, // past U+10FFFF
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "setup.inf", "[Private]\r\nApplicationName=App\r\n");
        Write(app / "license.txt", "Licence\r\n");
        Write(app / c.name, "x");
        ASSERT_TRUE(fs::exists(app / c.name)) << c.shown;
        fs::path package = scratch.path / "p.exe";
        Command packed = Shell(Pack(app, package, scratch.path));
        EXPECT_EQ(packed.status, 1) << c.shown;
        EXPECT_NE(packed.err.find("mkinstall: " + (app / c.shown).string() +
                                  ": a name that is not UTF-8"),
                  std::string::npos)
            << c.shown << ": " << packed.err;
        EXPECT_FALSE(fs::exists(package)) << c.shown;
        Command made = Shell(Tool("init " + Quote(app) + " --force"));
        EXPECT_EQ(made.status, 1) << c.shown;
        EXPECT_NE(
            made.err.find((app / c.shown).string() + ": a name with bytes that are not UTF-8"),
            std::string::npos)
            << c.shown << ": " << made.err;
    }
}

// Windows compares names by upper case, letters of every script alike (glibc's towupper in
// C.UTF-8 stands for its table): two such names are one file there, and both are named. Names
// that differ only in Unicode normalisation are two files on Windows, which does not normalise:
// both are kept as written.
TEST(MkinstallUnicode, NamesWindowsTakesForOneAndNormalisationVariants) {
    struct Case {
        const char* first;
        const char* second;
        bool one; // Windows takes them for one name
    } cases[] = {
        {"Caf\u00e9.txt", "CAF\u00c9.TXT", true},
        {"\u041e\u0442\u0447\u0451\u0442.txt", "\u043e\u0442\u0447\u0401\u0442.TXT", true},
        // Two folders, Σοφία and ΣΟΦΊΑ, whatever they hold.
        {"\u03a3\u03bf\u03c6\u03af\u03b1/a.txt", "\u03a3\u039f\u03a6\u038a\u0391/b.txt", true},
        {"caf\u00e9.txt", "cafe\u0301.txt", false},          // composed and decomposed é
        {"\u00c5ngstr\u00f6m", "\u212bngstr\u00f6m", false}, // Å and the Angstrom sign
        {"\U0001F600.txt", "\U0001F601.txt", false},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "setup.inf", "[Private]\r\nApplicationName=App\r\n");
        Write(app / "license.txt", "Licence\r\n");
        Write(app / c.first, "1");
        Write(app / c.second, "2");
        fs::path package = scratch.path / "p.exe";
        Command packed = Shell(Pack(app, package, scratch.path));
        if (c.one) {
            EXPECT_EQ(packed.status, 1) << c.first;
            EXPECT_NE(packed.err.find("the same name on Windows as"), std::string::npos)
                << packed.err;
            // Named by the entry itself: the file, or the folder that holds it.
            for (const char* name : {c.first, c.second})
                EXPECT_NE(packed.err.find((app / *fs::path(name).begin()).string()),
                          std::string::npos)
                    << packed.err;
            EXPECT_FALSE(fs::exists(package));
            continue;
        }
        ASSERT_EQ(packed.status, 0) << c.first << ": " << packed.err;
        std::vector<std::string> listed = Listed(Shell(Tool("list " + Quote(package))).out);
        for (const char* name : {c.first, c.second})
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end())
                << c.first << ": " << name;
    }
}

// check compares the script's names with the folder's as Windows will: without regard to case,
// in every script, and never by bytes of another encoding.
TEST(MkinstallUnicode, CheckFindsSourcesAsWindowsDoes) {
    struct Case {
        const char* source; // as the script names it
        bool found;
    } cases[] = {
        {"CAF\u00c9.TXT", true},
        {"\u041e\u0422\u0427\u0401\u0422.txt", true},
        {"cafe\u0301.txt", false}, // another name on Windows, though it looks the same
        {"caf\u00e8.txt", false},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "caf\u00e9.txt", "x");
        Write(app / "\u043e\u0442\u0447\u0451\u0442.txt", "x");
        Write(app / "license.txt", "Licence\r\n");
        Write(app / "setup.inf",
              "[CopyFiles]\r\n%0\\" + std::string(c.source) +
                  ",%1\\a.txt,1\r\n"
                  "\r\n[CreateDirs]\r\n%1\r\n\r\n[Private]\r\nApplicationName=A\r\n"
                  "DefaultDirectory=%4\\A\r\n");
        Command checked = Shell(Tool("check " + Quote(app)));
        EXPECT_EQ(checked.status, c.found ? 0 : 1) << c.source << ": " << checked.err;
        EXPECT_EQ(checked.err.find("is not a file of the package") == std::string::npos, c.found)
            << c.source << ": " << checked.err;
    }
}

// A name is limited in characters as Windows counts them (UTF-16 units), not in bytes: 150
// Japanese characters (450 bytes) fit, 201 emoji (402 units) do not.
TEST(MkinstallUnicode, NameLengthInWindowsCharacters) {
    std::string japanese, emoji;
    for (int i = 0; i < 75; ++i)
        japanese += "\u8aac";
    for (int i = 0; i < 60; ++i)
        emoji += "\U0001F600";
    struct Case {
        std::string name;
        const char* refusal; // "" when packed
    } cases[] = {
        {japanese + "/" + japanese, ""},
        {emoji + "/" + emoji, "a name of 241 characters"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app";
        Write(app / "setup.inf", "[Private]\r\nApplicationName=App\r\n");
        Write(app / "license.txt", "Licence\r\n");
        Write(app / c.name, "x");
        Command packed = Shell(Pack(app, scratch.path / "p.exe", scratch.path));
        EXPECT_EQ(packed.status, *c.refusal ? 1 : 0) << packed.err;
        EXPECT_NE(packed.err.find(c.refusal), std::string::npos) << packed.err;
    }
}

// init writes the folder's names into the script as they are, in UTF-8: the script checks clean
// and installs them.
TEST(MkinstallUnicode, InitWritesUtf8) {
    Scratch scratch;
    fs::path app = scratch.path / "\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435";
    const char* files[] = {"\u8aac\u660e\u66f8.txt", "\u00dcberblick/r\u00e9sum\u00e9.txt",
                           "\U0001F600.txt"};
    for (const char* file : files)
        Write(app / file, "x");
    Command whole = Shell(Tool("init " + Quote(app)));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(Read(app / "setup.inf").find("\r\n%0\\\u00dcberblick\\*,%1\\\u00dcberblick,1\r\n"),
              std::string::npos);
    Command made = Shell(Tool("init " + Quote(app) + " --per-file --force"));
    ASSERT_EQ(made.status, 0) << made.err;
    std::string script = Read(app / "setup.inf");
    for (const char* file : files) {
        std::string windows = file;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        EXPECT_NE(script.find("%0\\" + windows + ",%1\\" + windows + ",1\r\n"), std::string::npos)
            << file;
    }
    EXPECT_NE(script.find("ApplicationName=" + app.filename().string() + "\r\n"),
              std::string::npos);
    Write(app / "license.txt", "Licence\r\n");
    EXPECT_EQ(Shell(Tool("check " + Quote(app))).err, "");
}

// Options may stand before, between or after the operands, for every verb; "--" ends them.
TEST(MkinstallUnicode, OptionsAnywhere) {
    Scratch scratch;
    fs::path app = scratch.path / "app";
    Write(app / "caf\u00e9.txt", "x");
    Write(app / "license.txt", "Licence\r\n");
    Write(app / "setup.inf", Encoded(ScriptFor({"caf\u00e9.txt"}, "Caf\u00e9"), "CP1252"));
    std::string program = ProgramPath(scratch.path);
    fs::path package = scratch.path / "p.exe";
    fs::path dashed = scratch.path / "-dashed";
    fs::create_directories(dashed);
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"check --codepage 1252 " + Quote(app), 0},
        {"check " + Quote(app) + " --codepage 1252", 0},
        {"pack -q --codepage 1252 -o " + Quote(package) + " --stub " + program + " --setup " +
             program + " " + Quote(app),
         0},
        {"pack -o " + Quote(package) + " " + Quote(app) + " --stub " + program + " -q --setup " +
             program,
         0},
        {"list " + Quote(package), 0},
        {"info " + Quote(package), 0},
        {"extract " + Quote(package) + " " + Quote(scratch.path / "out"), 0},
        {"init --force " + Quote(dashed.parent_path() / "fresh"), 1}, // no such folder
        {"init -- " + Quote(dashed), 0},
        {"init --force -- " + Quote(dashed), 0},
        // Still wrong usage: an unknown option, an option without its value, an operand too
        // many or missing, a number out of range.
        {"check --codepage " + Quote(app), 2},
        {"check " + Quote(app) + " --codepage", 2},
        {"check --cp 932 " + Quote(app), 2},
        {"check --codepage 99999 " + Quote(app), 2},
        {"check " + Quote(app) + " " + Quote(app), 2},
        {"list", 2},
        {"list -v " + Quote(package), 2},
        {"extract " + Quote(package), 2},
        {"pack " + Quote(app) + " --stub " + program, 2},
        {"pack -o " + Quote(package) + " " + Quote(app) + " --level 13", 2},
        {"init " + Quote(app) + " --force --force x", 2},
        {"verify --ca-file", 2},
    };
    for (const Case& c : cases) {
        Command run = Shell(Tool(c.arguments));
        EXPECT_EQ(run.status, c.status) << c.arguments << ": " << run.err;
        if (c.status != 2)
            EXPECT_EQ(run.err.find("usage:"), std::string::npos) << c.arguments;
    }
    EXPECT_EQ(Read(scratch.path / "out" / "caf\u00e9.txt"), "x");
    EXPECT_TRUE(fs::exists(dashed / "setup.inf"));
}

} // namespace
