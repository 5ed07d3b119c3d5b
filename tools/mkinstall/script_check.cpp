// The rules follow what setup does with the script, not what a tidy script looks like: setup's own
// reader (setup_core) reads the list sections here exactly as it will on the user's machine, and
// what it reads is compared with what the author wrote line by line. [Private] is read by the
// system's .ini reader from the whole file, so it is judged by that reader's rules.
#include "script_check.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installation_places.h"
#include "manifest.h"
#include "package_text.h"
#include "path_variables.h"
#include "plan.h"
#include "script.h"
#include "setup_state.h"
#include "tool.h"
#include "uninstall_entry.h"
#include "utf8.h"
#include "windows_names.h"

namespace fs = std::filesystem;

namespace {

const char* const kListSections[] = {"CopyFiles", "CreateDirs", "CreateShortcuts",
                                     "AddRegistryKeys", "AddRegistryValues"};
// setup's keys, then the texts mkinstall manifest publishes, which setup ignores.
const char* const kPrivateKeys[] = {"ApplicationName", "ApplicationNameVer", "DefaultDirectory",
                                    "SaveRemoveLog",   "ViewReadme",         "RunProgram",
                                    "License",         "ShortDescription"};
// The [Private] keys that hold a text, not a path.
bool IsTextKey(const std::string& key) {
    return key == "ApplicationName" || key == "ApplicationNameVer" || key == "License" ||
           key == "ShortDescription";
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Setup acts on paths and fields of up to 259 characters as Windows counts them (UTF-16 units),
// held in buffers of kPathCapacity bytes.
constexpr size_t kMostCharacters = utf8::kPathUnits - 1;

size_t Characters(const std::string& text) {
    int32_t units = utf8::WideLength(text.c_str());
    return units < 0 ? text.size() : static_cast<size_t>(units);
}

bool OverSetupsLimit(const std::string& text) {
    return text.size() >= kPathCapacity || Characters(text) > kMostCharacters;
}

// Edits that turn one name into another; a known name within two edits is what was meant.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

template <size_t N>
std::string NearestName(const std::string& name, const char* const (&known)[N]) {
    for (const char* candidate : known) {
        if (EditDistance(Lower(name), Lower(candidate)) <= 2)
            return candidate;
    }
    // "[ CopyFiles ]": blanks inside the brackets count, so it names another section.
    std::string bare;
    for (char c : name)
        if (c != ' ' && c != '\t')
            bare += c;
    for (const char* candidate : known) {
        if (SameName(bare, candidate))
            return candidate;
    }
    return "";
}

struct Entry {
    int line;
    std::string text;   // as setup keeps it: leading spaces dropped, tabs and trailing blanks kept
    bool blank = false; // tabs only: an entry to setup, reported once as such
};

struct Section {
    std::string name;
    int line;
    size_t open; // offset of its "["
    bool indented;
    std::vector<Entry> entries;
};

struct Script {
    // The file, or its first kReadLimit bytes; once read as setup reads it, the text in UTF-8.
    std::string bytes;
    uint64_t fileSize = 0; // of the file as the package carries it
    // The bytes of text setup reads: its buffer holds the file's first kTextFileCapacity bytes,
    // a byte order mark included.
    size_t capacity = kTextFileCapacity;
    bool converted = false;         // read in the code page and carried in UTF-8
    std::vector<size_t> lineStarts; // offset of each line, from line 1
    std::vector<Section> sections;
    bool lf = false; // a line ends in LF alone
};

// The most of a text check reads: far past what setup reads, so that the lines beyond it are
// judged too, and bounded, so that no file can exhaust the tool's memory.
constexpr size_t kReadLimit = 64u << 20;

enum class TextRead { kRead, kMissing, kNotAFile, kFailed };

// Reads the text from a regular file only: a pipe or a device under the text's name would block
// or never end. Opened without waiting, so that a FIFO is judged, not waited on.
TextRead ReadText(const fs::path& path, Script* script, std::string* problem) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        *problem = strerror(code);
        return code == ENOENT ? TextRead::kMissing : TextRead::kFailed;
    }
    TextRead result = TextRead::kRead;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *problem = strerror(errno);
        result = TextRead::kFailed;
    } else if (!S_ISREG(info.st_mode)) {
        result = TextRead::kNotAFile;
    }
    std::vector<char> piece(1 << 16);
    while (result == TextRead::kRead && script->bytes.size() < kReadLimit) {
        size_t want = std::min(piece.size(), kReadLimit - script->bytes.size());
        ssize_t got = read(fd, piece.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *problem = strerror(errno);
            result = TextRead::kFailed;
        } else if (got == 0) {
            break;
        } else {
            script->bytes.append(piece.data(), static_cast<size_t>(got));
        }
    }
    script->fileSize =
        std::max<uint64_t>(script->bytes.size(), static_cast<uint64_t>(info.st_size));
    close(fd);
    return result;
}

// The line holding byte `offset`.
int LineOf(const Script& script, size_t offset) {
    auto after = std::upper_bound(script.lineStarts.begin(), script.lineStarts.end(), offset);
    return static_cast<int>(after - script.lineStarts.begin());
}

// An entry of the package folder.
struct PackageEntry {
    std::string name; // as the folder has it, with backslashes
    bool directory = false;
    bool link = false;
    uintmax_t size = 0;
    bool added = false; // added by pack when the folder has none (Setup.exe, remove.exe)
};

class Checker {
  public:
    Checker(const std::string& directory, const CheckOptions& options)
        : directory_(directory), options_(options) {}
    std::vector<Diagnostic> Run();

  private:
    void Report(const char* file, int line, bool error, const std::string& text) {
        diagnostics_.push_back({file, line, error, text});
    }
    void Error(int line, const std::string& text) { Report("setup.inf", line, true, text); }
    void Warning(int line, const std::string& text) { Report("setup.inf", line, false, text); }

    void IndexFolder();
    void CheckText(const char* file, const Script& script);
    void ParseScript();
    void CheckSectionHeaders();
    void CheckBrackets();
    void CompareWithSetupsReader();
    void LoadSetupView();
    void CheckLinks();
    void CheckCopyFiles();
    void CheckCopySource(const Entry& entry, const std::string& source, const std::string& target,
                         bool sizeRead, uintmax_t size);
    void CheckWholeFolder(const Entry& entry, const std::string& source, const std::string& target,
                          bool sizeRead, uintmax_t size);
    void CheckUnusedFiles();
    void CheckCreateDirs();
    void CheckShortcuts();
    void CheckRegistry();
    void CheckRegistryPlaces();
    void CheckUninstallEntry();
    void CheckDestinationPlace();
    void CheckPrivate();
    void CheckPrivatePaths();
    void CheckLicense();
    bool ReadFolderText(const char* file, Script* script, bool* missing);
    void ReadAsSetup(const char* file, Script* script);

    enum When { kAtStart, kDuringRun };
    // A path the script names: its variables, its length after expansion, whether it is full.
    void CheckPath(int line, const std::string& path, const char* what, When when,
                   bool kindGoverned, bool mustBeFull);
    bool Expands(const std::string& path, bool longest);
    const Section* FirstSection(const char* name) const;
    std::string Normal(const std::string& path) const;

