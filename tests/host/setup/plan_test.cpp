// Field splitting, the copy plan and registry root names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan.h"
#include "setup_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The example script plans five copies. By the rule the Cases table pins down, 661414 is the 10000
// base plus 5 × 4096 plus the script's size fields, which therefore sum to 630934.
TEST(CopyPlan, ExampleScript) {
    ResetSetupState();
    SetScript(ExampleScript());
    BuildCopyPlan();
    EXPECT_EQ(g_setup.CopyCount, 5);
    EXPECT_EQ(g_setup.SpaceRequired, 661414u);
    // Both lists keep %0 and %1 as written, without expansion, in the order of the lines under
    // [CopyFiles].
    EXPECT_EQ(ListLines(g_setup.CopySources.Text),
              (Lines{"%0\\setup.inf", "%0\\readme.txt", "%0\\quillard.exe",
                     "%0\\packers\\waitexec.exe", "%0\\remove\\remove.exe"}));
    EXPECT_EQ(ListLines(g_setup.CopyTargets.Text),
              (Lines{"%1\\setup.inf", "%1\\readme.txt", "%1\\quillard.exe",
                     "%1\\packers\\waitexec.exe", "%1\\remove\\remove.exe"}));
}

TEST(CopyPlan, Cases) {
    // Each case gives a script, the CopyCount and SpaceRequired it must produce, and the source
    // and target lists. Every space starts from 10000, and each planned line adds 4096 plus its
    // size field.
    const struct {
        const char* what;
        const char* script;
        int32_t count;
        // A size field of " 5" counts as 0, as a leading blank does for SizeFieldValue. "12abc"
        // counts its leading digits, and a negative size lowers the total.
        uint64_t space;
        // The 4 GiB case shows the total is kept in 64 bits: 10000 + 8192 + 4294967295 +
        // 2500000000 = 6794985487.
        Lines sources, targets;
    } cases[] = {
        {"no section", "[Other]\na\n", 0, 10000, {}, {}},
        {"empty section", "[CopyFiles]\n[Other]\n", 0, 10000, {}, {}},
        {"size missing, empty or no number",
         "[CopyFiles]\na,b\nc,d,\ne,f,x12\ng,h, 5\n",
         4,
         10000 + 4 * 4096,
         {"a", "c", "e", "g"},
         {"b", "d", "f", "h"}},
        {"digits before text count",
         "[CopyFiles]\na,b,12abc\n",
         1,
         10000 + 4096 + 12,
         {"a"},
         {"b"}},
        {"a negative size subtracts",
         "[CopyFiles]\na,b,-5000\n",
         1,
         10000 + 4096 - 5000,
         {"a"},
         {"b"}},
        {"a blank after a comma belongs to the field",
         "[CopyFiles]\na, b,1\n",
         1,
         10000 + 4096 + 1,
         {"a"},
         {" b"}},
        // An empty target ends its StringList when read as a list; the run walks it by CopyCount.
        {"line with one field", "[CopyFiles]\nonly\n", 1, 10000 + 4096, {"only"}, {}},
        {"text after the size is ignored",
         "[CopyFiles]\na,b,7,more,x\n",
         1,
         10000 + 4096 + 7,
         {"a"},
         {"b"}},
        {"sizes sum past 4 GiB",
         "[CopyFiles]\na,b,4294967295\nc,d,2500000000\n",
         2,
         10000u + 2 * 4096u + 4294967295ull + 2500000000ull,
         {"a", "c"},
         {"b", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSetupState();
        // CopyCount starts at 99, so a build that only adds to it, or leaves it alone when there
        // is no section, fails; the first two cases need it set to 0.
        g_setup.CopyCount = 99;
        SetScript(c.script);
        BuildCopyPlan();
        EXPECT_EQ(g_setup.CopyCount, c.count);
        EXPECT_EQ(g_setup.SpaceRequired, c.space);
        EXPECT_EQ(ListLines(g_setup.CopySources.Text), c.sources);
        EXPECT_EQ(ListLines(g_setup.CopyTargets.Text), c.targets);
    }
}

// An application of 100,000 files listed one per line: every line is planned, in order.
TEST(CopyPlan, HundredThousandFiles) {
    ResetSetupState();
    std::string script = "[CopyFiles]\n";
    const int lines = 100000;
    for (int i = 0; i < lines; ++i) {
        // i / 1000 spreads the files over folders d0 to d99, a thousand each, so file 12345 lands
        // in d12. These lines end in \r\n, where the Cases scripts use \n.
        std::string name = "lib\\d" + std::to_string(i / 1000) + "\\f" + std::to_string(i) + ".js";
        script += "%0\\" + name + ",%1\\" + name + ",100\r\n";
    }
    SetScript(script);
    BuildCopyPlan();
    EXPECT_EQ(g_setup.CopyCount, lines);
    // 100000 × (100 + 4096) + 10000 = 419610000.
    EXPECT_EQ(g_setup.SpaceRequired, uint64_t{lines} * (100 + 4096) + 10000);
    std::vector<std::string> targets = ListLines(g_setup.CopyTargets.Text);
    ASSERT_EQ(targets.size(), size_t(lines));
    EXPECT_EQ(targets.back(), "%1\\lib\\d99\\f99999.js");
    // An entry from the middle of the list shows every line was kept in order, not only the last
    // one.
    EXPECT_EQ(ListLines(g_setup.CopySources.Text)[12345], "%0\\lib\\d12\\f12345.js");
}

TEST(CopyPlan, LineKinds) {
    const struct {
        const char* source;
        const char* target;
        CopyLineKind kind;
    } cases[] = {
        {"%0\\app\\*", "%1\\app", kCopyFolder},
        {"%0\\*", "%1", kCopyFolder}, // the whole package
        {"%0\\a b\\c.d\\*", "%1\\x", kCopyFolder},
        {"%0\\app\\..x\\*", "%1\\x", kCopyFolder}, // a name that starts with dots
        {"%0\\app.exe", "%1\\app.exe", kCopyFile},
        {"%0\\*.dll", "%1", kCopyFile},   // a wildcard the shell expands, as before
        {"%0\\app\\*x", "%1", kCopyFile}, // not "\*" at the end
        {"*", "%1", kCopyFile},
        {"", "", kCopyFile},
        {"C:\\Windows\\*", "%1\\w", kCopyBadLine}, // outside the package
        {"%1\\app\\*", "%1\\w", kCopyBadLine},
        {"%0app\\*", "%1\\w", kCopyBadLine},
        {"\\*", "%1\\w", kCopyBadLine},
        {"%0\\..\\*", "%1\\w", kCopyBadLine}, // out of it by its parent
        {"%0\\app\\..\\..\\*", "%1\\w", kCopyBadLine},
        {"%0\\app/../..\\*", "%1\\w", kCopyBadLine},
        {"%0\\.\\*", "%1\\w", kCopyBadLine},
        {"%0\\a*\\*", "%1\\w", kCopyBadLine}, // wildcards elsewhere
        {"%0\\a?b\\*", "%1\\w", kCopyBadLine},
        {"%0\\*\\*", "%1\\w", kCopyBadLine},
        {"%0\\%1\\*", "%1\\w", kCopyBadLine}, // a variable inside
        {"%0\\app\\*", "", kCopyBadLine},     // no target
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyKindOfLine(c.source, c.target), c.kind) << c.source << " -> " << c.target;
}

// The pause after each copy: 40 ms while the first files pass, then none; its total over any run,
// however large, stays within two seconds.
TEST(CopyPause, BoundedTotal) {
    // Indices 0 to 49 each pause 40 ms, and from 50 up to the largest uint32_t none do. Any run
    // therefore pauses at most 50 × 40 = 2000 ms.
    EXPECT_EQ(CopyPauseMilliseconds(0), 40u);
    EXPECT_EQ(CopyPauseMilliseconds(49), 40u);
    EXPECT_EQ(CopyPauseMilliseconds(50), 0u);
    EXPECT_EQ(CopyPauseMilliseconds(0xFFFFFFFFu), 0u);
    uint64_t total = 0;
    for (uint32_t i = 0; i < 200000; ++i)
        total += CopyPauseMilliseconds(i);
    EXPECT_EQ(total, 2000u);
    // A small run keeps every pause: five files wait 200 ms as they always did.
    total = 0;
    for (uint32_t i = 0; i < 5; ++i)
        total += CopyPauseMilliseconds(i);
    // Five files: 5 × 40 = 200 ms.
    EXPECT_EQ(total, 200u);
}

TEST(SizeField, StrToIntRule) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"6218", 6218},    {"", 0},           {"x", 0},    {"-", 0},   {"-12", -12},
        {"+12", 0},        {" 12", 0},        {"12 ", 12}, {"007", 7}, {"2147483648", INT32_MIN},
        {"4294967296", 0}, {"4294967297", 1},
    };
    // As the cases show, an optional minus and then digits are read up to the first other
    // character, so a leading blank or plus gives 0 and a trailing blank is ignored. The digits
    // wrap modulo 2^32 into int32_t: 2147483648 gives INT32_MIN, 4294967296 gives 0 and 4294967297
    // gives 1.
    for (const auto& c : cases)
        EXPECT_EQ(SizeFieldValue(c.text), c.value) << c.text;
}

