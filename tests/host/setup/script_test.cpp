// ReadSection and the lists read when the script is loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script.h"
#include "setup_test_support.h"

namespace {

// One row of the table: the script text, the section name passed to ReadSection, the result it
// must return (1 when the section is found, 0 when not) and the lines the list must then hold, in
// order.
struct SectionCase {
    const char* what;
    std::string script;
    const char* section;
    int found;
    std::vector<std::string> lines;
};

// Each row gets a fresh state and its own script, so no list sized for one row is reused by the
// next. The rows fix the header rules: names match without case, a header counts only at the start
// of a line, and the first section of a name wins. They also fix which lines are dropped (blank
// lines, and lines of spaces before a semicolon) and which are kept exactly as written (tabs,
// trailing spaces, quotes, long lines).
TEST(ReadSection, Rules) {
    // At 2000 characters this line is longer than the 1024-character header span that a later row
    // refuses, which shows that the limit applies to headers only and not to lines.
    const std::string longLine(2000, 'x');
    const SectionCase cases[] = {
        {"plain section", "[CopyFiles]\r\na,b,1\r\nc,d,2\r\n", "CopyFiles", 1, {"a,b,1", "c,d,2"}},
        {"name without case", "[copyfiles]\na\n", "CopyFiles", 1, {"a"}},
        {"blanks inside the brackets", "[ CopyFiles]\na\n", "CopyFiles", 0, {}},
        {"missing section", "[Other]\na\n", "CopyFiles", 0, {}},
        {"empty script", "", "CopyFiles", 0, {}},
        {"unclosed bracket", "[CopyFiles\na\n", "CopyFiles", 0, {}},
        {"indented header is a line of the section",
         "[S]\na\n  [T]\nb\n[U]\nc\n",
         "S",
         1,
         {"a", "[T]", "b"}},
        {"indented header is still found as a header", "[S]\na\n  [T]\nb\n[U]\nc\n", "T", 1, {"b"}},
        {"a bracket in a line hides a header across lines", "[A]\nx[y\n[S]\nq\n", "S", 0, {}},
        {"text after the header is the first line", "[S] a\nb\n", "S", 1, {"a", "b"}},
        {"a comment after the header is dropped", "[S];c\nb\n", "S", 1, {"b"}},
        {"indented comment", "[S]\n   ;c\nb\n", "S", 1, {"b"}},
        {"tab then semicolon is a line", "[S]\n\t;c\n", "S", 1, {"\t;c"}},
        {"tabs are not dropped", "[S]\n \ta\n", "S", 1, {"\ta"}},
        {"CR, LF, CR LF and blank lines",
         "[S]\r\na\rb\nc\r\n\r\n\n\rd",
         "S",
         1,
         {"a", "b", "c", "d"}},
        {"trailing spaces stay", "[S]\na,b,c \n", "S", 1, {"a,b,c "}},
        {"a later section of the same name is ignored", "[S]\na\n[S]\nb\n", "S", 1, {"a"}},
        {"last line without a break", "[S]\na", "S", 1, {"a"}},
        {"header followed by a header", "[S][T]\na\n", "S", 1, {}},
        {"header at the end of the text", "x\n[S]", "S", 1, {}},
        {"a header at the start of a line ends the section", "[S]\na\n[T]\nb\n", "S", 1, {"a"}},
        {"an empty section does not take the next one", "[S]\r\n\r\n[T]\r\nb\r\n", "S", 1, {}},
        {"commas, quotes and brackets are plain text", "[S]\n\"a\",b]c\n", "S", 1, {"\"a\",b]c"}},
        {"a header span of 1024 characters or more is no match",
         "[" + std::string(1500, 'S') + "]\na\n[S]\nb\n",
         "S",
         1,
         {"b"}},
        {"lines of any length are kept whole",
         "[S]\n" + longLine + "\nb\n",
         "S",
         1,
         {longLine, "b"}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSetupState();
        SetScript(c.script);
        // The size the list is allocated with holds it exactly: a guard byte behind stays.
        uint32_t bytes = SectionListBytes(c.section);
        std::vector<char> list(bytes + 1, '\x5a');
        EXPECT_EQ(ReadSection(c.section, list.data(), bytes), c.found);
        // ListLines stops at the first empty string, so the list must end with an extra NUL even
        // when it holds no lines; that is how an empty section compares equal to {}.
        EXPECT_EQ(ListLines(list.data()), c.lines);
        EXPECT_EQ(list[bytes], '\x5a');
    }
}

// A script of several megabytes is read whole: the densest list it can give (one-character
// lines) keeps every line, in memory sized for it.
TEST(ReadSection, ScriptOfMegabytesKeepsEveryLine) {
    ResetSetupState();
    std::string script = "[CopyFiles]\n";
    size_t count = 0;
    // Each pass adds a two-byte line, and the loop stops once the script passes 6 << 20 bytes (6
    // MiB).
    while (script.size() < (6u << 20)) {
        script += "a\n";
        ++count;
    }
    script += "b"; // the last line needs no break
    ++count;
    SetScript(script);
    // In the list, each one-character line takes its character and a NUL, and a single byte closes
    // the list, so count lines need 2 * count + 1 bytes.
    EXPECT_EQ(g_setup.CopyFilesList.Capacity, 2 * count + 1);
    // ReadListSection fills the list record that setup keeps in g_setup, and returns 1 when the
    // section is found.
    EXPECT_EQ(ReadListSection("CopyFiles", &g_setup.CopyFilesList), 1);
    std::vector<std::string> lines = ListLines(g_setup.CopyFilesList.Text);
    EXPECT_EQ(lines.size(), count);
    EXPECT_EQ(lines.back(), "b");
}

// Each list is sized from its own section, and the registry's list holds the larger of its two.
TEST(ReadSection, ListsSizedFromTheirSections) {
    ResetSetupState();
    // CopyFiles is absent from this script, so its list is sized for a section that is not there.
    SetScript("[CreateDirs]\n%1\n%1\\x\n[AddRegistryKeys]\nHKCU,A\n"
              "[AddRegistryValues]\nHKCU,Key,Name,1,Data\n");
    EXPECT_EQ(g_setup.DirsList.Capacity, 3u + 5u + 1u); // "%1", "%1\\x", the final NUL
    // The keys line "HKCU,A" needs 6 + 1 + 1 = 8 bytes. The values line "HKCU,Key,Name,1,Data"
    // needs 20 + 1 + 1 = 22. The registry list therefore takes its size from AddRegistryValues.
    EXPECT_EQ(g_setup.RegistryList.Capacity, SectionListBytes("AddRegistryValues"));
    // A missing section still gets a capacity of 2, not 0.
    EXPECT_EQ(g_setup.CopyFilesList.Capacity, 2u);
    EXPECT_EQ(ListLines(g_setup.CopySources.Text), std::vector<std::string>{});
    // After ReleaseScript, the script text and the lists read as empty strings, so code that looks
    // at them later sees no lines.
    ReleaseScript();
    EXPECT_STREQ(g_setup.ScriptText, "");
    EXPECT_EQ(ListLines(g_setup.DirsList.Text), std::vector<std::string>{});
}

TEST(ReadSection, SmallCapacityIsBounded) {
    ResetSetupState();
    SetScript("[S]\nabc\ndef\nghi\n");
    // Room for "abc", "def" and the final NUL only; the buffer's guard bytes must stay untouched.
    std::vector<char> buffer(9 + 4, '\x5a');
    // Even though the third line "ghi" is left out, ReadSection still reports the section as
    // found.
    EXPECT_EQ(ReadSection("S", buffer.data(), 9), 1);
    EXPECT_EQ(ListLines(buffer.data()), (std::vector<std::string>{"abc", "def"}));
    for (size_t i = 9; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '\x5a');
}

// The example script is read from the test data tree. ReadDirsList fills DirsList from it, and
// ScanShortcutKinds sets the three shortcut flags from its four shortcut lines, which between them
// cover all three kinds.
TEST(LoadLists, DirectoriesAndShortcutKinds) {
    ResetSetupState();
    SetScript(ExampleScript());
    ReadDirsList();
    ScanShortcutKinds();
    EXPECT_EQ(ListLines(g_setup.DirsList.Text),
              (std::vector<std::string>{"%1", "%1\\packers", "%1\\remove", "%7\\Orvendel"}));
    EXPECT_EQ(ListLines(g_setup.ShortcutsList.Text).size(), 4u);
    EXPECT_EQ(g_setup.HasDesktopShortcuts, 1);
    EXPECT_EQ(g_setup.HasStartMenuShortcuts, 1);
    EXPECT_EQ(g_setup.HasGroupShortcuts, 1);
}

// In these rows only the second field of a shortcut decides the flags: %5 sets the desktop flag
// and %7 sets the group flag. %1, %2 and a plain drive path set none.
TEST(LoadLists, ShortcutKindFlags) {
    struct Case {
        const char* shortcuts;
        int desktop, startMenu, group;
    } cases[] = {
        {"%1\\a.exe,%5\\a.lnk,A\n%1\\b.exe,%5\\b.lnk,B\n", 1, 0, 0},
        {"%1\\a.exe,%1\\a.lnk,A\n%2\\b.exe,c:\\b.lnk,B\n", 0, 0, 0},
        {"%1\\a.exe,%7\\G\\a.lnk,A\n", 0, 0, 1},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcuts);
        ResetSetupState();
        // All three flags start at 1, so each row also shows that ScanShortcutKinds clears any
        // flag no line calls for, even for an empty section.
        g_setup.HasDesktopShortcuts = g_setup.HasStartMenuShortcuts = g_setup.HasGroupShortcuts = 1;
        SetScript(std::string("[CreateShortcuts]\n") + c.shortcuts);
        ScanShortcutKinds();
        EXPECT_EQ(g_setup.HasDesktopShortcuts, c.desktop);
        EXPECT_EQ(g_setup.HasStartMenuShortcuts, c.startMenu);
        EXPECT_EQ(g_setup.HasGroupShortcuts, c.group);
    }
}

} // namespace
