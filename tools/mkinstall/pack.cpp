// mkinstall: packs a folder into an install package, and lists or extracts packages with the
// launcher's own core (locator, decoder, stream, trailer check and tar reader).
#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "elevation.h"
#include "entry_names.h"
#include "host_seam.h"
#include "payload_writer.h"
#include "init_script.h"
#include "script_check.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: mkinstall pack DIR -o PACKAGE.exe [--arch x86|x64] [--stub FILE] "
                      "[--setup FILE] [--level 0..12] [--codepage N] [-q|-v] [--no-check]\n"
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
int Help() {
    fputs(kUsage, stdout);
    fputs("\npack options:\n"
          "  -o PACKAGE      the package to write (not inside DIR)\n"
          "  --arch x86|x64  the stub and Setup.exe of that architecture (default x86, which runs\n"
          "                  on every Windows; the stub's own when --stub is given)\n"
          "  --stub FILE     another stub; --setup FILE another Setup.exe\n"
          "  --level 0..12   compression level (default 12; a payload of more than 256 MiB of\n"
          "                  tar is compressed as a stream, at zlib's level 9 at most)\n"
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

int Fail(const std::string& text) {
    fprintf(stderr, "mkinstall: %s\n", text.c_str());
    return 1;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// SOURCE_DATE_EPOCH clamps the file times a package records, so that a copy of a folder (cp -r
// gives every file a new time) packs to the same bytes. -1 when it is not set.
long long SourceDateEpoch() {
    const char* value = getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value)
        return -1;
    char* end = nullptr;
    long long epoch = strtoll(value, &end, 10);
    return *end == 0 && epoch >= 0 ? epoch : -1;
}

// ---- signing -----------------------------------------------------------------------------------

// Signs and verifies Authenticode signatures; the package format leaves room for one behind the
// payload (the stub's locator stops at its certificate table).
const char kSigner[] = "osslsigncode";

struct ToolRun {
    int status = -1;    // the exit status; -1 when the program could not be started
    std::string output; // standard output and error together; why it did not start, at -1
};

// Runs a program found on PATH with these arguments, no shell in between.
ToolRun RunTool(const std::vector<std::string>& args) {
    ToolRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.output = strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (error == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            run.output.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    } else if (error == ENOENT) {
        run.output = args[0] + " is not installed (it is Debian's package " + args[0] + ")";
    } else {
        run.output = args[0] + ": " + strerror(error);
    }
    close(channel[0]);
    return run;
}

std::string Trimmed(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// What a failed osslsigncode said in words: its own lines, without OpenSSL's error stack
// ("40A0...:error:...") and its closing verdict.
std::string SignerReason(const ToolRun& run) {
    if (run.status < 0)
        return run.output;
    std::istringstream lines(run.output);
    std::string line, reason;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line == "Failed" || line.find(":error:") != std::string::npos ||
            line.rfind("Connecting to", 0) == 0)
            continue;
        reason += (reason.empty() ? "" : "; ") + line;
    }
    return reason.empty() ? std::string(kSigner) + " failed" : reason;
}

// Why a signature did not verify, from osslsigncode's report: the bytes changed since signing,
// the certificate chain (no trusted root, expired ...), or no signature at all.
std::string VerifyFailure(const ToolRun& run) {
    if (run.status < 0)
        return run.output;
    if (run.output.find("MISMATCH") != std::string::npos)
        return "the package has changed since it was signed (its digest does not match)";
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.rfind("Error: ", 0) == 0)
            return "certificate: " + line.substr(7);
    }
    if (run.output.find("No signature found") != std::string::npos)
        return "not signed";
    return SignerReason(run);
}

// The signer's subject as osslsigncode names it ("/CN=..."), or "" when it does not say.
std::string SignerSubject(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.rfind("Subject:", 0) == 0)
            return Trimmed(line.substr(8));
    }
    return "";
}

int Verify(const std::string& package, const std::string& caFile) {
    std::vector<std::string> args = {kSigner, "verify", "-in", package};
    if (!caFile.empty())
        args.insert(args.end(), {"-CAfile", caFile});
    ToolRun run = RunTool(args);
    if (run.status != 0)
        return Fail(package + ": signature not verified: " + VerifyFailure(run));
    printf("%s: signature verified, signed by %s\n", package.c_str(),
           SignerSubject(run.output).c_str());
    return 0;
}

// ---- pack --------------------------------------------------------------------------------------

