// Logs of whole applications: a hundred thousand files in thousands of directories are read whole
// and every file finds its installation folder through the index; the index agrees with the slow
// search over every directory; entries are removed deepest first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_index.h"
#include "protection.h"
#include "seam.h"

namespace {

using namespace removal;

Protections Machine() {
    Protections p{};
    for (const char* f :
         {"C:\\Windows", "C:\\Program Files", "C:\\users\\me", "C:\\users\\me\\Desktop"})
        AddFolder(&p.systemFolders, f);
    AddFolder(&p.sealedFolders, "C:\\Windows");
    AddFolder(&p.shortcutFolders, "C:\\users\\me\\Desktop");
    return p;
}

struct Index {
    std::vector<LoggedDirectory> directories;
    std::vector<uint32_t> slots;
    DirectoryIndex index{};
    Index(LogEntries dirs, const Protections& p)
        : directories(dirs.count), slots(DirectorySlots(dirs.count)) {
        BuildDirectoryIndex(dirs, p, directories.data(), slots.data(), &index);
    }
};

// Entries as the reader leaves them: each NUL-terminated, the next two bytes after the NUL.
struct Entries {
    std::string text;
    LogEntries entries{nullptr, 0};
    explicit Entries(const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            text += l + std::string(1, '\0') + "\n";
        entries = {lines.empty() ? nullptr : text.c_str(), static_cast<uint32_t>(lines.size())};
    }
};

// A log of `files` files spread over `dirs` directories below one installation folder, each path
// among the longest Windows takes (254 UTF-16 units, most of them three bytes in UTF-8).
std::string GeneratedLog(uint32_t files, uint32_t dirs, std::vector<std::string>* fileNames) {
    const std::string root = "C:\\Program Files\\Big";
    auto dirName = [&](uint32_t d) {
        return root + "\\lib" + std::to_string(d % 97) + "\\pkg" + std::to_string(d);
    };
    std::string out = "\xEF\xBB\xBF[Options]\r\nUninstallApplication=Big\r\n\r\n[DelFiles]\r\n";
    for (uint32_t i = 0; i < files; ++i) {
        std::string name = dirName(i % dirs) + "\\file" + std::to_string(i);
        for (size_t units = name.size() + 4; units < 254; ++units)
            name += "説";
        name += ".dat";
        fileNames->push_back(name);
        out += name + "\r\n";
    }
    out += "\r\n[DelDirs]\r\n";
    for (uint32_t d = dirs; d-- > 0;)
        out += dirName(d) + "\r\n";
    for (uint32_t d = 97; d-- > 0;)
        out += root + "\\lib" + std::to_string(d) + "\r\n";
    out += root + "\r\n\r\n";
    return out;
}

// 110,000 files of the longest paths (more than the former 64 MiB limit), read whole; each file's
// folder is the installation's, found by name. A search of every directory for every file would
// take hours here.
TEST(LogIndex, MoreThanAHundredThousandFilesOfTheLongestPathsAreReadAndJudged) {
    std::vector<std::string> names;
    const std::string bytes = GeneratedLog(110000, 5000, &names);
    ASSERT_GT(bytes.size(), 64u << 20);
    ASSERT_LE(bytes.size(), kMaxRemoveLogSize);
    std::vector<char> buffer(bytes.begin(), bytes.end());
    uint32_t start = 0;
    ASSERT_EQ(LogEncodingOf(buffer.data(), static_cast<uint32_t>(buffer.size()), &start), kLogUtf8);
    RemoveLogView view;
    ASSERT_EQ(
        ReadRemoveLog(buffer.data() + start, static_cast<uint32_t>(buffer.size()) - start, &view),
        1);
    ASSERT_EQ(view.sections[kDelFiles].count, 110000u);
    ASSERT_EQ(view.sections[kDelDirs].count, 5000u + 97 + 1);
    const Protections p = Machine();
    Index index(view.sections[kDelDirs], p);
    const char* file = view.sections[kDelFiles].first;
    for (uint32_t i = 0; i < view.sections[kDelFiles].count; ++i, file = NextLogEntry(file)) {
        ASSERT_EQ(file, names[i]);
        ASSERT_EQ(CheckFileEntry(file, index.index, p), kAllowed) << file;
        ASSERT_STREQ(InstallationFolderOf(file, index.index), "C:\\Program Files\\Big");
    }
}

// The outermost allowed directory, as a search of every directory finds it.
const char* SlowInstallationFolder(const char* path, LogEntries dirs, const Protections& p) {
    const char* outermost = nullptr;
    const char* d = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, d = NextLogEntry(d))
        if ((IsSamePath(path, d) || IsInside(path, d)) && CheckDirectoryEntry(d, p) == kAllowed &&
            (!outermost || std::strlen(d) < std::strlen(outermost)))
            outermost = d;
    return outermost;
}

