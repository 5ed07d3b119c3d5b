// How setup reads its text files (the script and the licence) into UTF-8, the [Private] values of
// the script, and the UTF-8 measures of a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "path_variables.h"
#include "plan.h"
#include "script.h"
#include "setup_test_support.h"
#include "text.h"

namespace {

// One decode row. cut tells DecodeTextFile that the read may have stopped inside a character: with
// it, an unfinished sequence at the end is dropped; without it, the whole text is treated as ANSI.
// The row also gives the length expected back and the UTF-8 text expected in the buffer.
struct DecodeCase {
    const char* what;
    std::string bytes;
    int cut;
    int32_t length; // -1: refused
    std::string text;
};

// The native tests take the ANSI code page as Latin-1 (platform_host.cpp): "\xE9" is "é".
TEST(DecodeTextFile, EncodingRule) {
    // This text mixes two-, three- and four-byte UTF-8 sequences, so the well-formed path is
    // checked for every sequence length.
    const std::string cafe = "Caf\xC3\xA9 \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE8\xAA\xAC "
                             "\xF0\x9F\x93\xA6";
    // A text stays as UTF-8 only if every sequence in it is well-formed; overlong forms and coded
    // surrogates do not count. Otherwise every byte is converted from Latin-1, which doubles each
    // byte of 0x80 or above. "Caf\xE9 Cr\xE8me" is 10 bytes and two of them are high, giving 12.
    // In "\xC3\xA9 \xE9", three bytes are high: 4 + 3 = 7.
    const DecodeCase cases[] = {
        {"ASCII as it is", "[Private]\r\nApplicationName=Nil\r\n", 0, 32,
         "[Private]\r\nApplicationName=Nil\r\n"},
        {"UTF-8 as it is", cafe, 0, static_cast<int32_t>(cafe.size()), cafe},
        {"the byte-order mark is dropped", "\xEF\xBB\xBF" + cafe, 0,
         static_cast<int32_t>(cafe.size()), cafe},
        {"only the byte-order mark", "\xEF\xBB\xBF", 0, 0, ""},
        {"ANSI is converted", "Caf\xE9 Cr\xE8me", 0, 12, "Caf\xC3\xA9 Cr\xC3\xA8me"},
        {"one stray byte makes the whole text ANSI", "\xC3\xA9 \xE9", 0, 7,
         "\xC3\x83\xC2\xA9 \xC3\xA9"},
        {"overlong UTF-8 is ANSI", "\xC0\xAF", 0, 4, "\xC3\x80\xC2\xAF"},
        {"a surrogate coded in UTF-8 is ANSI", "\xED\xA0\x80", 0, 6, "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"marked UTF-8 that is not is refused",
         "\xEF\xBB\xBF"
         "Caf\xE9",
         0, -1, ""},
        {"the text ends at a NUL", std::string("ab\0\xE9", 4), 0, 2, "ab"},
        {"a character cut by the read is dropped", "ab\xE2\x82", 1, 2, "ab"},
        {"a whole character at the cut stays", "ab\xE2\x82\xAC", 1, 5, "ab\xE2\x82\xAC"},
        {"without a cut, an unfinished character is ANSI", "ab\xE2\x82", 0, 6,
         "ab\xC3\xA2\xC2\x82"},
        {"a NUL before the cut ends the text there", std::string("a\0\xE2\x82", 4), 1, 1, "a"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        char text[64];
        // The 'z' fill means a missing or misplaced terminator would change the compared string; a
        // refused text must still leave an empty string.
        std::fill(std::begin(text), std::end(text), 'z');
        int32_t length = DecodeTextFile(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                        c.cut, text, sizeof text);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST(DecodeTextFile, ConvertedTextMustFit) {
    char text[8];
    // An 8-byte buffer takes 7 bytes and the NUL; an eighth byte is refused outright, not cut, and
    // the buffer is left empty.
    EXPECT_EQ(DecodeTextFile("abcdefg", 7, 0, text, sizeof text), 7);
    EXPECT_EQ(DecodeTextFile("abcdefgh", 8, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    // Four ANSI bytes take eight once converted: one more than fits with the NUL.
    EXPECT_EQ(DecodeTextFile("\xE9\xE9\xE9\xE9", 4, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    // Three Latin-1 bytes become 6, which fits with the NUL in 8.
    EXPECT_EQ(DecodeTextFile("\xE9\xE9\xE9", 3, 0, text, sizeof text), 6);
}

// A script of megabytes in the ANSI code page is read whole, its text sized once converted; a
// UTF-8 one stays the very bytes; one over the limit is refused, never cut.
TEST(DecodeScriptFile, WholeScripts) {
    ResetSetupState();
    // 3 MiB of \xE9 ending in 'z'. Each \xE9 converts to two bytes and the 'z' stays one, so the
    // text is 2 * size - 1 long.
    std::string ansi(3u << 20, '\xE9');
    ansi.back() = 'z';
    ASSERT_EQ(DecodeScriptFile(ansi.data(), static_cast<uint32_t>(ansi.size())), kScriptRead);
    std::string text = g_setup.ScriptText;
    EXPECT_EQ(text.size(), 2 * ansi.size() - 1);
    EXPECT_EQ(text.substr(text.size() - 3), "\xC3\xA9z");

    // The byte-order mark makes this UTF-8, and the 2 MiB line of semicolons pushes the script
    // past megabyte sizes, so BuildCopyPlan can count a CopyFiles line found far into the text.
    std::string utf8 = "\xEF\xBB\xBF[Private]\nApplicationName=\xE6\x97\xA5\n" +
                       std::string(2u << 20, ';') + "\n[CopyFiles]\na,b,1\n";
    ASSERT_EQ(DecodeScriptFile(utf8.data(), static_cast<uint32_t>(utf8.size())), kScriptRead);
    // The stored text is the file without its three-byte mark, otherwise byte for byte.
    EXPECT_EQ(std::string(g_setup.ScriptText), utf8.substr(3));
    BuildCopyPlan();
    EXPECT_EQ(g_setup.CopyCount, 1);

    EXPECT_EQ(DecodeScriptFile(utf8.data(), kScriptFileLimit + 1), kScriptTooLarge);
    EXPECT_STREQ(g_setup.ScriptText, "");
    // A byte-order mark followed by bytes that are not UTF-8 is unreadable rather than ANSI, and
    // it also leaves ScriptText empty.
    const char bad[] = "\xEF\xBB\xBF\xE9";
    EXPECT_EQ(DecodeScriptFile(bad, 4), kScriptUnreadable);
    EXPECT_STREQ(g_setup.ScriptText, "");
}

// One lookup row: the script, the key read from [Private], and the value expected, which is the
// fallback when nothing matches.
struct ValueCase {
    const char* what;
    std::string script;
    const char* key;
    std::string value;
};

// Section and key names match without case. Blanks and tabs around the name and the value are
// trimmed, but Unicode blanks are not. One matching pair of quotes is removed. The first key and
// the first section of a name win, and a line without = gives no value. The header runs to the
// last ] on its line, so "[Private] ; x]" names a different section.
TEST(ReadPrivateValue, AsTheProfileFunctionsReadIt) {
    const ValueCase cases[] = {
        {"plain", "[Private]\r\nApplicationName=Orvendel\r\n", "ApplicationName", "Orvendel"},
        {"names without case", "[private]\nAPPLICATIONNAME=x\n", "ApplicationName", "x"},
        {"blanks around name and value", "[Private]\n  ApplicationName \t=  a b \t\n",
         "ApplicationName", "a b"},
        {"quotes dropped", "[Private]\nA=\"  q  \"\n", "A", "  q  "},
        {"single quotes too", "[Private]\nA='q'\n", "A", "q"},
        {"quotes that do not match stay", "[Private]\nA=\"q'\n", "A", "\"q'"},
        {"a lone quote stays", "[Private]\nA=\"\n", "A", "\""},
        {"empty value", "[Private]\nA=\nB=b\n", "A", ""},
        {"no = is no value", "[Private]\nA\n", "A", "fallback"},
        {"missing key", "[Private]\nB=b\n", "A", "fallback"},
        {"missing section", "[Other]\nA=a\n", "A", "fallback"},
        {"first key of the name", "[Private]\nA=1\nA=2\n", "A", "1"},
        {"only the first section of the name", "[Private]\nB=1\n[Private]\nA=2\n", "A", "fallback"},
        {"a later section ends it", "[Private]\nB=1\n[Next]\nA=2\n", "A", "fallback"},
        {"indented header", "  [Private]  \nA=a\n", "A", "a"},
        {"header to the line's last ]", "[Private] ; x]\nA=a\n", "A", "fallback"},
        {"blanks inside the brackets", "[ Private ]\nA=a\n", "A", "fallback"},
        {"a value holds =", "[Private]\nA=b=c\n", "A", "b=c"},
        {"lone CR ends a line", "[Private]\rA=a\rB=b", "B", "b"},
        {"UTF-8 name", "[Private]\nApplicationName=\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\n",
         "ApplicationName", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"},
        {"Unicode blanks are kept", "[Private]\nA=\xC2\xA0x\xC2\xA0\n", "A", "\xC2\xA0x\xC2\xA0"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSetupState();
        SetScript(c.script);
        char value[kPathCapacity];
        // ReadPrivateValue writes into a buffer of kPathCapacity bytes, and writes the fallback
        // when no key matches.
        ReadPrivateValue(c.key, "fallback", value);
        EXPECT_EQ(std::string(value), c.value);
    }
}

// Builds a value from count copies of one multi-byte character, so the limits can be checked in
// UTF-16 units.
std::string Times(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// A long value is cut after 259 UTF-16 units, never inside a character; a quoted value that fills
// the profile functions' buffer exactly loses its last character with the quote.
TEST(ReadPrivateValue, LongValuesCutAsTheSystemCutsThem) {
    const std::string emoji = "\xF0\x9F\x93\xA6";
    // The limit is 259 units. 300 two-byte characters keep 259 (518 bytes). A four-byte character
    // is two units, so 130 of them would take 260; only 129 (258 units) are kept. Quoted, 258
    // characters come back whole, 259 lose one, and 300 keep 259 without the quote.
    const ValueCase cases[] = {
        {"259 fit", "[Private]\nA=" + std::string(259, 'a'), "A", std::string(259, 'a')},
        {"300 cut", "[Private]\nA=" + std::string(300, 'a'), "A", std::string(259, 'a')},
        {"Cyrillic by units", "[Private]\nA=" + Times("\xD0\x96", 300), "A",
         Times("\xD0\x96", 259)},
        {"a pair is never split", "[Private]\nA=" + Times(emoji, 130), "A", Times(emoji, 129)},
        {"quoted 258 whole", "[Private]\nA=\"" + std::string(258, 'q') + "\"", "A",
         std::string(258, 'q')},
        {"quoted 259 loses one", "[Private]\nA=\"" + std::string(259, 'q') + "\"", "A",
         std::string(258, 'q')},
        {"quoted 300 cut, quote kept out", "[Private]\nA=\"" + std::string(300, 'q') + "\"", "A",
         std::string(259, 'q')},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSetupState();
        SetScript(c.script);
        char value[kPathCapacity];
        ReadPrivateValue(c.key, "", value);
        EXPECT_EQ(std::string(value), c.value);
    }
}

TEST(PathMeasures, UnitsAsWindowsCountsThem) {
    // PathFits counts UTF-16 units, not bytes. 259 fit and 260 do not. 129 pairs plus "ab" make
    // 260 units, and text that is not well-formed never fits.
    EXPECT_TRUE(PathFits(std::string(259, 'a').c_str()));
    EXPECT_FALSE(PathFits(std::string(260, 'a').c_str()));
    EXPECT_TRUE(PathFits(Times("\xE8\xAA\xAC", 259).c_str())); // 777 bytes
    EXPECT_FALSE(PathFits((Times("\xF0\x9F\x93\xA6", 129) + "ab").c_str()));
    EXPECT_FALSE(PathFits("a\xC0\xAF")); // not well-formed

    char text[32];
    const struct {
        const char* in;
        uint32_t units;
        const char* out;
    } cuts[] = {
        {"ab\xF0\x9F\x93\xA6", 3, "ab"},
        {"ab\xF0\x9F\x93\xA6", 4, "ab\xF0\x9F\x93\xA6"},
        {"\xD0\x96\xD0\x96", 1, "\xD0\x96"},
        {"abc", 0, ""},
    };
    // CutToUnits keeps whole characters only: with 3 units, "ab" plus a two-unit pair is cut to
    // "ab", not split.
    for (const auto& c : cuts) {
        snprintf(text, sizeof text, "%s", c.in);
        CutToUnits(text, c.units);
        EXPECT_STREQ(text, c.out);
    }
    const struct {
        const char* in;
        const char* out;
    } tails[] = {
        {"ab\xE2\x82", "ab"},     {"ab\xE2", "ab"},
        {"ab\xF0\x9F\x93", "ab"}, {"ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},
        {"abc", "abc"},           {"", ""},
    };
    // DropCutCharacter removes an unfinished multi-byte sequence at the end, and leaves complete
    // endings, ASCII and the empty string as they are.
    for (const auto& t : tails) {
        snprintf(text, sizeof text, "%s", t.in);
        DropCutCharacter(text);
        EXPECT_STREQ(text, t.out);
    }
}

TEST(PathMeasures, WidenTextCutsWholeCharacters) {
    uint16_t out[4];
    // The count returned includes the terminator: 'a', the two surrogate units and 0 make 4.
    EXPECT_EQ(WidenText("a\xF0\x9F\x93\xA6", out, 4), 4);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{'a', 0xD83D, 0xDCE6, 0}));
    EXPECT_EQ(WidenText("ab\xF0\x9F\x93\xA6", out, 4), 3); // the pair does not fit: cut before it
    EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{'a', 'b', 0}));
    EXPECT_EQ(WidenText("a\xC0\xAF"
                        "b",
                        out, 4),
              2); // stops where the text is not well-formed
}

// Expansions are measured in UTF-16 units too: 259 of them fit, however many bytes they take.
TEST(PathMeasures, ExpansionFitsByUnits) {
    // The destination holds 250 three-byte characters after "C:\", which is 253 units but 753
    // bytes.
    ResetSetupState();
    std::string dest = "C:\\" + Times("\xE8\xAA\xAC", 250);
    snprintf(g_setup.DestDir, kPathCapacity, "%s", dest.c_str());
    char text[kPathCapacity];
    snprintf(text, sizeof text, "%%1\\abcde");
    EXPECT_EQ(ExpandPathVariables(text), 1); // 3 + 250 + 6 = 259 units, 759 bytes
    EXPECT_EQ(std::string(text), dest + "\\abcde");
    snprintf(text, sizeof text, "%%1\\abcdef");
    // One more character makes 260 units. The expansion then reports 0 and empties the text rather
    // than leaving a cut path.
    EXPECT_EQ(ExpandPathVariables(text), 0);
    EXPECT_STREQ(text, "");
}

} // namespace
