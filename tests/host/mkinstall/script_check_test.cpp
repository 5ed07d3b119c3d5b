// mkinstall check, init and the check before pack, run as the user runs them: small package
// folders with one fault each, and the exact messages they must give.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

std::string Tool(const std::string& arguments) {
    return std::string(MKINSTALL_PATH) + " " + arguments;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// LF to CR LF, so that the cases read as plain text and only the LF case keeps LF.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The folder every case starts from: two files, a licence, and a script that checks clean.
const char kGoodScript[] = "[CopyFiles]\n"
                           "%0\\app.exe,%1\\app.exe,10\n"
                           "%0\\data\\x.dat,%1\\data\\x.dat,3\n"
                           "\n"
                           "[CreateDirs]\n"
                           "%1\n"
                           "%1\\data\n"
                           "\n"
                           "[Private]\n"
                           "ApplicationName=App\n"
                           "DefaultDirectory=%4\\App\n";

// An uninstall entry with every value package managers read, for the good script.
const std::string kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App";
const std::string kEntry = "[AddRegistryKeys]\nHKLM," + kUninstall + "\n[AddRegistryValues]\n";
const std::string kEntryValues =
    "HKLM," + kUninstall + ",DisplayName,1,App\nHKLM," + kUninstall +
    ",DisplayVersion,1,2.0\nHKLM," + kUninstall + ",Publisher,1,Tervo\nHKLM," + kUninstall +
    ",UninstallString,1,\"%1\\app.exe\" /uninstall\nHKLM," + kUninstall +
    ",QuietUninstallString,1,\"%1\\app.exe\" /S\nHKLM," + kUninstall +
    ",InstallLocation,1,%1\nHKLM," + kUninstall + ",EstimatedSize,4,0x10\n";

void MakeFolder(const fs::path& root, const std::string& script, const std::string& license) {
    Write(root / "app.exe", std::string(10, 'x'));
    Write(root / "data" / "x.dat", "abc");
    Write(root / "setup.inf", script);
    if (!license.empty())
        Write(root / "license.txt", license);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The line check ends with on standard output, for the diagnostics it printed.
std::string Summary(const std::string& diagnostics) {
    size_t errors = 0, warnings = 0;
    for (size_t at = 0; (at = diagnostics.find(": error: ", at)) != std::string::npos; ++at)
        ++errors;
    for (size_t at = 0; (at = diagnostics.find(": warning: ", at)) != std::string::npos; ++at)
        ++warnings;
    return "setup.inf: " +
           (errors == 0 ? std::string("no errors")
                        : std::to_string(errors) + (errors == 1 ? " error" : " errors")) +
           ", " + std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
}

TEST(MkinstallCheck, EachFaultGivesItsMessage) {
    const std::string good = kGoodScript;
    const std::string license = "Licence\r\n";
    const std::string big(100001, 'x');
    struct Case {
        const char* name;
        std::string script; // written with CR LF line ends unless raw
        std::string expected;
        bool raw = false;
        std::string license = "Licence\r\n";
    } cases[] = {
        {"clean", good, ""},
        {"misspelt section", Replace(good, "[CopyFiles]", "[CopyFile]"),
         "setup.inf:1: error: unknown section [CopyFile]; did you mean [CopyFiles]? setup never "
         "reads this one\n"
         "setup.inf: warning: no [CopyFiles] section: the package installs no files\n"},
        {"blanks inside the brackets", Replace(good, "[Private]", "[ Private ]"),
         "setup.inf:9: error: unknown section [ Private ]; did you mean [Private]? setup never "
         "reads this one\n"
         "setup.inf: warning: no [Private] section: the wizard names no application and "
         "proposes no destination\n"},
        {"unknown section and key", good + "Company=Tervo\nDefaultDirectry=x\n[Notes]\nanything\n",
         "setup.inf:12: warning: unknown key \"Company\": setup ignores it\n"
         "setup.inf:13: warning: unknown key \"DefaultDirectry\"; did you mean DefaultDirectory?: "
         "setup ignores it\n"
         "setup.inf:14: warning: unknown section [Notes]: setup ignores it\n"},
        {"size not a number", Replace(good, "app.exe,10", "app.exe,abc"),
         "setup.inf:2: error: the size \"abc\" is not a number of bytes below 4 GiB; setup would "
         "count it as 0 in the space it asks for\n"},
        {"size beyond 32 bits", Replace(good, "app.exe,10", "app.exe,4294967306"),
         "setup.inf:2: error: the size \"4294967306\" is not a number of bytes below 4 GiB; setup "
         "would count it as 10 in the space it asks for\n"},
        {"size less than the file", Replace(good, "app.exe,10", "app.exe,9"),
         "setup.inf:2: warning: the size 9 is less than the file's 10 bytes: setup's check for "
         "free space counts too little\n"},
        {"size more than the file is only stricter", Replace(good, "app.exe,10", "app.exe,4096"),
         ""},
        {"missing source", Replace(good, "%0\\app.exe", "%0\\App2.exe"),
         "setup.inf:2: error: the source \"App2.exe\" is not a file of the package: the copy "
         "fails and setup stops\n"},
        {"source case does not matter", Replace(good, "%0\\app.exe", "%0\\APP.EXE"), ""},
        {"source outside the package", Replace(good, "%0\\app.exe", "%0\\data\\..\\app.exe"),
         "setup.inf:2: error: the source \"data\\..\\app.exe\" is not a file of the package: the "
         "copy fails and setup stops\n"},
        {"a directory as source", Replace(good, "%0\\app.exe", "%0\\data"),
         "setup.inf:2: error: the source \"data\" is not a file of the package: the copy fails "
         "and setup stops\n"},
        {"two fields", Replace(good, "%1\\app.exe,10", "%1\\app.exe"),
         "setup.inf:2: error: [CopyFiles] lines are source,target,size; this one has 2 fields\n"},
        {"a comma in a path", Replace(good, "%1\\app.exe,10", "%1\\app,v2.exe,10"),
         "setup.inf:2: warning: more than three fields: a comma in a path is read as a field "
         "separator\n"
         "setup.inf:2: error: the size \"v2.exe\" is not a number of bytes below 4 GiB; setup "
         "would count it as 0 in the space it asks for\n"},
        {"an open bracket hides the next section", Replace(good, "%1\\app.exe", "%1\\app[1.exe"),
         "setup.inf:2: error: this \"[\" has no \"]\" on its line: setup takes the text up to the "
         "next \"]\" as a section name, and does not see [CreateDirs] on line 5\n"},
        {"a bracket in a comment too",
         Replace(good, "\n[CreateDirs]", "; see [notes\n[CreateDirs]"),
         "setup.inf:4: error: this \"[\" has no \"]\" on its line: setup takes the text up to the "
         "next \"]\" as a section name, and does not see [CreateDirs] on line 5\n"},
        {"a closed bracket pair in a value", Replace(good, "=App", "=App [beta]"),
         "setup.inf:10: warning: a \"[\" inside a line: setup's reader takes it for the start of "
         "a section header; keep \"[\" out of values and comments\n"},
        {"a section name inside a line comes first", "; copies are in [CopyFiles] below\n" + good,
         "setup.inf:1: error: setup takes \"[CopyFiles]\" here for the header of [CopyFiles]\n"},
        {"second section of a name", good + "[CopyFiles]\n%0\\app.exe,%1\\b.exe,10\n",
         "setup.inf:12: error: a second [CopyFiles]: setup reads only the first, so these lines "
         "are never used\n"},
        {"indented header", Replace(good, "[CreateDirs]", "  [CreateDirs]"),
         "setup.inf:5: error: an indented header: setup reads it and the lines after it as lines "
         "of [CopyFiles]; start it in the first column\n"},
        {"a tab on a blank line", Replace(good, "\n\n[CreateDirs]", "\n\t\n[CreateDirs]"),
         "setup.inf:4: error: a blank line with a tab: setup drops only spaces, so it reads this "
         "line as an entry\n"},
        {"a tab before a comment", Replace(good, "%1\n", "\t; the destination\n%1\n"),
         "setup.inf:6: error: a tab before \";\": setup drops only spaces, so this comment is "
         "read as a line of the section\n"
         "setup.inf:6: error: the directory is not a full path: start it with a variable such "
         "as %1\n"},
        {"parent made after its child",
         Replace(good, "%1\n%1\\data\n", "%1\\data\\sub\n%1\\data\n%1\n"),
         "setup.inf:6: error: its parent is made only on line 7: setup makes one level per line, "
         "so this directory is not made\n"
         "setup.inf:7: warning: its parent is made only on line 8, so only the copies into it "
         "make it\n"},
        {"parent never made", Replace(good, "%1\\data\n", "%1\\data\n%1\\a\\b\n"),
         "setup.inf:8: error: its parent \"%1\\a\" is not made before it: setup makes one level "
         "per line, so this directory is not made\n"},
        {"variable for nothing roots the path", Replace(good, "%1\\data\n", "%1\\data\n%9\\Logs\n"),
         "setup.inf:8: error: %9 stands for nothing: the directory becomes the rooted path "
         "\"\\Logs\"\n"},
        {"shell folder without shortcuts", Replace(good, "%1\\data\\x.dat,3", "%5\\x.dat,3"),
         "setup.inf:3: error: %5 is known only in a script with a shortcut on the desktop, in "
         "the Start menu or in a program group: the target becomes the rooted path \"\\x.dat\"\n"},
        {"shell folder at start", Replace(good, "=%4\\App", "=%7\\App"),
         "setup.inf:11: error: %7 is not known when setup starts: the DefaultDirectory becomes "
         "the rooted path \"\\App\"\n"},
        {"destination in terms of itself", Replace(good, "=%4\\App", "=%1\\App"),
         "setup.inf:11: error: %1 in the DefaultDirectory: the destination is what this value "
         "proposes, so %1 is not known yet\n"},
        {"program files may be empty", Replace(good, "%1\\app.exe,10", "%4\\app.exe,10"),
         "setup.inf:2: warning: %4 is empty where Windows names no Program Files folder: the "
         "target would then be the rooted path \"\\app.exe\"\n"},
        {"relative target", Replace(good, "%1\\app.exe,10", "app.exe,10"),
         "setup.inf:2: error: the target is not a full path: start it with a variable such as "
         "%1\n"},
        {"path too long for certain",
         Replace(good, "%1\\app.exe,10", "%3\\" + std::string(245, 'n') + ".exe,10"),
         "setup.inf:2: error: the target does not fit 259 characters after expansion, even with "
         "short folder names\n"},
        {"path too long for some users",
         Replace(good, "%1\\app.exe,10", "%1\\" + std::string(235, 'n') + ".exe,10"),
         "setup.inf:2: warning: the target may not fit 259 characters after expansion (with a "
         "20-character user name)\n"},
        {"shortcut into a folder nobody makes",
         good + "[CreateShortcuts]\n%1\\app.exe,%7\\App\\App.lnk,App\n"
                "%1\\app.exe,%5\\App.lnk,App\n",
         "setup.inf:13: error: the link's folder \"%7\\App\" is made neither by [CreateDirs] nor "
         "by a copy: the shortcut cannot be saved\n"},
        {"registry lines",
         good + "[AddRegistryKeys]\nHKCU,Software\\Tervo\nHKEY_CURRENT_USER,Software\\Tervo\n"
                "[AddRegistryValues]\nHKLM,Software\\Tervo,Path,1,%1\nHKCU,Software\\Tervo,Name,1\n"
                "HKXX,Software\\Tervo,Name,1,x\nHKCU,Software\\Tervo,Count,4,7\n"
                "HKCU,Software\\Tervo,Count,4,0x1_0\nHKCU,Software\\Tervo,Mode,7,x\n"
                "HKCU,Software\\Tervo,Home,2,%1\n",
         "setup.inf:14: error: unknown root \"HKEY_CURRENT_USER\" (HKLM, HKCU, HKCC or HKCR)\n"
         "setup.inf:16: warning: the value \"Path\" of HKLM\\Software\\Tervo is left by the "
         "uninstaller: its key is in no key of [AddRegistryKeys]\n"
         "setup.inf:17: error: [AddRegistryValues] lines are root,key,name,type,data; this one "
         "has 4 fields\n"
         "setup.inf:18: error: unknown root \"HKXX\" (HKLM, HKCU, HKCC or HKCR): setup stops "
         "writing values here\n"
         "setup.inf:20: error: the data \"0x1_0\" of a number value (type 4) is no decimal or "
         "0x hex number below 2^32: setup stops writing values here\n"
         "setup.inf:21: warning: type \"7\": the value is written as a string; write 1 (a "
         "string), 2 (an expandable string) or 4 (a number)\n"},
        {"a complete uninstall entry and the texts the stores publish",
         good + "License=MIT\nShortDescription=An app\n" + kEntry + kEntryValues, ""},
        {"an uninstall entry that lacks values",
         good + kEntry + "HKLM," + kUninstall + ",DisplayName,1,App\n",
         "setup.inf:15: warning: the uninstall entry HKLM\\" + kUninstall +
             " has no DisplayVersion: upgrades and package managers cannot tell which version is "
             "installed\n"
             "setup.inf:15: warning: the uninstall entry HKLM\\" +
             kUninstall +
             " has no Publisher: the installed programs list and package managers show no "
             "publisher\n"
             "setup.inf:15: warning: the uninstall entry HKLM\\" +
             kUninstall +
             " has no UninstallString: the installed programs list cannot uninstall it\n"
             "setup.inf:15: warning: the uninstall entry HKLM\\" +
             kUninstall +
             " has no QuietUninstallString: package managers cannot uninstall it unattended\n"
             "setup.inf:15: warning: the uninstall entry HKLM\\" +
             kUninstall +
             " has no InstallLocation: upgrades and package managers cannot tell where it is "
             "installed (its data is %1)\n"},
        {"a version that is not what the stores publish",
         good + kEntry + kEntryValues + "HKLM," + kUninstall + ",DisplayVersion,1,2.0 %1\n",
         "setup.inf:22: error: DisplayVersion \"2.0 %1\" holds a path variable: the installed "
         "entry would not report the version mkinstall manifest publishes, and package managers "
         "would take it for another one\n"},
        {"a version of a character no version holds",
         good + kEntry + Replace(kEntryValues, "DisplayVersion,1,2.0", "DisplayVersion,1,2/0"),
         "setup.inf:16: error: DisplayVersion \"2/0\" holds a character a package version cannot "
         "hold (\\ / : * ? \" < > | or a control character): the installed entry would not "
         "report the version mkinstall manifest publishes, and package managers would take it "
         "for another one\n"},
        {"a version written as a number",
         good + kEntry + Replace(kEntryValues, "DisplayVersion,1,2.0", "DisplayVersion,4,2"),
         "setup.inf:16: error: DisplayVersion is written as a number (type 4): the installed "
         "entry would not report the version mkinstall manifest publishes, and package managers "
         "would take it for another one\n"},
        {"registry places the uninstaller leaves",
         good + "[AddRegistryKeys]\nHKCU,Software\\Tervo\\App\nHKCR,App.Document\n"
                "HKCU,Software\\Trail\\\nHKCU,\\Software\\Lead\n"
                "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App\n"
                "[AddRegistryValues]\n"
                "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\Run,App,1,%1\\app.exe\n"
                "HKCU,Software\\Trail\\,Name,1,x\n"
                "HKCU,Software\\Trail\\Sub\\,Name,1,x\n"
                "HKCR,App.Document,,1,App document\n"
                "HKCU,Software\\Tervo\\Other,Name,1,x\n"
                "HKCU,Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\,,1,x\n"
                "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App,N,1,App\n"
                "HKCU,Software\\Tervo\\App\\Sub,Name,1,x\n"
                "HKCU,Software\\\\Tervo\\App,Name,1,x\n"
                "HKCU,\\Software\\Tervo\\App,Name,1,x\n",
         "setup.inf:14: warning: the key HKCR\\App.Document is left by the uninstaller: it is the "
         "system's or shared (an installation's keys are below Software\\<a name of its own> or "
         "its uninstall entry)\n"
         "setup.inf:16: warning: the key HKCU\\\\Software\\Lead is left by the uninstaller: it "
         "has an empty name (a leading or doubled backslash)\n"
         "setup.inf:22: warning: the default value of HKCR\\App.Document is left by the "
         "uninstaller: its key is the system's or shared (an installation's keys are below "
         "Software\\<a name of its own> or its uninstall entry)\n"
         "setup.inf:23: warning: the value \"Name\" of HKCU\\Software\\Tervo\\Other is left by "
         "the uninstaller: its key is in no key of [AddRegistryKeys]\n"
         "setup.inf:24: warning: the default value of "
         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\ is left by the "
         "uninstaller: it belongs to a shared key\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no DisplayName: the installed programs list shows no "
         "name for it\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no DisplayVersion: upgrades and package managers "
         "cannot tell which version is installed\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no Publisher: the installed programs list and "
         "package managers show no publisher\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no UninstallString: the installed programs list "
         "cannot uninstall it\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no QuietUninstallString: package managers cannot "
         "uninstall it unattended\n"
         "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\Windows\\"
         "CurrentVersion\\Uninstall\\App has no InstallLocation: upgrades and package managers "
         "cannot tell where it is installed (its data is %1)\n"
         "setup.inf:27: warning: the value \"Name\" of HKCU\\Software\\\\Tervo\\App is left by "
         "the uninstaller: its key has an empty name (a leading or doubled backslash)\n"
         "setup.inf:28: error: the key \"\\Software\\Tervo\\App\" starts with a backslash: setup "
         "cannot create it and stops writing values here\n"},
        {"destination a drive's root", Replace(good, "%4\\App", "C:\\"),
         "setup.inf:11: error: DefaultDirectory is a drive's root: setup refuses it as a "
         "destination, which the uninstaller could not remove, and a silent run without /D= "
         "ends with 1603\n"},
        {"destination the programs folder itself", Replace(good, "%4\\App", "%4\\."),
         "setup.inf:11: error: DefaultDirectory is %4\\., a system folder or in one: setup "
         "refuses it as a destination, which the uninstaller could not remove, and a silent run "
         "without /D= ends with 1603\n"},
        {"destination in the Windows folder", Replace(good, "%4\\App", "%2\\App"),
         "setup.inf:11: error: DefaultDirectory is %2\\App, a system folder or in one: setup "
         "refuses it as a destination, which the uninstaller could not remove, and a silent run "
         "without /D= ends with 1603\n"},
        {"destination a device", Replace(good, "%4\\App", "%4\\Con.App"),
         "setup.inf:11: error: DefaultDirectory has a name Windows forbids or takes for a "
         "device: setup refuses it as a destination, which the uninstaller could not remove, and "
         "a silent run without /D= ends with 1603\n"},
        {"destination spelt otherwise is taken canonical", Replace(good, "%4\\App", "%4/App."), ""},
        {"private value cut", Replace(good, "=App\n", "=" + std::string(300, 'A') + "\n"),
         "setup.inf:10: warning: ApplicationName is over 259 characters: setup reads only the "
         "first 259\n"},
        {"finish file not installed", good + "ViewReadme=%1\\readme.txt\n",
         "setup.inf:12: warning: ViewReadme names a file that [CopyFiles] does not install\n"},
        {"LF line ends", good,
         "setup.inf:1: warning: line ends are LF, not CR LF: Windows editors such as older "
         "Notepad show it as one line\n",
         true},
        {"a byte code page 1252 does not hold", Replace(good, "=App", "=App\x81"),
         "setup.inf:10: error: bytes that code page 1252 does not hold: the text is neither "
         "UTF-8 nor in that code page (--codepage names the one it is saved in)\n"},
        {"UTF-8 text is fine", Replace(good, "=App", "=Caf\xC3\xA9"), ""},
        {"UTF-8 text with a byte order mark is fine",
         "\xEF\xBB\xBF" + Replace(good, "=App", "=Caf\xC3\xA9"), ""},
        {"code page 1252 text is fine", Replace(good, "=App", "=Caf\xE9"), ""},
        {"NUL byte", Replace(good, "[Private]", std::string("\0", 1) + "[Private]"),
         "setup.inf:9: error: a NUL byte: setup's text ends here, and everything after it is "
         "lost\n"
         "setup.inf: warning: no [Private] section: the wizard names no application and "
         "proposes no destination\n"},
        {"licence missing", good,
         "license.txt: error: no license.txt: setup stops before its "
         "first page\n",
         false, ""},
        {"licence with LF and over the limit", good,
         "license.txt:1: warning: line ends are LF, not CR LF: the licence box on Windows shows "
         "such text as one paragraph\n"
         "license.txt:2: error: the file has 100003 bytes; setup reads only the first 100000, "
         "which end in this line\n",
         false, "a\n" + big},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        MakeFolder(scratch.path, c.raw ? c.script : Crlf(c.script), c.license);
        Command checked = Shell(Tool("check " + Quote(scratch.path)));
        EXPECT_EQ(checked.err, c.expected) << c.name;
        bool errors = c.expected.find(": error: ") != std::string::npos;
        EXPECT_EQ(checked.status, errors ? 1 : 0) << c.name;
        EXPECT_EQ(checked.out, Summary(c.expected)) << c.name;
    }
}

// Setup reads its script whole: a script far past the licence's 100,000 bytes loses no line.
TEST(MkinstallCheck, ScriptOfManyLinesIsReadWhole) {
    Scratch scratch;
    std::string script = "[CopyFiles]\r\n";
    for (int i = 0; i < 3000; ++i)
        script += "%0\\app.exe,%1\\copies\\copy-of-the-application-" + std::to_string(10000 + i) +
                  ".exe,10\r\n";
    script += "[CreateDirs]\r\n%1\r\n%1\\copies\r\n[Private]\r\nApplicationName=App\r\n"
              "DefaultDirectory=%4\\App\r\n";
    MakeFolder(scratch.path, script, "Licence\r\n");
    Command checked = Shell(Tool("check " + Quote(scratch.path)));
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.err, "setup.inf: warning: data/ is packed but never installed (1 file)\n");
}

// The texts are read from regular files only, and only so far: a pipe under the script's name
// would hang the check and a device would fill its memory. Each is refused, naming the file.
TEST(MkinstallCheck, ReadsRegularFilesOnly) {
    struct Case {
        const char* name;
        const char* file; // setup.inf or license.txt, made by `make` in place of the good one
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO as the script", "setup.inf", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }},
        {"a FIFO as the licence", "license.txt",
         [](const fs::path& p) { mkfifo(p.c_str(), 0644); }},
        {"a link to /dev/zero", "setup.inf",
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a folder", "license.txt", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        MakeFolder(scratch.path, Crlf(kGoodScript), "Licence\r\n");
        fs::path text = scratch.path / c.file;
        fs::remove(text);
        c.make(text);
        // A check that waits on the pipe ends here, as a failure, rather than hang the suite.
        Command checked = Shell("timeout 20 " + Tool("check " + Quote(scratch.path)));
        EXPECT_EQ(checked.status, 1) << c.name;
        std::string what = std::string(c.file) == "setup.inf" ? "script" : "licence";
        std::string expected = std::string(c.file) + ": error: " + text.string() +
                               " is not a regular file (a pipe, a device or a folder): setup "
                               "reads the " +
                               what + " from a file\n";
        EXPECT_NE(checked.err.find(expected), std::string::npos) << c.name << ": " << checked.err;
    }

    // A regular file far past setup's limit is judged from its first part, its size said whole
    // (sparse: no disk is used).
    Scratch scratch;
    MakeFolder(scratch.path, Crlf(kGoodScript), "Licence\r\n");
    fs::resize_file(scratch.path / "license.txt", 1ull << 30);
    Command checked = Shell("timeout 60 " + Tool("check " + Quote(scratch.path)));
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "license.txt:2: error: the file has 1073741824 bytes; setup reads "
                           "only the first 100000, which end in this line\n"
                           "license.txt:2: error: a NUL byte: setup's text ends here, and "
                           "everything after it is lost\n");
}

TEST(MkinstallCheck, PackRefusesErrorsAndShowsWarnings) {
    Scratch scratch;
    fs::path app = scratch.path / "app";
    MakeFolder(app, Crlf(Replace(kGoodScript, "%0\\app.exe", "%0\\gone.exe")), "Licence\r\n");
    fs::path package = scratch.path / "p.exe";
    std::string pack = "pack " + Quote(app) + " -o " + Quote(package);
    Command refused = Shell(Tool(pack));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("setup.inf:2: error: the source \"gone.exe\"", 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find("no package written"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(package));
    Command forced = Shell(Tool(pack + " --no-check"));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_TRUE(fs::exists(package));

    // Warnings are shown and the package is made.
    fs::remove(package);
    Write(app / "setup.inf", Crlf(Replace(kGoodScript, "app.exe,10", "app.exe,9")));
    Command warned = Shell(Tool(pack));
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err, "setup.inf:2: warning: the size 9 is less than the file's 10 bytes: "
                          "setup's check for free space counts too little\n");
    EXPECT_TRUE(fs::exists(package));
}

// The example's uninstall entry records no InstallLocation: its one warning.
TEST(MkinstallCheck, ExamplePackageChecksWithoutErrors) {
    const char* root = getenv("KIT_BUILD_ROOT");
    fs::path example = fs::path(root ? root : "") / "win" / "examples" / "orvendel";
    if (!root || !fs::exists(example / "quillard.exe"))
        GTEST_SKIP() << "the example package folder is made by the Windows build: " << example;
    Command checked = Shell(Tool("check " + Quote(example)));
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "setup.inf:25: warning: the uninstall entry HKLM\\SOFTWARE\\Microsoft\\"
                           "Windows\\CurrentVersion\\Uninstall\\Orvendel has no InstallLocation: "
                           "upgrades and package managers cannot tell where it is installed (its "
                           "data is %1)\n");
}

