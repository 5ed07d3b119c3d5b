// mkinstall: packs a folder into an install package, writes and checks the script that goes with
// it, and lists, extracts or verifies packages with the stub's own core. This file is the command
// line: the usage, and one entry per verb that reads the verb's arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "elevation.h"
#include "init_script.h"
#include "pack.h"
#include "programs.h"
#include "read.h"
#include "script_check.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>; // the verb, then its own arguments

const char kUsage[] = "usage: mkinstall pack DIR -o PACKAGE.exe [--arch x86|x64] [--stub FILE] "
                      "[--setup FILE] [--compress gzip|xz] [--level N]\n"
                      "                      [--codepage N] [-q|-v] [--no-check]\n"
                      "                      [--elevation admin|highest|user]\n"
                      "                      [--sign-cert CERT --sign-key KEY [--timestamp URL]]\n"
                      "       mkinstall init DIR [--force]\n"
                      "       mkinstall check DIR [--codepage N]\n"
                      "       mkinstall list PACKAGE\n"
                      "       mkinstall info PACKAGE\n"
                      "       mkinstall extract PACKAGE DIR\n"
                      "       mkinstall verify PACKAGE [--ca-file FILE]\n";

int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

// What the user asked for: the usage on standard output, and success.
int Help(const Arguments&) {
    fputs(kUsage, stdout);
    fputs("\npack options:\n"
          "  -o PACKAGE      the package to write (not inside DIR)\n"
          "  --arch x86|x64  the stub and Setup.exe of that architecture (default x86, which runs\n"
          "                  on every Windows; the stub's own when --stub is given)\n"
          "  --stub FILE     another stub; --setup FILE another Setup.exe\n"
          "  --compress gzip|xz\n"
          "                  the payload: gzip (the default, the fastest to install) or xz (the\n"
          "                  smallest package; the stub needs up to 64 MiB of memory for it)\n"
          "  --level N       gzip: compression level 0..12 (default 12; a payload of more than\n"
          "                  256 MiB of tar is compressed as a stream, at zlib's level 9 at\n"
          "                  most); xz: the preset 0..9 (default 9), always in its extreme\n"
          "                  variant, with the dictionary sized to the payload up to 64 MiB\n"
          "  --codepage N    the Windows ANSI code page the users' systems read file names in\n"
          "                  (default 1252); names are converted to it from UTF-8\n"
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
          "\ninit writes DIR/setup.inf for the files in DIR (refused when one exists, unless\n"
          "--force) and a placeholder license.txt when there is none.\n"
          "check reports what would fail or surprise on the user's machine, as\n"
          "FILE:LINE: error: or warning: lines on stderr; exit 1 when there are errors.\n"
          "\nverify options:\n"
          "  --ca-file FILE  the certificates to trust (default: the system's bundle)\n",
          stdout);
    return 0;
}

int Version(const Arguments&) {
    printf("mkinstall %s\n", KIT_VERSION);
    return 0;
}

int List(const Arguments& args) {
    return args.size() == 2 ? ReadPackage(args[1], ReadMode::kList) : Usage();
}

int Info(const Arguments& args) {
    return args.size() == 2 ? ReadPackage(args[1], ReadMode::kInfo) : Usage();
}

int Extract(const Arguments& args) {
    return args.size() == 3 ? ReadPackage(args[1], ReadMode::kExtract, args[2].c_str()) : Usage();
}

int Verify(const Arguments& args) {
    if (args.size() == 2)
        return VerifyPackage(args[1], "");
    if (args.size() == 4 && args[2] == "--ca-file")
        return VerifyPackage(args[1], args[3]);
    return Usage();
}

int Check(const Arguments& args) {
    CheckOptions check;
    bool codepageGiven = args.size() == 4 && args[2] == "--codepage";
    if (codepageGiven)
        check.codepage = atoi(args[3].c_str());
    if ((args.size() != 2 && !codepageGiven) || !KnownCodePage(check.codepage))
        return Usage();
    if (!fs::is_directory(args[1]))
        return Fail(args[1] + " is not a directory");
    return PrintDiagnostics(CheckPackageFolder(args[1], check), stderr) > 0 ? 1 : 0;
}

int Init(const Arguments& args) {
    bool force = args.size() == 3 && args[2] == "--force";
    if (args.size() != 2 && !force)
        return Usage();
    return InitScript(args[1], force, DefaultProgram("remove.exe", "x86"));
}

// A whole number from low to high, the whole of value.
bool ReadNumber(const std::string& value, long low, long high, int* number) {
    char* end = nullptr;
    long parsed = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != 0 || parsed < low || parsed > high)
        return false;
    *number = static_cast<int>(parsed);
    return true;
}

// The pack options that take a text as it is.
std::string* TextOption(const std::string& name, PackOptions* options) {
    if (name == "-o")
        return &options->output;
    if (name == "--stub")
        return &options->stub;
    if (name == "--setup")
        return &options->setup;
    if (name == "--sign-cert")
        return &options->sign.certificate;
    if (name == "--sign-key")
        return &options->sign.key;
    if (name == "--timestamp")
        return &options->sign.timestamp;
    return nullptr;
}

// One option, or the folder, at args[*at]; an option's value moves *at on. False when it is not
// one pack knows, lacks its value or has one out of its range.
bool ReadPackOption(const Arguments& args, size_t* at, PackOptions* options) {
    const std::string& arg = args[*at];
    if (arg == "-q" || arg == "-v" || arg == "--no-check") {
        options->quiet |= arg == "-q";
        options->verbose |= arg == "-v";
        options->check &= arg != "--no-check";
        return true;
    }
    std::string* text = TextOption(arg, options);
    bool number = arg == "--level" || arg == "--codepage";
    if (!text && !number && arg != "--arch" && arg != "--elevation" && arg != "--compress") {
        // Not an option: the folder, once.
        if (!options->directory.empty() || (!arg.empty() && arg[0] == '-'))
            return false;
        options->directory = arg;
        return true;
    }
    if (*at + 1 == args.size())
        return false;
    const std::string& value = args[++*at];
    if (text) {
        *text = value;
        return true;
    }
    if (arg == "--level")
        return ReadNumber(value, 0, 12, &options->level);
    if (arg == "--codepage")
        return ReadNumber(value, 1, 65535, &options->codepage);
    if (arg == "--compress") {
        options->compression = value == "xz" ? Compression::kXz : Compression::kGzip;
        return value == "xz" || value == "gzip";
    }
    if (arg == "--arch") {
        options->arch = value;
        return value == "x86" || value == "x64";
    }
    options->elevation = value;
    return ExecutionLevelOf(value) != nullptr;
}

int PackVerb(const Arguments& args) {
    PackOptions options;
    for (size_t at = 1; at < args.size(); ++at) {
        if (!ReadPackOption(args, &at, &options))
            return Usage();
    }
    if (options.directory.empty() || options.output.empty())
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

struct Verb {
    const char* name;
    int (*run)(const Arguments& args);
};

constexpr Verb kVerbs[] = {
    {"--help", Help},     {"-h", Help},       {"--version", Version}, {"pack", PackVerb},
    {"init", Init},       {"check", Check},   {"list", List},         {"info", Info},
    {"extract", Extract}, {"verify", Verify},
};

} // namespace

int main(int argc, char** argv) {
    Arguments args(argv + 1, argv + argc);
    for (const Verb& verb : kVerbs) {
        if (!args.empty() && args[0] == verb.name)
            return verb.run(args);
    }
    return Usage();
}