    std::string directory_;
    CheckOptions options_;
    std::vector<Diagnostic> diagnostics_;
    // The package's entries by folded name ("lib\\x.dll").
    std::map<std::string, PackageEntry> folder_;
    std::set<std::string> installed_; // folded names of the files [CopyFiles] reads from %0
    Script script_;
    bool structureBroken_ = false; // setup's reader already shown to read another script
    bool hasShortcutKinds_ = false;
    std::string destination_;                                        // DefaultDirectory, unexpanded
    std::map<std::string, std::pair<int, std::string>> privateKeys_; // key: line, value
    std::set<std::string> copyTargets_, madeDirectories_;
    std::map<std::string, size_t> firstSections_; // lower-case name: index of its first section
};

// The folder as pack will carry it. The walk does not follow links: each is an entry of its own,
// which pack refuses.
void Checker::IndexFolder() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        PackageEntry entry;
        // Lexically: a link names itself, not what it points to.
        entry.name = it->path().lexically_relative(directory_).generic_string();
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        std::error_code entryError;
        entry.link = it->is_symlink(entryError);
        entry.directory = !entry.link && it->is_directory(entryError);
        if (!entry.link && !entry.directory)
            entry.size = it->file_size(entryError);
        folder_[WindowsFolded(entry.name)] = entry;
    }
    // pack adds the kit's Setup.exe when the folder has none, and its remove.exe when the script
    // installs one the folder does not have: their sizes are the kit's, unknown here.
    for (const char* kit : {"Setup.exe", "remove.exe"}) {
        PackageEntry entry;
        entry.name = kit;
        entry.added = true;
        folder_.emplace(WindowsFolded(kit), entry);
    }
}

// Every symbolic link at once: pack refuses the first it meets, so that a folder of many would
// take a run per link.
void Checker::CheckLinks() {
    for (const auto& [folded, entry] : folder_) {
        if (!entry.link)
            continue;
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        Report(Shown((fs::path(directory_) / name).string()).c_str(), 0, true,
               "a symbolic link: pack packs no links (it would carry whatever the link points "
               "to, or nothing); put the file or folder itself in its place");
    }
}

// The folder's entries below `folder` (folded, without a trailing backslash), in name order.
template <typename Visit>
void ForEachBelow(const std::map<std::string, PackageEntry>& entries, const std::string& folder,
                  Visit visit) {
    std::string prefix = folder + "\\";
    for (auto it = entries.lower_bound(prefix);
         it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        visit(it->first, it->second);
}

// Lines end at CR LF, LF or a lone CR, as setup's reader and the system's .ini reader take them.
void SplitLines(Script* script) {
    script->lineStarts.push_back(0);
    const std::string& b = script->bytes;
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') {
            ++i;
        } else if (b[i] == '\n') {
            script->lf = true;
        } else if (b[i] != '\r') {
            continue;
        }
        if (i + 1 < b.size())
            script->lineStarts.push_back(i + 1);
    }
}

std::string LineText(const Script& script, size_t index) {
    size_t start = script.lineStarts[index];
    size_t end = start;
    while (end < script.bytes.size() && script.bytes[end] != '\r' && script.bytes[end] != '\n')
        ++end;
    return script.bytes.substr(start, end - start);
}

// What both texts share: size and line ends.
void Checker::CheckText(const char* file, const Script& script) {
    const std::string& b = script.bytes;
    const size_t limit = SameName(file, "setup.inf") ? kScriptFileLimit : kTextFileCapacity;
    if (script.fileSize > limit)
        Report(file, LineOf(script, script.capacity), true,
               "the file has " + std::to_string(script.fileSize) + " bytes" +
                   (script.converted ? " in UTF-8, as the package carries it" : "") +
                   "; setup reads only the first " + std::to_string(limit) +
                   ", which end in this line");
    size_t nul = b.find('\0');
    if (nul != std::string::npos && nul < script.capacity)
        Report(file, LineOf(script, nul), true,
               "a NUL byte: setup's text ends here, and everything after it is lost");
    if (script.lf) {
        size_t at = b.find('\n');
        while (at != std::string::npos && at > 0 && b[at - 1] == '\r')
            at = b.find('\n', at + 1);
        if (at != std::string::npos)
            Report(file, LineOf(script, at), false,
                   std::string("line ends are LF, not CR LF") +
                       (SameName(file, "license.txt")
                            ? ": the licence box on Windows shows such text as one paragraph"
                            : ": Windows editors such as older Notepad show it as one line"));
    }
}

// The author's view: headers wherever a line looks like one, entries as setup would keep them.
void Checker::ParseScript() {
    bool outsideWarned = false;
    for (size_t i = 0; i < script_.lineStarts.size(); ++i) {
        std::string raw = LineText(script_, i);
        int number = static_cast<int>(i + 1);
        size_t blanks = raw.find_first_not_of(" \t");
        if (blanks == std::string::npos) {
            // Setup drops leading spaces only: a line of tabs is an entry to it.
            if (raw.find('\t') != std::string::npos && !script_.sections.empty()) {
                std::string rest = raw.substr(raw.find_first_not_of(' '));
                script_.sections.back().entries.push_back({number, rest, true});
                bool list = false;
                for (const char* name : kListSections)
                    list |= SameName(script_.sections.back().name, name);
                if (list)
                    Error(number, "a blank line with a tab: setup drops only spaces, so it reads "
                                  "this line as an entry");
            }
            continue;
        }
        std::string rest = raw.substr(blanks);
        size_t close = rest.find(']');
        if (rest[0] == '[' && close != std::string::npos) {
            Section section{
                rest.substr(1, close - 1), number, script_.lineStarts[i] + blanks, blanks > 0, {}};
            std::string after = rest.substr(close + 1);
            size_t text = after.find_first_not_of(" \t");
            if (text != std::string::npos && after[text] != ';')
                Warning(number, "text after the header \"" + rest.substr(0, close + 1) +
                                    "\" is read as the section's first line");
            script_.sections.push_back(section);
            if (text != std::string::npos && after[text] != ';')
                script_.sections.back().entries.push_back({number, after});
            continue;
        }
        std::string kept = raw.substr(raw.find_first_not_of(' '));
        if (kept[0] == ';')
            continue;
        if (kept[0] == '\t' && rest[0] == ';') {
            Error(number, "a tab before \";\": setup drops only spaces, so this comment is read "
                          "as a line of the section");
        }
        if (script_.sections.empty()) {
            if (!outsideWarned)
                Warning(number, "text before the first section header is ignored by setup");
            outsideWarned = true;
            continue;
        }
        script_.sections.back().entries.push_back({number, kept});
    }
    for (size_t i = 0; i < script_.sections.size(); ++i)
        firstSections_.emplace(Lower(script_.sections[i].name), i);
}

const Section* Checker::FirstSection(const char* name) const {
    auto found = firstSections_.find(Lower(name));
    return found == firstSections_.end() ? nullptr : &script_.sections[found->second];
}

