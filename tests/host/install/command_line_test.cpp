/*
 * Drives ParseInstallCommandLine through tables of command lines and checks what it fills in: the
 * action, the silent flag, and three path arguments, each marked as given or too long and holding
 * its text. Plain lines show how the program's name is stepped over and how the first argument
 * chooses between extracting to a temporary path, usage and a bad switch. Unattended lines add /S,
 * /LOG= and /D=. The last tests bound every path by UTF-16 units and pass UTF-8 paths through
 * unchanged.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* line;
    InstallAction action;
    const char* tempPath; // null: none given
};

// The program's own name is stepped over, quoted or not; the first argument behind it decides.
const Case kCases[] = {
    {"install.exe", kActionExtract, nullptr},
    {"  \t\"C:\\Program Files\\pkg.exe\"", kActionExtract, nullptr},
    {"\"C:\\a b\\pkg.exe\"D:\\T", kActionExtract, "D:\\T"},
    {"pkg.exe D:\\T extra words", kActionExtract, "D:\\T"},
    {"pkg.exe D:\\T -h", kActionExtract, "D:\\T"},
    {"pkg.exe \t \"D:\\with space\\t\" more", kActionExtract, "D:\\with space\\t"},
    {"pkg.exe \"D:\\unterminated", kActionExtract, "D:\\unterminated"},
    {"pkg.exe \"-x\"", kActionExtract, "-x"},
    {"pkg.exe \"/tmp\"", kActionExtract, "/tmp"},
    {"pkg.exe \"\"", kActionExtract, ""},
    {"pkg.exe -?", kActionUsage, nullptr},
    {"pkg.exe /H", kActionUsage, nullptr},
    {"pkg.exe -help", kActionUsage, nullptr},
    {"pkg.exe -h D:\\T", kActionUsage, nullptr},
    {"pkg.exe -x", kActionBadSwitch, nullptr},
    {"pkg.exe /", kActionBadSwitch, nullptr},
    {"pkg.exe - h", kActionBadSwitch, nullptr},
    {"pkg.exe /Silent", kActionBadSwitch, nullptr},
    {"pkg.exe /LOG", kActionBadSwitch, nullptr},
    {"\"pkg.exe\"-h", kActionUsage, nullptr},
    {"", kActionExtract, nullptr},
    {"\"", kActionExtract, nullptr},
};

// Only the first argument decides: "-h D:\\T" asks for usage while "D:\\T -h" extracts to D:\T, a
// quoted "-x" is a path rather than a switch, and an empty quoted argument is a given but empty
// path.
TEST(InstallCommandLine, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        InstallCommandLine r;
        ParseInstallCommandLine(c.line, &r);
        EXPECT_EQ(r.action, c.action);
        EXPECT_FALSE(r.silent);
        EXPECT_FALSE(r.logPath.given);
        EXPECT_FALSE(r.destination.given);
        EXPECT_EQ(r.tempPath.given, c.tempPath != nullptr);
        // No row here comes near the limit, so too-long is expected to stay clear.
        EXPECT_FALSE(r.tempPath.tooLong);
        if (c.tempPath) {
            EXPECT_STREQ(r.tempPath.path, c.tempPath);
        }
    }
}

struct UnattendedCase {
    const char* line;
    InstallAction action;
    bool silent;
    const char* log;         // null: not given
    const char* destination; // null: not given
    const char* tempPath;    // null: not given
};

// The unattended switches count wherever they stand, in any case; /D= takes the rest of the line.
const UnattendedCase kUnattendedCases[] = {
    {"p.exe /S", kActionExtract, true, nullptr, nullptr, nullptr},
    {"p.exe /s /D=C:\\Other Place\\App  ", kActionExtract, true, nullptr, "C:\\Other Place\\App",
     nullptr},
    {"p.exe /LOG=\"C:\\a b\\x.log\" /S", kActionExtract, true, "C:\\a b\\x.log", nullptr, nullptr},
    {"p.exe \"/log=C:\\a b\\x.log\"", kActionExtract, false, "C:\\a b\\x.log", nullptr, nullptr},
    {"p.exe -S /d=\"C:\\q d\"", kActionExtract, true, nullptr, "C:\\q d", nullptr},
    {"p.exe /S /D=C:\\x /LOG=y", kActionExtract, true, nullptr, "C:\\x /LOG=y", nullptr},
    {"p.exe /D=", kActionExtract, false, nullptr, "", nullptr},
    {"p.exe /S \"/D=C:\\a b\" ", kActionExtract, true, nullptr, "C:\\a b", nullptr},
    {"p.exe /S /x", kActionBadSwitch, true, nullptr, nullptr, nullptr},
    {"p.exe /x /S", kActionBadSwitch, true, nullptr, nullptr, nullptr},
    {"p.exe /S -?", kActionUsage, true, nullptr, nullptr, nullptr},
    {"p.exe D:\\T /S -x", kActionExtract, true, nullptr, nullptr, "D:\\T"},
    {"p.exe /S D:\\T", kActionExtract, true, nullptr, nullptr, "D:\\T"},
    {"p.exe \"/S\"", kActionExtract, true, nullptr, nullptr, nullptr},
};

// Unattended switches never take the first argument's place: "/S D:\\T" still gives a temporary
// path, and a bad or help switch beside /S still sets the action while silent stays set. Because
// /D= takes the rest of the line, a following /LOG=y becomes part of the destination, and trailing
// spaces are dropped.
TEST(InstallCommandLine, UnattendedSwitches) {
    for (const UnattendedCase& c : kUnattendedCases) {
        SCOPED_TRACE(c.line);
        InstallCommandLine r;
        ParseInstallCommandLine(c.line, &r);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.silent, c.silent);
        // Pairing each argument with its expected text lets one loop check all three the same way.
        const PathArgument* arguments[] = {&r.logPath, &r.destination, &r.tempPath};
        const char* expected[] = {c.log, c.destination, c.tempPath};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(arguments[i]->given, expected[i] != nullptr) << i;
            EXPECT_FALSE(arguments[i]->tooLong) << i;
            if (expected[i]) {
                EXPECT_STREQ(arguments[i]->path, expected[i]) << i;
            }
        }
    }
}

// A path fits when Windows takes it: 259 UTF-16 units, whatever bytes of UTF-8 they take; a longer
// one is refused (never cut to another path) and passed over whole.
TEST(InstallCommandLine, LengthLimits) {
    auto repeat = [](const std::string& text, size_t times) {
        std::string result;
        for (size_t i = 0; i < times; ++i)
            result += text;
        return result;
    };
    // Four bytes of UTF-8 but two UTF-16 units, so 129 of them and one letter make 259 units,
    // while 130 make 260.
    const std::string emoji = "\xf0\x9f\x98\x80"; // two units
    struct Case {
        std::string path;
        bool fits;
    } cases[] = {
        {std::string(259, 'p'), true},
        {std::string(260, 'p'), false},
        {std::string(400, 'p'), false},
        {std::string(1200, 'p'), false},
        {repeat("\xc3\xa9", 259), true}, // é: 518 bytes
        {repeat("\xc3\xa9", 260), false},
        {repeat("\xe8\xaa\xac", 259), true},  // 説: 777 bytes, the whole buffer
        {repeat("\xe8\xaa\xac", 260), false}, // cut inside a character
        {repeat(emoji, 129) + "p", true},
        {repeat(emoji, 130), false},
        {"C:\\caf\xe9", false}, // not UTF-8: no path Windows could take
    };
    // Each case is tried bare and in quotes, since a quoted path is read to its closing quote
    // instead of to white space.
    for (bool quoted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "quoted " << quoted << " bytes " << c.path.size());
            std::string token = quoted ? "\"" + c.path + "\"" : c.path;
            InstallCommandLine r;
            // The token appears twice and -h follows: the first token becomes the temporary path,
            // marked given even when too long, and neither the second token nor -h changes the
            // action from extract.
            ParseInstallCommandLine((token + " " + token + " -h").c_str(), &r);
            EXPECT_EQ(r.tempPath.tooLong, !c.fits);
            EXPECT_EQ(r.action, kActionExtract);
            EXPECT_TRUE(r.tempPath.given);
            if (c.fits)
                EXPECT_EQ(std::string(r.tempPath.path), c.path);

            // The /x is taken into the /D= that reads the rest of the line, so the action stays
            // extract; the log path is held to the same limit.
            ParseInstallCommandLine(("p /LOG=" + token + " /D=" + c.path + " /x").c_str(), &r);
            EXPECT_EQ(r.logPath.tooLong, !c.fits);
            if (c.fits)
                EXPECT_EQ(std::string(r.logPath.path), c.path);
            EXPECT_EQ(r.action, kActionExtract);

            // /D= standing alone checks the destination's limit without quotes.
            ParseInstallCommandLine(("p /D=" + c.path).c_str(), &r);
            EXPECT_EQ(r.destination.tooLong, !c.fits);
            if (c.fits)
                EXPECT_EQ(std::string(r.destination.path), c.path);
        }
    }
}

// Switches are ASCII; the paths beside them are passed on as written, in any script.
TEST(InstallCommandLine, Utf8PathsPassWhole) {
    InstallCommandLine r;
    // The quoted program name holds non-ASCII letters, the log switch sits inside quotes, the
    // temporary path is bare, and /D= takes everything after it, including the space and the
    // emoji.
    ParseInstallCommandLine("\"C:\\\xe4\xb8\x8b\xe8\xbd\xbd\\p.exe\" /S "
                            "\"/LOG=C:\\\xe3\x83\xad\xe3\x82\xb0\\i.log\" "
                            "C:\\users\\\xc5\x81ukasz\\Temp /D=C:\\\xd0\x9f\xd1\x80\xd0\xbe "
                            "\xf0\x9f\x98\x80\\Caf\xc3\xa9",
                            &r);
    EXPECT_TRUE(r.silent);
    EXPECT_EQ(r.action, kActionExtract);
    EXPECT_STREQ(r.logPath.path, "C:\\\xe3\x83\xad\xe3\x82\xb0\\i.log");
    EXPECT_STREQ(r.tempPath.path, "C:\\users\\\xc5\x81ukasz\\Temp");
    EXPECT_STREQ(r.destination.path, "C:\\\xd0\x9f\xd1\x80\xd0\xbe \xf0\x9f\x98\x80\\Caf\xc3\xa9");
    // None of these paths comes near 259 units, so none is marked too long.
    for (const PathArgument* argument : {&r.logPath, &r.tempPath, &r.destination})
        EXPECT_FALSE(argument->tooLong);
}

} // namespace
