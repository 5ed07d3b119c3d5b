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

TEST(InstallCommandLine, UnattendedSwitches) {
    for (const UnattendedCase& c : kUnattendedCases) {
        SCOPED_TRACE(c.line);
        InstallCommandLine r;
        ParseInstallCommandLine(c.line, &r);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.silent, c.silent);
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

// 259 characters fit the 260-byte buffers; 260 do not, and the argument is passed over whole.
TEST(InstallCommandLine, LengthLimits) {
    for (bool quoted : {false, true}) {
        for (size_t length : {259u, 260u, 400u, 1200u}) {
            SCOPED_TRACE(testing::Message() << "quoted " << quoted << " length " << length);
            std::string path(length, 'p');
            std::string token = quoted ? "\"" + path + "\"" : path;
            bool fits = length < 260;
            InstallCommandLine r;
            ParseInstallCommandLine((token + " " + token + " -h").c_str(), &r);
            EXPECT_EQ(r.tempPath.tooLong, !fits);
            EXPECT_EQ(r.action, kActionExtract);
            EXPECT_TRUE(r.tempPath.given);
            EXPECT_EQ(std::string(r.tempPath.path), path.substr(0, 259));

            ParseInstallCommandLine(("p /LOG=" + token + " /D=" + path + " /x").c_str(), &r);
            EXPECT_EQ(r.logPath.tooLong, !fits);
            EXPECT_EQ(std::string(r.logPath.path), path.substr(0, 259));
            EXPECT_EQ(r.destination.tooLong, true); // the " /x" is part of it
            EXPECT_EQ(r.action, kActionExtract);
        }
    }
}

} // namespace