void Checker::CheckSectionHeaders() {
    std::set<std::string> seen;
    const Section* previous = nullptr;
    for (const Section& section : script_.sections) {
        bool known = SameName(section.name, "Private");
        for (const char* name : kListSections)
            known |= SameName(section.name, name);
        bool listBefore = false;
        for (const char* name : kListSections)
            listBefore |= previous && SameName(previous->name, name);
        if (section.indented && listBefore) {
            Error(section.line, "an indented header: setup reads it and the lines after it as "
                                "lines of [" +
                                    previous->name + "]; start it in the first column");
            structureBroken_ = true;
        } else if (section.indented) {
            Warning(section.line, "an indented header; start it in the first column");
        }
        if (known && !seen.insert(Lower(section.name)).second) {
            Error(section.line, "a second [" + section.name +
                                    "]: setup reads only the first, so these lines are never used");
            structureBroken_ = true;
        }
        if (!known) {
            std::string meant = NearestName(section.name, kListSections);
            if (meant.empty() && !NearestName(section.name, {"Private"}).empty())
                meant = "Private";
            if (!meant.empty() && !FirstSection(meant.c_str()))
                Error(section.line, "unknown section [" + section.name + "]; did you mean [" +
                                        meant + "]? setup never reads this one");
            else
                Warning(section.line, "unknown section [" + section.name + "]: setup ignores it");
        }
        previous = &section;
    }
    if (!FirstSection("CopyFiles"))
        Warning(0, "no [CopyFiles] section: the package installs no files");
}

// Setup's reader looks for headers by "[" and "]" anywhere, across lines (the same scan as
// script.cpp's FindSectionBody). A header of the author's that the scan passes over is hidden.
void Checker::CheckBrackets() {
    std::string text = script_.bytes.substr(0, script_.capacity);
    text = text.substr(0, text.find('\0'));
    std::set<size_t> headerOpens;
    for (const Section& section : script_.sections)
        headerOpens.insert(section.open);
    size_t p = 0;
    for (;;) {
        size_t open = text.find('[', p);
        if (open == std::string::npos)
            break;
        size_t close = text.find(']', open + 1);
        // The first header after this "[" and within its span, if any (sections are in order).
        auto after = std::upper_bound(
            script_.sections.begin(), script_.sections.end(), open,
            [](size_t offset, const Section& section) { return offset < section.open; });
        const Section* hidden =
            after != script_.sections.end() && (close == std::string::npos || after->open <= close)
                ? &*after
                : nullptr;
        bool isHeader = headerOpens.count(open) > 0;
        int line = LineOf(script_, open);
        if (hidden) {
            Error(line, std::string("this \"[\" has no \"]\" on its line: setup takes the text up "
                                    "to the next \"]\" as a section name, and does not see [") +
                            hidden->name + "] on line " + std::to_string(hidden->line));
            structureBroken_ = true;
        } else if (!isHeader && close != std::string::npos) {
            std::string name = text.substr(open + 1, close - open - 1);
            bool known = false;
            for (const char* section : kListSections)
                known |= SameName(name, section);
            const Section* real = FirstSection(name.c_str());
            if (known && (!real || real->open > open)) {
                Error(line, "setup takes \"[" + name + "]\" here for the header of [" + name + "]");
                structureBroken_ = true;
            } else {
                Warning(line, "a \"[\" inside a line: setup's reader takes it for the start of a "
                              "section header; keep \"[\" out of values and comments");
            }
        } else if (!isHeader) {
            Warning(line, "a \"[\" inside a line: setup's reader takes it for the start of a "
                          "section header; keep \"[\" out of values and comments");
        }
        if (close == std::string::npos)
            break;
        p = close + 1;
    }
    // A line that starts with "[" without being a header still ends the section before it.
    // Said already when its "[" hides a header: the lines with an error so far, looked up once
    // each, so that a script of many such lines is judged in time proportional to its length.
    std::set<int> linesWithErrors;
    for (const Diagnostic& d : diagnostics_)
        if (d.error)
            linesWithErrors.insert(d.line);
    for (size_t i = 0; i < script_.lineStarts.size(); ++i) {
        std::string raw = LineText(script_, i);
        if (raw.empty() || raw[0] != '[' || raw.find(']') != std::string::npos)
            continue;
        int number = static_cast<int>(i + 1);
        if (!linesWithErrors.count(number)) {
            Error(number, "a line that starts with \"[\" ends the section for setup's reader");
            structureBroken_ = true;
        }
    }
}

// The script as setup holds it: the whole text, NUL-terminated.
void Checker::LoadSetupView() {
    size_t kept = std::min<size_t>(script_.bytes.size(), script_.capacity);
    UseScriptText(script_.bytes.data(), static_cast<uint32_t>(kept));
    ScanShortcutKinds();
    hasShortcutKinds_ =
        g_setup.HasDesktopShortcuts || g_setup.HasStartMenuShortcuts || g_setup.HasGroupShortcuts;
}

