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
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "elevation.h"
#include "host_seam.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: mkinstall pack DIR -o PACKAGE.exe [--arch x86|x64] [--stub FILE] "
                      "[--setup FILE] [--level 0..12]\n"
                      "                      [--elevation admin|highest|user]\n"
                      "       mkinstall list PACKAGE\n"
                      "       mkinstall info PACKAGE\n"
                      "       mkinstall extract PACKAGE DIR\n";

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
          "  --level 0..12   compression level (default 12)\n"
          "  --elevation admin|highest|user\n"
          "                  what the package asks for when started: an administrator (admin,\n"
          "                  the default: setup writes Program Files and HKLM), the highest the\n"
          "                  user has (highest), or nothing (user: a script that writes only HKCU\n"
          "                  and the user's folders)\n"
          "  -q              no summary line\n"
          "SOURCE_DATE_EPOCH, when set, is the latest file time a package records.\n",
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

struct TarWriter {
    archive* handle = nullptr;
    std::vector<unsigned char> bytes;
    long long latestTime = -1; // SOURCE_DATE_EPOCH, -1 when not set
};

la_ssize_t AppendBytes(archive*, void* context, const void* data, size_t size) {
    auto* writer = static_cast<TarWriter*>(context);
    const auto* p = static_cast<const unsigned char*>(data);
    writer->bytes.insert(writer->bytes.end(), p, p + size);
    return static_cast<la_ssize_t>(size);
}

// Adds a file or directory; a file's bytes come from data when given, else from source.
bool AddEntry(TarWriter& writer, const std::string& name, const fs::path& source, bool directory,
              std::string* error, const std::vector<unsigned char>* given = nullptr) {
    struct stat info;
    if (stat(source.c_str(), &info) != 0) {
        *error = source.string() + ": " + strerror(errno);
        return false;
    }
    std::vector<unsigned char> read;
    if (!directory && !given && !ReadWholeFile(source.string(), &read)) {
        *error = source.string() + ": cannot read";
        return false;
    }
    const std::vector<unsigned char>& data = given ? *given : read;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, directory ? (name + "/").c_str() : name.c_str());
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, info.st_mode & 07777);
    archive_entry_set_size(entry, directory ? 0 : static_cast<la_int64_t>(data.size()));
    long long latest = writer.latestTime;
    archive_entry_set_mtime(entry, latest >= 0 && info.st_mtime > latest ? latest : info.st_mtime,
                            0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    bool ok = archive_write_header(writer.handle, entry) == ARCHIVE_OK;
    if (ok && !data.empty())
        ok = archive_write_data(writer.handle, data.data(), data.size()) ==
             static_cast<la_ssize_t>(data.size());
    if (!ok)
        *error = name + ": " + archive_error_string(writer.handle);
    archive_entry_free(entry);
    return ok;
}

// Why an entry of the folder cannot go into a package, or "" when it can. Links would pack
// what they point to, wherever that is (or nothing, when it is gone); a name the stub refuses, or
// one with a character Windows does not allow, would fail the extraction on the user's machine.
std::string PackingProblem(const fs::directory_entry& entry, const fs::path& relative) {
    std::error_code error;
    if (entry.is_symlink(error))
        return "a symbolic link; put the file or folder itself in its place";
    if (!entry.is_directory(error) && !entry.is_regular_file(error))
        return "not a regular file or a folder";
    std::string name = relative.generic_string();
    if (!SafeEntryName(name.c_str()))
        return "a name that Windows cannot create (a device name, a colon, \"..\" or a control "
               "character)";
    if (name.find_first_of("<>\"|?*\\") != std::string::npos)
        return "a name with a character that Windows does not allow (< > \" | ? * \\)";
    return "";
}

struct PackOptions {
    std::string directory, output, stub, setup;
    std::string arch;      // empty: the stub's own when --stub is given, else x86
    std::string elevation; // empty: the stub's own
    int level = 12;        // every package carries this payload: the smallest is worth the time
    bool quiet = false;    // no summary line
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

// Writes the package beside its final name and renames it into place: a failed or interrupted
// run never leaves a half package under the name.
std::string WritePackage(const std::string& output, const std::vector<unsigned char>& package) {
    std::string temporary = output + ".part";
    auto failed = [&](int error) {
        unlink(temporary.c_str());
        return "cannot write " + output + ": " + strerror(error);
    };
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out)
        return failed(errno);
    if (fwrite(package.data(), 1, package.size(), out) != package.size()) {
        int error = errno;
        fclose(out);
        return failed(error);
    }
    if (fclose(out) != 0 || chmod(temporary.c_str(), 0755) != 0 ||
        rename(temporary.c_str(), output.c_str()) != 0)
        return failed(errno);
    return "";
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
    // Without --arch a given stub decides, and the built x86 programs serve otherwise.
    if (stub.empty()) {
        if (options.arch.empty())
            options.arch = "x86";
        stub = DefaultProgram("install.exe", options.arch);
    }
    std::vector<unsigned char> package;
    std::string error;
    if (!ReadProgramOfArch(stub, "stub", &options.arch, &package, &error))
        return Fail(error);
    if (!options.elevation.empty() && !WriteElevation(&package, options.elevation, &error))
        return Fail(stub + ": " + error);
    if (setup.empty())
        setup = DefaultProgram("setup.exe", options.arch);

