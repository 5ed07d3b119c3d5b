/*
 * Checks ScanCommandLine against a table of command lines, against the limit on the length of the
 * relayed command, and checks the bytes of kHelpText. Each check scans a line into a RelayRequest
 * and compares its base, help, exitNow, exitCode and command fields with what the case expects.
 */
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

// The expected RelayRequest fields after scanning line. In the table, a help request exits with
// base + 1 (for example "-c12x" gives 13), and any other early exit returns base unchanged (for
// example "-x" gives 10000).
struct Case {
    const char* line;
    uint32_t base;
    bool help;
    bool exitNow;
    uint32_t exitCode;
    const char* command;
};

// One row per behaviour of the scan; "prog" stands for waitexec's own name.
const Case kCases[] = {
    {"prog", 10000, true, true, 10001, ""},
    {"  \"C:\\Program Files\\waitexec.exe\"", 10000, true, true, 10001, ""},
    {"\"C:\\a b\\waitexec.exe\" child.exe 1", 10000, false, false, 0, "child.exe 1"},
    {"\"unterminated name", 10000, true, true, 10001, ""},
    {"prog child.exe -c5 \"q\"  ", 10000, false, false, 0, "child.exe -c5 \"q\"  "},
    {"prog\t\tchild.exe", 10000, false, false, 0, "child.exe"},
    {"prog -h child.exe", 10000, true, true, 10001, "child.exe"},
    {"prog /? child.exe", 10000, true, true, 10001, "child.exe"},
    {"prog -H", 10000, true, true, 10001, ""},
    {"prog -hfoo", 10000, true, true, 10001, "foo"},
    {"prog -c5", 5, true, true, 6, ""},
    {"prog /c5 child.exe", 5, false, false, 0, "child.exe"},
    {"prog -c5\tchild.exe", 5, false, false, 0, "child.exe"},
    {"prog -c child.exe", 10000, true, true, 10001, "child.exe"},
    {"prog -cx child.exe", 10000, true, true, 10001, "x child.exe"},
    {"prog -c12x child.exe", 12, true, true, 13, "x child.exe"},
    {"prog -c5 -c7 child.exe", 7, false, false, 0, "child.exe"},
    {"prog -c4294967295 child.exe", 4294967295u, false, false, 0, "child.exe"},
    {"prog -c4294967296 child.exe", 0, false, false, 0, "child.exe"},
    {"prog -c4294967295", 4294967295u, true, true, 0, ""},
    {"prog -x child.exe", 10000, false, true, 10000, ""},
    {"prog -C5 child.exe", 10000, false, true, 10000, ""},
    {"prog -h -x child.exe", 10000, false, true, 10000, ""},
    {"prog -c9 -x child.exe", 9, false, true, 9, ""},
    {"prog -", 10000, false, true, 10000, ""},
    {"prog /", 10000, false, true, 10000, ""},
};

TEST(WaitExecCommandLine, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        RelayRequest r;
        ScanCommandLine(c.line, &r);
        EXPECT_EQ(r.base, c.base);
        EXPECT_EQ(r.help, c.help);
        EXPECT_EQ(r.exitNow, c.exitNow);
        // exitCode is only meaningful when the scan stops. The row "-c4294967295" with no command
        // expects 0, because base + 1 wraps around in uint32_t.
        if (c.exitNow)
            EXPECT_EQ(r.exitCode, c.exitCode);
        // On an early exit that is not help, such as an unknown option, the command is left
        // unchecked.
        if (!c.exitNow || c.help)
            EXPECT_STREQ(r.command, c.command);
    }
}

// The buffer holds 1000 characters; a longer command is refused as a help request, never cut.
TEST(WaitExecCommandLine, CommandLengthLimit) {
    RelayRequest r;
    // "prog " plus 1000 characters is exactly at the limit, so the whole command must come
    // through.
    std::string fits = "prog " + std::string(1000, 'a');
    ScanCommandLine(fits.c_str(), &r);
    EXPECT_FALSE(r.help);
    EXPECT_EQ(std::string(r.command), std::string(1000, 'a'));

    // One character over the limit turns into a help request with exit code 7 + 1 = 8 and an
    // emptied command. The same r is reused here, so the scan must set these fields itself.
    std::string tooLong = "prog -c7 " + std::string(1001, 'a');
    ScanCommandLine(tooLong.c_str(), &r);
    EXPECT_TRUE(r.help);
    EXPECT_TRUE(r.exitNow);
    EXPECT_EQ(r.exitCode, 8u);
    EXPECT_STREQ(r.command, "");
}

// The limit counts UTF-16 units, as CreateProcessW receives the command: a character beyond the
// Basic Multilingual Plane takes two, any other one.
TEST(WaitExecCommandLine, CommandLengthInUnits) {
    auto repeat = [](const std::string& text, size_t times) {
        std::string result;
        for (size_t i = 0; i < times; ++i)
            result += text;
        return result;
    };
    struct Case {
        std::string command;
        bool fits;
    } cases[] = {
        {repeat("\xe8\xaa\xac", 1000), true}, // 3000 bytes, 1000 units
        {repeat("\xe8\xaa\xac", 1000) + "a", false},
        {repeat("\xc3\xa9", 999) + "ab", false},
        {repeat("\xf0\x9f\x98\x80", 500), true}, // 2000 bytes, 1000 units
        {repeat("\xf0\x9f\x98\x80", 499) + "a" + "\xf0\x9f\x98\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.size());
        RelayRequest r;
        // The quoted program name holds multibyte text, so only what follows the closing quote is
        // counted.
        ScanCommandLine(("\"C:\\\xe4\xb8\x8b\xe8\xbd\xbd\\waitexec.exe\" " + c.command).c_str(),
                        &r);
        EXPECT_EQ(r.help, !c.fits);
        EXPECT_EQ(std::string(r.command), c.fits ? c.command : "");
    }
}

// The help text must use bare "\n" line ends, start with a fixed first line, end in a blank line
// and hold exactly 8 line breaks.
TEST(WaitExecCommandLine, HelpTextBytes) {
    std::string text(kHelpText, kHelpTextLength);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(0, 29), "WAITEXEC: Spawn for Orvendel\n");
    EXPECT_EQ(text.substr(text.size() - 3), ">\n\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

} // namespace