void Checker::CompareWithSetupsReader() {
    std::vector<char> buffer;
    for (const char* name : kListSections) {
        const Section* section = FirstSection(name);
        buffer.assign(SectionListBytes(name), 0);
        char* list = buffer.data();
        int found = ReadSection(name, list, static_cast<uint32_t>(buffer.size()));
        std::vector<std::string> read;
        for (const char* line = list; *line; line = NextListLine(line))
            read.push_back(line);
        if (!section) {
            if (found && !structureBroken_)
                Error(0, std::string("setup finds a [") + name +
                             "] section that is not written "
                             "as one");
            continue;
        }
        size_t same = 0;
        while (same < read.size() && same < section->entries.size() &&
               read[same] == section->entries[same].text)
            ++same;
        if (same == read.size() && same == section->entries.size())
            continue;
        // The line cut at the limit is read in part.
        if (script_.bytes.size() > script_.capacity && same + 1 >= read.size() &&
            read.size() <= section->entries.size()) {
            Error(section->line, "setup reads only " + std::to_string(same) + " of the " +
                                     std::to_string(section->entries.size()) + " lines of [" +
                                     name + "] whole: the script is over its " +
                                     std::to_string(kScriptFileLimit) + " bytes");
            continue;
        }
        if (structureBroken_)
            continue;
        int line = same < section->entries.size() ? section->entries[same].line : section->line;
        Error(line, std::string("setup's reader reads [") + name +
                        "] differently from how it is written here");
    }
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// Folded as Windows compares names, backslashes, no trailing backslash: two paths with the same
// normal form are one path on Windows.
std::string Checker::Normal(const std::string& path) const {
    std::string n = WindowsFolded(path);
    std::replace(n.begin(), n.end(), '/', '\\');
    while (n.size() > 1 && n.back() == '\\')
        n.pop_back();
    return n;
}

// Setup's own expansion over the longest plausible folders (a 20-character user name, the x86
// Program Files), or over short ones: a path that does not fit even those is certain to fail.
bool Checker::Expands(const std::string& path, bool longest) {
    const std::string user = longest ? std::string(20, 'u') : "u";
    const std::string profile = "C:\\Users\\" + user;
    auto set = [](char* buffer, const std::string& value) {
        snprintf(buffer, kPathCapacity, "%s", value.c_str());
    };
    set(g_setup.SetupDir,
        longest ? profile + "\\AppData\\Local\\Temp\\INS1A2B.tmp" : "C:\\TEMP\\INS1A2B.tmp");
    set(g_setup.WindowsDir, "C:\\Windows");
    set(g_setup.SystemDir, longest ? "C:\\Windows\\SysWOW64" : "C:\\Windows\\system32");
    set(g_setup.ProgramFilesDir, longest ? "C:\\Program Files (x86)" : "C:\\Program Files");
    set(g_setup.DesktopDir, profile + "\\Desktop");
    set(g_setup.StartMenuDir, longest
                                  ? profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"
                                  : "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
    set(g_setup.ProgramsDir, std::string(g_setup.StartMenuDir) + "\\Programs");
    // The destination: the proposed one at its longest, or a short one the user may pick.
    char destination[kPathCapacity] = "";
    if (longest && destination_.find("%1") == std::string::npos && !OverSetupsLimit(destination_)) {
        set(g_setup.DestDir, "");
        set(destination, destination_);
        if (!ExpandPathVariables(destination))
            destination[0] = 0;
    }
    set(g_setup.DestDir, destination[0] ? destination
                         : longest      ? "C:\\Program Files (x86)\\A"
                                        : "C:\\A");
    char text[kPathCapacity];
    if (OverSetupsLimit(path))
        return false;
    set(text, path);
    return ExpandPathVariables(text) != 0;
}

void Checker::CheckPath(int line, const std::string& path, const char* what, When when,
                        bool kindGoverned, bool mustBeFull) {
    if (path.empty()) {
        Error(line, std::string("the ") + what + " is empty");
        return;
    }
    // Variables that stand for nothing here, and whether one of them starts the path.
    std::string empties;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] != '%' || path[i + 1] < '0' || path[i + 1] > '9')
            continue;
        char digit = path[i + 1];
        bool empty = digit == '8' || digit == '9' ||
                     (digit >= '5' && digit <= '7' &&
                      (when == kAtStart || (!kindGoverned && !hasShortcutKinds_)));
        if (when == kAtStart && digit == '1') {
            Error(line, std::string("%1 in the ") + what +
                            ": the destination is what this "
                            "value proposes, so %1 is not known yet");
            return;
        }
        if (!empty && digit == '4' && when != kAtStart && i == 0 && path.size() > 2 &&
            path[2] == '\\')
            Warning(line, std::string("%4 is empty where Windows names no Program Files folder: "
                                      "the ") +
                              what + " would then be the rooted path \"" + path.substr(2) + "\"");
        if (!empty)
            continue;
        std::string reason =
            digit >= '8' ? "stands for nothing"
            : when == kAtStart
                ? "is not known when setup starts"
                : "is known only in a script with a shortcut on the desktop, in the Start menu "
                  "or in a program group";
        if (i == 0 && (path.size() == 2 || path[2] == '\\'))
            Error(line, std::string("%") + digit + " " + reason + ": the " + what +
                            " becomes the rooted path \"" + path.substr(2) + "\"");
        else
            empties += std::string(empties.empty() ? "" : "; ") + "%" + digit + " " + reason;
    }
    if (!empties.empty())
        Warning(line, empties);
    if (OverSetupsLimit(path)) {
        Error(line, std::string("the ") + what + " has " + std::to_string(Characters(path)) +
                        " characters; setup acts on no path over " +
                        std::to_string(kMostCharacters));
        return;
    }
    if (!Expands(path, false)) {
        Error(line, std::string("the ") + what + " does not fit " +
                        std::to_string(kMostCharacters) +
                        " characters after expansion, even with short folder names");
        return;
    }
    if (!Expands(path, true)) {
        Warning(line, std::string("the ") + what + " may not fit " +
                          std::to_string(kMostCharacters) +
                          " characters after expansion (with a 20-character user name)");
        return;
    }
    char expanded[kPathCapacity];
    snprintf(expanded, sizeof expanded, "%s", path.c_str());
    ExpandPathVariables(expanded);
    bool full = (isalpha(static_cast<unsigned char>(expanded[0])) && expanded[1] == ':' &&
                 expanded[2] == '\\') ||
                (expanded[0] == '\\' && expanded[1] == '\\');
    if (mustBeFull && !full && expanded[0] != '\\' && empties.empty())
        Error(line, std::string("the ") + what +
                        " is not a full path: start it with a variable such as %1");
}

// A source ending in "\*" names a folder of the package whose whole tree is copied under the
// target folder, as if each file were listed.
bool IsWholeFolder(const std::string& source) {
    return source.size() >= 2 && source.compare(source.size() - 2, 2, "\\*") == 0;
}