// A whole-folder line over data\ (x.dat, 3 bytes, and deep\y.dat, 4 bytes); the good script's
// lines for data\x.dat replaced by it.
TEST(MkinstallCheck, WholeFolderLinesUnusedFilesAndLinks) {
    const std::string good =
        Replace(kGoodScript, "%0\\data\\x.dat,%1\\data\\x.dat,3\n", "%0\\data\\*,%1\\data,7\n");
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
        std::function<void(const fs::path&)> make = nullptr; // more in the folder
    } cases[] = {
        {"the tree installs", good, ""},
        {"its files count as installed", good + "RunProgram=%1\\data\\deep\\y.dat\n", ""},
        {"size below the tree's total", Replace(good, "%1\\data,7", "%1\\data,6"),
         "setup.inf:3: warning: the size 6 is less than the folder's 7 bytes: setup's check for "
         "free space counts too little\n"},
        {"not a folder", Replace(good, "%0\\data\\*", "%0\\app.exe\\*"),
         "setup.inf:3: error: the source \"%0\\app.exe\\*\" is not a folder of the package "
         "(%0\\folder\\*): the copy fails and setup stops\n"},
        {"the package's folder itself", Replace(good, "%0\\data\\*", "%0\\*"),
         "setup.inf:3: error: the source \"%0\\*\" is not a folder of the package "
         "(%0\\folder\\*): the copy fails and setup stops\n"},
        {"outside the package", Replace(good, "%0\\data\\*", "%2\\data\\*"),
         "setup.inf:3: error: the source \"%2\\data\\*\" is not a folder of the package "
         "(%0\\folder\\*): the copy fails and setup stops\n"},
        {"a wildcard elsewhere", Replace(good, "%0\\data\\*", "%0\\data\\*.dat"),
         "setup.inf:3: error: a wildcard: setup copies a whole folder with a source that ends in "
         "\\* (%0\\folder\\*,%1\\folder), and takes any other * or ? as part of a name no file "
         "has\n"},
        {"a file left out", Replace(good, "%0\\data\\*,%1\\data,7\n", "%0\\data\\x.dat,%1\\x,3\n"),
         "setup.inf: warning: data/deep/ is packed but never installed (1 file)\n"},
        {"files at the top and below left out", good,
         "setup.inf: warning: lib/msvcp100.dll is packed but never installed\n"
         "setup.inf: warning: notes.txt is packed but never installed\n",
         [](const fs::path& root) {
             Write(root / "notes.txt", "n");
             Write(root / "lib" / "msvcp100.dll", "d");
             Write(root / "lib" / "used.dll", "u");
         }},
        {"every link at once", good, "",
         [](const fs::path& root) {
             fs::create_symlink("app.exe", root / "alias.exe");
             fs::create_directory_symlink("..", root / "data" / "up");
             fs::create_symlink("/nowhere", root / "data" / "deep" / "gone");
         }},
    };
    for (Case& c : cases) {
        Scratch scratch;
        MakeFolder(scratch.path, Crlf(c.script), "Licence\r\n");
        Write(scratch.path / "data" / "deep" / "y.dat", "four");
        if (c.make)
            c.make(scratch.path);
        if (std::string(c.name) == "files at the top and below left out")
            Write(scratch.path / "setup.inf",
                  Crlf(Replace(c.script, "[CreateDirs]",
                               "%0\\lib\\used.dll,%1\\used.dll,1\n[CreateDirs]")));
        if (std::string(c.name) == "every link at once") {
            const std::string reason =
                ": error: a symbolic link: pack packs no links (it would carry whatever the link "
                "points to, or nothing); put the file or folder itself in its place\n";
            c.expected = (scratch.path / "alias.exe").string() + reason +
                         (scratch.path / "data/deep/gone").string() + reason +
                         (scratch.path / "data/up").string() + reason;
        }
        Command checked = Shell(Tool("check " + Quote(scratch.path)));
        EXPECT_EQ(checked.err, c.expected) << c.name;
        EXPECT_EQ(checked.out, Summary(c.expected)) << c.name;
        EXPECT_EQ(checked.status, c.expected.find(": error: ") != std::string::npos ? 1 : 0)
            << c.name;
    }
}

