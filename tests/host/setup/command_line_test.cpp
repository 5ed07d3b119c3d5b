#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* line;
    bool silent;
    bool bad;
    const char* log;         // "" when none
    const char* destination; // null when not given
};

// What install.exe passes on, and what a user typing Setup.exe's switches may write.
const Case kCases[] = {
    {"\"C:\\T\\INST1.tmp\\Setup.exe\"", false, false, "", nullptr},
    {"Setup.exe /S", true, false, "", nullptr},
    {"\"C:\\a b\\Setup.exe\" /S \"/LOG=C:\\l g\\x.log\" /D=C:\\Other Place\\App", true, false,
     "C:\\l g\\x.log", "C:\\Other Place\\App"},
    {"Setup.exe /log=\"C:\\l g\\x.log\" -s", true, false, "C:\\l g\\x.log", nullptr},
    {"Setup.exe /D=\"C:\\q d\"  ", false, false, "", "C:\\q d"},
    {"Setup.exe \"/D=C:\\a b\"", false, false, "", "C:\\a b"},
    {"Setup.exe /S /x", true, true, "", nullptr},
    {"Setup.exe extra", false, true, "", nullptr},
    {"Setup.exe /Silent", false, true, "", nullptr},
    // Any characters, as the system's line holds them in UTF-8.
    {"Setup.exe /S \"/LOG=C:\\ログ\\導入.log\" /D=C:\\Программы\\Café", true, false,
     "C:\\ログ\\導入.log", "C:\\Программы\\Café"},
    {"Setup.exe /D=C:\\\xF0\x9F\x93\xA6 Apps", false, false, "", "C:\\\xF0\x9F\x93\xA6 Apps"},
};

TEST(SetupCommandLine, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        UnattendedSettings s;
        ParseSetupCommandLine(c.line, &s);
        EXPECT_EQ(s.Silent != 0, c.silent);
        EXPECT_EQ(s.BadArguments != 0, c.bad);
        EXPECT_STREQ(s.LogPath, c.log);
        EXPECT_EQ(s.DestinationGiven != 0, c.destination != nullptr);
        if (c.destination) {
            EXPECT_STREQ(s.Destination, c.destination);
        }
    }
}

// Repeats text `count` times.
std::string Times(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// A path that does not fit is a bad command line, never a cut path. It fits as Windows counts it:
// 259 UTF-16 units, whatever its bytes (an emoji takes two units and four bytes).
TEST(SetupCommandLine, LengthLimits) {
    struct Limit {
        std::string path;
        size_t units;
    };
    const Limit limits[] = {
        {std::string(259, 'p'), 259},
        {std::string(260, 'p'), 260},
        {std::string(700, 'p'), 700},
        {Times("\xC3\xA9", 259), 259},
        {Times("\xC3\xA9", 260), 260},
        {Times("\xE3\x83\xAD", 259), 259},
        {Times("\xF0\x9F\x93\xA6", 129) + "p", 259},
        {Times("\xF0\x9F\x93\xA6", 130), 260},
    };
    for (const Limit& limit : limits) {
        const std::string& path = limit.path;
        size_t length = limit.units;
        SCOPED_TRACE(length);
        UnattendedSettings s;
        ParseSetupCommandLine(("Setup.exe \"/LOG=" + path + "\"").c_str(), &s);
        EXPECT_EQ(s.BadArguments != 0, length > 259);
        EXPECT_EQ(std::string(s.LogPath), length > 259 ? "" : path);
        ParseSetupCommandLine(("Setup.exe /D=" + path).c_str(), &s);
        EXPECT_EQ(s.BadArguments != 0, length > 259);
        EXPECT_EQ(std::string(s.Destination), length > 259 ? "" : path);
    }
}

} // namespace
