#include "init_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "manifest.h"
#include "script_check.h"
#include "tool.h"
#include "utf8.h"
#include "windows_names.h"

namespace fs = std::filesystem;

namespace {

const char kLicensePlaceholder[] =
    "Replace this text with the licence of %s.\r\n"
    "\r\n"
    "Setup shows this file on its licence page, and the user must accept it\r\n"
    "to install. Keep CR LF line ends and lines of about 65 characters.\r\n";

// What the script is written from: the folder's files and directories (relative to it) and what
// init found or added among them.
struct Folder {
    fs::path root;
    std::string name;    // the application's, from the folder's name
    std::string version; // the application's, for the uninstall entry
    std::vector<fs::path> files, directories;
    std::vector<fs::path> links; // skipped: pack packs no links
    bool perFile = false;        // one line per file, every directory listed
    bool hasLicense = false;
    bool hasRemover = false;    // the folder's own remove.exe, or the kit's that pack adds
    uintmax_t removerBytes = 0; // the kit's, when pack adds it
    std::string readme;         // a readme.txt at the top, or ""
    std::string program;        // the last program at the top, or ""
    int programs = 0;           // the programs at the top, the uninstaller left out
    uintmax_t totalBytes = 0;
};

// Why a name cannot stand in a script line, or "": bytes that are not UTF-8 would make the script
// another code page's text, a line break would end the line there (and
// no Windows name holds a control character), a comma separates fields, a "[" starts a section
// header for setup's reader, and "%" before a digit is a variable.
std::string ScriptNameProblem(const std::string& name) {
    if (!utf8::IsValid(name.data(), static_cast<uint32_t>(name.size())))
        return "bytes that are not UTF-8 (shown as \\x..): the script is UTF-8, as Windows "
               "names are Unicode; rename it in UTF-8";
    if (std::any_of(name.begin(), name.end(), [](char c) { return c > 0 && c < 0x20; }))
        return "a control character such as a line break (it would end the script's line)";
    if (name.find(',') != std::string::npos)
        return "a comma (setup.inf has no way to quote one)";
    if (name.find_first_of("[]") != std::string::npos)
        return "a bracket (setup's reader takes it for a section header)";
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '%' && name[i + 1] >= '0' && name[i + 1] <= '9')
            return "a % before a digit (setup reads it as a path variable)";
    return "";
}

bool IsNamed(const fs::path& path, const char* name) {
    return SameName(path.filename().string(), name);
}

std::string Windows(const fs::path& relative) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The folder's own name, or its parent's for a path that ends in a separator; "Application" when
// the name could not stand in the script.
std::string ApplicationName(const fs::path& root) {
    fs::path absolute = fs::absolute(root).lexically_normal();
    std::string name = absolute.filename().string();
    if (name.empty())
        name = absolute.parent_path().filename().string();
    if (name.empty() || !ScriptNameProblem(name).empty())
        name = "Application";
    return name;
}

// Every file and directory below the root, but for links (pack refuses them, and says why) and
// the script and the installer at the top (they stay in the package, not in the script).
bool ListFolder(Folder* folder, std::string* error) {
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(folder->root, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        // Lexically: a link names itself, not what it points to.
        fs::path relative = it->path().lexically_relative(folder->root);
        std::string problem = ScriptNameProblem(relative.generic_string());
        if (!problem.empty()) {
            *error = Shown(it->path().string()) + ": a name with " + problem;
            return false;
        }
        // pack would refuse it: said now, before a script is written around it.
        problem = WindowsNameProblem(relative.generic_string());
        if (!problem.empty()) {
            *error = Shown(it->path().string()) + ": " + problem;
            return false;
        }
        std::error_code entryError;
        if (it->is_symlink(entryError)) {
            folder->links.push_back(relative);
            continue;
        }
        if (it->is_directory(entryError))
            folder->directories.push_back(relative);
        else if (it->is_regular_file(entryError) && relative.parent_path().empty() &&
                 (IsNamed(relative, "setup.inf") || IsNamed(relative, "Setup.exe")))
            continue;
        else if (it->is_regular_file(entryError))
            folder->files.push_back(relative);
    }
    if (walkError) {
        *error = folder->root.string() + ": " + walkError.message();
        return false;
    }
    return true;
}

