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
    {"\"C:\\a b\\Setup.exe\" /S \"/LOG=C:\\l g\\x.log\" /D=C:\\Other Place\\App",
     true, false, "C:\\l g\\x.log", "C:\\Other Place\\App"},
    {"Setup.exe /log=\"C:\\l g\\x.log\" -s", true, false, "C:\\l g\\x.log", nullptr},
    {"Setup.exe /D=\"C:\\q d\"  ", false, false, "", "C:\\q d"},
    {"Setup.exe \"/D=C:\\a b\"", false, false, "", "C:\\a b"},
    {"Setup.exe /S /x", true, true, "", nullptr},
    {"Setup.exe extra", false, true, "", nullptr},
    {"Setup.exe /Silent", false, true, "", nullptr},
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

// A path that does not fit is a bad command line, never a cut path.
TEST(SetupCommandLine, LengthLimits) {
    for (size_t length : {259u, 260u, 700u}) {
        SCOPED_TRACE(length);
        std::string path(length, 'p');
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
