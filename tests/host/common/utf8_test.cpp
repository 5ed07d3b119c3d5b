/*
 * Checks the utf8 conversions between UTF-8 and UTF-16 against glibc's iconv. Well-formed text
 * must give the units iconv gives and convert back to the same bytes. Malformed UTF-8 and unpaired
 * surrogates must be refused with -1 and an empty output. Each capacity includes the terminating
 * NUL, and a text that needs one more unit or byte is refused rather than cut.
 */
#include "utf8.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// glibc's own conversion of the same bytes: the oracle for well-formed text.
bool IconvToUtf16(const std::string& text, std::u16string* out) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    // Each UTF-8 byte yields at most one UTF-16 unit of two bytes, so twice the input plus some
    // slack always holds the result.
    std::string buffer(text.size() * 2 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = buffer.data();
    size_t outLeft = buffer.size();
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return false;
    const size_t bytes = buffer.size() - outLeft;
    // Half the bytes written is the unit count; reading UTF-16LE output as char16_t matches a
    // little-endian host.
    out->assign(reinterpret_cast<const char16_t*>(buffer.data()), bytes / 2);
    return true;
}

TEST(Utf8, WellFormedTextConvertsAsIconvDoesAndBack) {
    const char* const texts[] = {"",
                                 "plain.txt",
                                 "caf\xC3\xA9.txt",
                                 "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",
                                 "\xE8\xAA\xAC\xE6\x98\x8E\xE6\x9B\xB8.txt",
                                 "\xF0\x9F\x98\x80 smile",
                                 "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                                 "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"};
    for (const char* text : texts) {
        std::u16string expected;
        ASSERT_TRUE(IconvToUtf16(text, &expected)) << text;
        char16_t wide[64];
        ASSERT_EQ(utf8::ToWide(text, wide, 64), static_cast<int32_t>(expected.size())) << text;
        EXPECT_EQ(std::u16string(wide), expected) << text;
        EXPECT_EQ(utf8::WideLength(text), static_cast<int32_t>(expected.size())) << text;
        char back[256];
        // FromWide returns the bytes written without the NUL, so the count equals the original
        // text's length.
        ASSERT_EQ(utf8::FromWide(wide, back, sizeof back), static_cast<int32_t>(strlen(text)));
        EXPECT_STREQ(back, text);
    }
}

// Each of these could become another name on its way to Windows if it were guessed at: an
// overlong "." or "/", a coded surrogate, a value past the last, a sequence cut short.
TEST(Utf8, MalformedTextIsRefused) {
    const char* const texts[] = {
        "\xC0\xAE",         "\xC0\xAF",     "\xE0\x80\xAE", "\xF0\x80\x80\xAF",
        "\xC1\x9C",         "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xFF",         "\x80",         "a\xC3",
        "\xE2\x82",         "\xF0\x9F\x98", "\xC3\x28",     "\xE2\x28\xA1"};
    for (const char* text : texts) {
        std::u16string ignored;
        // iconv refuses each text too, so these cases are truly malformed and not a disagreement
        // between the two converters.
        EXPECT_FALSE(IconvToUtf16(text, &ignored)) << "oracle accepts " << text;
        // The first unit starts as 'x' so that the check below shows a refused conversion leaves
        // an empty string, not a partial one.
        char16_t wide[16] = {u'x'};
        EXPECT_EQ(utf8::ToWide(text, wide, 16), -1) << text;
        EXPECT_EQ(wide[0], 0);
        EXPECT_EQ(utf8::WideLength(text), -1);
        EXPECT_FALSE(utf8::IsValid(text, static_cast<uint32_t>(strlen(text))));
    }
}

TEST(Utf8, UnpairedSurrogatesAreRefused) {
    const std::u16string texts[] = {u"\xD800", u"a\xDC00",
                                    u"\xD83D"
                                    u"x",
                                    u"\xDE00\xD83D"};
    for (const std::u16string& wide : texts) {
        char text[16] = "x";
        EXPECT_EQ(utf8::FromWide(wide.c_str(), text, sizeof text), -1);
        EXPECT_STREQ(text, "");
    }
}

// The NUL always has its place: a capacity one short of the whole is refused, not cut.
TEST(Utf8, CapacityCountsTheNul) {
    const char* text = "\xF0\x9F\x98\x80\xC3\xA9"; // a surrogate pair and one unit
    char16_t wide[4];
    // Four bytes give a surrogate pair and two bytes give one unit: three units and the NUL need
    // four, so a capacity of three is refused.
    EXPECT_EQ(utf8::ToWide(text, wide, 4), 3);
    EXPECT_EQ(utf8::ToWide(text, wide, 3), -1);
    EXPECT_EQ(utf8::ToWide(text, wide, 2), -1);
    char back[7];
    const char16_t pair[] = {0xD83D, 0xDE00, 0xE9, 0};
    // The pair goes back to four bytes and the unit to two; with the NUL that makes seven.
    EXPECT_EQ(utf8::FromWide(pair, back, 7), 6);
    EXPECT_EQ(utf8::FromWide(pair, back, 6), -1);
    // Only the first two units, the pair, are converted: four bytes and the NUL fit in five.
    EXPECT_EQ(utf8::FromWideUnits(pair, 2, back, 5), 4);
    EXPECT_STREQ(back, "\xF0\x9F\x98\x80");
}

} // namespace