// A placeholder license.txt when the folder has none: setup will not install without one.
bool AddLicense(Folder* folder, std::string* error) {
    folder->hasLicense = fs::exists(TopLevelPath(folder->root.string(), "license.txt"));
    if (folder->hasLicense)
        return true;
    char text[sizeof kLicensePlaceholder + 256];
    snprintf(text, sizeof text, kLicensePlaceholder, folder->name.substr(0, 200).c_str());
    if (!WriteText(folder->root / "license.txt", text, error))
        return false;
    folder->files.push_back("license.txt");
    return true;
}

// The uninstaller, installed beside the remove log it reads: the folder's own remove.exe, or the
// kit's, which pack adds to the package as it adds Setup.exe (the larger of the kit's two
// architectures counts in the size). Left out when neither has one.
void FindUninstaller(Folder* folder, const std::vector<std::string>& kitUninstallers) {
    folder->hasRemover = fs::is_regular_file(TopLevelPath(folder->root.string(), "remove.exe"));
    if (folder->hasRemover)
        return;
    for (const std::string& kit : kitUninstallers) {
        std::error_code error;
        if (!fs::is_regular_file(kit, error))
            continue;
        folder->hasRemover = true;
        folder->removerBytes = std::max(folder->removerBytes, fs::file_size(kit, error));
    }
}

// The files' total size, and the read-me and programs at the top the wizard may offer.
void FindOffers(Folder* folder) {
    folder->totalBytes = folder->removerBytes;
    for (const fs::path& file : folder->files) {
        std::error_code sizeError;
        folder->totalBytes += fs::file_size(folder->root / file, sizeError);
        if (!file.parent_path().empty() || IsNamed(file, "remove.exe"))
            continue;
        if (IsNamed(file, "readme.txt"))
            folder->readme = file.string();
        if (SameName(file.extension().string(), ".exe")) {
            folder->program = file.string();
            ++folder->programs;
        }
    }
}

std::string CopyLine(const std::string& source, const std::string& target, uintmax_t bytes) {
    return "%0\\" + source + ",%1\\" + target + "," + std::to_string(bytes) + "\r\n";
}

// One line per file at the top, and per folder at the top a whole-folder line that copies its
// tree (size: the tree's total); or, --per-file, one line per file everywhere.
std::string CopyFilesSection(const Folder& folder) {
    std::string s = "\r\n[CopyFiles]\r\n";
    std::map<fs::path, uintmax_t> trees; // a top folder: its files' total
    if (!folder.perFile)
        for (const fs::path& dir : folder.directories)
            if (dir.parent_path().empty())
                trees[dir] = 0;
    std::vector<std::pair<fs::path, uintmax_t>> files;
    for (const fs::path& file : folder.files) {
        std::error_code error;
        uintmax_t bytes = fs::file_size(folder.root / file, error);
        auto tree = trees.find(*file.begin());
        if (!file.parent_path().empty() && tree != trees.end())
            tree->second += bytes;
        else
            files.emplace_back(file, bytes);
    }
    // Sorted together, as a listing of the folder reads.
    std::vector<std::pair<fs::path, std::string>> lines;
    for (const auto& [file, bytes] : files)
        lines.emplace_back(file, CopyLine(Windows(file), Windows(file), bytes));
    for (const auto& [dir, bytes] : trees)
        lines.emplace_back(dir, CopyLine(Windows(dir) + "\\*", Windows(dir), bytes));
    if (folder.hasRemover && !fs::exists(TopLevelPath(folder.root.string(), "remove.exe")))
        lines.emplace_back("remove.exe", CopyLine("remove.exe", "remove.exe", folder.removerBytes));
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines)
        s += line.second;
    return s;
}