TEST(LogIndex, FindsWhatASearchOfEveryDirectoryFinds) {
    const Protections p = Machine();
    // Protected and refused directories are skipped; names compare in any case, beyond ASCII;
    // the same directory twice, and a name that is another's start, change nothing.
    Entries dirs({"C:\\Program Files\\Été\\bin", "C:\\PROGRAM FILES\\ÉTÉ", "C:\\Program Files",
                  "C:\\Windows\\Été", "C:\\users\\me\\Desktop\\Été", "C:\\Program Files\\Été",
                  "C:\\Program Files\\Ét", "D:\\Данные\\программа", "C:\\bad\\..\\x",
                  "C:\\Program Files\\説明 😀"});
    Index index(dirs.entries, p);
    const char* const paths[] = {
        "C:\\program files\\été\\bin\\a.dll",
        "C:\\Program Files\\Été",
        "C:\\Program Files\\Étéx\\a.dll",
        "C:\\Program Files\\Ét\\a.dll",
        "C:\\Windows\\Été\\a.dll",
        "C:\\users\\me\\desktop\\ÉTÉ\\a.lnk",
        "D:\\ДАННЫЕ\\ПРОГРАММА\\файл.txt",
        "D:\\Данные\\a.txt",
        "C:\\bad\\..\\x\\a.txt",
        "C:\\Program Files\\説明 😀\\説明書.txt",
        "C:\\Program Files\\説明 😁\\説明書.txt",
        "C:\\Program Files\\\xC3\\a.txt",
        "C:\\Program Files\\a.txt",
    };
    for (const char* path : paths) {
        const char* expected = SlowInstallationFolder(path, dirs.entries, p);
        const char* found = InstallationFolderOf(path, index.index);
        ASSERT_EQ(!found, !expected) << path;
        if (found) {
            EXPECT_TRUE(IsSamePath(found, expected)) << path << " " << found << " " << expected;
        }
    }
    EXPECT_STREQ(InstallationFolderOf("C:\\users\\me\\Desktop\\Été\\a.lnk", index.index),
                 "C:\\users\\me\\Desktop\\Été");
    EXPECT_EQ(InstallationFolderOf("C:\\Program Files\\a.txt", index.index), nullptr);
}

// Every two spellings the file system takes for one name share a key: the key may tell names
// apart only where the comparison does.
TEST(LogIndex, SpellingsOfOneNameShareTheirKey) {
    const struct {
        const char* a;
        const char* b;
    } cases[] = {
        {"C:\\Program Files\\Orvendel", "c:\\PROGRAM FILES\\orvendel"},
        {"C:\\Été\\Ελληνικα", "C:\\éTÉ\\ΕΛΛΗΝΙΚΑ"},
        {"C:\\Данные", "C:\\дАННЫЕ"},
        {"C:\\Ét", "C:\\ét"},
    };
    for (const auto& c : cases) {
        uint32_t length = static_cast<uint32_t>(std::strlen(c.a));
        ASSERT_EQ(length, std::strlen(c.b));
        ASSERT_TRUE(SameNamesNoCase(c.a, c.b, length)) << c.a;
        EXPECT_EQ(NameKey(c.a, length), NameKey(c.b, length)) << c.a;
    }
    // The system folds dotless i and long s to the ASCII capitals I and S, with the other letters
    // moved by a byte: such spellings share their key too.
    EXPECT_EQ(NameKey("C:\\\xC4\xB1"
                      "ai",
                      7),
              NameKey("C:\\ia\xC4\xB1", 7));
    EXPECT_EQ(NameKey("C:\\\xC5\xBF"
                      "s",
                      6),
              NameKey("C:\\s\xC5\xBF", 6));
    // Bytes that are not UTF-8 are the same name only as the same bytes, ASCII letters folded
    // (the system's comparison takes them so).
    EXPECT_EQ(NameKey("C:\\x\xC3", 5), NameKey("C:\\X\xC3", 5));
    // Names that differ have keys that differ (for these, as a good key does).
    EXPECT_NE(NameKey("C:\\lib1", 7), NameKey("C:\\lib2", 7));
    const std::string kana[] = {"C:\\データ", "C:\\テスト", "C:\\資料", "C:\\자료", "C:\\😀"};
    for (const std::string& a : kana)
        for (const std::string& b : kana)
            if (a != b && a.size() == b.size()) {
                EXPECT_NE(NameKey(a.data(), a.size()), NameKey(b.data(), b.size())) << a << b;
            }
    EXPECT_NE(NameKey("C:\\ab", 5), NameKey("C:\\abc", 6));
}

