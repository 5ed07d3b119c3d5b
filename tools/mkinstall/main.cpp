// mkinstall: packs a folder into an install package, writes and checks the script that goes with
// it, and lists, extracts or verifies packages with the stub's own core. This file is the command
// line: the usage, and one entry per verb that reads the verb's arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "elevation.h"
#include "init_script.h"
#include "manifest.h"
#include "pack.h"
#include "programs.h"
#include "read.h"
#include "script_check.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>; // the verb, then its own arguments

// The usage printed for any command line that is refused; Help prints it too, followed by the
// longer notes.
const char kUsage[] = "usage: mkinstall pack DIR -o PACKAGE.exe [--arch x86|x64] [--stub FILE] "
                      "[--setup FILE] [--remove FILE]\n"
                      "                      [--compress gzip|xz] [--level N]\n"
                      "                      [--codepage N] [-q|-v] [--no-check]\n"
                      "                      [--elevation admin|highest|user]\n"
                      "                      [--sign-cert CERT --sign-key KEY [--timestamp URL]]\n"
                      "       mkinstall init DIR [--name NAME] [--version VERSION] [--per-file]\n"
                      "                      [--force]\n"
                      "       mkinstall check DIR [--codepage N]\n"
                      "       mkinstall manifest PACKAGE --id PUBLISHER.APP --url URL -o DIR\n"
                      "                      [--winget] [--choco] [--version VERSION]\n"
                      "                      [--publisher TEXT] [--name TEXT] [--license TEXT]\n"
                      "                      [--short-description TEXT]\n"
                      "       mkinstall list PACKAGE\n"
                      "       mkinstall info PACKAGE\n"
                      "       mkinstall extract PACKAGE DIR\n"
                      "       mkinstall verify PACKAGE [--ca-file FILE]\n";

// Returns 2, the exit status for a command line that could not be read. The verbs return this
// whenever ReadArguments, a number or a required option fails.
int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

// What the user asked for: the usage on standard output, and success.
int Help(const Arguments&) {
    // Standard output and status 0 here, where Usage writes standard error and returns 2.
    fputs(kUsage, stdout);
    fputs("\npack options:\n"
          "  -o PACKAGE      the package to write (not inside DIR)\n"
          "  --arch x86|x64  the stub and Setup.exe of that architecture (default x86, which runs\n"
          "                  on every Windows; the stub's own when --stub is given)\n"
          "  --stub FILE     another stub; --setup FILE another Setup.exe; --remove FILE\n"
          "                  another remove.exe, added when setup.inf installs %0\\remove.exe\n"
          "                  and DIR has none\n"
          "  --compress gzip|xz\n"
          "                  the payload: gzip (the default, the fastest to install) or xz (the\n"
          "                  smallest package; the stub needs up to 64 MiB of memory for it)\n"
          "  --level N       gzip: compression level 0..12 (default 12; a payload of more than\n"
          "                  256 MiB of tar is compressed as a stream, at zlib's level 9 at\n"
          "                  most); xz: the preset 0..9 (default 9), always in its extreme\n"
          "                  variant, with the dictionary sized to the payload up to 64 MiB\n"
          "  --codepage N    the Windows code page setup.inf and license.txt are saved in when\n"
          "                  they are not UTF-8 (default 1252): the package carries them\n"
          "                  converted to UTF-8; names are UTF-8 as the folder has them\n"
          "  --elevation admin|highest|user\n"
          "                  what the package asks for when started: an administrator (admin,\n"
          "                  the default: setup writes Program Files and HKLM), the highest the\n"
          "                  user has (highest), or nothing (user: a script that writes only HKCU\n"
          "                  and the user's folders)\n"
          "  --sign-cert CERT --sign-key KEY\n"
          "                  sign the package (Authenticode, SHA-256, with osslsigncode): the\n"
          "                  certificate, or its chain, and its private key, PEM or DER\n"
          "  --timestamp URL have the signature time-stamped by this RFC 3161 server\n"
          "  -q              no summary line; -v every entry as it is packed\n"
          "  --no-check      pack even when check finds errors in setup.inf or license.txt\n"
          "SOURCE_DATE_EPOCH, when set, is the latest file time a package records.\n"
          "Options may stand before or after the operands; -- ends the options.\n"
          "\ninit writes DIR/setup.inf for the files in DIR (refused when one exists, unless\n"
          "--force) and a placeholder license.txt when there is none: one line per file at\n"
          "the top and one whole-folder line (%0\\dir\\*,%1\\dir) per folder, or one line per\n"
          "file with --per-file. --name NAME names the application, its program group, its\n"
          "shortcuts and its uninstall entry (default: the folder's name). The uninstaller is\n"
          "the kit's remove.exe, which pack adds as it adds Setup.exe. Symbolic links are\n"
          "skipped and named. The uninstall entry gets its version from --version (default\n"
          "1.0), its InstallLocation, and its EstimatedSize, NoModify and NoRepair as numbers.\n"
          "check reports what would fail or surprise on the user's machine, as\n"
          "FILE:LINE: error: or warning: lines on stderr, then one line on stdout that sums\n"
          "them up (setup.inf: no errors, 0 warnings); exit 1 when there are errors. It\n"
          "reads setup.inf and license.txt as the package will carry them (--codepage as for\n"
          "pack).\n"
          "\nmanifest writes what winget and Chocolatey need to install PACKAGE unattended:\n"
          "DIR/winget/ID.yaml, ID.installer.yaml and ID.locale.en-US.yaml (manifest 1.10.0),\n"
          "DIR/chocolatey/ID.nuspec and tools/chocolateyInstall.ps1, chocolateyUninstall.ps1\n"
          "(both stores unless --winget or --choco names one). It reads the package: its\n"
          "architecture, its elevation, and the uninstall entry and [Private] License and\n"
          "ShortDescription of its setup.inf. --url is where the stores download PACKAGE.\n"
          "--version, --publisher and --name override what the entry says for the stores'\n"
          "pages (AppsAndFeaturesEntries stay the entry's own); --license and\n"
          "--short-description stand for the [Private] keys. A value the stores require and\n"
          "the package lacks is an error naming the script line that gives it.\n"
          "\nverify options:\n"
          "  --ca-file FILE  the certificates to trust (default: the system's bundle)\n",
          stdout);
    return 0;
}