// init names the links it skipped, every one, and packs none of them.
TEST(MkinstallInit, NamesEveryLinkAndTakesTheGivenName) {
    Scratch scratch;
    fs::path app = scratch.path / "folder";
    Write(app / "app.exe", "x");
    Write(app / "lib" / "a.dll", "a");
    fs::create_symlink("app.exe", app / "b-alias.exe");
    fs::create_symlink("/nowhere", app / "lib" / "a-gone");
    Command made = Shell(Tool("init " + Quote(app) + " --name \"Tervo Tools\""));
    EXPECT_EQ(made.status, 1);
    const std::string why = ": a symbolic link; pack packs no links (it would carry whatever the "
                            "link points to, or nothing): put the file or folder itself in its "
                            "place\n";
    EXPECT_EQ(made.err.rfind("mkinstall: skipped " + (app / "b-alias.exe").string() + why +
                                 "mkinstall: skipped " + (app / "lib/a-gone").string() + why,
                             0),
              0u)
        << made.err;
    EXPECT_EQ(made.err.find(": error: a symbolic link"), std::string::npos) << made.err;
    const std::string script = Read(app / "setup.inf");
    for (const char* line :
         {"\r\n%0\\lib\\*,%1\\lib,1\r\n", "\r\n%7\\Tervo Tools\r\n",
          "\r\n%1\\remove.exe,%7\\Tervo Tools\\Uninstall Tervo Tools.lnk,Uninstall Tervo Tools\r\n",
          "\r\nHKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tervo Tools\r\n",
          "\r\nApplicationName=Tervo Tools\r\n", "\r\nDefaultDirectory=%4\\Tervo Tools\r\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << script;
    EXPECT_EQ(script.find("\\folder"), std::string::npos) << script;

    for (const char* name : {"a\\\\b", "a/b", "con", "x,y"}) {
        Command refused = Shell(Tool("init " + Quote(app) + " --force --name '" + name + "'"));
        EXPECT_EQ(refused.status, 1) << name;
        EXPECT_EQ(refused.err.rfind("mkinstall: the name \"", 0), 0u) << name << refused.err;
    }
}

TEST(MkinstallInit, WritesAScriptThatChecksAndPacks) {
    Scratch scratch;
    fs::path app = scratch.path / "Quill";
    Write(app / "quill.exe", std::string(1234, 'q'));
    Write(app / "readme.txt", "Read me\r\n");
    Write(app / "lib" / "tools" / "helper.dll", std::string(77, 'h'));
    fs::create_directories(app / "empty");
    Command made = Shell(Tool("init " + Quote(app)));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "mkinstall: wrote " + (app / "setup.inf").string() +
                            " (4 files, 3 directories) and a placeholder license.txt; review the "
                            "lines marked \"review:\"\n");
    const std::string license = Read(app / "license.txt");
    const std::string script = Read(app / "setup.inf");
    // The kit's uninstaller is not copied in: pack adds it; its size is the kit's.
    EXPECT_FALSE(fs::exists(app / "remove.exe"));
    const std::string removeLine = "%0\\remove.exe,%1\\remove.exe,";
    size_t removeAt = script.find(removeLine);
    ASSERT_NE(removeAt, std::string::npos) << script;
    const uintmax_t remover = std::stoull(script.substr(removeAt + removeLine.size()));
    EXPECT_GT(remover, 0u);
    const uintmax_t total = 77 + license.size() + 1234 + 9 + remover;
    const std::string key = "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quill";
    EXPECT_EQ(license.rfind("Replace this text with the licence of Quill.\r\n", 0), 0u) << license;
    EXPECT_EQ(script,
              Crlf("; Written by mkinstall init. Review the lines marked \"review:\", then run\n"
                   "; mkinstall check on this folder. The reference is docs/setup-inf.md.\n"
                   "; The name \"Quill\" names the program group, its shortcuts, the uninstall "
                   "entry and the\n"
                   "; destination below; to rename the application, replace it in every line, or "
                   "run\n"
                   "; mkinstall init --name NAME --force again.\n"
                   "\n"
                   "[CopyFiles]\n"
                   "%0\\empty\\*,%1\\empty,0\n"
                   "%0\\lib\\*,%1\\lib,77\n"
                   "%0\\license.txt,%1\\license.txt," +
                   std::to_string(license.size()) +
                   "\n"
                   "%0\\quill.exe,%1\\quill.exe,1234\n"
                   "%0\\readme.txt,%1\\readme.txt,9\n"
                   "%0\\remove.exe,%1\\remove.exe," +
                   std::to_string(remover) +
                   "\n"
                   "\n"
                   "[CreateDirs]\n"
                   "%1\n"
                   "%7\\Quill\n"
                   "\n"
                   "[CreateShortcuts]\n"
                   "; target,link,description, for example (the group must be made above):\n"
                   "; %1\\quill.exe,%7\\Quill\\Quill.lnk,Quill\n"
                   "%1\\remove.exe,%7\\Quill\\Uninstall Quill.lnk,Uninstall Quill\n"
                   "\n"
                   "[AddRegistryKeys]\n" +
                   key +
                   "\n"
                   "\n"
                   "[AddRegistryValues]\n"
                   "; The entry Windows lists among installed programs; its key name identifies "
                   "the\n"
                   "; application to upgrades and package managers. review: the version and the "
                   "publisher\n" +
                   key + ",DisplayName,1,Quill\n" + key + ",DisplayVersion,1,1.0\n" + key +
                   ",Publisher,1,Quill\n" + key + ",UninstallString,1,\"%1\\remove.exe\"\n" + key +
                   ",QuietUninstallString,1,\"%1\\remove.exe\" /S\n" + key +
                   ",InstallLocation,1,%1\n"
                   "; Numbers (type 4): the size in KiB, and no Modify or Repair button for the "
                   "entry\n" +
                   key + ",EstimatedSize,4," + std::to_string((total + 1023) / 1024) + "\n" + key +
                   ",NoModify,4,1\n" + key +
                   ",NoRepair,4,1\n"
                   "\n"
                   "[Private]\n"
                   "; review: the name the wizard shows, and the name with its version\n"
                   "ApplicationName=Quill\n"
                   "ApplicationNameVer=Quill 1.0\n"
                   "; review: the destination proposed to the user\n"
                   "DefaultDirectory=%4\\Quill\n"
                   "; review: where the remove log is kept (the uninstaller's input)\n"
                   "SaveRemoveLog=%1\\remove.log\n"
                   "; review: the read-me offered at the finish\n"
                   "ViewReadme=%1\\readme.txt\n"
                   "; review: the program offered at the finish\n"
                   "RunProgram=%1\\quill.exe\n"
                   "; For mkinstall manifest: the licence's name and one line on what the "
                   "application\n"
                   "; does, as package managers show them\n"
                   "; License=Proprietary\n"
                   "; ShortDescription=\n"));

    // The placeholder licence is the one thing left to do.
    const std::string placeholder =
        "license.txt:1: warning: the licence is still the placeholder mkinstall init wrote: the "
        "user is asked to accept it as it is; put the application's licence in its place\n";
    EXPECT_EQ(made.err, placeholder);
    Command pending = Shell(Tool("check " + Quote(app)));
    EXPECT_EQ(pending.status, 0);
    EXPECT_EQ(pending.err, placeholder);
    EXPECT_EQ(pending.out, "setup.inf: no errors, 1 warning\n");
    Write(app / "license.txt", "Quill's licence\r\n");
    Command checked = Shell(Tool("check " + Quote(app)));
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.out, "setup.inf: no errors, 0 warnings\n");
    Command packed = Shell(Tool("pack " + Quote(app) + " -q -o " + Quote(scratch.path / "q.exe")));
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");
    // The package carries the kit's remove.exe the script installs, of the size it says.
    Command listed = Shell(Tool("list " + Quote(scratch.path / "q.exe")));
    EXPECT_NE(listed.out.find(" " + std::to_string(remover) + " 0755 "), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(" remove.exe\n"), std::string::npos) << listed.out;

    // An existing script is kept unless --force; an existing licence is always kept.
    Write(app / "setup.inf", "mine");
    Write(app / "license.txt", "My licence\r\n");
    Command again = Shell(Tool("init " + Quote(app)));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "mkinstall: " + (app / "setup.inf").string() + " exists; --force replaces it\n");
    EXPECT_EQ(Read(app / "setup.inf"), "mine");
    Command forced = Shell(Tool("init " + Quote(app) + " --force"));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Read(app / "license.txt"), "My licence\r\n");
    EXPECT_NE(Read(app / "setup.inf").find("%0\\license.txt,%1\\license.txt,12\r\n"),
              std::string::npos);
    EXPECT_EQ(Shell(Tool("check " + Quote(app))).err, "");

    // A name a script line cannot hold is refused, naming it.
    Write(app / "a,b.txt", "x");
    Command comma = Shell(Tool("init " + Quote(app) + " --force"));
    EXPECT_EQ(comma.status, 1);
    EXPECT_NE(comma.err.find((app / "a,b.txt").string() + ": a name with a comma"),
              std::string::npos)
        << comma.err;
    fs::remove(app / "a,b.txt");

    // A folder of many files: one whole-folder line; one line per file (--per-file) as before,
    // a script setup reads whole.
    Scratch big;
    for (int i = 0; i < 1500; ++i)
        Write(big.path / "files" /
                  ("a-rather-long-file-name-" + std::to_string(10000 + i) + ".txt"),
              "x");
    Command whole = Shell(Tool("init " + Quote(big.path)));
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(Read(big.path / "setup.inf").find("\r\n%0\\files\\*,%1\\files,1500\r\n"),
              std::string::npos);
    EXPECT_LT(fs::file_size(big.path / "setup.inf"), 4000u);
    Command perFile = Shell(Tool("init " + Quote(big.path) + " --per-file --force"));
    EXPECT_EQ(perFile.status, 0) << perFile.err;
    EXPECT_GT(fs::file_size(big.path / "setup.inf"), 100000u);
    EXPECT_NE(perFile.out.find("(1501 files, 1 directories)"), std::string::npos) << perFile.out;
    EXPECT_NE(Read(big.path / "setup.inf")
                  .find("\r\n%0\\files\\a-rather-long-file-name-10000.txt,%1\\files\\a-rather-"
                        "long-file-name-10000.txt,1\r\n"),
              std::string::npos);

    // Another code page reads other bytes: 0xE9 is a lead byte in 932 (Shift JIS), not a letter.
    Write(app / "license.txt", "Caf\xE9\r\n");
    EXPECT_EQ(Shell(Tool("check " + Quote(app))).err, "");
    EXPECT_EQ(Shell(Tool("check " + Quote(app) + " --codepage 932")).err,
              "license.txt:1: error: bytes that code page 932 does not hold: the text is neither "
              "UTF-8 nor in that code page (--codepage names the one it is saved in)\n");

    for (const char* usage :
         {"init", "check", "init a b", "init a --name", "check a b", "check a --codepage 0",
          "check a --codepage 99999", "check a --cp 932"})
        EXPECT_EQ(Shell(Tool(usage)).status, 2) << usage;
}

