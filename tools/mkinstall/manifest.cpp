/*
 * Turns a packed installer into winget and Chocolatey manifests. WriteManifests runs a Collector
 * over the package. The Collector reads the package summary and its setup.inf, finds the uninstall
 * entry the script writes, and takes name, publisher, version, licence and description from that
 * entry, from [Private] or from the options. It checks each value against the stores' limits and
 * keeps every problem instead of stopping at the first. Only a Published record with no problem
 * reaches the writers: three YAML files for winget, and a nuspec plus install and uninstall
 * PowerShell scripts for Chocolatey, each value escaped by the quoting helper of its format.
 */
#include "manifest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "read.h"
#include "script.h"
#include "setup_state.h"
#include "tool.h"
#include "uninstall_entry.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

// Used in every winget file, in the schema address of its header and in its ManifestVersion field,
// so all three always carry the same version.
const char kManifestVersion[] = "1.10.0";
// Names the default locale in the version and locale manifests, and goes into the locale file's
// name.
const char kLocale[] = "en-US";

// A value the stores require or refuse, with the script line it concerns (0: none).
struct Problem {
    // Print leaves out the setup.inf location when this is 0 or less.
    int line;
    std::string text;
};

// What goes into the manifests, once every value has been found and judged.
struct Published {
    // chocoId is id in lower case and chocoVersion a copy of version; both are filled only by
    // Collect.
    std::string id, chocoId, version, chocoVersion, publisher, name, license, description;
    std::string arch, scope, elevation, sha256, url, packageFile;
    // The installer manifest takes ProductCode and AppsAndFeaturesEntries from this entry, and the
    // uninstall script takes its registry paths from it.
    UninstallEntry entry;
};

// Characters as the schemas count them: Unicode code points.
size_t CodePoints(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) counts as
    // 1. The count means something only for valid UTF-8, which callers check apart.
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

bool IsUtf8(const std::string& text) {
    return utf8::IsValid(text.data(), static_cast<uint32_t>(text.size()));
}

// The package's SHA-256 in upper-case hex, as both stores compare it with the download; "" when
// the file cannot be read.
std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // ok turns false when the file cannot be opened or the context cannot be had, and then no byte
    // is hashed.
    bool ok = in && context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    std::vector<char> piece(1 << 16);
    // The last read is usually short: gcount gives the bytes actually read, so a 70000-byte file
    // goes in as 65536 and then 4464. The loop ends once the read sets end of file.
    while (ok && in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        ok = EVP_DigestUpdate(context, piece.data(), static_cast<size_t>(in.gcount())) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // End of file also sets failbit, so only bad() tells a read error apart from a finished file.
    ok = ok && !in.bad() && EVP_DigestFinal_ex(context, digest, &length) == 1;
    // Freed on the failing paths too, before the result is built.
    EVP_MD_CTX_free(context);
    std::string hex;
    // When ok is false the loop never runs and "" comes back, which Collect reports. A SHA-256
    // gives 32 bytes, so 64 hex digits.
    for (unsigned i = 0; ok && i < length; ++i) {
        char byte[3];
        snprintf(byte, sizeof byte, "%02X", digest[i]);
        hex += byte;
    }
    return hex;
}