int Version(const Arguments&) {
    printf("mkinstall %s\n", KIT_VERSION);
    return 0;
}

// A verb's command line read apart: its operands in order, and the options it knows wherever
// they stand among them (the last of a repeated option counts). "--" ends the options, for an
// operand that starts with "-".
struct Parsed {
    // Positional arguments in the order given, the verb itself left out.
    std::vector<std::string> operands;
    // Keyed by the option as typed, so a later occurrence overwrites an earlier one. Presence of a
    // switch is tested with count().
    std::map<std::string, std::string> options; // a switch maps to ""
};

// The options one verb accepts; ReadArguments refuses a name that is in neither list.
struct OptionSet {
    std::initializer_list<const char*> switches; // options without a value
    std::initializer_list<const char*> valued;   // options followed by their value
};

// False when an option is not one of the verb's or its value is missing.
bool ReadArguments(const Arguments& args, const OptionSet& known, Parsed* parsed) {
    // Exact, case-sensitive match against a list of option names; no prefix or --opt=value form is
    // accepted.
    auto among = [](const std::string& arg, std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return arg == name; });
    };
    bool optionsEnded = false;
    // Starts at 1 because args[0] is the verb, which main has already matched.
    for (size_t at = 1; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // An empty argument, one not starting with '-', or a lone '-' is an operand. After '--'
        // every argument is an operand, including a second '--'.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            parsed->operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (among(arg, known.switches)) {
            parsed->options[arg] = "";
        } else if (among(arg, known.valued) && at + 1 < args.size()) {
            parsed->options[arg] = args[++at];
        } else {
            // An unknown option, or a valued one without its value, stops the reading; every
            // caller answers with Usage.
            return false;
        }
    }
    // For "pack dir -o out.exe -q" the result is operands {dir} and options {-o: out.exe, -q: ""}.
    return true;
}

// The value of an option given, or `fallback`.
std::string OptionValue(const Parsed& parsed, const char* name, const std::string& fallback = "") {
    auto found = parsed.options.find(name);
    return found == parsed.options.end() ? fallback : found->second;
}

// A whole number from low to high, the whole of value.
bool ReadNumber(const std::string& value, long low, long high, int* number) {
    // strtol in base 10; end is left just past the last digit it read.
    char* end = nullptr;
    long parsed = strtol(value.c_str(), &end, 10);
    // Empty text is refused explicitly because strtol reads nothing and leaves *end at the
    // terminator. "12x" fails on *end. The range is checked on the long before narrowing to int,
    // so against 0..12 "13" fails and "7" sets 7.
    if (value.empty() || *end != 0 || parsed < low || parsed > high)
        return false;
    *number = static_cast<int>(parsed);
    return true;
}

