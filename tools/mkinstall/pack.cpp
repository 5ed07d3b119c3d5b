#include "pack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elevation.h"
#include "package_text.h"
#include "payload.h"
#include "payload_writer.h"
#include "programs.h"
#include "script_check.h"
#include "tool.h"
#include "utf8.h"
#include "windows_names.h"

namespace fs = std::filesystem;

void (*g_packAfterListing)(const std::string& directory) = nullptr;

namespace {

// The longest name a package stores, in characters as Windows counts them (UTF-16 units). The
// stub extracts below a temporary directory such as C:\Users\<name>\AppData\Local\Temp\INS1A2B.tmp
// (56 characters with its separator for a 20-character user name) and every path must fit the
// system's 259: a longer name would fail there.
constexpr size_t kMaxEntryName = 200;
// The largest file a package holds: the stub reads sizes in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFEull;

// One entry of the package: where its bytes come from and the name it is stored under.
struct PackEntry {
    fs::path source;
    std::string name; // UTF-8, as the folder names it, '/' between components
    bool directory = false;
    // What was judged when the folder was listed: the same file must be the one read.
    dev_t device = 0;
    ino_t inode = 0;
    bool followsLinks = false; // the kit's own Setup.exe, which may be installed as a link
    bool x86Code = false;      // a PE image of x86 or x64 code (OrderEntries finds out)
    bool carriedText = false;  // setup.inf or license.txt, carried in UTF-8 (package_text.h)
};

// Records the identity of the file or folder just judged; false when it is no longer one (it was
// swapped for a link or something else meanwhile).
bool RecordIdentity(PackEntry* item) {
    struct stat info;
    int status =
        item->followsLinks ? stat(item->source.c_str(), &info) : lstat(item->source.c_str(), &info);
    if (status != 0 || (item->directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return false;
    item->device = info.st_dev;
    item->inode = info.st_ino;
    return true;
}

// True when path lies in directory or below it (both made absolute, links resolved as far as
// they exist).
bool Inside(const fs::path& path, const fs::path& directory) {
    std::error_code error;
    fs::path p = fs::weakly_canonical(path, error);
    fs::path d = fs::weakly_canonical(directory, error);
    auto mismatch = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    return mismatch.first == d.end();
}

// The folder, where the package goes and the texts setup reads: what must be right before any
// program or file is read.
bool CheckFolder(const PackOptions& options, std::string* error) {
    const std::string& directory = options.directory;
    if (!fs::is_directory(directory)) {
        *error = directory + " is not a directory";
        return false;
    }
    // It would be packed into the next package made from the folder.
    if (Inside(options.output, directory)) {
        *error = options.output + " is inside " + directory + "; write the package elsewhere";
        return false;
    }
    for (const char* required : {"setup.inf", "license.txt"}) {
        if (!fs::is_regular_file(TopLevelPath(directory, required))) {
            *error = directory + " has no " + required;
            return false;
        }
    }
    // A package that would fail on the user's machine is not made.
    CheckOptions check;
    check.codepage = options.codepage;
    if (options.check && PrintDiagnostics(CheckPackageFolder(directory, check), stderr) > 0) {
        *error = "setup.inf or license.txt has errors; no package written (--no-check packs "
                 "anyway)";
        return false;
    }
    return true;
}

// The payload a stub names in its image ("gzip", "xz"), or "" for a stub that names none.
std::string StubPayload(const std::vector<unsigned char>& image) {
    static const char kMark[] = KIT_PAYLOAD_MARK;
    auto at = std::search(image.begin(), image.end(), kMark, kMark + sizeof kMark - 1);
    if (at == image.end())
        return "";
    at += sizeof kMark - 1;
    auto limit = image.end() - at > 16 ? at + 16 : image.end();
    return std::string(at, std::find(at, limit, 0));
}

// The stub, of the package's architecture, for the payload and with the elevation asked for, and
// the Setup.exe that goes with it. Without --arch a given stub decides, and the built x86 programs
// serve otherwise.
bool PrepareStub(PackOptions* options, std::vector<unsigned char>* stubImage, std::string* error) {
    if (options->stub.empty()) {
        if (options->arch.empty())
            options->arch = "x86";
        // Each payload has its stub: the gzip one stays the smallest and fastest.
        bool xz = options->compression == Compression::kXz;
        options->stub = DefaultProgram(xz ? "install_xz.exe" : "install.exe", options->arch);
    }
    if (!ReadProgramOfArch(options->stub, "stub", &options->arch, stubImage, error))
        return false;
    // Every copy of such a package would fail on the user's machine.
    const char* payload = options->compression == Compression::kXz ? "xz" : "gzip";
    std::string reads = StubPayload(*stubImage);
    if (!reads.empty() && reads != payload) {
        *error = "the stub " + options->stub + " reads a " + reads + " payload, not " + payload +
                 " (--compress " + reads + ", or leave --stub out)";
        return false;
    }
    if (!options->elevation.empty() && !WriteElevation(stubImage, options->elevation, error)) {
        *error = options->stub + ": " + *error;
        return false;
    }
    if (options->setup.empty())
        options->setup = DefaultProgram("setup.exe", options->arch);
    return true;
}

// Why an entry of the folder cannot go into a package, or "" when it can. Links would pack what
// they point to, wherever that is (or nothing, when it is gone); a name that is not UTF-8, one the
// stub refuses, one with a character Windows does not allow or one too long would fail the
// extraction on the user's machine. The package stores the folder's UTF-8 names as they are:
// Windows keeps names in Unicode, in any code page.
std::string PackingProblem(const fs::directory_entry& entry, const std::string& name) {
    std::error_code error;
    if (entry.is_symlink(error))
        return "a symbolic link; put the file or folder itself in its place";
    if (!entry.is_directory(error) && !entry.is_regular_file(error))
        return "not a regular file or a folder";
    if (!utf8::IsValid(name.data(), static_cast<uint32_t>(name.size())))
        return "a name that is not UTF-8 (the bytes shown as \\x..): Windows names files in "
               "Unicode; rename it in UTF-8";
    if (!SafeEntryName(name.c_str()))
        return "a name that Windows cannot create (a device name, a colon, \"..\" or a control "
               "character)";
    if (name.find_first_of("<>\"|?*\\") != std::string::npos)
        return "a name with a character that Windows does not allow (< > \" | ? * \\)";
    std::string changed = WindowsNameProblem(name);
    if (!changed.empty())
        return changed;
    size_t characters = static_cast<size_t>(utf8::WideLength(name.c_str()));
    if (characters > kMaxEntryName)
        return "a name of " + std::to_string(characters) + " characters (UTF-16 units, as " +
               "Windows counts them); a package holds names of up to " +
               std::to_string(kMaxEntryName) + " so that they fit below the user's temporary " +
               "directory";
    if (!entry.is_directory(error) && entry.file_size(error) > kMaxFileSize)
        return "a file of " + std::to_string(entry.file_size(error)) + " bytes; a package holds " +
               "files of up to 4,294,967,294 bytes";
    return "";
}

// Two entries Windows takes for one (A.txt and a.txt, Ökonomie and ökonomie): the stub would write
// the second over the first. The entries are sorted; the first pair found is named.
bool NoNamesWindowsTakesForOne(const std::string& directory, const std::vector<PackEntry>& entries,
                               std::string* error) {
    std::map<std::u32string, const PackEntry*> seen;
    for (const PackEntry& item : entries) {
        auto [found, added] = seen.emplace(
            WindowsNameKey(item.source.lexically_relative(directory).generic_string()), &item);
        if (!added) {
            *error = Shown(found->second->source.string()) + ": the same name on Windows as " +
                     Shown(item.source.string()) +
                     ", which does not tell upper and lower case apart";
            return false;
        }
    }
    return true;
}

// Sorted walk: the same folder always gives the same archive. Whatever the stub could not make as
// it is refuses the whole package here, by name, rather than break it on the user's machine.
bool ListFolder(const std::string& directory, std::vector<PackEntry>* entries, std::string* error) {
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(directory, walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
        PackEntry item;
        item.source = it->path();
        item.name = fs::relative(it->path(), directory).generic_string();
        std::string problem = PackingProblem(*it, item.name);
        if (!problem.empty()) {
            *error = Shown(it->path().string()) + ": " + problem;
            return false;
        }
        item.directory = it->is_directory(walkError);
        item.carriedText = !item.directory &&
                           (SameName(item.name, "setup.inf") || SameName(item.name, "license.txt"));
        if (!RecordIdentity(&item)) {
            *error = Shown(it->path().string()) + ": changed while the folder was being listed";
            return false;
        }
        entries->push_back(item);
    }
    if (walkError) {
        *error = directory + ": " + walkError.message();
        return false;
    }
    std::sort(entries->begin(), entries->end(),
              [](const PackEntry& a, const PackEntry& b) { return a.source < b.source; });
    if (g_packAfterListing)
        g_packAfterListing(directory);
    return NoNamesWindowsTakesForOne(directory, *entries, error);
}

// A folder without its own Setup.exe gets the kit's, of the package's architecture, as its first
// entry.
bool AddKitSetup(const PackOptions& options, std::vector<PackEntry>* entries, std::string* error) {
    for (const PackEntry& item : *entries) {
        if (item.source.parent_path() == fs::path(options.directory) &&
            SameName(item.source.filename().string(), "Setup.exe"))
            return true;
    }
    if (!fs::is_regular_file(options.setup)) {
        *error = "no Setup.exe in " + options.directory + " and no " + options.setup;
        return false;
    }
    std::vector<unsigned char> setupImage;
    std::string arch = options.arch;
    if (!ReadProgramOfArch(options.setup, "Setup.exe", &arch, &setupImage, error))
        return false;
    PackEntry item;
    item.source = options.setup;
    item.name = "Setup.exe";
    item.followsLinks = true;
    if (!RecordIdentity(&item)) {
        *error = options.setup + ": not a regular file";
        return false;
    }
    entries->insert(entries->begin(), item);
    return true;
}

// Whether the script copies the uninstaller from the package: a line whose source is %0\remove.exe,
// in any case.
bool ScriptInstallsUninstaller(const std::string& directory) {
    std::ifstream in(TopLevelPath(directory, "setup.inf"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        size_t start = line.find_first_not_of(' ');
        const std::string source = "%0\\remove.exe";
        size_t end = start + source.size();
        if (start != std::string::npos && SameName(line.substr(start, source.size()), source) &&
            (line.size() == end || line[end] == ',' || line[end] == '\r'))
            return true;
    }
    return false;
}

// A folder without its own remove.exe gets the kit's, of the package's architecture, when the
// script installs one: authors keep no copy of the kit's uninstaller in their folders.
bool AddKitUninstaller(const PackOptions& options, std::vector<PackEntry>* entries,
                       std::string* error) {
    for (const PackEntry& item : *entries) {
        if (item.source.parent_path() == fs::path(options.directory) &&
            SameName(item.source.filename().string(), "remove.exe"))
            return true;
    }
    if (!ScriptInstallsUninstaller(options.directory))
        return true;
    std::string remover =
        options.remover.empty() ? DefaultProgram("remove.exe", options.arch) : options.remover;
    if (!fs::is_regular_file(remover)) {
        *error = "setup.inf installs %0\\remove.exe, and there is none in " + options.directory +
                 " and no " + remover;
        return false;
    }
    std::vector<unsigned char> image;
    std::string arch = options.arch;
    if (!ReadProgramOfArch(remover, "remove.exe", &arch, &image, error))
        return false;
    PackEntry item;
    item.source = remover;
    item.name = "remove.exe";
    item.followsLinks = true;
    if (!RecordIdentity(&item)) {
        *error = remover + ": not a regular file";
        return false;
    }
    entries->push_back(item);
    return true;
}

// True when the file is a PE image for x86 or x64: its code is what the x86 branch filter is for.
// Read as the entry itself is read, without following a link put in its place since the listing
// (what such a file holds would decide nothing but the filter, and it is refused when read).
bool IsX86Image(const PackEntry& item) {
    unsigned char head[4096];
    int fd =
        open(item.source.c_str(), O_RDONLY | O_NONBLOCK | (item.followsLinks ? 0 : O_NOFOLLOW));
    ssize_t read = fd >= 0 ? pread(fd, head, sizeof head, 0) : 0;
    if (fd >= 0)
        close(fd);
    size_t got = read > 0 ? static_cast<size_t>(read) : 0;
    auto u16At = [&](size_t at) { return static_cast<unsigned>(head[at] | head[at + 1] << 8); };
    if (got < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return false;
    size_t pe = u16At(0x3c) | static_cast<size_t>(u16At(0x3e)) << 16;
    if (pe > got - 6 || memcmp(head + pe, "PE\0\0", 4) != 0)
        return false;
    unsigned machine = u16At(pe + 4);
    return machine == 0x14c || machine == 0x8664;
}

// The extension a file's kind is told by, lower case; "" when the name has none.
std::string KindExtension(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base)
        return "";
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The archive's order: every directory first, sorted, so that each comes before what it holds;
// then the files with similar files together, where the compressor's window finds what they share:
// other files before code, then by extension and by name, which keeps a folder's files of one kind
// together (grouping by file name across folders made larger payloads). The same folder gives the
// same order.
void OrderEntries(std::vector<PackEntry>* entries) {
    struct Keyed {
        PackEntry entry;
        std::string extension;
    };
    std::vector<Keyed> keyed;
    for (PackEntry& item : *entries) {
        item.x86Code = !item.directory && IsX86Image(item);
        keyed.push_back({item, KindExtension(item.name)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Directories (true) first, by name alone: a parent's name is the start of its
        // children's, so it sorts before them; an extension would not (a folder "fs.stat" after
        // its "fs.stat/out"). Code (true) last.
        if (a.entry.directory != b.entry.directory)
            return a.entry.directory;
        if (a.entry.directory)
            return a.entry.name < b.entry.name;
        return std::tie(a.entry.x86Code, a.extension, a.entry.name) <
               std::tie(b.entry.x86Code, b.extension, b.entry.name);
    });
    entries->clear();
    for (Keyed& k : keyed)
        entries->push_back(std::move(k.entry));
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

// MKINSTALL_STREAM_ABOVE lowers the in-memory limit, so that tests reach the streamed road
// without hundreds of megabytes.
uint64_t WholeBufferLimit() {
    uint64_t limit = PayloadWriter::kWholeBufferLimit;
    if (const char* above = getenv("MKINSTALL_STREAM_ABOVE"))
        limit = std::min<uint64_t>(strtoull(above, nullptr, 10), limit);
    return limit;
}

// The tar stream goes straight to the package file's writer.
struct TarWriter {
    archive* handle = nullptr;
    PayloadWriter* payload = nullptr;
    long long latestTime = -1; // SOURCE_DATE_EPOCH, -1 when not set
    int codepage = 1252;       // of a text that is not UTF-8
    // A file's bytes pass through here in pieces, so that memory does not grow with the file.
    std::vector<unsigned char> piece = std::vector<unsigned char>(1 << 20);
};

la_ssize_t AppendBytes(archive*, void* context, const void* data, size_t size) {
    auto* writer = static_cast<TarWriter*>(context);
    return writer->payload->Write(data, size) ? static_cast<la_ssize_t>(size) : -1;
}

// Opens the entry listed as `item`, without following a link in its place (nor waiting on a pipe
// there), and makes sure that what was opened is what was judged: a file swapped since for a link,
// or for another file, would pack bytes from outside the folder. *info receives what was opened.
int OpenListed(const PackEntry& item, struct stat* info, std::string* error) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= item.followsLinks ? 0 : O_NOFOLLOW;
    flags |= item.directory ? O_DIRECTORY : 0;
    const char* swapped = "changed after the folder was listed: a link or another file stands "
                          "where the one checked was";
    int fd = open(item.source.c_str(), flags);
    if (fd < 0) {
        int code = errno;
        // O_NOFOLLOW met a link, or O_DIRECTORY something else than a folder.
        bool replaced = code == ELOOP || (code == ENOTDIR && item.directory);
        *error = item.source.string() + ": " + (replaced ? swapped : strerror(code));
        return -1;
    }
    bool same = fstat(fd, info) == 0 && info->st_dev == item.device && info->st_ino == item.inode &&
                (item.directory ? S_ISDIR(info->st_mode) : S_ISREG(info->st_mode));
    if (!same) {
        *error = item.source.string() + ": " + swapped;
    } else if (!item.directory && static_cast<uint64_t>(info->st_size) > kMaxFileSize) {
        *error = item.source.string() + ": grew past 4,294,967,294 bytes while it was packed";
        same = false;
    }
    if (!same) {
        close(fd);
        return -1;
    }
    return fd;
}

// The script or licence, read whole from `in`, as the package carries it: UTF-8 (package_text.h).
// check has judged it already, but --no-check packs without: a byte that cannot be converted
// still stops the package, as no UTF-8 could stand for it.
bool ReadCarriedText(const PackEntry& item, FILE* in, int codepage, std::string* text,
                     std::string* error) {
    std::string bytes;
    char piece[1 << 16];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, in)) > 0)
        bytes.append(piece, got);
    if (ferror(in)) {
        *error = item.source.string() + ": " + strerror(errno);
        return false;
    }
    PackageText read = ReadPackageText(bytes, codepage);
    if (!read.unheld.empty()) {
        size_t at = read.unheld[0];
        int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + at, '\n'));
        *error = item.source.string() + ": line " + std::to_string(line) + ": " +
                 (read.converted ? "bytes that code page " + std::to_string(codepage) +
                                       " does not hold (--codepage names the one the text is "
                                       "saved in, when it is not UTF-8)"
                                 : std::string("bytes that are not UTF-8 after the UTF-8 byte "
                                               "order mark"));
        return false;
    }
    *text = CarriedBytes(bytes, read);
    return true;
}

// Adds a file or directory, its header and then its bytes read from source.
bool AddEntry(TarWriter& writer, const PackEntry& item, std::string* error) {
    struct stat info;
    int fd = OpenListed(item, &info, error);
    if (fd < 0)
        return false;
    FILE* in = nullptr;
    std::string text; // a carried text's bytes in UTF-8
    if (item.directory) {
        close(fd);
    } else if (!(in = fdopen(fd, "rb"))) {
        *error = item.source.string() + ": " + strerror(errno);
        close(fd);
        return false;
    } else if (item.carriedText && !ReadCarriedText(item, in, writer.codepage, &text, error)) {
        fclose(in);
        return false;
    }
    // The run's kind changes between entries, where the last one's padding has been written.
    if (!writer.payload->StartRun(item.x86Code ? RunKind::kX86Code : RunKind::kData)) {
        *error = writer.payload->Error();
        if (in)
            fclose(in);
        return false;
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry,
                               item.directory ? (item.name + "/").c_str() : item.name.c_str());
    archive_entry_set_filetype(entry, item.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, info.st_mode & 07777);
    uint64_t size = item.directory     ? 0
                    : item.carriedText ? text.size()
                                       : static_cast<uint64_t>(info.st_size);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    long long latest = writer.latestTime;
    archive_entry_set_mtime(entry, latest >= 0 && info.st_mtime > latest ? latest : info.st_mtime,
                            0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    bool ok = archive_write_header(writer.handle, entry) == ARCHIVE_OK;
    if (ok && item.carriedText && size > 0) {
        ok = archive_write_data(writer.handle, text.data(), text.size()) ==
             static_cast<la_ssize_t>(text.size());
        size = 0;
    }
    std::vector<unsigned char>& piece = writer.piece;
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
    ok = ok && archive_write_finish_entry(writer.handle) == ARCHIVE_OK;
    if (!ok && error->empty()) {
        const char* reason = writer.payload->Error().empty() ? archive_error_string(writer.handle)
                                                             : writer.payload->Error().c_str();
        *error = item.name + ": " + (reason ? reason : "cannot be written");
    }
    if (in)
        fclose(in);
    archive_entry_free(entry);
    return ok;
}

// How far packing has come, on one line of a terminal rewritten at most twice a second.
class ProgressLine {
  public:
    explicit ProgressLine(bool shown) : shown_(shown) {}
    void Update(size_t done, size_t total, uint64_t tarBytes) {
        auto now = std::chrono::steady_clock::now();
        if (!shown_ || now - last_ <= std::chrono::milliseconds(500))
            return;
        fprintf(stderr, "\rmkinstall: %zu of %zu entries, %llu MB", done, total,
                static_cast<unsigned long long>(tarBytes >> 20));
        last_ = now;
    }
    void Clear() {
        if (shown_)
            fprintf(stderr, "\r\033[K");
    }

  private:
    bool shown_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The entries as a GNU tar archive into the payload.
bool WriteArchive(const std::vector<PackEntry>& entries, const PackOptions& options,
                  PayloadWriter* payload, std::string* error) {
    TarWriter writer;
    writer.payload = payload;
    writer.handle = archive_write_new();
    archive_write_set_format_gnutar(writer.handle);
    // Unblocked, each entry's bytes reach the payload before the next entry starts its run.
    archive_write_set_bytes_per_block(writer.handle, 0);
    archive_write_set_bytes_in_last_block(writer.handle, 1);
    archive_write_open(writer.handle, &writer, nullptr, AppendBytes, nullptr);
    writer.latestTime = SourceDateEpoch();
    writer.codepage = options.codepage;
    bool ok = true;
    ProgressLine progress(!options.quiet && !options.verbose && isatty(STDERR_FILENO));
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        if (options.verbose)
            fprintf(stderr, "%s%s\n", entries[i].name.c_str(), entries[i].directory ? "/" : "");
        ok = AddEntry(writer, entries[i], error);
        progress.Update(i + 1, entries.size(), payload->TarBytes());
    }
    if (ok && archive_write_close(writer.handle) != ARCHIVE_OK) {
        ok = false;
        *error = payload->Error().empty() ? "cannot finish the archive" : payload->Error();
    }
    archive_write_free(writer.handle);
    progress.Clear();
    return ok;
}

// Signs the package written as `unsigned` into output; only a signed package takes the name.
bool SignInto(const std::string& unsignedPackage, const std::string& output,
              const SignOptions& sign, std::string* error) {
    std::string part = output + ".part";
    std::string problem = SignPackage(unsignedPackage, part, sign);
    unlink(unsignedPackage.c_str());
    if (problem.empty() &&
        (chmod(part.c_str(), 0755) != 0 || rename(part.c_str(), output.c_str()) != 0))
        problem = strerror(errno);
    if (!problem.empty()) {
        unlink(part.c_str());
        *error = "cannot write " + output + ": signing failed: " + problem;
        return false;
    }
    return true;
}

void PrintSummary(const std::string& output, size_t entries, const PayloadWriter& payload,
                  const char* compressionName, uint64_t packageSize,
                  std::chrono::steady_clock::time_point started) {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    uint64_t tar = payload.TarBytes();
    uint64_t compressed = payload.PackageBytes() - payload.StubBytes();
    printf("mkinstall: %s: %zu entries, %llu bytes of tar in %llu bytes of package (stub %llu, "
           "%s payload %.1f%% of the tar), %.2f s\n",
           output.c_str(), entries, static_cast<unsigned long long>(tar),
           static_cast<unsigned long long>(packageSize),
           static_cast<unsigned long long>(payload.StubBytes()), compressionName,
           tar == 0 ? 0.0 : 100.0 * static_cast<double>(compressed) / static_cast<double>(tar),
           seconds);
}

} // namespace

int Pack(PackOptions options) {
    auto started = std::chrono::steady_clock::now();
    std::string error;
    std::vector<unsigned char> stubImage;
    std::vector<PackEntry> entries;
    if (!CheckFolder(options, &error) || !PrepareStub(&options, &stubImage, &error) ||
        !ListFolder(options.directory, &entries, &error) ||
        !AddKitSetup(options, &entries, &error) || !AddKitUninstaller(options, &entries, &error))
        return Fail(error);
    OrderEntries(&entries);
    // A package to be signed is written under another name first: osslsigncode reads one file
    // and writes another.
    bool sign = !options.sign.certificate.empty();
    std::string target = sign ? options.output + ".unsigned" : options.output;
    bool xz = options.compression == Compression::kXz;
    int level = options.level >= 0 ? options.level : xz ? 9 : 12;
    PayloadWriter payload(target, options.compression, level, WholeBufferLimit());
    if (!payload.Begin(stubImage))
        return Fail(payload.Error());
    if (!WriteArchive(entries, options, &payload, &error))
        return Fail(error);
    if (!payload.Finish() || !payload.Commit())
        return Fail(payload.Error());
    uint64_t packageSize = payload.PackageBytes();
    if (sign) {
        if (!SignInto(target, options.output, options.sign, &error))
            return Fail(error);
        std::error_code sizeError;
        packageSize = fs::file_size(options.output, sizeError);
    }
    if (!options.quiet)
        PrintSummary(options.output, entries.size(), payload, xz ? "xz" : "gzip", packageSize,
                     started);
    return 0;
}
