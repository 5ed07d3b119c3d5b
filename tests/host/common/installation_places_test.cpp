// Where an installation may live and keep registry values: the canonical spelling of a destination,
// what is refused, and which keys are an installation's own.
#include <gtest/gtest.h>

#include <string>

#include "installation_places.h"

namespace {

using namespace places;

// Each row gives a destination as typed, the form CanonicalPath must report and, for plain rows,
// the spelling it must write. The rows fix the rules: trailing dots and spaces leave a name ("X. .
// " becomes "X"), ".." above the drive root stays at the root, forward and doubled separators
// become one backslash, and CONSOLE or COM10 stay plain while CON, com1, LPT9 and nul.txt are
// refused.
TEST(InstallationPlaces, DestinationsTakeTheirCanonicalSpelling) {
    const struct {
        const char* text;
        PathForm form;
        // Read only for kPlainPath rows; the other rows carry an empty string that the loop never
        // compares.
        const char* canonical; // when plain
    } cases[] = {
        {"C:\\Apps\\Orvendel", kPlainPath, "C:\\Apps\\Orvendel"},
        {"c:\\apps", kPlainPath, "c:\\apps"},
        {"C:\\Apps\\X.", kPlainPath, "C:\\Apps\\X"},
        {"C:\\Apps\\X. . ", kPlainPath, "C:\\Apps\\X"},
        {"C:\\Apps\\Y\\..\\Z", kPlainPath, "C:\\Apps\\Z"},
        {"C:\\Apps/W", kPlainPath, "C:\\Apps\\W"},
        {"C:/Apps//W/", kPlainPath, "C:\\Apps\\W"},
        {"C:\\Apps\\\\D", kPlainPath, "C:\\Apps\\D"},
        {"C:\\Apps\\.\\E\\", kPlainPath, "C:\\Apps\\E"},
        {"C:\\..\\..\\Apps", kPlainPath, "C:\\Apps"},
        {"C:\\Apps\\ lead", kPlainPath, "C:\\Apps\\ lead"},
        {"C:\\Apps\\CONSOLE", kPlainPath, "C:\\Apps\\CONSOLE"},
        {"C:\\Apps\\COM10", kPlainPath, "C:\\Apps\\COM10"},
        // The root, however it is reached.
        {"C:\\", kDriveRoot, ""},
        {"C:\\.", kDriveRoot, ""},
        {"C:\\Apps\\..", kDriveRoot, ""},
        {"C:/", kDriveRoot, ""},
        // Places remove.exe never acts on.
        {"\\\\?\\C:\\Apps\\Q", kNotOnDrive, ""},
        {"\\\\.\\C:\\Apps", kNotOnDrive, ""},
        {"//?/C:/Apps", kNotOnDrive, ""},
        {"\\\\server\\share\\Apps", kNotOnDrive, ""},
        {"\\Apps", kNotOnDrive, ""},
        {"C:Apps", kNotOnDrive, ""},
        {"Apps", kNotOnDrive, ""},
        {"", kNotOnDrive, ""},
        {"1:\\Apps", kNotOnDrive, ""},
        // Names Windows forbids, cannot keep or opens as a device.
        {"C:\\Apps\\a:b", kBadName, ""},
        {"C:\\Apps\\a*", kBadName, ""},
        {"C:\\Apps\\a\tb", kBadName, ""},
        {"C:\\Apps\\...", kBadName, ""},
        {"C:\\Apps\\ ", kBadName, ""},
        {"C:\\Apps\\CON", kBadName, ""},
        {"C:\\Apps\\nul.txt", kBadName, ""},
        {"C:\\Apps\\aux .x\\y", kBadName, ""},
        {"C:\\Apps\\com1", kBadName, ""},
        {"C:\\Apps\\LPT9", kBadName, ""},
        {"C:\\Apps\\COM\xB9", kBadName, ""},
        {"C:\\Apps\\LPT\xC2\xB2.log", kBadName, ""},
    };
    // The output is compared only for plain rows, since the test expects nothing of what a refused
    // text leaves in it. Passing the result back to IsPlainPath ties the two functions together:
    // whatever CanonicalPath writes must itself count as plain.
    for (const auto& c : cases) {
        char out[kPathLimit];
        EXPECT_EQ(CanonicalPath(c.text, out, sizeof out), c.form) << c.text;
        if (c.form == kPlainPath) {
            EXPECT_STREQ(out, c.canonical) << c.text;
            EXPECT_TRUE(IsPlainPath(out)) << c.text;
        }
    }
}

// Bytes that are not UTF-8 would reach Windows as other names: an overlong "." or "\\", a Western
// code page's letter that the conversion would guess at.
TEST(InstallationPlaces, TextThatIsNotUtf8IsABadName) {
    char out[kPathLimit];
    // Each text is refused both ways: CanonicalPath reports kBadName, and IsPlainPath rejects the
    // raw bytes too, so a caller cannot skip canonicalising to get them through.
    const char* const texts[] = {"C:\\caf\xE9", "C:\\a\xC0\xAE\xC0\xAE\\b", "C:\\a\xC0\xAF",
                                 "C:\\\xED\xA0\x80x"};
    for (const char* text : texts) {
        EXPECT_EQ(CanonicalPath(text, out, sizeof out), kBadName) << text;
        EXPECT_FALSE(IsPlainPath(text)) << text;
    }
    // The same accented letter encoded as UTF-8 is accepted, so the refusal is about the encoding,
    // not the character.
    EXPECT_EQ(CanonicalPath("C:\\Programme\\caf\xC3\xA9", out, sizeof out), kPlainPath);
}

TEST(InstallationPlaces, PathsFitWindowsLimitAndTheCallersBuffer) {
    // Drive, colon and backslash take three characters, so 256 more make 259, the longest
    // accepted; the next line adds one and is refused.
    std::string longest = "C:\\" + std::string(256, 'x'); // 259 characters
    char out[kPathLimit];
    EXPECT_EQ(CanonicalPath(longest.c_str(), out, sizeof out), kPlainPath);
    EXPECT_EQ(CanonicalPath((longest + "y").c_str(), out, sizeof out), kPathTooLong);
    // A name no path can hold is refused, even where ".." would take it back.
    EXPECT_EQ(CanonicalPath(("C:\\" + std::string(300, 'y') + "\\..\\a").c_str(), out, sizeof out),
              kPathTooLong);
    // A component of 300 dots is longer than any path, yet the expected answer is kBadName rather
    // than kPathTooLong: a name made only of dots is refused as a name before its length decides.
    EXPECT_EQ(CanonicalPath(("C:\\a\\" + std::string(300, '.') + "\\b").c_str(), out, sizeof out),
              kBadName);
    // Counted as Windows counts: UTF-16 units, not bytes. 256 Cyrillic letters take 512 bytes but
    // fit; an emoji is two units.
    std::string cyrillic = "C:\\";
    // 256 two-byte letters after "C:\\" make 259 units in 515 bytes and are accepted; one more
    // letter makes 260 and is refused.
    for (int i = 0; i < 256; ++i)
        cyrillic += "\xD0\xB6";
    EXPECT_EQ(CanonicalPath(cyrillic.c_str(), out, sizeof out), kPlainPath);
    EXPECT_TRUE(IsPlainPath(cyrillic.c_str()));
    EXPECT_EQ(CanonicalPath((cyrillic + "\xD0\xB6").c_str(), out, sizeof out), kPathTooLong);
    // Three units, 254 letters and two units for the emoji give 259; one more x makes 260.
    std::string emoji = "C:\\" + std::string(254, 'x') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(CanonicalPath(emoji.c_str(), out, sizeof out), kPlainPath);
    EXPECT_EQ(CanonicalPath((emoji + "x").c_str(), out, sizeof out), kPathTooLong);
    // Every byte starts as '#' so that a write past the capacity the call is given would show.
    char small[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // "C:\\abcdefgh" needs 11 bytes and a NUL but only 7 are offered; it is refused, and byte 7,
    // outside the offer, keeps its '#'.
    EXPECT_EQ(CanonicalPath("C:\\abcdefgh", small, 7), kPathTooLong);
    EXPECT_EQ(small[7], '#');
    // Seven characters and the NUL fill all eight bytes exactly, so the capacity counts the
    // terminator.
    EXPECT_EQ(CanonicalPath("C:\\abcd", small, 8), kPlainPath);
    EXPECT_STREQ(small, "C:\\abcd");
}

TEST(InstallationPlaces, PlainPathsAreTheirOwnCanonicalSpelling) {
    for (const char* plain : {"C:\\Program Files\\Orvendel\\a.txt", "d:\\x", "C:\\a b\\c"})
        EXPECT_TRUE(IsPlainPath(plain)) << plain;
    // Each of these either differs from its canonical spelling (trailing or doubled separator,
    // forward slash, dot or dot-dot component, trailing dot or space) or is no plain path on a
    // drive at all (root, bare drive, device, prefix, share, stream colon, empty).
    for (const char* other : {"C:\\", "C:", "C:\\a\\", "C:\\a\\\\b", "C:\\a/b", "C:\\a\\.\\b",
                              "C:\\a\\..\\Windows", "C:\\Windows.", "C:\\Windows \\x", "C:\\a\\CON",
                              "\\\\?\\C:\\x", "\\\\server\\share\\x", "C:\\a:stream", ""})
        EXPECT_FALSE(IsPlainPath(other)) << other;
}

// PlaceOfKey sorts a root and a subkey into own, own-values, system or bad spelling, ignoring case
// in both. Run and RunOnce are own only for their values, while a subkey below Run belongs to the
// system; Uninstall itself is the system's but each entry below it is own; Wow6432Node counts only
// under HKLM and only once.
TEST(InstallationPlaces, KeysOfAnInstallationAndOfEveryone) {
    const struct {
        const char* root;
        const char* key;
        KeyPlace place;
    } cases[] = {
        {"HKCU", "Software\\Tervo\\Orvendel", kKeyOwn},
        {"hkcu", "software\\tervo", kKeyOwn},
        {"HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel", kKeyOwn},
        {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel\\Sub", kKeyOwn},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel", kKeyOwn},
        {"HKLM", "Software\\Wow6432Node\\Tervo", kKeyOwn},
        {"HKLM", "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\O",
         kKeyOwn},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", kKeyOwnValues},
        {"HKLM", "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE", kKeyOwnValues},
        {"HKLM", "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", kKeyOwnValues},
        // The system's and the shared keys, at every depth.
        {"HKCR", "exefile\\shell\\open\\command", kKeySystem},
        {"HKCR", "Orvendel.Document", kKeySystem},
        {"HKCC", "Software\\Fonts", kKeySystem},
        {"HKLM", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", kKeySystem},
        {"HKLM", "SYSTEM\\CurrentControlSet\\Services\\Winmgmt", kKeySystem},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
         kKeySystem},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Sub", kKeySystem},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", kKeySystem},
        {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", kKeySystem},
        {"HKCU", "Software\\Microsoft\\Tervo", kKeySystem},
        {"HKCU", "Software\\Classes\\exefile", kKeySystem},
        {"HKLM", "Software\\Policies\\Tervo", kKeySystem},
        {"HKLM", "Software\\Clients\\Mail\\Tervo", kKeySystem},
        {"HKLM", "Software\\RegisteredApplications", kKeySystem},
        {"HKLM", "Software\\Wow6432Node", kKeySystem},
        {"HKLM", "Software\\Wow6432Node\\Classes\\CLSID", kKeySystem},
        {"HKLM", "Software\\Wow6432Node\\Wow6432Node\\Tervo", kKeySystem},
        {"HKCU", "Software\\Wow6432Node\\Tervo", kKeySystem},
        {"HKLM", "Software", kKeySystem},
        {"HKCU", "Control Panel\\Desktop", kKeySystem},
        {"HKCU", "Environment", kKeySystem},
        {"HKCU", "Softwarex\\Tervo", kKeySystem},
        // Spellings the registry would read differently, or not at all.
        {"HKCU", "Software\\Trail\\", kKeyBadSpelling},
        {"HKCU", "\\Software\\Lead", kKeyBadSpelling},
        {"HKCU", "Software\\\\Tervo", kKeyBadSpelling},
        {"HKCU", "", kKeyBadSpelling},
        {"HKXX", "Software\\Tervo", kKeyBadSpelling},
        {"", "Software\\Tervo", kKeyBadSpelling},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOfKey(c.root, c.key), c.place) << c.root << "," << c.key;
    // A key of 1109 characters is refused as a bad spelling, even though its start would otherwise
    // make it an installation's own.
    EXPECT_EQ(PlaceOfKey("HKCU", ("Software\\" + std::string(1100, 'k')).c_str()), kKeyBadSpelling);
}

// DropTrailingSeparator edits in place and drops one final backslash only when it follows a
// non-separator: a doubled one stays whole, a lone "\\" and the empty string are left alone, and a
// leading separator is never touched.
TEST(InstallationPlaces, OneTrailingSeparatorIsTheSameKey) {
    const struct {
        const char* key;
        const char* plain;
    } cases[] = {
        {"Software\\Trail\\", "Software\\Trail"},
        {"Software\\Trail", "Software\\Trail"},
        {"Software\\Trail\\\\", "Software\\Trail\\\\"},
        {"\\", "\\"},
        {"", ""},
        {"\\Software\\Lead\\", "\\Software\\Lead"},
    };
    for (const auto& c : cases) {
        // The literal is copied into a std::string because the function writes into its argument.
        std::string key = c.key;
        DropTrailingSeparator(key.data());
        EXPECT_STREQ(key.c_str(), c.plain) << c.key;
    }
}

TEST(InstallationPlaces, KeysBelowKeys) {
    // IsSameOrBelow takes the key first and the base second, ignoring case; the match must end at
    // a separator or at the key's end, so TervoX is not below Tervo, and Software is not below
    // Software\Tervo.
    EXPECT_TRUE(IsSameOrBelow("Software\\Tervo\\Orvendel", "software\\tervo"));
    EXPECT_TRUE(IsSameOrBelow("Software\\Tervo", "Software\\Tervo"));
    EXPECT_FALSE(IsSameOrBelow("Software\\TervoX", "Software\\Tervo"));
    EXPECT_FALSE(IsSameOrBelow("Software", "Software\\Tervo"));
}

} // namespace
