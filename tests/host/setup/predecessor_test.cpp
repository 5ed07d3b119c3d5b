// The predecessor's portable part: the script's uninstall entry, the order of versions, where an
// earlier installation and its log are, and the earlier remove log set against this run's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "predecessor.h"
#include "remove_log.h"
#include "setup_test_support.h"

namespace {

std::string ScriptWith(const std::string& keys, const std::string& values) {
    return "[AddRegistryKeys]\r\n" + keys + "[AddRegistryValues]\r\n" + values +
           "[Private]\r\nApplicationName=App\r\n";
}

TEST(UninstallEntry, FirstEntryOfEitherSectionAndItsVersion) {
    const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    struct Case {
        std::string keys, values;
        bool found;
        std::string root, key, version;
    } cases[] = {
        // The example: the key in [AddRegistryKeys], the version among the values.
        {"HKLM," + kUninstall + "Orvendel\r\nHKCU,Software\\Tervo\\Orvendel\r\n",
         "HKLM," + kUninstall +
             "Orvendel,DisplayName,1,Orvendel\r\n"
             "HKLM," +
             kUninstall + "Orvendel\\,DisplayVersion,1,1.6 beta 1\r\n",
         true, "HKLM", kUninstall + "Orvendel", "1.6 beta 1"},
        // Only a value names it, below the entry, in another case and through Wow6432Node.
        {"HKCU,Software\\Tervo\r\n",
         "hkcu,Software\\Tervo,X,1,y\r\n"
         "HKLM,software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\App\\Sub,"
         "DisplayVersion,1,9\r\n",
         true, "HKLM", "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\App",
         ""},
        // HKCU has an entry of its own; the first line wins.
        {"HKCU," + kUninstall + "One\r\nHKLM," + kUninstall + "Two\r\n",
         "HKCU," + kUninstall + "One,DisplayVersion,1,2.0\r\n", true, "HKCU", kUninstall + "One",
         "2.0"},
        // The Uninstall key itself, a doubled separator, another root, other keys: no entry.
        {"HKLM," + kUninstall +
             "\r\nHKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
             "Uninstall\\\\X\r\nHKCR," +
             kUninstall + "X\r\nHKLM,Software\\Uninstall\\X\r\n",
         "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,App,1,x\r\n", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + c.values);
        ResetSetupState();
        SetScript(ScriptWith(c.keys, c.values));
        UninstallEntry entry{};
        ASSERT_EQ(FindUninstallEntry(&entry), c.found ? 1 : 0);
        if (!c.found)
            continue;
        EXPECT_EQ(std::string(entry.root), c.root);
        EXPECT_EQ(std::string(entry.key), c.key);
        EXPECT_EQ(std::string(entry.version), c.version);
    }
}

TEST(Versions, OrderTable) {
    // Each row is older than the next one; rows in braces are the same version.
    const std::vector<std::vector<std::string>> ordered = {
        {"beta"},
        {"", "0"},
        {"0.9"},
        {"1", "1.0", "1.0.0", "v1.0", " 1.0.0.0"},
        {"1.1 dev"},
        {"1.1 alpha", "1.1-ALPHA"},
        {"1.1a1", "1.1 alpha 1"},
        {"1.1 alpha 2"},
        {"1.1 alpha 10"},
        {"1.1 beta"},
        {"1.1 beta 1", "1.1beta1", "1.1-beta.1", "1.1 Beta 01"},
        {"1.1 pre", "1.1 preview"},
        {"1.1 rc1", "1.1-RC-1"},
        {"1.1 rc2"},
        {"1.1", "1.1.0", "1.1."},
        {"1.1 SP1", "1.1 sp 1"},
        {"1.1 SP2"},
        {"1.1 update"},
        {"1.1.1"},
        {"1.2"},
        {"1.9"},
        {"1.10"},
        {"2", "2.0"},
        {"10.0"},
        {"99999999999999999999"},
        {"100000000000000000000.1"},
    };
    // "1.1a1" has the word "a", which is no pre-release word: it comes after the release.
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : ordered) {
        if (row[0] == "1.1a1")
            continue;
        rows.push_back(row);
    }
    EXPECT_GT(CompareVersions("1.1a1", "1.1"), 0);
    EXPECT_LT(CompareVersions("1.1a1", "1.1.1"), 0);
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j)
            for (const std::string& a : rows[i])
                for (const std::string& b : rows[j]) {
                    int order = CompareVersions(a.c_str(), b.c_str());
                    int want = i < j ? -1 : (i > j ? 1 : 0);
                    EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), want)
                        << "'" << a << "' against '" << b << "'";
                }
}

