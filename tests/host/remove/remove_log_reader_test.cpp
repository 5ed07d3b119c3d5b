// The remove log read back: every log setup's writer makes is read whole, entry for entry, and
// written out again from what was read it gives the same bytes; anything else is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "remove_log.h"
#include "remove_log_reader.h"
#include "setup_test_support.h"

namespace {

using Lists = std::vector<std::vector<std::string>>; // DelFiles, DelDirs, DelRegValues, DelRegKeys

void Collect(void* context, const char* bytes, uint32_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// The file setup writes for these entries, added as the installation run adds them.
std::string WriteWithSetup(const std::string& application, const Lists& lists,
                           const std::string& logPath) {
    ResetSetupState();
    std::strcpy(g_setup.ApplicationName, application.c_str());
    ResetRemoveLog();
    for (const std::string& e : lists[0])
        EXPECT_EQ(LogAppend(::kDelFiles, e.c_str()), 1);
    for (const std::string& e : lists[1])
        EXPECT_EQ(LogPrepend(::kDelDirs, e.c_str()), 1);
    for (const std::string& e : lists[2])
        EXPECT_EQ(LogAppend(::kDelRegValues, e.c_str()), 1);
    for (const std::string& e : lists[3])
        EXPECT_EQ(LogPrepend(::kDelRegKeys, e.c_str()), 1);
    std::string out;
    EmitRemoveLog(logPath.c_str(), Collect, &out);
    return out;
}

struct Read {
    bool whole;
    std::string application;
    Lists lists;
};

// The log's text: past the byte order mark setup writes first, when there is one.
std::string Text(const std::string& bytes) {
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
}

// The file read as remove.exe reads it. A log of the ANSI code page is converted by the Windows
// seam before it is read; the host has no code page, and such a log reads as not whole here.
Read ReadWithRemove(std::string bytes) {
    std::vector<char> buffer(bytes.begin(), bytes.end());
    removal::RemoveLogView view;
    Read r;
    uint32_t start = 0;
    const uint32_t size = static_cast<uint32_t>(buffer.size());
    r.whole = removal::LogEncodingOf(buffer.data(), size, &start) == removal::kLogUtf8 &&
              removal::ReadRemoveLog(buffer.data() + start, size - start, &view);
    r.lists.resize(4);
    if (!r.whole)
        return r;
    r.application = view.application;
    for (int s = 0; s < removal::kLogSectionCount; ++s) {
        const char* e = view.sections[s].first;
        for (uint32_t i = 0; i < view.sections[s].count; ++i, e = removal::NextLogEntry(e))
            r.lists[s].push_back(e);
    }
    return r;
}

// The file again from what the reader found, in setup's layout.
std::string Rewrite(const Read& r) {
    static const char* const headers[] = {"[DelFiles]", "[DelDirs]", "[DelRegValues]",
                                          "[DelRegKeys]"};
    std::string out = "[Options]\r\nUninstallApplication=" + r.application + "\r\n\r\n";
    for (int s = 0; s < 4; ++s) {
        if (r.lists[s].empty())
            continue;
        out += std::string(headers[s]) + "\r\n";
        for (const std::string& e : r.lists[s])
            out += e + "\r\n";
        if (s < 3)
            out += "\r\n";
    }
    return out;
}

const char kLog[] = "D:\\Apps\\Orvendel\\remove\\remove.log";

struct RoundTrip {
    const char* name;
    const char* application;
    Lists lists;
};

TEST(RemoveLogReader, ReadsWhatSetupWritesEntryForEntryAndByteForByte) {
    const RoundTrip cases[] = {
        {"nothing installed", "Orvendel", {{}, {}, {}, {}}},
        {"empty application name", "", {{"D:\\a.txt"}, {}, {}, {}}},
        {"the example",
         "Orvendel",
         {{"D:\\Apps\\Orvendel\\setup.inf", "D:\\Apps\\Orvendel\\quillard.exe",
           "D:\\WINDOWS\\Desktop\\Orvendel.lnk"},
          {"D:\\Apps\\Orvendel", "D:\\Apps\\Orvendel\\remove"},
          {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,DisplayName"},
          {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel",
           "HKCU,Software\\Tervo\\Orvendel"}}},
        {"keys only", "K", {{}, {}, {}, {"HKCU,Software\\K"}}},
        {"values without keys", "V", {{}, {}, {"HKCU,Software\\V,"}, {}}},
        {"dirs, no registry", "D", {{}, {"C:\\D", "C:\\D\\E"}, {}, {}}},
        {"names with blanks and commas",
         "App, 2 (beta)",
         {{"C:\\Program Files\\A, B\\x y.txt"}, {"C:\\Program Files\\A, B"}, {}, {}}},
        {"names in every script",
         "Café Crème отчёт 説明書",
         {{"C:\\Programme\\Café\\naïve\\résumé.txt", "C:\\Programme\\Café\\отчёт.txt",
           "C:\\Programme\\Café\\Ελληνικά.txt", "C:\\Programme\\Café\\説明書.txt",
           "C:\\Programme\\Café\\下载 😀.txt", "C:\\users\\Łukasz\\Desktop\\Café 😀.lnk"},
          {"C:\\Programme\\Café", "C:\\Programme\\Café\\naïve"},
          {"HKCU,Software\\Café\\Crème,Название 😀"},
          {"HKCU,Software\\Café\\Crème"}}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = WriteWithSetup(c.application, c.lists, kLog);
        Read r = ReadWithRemove(bytes);
        ASSERT_TRUE(r.whole) << bytes;
        EXPECT_EQ(r.application, c.application);
        Lists expected = c.lists;
        expected[0].push_back(kLog); // the log's own path, last
        std::reverse(expected[1].begin(), expected[1].end());
        std::reverse(expected[3].begin(), expected[3].end());
        EXPECT_EQ(r.lists, expected);
        EXPECT_EQ(Rewrite(r), Text(bytes));
    }
}

// setup's lists grow with the installation: a log of its longest entries, tens of megabytes as
// setup writes it, is read whole, every entry in its place.
TEST(RemoveLogReader, ReadsALargeLogOfTheLongestEntries) {
    ResetSetupState();
    std::memset(g_setup.ApplicationName, 'A', kPathCapacity - 1);
    ResetRemoveLog();
    const std::string path = "C:\\" + std::string(kPathCapacity - 4, 'f');
    const std::string value = "HKLM," + std::string(1000, 'k') + ",v";
    const size_t files = 30000, dirs = 30000, values = 10000, keys = 10000;
    for (size_t i = 0; i < files; ++i) {
        ASSERT_TRUE(LogAppend(::kDelFiles, path.c_str()));
        ASSERT_TRUE(LogPrepend(::kDelDirs, path.c_str()));
    }
    for (size_t i = 0; i < values; ++i) {
        ASSERT_TRUE(LogAppend(::kDelRegValues, value.c_str()));
        ASSERT_TRUE(LogPrepend(::kDelRegKeys, "HKCU,k"));
    }
    std::string bytes;
    EmitRemoveLog("C:\\l.log", Collect, &bytes);
    ASSERT_GT(bytes.size(), 32u << 20);
    ASSERT_LE(bytes.size(), removal::kMaxRemoveLogSize);
    Read r = ReadWithRemove(bytes);
    ASSERT_TRUE(r.whole);
    EXPECT_EQ(r.application, std::string(kPathCapacity - 1, 'A'));
    // The log's own path, last.
    EXPECT_EQ(r.lists[0].size(), files + 1);
    EXPECT_EQ(r.lists[0].back(), "C:\\l.log");
    EXPECT_EQ(r.lists[1].size(), dirs);
    EXPECT_EQ(r.lists[2].size(), values);
    EXPECT_EQ(r.lists[3].size(), keys);
    EXPECT_EQ(Rewrite(r), Text(bytes));
}

std::string ExampleLog() {
    return WriteWithSetup("Orvendel",
                          {{"D:\\A\\x.exe", "D:\\A\\y.txt"},
                           {"D:\\A", "D:\\A\\sub"},
                           {"HKCU,Software\\T\\O,Name"},
                           {"HKCU,Software\\T\\O", "HKCU,Software\\T\\O\\Sub"}},
                          kLog);
}

// A log cut anywhere is refused, except where the cut leaves a log setup could have written
// itself: after a section's closing empty line, or after a whole line of the last section.
TEST(RemoveLogReader, RefusesEveryCutThatSetupCouldNotHaveWritten) {
    const std::string full = Text(ExampleLog());
    const size_t keysAt = full.find("[DelRegKeys]\r\n") + 14;
    for (size_t n = 0; n < full.size(); ++n) {
        std::string cut = full.substr(0, n);
        bool atSectionEnd = cut.size() >= 4 && cut.compare(cut.size() - 4, 4, "\r\n\r\n") == 0 &&
                            cut.find("[DelFiles]") != std::string::npos;
        bool atKeyLine = n > keysAt && cut.compare(cut.size() - 2, 2, "\r\n") == 0;
        EXPECT_EQ(ReadWithRemove(cut).whole, atSectionEnd || atKeyLine) << n;
    }
}

TEST(RemoveLogReader, RefusesForeignAndDamagedFiles) {
    const std::string good = Text(ExampleLog());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"an ini file", "[Setup]\r\nName=Other\r\n"},
        {"a text file", "hello\r\n"},
        {"LF line ends", replaced("\r\n", "\n")},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + good},
        {"a byte order mark, then bytes that are not UTF-8",
         "\xEF\xBB\xBF" + replaced("x.exe", "x\xE9.exe")},
        {"UTF-16", std::string("\xFF\xFE[\0O\0", 6)},
        {"lower-case header", replaced("[DelFiles]", "[delfiles]")},
        {"no UninstallApplication", replaced("UninstallApplication=", "Application=")},
        {"no empty line after options", replaced("Orvendel\r\n\r\n", "Orvendel\r\n")},
        {"sections out of order", replaced("[DelDirs]", "[DelRegKeys]")},
        {"a section twice", replaced("[DelRegValues]", "[DelDirs]")},
        {"an unknown section", replaced("[DelDirs]", "[DelOther]")},
        {"an empty section", replaced("[DelDirs]\r\nD:\\A\\sub\r\nD:\\A\r\n", "[DelDirs]\r\n")},
        {"a header inside a section", replaced("D:\\A\\sub\r\n", "[DelFiles]\r\n")},
        {"DelFiles missing",
         replaced("[DelFiles]\r\nD:\\A\\x.exe\r\nD:\\A\\y.txt\r\n" + std::string(kLog) + "\r\n\r\n",
                  "")},
        {"a NUL in an entry", replaced("x.exe", std::string("x\0exe", 5))},
        {"a bare CR in an entry", replaced("x.exe", "x\rexe")},
        {"a bare LF in an entry", replaced("x.exe", "x\nexe")},
        {"an empty line among the keys", replaced("HKCU,Software\\T\\O\r\n", "\r\nHKCU,X\r\n")},
        {"bytes after the last key", good + "x"},
        {"a line after the last key without CR LF", good + "HKCU,X"},
        {"an empty line after the last key", good + "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ReadWithRemove(c.bytes).whole) << c.name;
}

// Setup's name holds 259 UTF-16 units, in UTF-8 at most 777 bytes; a longer one is not its log,
// and is never shown cut.
TEST(RemoveLogReader, RefusesAnApplicationNameLongerThanSetupWrites) {
    const std::string good = Text(ExampleLog());
    const uint32_t max = removal::kMaxApplicationLength;
    for (uint32_t length : {max, max + 1, 380u, 5000u}) {
        std::string bytes = good;
        bytes.replace(bytes.find("Orvendel"), 8, std::string(length, 'N'));
        Read r = ReadWithRemove(bytes);
        EXPECT_EQ(r.whole, length <= max) << length;
    }
    std::string name;
    for (int i = 0; i < 259; ++i)
        name += "説";
    for (const std::string& n : {name, name + "説"}) {
        std::string bytes = good;
        Read r = ReadWithRemove(bytes.replace(bytes.find("Orvendel"), 8, n));
        EXPECT_EQ(r.whole, n == name);
        EXPECT_EQ(r.application, r.whole ? name : "");
    }
}

// Which text a log's bytes are: setup's own, UTF-8 after a byte order mark; an older setup's,
// without one, UTF-8 when they are well-formed UTF-8 (ASCII names) and text of the system's ANSI
// code page otherwise.
TEST(RemoveLogReader, TellsTheLogsEncodingByItsMarkAndItsBytes) {
    const struct {
        const char* name;
        std::string bytes;
        removal::LogEncoding encoding;
        uint32_t start;
    } cases[] = {
        {"a mark", "\xEF\xBB\xBF[Options]\r\n", removal::kLogUtf8, 3},
        {"a mark, then bytes that are not UTF-8",
         "\xEF\xBB\xBF"
         "caf\xE9",
         removal::kLogUtf8, 3},
        {"only a mark", "\xEF\xBB\xBF", removal::kLogUtf8, 3},
        {"ASCII", "[Options]\r\nC:\\x.txt\r\n", removal::kLogUtf8, 0},
        {"UTF-8 without a mark", "C:\\Café\\説明書 😀.txt", removal::kLogUtf8, 0},
        {"empty", "", removal::kLogUtf8, 0},
        {"code page 1252", "C:\\caf\xE9.txt", removal::kLogAnsi, 0},
        {"code page 932", "C:\\\x90\xE0\x96\xBE\x8F\x91.txt", removal::kLogAnsi, 0},
        {"half a mark", "\xEF\xBB[Options]", removal::kLogAnsi, 0},
        {"an overlong slash", "C:\\a\xC0\xAF.txt", removal::kLogAnsi, 0},
        {"a surrogate in UTF-8", "C:\\\xED\xA0\x80.txt", removal::kLogAnsi, 0},
        {"a character cut at the end", "C:\\\xE8\xAA", removal::kLogAnsi, 0},
    };
    for (const auto& c : cases) {
        uint32_t start = 99;
        EXPECT_EQ(
            removal::LogEncodingOf(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &start),
            c.encoding)
            << c.name;
        EXPECT_EQ(start, c.start) << c.name;
    }
}

// Malformed UTF-8 anywhere refuses the log whole: no entry can turn into another name on its
// way to the system's W functions.
TEST(RemoveLogReader, RefusesTextThatIsNotUtf8) {
    const std::string good = Text(ExampleLog());
    for (const char* bad : {"\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE8\xAA"}) {
        for (const char* where : {"x.exe", "Orvendel", "Software"}) {
            std::string bytes = good;
            bytes.insert(bytes.find(where), bad);
            std::vector<char> buffer(bytes.begin(), bytes.end());
            removal::RemoveLogView view;
            EXPECT_EQ(
                removal::ReadRemoveLog(buffer.data(), static_cast<uint32_t>(buffer.size()), &view),
                0)
                << where;
        }
    }
}

TEST(RemoveLogReader, RefusesAFileAboveTheLargestSize) {
    std::vector<char> buffer(16);
    removal::RemoveLogView view;
    EXPECT_EQ(removal::ReadRemoveLog(buffer.data(), removal::kMaxRemoveLogText + 1, &view), 0);
    EXPECT_EQ(view.sections[removal::kDelFiles].first, nullptr);
}

} // namespace
