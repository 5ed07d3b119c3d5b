#include "init_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "script_check.h"

namespace fs = std::filesystem;

namespace {

const char kLicensePlaceholder[] =
    "Replace this text with the licence of %s.\r\n"
    "\r\n"
    "Setup shows this file on its licence page, and the user must accept it\r\n"
    "to install. Keep CR LF line ends and lines of about 65 characters.\r\n";

// Why a name cannot stand in a script line, or "": a comma separates fields, a "[" starts a
// section header for setup's reader, and "%" before a digit is a variable.
std::string ScriptNameProblem(const std::string& name) {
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
    std::string a = path.filename().string(), b = name;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

std::string Windows(const fs::path& relative) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool WriteText(const fs::path& path, const std::string& text, std::string* error) {
    FILE* out = fopen(path.c_str(), "wb");
    bool ok = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    int code = errno;
    if (out && fclose(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok)
        *error = "cannot write " + path.string() + ": " + strerror(code);
    return ok;
}

} // namespace

int InitScript(const std::string& directory, bool force, const std::string& uninstaller) {
    auto fail = [](const std::string& text) {
        fprintf(stderr, "mkinstall: %s\n", text.c_str());
        return 1;
    };
    fs::path root = directory;
    if (!fs::is_directory(root))
        return fail(directory + " is not a directory");
    fs::path script = root / "setup.inf";
    if (fs::exists(script) && !force)
        return fail(script.string() + " exists; --force replaces it");
    std::string name = fs::absolute(root).lexically_normal().filename().string();
    if (name.empty())
        name = fs::absolute(root).lexically_normal().parent_path().filename().string();
    if (name.empty() || !ScriptNameProblem(name).empty())
        name = "Application";

    std::vector<fs::path> files, directories;
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(root, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        fs::path relative = fs::relative(it->path(), root);
        std::string problem = ScriptNameProblem(relative.generic_string());
        if (!problem.empty())
            return fail(it->path().string() + ": a name with " + problem);
        std::error_code error;
        if (it->is_symlink(error))
            continue; // pack refuses it, and says why
        if (it->is_directory(error))
            directories.push_back(relative);
        else if (it->is_regular_file(error) && relative.parent_path().empty() &&
                 (IsNamed(relative, "setup.inf") || IsNamed(relative, "Setup.exe")))
            continue; // the script and the installer stay in the package
        else if (it->is_regular_file(error))
            files.push_back(relative);
    }
    if (walkError)
        return fail(directory + ": " + walkError.message());
    std::string error;
    bool hasLicense = fs::exists(root / "license.txt");
    if (!hasLicense) {
        char text[sizeof kLicensePlaceholder + 256];
        snprintf(text, sizeof text, kLicensePlaceholder, name.substr(0, 200).c_str());
        if (!WriteText(root / "license.txt", text, &error))
            return fail(error);
        files.push_back("license.txt");
    }
    // The kit's uninstaller beside the remove log it reads (x86: it runs on every Windows).
    bool hasRemover = fs::exists(root / "remove.exe");
    if (!hasRemover && fs::is_regular_file(uninstaller)) {
        std::error_code copyError;
        if (!fs::copy_file(uninstaller, root / "remove.exe", copyError))
            return fail("cannot copy " + uninstaller + " to " + (root / "remove.exe").string() +
                        ": " + copyError.message());
        files.push_back("remove.exe");
        hasRemover = true;
    }
    std::sort(files.begin(), files.end());
    // Sorted, a parent comes before what is in it: setup makes one level per line.
    std::sort(directories.begin(), directories.end());

    std::string readme, program;
    int programs = 0;
    uintmax_t totalBytes = 0;
    for (const fs::path& file : files) {
        std::error_code sizeError;
        totalBytes += fs::file_size(root / file, sizeError);
        if (!file.parent_path().empty() || IsNamed(file, "remove.exe"))
            continue;
        if (IsNamed(file, "readme.txt"))
            readme = file.string();
        std::string extension = file.extension().string();
        if (extension.size() == 4 && (IsNamed(extension, ".exe"))) {
            program = file.string();
            ++programs;
        }
    }

    std::string s;
    s += "; Written by mkinstall init. Review the lines marked \"review:\", then run\r\n"
         "; mkinstall check on this folder. The reference is docs/setup-inf.md.\r\n"
         "\r\n[CopyFiles]\r\n";
    for (const fs::path& file : files) {
        std::error_code error;
        s += "%0\\" + Windows(file) + ",%1\\" + Windows(file) + "," +
             std::to_string(fs::file_size(root / file, error)) + "\r\n";
    }
    s += "\r\n[CreateDirs]\r\n%1\r\n";
    for (const fs::path& dir : directories)
        s += "%1\\" + Windows(dir) + "\r\n";
    if (hasRemover)
        s += "%7\\" + name + "\r\n";
    else
        s += "; A program group for shortcuts: %7\\" + name + "\r\n";
    s += "\r\n[CreateShortcuts]\r\n"
         "; target,link,description, for example (the group must be made above):\r\n"
         "; %1\\" +
         (program.empty() ? std::string("program.exe") : program) + ",%7\\" + name + "\\" + name +
         ".lnk," + name + "\r\n";
    if (hasRemover) {
        // The uninstaller's shortcut, and the entry Windows lists among installed programs.
        std::string key = "HKLM,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
        s += "%1\\remove.exe,%7\\" + name + "\\Uninstall " + name + ".lnk,Uninstall " + name +
             "\r\n"
             "\r\n[AddRegistryKeys]\r\n" +
             key +
             "\r\n"
             "\r\n[AddRegistryValues]\r\n"
             "; review: the version and the publisher Windows shows\r\n" +
             key + ",DisplayName,1," + name + "\r\n" + key +
             ",UninstallString,1,\"%1\\remove.exe\"\r\n" + key +
             ",QuietUninstallString,1,\"%1\\remove.exe\" /S\r\n" + key +
             ",DisplayVersion,1,1.0\r\n" + key + ",Publisher,1," + name + "\r\n" + key +
             ",EstimatedSize,1," + std::to_string((totalBytes + 1023) / 1024) + "\r\n";
    }
    s += "\r\n[Private]\r\n"
         "; review: the name the wizard shows, and the name with its version\r\n"
         "ApplicationName=" +
         name +
         "\r\n"
         "ApplicationNameVer=" +
         name +
         " 1.0\r\n"
         "; review: the destination proposed to the user\r\n"
         "DefaultDirectory=%4\\" +
         name +
         "\r\n"
         "; review: where the remove log is kept (the uninstaller's input)\r\n"
         "SaveRemoveLog=%1\\remove.log\r\n";
    if (!readme.empty())
        s += "; review: the read-me offered at the finish\r\nViewReadme=%1\\" + readme + "\r\n";
    if (programs == 1)
        s += "; review: the program offered at the finish\r\nRunProgram=%1\\" + program + "\r\n";
    if (!WriteText(script, s, &error))
        return fail(error);
    printf("mkinstall: wrote %s (%zu files, %zu directories)%s; review the lines marked "
           "\"review:\"\n",
           script.c_str(), files.size(), directories.size(),
           hasLicense ? "" : " and a placeholder license.txt");
    // A folder too large for one script, or with names too long for the user's paths, is said
    // now rather than at pack time.
    return PrintDiagnostics(CheckPackageFolder(directory, {}), stderr) > 0 ? 1 : 0;
}