std::string CreateDirsSection(const Folder& folder) {
    std::string s = "\r\n[CreateDirs]\r\n%1\r\n";
    // A whole-folder line makes its tree's folders itself.
    if (folder.perFile)
        for (const fs::path& dir : folder.directories)
            s += "%1\\" + Windows(dir) + "\r\n";
    if (folder.hasRemover)
        s += "%7\\" + folder.name + "\r\n";
    else
        s += "; A program group for shortcuts: %7\\" + folder.name + "\r\n";
    return s;
}

// An example shortcut; with the uninstaller, its shortcut and the entry Windows lists among
// installed programs.
std::string ShortcutsAndRegistrySections(const Folder& folder) {
    const std::string& name = folder.name;
    std::string s = "\r\n[CreateShortcuts]\r\n"
                    "; target,link,description, for example (the group must be made above):\r\n"
                    "; %1\\" +
                    (folder.program.empty() ? std::string("program.exe") : folder.program) +
                    ",%7\\" + name + "\\" + name + ".lnk," + name + "\r\n";
    if (!folder.hasRemover)
        return s;
    std::string key = "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    s += "%1\\remove.exe,%7\\" + name + "\\Uninstall " + name + ".lnk,Uninstall " + name +
         "\r\n"
         "\r\n[AddRegistryKeys]\r\n" +
         key +
         "\r\n"
         "\r\n[AddRegistryValues]\r\n"
         "; The entry Windows lists among installed programs; its key name identifies the\r\n"
         "; application to upgrades and package managers. review: the version and the "
         "publisher\r\n" +
         key + ",DisplayName,1," + name + "\r\n" + key + ",DisplayVersion,1," + folder.version +
         "\r\n" + key + ",Publisher,1," + name + "\r\n" + key +
         ",UninstallString,1,\"%1\\remove.exe\"\r\n" + key +
         ",QuietUninstallString,1,\"%1\\remove.exe\" /S\r\n" + key + ",InstallLocation,1,%1\r\n" +
         "; Numbers (type 4): the size in KiB, and no Modify or Repair button for the entry\r\n" +
         key + ",EstimatedSize,4," + std::to_string((folder.totalBytes + 1023) / 1024) + "\r\n" +
         key + ",NoModify,4,1\r\n" + key + ",NoRepair,4,1\r\n";
    return s;
}

std::string PrivateSection(const Folder& folder) {
    const std::string& name = folder.name;
    std::string s = "\r\n[Private]\r\n"
                    "; review: the name the wizard shows, and the name with its version\r\n"
                    "ApplicationName=" +
                    name +
                    "\r\n"
                    "ApplicationNameVer=" +
                    name + " " + folder.version +
                    "\r\n"
                    "; review: the destination proposed to the user\r\n"
                    "DefaultDirectory=%4\\" +
                    name +
                    "\r\n"
                    "; review: where the remove log is kept (the uninstaller's input)\r\n"
                    "SaveRemoveLog=%1\\remove.log\r\n";
    if (!folder.readme.empty())
        s += "; review: the read-me offered at the finish\r\nViewReadme=%1\\" + folder.readme +
             "\r\n";
    if (folder.programs == 1)
        s += "; review: the program offered at the finish\r\nRunProgram=%1\\" + folder.program +
             "\r\n";
    s += "; For mkinstall manifest: the licence's name and one line on what the application\r\n"
         "; does, as package managers show them\r\n"
         "; License=Proprietary\r\n"
         "; ShortDescription=\r\n";
    return s;
}