// A winget package identifier: two to eight parts joined by dots, each of 1 to 32 characters
// without blanks or any of \ / : * ? " < > |.
bool IsWingetIdentifier(const std::string& id) {
    // The whole identifier may hold at most 128 code points, on top of the 32 for each part.
    if (id.empty() || CodePoints(id) > 128 || !IsUtf8(id))
        return false;
    size_t parts = 0, start = 0;
    for (;;) {
        size_t dot = id.find('.', start);
        // For the last part dot is npos, so dot - start wraps around and substr takes the rest of
        // the string.
        std::string part = id.substr(start, dot - start);
        // An empty part catches a leading, trailing or doubled dot: "A..B" and ".A" both fail.
        if (part.empty() || CodePoints(part) > 32)
            return false;
        // Bytes from 0x80 up pass, so non-ASCII characters are allowed in a part.
        for (unsigned char c : part)
            if (c < 0x20 || c == ' ' || c == 0x7F || strchr("\\/:*?\"<>|", c))
                return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts >= 2 && parts <= 8;
}

// A Chocolatey package id: letters, digits, dots, hyphens and underscores, at most 100.
bool IsChocolateyId(const std::string& id) {
    // The 100 is counted in bytes. A leading or trailing dot is refused here, because the loop
    // below lets dots through anywhere.
    if (id.empty() || id.size() > 100 || id.front() == '.' || id.back() == '.')
        return false;
    for (char c : id)
        if (!isalnum(static_cast<unsigned char>(c)) && !strchr(".-_", c))
            return false;
    return true;
}

// A version Chocolatey takes: one to four numbers joined by dots, and an optional pre-release
// tag of letters, digits, dots and hyphens after a hyphen ("1.6.0-beta1").
bool IsChocolateyVersion(const std::string& version) {
    // Only the first hyphen splits the numbers from the tag; any later hyphen belongs to the tag.
    size_t hyphen = version.find('-');
    // With no hyphen, npos makes this the whole string.
    std::string numbers = version.substr(0, hyphen);
    int parts = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = numbers.find('.', start);
        std::string part = numbers.substr(start, dot - start);
        // At most 9 digits keeps each number below 10^9, within a 32-bit signed int. "1.6.0-beta1"
        // gives the parts 1, 6 and 0 and the tag "beta1", which starts with a letter, so it
        // passes; "1..2" fails on its empty part.
        if (part.empty() || part.size() > 9 ||
            part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (parts > 4)
        return false;
    if (hyphen == std::string::npos)
        return true;
    std::string tag = version.substr(hyphen + 1);
    // "1.6.0-" fails on its empty tag, and "1.0--rc" fails because its tag starts with a hyphen.
    return !tag.empty() && isalnum(static_cast<unsigned char>(tag[0])) &&
           tag.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
               std::string::npos;
}

// Lowers byte by byte. Used for the URL's scheme and for the Chocolatey id.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// An address the stores download from, as winget's schema takes one: http:// or https:// and at
// least one character more, on one line.
bool IsDownloadAddress(const std::string& url) {
    // Without "://", find gives npos and npos + 3 wraps to 2, so scheme is the first two
    // characters and never matches.
    std::string scheme = Lower(url.substr(0, url.find("://") + 3));
    // c >= 0 keeps the bytes of multi-byte characters out of the test where char is signed.
    bool control = std::any_of(url.begin(), url.end(),
                               [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; });
    return (scheme == "http://" || scheme == "https://") && url.size() > scheme.size() &&
           url.size() <= 2048 && IsUtf8(url) && !control;
}

// A YAML scalar in double quotes: always a string, whatever it looks like (1.0 stays "1.0").
std::string Yaml(const std::string& text) {
    // Quoting makes YAML read the value as a string, so a version like 1.0 or a name like yes is
    // not turned into a number or a boolean.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Escapes all five predefined entities, so the result fits both element text and a quoted
// attribute value.
std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A PowerShell string that expands nothing: in single quotes, each quote doubled. PowerShell takes
// the typographic single quotes (U+2018 to U+201B) for quotes too: left alone, one would end the
// string and let the rest of a URL or a key name run as code.
std::string PowerShell(const std::string& text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8. The i + 2 check keeps text[i + 2]
        // inside the string.
        bool typographic = text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
                           static_cast<unsigned char>(text[i + 2]) <= 0x9B;
        if (typographic) {
            std::string quote = text.substr(i, 3);
            // The three-byte quote is doubled like the ASCII one, so "it's" becomes 'it''s' and a
            // typographic quote stays a literal.
            out += quote + quote;
            i += 2;
            continue;
        }
        out += text[i];
        if (text[i] == '\'')
            out += '\'';
    }
    return out + "'";
}

// Turns each \n into \r\n. The input must hold bare \n, since a \r\n already there would become
// \r\r\n.
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The line an author adds to [AddRegistryValues] for a value of the entry.
std::string EntryLine(const UninstallEntry& entry, const char* name, const char* data) {
    // Type 1 is the string type EntryText asks for. Example:
    // "HKLM,SOFTWARE\...\Uninstall\MyApp,DisplayName,1,My App".
    return entry.root + "," + entry.key + "," + name + ",1," + data;
}

// Collect fills a Published from the options and the package and records each problem it finds.
// Print then reports them.
class Collector {
  public:
    explicit Collector(const ManifestOptions& options) : options_(options) {}
    bool Collect(Published* out);
    // Says every problem found, "mkinstall: setup.inf:LINE: text" for one of a script line.
    void Print() const;

  private:
    void Add(int line, const std::string& text) { problems_.push_back({line, text}); }
    void ReadScript(const PackageSummary& summary);
    // A text of the entry as the registry will hold it after every run, or "" with the problem
    // said when there is none: a value package managers match must not change with the machine.
    std::string EntryText(const char* name, bool required, const std::string& override,
                          const char* option, const char* example);
    std::string PrivateText(const char* key, const std::string& override, const char* option,
                            const char* example);
    void CheckLength(const char* what, const std::string& text, size_t low, size_t high);
    void FindScope(const std::string& elevation, Published* out);

    // Held by reference, so the options passed in must outlive the Collector.
    const ManifestOptions& options_;
    std::vector<Problem> problems_;
    // Stays default-constructed, with found unset, when the script cannot be read.
    UninstallEntry entry_;
};

// Empty text is left to the callers that require it, so a missing value is reported once. Example:
// a name of "A" has 1 code point, below the 2 the name needs.
void Collector::CheckLength(const char* what, const std::string& text, size_t low, size_t high) {
    size_t length = CodePoints(text);
    if (!text.empty() && (length < low || length > high))
        Add(0, std::string(what) + " \"" + Shown(text) + "\" has " + std::to_string(length) +
                   " characters; the stores take " + std::to_string(low) + " to " +
                   std::to_string(high));
}

std::string Collector::EntryText(const char* name, bool required, const std::string& override,
                                 const char* option, const char* example) {
    const EntryValue* value = entry_.Find(name);
    // Checks run in this order: a number-typed value is refused first, then a path variable, and
    // only then is non-empty data returned.
    if (value && value->kind == kValueNumber) {
        Add(value->line, std::string(name) + " is written as a number (type 4): Windows and the "
                                             "stores read it as a string; write type 1");
        return "";
    }
    if (value && HasPathVariable(value->data)) {
        Add(value->line, std::string(name) + " \"" + value->data +
                             "\" holds a path variable: the entry says something else on each "
                             "machine, so it cannot be published; write the text itself");
        return "";
    }
    if (value && !value->data.empty())
        return value->data;
    // A missing or empty value is a problem only when it is required and no option replaces it.
    // Either way "" comes back and the caller falls back on the option.
    if (required && override.empty())
        Add(entry_.line, "the uninstall entry has no " + std::string(name) +
                             ", which the stores require: add the line \"" +
                             EntryLine(entry_, name, example) +
                             "\" to [AddRegistryValues], or pass " + option);
    return "";
}

std::string Collector::PrivateText(const char* key, const std::string& override, const char* option,
                                   const char* example) {
    // An option wins without [Private] being read at all.
    if (!override.empty())
        return override;
    char value[kPathCapacity];
    ReadPrivateValue(key, "", value);
    // An empty first character means the key is absent or empty; the buffer is returned as a
    // string either way.
    if (!value[0])
        Add(0, std::string("no ") + key + ", which the stores require: add \"" + key + "=" +
                   example + "\" to [Private], or pass " + option);
    return value;
}

// Who may install it, from the level the package asks for when started; a package that asks for
// the highest level the user has installs for the machine or for the user as its entry says.
void Collector::FindScope(const std::string& elevation, Published* out) {
    RegistryRoot root = RootFromName(entry_.root.c_str());
    // admin, or highest with an HKLM entry, installs for the machine. highest with any other root
    // installs for the user, and both ask for elevation themselves.
    if (elevation == "admin" || (elevation == "highest" && root == kRootLocalMachine)) {
        out->scope = "machine";
        out->elevation = "elevatesSelf";
    } else if (elevation == "highest") {
        out->scope = "user";
        out->elevation = "elevatesSelf";
    } else if (elevation == "user") {
        out->scope = "user";
        // Run by an administrator's elevated process, it would install into that account.
        out->elevation = "elevationProhibited";
        if (root == kRootLocalMachine)
            Add(entry_.line, "the package asks for no elevation (--elevation user) but writes "
                             "its uninstall entry in HKLM, which only an administrator may "
                             "write: write it in HKCU, or pack it with --elevation admin");
    } else {
        // Any other value, including an empty one, leaves scope and elevation unset. Collect then
        // returns false, so they are never written.
        Add(0, "the package's stub has no elevation field: pack it with this kit's mkinstall");
    }
}

void Collector::ReadScript(const PackageSummary& summary) {
    ScriptResult read =
        DecodeScriptFile(summary.script.data(), static_cast<uint32_t>(summary.script.size()));
    if (read != kScriptRead) {
        Add(0, "setup cannot read the package's setup.inf (mkinstall check on its folder says "
               "why)");
        return;
    }
    // FindUninstallEntry picks the uninstall entry out of the registry value lines of the script
    // just decoded.
    entry_ = FindUninstallEntry(ReadRegistryValueLines());
}

bool Collector::Collect(Published* out) {
    PackageSummary summary;
    // Returns false with nothing added to problems_, so Print says nothing for this case.
    if (ReadPackageSummary(options_.package, &summary) != 0)
        return false;
    // An empty arch marks a bare payload.
    if (summary.arch.empty())
        Add(0, "a bare payload, not a package: the stores download and run the package itself");
    else if (!summary.hasScript)
        Add(0, "the package holds no setup.inf");
    else
        ReadScript(summary);
    // Said only when nothing failed before, since an unread script also leaves entry_ unfound.
    if (problems_.empty() && !entry_.found)
        Add(0, "setup.inf writes no uninstall entry, which the stores recognise an installation "
               "by: add [AddRegistryValues] lines for HKLM,SOFTWARE\\Microsoft\\Windows\\"
               "CurrentVersion\\Uninstall\\<name> (DisplayName, DisplayVersion, Publisher, "
               "UninstallString, QuietUninstallString, InstallLocation); mkinstall init writes "
               "them");
    // Stops before the value checks when the package itself cannot be used. From here on, every
    // problem is gathered before returning.
    if (!problems_.empty())
        return false;
    out->entry = entry_;
    out->arch = summary.arch;
    FindScope(summary.elevation, out);
    // The entry's texts go into AppsAndFeaturesEntries as they are; the options override only
    // what the stores show and the version they publish.
    std::string name = EntryText("DisplayName", true, options_.name, "--name", "My App");
    std::string publisher =
        EntryText("Publisher", true, options_.publisher, "--publisher", "My Company");
    std::string version = EntryText("DisplayVersion", true, options_.version, "--version", "1.0");
    // The entry's own texts need at least 1 code point here; the published name and publisher need
    // 2 below.
    CheckLength("the uninstall entry's DisplayName", name, 1, 256);
    CheckLength("the uninstall entry's Publisher", publisher, 1, 256);
    CheckLength("the uninstall entry's DisplayVersion", version, 1, 128);
    const EntryValue* quiet = entry_.Find("QuietUninstallString");
    // Only Chocolatey needs QuietUninstallString, since its uninstall script runs that command.
    if (options_.choco && (!quiet || quiet->data.empty()))
        Add(entry_.line, "the uninstall entry has no QuietUninstallString, which Chocolatey "
                         "uninstalls by: add the line \"" +
                             EntryLine(entry_, "QuietUninstallString", "\"%1\\remove.exe\" /S") +
                             "\" to [AddRegistryValues]");
    out->name = options_.name.empty() ? name : options_.name;
    out->publisher = options_.publisher.empty() ? publisher : options_.publisher;
    out->version = options_.version.empty() ? version : options_.version;
    out->license = PrivateText("License", options_.license, "--license", "Proprietary");
    out->description = PrivateText("ShortDescription", options_.shortDescription,
                                   "--short-description", "What the application does");
    // Computed once so the Chocolatey check below is skipped when the version already failed here,
    // leaving one message per bad version.
    std::string versionProblem = PackageVersionProblem(out->version);
    // An empty version was already reported by EntryText, so it is skipped here.
    if (!out->version.empty() && !versionProblem.empty())
        Add(0, "the version \"" + Shown(out->version) + "\" " + versionProblem);
    CheckLength("the name", out->name, 2, 256);
    CheckLength("the publisher", out->publisher, 2, 256);
    CheckLength("the licence", out->license, 3, 512);
    CheckLength("the short description", out->description, 3, 256);
    CheckLength("the uninstall entry's key name", entry_.id, 1, 255);
    for (const std::string* text :
         {&out->name, &out->publisher, &out->license, &out->description}) {
        bool control = std::any_of(text->begin(), text->end(),
                                   [](char c) { return (c > 0 && c < 0x20) || c == 0x7F; });
        if (!IsUtf8(*text) || control)
            Add(0, "\"" + Shown(*text) +
                       "\" is no text the stores take: not UTF-8, or with a "
                       "control character");
    }
    // The identifier comes only from the options, never from the entry.
    out->id = options_.id;
    if (options_.winget && !IsWingetIdentifier(out->id))
        Add(0, "--id " + Shown(out->id) +
                   " is no winget identifier: two to eight parts joined by dots (Publisher.App), "
                   "each of 1 to 32 characters without blanks or \\ / : * ? \" < > |");
    // "MyCompany.MyApp" becomes "mycompany.myapp", and that is the id checked and written for
    // Chocolatey.
    out->chocoId = Lower(out->id);
    out->chocoVersion = out->version;
    if (options_.choco && !IsChocolateyId(out->chocoId))
        Add(0, "--id " + Shown(out->id) +
                   " is no Chocolatey id: letters, digits, dots, hyphens and underscores");
    if (options_.choco && !out->version.empty() && versionProblem.empty() &&
        !IsChocolateyVersion(out->version))
        Add(0, "the version \"" + out->version +
                   "\" is not one Chocolatey takes (up to four numbers and an optional "
                   "-prerelease tag, such as 1.6.0-beta1): pass --version with one, or write "
                   "--winget alone");
    out->url = options_.url;
    // Checked whichever store is chosen, since both manifests carry the URL.
    if (!IsDownloadAddress(out->url))
        Add(0, "--url " + Shown(out->url) +
                   " is no download address: http:// or https:// and more, up to 2048 "
                   "characters, none of them a control character");
    // Only the file name goes into the headers the writers add.
    out->packageFile = fs::path(options_.package).filename().string();
    // The hash covers the file as it lies now, so the file at the URL must be these same bytes.
    out->sha256 = FileSha256(options_.package);
    if (out->sha256.empty())
        Add(0, "cannot read " + options_.package + " for its SHA-256");
    return problems_.empty();
}

void Collector::Print() const {
    for (const Problem& problem : problems_) {
        if (problem.line > 0)
            fprintf(stderr, "mkinstall: setup.inf:%d: %s\n", problem.line, problem.text.c_str());
        else
            fprintf(stderr, "mkinstall: %s\n", problem.text.c_str());
    }
}

std::string Header(const char* schema, const Published& p) {
    // Example: "installer" gives ...winget-manifest.installer.1.10.0.schema.json.
    return std::string("# yaml-language-server: $schema=https://aka.ms/winget-manifest.") + schema +
           "." + kManifestVersion + ".schema.json\n# Written by mkinstall manifest from " +
           p.packageFile + ".\n\n";
}

std::string VersionManifest(const Published& p) {
    // Ties the identifier and version to the default locale named in the locale file.
    return Header("version", p) + "PackageIdentifier: " + Yaml(p.id) +
           "\nPackageVersion: " + Yaml(p.version) + "\nDefaultLocale: " + kLocale +
           "\nManifestType: version\nManifestVersion: " + kManifestVersion + "\n";
}

std::string LocaleManifest(const Published& p) {
    // Publisher and name here are the published ones, which options may override, unlike those in
    // AppsAndFeaturesEntries.
    return Header("defaultLocale", p) + "PackageIdentifier: " + Yaml(p.id) +
           "\nPackageVersion: " + Yaml(p.version) + "\nPackageLocale: " + kLocale +
           "\nPublisher: " + Yaml(p.publisher) + "\nPackageName: " + Yaml(p.name) +
           "\nLicense: " + Yaml(p.license) + "\nShortDescription: " + Yaml(p.description) +
           "\nManifestType: defaultLocale\nManifestVersion: " + kManifestVersion + "\n";
}

// The package's exit codes of a silent run (docs/unattended.md) that are not a plain success or
// failure.
struct ReturnCode {
    int code;
    const char* response;
};
// Written to ExpectedReturnCodes in this order; 0 and 3010 are not listed here.
constexpr ReturnCode kReturnCodes[] = {
    {1602, "cancelledByUser"},
    {1603, "contactSupport"}, // a step of the installation failed; its log says which
    {2, "invalidParameter"},  // a bad command line, or a script that cannot be read
    {1638, "downgrade"},      // an older version over a newer one
};

std::string InstallerManifest(const Published& p) {
    const UninstallEntry& e = p.entry;
    // Both silent modes pass the same /S. Scope is the value FindScope chose.
    std::string s = Header("installer", p) + "PackageIdentifier: " + Yaml(p.id) +
                    "\nPackageVersion: " + Yaml(p.version) +
                    "\nInstallerType: exe\nScope: " + p.scope +
                    "\nInstallModes:\n- interactive\n- silent\n- silentWithProgress\n"
                    "InstallerSwitches:\n"
                    "  Silent: \"/S\"\n"
                    "  SilentWithProgress: \"/S\"\n"
                    // /D= takes the rest of the command line, spaces and all; the log's path is
                    // quoted for the spaces a profile's folder may hold.
                    "  InstallLocation: \"/D=<INSTALLPATH>\"\n"
                    "  Log: " +
                    Yaml("/LOG=\"<LOGPATH>\"") + "\nExpectedReturnCodes:\n";
    for (const ReturnCode& r : kReturnCodes)
        s += "- InstallerReturnCode: " + std::to_string(r.code) +
             "\n  ReturnResponse: " + r.response + "\n";
    // 3010 (installed; a file in use is replaced at the restart) is a success and is listed there
    // only: winget's validation refuses a code that stands in both lists.
    s += "InstallerSuccessCodes:\n- 3010\n"
         // The package installs over the version before, which setup recognises by its entry.
         "UpgradeBehavior: install\n"
         "ElevationRequirement: " +
         p.elevation + "\nProductCode: " + Yaml(e.id) + "\nAppsAndFeaturesEntries:\n";
    std::string entry;
    // Builds one YAML list item: the first value present gets "- " and each later one two spaces.
    // With only Publisher present this gives "- Publisher: ..." and then "  ProductCode: ...".
    for (const char* name : {"DisplayName", "Publisher", "DisplayVersion"}) {
        const EntryValue* value = e.Find(name);
        if (value && !value->data.empty())
            entry +=
                std::string(entry.empty() ? "- " : "  ") + name + ": " + Yaml(value->data) + "\n";
    }
    // With none of the three present, ProductCode opens the item itself.
    s += entry + (entry.empty() ? "- " : "  ") + "ProductCode: " + Yaml(e.id) + "\n";
    // The hash goes in unquoted; it holds only hex digits.
    s += "Installers:\n- Architecture: " + p.arch + "\n  InstallerUrl: " + Yaml(p.url) +
         "\n  InstallerSha256: " + p.sha256 +
         "\nManifestType: installer\nManifestVersion: " + kManifestVersion + "\n";
    return s;
}

std::string Nuspec(const Published& p) {
    // The description fills both summary and description, with the licence added at the end. The
    // files line packs the two scripts written under tools.
    return Crlf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<!-- Written by mkinstall manifest from " +
                Xml(p.packageFile) +
                ". -->\n"
                "<package xmlns=\"http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd\">\n"
                "  <metadata>\n"
                "    <id>" +
                Xml(p.chocoId) + "</id>\n    <version>" + Xml(p.chocoVersion) +
                "</version>\n    <title>" + Xml(p.name) + "</title>\n    <authors>" +
                Xml(p.publisher) + "</authors>\n    <summary>" + Xml(p.description) +
                "</summary>\n    <description>" + Xml(p.description) +
                "\n\nLicence: " + Xml(p.license) +
                "</description>\n"
                "  </metadata>\n"
                "  <files>\n"
                "    <file src=\"tools\\**\" target=\"tools\" />\n"
                "  </files>\n"
                "</package>\n");
}

std::string ChocolateyInstall(const Published& p) {
    // "x64" picks Chocolatey's 64-bit keys; any other architecture gets the plain ones.
    bool x64 = p.arch == "x64";
    return Crlf("# Written by mkinstall manifest from " + p.packageFile +
                ".\n"
                "$ErrorActionPreference = 'Stop'\n"
                "\n"
                "$packageArgs = @{\n"
                "  packageName    = $env:ChocolateyPackageName\n"
                "  fileType       = 'exe'\n" +
                (x64 ? "  url64bit       = " : "  url            = ") + PowerShell(p.url) + "\n" +
                (x64 ? "  checksum64     = " : "  checksum       = ") + PowerShell(p.sha256) +
                "\n" + (x64 ? "  checksumType64 = 'sha256'\n" : "  checksumType   = 'sha256'\n") +
                "  silentArgs     = '/S'\n"
                "  validExitCodes = @(0, 3010)\n"
                "}\n"
                "\n"
                "Install-ChocolateyPackage @packageArgs\n");
}

// Where Windows keeps the entry the script writes: an x86 package's HKLM key lies under
// WOW6432Node on 64-bit Windows, and in the key itself on 32-bit Windows.
std::vector<std::string> EntryPaths(const Published& p) {
    const UninstallEntry& e = p.entry;
    bool machine = RootFromName(e.root.c_str()) == kRootLocalMachine;
    // The key is taken to begin with "Software\", nine characters that are cut and replaced by the
    // drive's own spelling. "SOFTWARE\Microsoft\...\Uninstall\MyApp" leaves
    // "Microsoft\...\Uninstall\MyApp".
    std::string below = e.key.substr(sizeof "Software\\" - 1);
    std::string drive = machine ? "HKLM:\\SOFTWARE\\" : "HKCU:\\Software\\";
    std::vector<std::string> paths;
    // The WOW6432Node path comes first so 64-bit Windows finds it. On 32-bit Windows it does not
    // exist and the script's Test-Path skips it.
    if (machine && p.arch == "x86")
        paths.push_back(drive + "WOW6432Node\\" + below);
    paths.push_back(drive + below);
    return paths;
}

std::string ChocolateyUninstall(const Published& p) {
    std::string keys;
    for (const std::string& path : EntryPaths(p))
        keys += (keys.empty() ? "" : ", ") + PowerShell(path);
    // Uses the first path that exists and has a non-empty QuietUninstallString. A quoted program
    // is split from its arguments; otherwise the split is at the first run of blanks.
    // "\"C:\Program Files\My App\remove.exe\" /S" gives the file C:\Program Files\My
    // App\remove.exe and the arguments /S.
    return Crlf(
        "# Written by mkinstall manifest from " + p.packageFile +
        ".\n"
        "# The package's uninstall entry names the uninstaller and its silent switch in its\n"
        "# QuietUninstallString.\n"
        "$ErrorActionPreference = 'Stop'\n"
        "\n"
        "$entry = @(" +
        keys +
        ") |\n"
        "  Where-Object { Test-Path -LiteralPath $_ } |\n"
        "  ForEach-Object { Get-ItemProperty -LiteralPath $_ } |\n"
        "  Where-Object { $_.QuietUninstallString } |\n"
        "  Select-Object -First 1\n"
        "if (-not $entry) {\n"
        "  Write-Warning \"$env:ChocolateyPackageName has no uninstall entry: it is not "
        "installed.\"\n"
        "  return\n"
        "}\n"
        "\n"
        "$command = $entry.QuietUninstallString.Trim()\n"
        "if ($command -match '^\"([^\"]+)\"\\s*(.*)$') {\n"
        "  $file, $arguments = $Matches[1], $Matches[2]\n"
        "} else {\n"
        "  $file, $arguments = $command -split '\\s+', 2\n"
        "}\n"
        "\n"
        "$packageArgs = @{\n"
        "  packageName    = $env:ChocolateyPackageName\n"
        "  fileType       = 'exe'\n"
        "  file           = $file\n"
        "  silentArgs     = \"$arguments\"\n"
        "  validExitCodes = @(0, 3010)\n"
        "}\n"
        "Uninstall-ChocolateyPackage @packageArgs\n");
}

bool WriteFile(const fs::path& path, const std::string& text) {
    std::error_code error;
    // A folder that cannot be made shows up as WriteText's failure below.
    fs::create_directories(path.parent_path(), error);
    std::string failure;
    if (!WriteText(path.string(), text, &failure)) {
        Fail(failure);
        return false;
    }
    printf("mkinstall: wrote %s\n", path.c_str());
    return true;
}

} // namespace