TEST(LogIndex, ScheduledEntriesMarkEveryLoggedDirectoryThatHoldsThem) {
    const Protections p = Machine();
    Entries dirs({"C:\\App\\a\\b", "C:\\App\\a", "C:\\App\\c", "C:\\App", "C:\\Other"});
    Index index(dirs.entries, p);
    MarkHoldsScheduled(index.index, "C:\\app\\A\\b\\held.dll");
    MarkHoldsScheduled(index.index, "C:\\App\\c");
    const struct {
        const char* dir;
        int holds;
    } cases[] = {
        {"C:\\App\\a\\b", 1}, {"C:\\APP\\A", 1},
        {"C:\\App", 1},       {"C:\\App\\c", 0}, // itself waits, but holds nothing that does
        {"C:\\Other", 0},     {"C:\\App\\a\\b\\held.dll", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoldsScheduled(index.index, c.dir), c.holds) << c.dir;
}

std::vector<std::string> Ordered(const std::vector<std::string>& lines,
                                 uint32_t (*depthOf)(const char*)) {
    Entries entries(lines);
    std::vector<const char*> order(lines.size());
    std::vector<uint32_t> work(OrderWork(entries.entries.count));
    OrderDeepestFirst(entries.entries, depthOf, order.data(), work.data());
    return std::vector<std::string>(order.begin(), order.end());
}

TEST(LogIndex, DirectoriesAndKeysAreRemovedDeepestFirst) {
    // A parent setup made written before what it holds, as the log's lists add them.
    EXPECT_EQ(Ordered({"C:\\Program Files\\Tervo", "C:\\Program Files\\Tervo\\Orvendel\\remove",
                       "C:\\Program Files\\Tervo\\Orvendel", "C:\\Start\\Orvendel",
                       "C:\\Program Files\\Tervo\\Orvendel\\doc"},
                      DepthOfPath),
              (std::vector<std::string>{"C:\\Program Files\\Tervo\\Orvendel\\remove",
                                        "C:\\Program Files\\Tervo\\Orvendel\\doc",
                                        "C:\\Program Files\\Tervo\\Orvendel",
                                        "C:\\Program Files\\Tervo", "C:\\Start\\Orvendel"}));
    // A key's depth is its key field's; the fields after it are not the key.
    EXPECT_EQ(
        Ordered({"HKCU,Software\\Tervo", "HKLM,Software\\Tervo,a\\b\\c\\d",
                 "HKCU,Software\\Tervo\\Orvendel", "HKCU", "HKCU,Software\\Tervo\\Orvendel\\x"},
                DepthOfKeyLine),
        (std::vector<std::string>{"HKCU,Software\\Tervo\\Orvendel\\x",
                                  "HKCU,Software\\Tervo\\Orvendel", "HKCU,Software\\Tervo",
                                  "HKLM,Software\\Tervo,a\\b\\c\\d", "HKCU"}));
    // A line deeper than any key or path still finds its place.
    const std::string deep = "C:" + std::string(3000, '\\');
    EXPECT_EQ(Ordered({"C:\\a", deep}, DepthOfPath), (std::vector<std::string>{deep, "C:\\a"}));
    EXPECT_TRUE(Ordered({}, DepthOfPath).empty());
}

} // namespace