std::string ToolDirectory() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// The programs the build made for an architecture: in an installed kit the x86 ones beside the
// tool and the x64 ones in x64/ beside it; else in the build's win (x86) or win64 (x64) tree.
std::string DefaultProgram(const char* name, const std::string& arch) {
    fs::path tool = ToolDirectory();
    fs::path beside = arch == "x64" ? tool / "x64" / name : tool / name;
    if (fs::exists(beside))
        return beside.string();
    const char* tree = arch == "x64" ? "win64" : "win";
    return (tool / ".." / ".." / tree / "bin" / name).lexically_normal().string();
}

// The architecture a Windows image is built for, from the machine field of its file header:
// "x86", "x64", or "" for anything else (not an image, another processor).
std::string ImageArch(const unsigned char* image, size_t size) {
    auto read = [&](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | image[at + i];
        return value;
    };
    if (size < 64 || image[0] != 'M' || image[1] != 'Z')
        return "";
    uint32_t pe = read(60, 4);
    if (pe > size - 6 || read(pe, 4) != 0x00004550)
        return "";
    switch (read(pe + 4, 2)) {
    case 0x14C:
        return "x86";
    case 0x8664:
        return "x64";
    default:
        return "";
    }
}

// A program for the package must be of the package's architecture: an x64 stub or Setup.exe in
// an x86 package would not start on 32-bit Windows. An empty arch takes the program's own.
bool ReadProgramOfArch(const std::string& path, const char* role, std::string* arch,
                       std::vector<unsigned char>* image, std::string* error) {
    if (!ReadWholeFile(path, image)) {
        *error = "cannot read the " + std::string(role) + " " + path;
        return false;
    }
    std::string found = ImageArch(image->data(), image->size());
    if (found.empty()) {
        *error = "the " + std::string(role) + " " + path + " is not an x86 or x64 program";
        return false;
    }
    if (arch->empty())
        *arch = found;
    if (found != *arch) {
        *error = "the " + std::string(role) + " " + path + " is " + found + ", not " + *arch;
        return false;
    }
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

// The tar stream goes straight to the package file's writer.
struct TarWriter {
    archive* handle = nullptr;
    PayloadWriter* payload = nullptr;
    long long latestTime = -1; // SOURCE_DATE_EPOCH, -1 when not set
};

la_ssize_t AppendBytes(archive*, void* context, const void* data, size_t size) {
    auto* writer = static_cast<TarWriter*>(context);
    return writer->payload->Write(data, size) ? static_cast<la_ssize_t>(size) : -1;
}

// One entry of the package: where its bytes come from and the name it is stored under.
struct PackEntry {
    fs::path source;
    std::string name; // in the package's code page, '/' between components
    bool directory = false;
};

// Adds a file or directory; a file's bytes are read from source in pieces, so memory does not
// grow with the file.
bool AddEntry(TarWriter& writer, const PackEntry& item, std::string* error) {
    struct stat info;
    if (stat(item.source.c_str(), &info) != 0) {
        *error = item.source.string() + ": " + strerror(errno);
        return false;
    }
    FILE* in = nullptr;
    if (!item.directory && !(in = fopen(item.source.c_str(), "rb"))) {
        *error = item.source.string() + ": " + strerror(errno);
        return false;
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.directory ? (item.name + "/").c_str()
                                                     : item.name.c_str());
    archive_entry_set_filetype(entry, item.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, info.st_mode & 07777);
    uint64_t size = item.directory ? 0 : static_cast<uint64_t>(info.st_size);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    long long latest = writer.latestTime;
    archive_entry_set_mtime(entry, latest >= 0 && info.st_mtime > latest ? latest : info.st_mtime,
                            0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    bool ok = archive_write_header(writer.handle, entry) == ARCHIVE_OK;
    static std::vector<unsigned char> piece(1 << 20);
    while (ok && size > 0) {
        size_t want = size < piece.size() ? static_cast<size_t>(size) : piece.size();
        size_t got = fread(piece.data(), 1, want, in);
        if (got != want) {
            // The header promised the size stat gave: a file that shrinks meanwhile cannot be
            // packed whole.
            *error = item.source.string() + ": " +
                     (ferror(in) ? strerror(errno) : "changed while it was being packed");
            ok = false;
            break;
        }
        ok = archive_write_data(writer.handle, piece.data(), got) == static_cast<la_ssize_t>(got);
        size -= got;
    }
    if (!ok && error->empty()) {
        const char* reason = writer.payload->Error().empty()
                                 ? archive_error_string(writer.handle)
                                 : writer.payload->Error().c_str();
        *error = item.name + ": " + (reason ? reason : "cannot be written");
    }
    if (in)
        fclose(in);
    archive_entry_free(entry);
    return ok;
}

// The longest name a package stores, in bytes. The stub extracts below a temporary directory such
// as C:\Users\<name>\AppData\Local\Temp\INS1A2B.tmp\ (56 characters for a 20-character user
// name) and every path must fit the system's 259 characters: a longer name would fail there.
constexpr size_t kMaxEntryName = 200;
// The largest file a package holds: the stub reads sizes in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFEull;

// Why an entry of the folder cannot go into a package, or "" when it can; *name receives the name
// it is stored under. Links would pack what they point to, wherever that is (or nothing, when it
// is gone); a name the stub refuses, one with a character Windows does not allow, one the code
// page cannot hold or one too long would fail the extraction on the user's machine.
std::string PackingProblem(const fs::directory_entry& entry, const fs::path& relative,
                           int codepage, std::string* name) {
    std::error_code error;
    if (entry.is_symlink(error))
        return "a symbolic link; put the file or folder itself in its place";
    if (!entry.is_directory(error) && !entry.is_regular_file(error))
        return "not a regular file or a folder";
    std::string problem;
    if (!NameInCodePage(relative.generic_string(), codepage, name, &problem))
        return problem;
    if (!SafeEntryName(name->c_str()))
        return "a name that Windows cannot create (a device name, a colon, \"..\" or a control "
               "character)";
    if (name->find_first_of("<>\"|?*\\") != std::string::npos)
        return "a name with a character that Windows does not allow (< > \" | ? * \\)";
    if (name->size() > kMaxEntryName)
        return "a name of " + std::to_string(name->size()) + " bytes; a package holds names of " +
               "up to " + std::to_string(kMaxEntryName) + " so that they fit below the user's " +
               "temporary directory";
    if (!entry.is_directory(error) && entry.file_size(error) > kMaxFileSize)
        return "a file of " + std::to_string(entry.file_size(error)) + " bytes; a package holds " +
               "files of up to 4,294,967,294 bytes";
    return "";
}

struct PackOptions {
    std::string directory, output, stub, setup;
    std::string arch;   // empty: the stub's own when --stub is given, else x86
    std::string elevation; // empty: the stub's own
    int level = 12;     // every package carries this payload: the smallest is worth the time
    int codepage = 1252;
    bool quiet = false;   // no summary line
    bool verbose = false; // every entry as it is packed
    std::string signCert, signKey, timestamp; // signing: all empty for an unsigned package
    bool check = true;    // refuse a script or licence with errors
};

// True when path lies in directory or below it (both made absolute, links resolved as far as
// they exist).
bool Inside(const fs::path& path, const fs::path& directory) {
    std::error_code error;
    fs::path p = fs::weakly_canonical(path, error);
    fs::path d = fs::weakly_canonical(directory, error);
    auto mismatch = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    return mismatch.first == d.end();
}

// The signature covers the whole file, payload included, so it is made last; osslsigncode reads
// one file and writes another.
std::string SignPackage(const std::string& in, const std::string& out, const PackOptions& options) {
    std::vector<std::string> args = {kSigner, "sign",          "-certs", options.signCert,
                                     "-key",  options.signKey, "-h",     "sha256"};
    if (!options.timestamp.empty())
        args.insert(args.end(), {"-ts", options.timestamp});
    args.insert(args.end(), {"-in", in, "-out", out});
    unlink(out.c_str());
    ToolRun run = RunTool(args);
    return run.status == 0 ? "" : SignerReason(run);
}

int Pack(PackOptions options) {
    const std::string& directory = options.directory;
    const std::string& output = options.output;
    std::string& stub = options.stub;
    std::string& setup = options.setup;
    if (!fs::is_directory(directory))
        return Fail(directory + " is not a directory");
    // It would be packed into the next package made from the folder.
    if (Inside(output, directory))
        return Fail(output + " is inside " + directory + "; write the package elsewhere");
    auto started = std::chrono::steady_clock::now();
    for (const char* required : {"setup.inf", "license.txt"}) {
        if (!fs::is_regular_file(fs::path(directory) / required))
            return Fail(directory + " has no " + required);
    }
    // A package that would fail on the user's machine is not made.
    CheckOptions check;
    check.codepage = options.codepage;
    if (options.check && PrintDiagnostics(CheckPackageFolder(directory, check), stderr) > 0)
        return Fail("setup.inf or license.txt has errors; no package written (--no-check packs "
                    "anyway)");
    // Without --arch a given stub decides, and the built x86 programs serve otherwise.
    if (stub.empty()) {
        if (options.arch.empty())
            options.arch = "x86";
        stub = DefaultProgram("install.exe", options.arch);
    }
    std::vector<unsigned char> stubImage;
    std::string error;
    if (!ReadProgramOfArch(stub, "stub", &options.arch, &stubImage, &error))
        return Fail(error);
    if (!options.elevation.empty() && !WriteElevation(&stubImage, options.elevation, &error))
        return Fail(stub + ": " + error);
    if (setup.empty())
        setup = DefaultProgram("setup.exe", options.arch);

    // Sorted walk: the same folder always gives the same archive. Whatever the stub could not
    // make as it is refuses the whole package here, by name, rather than break it on the user's
    // machine.
    std::vector<PackEntry> entries;
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(directory, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        PackEntry item;
        item.source = it->path();
        std::string problem = PackingProblem(*it, fs::relative(it->path(), directory),
                                             options.codepage, &item.name);
        if (!problem.empty())
            return Fail(it->path().string() + ": " + problem);
        item.directory = it->is_directory(walkError);
        entries.push_back(item);
    }
    if (walkError)
        return Fail(directory + ": " + walkError.message());
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry& a, const PackEntry& b) { return a.source < b.source; });

    bool hasSetup = false;
    for (const PackEntry& item : entries) {
        if (item.source.parent_path() == fs::path(directory) &&
            EqualsIgnoringCase(item.source.filename().string(), "Setup.exe"))
            hasSetup = true;
    }
    if (!hasSetup) {
        std::vector<unsigned char> setupImage;
        if (!fs::is_regular_file(setup))
            return Fail("no Setup.exe in " + directory + " and no " + setup);
        if (!ReadProgramOfArch(setup, "Setup.exe", &options.arch, &setupImage, &error))
            return Fail(error);
        PackEntry item;
        item.source = setup;
        item.name = "Setup.exe";
        entries.insert(entries.begin(), item);
    }

    // MKINSTALL_STREAM_ABOVE lowers the in-memory limit, so that tests reach the streamed road
    // without hundreds of megabytes.
    uint64_t wholeBufferLimit = PayloadWriter::kWholeBufferLimit;
    if (const char* above = getenv("MKINSTALL_STREAM_ABOVE"))
        wholeBufferLimit = std::min<uint64_t>(strtoull(above, nullptr, 10), wholeBufferLimit);
    // A package to be signed is written under another name first: osslsigncode reads one file
    // and writes another.
    bool sign = !options.signCert.empty();
    std::string target = sign ? output + ".unsigned" : output;
    PayloadWriter payload(target, options.level, wholeBufferLimit);
    if (!payload.Begin(stubImage))
        return Fail(payload.Error());
    TarWriter writer;
    writer.payload = &payload;
    writer.handle = archive_write_new();
    archive_write_set_format_gnutar(writer.handle);
    archive_write_set_bytes_in_last_block(writer.handle, 1);
    archive_write_open(writer.handle, &writer, nullptr, AppendBytes, nullptr);
    writer.latestTime = SourceDateEpoch();
    bool ok = true;
    bool progress = !options.quiet && isatty(STDERR_FILENO);
    auto lastProgress = std::chrono::steady_clock::now();
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        if (options.verbose)
            fprintf(stderr, "%s%s\n", entries[i].name.c_str(), entries[i].directory ? "/" : "");
        ok = AddEntry(writer, entries[i], &error);
        auto now = std::chrono::steady_clock::now();
        if (progress && !options.verbose && now - lastProgress > std::chrono::milliseconds(500)) {
            fprintf(stderr, "\rmkinstall: %zu of %zu entries, %llu MB", i + 1, entries.size(),
                    static_cast<unsigned long long>(payload.TarBytes() >> 20));
            lastProgress = now;
        }
    }
    if (ok && archive_write_close(writer.handle) != ARCHIVE_OK) {
        ok = false;
        error = payload.Error().empty() ? "cannot finish the archive" : payload.Error();
    }
    archive_write_free(writer.handle);
    if (progress && !options.verbose)
        fprintf(stderr, "\r\033[K");
    if (!ok)
        return Fail(error);
    if (!payload.Finish() || !payload.Commit())
        return Fail(payload.Error());
    uint64_t packageSize = payload.PackageBytes();
    if (sign) {
        // The signature covers the whole file, payload included, so it is made last; only a
        // signed package takes the name.
        std::string part = output + ".part";
        std::string problem = SignPackage(target, part, options);
        unlink(target.c_str());
        if (problem.empty() && (chmod(part.c_str(), 0755) != 0 ||
                                rename(part.c_str(), output.c_str()) != 0))
            problem = strerror(errno);
        if (!problem.empty()) {
            unlink(part.c_str());
            return Fail("cannot write " + output + ": signing failed: " + problem);
        }
        std::error_code sizeError;
        packageSize = fs::file_size(output, sizeError);
    }
    if (!options.quiet) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        uint64_t tar = payload.TarBytes();
        uint64_t gzip = payload.PackageBytes() - payload.StubBytes();
        printf("mkinstall: %s: %zu entries, %llu bytes of tar in %llu bytes of package (stub %llu, "
               "payload %.1f%% of the tar), %.2f s\n",
               output.c_str(), entries.size(), static_cast<unsigned long long>(tar),
               static_cast<unsigned long long>(packageSize),
               static_cast<unsigned long long>(payload.StubBytes()),
               tar == 0 ? 0.0 : 100.0 * static_cast<double>(gzip) / static_cast<double>(tar),
               seconds);
    }
    return 0;
}