    // Sorted walk: the same folder always gives the same archive. Whatever the stub could not
    // make as it is refuses the whole package here, by name, rather than break it on the user's
    // machine.
    std::vector<fs::path> paths;
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(directory, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        std::string problem = PackingProblem(*it, fs::relative(it->path(), directory));
        if (!problem.empty())
            return Fail(it->path().string() + ": " + problem);
        paths.push_back(it->path());
    }
    if (walkError)
        return Fail(directory + ": " + walkError.message());
    std::sort(paths.begin(), paths.end());

    bool hasSetup = false;
    for (const fs::path& path : paths) {
        if (path.parent_path() == fs::path(directory) &&
            EqualsIgnoringCase(path.filename().string(), "Setup.exe"))
            hasSetup = true;
    }

    TarWriter writer;
    writer.handle = archive_write_new();
    archive_write_set_format_gnutar(writer.handle);
    archive_write_set_bytes_in_last_block(writer.handle, 1);
    archive_write_open(writer.handle, &writer, nullptr, AppendBytes, nullptr);
    writer.latestTime = SourceDateEpoch();
    bool ok = true;
    if (!hasSetup) {
        std::vector<unsigned char> setupImage;
        if (!fs::is_regular_file(setup))
            ok = false, error = "no Setup.exe in " + directory + " and no " + setup;
        else
            ok = ReadProgramOfArch(setup, "Setup.exe", &options.arch, &setupImage, &error) &&
                 AddEntry(writer, "Setup.exe", setup, false, &error, &setupImage);
    }
    for (const fs::path& path : paths) {
        if (!ok)
            break;
        std::string name = fs::relative(path, directory).generic_string();
        ok = AddEntry(writer, name, path, fs::is_directory(path), &error);
    }
    archive_write_close(writer.handle);
    archive_write_free(writer.handle);
    if (!ok)
        return Fail(error);

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(options.level);
    if (!compressor)
        return Fail("cannot make a compressor at level " + std::to_string(options.level));
    size_t bound = libdeflate_gzip_compress_bound(compressor, writer.bytes.size());
    size_t stubSize = package.size();
    package.resize(stubSize + bound);
    size_t size = libdeflate_gzip_compress(compressor, writer.bytes.data(), writer.bytes.size(),
                                           package.data() + stubSize, bound);
    libdeflate_free_compressor(compressor);
    if (size == 0)
        return Fail("compression failed");
    package.resize(stubSize + size);

    std::string failure = WritePackage(output, package);
    if (!failure.empty())
        return Fail(failure);
    if (!options.quiet) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        printf("mkinstall: %s: %zu entries, %zu bytes of tar in %zu bytes of package (stub %zu, "
               "payload %.1f%% of the tar), %.2f s\n",
               output.c_str(), paths.size() + (hasSetup ? 0 : 1), writer.bytes.size(),
               package.size(), stubSize,
               writer.bytes.empty() ? 0.0 : 100.0 * static_cast<double>(size) / writer.bytes.size(),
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

int ReadPackage(const std::string& path, ReadMode mode, const char* directory = nullptr) {
    hostSeam.printReports = true;
    std::vector<unsigned char> file;
    if (!ReadWholeFile(path, &file)) {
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
    size_t payloadStart = 0;
    unsigned failed = HostOpenPackage(file.data(), file.size(), &payloadStart);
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
        printf("payload-bytes: %zu\n", file.size() - payloadStart);
        printf("files: %llu\n", facts.files);
        printf("directories: %llu\n", facts.directories);
        printf("unpacked-bytes: %llu\n", facts.bytes);
        printf("setup: %s\n", facts.hasSetup ? "yes" : "no");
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
    if (command == "pack") {
        PackOptions options;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& arg = args[i];
            bool hasValue = i + 1 < args.size();
            if ((arg == "-o" || arg == "--stub" || arg == "--setup" || arg == "--level" ||
                 arg == "--arch" || arg == "--elevation") &&
                !hasValue)
                return Usage();
            if (arg == "-q") {
                options.quiet = true;
            } else if (arg == "-o") {
                options.output = args[++i];
            } else if (arg == "--stub") {
                options.stub = args[++i];
            } else if (arg == "--setup") {
                options.setup = args[++i];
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
        return Pack(options);
    }
    return Usage();
}
