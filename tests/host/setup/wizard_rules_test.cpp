// Destination roots and trimming, the free-space message's numbers, the finish launches' quoting
// and the backdrop's band colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wizard_rules.h"

namespace {

// Gives VolumeRootOf a buffer 8 bytes longer than the capacity it is told, filled with '#'. The
// tests expect an empty string back whenever the root does not fit.
std::string Root(const std::string& dir, size_t capacity = kPathCapacity) {
    std::vector<char> out(capacity + 8, '#');
    VolumeRootOf(out.data(), capacity, dir.c_str());
    return out.data();
}

// Each non-empty root ends with a backslash. A drive path keeps its letter and colon ("E:" gains
// the backslash), and a UNC path keeps \\server\share. Inputs that are neither still give a root
// of the same shape, as the last rows show.
TEST(VolumeRootOf, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Orvendel", "C:\\"},
        {"d:\\", "d:\\"},
        {"E:", "E:\\"},
        {"relative\\dir", "r:\\"}, // measured at the drive named by its first letter
        {"", ""},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"\\\\server\\share\\apps\\Orvendel", "\\\\server\\share\\"},
        {"\\\\server", "\\\\server\\"}, // no share: a root the platform cannot measure
        {"\\\\", "\\\\\\"},
        {"\\single", "\\:\\"},
    };
    for (const auto& [dir, want] : cases)
        EXPECT_EQ(Root(dir), want) << dir;
}

TEST(VolumeRootOf, NeverOverrunsItsBuffer) {
    // This name is kPathCapacity characters long, so its root would need kPathCapacity + 2 bytes
    // with the NUL, and the result is empty. The next name is two shorter, so its root fills the
    // buffer exactly. "C:\" needs 4 bytes, which 3 cannot hold.
    std::string server = "\\\\" + std::string(kPathCapacity - 2, 's'); // no share, no room
    EXPECT_EQ(Root(server), "");
    std::string fits = "\\\\" + std::string(kPathCapacity - 4, 's'); // the largest root
    EXPECT_EQ(Root(fits), fits + "\\");
    EXPECT_EQ(Root("C:\\x", 3), "");
}

// Trailing backslashes are dropped, except the one after a drive's colon. A lone "\\" or "\" stays
// as it is.
TEST(TrimDestination, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Orvendel\\", "C:\\Orvendel"},
        {"C:\\Orvendel\\\\", "C:\\Orvendel"},
        {"C:\\Orvendel", "C:\\Orvendel"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:", "C:"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\", "\\\\"},
        {"\\", "\\"},
        {"", ""},
        {"dir\\", "dir"},
    };
    for (const auto& [in, want] : cases) {
        char buf[kPathCapacity];
        std::snprintf(buf, sizeof buf, "%s", in);
        TrimDestination(buf);
        EXPECT_STREQ(buf, want) << in;
    }
}

// Two files of 2.5 GB need more than 4 GiB; the numbers print whole.
TEST(ByteCountFormat, Message1029ShowsTrueNumbers) {
    const char* text = "There is not enought space on disk %s\n\nspace required: %ld bytes\n"
                       "space available:%ld bytes\n\nPlease free up some disk space.";
    char format[1024];
    // Each bare %ld in the message becomes %s, so the counts go in as text from FormatByteCount.
    // 5000018192 needs more than 32 bits and still prints whole.
    ByteCountFormat(format, sizeof format, text);
    char required[kByteCountSize], available[kByteCountSize];
    FormatByteCount(required, 5000018192ULL);
    FormatByteCount(available, 2500000000ULL);
    char out[1024];
    std::snprintf(out, sizeof out, format, "Q:\\", required, available);
    EXPECT_STREQ(out, "There is not enought space on disk Q:\\\n\nspace required: 5000018192 "
                      "bytes\nspace available:2500000000 bytes\n\nPlease free up some disk "
                      "space.");
}

