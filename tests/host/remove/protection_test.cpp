// Which log entries remove.exe acts on: plain paths inside the installation, never a system folder,
// a folder holding one or a drive root; registry entries inside the installation's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protection.h"

namespace {

using namespace removal;

// A machine's folders as the shell names them (trailing backslashes as some calls give them).
Protections Machine() {
    Protections p{};
    for (const char* f :
         {"C:\\Windows", "C:\\Windows\\system32", "C:\\Program Files\\", "C:\\users\\me",
          "C:\\users\\me\\Documents", "C:\\users\\me\\AppData\\Roaming", "C:\\users\\me\\Desktop",
          "C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
          "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", "C:\\users\\me\\Temp", "",
          "C:\\"})
        AddFolder(&p.systemFolders, f);
    AddFolder(&p.sealedFolders, "C:\\Windows");
    for (const char* f : {"C:\\users\\me\\Desktop",
                          "C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
                          "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"})
        AddFolder(&p.shortcutFolders, f);
    return p;
}

// [DelDirs] as setup writes it: CR LF after each entry, the reader's NULs in place of the CRs;
// and its index, judged by the machine's protections.
struct Dirs {
    std::string text;
    LogEntries entries{nullptr, 0};
    std::vector<LoggedDirectory> directories;
    std::vector<uint32_t> slots;
    DirectoryIndex index{};
    explicit Dirs(const std::vector<std::string>& dirs) {
        for (const std::string& d : dirs)
            text += d + std::string(1, '\0') + "\n";
        entries = {dirs.empty() ? nullptr : text.c_str(), static_cast<uint32_t>(dirs.size())};
    }
    Dirs(const std::vector<std::string>& dirs, const Protections& p) : Dirs(dirs) {
        directories.resize(dirs.size());
        slots.assign(DirectorySlots(entries.count), 0);
        BuildDirectoryIndex(entries, p, directories.data(), slots.data(), &index);
    }
};

TEST(Protection, MachineFoldersAreKeptInOneSpellingWithoutRoots) {
    Protections p = Machine();
    EXPECT_EQ(p.systemFolders.count, 10);
    EXPECT_STREQ(p.systemFolders.folders[2], "C:\\Program Files");
}

TEST(Protection, PlainPaths) {
    const struct {
        const char* path;
        bool plain;
    } cases[] = {
        {"C:\\Program Files\\Orvendel\\a.txt", true},
        {"d:\\x", true},
        {"C:\\", false},
        {"C:", false},
        {"C:x", false},
        {"\\\\server\\share\\x", false},
        {"\\\\?\\C:\\x", false},
        {"\\x", false},
        {"x\\y", false},
        {"C:\\a\\..\\Windows", false},
        {"C:\\a\\.\\b", false},
        {"C:\\a\\\\b", false},
        {"C:\\a\\", false},
        {"C:\\Windows.", false},
        {"C:\\Windows \\x", false},
        {"C:\\a/b", false},
        {"C:\\a:stream", false},
        {"C:\\a\\*.*", false},
        {"C:\\a\\b?", false},
        {"C:\\a\tb", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainPath(c.path) != 0, c.plain) << c.path;
    EXPECT_FALSE(IsPlainPath(("C:\\" + std::string(257, 'x')).c_str()));
    EXPECT_TRUE(IsPlainPath(("C:\\" + std::string(256, 'x')).c_str()));
}

TEST(Protection, Directories) {
    Protections p = Machine();
    const struct {
        const char* path;
        Verdict verdict;
    } cases[] = {
        {"C:\\Program Files\\Orvendel", kAllowed},
        {"C:\\Program Files\\Orvendel\\remove", kAllowed},
        {"c:\\program files\\orvendel", kAllowed},
        {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Orvendel", kAllowed},
        {"C:\\Windows\\Orvendel", kProtectedPath}, // the Windows folder is sealed
        {"c:\\windows\\system32\\drivers", kProtectedPath},
        {"C:\\Program Files", kProtectedPath},
        {"c:\\PROGRAM FILES", kProtectedPath},
        {"C:\\Windows", kProtectedPath},
        {"C:\\Windows\\System32", kProtectedPath},
        {"C:\\users", kProtectedPath}, // holds the profiles
        {"C:\\users\\me\\Desktop", kProtectedPath},
        {"C:\\ProgramData", kProtectedPath},
        {"C:\\", kBadPath},
        {"C:\\Program Files\\Orvendel\\..", kBadPath},
        {"C:\\Program Files\\..\\Windows", kBadPath},
        {"C:\\Program Files.", kBadPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDirectoryEntry(c.path, p), c.verdict) << c.path;
}

TEST(Protection, FilesOnlyInsideTheInstallationOrAsShellShortcuts) {
    Protections p = Machine();
    Dirs dirs({"C:\\Program Files\\Orvendel\\remove", "C:\\Program Files\\Orvendel", "C:\\Windows",
               "C:\\", "C:\\Windows\\Orvendel"},
              p);
    const struct {
        const char* path;
        Verdict verdict;
    } cases[] = {
        {"C:\\Program Files\\Orvendel\\quillard.exe", kAllowed},
        {"C:\\PROGRAM FILES\\ORVENDEL\\remove\\remove.exe", kAllowed},
        {"C:\\Program Files\\Orvendel\\new\\deep\\x.dll", kAllowed},
        {"C:\\users\\me\\Desktop\\Orvendel.lnk", kAllowed},
        {"C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Orvendel.LNK", kAllowed},
        // A shortcut deeper in a shell folder needs its directory in the log.
        {"C:\\users\\me\\Desktop\\Stuff\\Orvendel.lnk", kOutsideInstallation},
        {"C:\\users\\me\\Desktop\\notes.txt", kOutsideInstallation},
        {"C:\\Program Files\\Orvendel", kOutsideInstallation}, // the folder is no file of it
        {"C:\\Program Files\\Other\\x.exe", kOutsideInstallation},
        {"C:\\Program Files\\Orvendelx\\x.exe", kOutsideInstallation},
        // [DelDirs] naming C:\Windows or a folder in it widens nothing.
        {"C:\\Windows\\win.ini", kProtectedPath},
        {"C:\\Windows\\Orvendel\\o.dll", kProtectedPath},
        {"D:\\x.txt", kOutsideInstallation},
        {"C:\\Windows", kProtectedPath},
        {"C:\\users\\me", kProtectedPath},
        {"C:\\Program Files\\Orvendel\\..\\..\\Windows\\win.ini", kBadPath},
        {"C:\\", kBadPath},
        {"quillard.exe", kBadPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFileEntry(c.path, dirs.index, p), c.verdict) << c.path;
}

// Names compare as the file system folds them, beyond ASCII, character by character in UTF-8
// (the host's seam folds the Latin-1, Greek and Cyrillic letters, as the system's table does):
// another user's profile is sealed, and what a name resolves to is judged as the spelling is.
TEST(Protection, CaseBeyondAsciiAndOtherProfiles) {
    Protections p = Machine();
    AddFolder(&p.systemFolders, "C:\\users\\me\\Dökumente");
    AddFolder(&p.systemFolders, "C:\\users\\me\\Документы");
    AddFolder(&p.systemFolders, "C:\\users\\bob");
    AddFolder(&p.systemFolders, "C:\\users\\Αθηνα");
    AddFolder(&p.sealedFolders, "C:\\users\\bob");
    AddFolder(&p.sealedFolders, "C:\\users\\Αθηνα");
    Dirs dirs({"C:\\users\\me\\DÖKUMENTE", "C:\\users\\bob\\Documents", "C:\\Program Files\\Été",
               "C:\\Program Files\\説明 😀"},
              p);
    const struct {
        const char* path;
        Verdict file, directory;
    } cases[] = {
        {"C:\\USERS\\ME\\DÖKUMENTE", kProtectedPath, kProtectedPath},
        {"C:\\users\\me\\dökumente\\x.txt", kOutsideInstallation, kAllowed},
        {"C:\\users\\me\\ДОКУМЕНТЫ", kProtectedPath, kProtectedPath},
        {"C:\\users\\bob\\Documents\\thesis.txt", kProtectedPath, kProtectedPath},
        {"C:\\USERS\\BOB\\Documents", kProtectedPath, kProtectedPath},
        {"C:\\users\\BOB", kProtectedPath, kProtectedPath},
        {"C:\\users\\ΑΘΗΝΑ\\a.txt", kProtectedPath, kProtectedPath},
        {"C:\\users\\αθηνα\\Έγγραφα", kProtectedPath, kProtectedPath},
        {"C:\\Program Files\\éTÉ\\a.exe", kAllowed, kAllowed},
        {"C:\\Program Files\\説明 😀\\説明書.txt", kAllowed, kAllowed},
        {"C:\\Program Files\\説明 😁\\説明書.txt", kOutsideInstallation, kAllowed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckFileEntry(c.path, dirs.index, p), c.file) << c.path;
        EXPECT_EQ(CheckFinalPath(c.path, p), c.directory) << c.path;
    }
    // Only letters fold: the multiplication and division signs are not one letter's two cases.
    EXPECT_EQ(CheckFinalPath("C:\\users\\me\\D÷kumente", p), kAllowed);
    // Bytes that are not UTF-8 name nothing the system could hold: refused, never folded.
    EXPECT_EQ(CheckFinalPath("C:\\users\\me\\D\xD6KUMENTE", p), kBadPath);
}

TEST(Protection, InstallationFolderIsTheOutermostAllowedDirectory) {
    Protections p = Machine();
    Dirs dirs(
        {"C:\\Program Files\\Orvendel\\remove", "C:\\Program Files\\Orvendel", "C:\\Program Files"},
        p);
    EXPECT_STREQ(
        InstallationFolderOf("C:\\Program Files\\Orvendel\\remove\\remove.exe", dirs.index),
        "C:\\Program Files\\Orvendel");
    EXPECT_STREQ(InstallationFolderOf("C:\\Program Files\\Orvendel", dirs.index),
                 "C:\\Program Files\\Orvendel");
    EXPECT_EQ(InstallationFolderOf("C:\\users\\me\\Desktop\\Orvendel.lnk", dirs.index), nullptr);
}

TEST(Protection, RegistryKeys) {
    const struct {
        const char* line;
        Verdict verdict;
        RegistryRoot root;
        const char* key;
    } cases[] = {
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel", kAllowed,
         kRootLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel"},
        {"hkcu,Software\\Tervo\\Orvendel", kAllowed, kRootCurrentUser, "Software\\Tervo\\Orvendel"},
        {"HKCU,Software\\Tervo", kAllowed, kRootCurrentUser, "Software\\Tervo"},
        {"HKLM,Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel\\Sub", kAllowed,
         kRootLocalMachine,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel\\Sub"},
        // The classes are the system's and everyone's, and so is every key below a shared one.
        {"HKCR,Orvendel.Document", kProtectedPath, kRootClassesRoot, "Orvendel.Document"},
        {"HKCR,exefile", kProtectedPath, kRootClassesRoot, "exefile"},
        {"HKLM,SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", kProtectedPath,
         kRootLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"},
        {"HKLM,SYSTEM\\CurrentControlSet\\Services\\Winmgmt", kProtectedPath, kRootLocalMachine,
         "SYSTEM\\CurrentControlSet\\Services\\Winmgmt"},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run", kProtectedPath, kRootCurrentUser,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {"HKCU,Software\\Tervo,extra", kAllowed, kRootCurrentUser, "Software\\Tervo"},
        {"HKLM,SOFTWARE", kProtectedPath, kRootLocalMachine, "SOFTWARE"},
        {"HKCU,Software\\Microsoft", kProtectedPath, kRootCurrentUser, "Software\\Microsoft"},
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", kProtectedPath,
         kRootLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {"HKLM,SYSTEM\\CurrentControlSet\\Services", kProtectedPath, kRootLocalMachine,
         "SYSTEM\\CurrentControlSet\\Services"},
        {"HKCR,CLSID", kProtectedPath, kRootClassesRoot, "CLSID"},
        {"HKCU,", kBadPath, kRootCurrentUser, ""},
        {"HKCU", kBadPath, kRootCurrentUser, ""},
        {"HKXX,Software\\Tervo", kBadPath, kRootNone, "Software\\Tervo"},
        {"HKCU,\\Software\\Tervo", kBadPath, kRootCurrentUser, "\\Software\\Tervo"},
        {"HKCU,Software\\\\Tervo", kBadPath, kRootCurrentUser, "Software\\\\Tervo"},
        // One trailing separator names the same key to the registry, where setup wrote; two do
        // not.
        {"HKCU,Software\\Tervo\\", kAllowed, kRootCurrentUser, "Software\\Tervo"},
        {"HKCU,Software\\Tervo\\\\", kBadPath, kRootCurrentUser, "Software\\Tervo\\\\"},
        {"HKCU,Software\\Microsoft\\", kProtectedPath, kRootCurrentUser, "Software\\Microsoft"},
        {"HKCU,\\", kBadPath, kRootCurrentUser, "\\"},
    };
    for (const auto& c : cases) {
        RegistryEntry e;
        EXPECT_EQ(CheckRegistryKeyEntry(c.line, &e), c.verdict) << c.line;
        EXPECT_EQ(e.root, c.root) << c.line;
        EXPECT_STREQ(e.key, c.key) << c.line;
    }
    RegistryEntry e;
    EXPECT_EQ(CheckRegistryKeyEntry(("HKCU,Software\\" + std::string(1100, 'k')).c_str(), &e),
              kBadPath);
}

TEST(Protection, RegistryValuesOnlyInsideTheLoggedKeys) {
    Dirs keys({"HKCU,Software\\Tervo\\Orvendel",
               "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel",
               "HKLM,SOFTWARE\\Microsoft", "HKCU,Software\\Trail\\"});
    const struct {
        const char* line;
        Verdict verdict;
        const char* name;
    } cases[] = {
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvendel,DisplayName",
         kAllowed, "DisplayName"},
        {"hklm,software\\microsoft\\windows\\currentversion\\uninstall\\orvendel,X", kAllowed, "X"},
        {"HKCU,Software\\Tervo\\Orvendel\\Sub,", kAllowed, ""},
        {"HKCU,Software\\Tervo\\Orvendel,Name with blanks", kAllowed, "Name with blanks"},
        // The same key under another root, a sibling, a parent: not the installation's.
        {"HKLM,Software\\Tervo\\Orvendel,Name", kOutsideInstallation, "Name"},
        {"HKCU,Software\\Tervo\\OrvendelX,Name", kOutsideInstallation, "Name"},
        {"HKCU,Software\\Tervo,Name", kOutsideInstallation, "Name"},
        // A protected key in [DelRegKeys] widens nothing.
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run,Other", kProtectedPath, ""},
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App,Other", kProtectedPath, ""},
        {"HKCU,Software\\Tervo\\Orvendel", kBadPath, ""},
        {"HKCU,Software\\Tervo\\Orvendel,a,b", kBadPath, "a"},
        {"HKCU,Software\\Tervo\\Orvendel,a,own", kProtectedPath, ""},
        // Setup keeps the script's spelling, a trailing separator too, in both sections.
        {"HKCU,Software\\Trail\\,Name", kAllowed, "Name"},
        {"HKCU,Software\\Trail,Name", kAllowed, "Name"},
        {"HKCU,Software\\Tervo\\Orvendel\\Sub\\,Name", kAllowed, "Name"},
        {"HKCU,Software\\Trail\\\\,Name", kBadPath, "Name"},
    };
    for (const auto& c : cases) {
        RegistryEntry e;
        EXPECT_EQ(CheckRegistryValueEntry(c.line, keys.entries, &e), c.verdict) << c.line;
        if (c.verdict != kProtectedPath) {
            EXPECT_STREQ(e.name, c.name) << c.line;
        }
    }
}

// A log that lists the system's keys as its own: none of their values is removed.
TEST(Protection, RegistryValuesOfTheSystemWhateverTheLogLists) {
    Dirs keys({"HKCR,exefile", "HKLM,SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
               "HKLM,SYSTEM\\CurrentControlSet\\Services\\Winmgmt",
               "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
               "HKCU,Software\\Classes", "HKLM,Software\\Policies\\Tervo"});
    for (const char* line : {
             "HKCR,exefile\\shell\\open\\command,",
             "HKLM,SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon,Shell",
             "HKLM,SYSTEM\\CurrentControlSet\\Services\\Winmgmt,ImagePath",
             "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
             "Folders,Desktop",
             "HKCU,Software\\Classes\\exefile\\shell\\open\\command,",
             "HKLM,Software\\Policies\\Tervo\\Orvendel,Lock",
             // Marked as setup's own, but not in Run or RunOnce.
             "HKLM,SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon,Shell,own",
             "HKCR,exefile\\shell\\open\\command,,own",
         }) {
        RegistryEntry e;
        EXPECT_EQ(CheckRegistryValueEntry(line, keys.entries, &e), kProtectedPath) << line;
    }
}

// Run and RunOnce: a value setup marked as its own, by name, and nothing else.
TEST(Protection, RegistryValuesSetupWroteInSharedKeys) {
    Dirs none({});
    const struct {
        const char* line;
        Verdict verdict;
    } cases[] = {
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,Orvendel,own", kAllowed},
        {"HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce,Orvendel,OWN", kAllowed},
        {"HKLM,Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run,O,own", kAllowed},
        // Unmarked, as an old log or a crafted one says it: Run is not the installation's key.
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,Orvendel", kProtectedPath},
        // The key's default value is nobody's own.
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,,own", kProtectedPath},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Sub,Orvendel,own",
         kProtectedPath},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,Orvendel,mine", kBadPath},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,Orvendel,own,", kBadPath},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,Orvendel,own,x", kBadPath},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run\\,Orvendel,own", kAllowed},
        {"HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run\\\\,Orvendel,own", kBadPath},
    };
    for (const auto& c : cases) {
        RegistryEntry e;
        EXPECT_EQ(CheckRegistryValueEntry(c.line, none.entries, &e), c.verdict) << c.line;
    }
}

} // namespace
