// The journal of an installation run: entries read back whole, from the last to the first and
// from the first on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal.h"
#include "setup_test_support.h"

namespace {

struct Read {
    JournalKind kind;
    uint32_t type;
    std::string texts[kJournalTexts];
    std::string data;
    bool operator==(const Read&) const = default;
};

Read ReadOf(const JournalEntry& e) {
    Read r{e.Kind, e.Type, {e.Texts[0], e.Texts[1], e.Texts[2]}, {}};
    if (e.DataSize)
        r.data.assign(static_cast<const char*>(e.Data), e.DataSize);
    return r;
}

std::vector<Read> Backward() {
    std::vector<Read> out;
    uint32_t cursor = JournalEnd();
    JournalEntry e;
    while (JournalPrevious(&cursor, &e))
        out.push_back(ReadOf(e));
    EXPECT_EQ(cursor, 0u) << "the walk ends at the first entry";
    // The walk from the first entry on meets the same entries the other way round.
    std::vector<Read> forward;
    cursor = 0;
    while (JournalNext(&cursor, &e))
        forward.push_back(ReadOf(e));
    EXPECT_EQ(cursor, JournalEnd()) << "the walk ends past the last entry";
    EXPECT_TRUE(std::equal(forward.begin(), forward.end(), out.rbegin(), out.rend()));
    return out;
}

TEST(Journal, EntriesComeBackLastFirstWithTheirTextsAndData) {
    ResetSetupState();
    ResetJournal();
    EXPECT_TRUE(Backward().empty());
    // A changed value's old data is bytes, NULs and odd lengths included; an empty old value
    // is not the same as no value.
    const std::string old("a\0b\0\0", 5);
    JournalEntry entries[] = {
        {kJournalMadeDirectory, 0, {"C:\\Apps\\Café", nullptr, nullptr}, nullptr, 0},
        {kJournalKeptAside,
         0,
         {"C:\\Apps\\x.dll", "C:\\Apps\\.setup-rollback-1", nullptr},
         nullptr,
         0},
        {kJournalChangedValue, 7, {"HKCU", "Software\\T", "Name"}, old.data(), 5},
        {kJournalChangedValue, 1, {"HKCU", "Software\\T", ""}, "", 0},
        {kJournalChangedValue, kJournalNoValue, {"HKLM", "Software\\T", "New"}, nullptr, 0},
    };
    for (const JournalEntry& e : entries)
        ASSERT_TRUE(JournalRecord(e));
    std::vector<Read> got = Backward();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4].kind, kJournalMadeDirectory);
    EXPECT_EQ(got[4].texts[0], "C:\\Apps\\Café");
    EXPECT_EQ(got[4].texts[1], "");
    EXPECT_EQ(got[3].texts[1], "C:\\Apps\\.setup-rollback-1");
    EXPECT_EQ(got[2].type, 7u);
    EXPECT_EQ(got[2].data, old);
    EXPECT_EQ(got[2].texts[2], "Name");
    EXPECT_EQ(got[1].type, 1u);
    EXPECT_EQ(got[1].data, "");
    EXPECT_EQ(got[0].type, kJournalNoValue);
    EXPECT_EQ(got[0].texts[0], "HKLM");
    EXPECT_FALSE(JournalLost());

    ResetJournal();
    EXPECT_TRUE(Backward().empty()) << "a new run starts with an empty journal";
}

TEST(Journal, GrowsWithTheRunKeepingEveryEntryInOrder) {
    // Far past the first block, with a value larger than it: every move of the memory keeps
    // what was recorded.
    ResetSetupState();
    ResetJournal();
    const std::string big(200000, 'v');
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        std::string path = "C:\\Apps\\tree\\file" + std::to_string(i) + ".txt";
        JournalEntry e{kJournalMadeFile, 0, {path.c_str(), nullptr, nullptr}, nullptr, 0};
        if (i == count / 2)
            e = {kJournalChangedValue,
                 3,
                 {"HKCU", "K", "Big"},
                 big.data(),
                 static_cast<uint32_t>(big.size())};
        ASSERT_TRUE(JournalRecord(e));
    }
    std::vector<Read> got = Backward();
    ASSERT_EQ(got.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Read& r = got[count - 1 - i];
        if (i == count / 2)
            EXPECT_EQ(r.data, big);
        else
            ASSERT_EQ(r.texts[0], "C:\\Apps\\tree\\file" + std::to_string(i) + ".txt");
    }
    ReleaseJournal();
    EXPECT_EQ(JournalEnd(), 0u);
}

} // namespace