TEST(EarlierInstallation, RemoveLogOfUninstallCommand) {
    const std::map<std::string, std::string> cases = {
        {"\"C:\\Apps\\X\\remove\\remove.exe\"", "C:\\Apps\\X\\remove\\remove.log"},
        {"\"C:\\Program Files\\X\\remove.exe\" /S", "C:\\Program Files\\X\\remove.log"},
        {"C:\\X\\remove.exe", "C:\\X\\remove.log"},
        {"\"C:\\X\\remove.exe\" \"/LOG=C:\\a b\\r.txt\" \"D:\\Other log\\x.log\"",
         "D:\\Other log\\x.log"},
        {"C:\\X\\remove.exe -s D:\\y.log", "D:\\y.log"},
        {"  \"C:\\Приложения\\説明\\remove.exe\"", "C:\\Приложения\\説明\\remove.log"},
        {"", ""},
        {"   ", ""},
        {"remove.exe", ""},
    };
    for (const auto& [command, log] : cases) {
        char path[kPathCapacity];
        EXPECT_EQ(RemoveLogOfCommand(command.c_str(), path), log.empty() ? 0 : 1) << command;
        EXPECT_EQ(std::string(path), log) << command;
    }
    std::string longCommand = "\"C:\\" + std::string(kPathCapacity, 'a') + "\\remove.exe\"";
    char path[kPathCapacity];
    EXPECT_EQ(RemoveLogOfCommand(longCommand.c_str(), path), 0);
}

TEST(EarlierInstallation, DestinationOfRemoveLog) {
    struct Case {
        const char *pattern, *log, *destination;
    } cases[] = {
        {"%1\\remove\\remove.log", "C:\\Apps\\X\\remove\\remove.log", "C:\\Apps\\X"},
        {"%1\\remove\\remove.log", "C:\\Apps\\X\\REMOVE\\Remove.LOG", "C:\\Apps\\X"},
        {"%1\\Журнал\\remove.log", "D:\\Программы\\журнал\\remove.log", "D:\\Программы"},
        {"%1\\remove\\remove.log", "C:\\Apps\\X\\other\\remove.log", ""},
        {"%1\\remove\\remove.log", "\\remove\\remove.log", ""},
        {"%4\\X\\remove.log", "C:\\Program Files\\X\\remove.log", ""},
        {"%1", "C:\\Apps\\X", ""},
        {"", "C:\\Apps\\X\\remove.log", ""},
    };
    for (const Case& c : cases) {
        char dest[kPathCapacity];
        EXPECT_EQ(DestinationOfRemoveLog(c.pattern, c.log, dest), c.destination[0] ? 1 : 0)
            << c.pattern << " " << c.log;
        EXPECT_EQ(std::string(dest), c.destination);
    }
}

// ---- The merge ----

struct Earlier {
    std::string text;
    removal::RemoveLogView view{};
};

// An earlier remove log as setup wrote it, read by remove's reader.
void ReadEarlier(Earlier* e, const std::vector<std::string>& files,
                 const std::vector<std::string>& dirs, const std::vector<std::string>& values,
                 const std::vector<std::string>& keys) {
    std::string& t = e->text;
    // Every section but the keys ends with an empty line.
    t = "[Options]\r\nUninstallApplication=App\r\n\r\n";
    const std::pair<const char*, const std::vector<std::string>*> sections[] = {
        {"[DelFiles]", &files},
        {"[DelDirs]", &dirs},
        {"[DelRegValues]", &values},
        {"[DelRegKeys]", &keys}};
    for (const auto& [header, entries] : sections) {
        if (entries->empty())
            continue;
        t += std::string(header) + "\r\n";
        for (const auto& entry : *entries)
            t += entry + "\r\n";
        if (entries != &keys)
            t += "\r\n";
    }
    ASSERT_EQ(removal::ReadRemoveLog(t.data(), static_cast<uint32_t>(t.size()), &e->view), 1);
}

struct Fate {
    std::vector<std::pair<int, std::string>> handed;
    std::vector<std::string> staying; // entries that are still there afterwards
};

int Decide(void* context, LogList list, const char* entry) {
    Fate* fate = static_cast<Fate*>(context);
    fate->handed.emplace_back(list, entry);
    for (const auto& s : fate->staying)
        if (s == entry)
            return 1;
    return 0;
}