// ---- list and extract --------------------------------------------------------------------------

int PrintEntry(const char* name, int directory, u32 size, u32 mode, u32 mtime) {
    printf("%c %u %04o %u %s\n", directory ? 'd' : 'f', size, mode & 07777, mtime, name);
    return 1;
}

// What info counts while the whole payload is read and checked.
struct PackageFacts {
    unsigned long long files = 0, directories = 0, bytes = 0;
    bool hasSetup = false;
} facts;

int CountEntry(const char* name, int directory, u32 size, u32, u32) {
    if (directory) {
        ++facts.directories;
    } else {
        ++facts.files;
        facts.bytes += size;
        facts.hasSetup |= EqualsIgnoringCase(name, "Setup.exe");
    }
    return 1;
}

enum class ReadMode { kList, kExtract, kInfo };

// A package read in place, as the stub maps its own file: no copy of it in memory.
class MappedFile {
public:
    bool Open(const std::string& path) {
        int descriptor = open(path.c_str(), O_RDONLY);
        if (descriptor < 0)
            return false;
        struct stat info;
        bool ok = fstat(descriptor, &info) == 0;
        size_ = ok ? static_cast<size_t>(info.st_size) : 0;
        if (ok && size_ > 0) {
            void* view = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
            ok = view != MAP_FAILED;
            view_ = ok ? static_cast<const unsigned char*>(view) : nullptr;
        }
        int error = errno;
        close(descriptor);
        errno = error;
        return ok;
    }
    ~MappedFile() {
        if (view_)
            munmap(const_cast<unsigned char*>(view_), size_);
    }
    // An empty file has no mapping; a pointer to one byte stands for its (absent) bytes.
    const unsigned char* data() const { return view_ ? view_ : &empty_; }
    size_t size() const { return size_; }

private:
    const unsigned char* view_ = nullptr;
    size_t size_ = 0;
    unsigned char empty_ = 0;
};