TEST(Fields, SplittingAndBounds) {
    const char* line = "HKLM,Key\\Sub,,1,data with blank ,ignored";
    const char* cursor = line;
    char field[32];
    // The line has six fields, with an empty third and a trailing blank kept in the fifth. The two
    // extra empty entries show that reading past the end still returns 1, with an empty field.
    const char* expected[] = {"HKLM", "Key\\Sub", "", "1", "data with blank ", "ignored", "", ""};
    for (const char* want : expected) {
        EXPECT_EQ(NextField(&cursor, field, sizeof field), 1);
        EXPECT_STREQ(field, want);
    }
    char small[16];
    cursor = "0123456789abcdef,x";
    // Sixteen characters need seventeen bytes with the NUL, so the call returns 0 and an empty
    // field. It still moves the cursor past that field and its comma, since the next call reads
    // "x".
    EXPECT_EQ(NextField(&cursor, small, sizeof small), 0) << "16 characters do not fit 16 bytes";
    EXPECT_STREQ(small, "");
    EXPECT_EQ(NextField(&cursor, small, sizeof small), 1);
    EXPECT_STREQ(small, "x");
}

TEST(RootNames, Table) {
    const struct {
        const char* name;
        RegistryRoot root;
    } cases[] = {
        {"HKLM", kRootLocalMachine}, {"hklm", kRootLocalMachine},
        {"HkCu", kRootCurrentUser},  {"HKCC", kRootCurrentConfig},
        {"hkcr", kRootClassesRoot},  {"HKEY_LOCAL_MACHINE", kRootNone},
        {"HKLM ", kRootNone},        {"", kRootNone},
    };
    // Only the four-letter short names match, in any letter case; the HKEY_ form, a trailing blank
    // and the empty name give kRootNone.
    for (const auto& c : cases)
        EXPECT_EQ(RootFromName(c.name), c.root) << c.name;
}