// Returns "" for an acceptable version, or a phrase that completes "the version "X" ...". UTF-8 is
// checked before code points are counted.
std::string PackageVersionProblem(const std::string& version) {
    if (version.empty())
        return "is empty";
    if (!IsUtf8(version))
        return "is not UTF-8";
    if (CodePoints(version) > 128)
        return "is over the 128 characters of a package version";
    for (unsigned char c : version)
        if (c < 0x20 || c == 0x7F || strchr("\\/:*?\"<>|", c))
            return "holds a character a package version cannot hold (\\ / : * ? \" < > | or a "
                   "control character)";
    return "";
}

int WriteManifests(const ManifestOptions& options) {
    Published p;
    Collector collector(options);
    bool collected = collector.Collect(&p);
    // On success problems_ is empty, so Print writes nothing.
    collector.Print();
    // Runs whether collection succeeded or not.
    ReleaseScript();
    if (!collected)
        return 1;
    const fs::path out = options.output;
    bool ok = true;
    if (options.winget) {
        const fs::path winget = out / "winget";
        // && stops at the first failed write, leaving later files unwritten; a winget failure also
        // skips the Chocolatey files.
        ok = ok && WriteFile(winget / (p.id + ".yaml"), VersionManifest(p)) &&
             WriteFile(winget / (p.id + ".installer.yaml"), InstallerManifest(p)) &&
             WriteFile(winget / (p.id + ".locale." + kLocale + ".yaml"), LocaleManifest(p));
    }
    if (options.choco) {
        const fs::path choco = out / "chocolatey";
        // PowerShell 5 reads a script without a byte order mark in the ANSI code page.
        const std::string mark = "\xEF\xBB\xBF";
        ok = ok && WriteFile(choco / (p.chocoId + ".nuspec"), Nuspec(p)) &&
             WriteFile(choco / "tools" / "chocolateyInstall.ps1", mark + ChocolateyInstall(p)) &&
             WriteFile(choco / "tools" / "chocolateyUninstall.ps1", mark + ChocolateyUninstall(p));
    }
    // 0 only when every file of the chosen stores was written.
    return ok ? 0 : 1;
}