TEST(ByteCountFormat, OtherDirectivesAndBounds) {
    char out[64];
    // Only a bare %ld is replaced; the escaped %%ld, %d, %s and a lone %l pass through unchanged.
    ByteCountFormat(out, sizeof out, "%s %%ld %ld %d %l");
    EXPECT_STREQ(out, "%s %%ld %s %d %l");
    char tiny[4];
    // "ab%s" and its NUL would need 5 bytes, so with 4 the copy stops before the directive.
    ByteCountFormat(tiny, sizeof tiny, "ab%ld");
    EXPECT_STREQ(tiny, "ab"); // cut, never overrun, never half a directive
    char digits[kByteCountSize];
    // These values cross each change in digit count, 2^32 and the largest uint64_t; each must
    // print as std::to_string prints it.
    for (uint64_t value : {0ULL, 7ULL, 10ULL, 99ULL, 100ULL, 4294967296ULL, 9999999999999999999ULL,
                           10000000000000000000ULL, 18446744073709551615ULL}) {
        FormatByteCount(digits, value);
        EXPECT_EQ(std::string(digits), std::to_string(value));
    }
}

// A qualified path is a letter, a colon and a backslash, or \\server\share with both names
// non-empty. A digit for the drive, a missing share or a missing server all fail.
TEST(IsFullyQualifiedPath, Table) {
    const struct {
        const char* dir;
        bool qualified;
    } cases[] = {
        {"C:\\", true},           {"c:\\Program Files\\App", true},
        {"\\\\srv\\share", true}, {"\\\\srv\\share\\x", true},
        {"Cool Apps", false},     {"C:Apps", false},
        {"\\Apps", false},        {"", false},
        {"\\\\", false},          {"\\\\srv", false},
        {"\\\\srv\\", false},     {"\\\\\\share", false},
        {"1:\\x", false},         {"..\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFullyQualifiedPath(c.dir), c.qualified) << c.dir;
}

// A path containing a blank is quoted only when it names an existing file; otherwise it is taken
// as a command line and left alone. Paths without blanks, commands already quoted, and empty input
// stay as they are, and each call succeeds.
TEST(QuoteProgramPath, Table) {
    struct Case {
        const char* command;
        bool exists;
        const char* want;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Orvendel\\quillard.exe", true,
         "\"C:\\Program Files\\Orvendel\\quillard.exe\""},
        {"C:\\Program Files\\Orvendel\\quillard.exe", false,
         "C:\\Program Files\\Orvendel\\quillard.exe"}, // a command line with arguments
        {"C:\\Orvendel\\quillard.exe", true, "C:\\Orvendel\\quillard.exe"},
        {"\"C:\\Program Files\\q.exe\" -x", false, "\"C:\\Program Files\\q.exe\" -x"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // kPathCapacity + 2 bytes leave room for the two quotes around a path of the longest
        // length.
        char out[kPathCapacity + 2];
        ASSERT_TRUE(QuoteProgramPath(out, sizeof out, c.command, c.exists)) << c.command;
        EXPECT_STREQ(out, c.want);
    }
}

TEST(QuoteProgramPath, LongestPathStillFits) {
    // 3 + (kPathCapacity - 10) + 6 gives kPathCapacity - 1 characters. Quoted, that needs
    // kPathCapacity + 2 bytes with the NUL, so a buffer of kPathCapacity is refused.
    std::string path = "C:\\" + std::string(kPathCapacity - 10, 'a') + " b.exe"; // the longest
    ASSERT_EQ(path.size(), kPathCapacity - 1);
    char out[kPathCapacity + 2];
    ASSERT_TRUE(QuoteProgramPath(out, sizeof out, path.c_str(), true));
    EXPECT_EQ(std::string(out), "\"" + path + "\"");
    EXPECT_FALSE(QuoteProgramPath(out, kPathCapacity, path.c_str(), true));
}

TEST(FormatNotepadCommand, FullProgramPathQuotedAndBounded) {
    char out[2 * kPathCapacity + 8];
    const char* readme = "C:\\Program Files\\Orvendel\\readme.txt";
    ASSERT_TRUE(FormatNotepadCommand(out, sizeof out, "C:\\WINDOWS", readme));
    EXPECT_STREQ(out, "\"C:\\WINDOWS\\notepad.exe\" \"C:\\Program Files\\Orvendel\\readme.txt\"");
    // A root directory already ends with its separator.
    ASSERT_TRUE(FormatNotepadCommand(out, sizeof out, "D:\\", "r.txt"));
    EXPECT_STREQ(out, "\"D:\\notepad.exe\" \"r.txt\"");
    // The 24 bytes are the quoted program "\"C:\\WINDOWS\\notepad.exe\"". A blank and two more
    // quotes go around the 259-byte file name.
    std::string longest(259, 'r');
    ASSERT_TRUE(FormatNotepadCommand(out, sizeof out, "C:\\WINDOWS", longest.c_str()));
    EXPECT_EQ(std::string(out).size(), 24u + 1 + 2 + 259);
    // Exactly full, then one byte short: never a cut command.
    std::string command = "\"C:\\WINDOWS\\notepad.exe\" \"C:\\readme.txt\"";
    std::vector<char> exact(command.size() + 1, 'x');
    ASSERT_TRUE(FormatNotepadCommand(exact.data(), exact.size(), "C:\\WINDOWS", "C:\\readme.txt"));
    EXPECT_EQ(std::string(exact.data()), command);
    EXPECT_FALSE(
        FormatNotepadCommand(exact.data(), exact.size() - 1, "C:\\WINDOWS", "C:\\readme.txt"));
    // 20 bytes is far short of the 41 needed, and the call reports failure rather than writing
    // part of the command.
    char small[20];
    EXPECT_FALSE(FormatNotepadCommand(small, sizeof small, "C:\\WINDOWS", "C:\\readme.txt"));
}

TEST(Backdrop, BandsAndColours) {
    // The band counts for these heights: none below 8, one at 8, and 96 at 768.
    EXPECT_EQ(BackdropBandCount(0), 0);
    EXPECT_EQ(BackdropBandCount(7), 0);
    EXPECT_EQ(BackdropBandCount(8), 1);
    EXPECT_EQ(BackdropBandCount(20), 3);
    EXPECT_EQ(BackdropBandCount(768), 96);
    EXPECT_EQ(BackdropBandCount(1024), 128);

    const int twenty[] = {255, 128, 0};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(BackdropBandBlue(k, 20), twenty[k]) << k;

    // Blue falls from 255 at the first band. With three bands it ends at 0; with 96 it moves by
    // two or three at each step and reaches 3 at band 95.
    const int head[] = {255, 253, 250}, tail[] = {8, 6, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(BackdropBandBlue(k, 768), head[k]);
        EXPECT_EQ(BackdropBandBlue(93 + k, 768), tail[k]);
    }
}

} // namespace

// For an existing file, the folder runs to the last separator, keeping the backslash only for a
// drive root. For a command line, the program ends at the first blank or at the closing quote. A
// bare name, a root-relative name or an empty command has no folder.
TEST(ProgramFolder, Table) {
    struct Case {
        const char* command;
        bool exists;
        const char* want; // nullptr: no folder
    };
    const Case cases[] = {
        {"C:\\Program Files\\Orvendel\\quillard.exe", true, "C:\\Program Files\\Orvendel"},
        // Not a file: a command line, whose program ends at the first blank.
        {"C:\\Apps\\q.exe -x C:\\Other\\y", false, "C:\\Apps"},
        {"\"C:\\Program Files\\q.exe\" -x C:\\Other\\y", false, "C:\\Program Files"},
        {"\"C:\\Program Files\\q.exe", false, "C:\\Program Files"}, // an unclosed quote
        {"C:\\q.exe", true, "C:\\"},
        {"\\\\srv\\share\\q.exe", true, "\\\\srv\\share"},
        {"D:/Apps/q.exe", true, "D:/Apps"},
        {"notepad.exe", true, nullptr},
        {"\"q.exe\" C:\\x", false, nullptr},
        {"\\q.exe", true, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        char out[kPathCapacity];
        // "unchanged" fills the buffer; its contents are checked only in rows that expect a
        // folder.
        strcpy(out, "unchanged");
        EXPECT_EQ(ProgramFolder(out, sizeof out, c.command, c.exists), c.want != nullptr)
            << c.command;
        if (c.want)
            EXPECT_STREQ(out, c.want) << c.command;
    }
}

TEST(ProgramFolder, FolderThatDoesNotFitIsNone) {
    // "C:\1234" is 7 characters and fits 8 bytes with its NUL. "C:\12345" would need 9 and gives
    // no folder.
    char out[8];
    EXPECT_TRUE(ProgramFolder(out, sizeof out, "C:\\1234\\q.exe", true));
    EXPECT_STREQ(out, "C:\\1234");
    EXPECT_FALSE(ProgramFolder(out, sizeof out, "C:\\12345\\q.exe", true));
}