// Whether a path below the package's folder steps out of it or names nothing: "..", "." or an
// empty part.
bool LeavesFolder(const std::string& inside) {
    for (size_t start = 0; start <= inside.size();) {
        size_t end = inside.find('\\', start);
        std::string part = inside.substr(start, end - start);
        if (part == ".." || part == "." || part.empty())
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

void Checker::CheckCopyFiles() {
    const Section* section = FirstSection("CopyFiles");
    if (!section)
        return;
    if (section->entries.empty())
        Warning(section->line, "[CopyFiles] is empty: the package installs no files");
    std::map<std::string, int> targets;
    for (const Entry& entry : section->entries) {
        if (entry.blank)
            continue;
        std::vector<std::string> fields = Fields(entry.text);
        if (fields.size() < 3) {
            Error(entry.line, "[CopyFiles] lines are source,target,size; this one has " +
                                  std::to_string(fields.size()) + " field" +
                                  (fields.size() == 1 ? "" : "s"));
            continue;
        }
        if (fields.size() > 3)
            Warning(entry.line, "more than three fields: a comma in a path is read as a field "
                                "separator");
        const std::string &source = fields[0], &target = fields[1], &size = fields[2];
        bool whole = IsWholeFolder(source);
        std::string pattern = whole ? source.substr(0, source.size() - 2) : source;
        if (pattern.find_first_of("*?") != std::string::npos ||
            target.find_first_of("*?") != std::string::npos) {
            Error(entry.line, "a wildcard: setup copies a whole folder with a source that ends in "
                              "\\* (%0\\folder\\*,%1\\folder), and takes any other * or ? as part "
                              "of a name no file has");
            continue;
        }
        CheckPath(entry.line, target, whole ? "target folder" : "target", kDuringRun, false, true);
        CheckPath(entry.line, whole ? pattern : source, whole ? "source folder" : "source",
                  kDuringRun, false, false);
        std::string normalTarget = Normal(target);
        auto [before, added] = targets.emplace(normalTarget, entry.line);
        if (!added)
            Warning(entry.line, "the same target as line " + std::to_string(before->second) +
                                    ": this copy overwrites that one");
        if (whole)
            madeDirectories_.insert(normalTarget);
        else
            copyTargets_.insert(normalTarget);
        for (size_t slash = normalTarget.rfind('\\'); slash != std::string::npos && slash > 0;
             slash = normalTarget.rfind('\\', slash - 1))
            madeDirectories_.insert(normalTarget.substr(0, slash));

        bool digits = !size.empty() && size.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || size.size() > 10 || std::stoull(size) > 0xFFFFFFFFull) {
            Error(entry.line,
                  "the size \"" + size +
                      "\" is not a number of bytes below 4 GiB; "
                      "setup would count it as " +
                      std::to_string(static_cast<uint32_t>(SizeFieldValue(size.c_str()))) +
                      " in the space it asks for");
            digits = false;
        }
        uintmax_t bytes = digits ? std::stoull(size) : 0;
        const size_t said = diagnostics_.size();
        if (whole)
            CheckWholeFolder(entry, pattern, target, digits, bytes);
        else
            CheckCopySource(entry, source, target, digits, bytes);
        // setup's own judgement of the line, so that nothing check passes is refused by setup.
        const bool explained = std::any_of(diagnostics_.begin() + said, diagnostics_.end(),
                                           [](const Diagnostic& d) { return d.error; });
        if (whole && !explained && CopyKindOfLine(source.c_str(), target.c_str()) == kCopyBadLine)
            Error(entry.line, "setup refuses this whole-folder line: its source starts with "
                              "%0\\, names a folder of the package with no variable, \".\" or "
                              "\"..\" step, and the line has a target");
    }
}

// A listed file: one of the package's own when it names %0.
void Checker::CheckCopySource(const Entry& entry, const std::string& source,
                              const std::string& target, bool sizeRead, uintmax_t size) {
    (void)target;
    if (source.compare(0, 3, "%0\\") != 0) {
        if (source.compare(0, 1, "%") != 0 && source.find(':') == std::string::npos)
            Warning(entry.line, "a relative source: setup reads it from its current "
                                "directory; write %0\\ for the package's folder");
        return;
    }
    std::string inside = Normal(source.substr(3));
    auto found = folder_.find(inside);
    if (LeavesFolder(inside) || found == folder_.end() || found->second.directory) {
        Error(entry.line, "the source \"" + source.substr(3) +
                              "\" is not a file of the package: the copy fails and setup "
                              "stops");
        return;
    }
    installed_.insert(inside);
    if (sizeRead && !found->second.added && size < found->second.size)
        Warning(entry.line, "the size " + std::to_string(size) + " is less than the file's " +
                                std::to_string(found->second.size) +
                                " bytes: setup's check for free space counts too little");
}

// A whole-folder line: its source a folder of the package below %0, its size the tree's total;
// every file below is installed under the target, each path within what setup acts on.
void Checker::CheckWholeFolder(const Entry& entry, const std::string& folder,
                               const std::string& target, bool sizeRead, uintmax_t size) {
    std::string inside = folder.compare(0, 3, "%0\\") == 0 ? Normal(folder.substr(3)) : "";
    auto found = folder_.find(inside);
    if (folder.compare(0, 3, "%0\\") != 0 || LeavesFolder(inside) || found == folder_.end() ||
        !found->second.directory) {
        Error(entry.line, "the source \"" + folder +
                              "\\*\" is not a folder of the package "
                              "(%0\\folder\\*): the copy fails and setup stops");
        return;
    }
    std::string normalTarget = Normal(target);
    uintmax_t total = 0;
    std::string longest; // the file below with the longest name, as Windows counts them
    ForEachBelow(folder_, inside, [&](const std::string& folded, const PackageEntry& below) {
        std::string relative = below.name.substr(found->second.name.size() + 1);
        if (below.directory) {
            madeDirectories_.insert(normalTarget + "\\" + WindowsFolded(relative));
            return;
        }
        if (below.link)
            return; // reported as such
        total += below.size;
        installed_.insert(folded);
        copyTargets_.insert(normalTarget + "\\" + WindowsFolded(relative));
        if (Characters(relative) > Characters(longest))
            longest = relative;
    });
    if (sizeRead && size < total)
        Warning(entry.line, "the size " + std::to_string(size) + " is less than the folder's " +
                                std::to_string(total) +
                                " bytes: setup's check for free space counts too little");
    if (!longest.empty())
        CheckPath(entry.line, target + "\\" + longest, "longest target in the folder", kDuringRun,
                  false, true);
}

// Files the package carries that no line installs: the package is larger than what it installs,
// and a file the application needs may be missing from the script. A folder none of whose files
// is installed is named once.
void Checker::CheckUnusedFiles() {
    // What setup reads from the package itself, and what a [Private] value names in %0.
    std::set<std::string> used = {WindowsFolded("setup.inf"), WindowsFolded("license.txt"),
                                  WindowsFolded("Setup.exe")};
    for (const auto& [key, where] : privateKeys_)
        if (where.second.compare(0, 3, "%0\\") == 0)
            used.insert(Normal(where.second.substr(3)));
    // Folders: how many files below each, and how many of them are installed.
    std::map<std::string, std::pair<size_t, size_t>> counts;
    for (const auto& [folded, entry] : folder_) {
        if (entry.directory || entry.link || entry.added)
            continue;
        bool installed = installed_.count(folded) || used.count(folded);
        for (size_t slash = folded.find('\\'); slash != std::string::npos;
             slash = folded.find('\\', slash + 1)) {
            auto& [files, installedFiles] = counts[folded.substr(0, slash)];
            ++files;
            installedFiles += installed;
        }
    }
    auto unused = [&](const std::string& folder) {
        auto count = counts.find(folder);
        return count != counts.end() && count->second.second == 0;
    };
    for (const auto& [folded, entry] : folder_) {
        if (entry.link || entry.added || installed_.count(folded) || used.count(folded))
            continue;
        // Named by its topmost folder that installs nothing, or alone.
        size_t slash = folded.find('\\');
        while (slash != std::string::npos && !unused(folded.substr(0, slash)))
            slash = folded.find('\\', slash + 1);
        bool inUnusedFolder = slash != std::string::npos;
        bool isThatFolder = entry.directory && unused(folded) &&
                            (folded.find('\\') == std::string::npos ||
                             !unused(folded.substr(0, folded.rfind('\\'))));
        if (entry.directory && !isThatFolder)
            continue;
        if (!entry.directory && inUnusedFolder)
            continue;
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (entry.directory) {
            size_t files = counts[folded].first;
            Warning(0, name + "/ is packed but never installed (" + std::to_string(files) +
                           (files == 1 ? " file" : " files") + ")");
        } else {
            Warning(0, name + " is packed but never installed");
        }
    }
}

void Checker::CheckCreateDirs() {
    const Section* section = FirstSection("CreateDirs");
    if (!section)
        return;
    std::map<std::string, int> listed; // normal path: line
    for (const Entry& entry : section->entries)
        listed.emplace(Normal(entry.text), entry.line);
    std::set<std::string> made;
    for (const Entry& entry : section->entries) {
        if (entry.blank)
            continue;
        CheckPath(entry.line, entry.text, "directory", kDuringRun, true, true);
        std::string path = Normal(entry.text);
        made.insert(path);
        madeDirectories_.insert(path);
        size_t slash = path.rfind('\\');
        if (slash == std::string::npos || slash == 0)
            continue;
        std::string parent = path.substr(0, slash);
        // The variables' own folders exist on the user's machine, except the destination.
        bool exists = made.count(parent) ||
                      (parent.size() == 2 && parent[0] == '%' && parent[1] != '1') ||
                      (parent.size() == 2 && parent[1] == ':');
        if (exists)
            continue;
        auto later = listed.find(parent);
        std::string where =
            later != listed.end()
                ? "its parent is made only on line " + std::to_string(later->second)
                : "its parent \"" + entry.text.substr(0, slash) + "\" is not made before it";
        bool filled = false;
        for (const std::string& target : copyTargets_)
            filled |= target.compare(0, path.size() + 1, path + "\\") == 0;
        if (filled)
            Warning(entry.line, where + ", so only the copies into it make it");
        else
            Error(entry.line, where + ": setup makes one level per line, so this directory "
                                      "is not made");
    }
}

void Checker::CheckShortcuts() {
    const Section* section = FirstSection("CreateShortcuts");
    if (!section)
        return;
    for (const Entry& entry : section->entries) {
        if (entry.blank)
            continue;
        std::vector<std::string> fields = Fields(entry.text);
        if (fields.size() < 2) {
            Error(entry.line, "[CreateShortcuts] lines are target,link,description; this one has "
                              "no link");
            continue;
        }
        if (fields.size() > 3)
            Warning(entry.line, "the description ends at its first comma; the rest is dropped");
        if (fields.size() > 2 && OverSetupsLimit(fields[2]))
            Error(entry.line, "the description is over " + std::to_string(kMostCharacters) +
                                  " characters: setup skips the shortcut");
        CheckPath(entry.line, fields[0], "shortcut's target", kDuringRun, true, false);
        CheckPath(entry.line, fields[1], "link", kDuringRun, true, true);
        std::string link = Normal(fields[1]);
        size_t slash = link.rfind('\\');
        std::string folder = slash == std::string::npos ? "" : link.substr(0, slash);
        bool exists = madeDirectories_.count(folder) ||
                      (folder.size() == 2 && folder[0] == '%' && folder[1] != '1');
        if (!exists && !folder.empty())
            Error(entry.line, "the link's folder \"" + fields[1].substr(0, slash) +
                                  "\" is made neither by [CreateDirs] nor by a copy: the "
                                  "shortcut cannot be saved");
        std::string target = Normal(fields[0]);
        if (target.compare(0, 3, "%1\\") == 0 && !copyTargets_.count(target))
            Warning(entry.line, "the shortcut's target is not installed by [CopyFiles]");
    }
}

void Checker::CheckRegistry() {
    auto rootKnown = [](const std::string& root) {
        return RootFromName(root.c_str()) != kRootNone;
    };
    if (const Section* keys = FirstSection("AddRegistryKeys")) {
        for (const Entry& entry : keys->entries) {
            if (entry.blank)
                continue;
            std::vector<std::string> fields = Fields(entry.text);
            if (fields.size() != 2)
                Error(entry.line, "[AddRegistryKeys] lines are root,key; this one has " +
                                      std::to_string(fields.size()) + " fields");
            else if (!rootKnown(fields[0]))
                Error(entry.line, "unknown root \"" + fields[0] + "\" (HKLM, HKCU, HKCC or HKCR)");
        }
    }
    const Section* values = FirstSection("AddRegistryValues");
    if (!values)
        return;
    for (const Entry& entry : values->entries) {
        if (entry.blank)
            continue;
        std::vector<std::string> fields = Fields(entry.text);
        if (fields.size() < 5) {
            Error(entry.line, "[AddRegistryValues] lines are root,key,name,type,data; this one "
                              "has " +
                                  std::to_string(fields.size()) + " fields");
            continue;
        }
        if (fields.size() > 5)
            Warning(entry.line, "the data ends at its first comma; the rest is dropped");
        if (!rootKnown(fields[0]))
            Error(entry.line, "unknown root \"" + fields[0] +
                                  "\" (HKLM, HKCU, HKCC or HKCR): setup stops writing values here");
        RegistryValueKind kind = ValueKindFromField(fields[3].c_str());
        uint32_t number = 0;
        if (fields[3] != "1" && kind == kValueString)
            Warning(entry.line, "type \"" + fields[3] +
                                    "\": the value is written as a string; write 1 (a string), "
                                    "2 (an expandable string) or 4 (a number)");
        if (kind == kValueNumber && !ReadNumberData(fields[4].c_str(), &number))
            Error(entry.line, "the data \"" + fields[4] +
                                  "\" of a number value (type 4) is no decimal or 0x hex number "
                                  "below 2^32: setup stops writing values here");
        for (size_t i : {1, 2, 4}) {
            if (OverSetupsLimit(fields[i]))
                Error(entry.line, "a field over " + std::to_string(kMostCharacters) +
                                      " characters: setup stops writing values here");
        }
        if (kind != kValueNumber && fields[4].compare(0, 1, "%") == 0)
            CheckPath(entry.line, fields[4], "data", kDuringRun, false, false);
    }
}

// A key by the name the registry reads it by: one trailing "\" dropped, as setup's writing and
// the uninstaller's reading drop it (installation_places.h).
static std::string PlainKey(const std::string& key) {
    std::vector<char> text(key.begin(), key.end());
    text.push_back(0);
    places::DropTrailingSeparator(text.data());
    return text.data();
}

// What the uninstaller leaves, by the rule remove.exe removes by (installation_places.h): setup
// records keys and writes values wherever the script says, and the uninstall leaves what lies
// outside the installation's own keys and lists it. Warnings, as a package may mean to leave a
// shared setting behind; an error only where setup itself fails: a key with a leading backslash,
// which the registry cannot create.
void Checker::CheckRegistryPlaces() {
    const std::string left = " is left by the uninstaller: ";
    const std::string owned =
        " (an installation's keys are below Software\\<a name of its own> or its uninstall entry)";
    const std::string emptyName = "an empty name (a leading or doubled backslash)";
    std::vector<std::pair<std::string, std::string>> ownKeys; // root, plain key
    if (const Section* keys = FirstSection("AddRegistryKeys")) {
        for (const Entry& entry : keys->entries) {
            std::vector<std::string> fields = Fields(entry.text);
            if (entry.blank || fields.size() != 2 || RootFromName(fields[0].c_str()) == kRootNone)
                continue;
            std::string key = PlainKey(fields[1]);
            std::string subject = "the key " + fields[0] + "\\" + fields[1];
            switch (places::PlaceOfKey(fields[0].c_str(), key.c_str())) {
            case places::kKeyOwn:
                ownKeys.emplace_back(fields[0], key);
                break;
            case places::kKeyBadSpelling:
                Warning(entry.line, subject + left + "it has " + emptyName);
                break;
            default:
                Warning(entry.line, subject + left + "it is the system's or shared" + owned);
            }
        }
    }
    const Section* values = FirstSection("AddRegistryValues");
    if (!values)
        return;
    for (const Entry& entry : values->entries) {
        std::vector<std::string> fields = Fields(entry.text);
        if (entry.blank || fields.size() < 5 || RootFromName(fields[0].c_str()) == kRootNone ||
            OverSetupsLimit(fields[1]) || OverSetupsLimit(fields[2]))
            continue;
        const std::string& root = fields[0];
        const std::string& name = fields[2];
        std::string key = PlainKey(fields[1]);
        std::string where = root + "\\" + fields[1];
        std::string subject = name.empty() ? "the default value of " + where
                                           : "the value \"" + name + "\" of " + where;
        if (key.compare(0, 1, "\\") == 0) {
            Error(entry.line, "the key \"" + fields[1] +
                                  "\" starts with a backslash: setup cannot create it and stops "
                                  "writing values here");
            continue;
        }
        switch (places::PlaceOfKey(root.c_str(), key.c_str())) {
        case places::kKeyBadSpelling:
            Warning(entry.line, subject + left + "its key has " + emptyName);
            break;
        case places::kKeySystem:
            Warning(entry.line, subject + left + "its key is the system's or shared" + owned);
            break;
        case places::kKeyOwnValues:
            // A named value is the installation's own when setup creates it.
            if (name.empty())
                Warning(entry.line, subject + left + "it belongs to a shared key");
            break;
        case places::kKeyOwn:
            if (std::none_of(ownKeys.begin(), ownKeys.end(), [&](const auto& own) {
                    return places::SameKeyText(root.c_str(), own.first.c_str()) &&
                           places::IsSameOrBelow(key.c_str(), own.second.c_str());
                }))
                Warning(entry.line, subject + left + "its key is in no key of [AddRegistryKeys]");
            break;
        }
    }
}

// The entry Windows lists the application by, which upgrades and package managers recognise it
// by: the values they read should be there, and the version the installed entry reports must be
// the one mkinstall manifest publishes, or a store installs the package again and again.
void Checker::CheckUninstallEntry() {
    const Section* values = FirstSection("AddRegistryValues");
    if (!values)
        return;
    std::vector<ScriptLine> lines;
    for (const Entry& entry : values->entries)
        if (!entry.blank)
            lines.push_back({entry.line, entry.text});
    UninstallEntry found = FindUninstallEntry(lines);
    if (!found.found)
        return;
    static const std::pair<const char*, const char*> kExpected[] = {
        {"DisplayName", "the installed programs list shows no name for it"},
        {"DisplayVersion", "upgrades and package managers cannot tell which version is installed"},
        {"Publisher", "the installed programs list and package managers show no publisher"},
        {"UninstallString", "the installed programs list cannot uninstall it"},
        {"QuietUninstallString", "package managers cannot uninstall it unattended"},
        {"InstallLocation", "upgrades and package managers cannot tell where it is installed "
                            "(its data is %1)"},
    };
    for (const auto& [name, why] : kExpected)
        if (!found.Find(name))
            Warning(found.line, "the uninstall entry " + found.root + "\\" + found.key +
                                    " has no " + name + ": " + why);
    const EntryValue* version = found.Find("DisplayVersion");
    if (!version)
        return;
    const std::string differs = ": the installed entry would not report the version mkinstall "
                                "manifest publishes, and package managers would take it for "
                                "another one";
    std::string problem = PackageVersionProblem(version->data);
    if (version->kind == kValueNumber)
        Error(version->line, "DisplayVersion is written as a number (type 4)" + differs);
    else if (HasPathVariable(version->data))
        Error(version->line,
              "DisplayVersion \"" + version->data + "\" holds a path variable" + differs);
    else if (!problem.empty())
        Error(version->line, "DisplayVersion \"" + version->data + "\" " + problem + differs);
}

// The proposed destination as setup will judge it (installation_places.h), with the system's
// folders as a common machine names them: a drive root, a name Windows changes or forbids, a
// system folder itself or a place in the Windows folder is refused, and a silent run without /D=
// ends with 1603.
void Checker::CheckDestinationPlace() {
    auto destination = privateKeys_.find("DefaultDirectory");
    if (destination == privateKeys_.end())
        return;
    const auto& [line, value] = destination->second;
    static const std::pair<const char*, const char*> kFolders[] = {
        {"%2", "C:\\Windows"}, {"%3", "C:\\Windows\\System32"}, {"%4", "C:\\Program Files"}};
    std::string path = value;
    for (const auto& [variable, folder] : kFolders)
        if (path.compare(0, 2, variable) == 0)
            path = folder + path.substr(2);
    if (path.find('%') != std::string::npos || OverSetupsLimit(path))
        return; // other variables, or a length, are reported by the path checks
    char canonical[places::kPathLimit];
    places::PathForm form = places::CanonicalPath(path.c_str(), canonical, sizeof canonical);
    std::string refused = ": setup refuses it as a destination, which the uninstaller could not "
                          "remove, and a silent run without /D= ends with 1603";
    if (form == places::kDriveRoot)
        Error(line, "DefaultDirectory is a drive's root" + refused);
    else if (form == places::kBadName)
        Error(line, "DefaultDirectory has a name Windows forbids or takes for a device" + refused);
    else if (form == places::kPlainPath && (places::IsSameOrBelow(canonical, "C:\\Windows") ||
                                            places::SameKeyText(canonical, "C:\\Program Files")))
        Error(line, "DefaultDirectory is " + value + ", a system folder or in one" + refused);
}

// [Private] as the system's .ini reader takes it: key=value, blanks around both dropped, one
// pair of enclosing quotes removed, 259 characters kept.
void Checker::CheckPrivate() {
    const Section* section = FirstSection("Private");
    if (!section) {
        Warning(0, "no [Private] section: the wizard names no application and proposes no "
                   "destination");
        return;
    }
    auto& keys = privateKeys_;
    for (const Entry& entry : section->entries) {
        if (entry.blank)
            continue;
        size_t equals = entry.text.find('=');
        if (equals == std::string::npos) {
            Warning(entry.line, "no \"=\": [Private] lines are key=value");
            continue;
        }
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        std::string key = trim(entry.text.substr(0, equals));
        std::string value = trim(entry.text.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        std::string known;
        for (const char* name : kPrivateKeys)
            if (SameName(key, name))
                known = name;
        if (known.empty()) {
            std::string meant = NearestName(key, kPrivateKeys);
            Warning(entry.line, "unknown key \"" + key + "\"" +
                                    (meant.empty() ? "" : "; did you mean " + meant + "?") +
                                    ": setup ignores it");
            continue;
        }
        auto [before, added] = keys.emplace(known, std::make_pair(entry.line, value));
        if (!added)
            Warning(entry.line, known + " again: only line " +
                                    std::to_string(before->second.first) + "'s value is read");
    }
    if (!keys.count("ApplicationName"))
        Warning(section->line, "no ApplicationName: the wizard's texts name no application");
    auto destination = keys.find("DefaultDirectory");
    if (destination == keys.end())
        Warning(section->line, "no DefaultDirectory: the wizard proposes no destination, and a "
                               "silent install needs /D=");
    else
        destination_ = destination->second.second;
}

void Checker::CheckPrivatePaths() {
    for (const auto& [key, where] : privateKeys_) {
        const auto& [line, value] = where;
        bool isPath = !IsTextKey(key);
        if (OverSetupsLimit(value)) {
            Report("setup.inf", line, isPath,
                   key + " is over " + std::to_string(kMostCharacters) +
                       " characters: setup reads only the first " +
                       std::to_string(kMostCharacters));
            continue;
        }
        if (!isPath)
            continue;
        if (key == "RunProgram" && value.find(' ') != std::string::npos &&
            !copyTargets_.count(Normal(value)))
            continue; // a command line with arguments
        // A program or read-me may be found on the search path or in the destination.
        bool mustBeFull = key == "DefaultDirectory" || key == "SaveRemoveLog";
        CheckPath(line, value, key.c_str(), key == "DefaultDirectory" ? kAtStart : kDuringRun,
                  false, mustBeFull);
        if ((key == "ViewReadme" || key == "RunProgram") &&
            Normal(value).compare(0, 3, "%1\\") == 0 && !copyTargets_.count(Normal(value)))
            Warning(line, key + " names a file that [CopyFiles] does not install");
    }
}

// One of the folder's texts into *script; false, with the error reported, when it cannot be
// judged (*missing when there is no such file).
bool Checker::ReadFolderText(const char* file, Script* script, bool* missing) {
    fs::path path = TopLevelPath(directory_, file);
    std::string problem;
    TextRead read = ReadText(path, script, &problem);
    *missing = read == TextRead::kMissing;
    if (read == TextRead::kNotAFile)
        Report(file, 0, true,
               path.string() +
                   " is not a regular file (a pipe, a device or a folder): setup "
                   "reads the " +
                   (SameName(file, "setup.inf") ? "script" : "licence") + " from a file");
    else if (read == TextRead::kFailed)
        Report(file, 0, true, "cannot read " + path.string() + ": " + problem);
    if (read == TextRead::kRead)
        ReadAsSetup(file, script);
    return read == TextRead::kRead;
}

// The text as setup reads it from the package: UTF-8, converted from the code page when it was
// written in one. A byte that cannot be read so is an error on its line: pack cannot carry it.
void Checker::ReadAsSetup(const char* file, Script* script) {
    Script written;
    written.bytes = script->bytes;
    SplitLines(&written);
    PackageText text = ReadPackageText(script->bytes, options_.codepage);
    int reported = 0;
    for (size_t offset : text.unheld) {
        int line = LineOf(written, offset);
        if (line == reported)
            continue;
        reported = line;
        Report(file, line, true,
               text.converted
                   ? "bytes that code page " + std::to_string(options_.codepage) +
                         " does not hold: the text is neither UTF-8 nor in that code page "
                         "(--codepage names the one it is saved in)"
                   : std::string("bytes that are not UTF-8 after the UTF-8 byte order mark"));
    }
    uint64_t unread = script->fileSize - script->bytes.size();
    size_t mark = text.byteOrderMark ? 3 : 0;
    script->fileSize = mark + text.utf8.size() + unread;
    // setup reads its script whole (up to kScriptFileLimit bytes) and the licence's first
    // kTextFileCapacity bytes, a byte order mark included in both.
    const size_t limit = SameName(file, "setup.inf") ? kScriptFileLimit : kTextFileCapacity;
    script->capacity = limit - mark;
    script->converted = text.converted;
    script->bytes = std::move(text.utf8);
}

void Checker::CheckLicense() {
    Script license;
    bool missing = false;
    if (!ReadFolderText("license.txt", &license, &missing)) {
        if (missing)
            Report("license.txt", 0, true, "no license.txt: setup stops before its first page");
        return;
    }
    SplitLines(&license);
    if (license.bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        Report("license.txt", 0, false, "the licence is empty: the licence page shows nothing");
    size_t text = license.bytes.find_first_not_of(" \t\r\n");
    if (text != std::string::npos && license.bytes.compare(text, strlen(kLicensePlaceholderStart),
                                                           kLicensePlaceholderStart) == 0)
        Report("license.txt", LineOf(license, text), false,
               "the licence is still the placeholder mkinstall init wrote: the user is asked to "
               "accept it as it is; put the application's licence in its place");
    CheckText("license.txt", license);
}

std::vector<Diagnostic> Checker::Run() {
    IndexFolder();
    bool missing = false;
    if (!ReadFolderText("setup.inf", &script_, &missing)) {
        if (missing)
            Error(0, "no setup.inf in " + directory_);
    } else {
        SplitLines(&script_);
        CheckText("setup.inf", script_);
        // Setup's text ends at a NUL (reported above): what follows is not read at all.
        script_.bytes = script_.bytes.substr(0, script_.bytes.find('\0'));
        while (script_.lineStarts.size() > 1 && script_.lineStarts.back() > script_.bytes.size())
            script_.lineStarts.pop_back();
        ParseScript();
        CheckSectionHeaders();
        CheckBrackets();
        LoadSetupView();
        CompareWithSetupsReader();
        // [Private] first for the destination, reported in line order below.
        CheckPrivate();
        size_t before = diagnostics_.size();
        CheckCopyFiles();
        bool copiesFail = std::any_of(diagnostics_.begin() + before, diagnostics_.end(),
                                      [](const Diagnostic& d) { return d.error; });
        CheckCreateDirs();
        CheckShortcuts();
        CheckRegistry();
        CheckRegistryPlaces();
        CheckUninstallEntry();
        CheckPrivatePaths();
        CheckDestinationPlace();
        // Beside a copy that fails, what is left uninstalled says nothing new.
        if (FirstSection("CopyFiles") && !copiesFail)
            CheckUnusedFiles();
    }
    CheckLinks();
    CheckLicense();
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         if (a.file != b.file)
                             return a.file == "setup.inf";
                         // What concerns the whole file comes after its lines.
                         return (a.line ? a.line : INT32_MAX) < (b.line ? b.line : INT32_MAX);
                     });
    return diagnostics_;
}

} // namespace

std::vector<Diagnostic> CheckPackageFolder(const std::string& directory,
                                           const CheckOptions& options) {
    return Checker(directory, options).Run();
}

void PrintCheckSummary(const std::vector<Diagnostic>& diagnostics, FILE* out) {
    size_t errors = 0;
    for (const Diagnostic& d : diagnostics)
        errors += d.error;
    size_t warnings = diagnostics.size() - errors;
    std::string counted = errors == 0   ? "no errors"
                          : errors == 1 ? "1 error"
                                        : std::to_string(errors) + " errors";
    counted += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    fprintf(out, "setup.inf: %s\n", counted.c_str());
}

int PrintDiagnostics(const std::vector<Diagnostic>& diagnostics, FILE* out) {
    int errors = 0;
    for (const Diagnostic& d : diagnostics) {
        if (d.line > 0)
            fprintf(out, "%s:%d: %s: %s\n", d.file.c_str(), d.line, d.error ? "error" : "warning",
                    d.text.c_str());
        else
            fprintf(out, "%s: %s: %s\n", d.file.c_str(), d.error ? "error" : "warning",
                    d.text.c_str());
        errors += d.error;
    }
    return errors;
}