// The reading verbs: the package, then the folder extract writes into.
int ReadVerb(const Arguments& args, ReadMode mode, size_t operands) {
    Parsed parsed;
    // No options are known here, so any argument starting with '-' (other than '-' and '--')
    // prints the usage. list and info take one operand, extract two.
    if (!ReadArguments(args, {}, &parsed) || parsed.operands.size() != operands)
        return Usage();
    const std::string& package = parsed.operands[0];
    // Only extract passes a second operand, the destination folder; the others pass nullptr. The
    // pointer refers into parsed, which outlives the call.
    return ReadPackage(package, mode, operands > 1 ? parsed.operands[1].c_str() : nullptr);
}

int List(const Arguments& args) {
    return ReadVerb(args, ReadMode::kList, 1);
}

int Info(const Arguments& args) {
    return ReadVerb(args, ReadMode::kInfo, 1);
}

int Extract(const Arguments& args) {
    return ReadVerb(args, ReadMode::kExtract, 2);
}

int Verify(const Arguments& args) {
    Parsed parsed;
    // verify takes one package and an optional --ca-file; OptionValue yields "" when that option
    // is absent.
    if (!ReadArguments(args, {{}, {"--ca-file"}}, &parsed) || parsed.operands.size() != 1)
        return Usage();
    return VerifyPackage(parsed.operands[0], OptionValue(parsed, "--ca-file"));
}

int Check(const Arguments& args) {
    Parsed parsed;
    CheckOptions check;
    // The code page defaults to 1252 when --codepage is absent. Any value must be a whole number
    // in 1..65535 that KnownCodePage accepts, or the usage is printed.
    if (!ReadArguments(args, {{}, {"--codepage"}}, &parsed) || parsed.operands.size() != 1 ||
        !ReadNumber(OptionValue(parsed, "--codepage", "1252"), 1, 65535, &check.codepage) ||
        !KnownCodePage(check.codepage))
        return Usage();
    const std::string& directory = parsed.operands[0];
    // Checked here so that a missing folder gets its own message through Fail rather than a list
    // of diagnostics.
    if (!fs::is_directory(directory))
        return Fail(directory + " is not a directory");
    std::vector<Diagnostic> diagnostics = CheckPackageFolder(directory, check);
    // Diagnostics go to standard error and the one-line summary to standard output. The exit
    // status is 1 only when PrintDiagnostics counted an error; warnings alone give 0.
    int errors = PrintDiagnostics(diagnostics, stderr);
    PrintCheckSummary(diagnostics, stdout);
    return errors > 0 ? 1 : 0;
}

int Init(const Arguments& args) {
    Parsed parsed;
    // init knows two switches and two valued options, and takes exactly one operand, the folder.
    if (!ReadArguments(args, {{"--force", "--per-file"}, {"--name", "--version"}}, &parsed) ||
        parsed.operands.size() != 1)
        return Usage();
    InitOptions init;
    init.force = parsed.options.count("--force") > 0;
    init.perFile = parsed.options.count("--per-file") > 0;
    init.name = OptionValue(parsed, "--name");
    // When --version is absent, the fallback is InitOptions' own default.
    init.version = OptionValue(parsed, "--version", init.version);
    // An explicitly empty --name is refused, because InitScript takes an empty name to mean the
    // folder's name. An empty version can only come from --version "", and is refused too.
    if ((parsed.options.count("--name") && init.name.empty()) || init.version.empty())
        return Usage();
    // Both architectures' default remove.exe are passed; InitScript marks the uninstaller present
    // if either exists and counts the larger in the installed size.
    init.uninstallers = {DefaultProgram("remove.exe", "x86"), DefaultProgram("remove.exe", "x64")};
    return InitScript(parsed.operands[0], init);
}

int Manifest(const Arguments& args) {
    // Eight valued options, and two switches that choose the stores.
    const OptionSet known = {{"--winget", "--choco"},
                             {"--id", "--url", "-o", "--version", "--publisher", "--name",
                              "--license", "--short-description"}};
    Parsed parsed;
    if (!ReadArguments(args, known, &parsed) || parsed.operands.size() != 1)
        return Usage();
    ManifestOptions manifest;
    manifest.package = parsed.operands[0];
    manifest.id = OptionValue(parsed, "--id");
    manifest.url = OptionValue(parsed, "--url");
    manifest.output = OptionValue(parsed, "-o");
    manifest.version = OptionValue(parsed, "--version");
    manifest.publisher = OptionValue(parsed, "--publisher");
    manifest.name = OptionValue(parsed, "--name");
    manifest.license = OptionValue(parsed, "--license");
    manifest.shortDescription = OptionValue(parsed, "--short-description");
    bool winget = parsed.options.count("--winget") > 0, choco = parsed.options.count("--choco") > 0;
    // With neither switch or both, both stores are written; one switch alone writes only its
    // store. For example, --winget alone gives winget true and choco false.
    manifest.winget = winget || !choco;
    manifest.choco = choco || !winget;
    // The id, the download URL and the output folder are required; the other texts may stay empty.
    if (manifest.id.empty() || manifest.url.empty() || manifest.output.empty())
        return Usage();
    return WriteManifests(manifest);
}