// --version is the entry's DisplayVersion and the wizard's name with its version; a version that
// would end its script line, or that the stores could not publish, is refused.
TEST(MkinstallInit, TakesTheVersion) {
    Scratch scratch;
    fs::path app = scratch.path / "Quill";
    Write(app / "quill.exe", "q");
    Command made = Shell(Tool("init " + Quote(app) + " --version \"2.0 beta 3\""));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string script = Read(app / "setup.inf");
    EXPECT_NE(script.find("\\Uninstall\\Quill,DisplayVersion,1,2.0 beta 3\r\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("\r\nApplicationNameVer=Quill 2.0 beta 3\r\n"), std::string::npos);
    const struct {
        const char* version;
        const char* reason;
    } refused[] = {
        {"1,2", "a comma"},
        {"1.0 %1", "a % before a digit"},
        {"1/2", "holds a character a package version cannot hold"},
        {"1:2", "holds a character a package version cannot hold"},
    };
    for (const auto& c : refused) {
        Command bad = Shell(Tool("init " + Quote(app) + " --force --version '" + c.version + "'"));
        EXPECT_EQ(bad.status, 1) << c.version;
        EXPECT_NE(bad.err.find(std::string("the version \"") + c.version + "\""), std::string::npos)
            << bad.err;
        EXPECT_NE(bad.err.find(c.reason), std::string::npos) << bad.err;
        EXPECT_EQ(Read(app / "setup.inf"), script) << c.version;
    }
    EXPECT_EQ(Shell(Tool("init " + Quote(app) + " --force --version ''")).status, 2);
}

// A name holding a line break would end its script line early and start another the author never
// wrote; no Windows name holds a control character at all. init refuses them, naming the path with
// its control characters shown as escapes, and writes no script. So too the names pack refuses
// because Windows would change them.
TEST(MkinstallInit, RefusesNamesAScriptLineCannotHold) {
    struct Case {
        const char* name;  // made below the folder, a file
        const char* shown; // the name in the message
        const char* reason;
    } cases[] = {
        {"line\r\nbreak.txt", "line\\r\\nbreak.txt", "a name with a control character"},
        {"sub\ndir/x.txt", "sub\\ndir", "a name with a control character"},
        {"tab\there.txt", "tab\\there.txt", "a name with a control character"},
        {"bell\x07.txt", "bell\\x07.txt", "a name with a control character"},
        {"trailing.", "trailing.", "ends in a dot"},
        {"COM\u00b2.txt", "COM\u00b2.txt", "a device name"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "App";
        Write(app / "app.exe", "x");
        Write(app / c.name, "x");
        Command made = Shell(Tool("init " + Quote(app)));
        EXPECT_EQ(made.status, 1) << c.shown;
        std::string named = "mkinstall: " + (app / c.shown).string() + ": ";
        EXPECT_EQ(made.err.rfind(named, 0), 0u) << c.shown << ": " << made.err;
        EXPECT_NE(made.err.find(c.reason), std::string::npos) << c.shown << ": " << made.err;
        EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1) << made.err;
        EXPECT_FALSE(fs::exists(app / "setup.inf")) << c.shown;
    }

    // A folder whose own name holds a line break gives the application a plain name instead.
    Scratch scratch;
    fs::path app = scratch.path / "Two\r\nLines";
    Write(app / "app.exe", "x");
    Command made = Shell(Tool("init " + Quote(app)));
    EXPECT_EQ(made.status, 0) << made.err;
    std::string script = Read(app / "setup.inf");
    EXPECT_NE(script.find("\r\nApplicationName=Application\r\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("Two"), std::string::npos) << script;
}

} // namespace