// The types a value line may ask for; every field that is not exactly "2" or "4" is a string.
TEST(RegistryValueTypes, KindAndNumberData) {
    // The comparison is exact: a blank, a leading zero or a type name never selects the expand or
    // number kind.
    const struct {
        const char* type;
        RegistryValueKind kind;
    } kinds[] = {
        {"1", kValueString},  {"2", kValueExpandString}, {"4", kValueNumber},
        {"", kValueString},   {"3", kValueString},       {" 4", kValueString},
        {"4 ", kValueString}, {"04", kValueString},      {"REG_DWORD", kValueString},
    };
    for (const auto& c : kinds)
        EXPECT_EQ(ValueKindFromField(c.type), c.kind) << c.type;

    // Number data is decimal or 0x/0X hex within 32 bits, and leading zeros are allowed. Signs,
    // blanks, trailing text, a bare 0x, a variable and anything above 0xFFFFFFFF are refused with
    // 0.
    const struct {
        const char* data;
        int read;
        uint32_t value;
    } numbers[] = {
        {"0", 1, 0},
        {"640", 1, 640},
        {"4294967295", 1, 0xFFFFFFFFu},
        {"0xFFFFFFFF", 1, 0xFFFFFFFFu},
        {"0X1f", 1, 0x1F},
        {"000000000000000000042", 1, 42}, // leading zeros are no overflow
        {"4294967296", 0, 0},
        {"0x100000000", 0, 0},
        {"99999999999999999999999", 0, 0},
        {"-1", 0, 0},
        {"+1", 0, 0},
        {"", 0, 0},
        {"0x", 0, 0},
        {" 1", 0, 0},
        {"1 ", 0, 0},
        {"12a", 0, 0},
        {"0x1g", 0, 0},
        {"1.5", 0, 0},
        {"%1", 0, 0},
    };
    for (const auto& c : numbers) {
        // value starts at 7, so each case proves ReadNumberData writes its output, 0 on a refusal.
        uint32_t value = 7;
        EXPECT_EQ(ReadNumberData(c.data, &value), c.read) << c.data;
        EXPECT_EQ(value, c.value) << c.data;
    }
}

} // namespace
