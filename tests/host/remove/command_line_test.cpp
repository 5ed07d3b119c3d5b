// remove.exe's command line: switches in any case and order, quoted values, one log path.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

using namespace removal;

// One command line and what scanning it must give: the flags, the /LOG= value in report, and the
// lone path argument in log.
struct Case {
    const char* line;
    bool wrongUsage;
    bool silent;
    const char* report;
    const char* log;
};

TEST(RemoveCommandLine, Table) {
    const Case cases[] = {
        {"remove.exe", false, false, "", ""},
        {"\"C:\\Program Files\\O\\remove.exe\"", false, false, "", ""},
        {"remove.exe /S", false, true, "", ""},
        {"remove.exe /s", false, true, "", ""},
        {"remove.exe -S", false, true, "", ""},
        {"remove.exe  /S   x.log ", false, true, "", "x.log"},
        {"remove.exe /log=r.txt", false, false, "r.txt", ""},
        {"remove.exe /LOG=\"C:\\My logs\\r.txt\" /S \"C:\\A B\\remove.log\"", false, true,
         "C:\\My logs\\r.txt", "C:\\A B\\remove.log"},
        {"remove.exe \"/LOG=C:\\My logs\\r.txt\"", false, false, "C:\\My logs\\r.txt", ""},
        {"\"C:\\a b\\remove.exe\"/S", false, true, "", ""},
        {"remove.exe /?", true, false, "", ""},
        {"remove.exe /SILENT", true, false, "", ""},
        {"remove.exe /LOG=", true, false, "", ""},
        {"remove.exe /LOG", true, false, "", ""},
        {"remove.exe a.log b.log", true, false, "", "a.log"},
        {"remove.exe \"\"", true, false, "", ""},
        {"remove.exe /ORIGIN=1,2", true, false, "", ""},
        {"remove.exe /ORIGIN=x,2,C:\\r.exe", true, false, "", ""},
        // Any character in a path: the line is UTF-8, and blanks and quotes are ASCII in it.
        {"\"C:\\Программы\\Café\\remove.exe\" /S \"/LOG=C:\\ログ 記録\\r.txt\" "
         "C:\\应用\\😀\\remove.log",
         false, true, "C:\\ログ 記録\\r.txt", "C:\\应用\\😀\\remove.log"},
    };
    // Every row scans into a fresh RemoveRequest, so no field can carry over from an earlier row;
    // fromOrigin must stay 0 because no row gives a valid /ORIGIN.
    for (const Case& c : cases) {
        RemoveRequest r;
        ScanRemoveCommandLine(c.line, &r);
        EXPECT_EQ(r.wrongUsage != 0, c.wrongUsage) << c.line;
        EXPECT_EQ(r.silent != 0, c.silent) << c.line;
        EXPECT_STREQ(r.reportPath, c.report) << c.line;
        EXPECT_STREQ(r.logPath, c.log) << c.line;
        EXPECT_EQ(r.fromOrigin, 0) << c.line;
    }
}

TEST(RemoveCommandLine, OriginNamesHandlesAndPath) {
    RemoveRequest r;
    // Quoting the whole /ORIGIN value keeps its blank-holding path in one argument; the three
    // comma-separated fields give 124, then 4294967295 (the largest 32-bit value), then the path.
    ScanRemoveCommandLine(
        "\"C:\\T\\REM1.tmp\\remove.exe\" /S /ORIGIN=\"124,4294967295,C:\\Program Files\\O\\"
        "remove\\remove.exe\" \"C:\\Program Files\\O\\remove\\remove.log\"",
        &r);
    EXPECT_EQ(r.wrongUsage, 0);
    EXPECT_EQ(r.fromOrigin, 1);
    EXPECT_EQ(r.originProcess, 124u);
    EXPECT_EQ(r.originPipe, 4294967295u);
    EXPECT_STREQ(r.originPath, "C:\\Program Files\\O\\remove\\remove.exe");
    EXPECT_STREQ(r.logPath, "C:\\Program Files\\O\\remove\\remove.log");
    // 4294967296 is one past the 32-bit range, so it must be refused as wrong usage rather than
    // wrap to 0.
    ScanRemoveCommandLine("r.exe /ORIGIN=4294967296,1,C:\\x", &r);
    EXPECT_EQ(r.wrongUsage, 1);
}

TEST(RemoveCommandLine, TooLongIsWrongUsageNeverCut) {
    RemoveRequest r;
    // A path of exactly kPathCapacity bytes leaves no room for the terminating NUL, so it is
    // refused and logPath stays empty instead of being cut short.
    std::string path(kPathCapacity, 'p');
    ScanRemoveCommandLine(("r.exe " + path).c_str(), &r);
    EXPECT_EQ(r.wrongUsage, 1);
    EXPECT_STREQ(r.logPath, "");
    ScanRemoveCommandLine(("r.exe /LOG=" + path).c_str(), &r);
    EXPECT_EQ(r.wrongUsage, 1);
    ScanRemoveCommandLine(("r.exe " + std::string(5000, 'q')).c_str(), &r);
    EXPECT_EQ(r.wrongUsage, 1);
    // As many bytes as the longest path Windows takes can need (259 units of three) fit.
    std::string longest = "C:\\";
    // Each step adds one three-byte character while the string still fits with its NUL, so the
    // path ends within three bytes of the capacity.
    while (longest.size() + 3 <= kPathCapacity - 1)
        longest += "記";
    // Quoting keeps the path one argument, and it must come back whole and unchanged.
    ScanRemoveCommandLine(("r.exe \"" + longest + "\"").c_str(), &r);
    EXPECT_EQ(r.wrongUsage, 0);
    EXPECT_EQ(r.logPath, longest);
}

} // namespace