// The name stands in every line that needs it, spelt once by --name: setup reads no variable
// for it, so the header says where it stands.
std::string ScriptText(const Folder& folder) {
    return "; Written by mkinstall init. Review the lines marked \"review:\", then run\r\n"
           "; mkinstall check on this folder. The reference is docs/setup-inf.md.\r\n"
           "; The name \"" +
           folder.name +
           "\" names the program group, its shortcuts, the uninstall entry and the\r\n"
           "; destination below; to rename the application, replace it in every line, or run\r\n"
           "; mkinstall init --name NAME --force again.\r\n" +
           CopyFilesSection(folder) + CreateDirsSection(folder) +
           ShortcutsAndRegistrySections(folder) + PrivateSection(folder);
}

// Why --name cannot name the application, or "": it names a folder, a key and a script field.
std::string GivenNameProblem(const std::string& name) {
    if (name.empty())
        return "is empty";
    std::string problem = ScriptNameProblem(name);
    if (!problem.empty())
        return "has " + problem;
    if (name.find_first_of("\\/") != std::string::npos)
        return "has a slash or a backslash (it names one folder and one registry key)";
    problem = WindowsNameProblem(name);
    return problem.empty() ? "" : "is " + problem;
}

// Why --version cannot be the entry's DisplayVersion, or "": it ends a script line, and the
// stores publish it as the package's version.
std::string GivenVersionProblem(const std::string& version) {
    std::string problem = ScriptNameProblem(version);
    if (!problem.empty())
        return "has " + problem;
    return PackageVersionProblem(version);
}

// The symbolic links left out, every one of them, and why.
void ReportLinks(const Folder& folder) {
    for (const fs::path& link : folder.links)
        fprintf(stderr,
                "mkinstall: skipped %s: a symbolic link; pack packs no links (it would carry "
                "whatever the link points to, or nothing): put the file or folder itself in its "
                "place\n",
                Shown((folder.root / link).string()).c_str());
}

} // namespace

int InitScript(const std::string& directory, const InitOptions& options) {
    Folder folder;
    folder.root = directory;
    folder.perFile = options.perFile;
    if (!fs::is_directory(folder.root))
        return Fail(directory + " is not a directory");
    fs::path script = TopLevelPath(directory, "setup.inf");
    if (fs::exists(script) && !options.force)
        return Fail(script.string() + " exists; --force replaces it");
    folder.name = options.name.empty() ? ApplicationName(folder.root) : options.name;
    std::string problem = options.name.empty() ? "" : GivenNameProblem(options.name);
    if (!problem.empty())
        return Fail("the name \"" + Shown(options.name) + "\" " + problem);
    folder.version = options.version;
    problem = GivenVersionProblem(options.version);
    if (!problem.empty())
        return Fail("the version \"" + Shown(options.version) + "\" " + problem);
    std::string error;
    if (!ListFolder(&folder, &error) || !AddLicense(&folder, &error))
        return Fail(error);
    FindUninstaller(&folder, options.uninstallers);
    std::sort(folder.files.begin(), folder.files.end());
    // Sorted, a parent comes before what is in it: setup makes one level per line.
    std::sort(folder.directories.begin(), folder.directories.end());
    FindOffers(&folder);
    if (!WriteText(script, ScriptText(folder), &error))
        return Fail(error);
    printf("mkinstall: wrote %s (%zu files, %zu directories)%s; review the lines marked "
           "\"review:\"\n",
           script.c_str(), folder.files.size(), folder.directories.size(),
           folder.hasLicense ? "" : " and a placeholder license.txt");
    std::sort(folder.links.begin(), folder.links.end());
    fflush(stdout);
    ReportLinks(folder);
    // A folder too large for one script, or with names too long for the user's paths, is said
    // now rather than at pack time; the links are said above.
    std::vector<Diagnostic> diagnostics = CheckPackageFolder(directory, {});
    std::set<std::string> links;
    for (const fs::path& link : folder.links)
        links.insert(Shown((folder.root / link).string()));
    std::vector<Diagnostic> shown;
    bool errors = false;
    for (const Diagnostic& d : diagnostics) {
        errors |= d.error;
        if (!links.count(d.file))
            shown.push_back(d);
    }
    PrintDiagnostics(shown, stderr);
    return errors ? 1 : 0;
}
