// remove's own formatting of report lines and messages: what fits is written whole, and what does
// not is cut at the end of a whole character, so that the text stays UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "remove_text.h"
#include "utf8.h"

namespace {

using namespace removal;

TEST(RemoveText, FormatsTextsAndNumbers) {
    char buffer[128];
    FormatText(buffer, sizeof buffer, "Removed file: %s", "C:\\Café\\説明書 😀.txt");
    EXPECT_STREQ(buffer, "Removed file: C:\\Café\\説明書 😀.txt");
    FormatText(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u remove: ", 2026u, 1u, 9u, 0u,
               5u, 59u);
    EXPECT_STREQ(buffer, "2026-01-09 00:05:59 remove: ");
    FormatText(buffer, sizeof buffer, "Result: %s (exit code %lu)", "failed", 1603ul);
    EXPECT_STREQ(buffer, "Result: failed (exit code 1603)");
    FormatText(buffer, sizeof buffer, "%lu,%lu,", 4294967295ul, 0ul);
    EXPECT_STREQ(buffer, "4294967295,0,");
    FormatText(buffer, sizeof buffer, "100%% of %s", "x");
    EXPECT_STREQ(buffer, "100% of x");
}

// Every cut of a text with characters of one to four bytes: the result is the longest start that
// fits and ends with a whole character.
TEST(RemoveText, CutsOnlyAtTheEndOfAWholeCharacter) {
    const std::string text = "aé説😀b";
    const size_t ends[] = {0, 1, 3, 6, 10, 11};
    for (uint32_t capacity = 1; capacity <= text.size() + 1; ++capacity) {
        char buffer[32];
        FormatText(buffer, capacity, "%s", text.c_str());
        size_t expected = 0;
        for (size_t end : ends)
            if (end < capacity)
                expected = end;
        EXPECT_EQ(std::string(buffer), text.substr(0, expected)) << capacity;
        EXPECT_TRUE(utf8::IsValid(buffer, static_cast<uint32_t>(std::string(buffer).size())));
    }
}

} // namespace