std::vector<std::string> Lines(LogList list) {
    std::vector<std::string> out;
    std::string text = LogText(list);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

using Strings = std::vector<std::string>;

// This run's lists, in the order a run makes them.
void NewRun(const Strings& files, const Strings& dirs, const Strings& values, const Strings& keys) {
    ResetRemoveLog();
    for (const auto& d : dirs)
        LogPrepend(kDelDirs, d.c_str());
    for (const auto& f : files)
        LogAppend(kDelFiles, f.c_str());
    for (const auto& k : keys)
        LogPrepend(kDelRegKeys, k.c_str());
    for (const auto& v : values)
        LogAppend(kDelRegValues, v.c_str());
}

const char kLog[] = "C:\\Apps\\X\\remove\\remove.log";

TEST(Merge, UpgradeHandsOnlyWhatThisRunDidNotMakeAndKeepsWhatStays) {
    ResetSetupState();
    Earlier earlier;
    // v1: a DLL v2 drops, a program v2 renames, a folder v2 no longer has (with a user's file in
    // it, so it stays), a shortcut v2 renames, names in other cases and scripts.
    ReadEarlier(&earlier,
                {"C:\\Apps\\X\\app.exe", "C:\\Apps\\X\\old.dll", "C:\\Apps\\X\\tool.exe",
                 "C:\\Apps\\X\\Plugins\\p.dll", "C:\\Apps\\X\\ÄRGER.TXT",
                 "C:\\Apps\\X\\данные\\a.txt", "C:\\Menu\\X\\X 1.lnk",
                 "C:\\APPS\\X\\Remove\\Remove.log"},
                {"C:\\Menu\\X", "C:\\Apps\\X\\данные", "C:\\Apps\\X\\Plugins",
                 "C:\\Apps\\X\\remove", "C:\\Apps\\X", "C:\\Apps"},
                {"HKLM,Software\\X,Old", "HKLM,Software\\X\\,Path",
                 "HKCU,Software\\Microsoft\\"
                 "Windows\\CurrentVersion\\Run,X,own"},
                {"HKLM,Software\\X\\Old", "HKLM,Software\\X", "HKLM,Software\\Old"});
    // v2: the program renamed, the text in another case, the folder of data in capitals.
    NewRun({"C:\\Apps\\X\\app.exe", "C:\\Apps\\X\\tool2.exe", "c:\\apps\\x\\ärger.txt",
            "C:\\Apps\\X\\ДАННЫЕ\\a.txt", "C:\\Apps\\X\\new\\n.dll", "C:\\Menu\\X\\X.lnk"},
           {"C:\\Apps\\X", "C:\\Apps\\X\\remove", "C:\\Apps\\X\\ДАННЫЕ", "C:\\Apps\\X\\new",
            "C:\\Menu\\X"},
           {"hklm,SOFTWARE\\x,Path", "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,X",
            "HKLM,Software\\X,New"},
           {"HKLM,Software\\X"});
    Fate fate;
    fate.staying = {"C:\\Apps\\X\\Plugins", "C:\\Apps", "HKLM,Software\\Old",
                    "C:\\Apps\\X\\old.dll"};
    ASSERT_EQ(MergeEarlierLog(earlier.view, kLog, Decide, &fate), 1);
    // Handed: what v2 did not make, files first, directories deepest first, values, keys.
    const std::vector<std::pair<int, std::string>> handed = {
        {kDelFiles, "C:\\Apps\\X\\old.dll"},        {kDelFiles, "C:\\Apps\\X\\tool.exe"},
        {kDelFiles, "C:\\Apps\\X\\Plugins\\p.dll"}, {kDelFiles, "C:\\Menu\\X\\X 1.lnk"},
        {kDelDirs, "C:\\Apps\\X\\Plugins"},         {kDelDirs, "C:\\Apps"},
        {kDelRegValues, "HKLM,Software\\X,Old"},    {kDelRegKeys, "HKLM,Software\\X\\Old"},
        {kDelRegKeys, "HKLM,Software\\Old"},
    };
    EXPECT_EQ(fate.handed, handed);
    // The new log: this run's entries, then the earlier ones that stay, children before parents;
    // the Run value keeps its mark, as the value was setup's before this run found it.
    EXPECT_EQ(Lines(kDelFiles),
              (Strings{"C:\\Apps\\X\\app.exe", "C:\\Apps\\X\\tool2.exe", "c:\\apps\\x\\ärger.txt",
                       "C:\\Apps\\X\\ДАННЫЕ\\a.txt", "C:\\Apps\\X\\new\\n.dll",
                       "C:\\Menu\\X\\X.lnk", "C:\\Apps\\X\\old.dll"}));
    EXPECT_EQ(Lines(kDelDirs),
              (Strings{"C:\\Menu\\X", "C:\\Apps\\X\\new", "C:\\Apps\\X\\ДАННЫЕ",
                       "C:\\Apps\\X\\remove", "C:\\Apps\\X\\Plugins", "C:\\Apps\\X", "C:\\Apps"}));
    EXPECT_EQ(Lines(kDelRegValues),
              (Strings{"hklm,SOFTWARE\\x,Path",
                       "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,X,own",
                       "HKLM,Software\\X,New"}));
    EXPECT_EQ(Lines(kDelRegKeys), (Strings{"HKLM,Software\\X", "HKLM,Software\\Old"}));
    EXPECT_EQ(RemoveLogLost(), 0);
}

TEST(Merge, SameVersionHandsNothingAndChangesNothing) {
    ResetSetupState();
    Earlier earlier;
    Strings files = {"C:\\A\\a.exe", "C:\\A\\b\\c.txt", "C:\\A\\remove.log"};
    Strings dirs = {"C:\\A\\b", "C:\\A"};
    Strings values = {"HKLM,Software\\A,V"};
    Strings keys = {"HKLM,Software\\A"};
    ReadEarlier(&earlier, files, dirs, values, keys);
    NewRun({"C:\\A\\a.exe", "C:\\A\\b\\c.txt"}, {"C:\\A", "C:\\A\\b"}, values, keys);
    Fate fate;
    ASSERT_EQ(MergeEarlierLog(earlier.view, "C:\\A\\remove.log", Decide, &fate), 1);
    EXPECT_TRUE(fate.handed.empty());
    EXPECT_EQ(Lines(kDelFiles), (Strings{"C:\\A\\a.exe", "C:\\A\\b\\c.txt"}));
    EXPECT_EQ(Lines(kDelDirs), dirs);
    EXPECT_EQ(Lines(kDelRegValues), values);
    EXPECT_EQ(Lines(kDelRegKeys), keys);
}

TEST(Merge, EverythingStaysOnceAndNestedEarlierFoldersComeBeforeTheirParents) {
    ResetSetupState();
    Earlier earlier;
    // A duplicate in the earlier log, and earlier folders nested in each other and in this run's.
    ReadEarlier(&earlier, {"C:\\A\\x.txt", "C:\\A\\x.txt", "C:\\A\\old\\deep\\y.txt"},
                {"C:\\A\\old\\deep", "C:\\A\\old", "C:\\A\\B\\gone", "C:\\A"}, {},
                {"HKCU,Software\\A\\B\\C", "HKCU,Software\\A"});
    NewRun({"C:\\A\\B\\z.txt"}, {"C:\\A", "C:\\A\\B"}, {}, {"HKCU,Software\\A\\B"});
    Fate fate;
    fate.staying = {"C:\\A\\x.txt",   "C:\\A\\old\\deep\\y.txt", "C:\\A\\old\\deep", "C:\\A\\old",
                    "C:\\A\\B\\gone", "HKCU,Software\\A\\B\\C",  "HKCU,Software\\A"};
    ASSERT_EQ(MergeEarlierLog(earlier.view, "C:\\A\\remove.log", Decide, &fate), 1);
    EXPECT_EQ(Lines(kDelFiles),
              (Strings{"C:\\A\\B\\z.txt", "C:\\A\\x.txt", "C:\\A\\old\\deep\\y.txt"}));
    EXPECT_EQ(Lines(kDelDirs),
              (Strings{"C:\\A\\B\\gone", "C:\\A\\B", "C:\\A\\old\\deep", "C:\\A\\old", "C:\\A"}));
    EXPECT_EQ(Lines(kDelRegKeys),
              (Strings{"HKCU,Software\\A\\B\\C", "HKCU,Software\\A\\B", "HKCU,Software\\A"}));
}

TEST(Merge, ALargeLogIsSetAgainstThisRunByName) {
    // Tens of thousands of entries on both sides: found by name, not by walking the lists.
    ResetSetupState();
    Strings files, newFiles;
    for (int i = 0; i < 40000; ++i) {
        files.push_back("C:\\A\\f" + std::to_string(i) + ".dat");
        if (i % 2 == 0)
            newFiles.push_back("C:\\a\\F" + std::to_string(i) + ".DAT");
    }
    Earlier earlier;
    ReadEarlier(&earlier, files, {"C:\\A"}, {}, {});
    NewRun(newFiles, {"C:\\A"}, {}, {});
    Fate fate;
    ASSERT_EQ(MergeEarlierLog(earlier.view, "C:\\A\\remove.log", Decide, &fate), 1);
    ASSERT_EQ(fate.handed.size(), 20000u);
    EXPECT_EQ(fate.handed[0].second, "C:\\A\\f1.dat");
    EXPECT_EQ(Lines(kDelFiles).size(), 20000u);
}

} // namespace