int ReadPackage(const std::string& path, ReadMode mode, const char* directory = nullptr) {
    hostSeam.printReports = true;
    MappedFile file;
    if (!file.Open(path)) {
        ReportError(IDS_CAPTION, IDS_OPEN_ARCHIVE, errno ? errno : ENOENT);
        return 1;
    }
    HostResetAll();
    if (mode == ReadMode::kExtract) {
        std::error_code error;
        fs::create_directories(directory, error);
        if (chdir(directory) != 0) {
            ReportError(IDS_CAPTION, IDS_CREATE_TEMP_DIR, errno);
            return 1;
        }
    } else {
        extraction.tarObserver = mode == ReadMode::kList ? PrintEntry : CountEntry;
    }
    size_t payloadStart = 0, payloadEnd = 0;
    unsigned failed = HostOpenPackage(file.data(), file.size(), &payloadStart, &payloadEnd);
    if (!failed)
        failed = ExtractTar();
    if (!failed)
        failed = FinishStream();
    if (mode == ReadMode::kExtract)
        HostFinishDirectories();
    if (!failed && mode == ReadMode::kInfo) {
        std::string arch = ImageArch(file.data(), payloadStart);
        printf("arch: %s\n", arch.empty() ? "none" : arch.c_str());
        std::string elevation = ReadElevation(file.data(), payloadStart);
        printf("elevation: %s\n", elevation.empty() ? "none" : elevation.c_str());
        printf("stub-bytes: %zu\n", payloadStart);
        printf("payload-bytes: %zu\n", payloadEnd - payloadStart);
        printf("files: %llu\n", facts.files);
        printf("directories: %llu\n", facts.directories);
        printf("unpacked-bytes: %llu\n", facts.bytes);
        printf("setup: %s\n", facts.hasSetup ? "yes" : "no");
        // A certificate table behind the payload; whether it verifies is verify's question.
        printf("signed: %s\n", payloadEnd < file.size() ? "yes" : "no");
    }
    fflush(stdout);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::string& command = args[0];
    if (command == "--help" || command == "-h")
        return Help();
    if (command == "--version") {
        printf("mkinstall %s\n", KIT_VERSION);
        return 0;
    }
    if (command == "list") {
        if (args.size() != 2)
            return Usage();
        return ReadPackage(args[1], ReadMode::kList);
    }
    if (command == "info") {
        if (args.size() != 2)
            return Usage();
        return ReadPackage(args[1], ReadMode::kInfo);
    }
    if (command == "extract") {
        if (args.size() != 3)
            return Usage();
        return ReadPackage(args[1], ReadMode::kExtract, args[2].c_str());
    }
    if (command == "verify") {
        if (args.size() == 2)
            return Verify(args[1], "");
        if (args.size() == 4 && args[2] == "--ca-file")
            return Verify(args[1], args[3]);
        return Usage();
    }
    if (command == "check") {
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
    if (command == "init") {
        bool force = args.size() == 3 && args[2] == "--force";
        if (args.size() != 2 && !force)
            return Usage();
        return InitScript(args[1], force, DefaultProgram("remove.exe", "x86"));
    }
    if (command == "pack") {
        PackOptions options;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& arg = args[i];
            bool hasValue = i + 1 < args.size();
            if ((arg == "-o" || arg == "--stub" || arg == "--setup" || arg == "--level" ||
                 arg == "--arch" || arg == "--sign-cert" || arg == "--sign-key" ||
                 arg == "--timestamp" || arg == "--elevation") &&
                !hasValue)
                return Usage();
            if (arg == "-q") {
                options.quiet = true;
            } else if (arg == "-v") {
                options.verbose = true;
            } else if (arg == "--codepage" && hasValue) {
                const std::string& value = args[++i];
                char* end = nullptr;
                long parsed = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != 0 || parsed <= 0 || parsed > 65535)
                    return Usage();
                options.codepage = static_cast<int>(parsed);
            } else if (arg == "--no-check") {
                options.check = false;
            } else if (arg == "-o") {
                options.output = args[++i];
            } else if (arg == "--stub") {
                options.stub = args[++i];
            } else if (arg == "--setup") {
                options.setup = args[++i];
            } else if (arg == "--sign-cert") {
                options.signCert = args[++i];
            } else if (arg == "--sign-key") {
                options.signKey = args[++i];
            } else if (arg == "--timestamp") {
                options.timestamp = args[++i];
            } else if (arg == "--arch") {
                options.arch = args[++i];
                if (options.arch != "x86" && options.arch != "x64")
                    return Usage();
            } else if (arg == "--elevation") {
                options.elevation = args[++i];
                if (!ExecutionLevelOf(options.elevation))
                    return Usage();
            } else if (arg == "--level") {
                const std::string& value = args[++i];
                char* end = nullptr;
                long parsed = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != 0 || parsed < 0 || parsed > 12)
                    return Usage();
                options.level = static_cast<int>(parsed);
            } else if (options.directory.empty() && (arg.empty() || arg[0] != '-')) {
                options.directory = arg;
            } else {
                return Usage();
            }
        }
        if (options.directory.empty() || options.output.empty())
            return Usage();
        // A certificate and its key sign together; a time-stamp needs a signature.
        if (options.signCert.empty() != options.signKey.empty() ||
            (options.signCert.empty() && !options.timestamp.empty()))
            return Usage();
        return Pack(options);
    }
    return Usage();
}