// The pack options that take a text as it is.
std::string* TextOption(const std::string& name, PackOptions* options) {
    // A pointer to the PackOptions field that takes the value unchanged, or nullptr for the
    // options ReadPackOption reads itself.
    if (name == "-o")
        return &options->output;
    if (name == "--stub")
        return &options->stub;
    if (name == "--setup")
        return &options->setup;
    if (name == "--remove")
        return &options->remover;
    if (name == "--sign-cert")
        return &options->sign.certificate;
    if (name == "--sign-key")
        return &options->sign.key;
    if (name == "--timestamp")
        return &options->sign.timestamp;
    return nullptr;
}

// One option pack was given, into *options; false when its value is out of its range.
bool ReadPackOption(const std::string& name, const std::string& value, PackOptions* options) {
    // Text options are stored as given, with no check of their content here.
    if (std::string* text = TextOption(name, options)) {
        *text = value;
        return true;
    }
    // These three lines run for every option, but only the matching name changes its flag.
    // --no-check clears check, and every other name leaves it as it was.
    options->quiet |= name == "-q";
    options->verbose |= name == "-v";
    options->check &= name != "--no-check";
    // 0..12 is accepted here whatever the compressor; PackVerb narrows xz to 0..9 once every
    // option is read.
    if (name == "--level")
        return ReadNumber(value, 0, 12, &options->level);
    if (name == "--codepage")
        return ReadNumber(value, 1, 65535, &options->codepage) && KnownCodePage(options->codepage);
    if (name == "--compress") {
        // The compression is set before the value is validated: anything but "xz" leaves gzip. A
        // value other than xz or gzip then returns false, and the verb refuses it.
        options->compression = value == "xz" ? Compression::kXz : Compression::kGzip;
        return value == "xz" || value == "gzip";
    }
    if (name == "--arch") {
        options->arch = value;
        return value == "x86" || value == "x64";
    }
    if (name == "--elevation") {
        options->elevation = value;
        // Valid when ExecutionLevelOf knows the word; the stored value is the text itself.
        return ExecutionLevelOf(value) != nullptr;
    }
    // The switches -q, -v and --no-check end here and succeed.
    return true;
}

int PackVerb(const Arguments& args) {
    const OptionSet known = {{"-q", "-v", "--no-check"},
                             {"-o", "--stub", "--setup", "--remove", "--sign-cert", "--sign-key",
                              "--timestamp", "--level", "--codepage", "--compress", "--arch",
                              "--elevation"}};
    Parsed parsed;
    if (!ReadArguments(args, known, &parsed) || parsed.operands.size() != 1)
        return Usage();
    PackOptions options;
    options.directory = parsed.operands[0];
    // The map gives the options back in name order, not command-line order. Each option sets only
    // its own field, so the order does not change the result, and a repeated option has already
    // been reduced to its last value.
    for (const auto& [name, value] : parsed.options) {
        if (!ReadPackOption(name, value, &options))
            return Usage();
    }
    // The package path is the only option pack requires.
    if (options.output.empty())
        return Usage();
    // The xz presets end at 9; the levels above are libdeflate's.
    if (options.compression == Compression::kXz && options.level > 9)
        return Usage();
    // A certificate and its key sign together; a time-stamp needs a signature.
    const SignOptions& sign = options.sign;
    if (sign.certificate.empty() != sign.key.empty() ||
        (sign.certificate.empty() && !sign.timestamp.empty()))
        return Usage();
    return Pack(options);
}

// A verb's name as it must appear first on the command line, and the function that reads the rest
// of its arguments.
struct Verb {
    const char* name;
    int (*run)(const Arguments& args);
};

// Searched in order for an exact match. --help, -h and --version sit among the verbs, so they are
// recognised only as the first argument.
constexpr Verb kVerbs[] = {
    {"--help", Help},     {"-h", Help},       {"--version", Version}, {"pack", PackVerb},
    {"init", Init},       {"check", Check},   {"list", List},         {"info", Info},
    {"extract", Extract}, {"verify", Verify}, {"manifest", Manifest},
};

} // namespace

int main(int argc, char** argv) {
    // The program name is dropped; args[0] is the verb, and each verb receives the whole vector
    // with the verb at its start.
    Arguments args(argv + 1, argv + argc);
    for (const Verb& verb : kVerbs) {
        if (!args.empty() && args[0] == verb.name)
            return verb.run(args);
    }
    // With no argument, or a first one that no verb matches, the usage is printed and the exit
    // status is 2.
    return Usage();
}
