#include "read.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elevation.h"
#include "host_seam.h"
#include "xz_decoder.h"
#include "programs.h"
#include "sign.h"
#include "tool.h"

namespace fs = std::filesystem;

namespace {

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
        facts.hasSetup |= SameName(name, "Setup.exe");
    }
    return 1;
}

// The script among the entries: setup.inf at the top, as Setup.exe opens it beside itself (the
// last of the names Windows takes for it, as extraction leaves that one). Its bytes are written
// through the seam into the summary; every other entry is decoded and skipped.
PackageSummary* summaryBeingRead = nullptr;

int KeepScriptEntry(const char* name, int directory, u32, u32, u32) {
    if (directory || !SameName(name, "setup.inf"))
        return 1;
    summaryBeingRead->hasScript = true;
    summaryBeingRead->script.clear();
    return 0;
}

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

// The package mapped for reading with the core's state reset, or the stub's message for a file
// that cannot be opened.
bool OpenPackage(const std::string& path, MappedFile* file) {
    hostSeam.printReports = true;
    if (!file->Open(path)) {
        ReportError(IDS_CAPTION, IDS_OPEN_ARCHIVE, errno ? errno : ENOENT);
        return false;
    }
    HostResetAll();
    return true;
}

// The whole payload taken through the core as the stub takes it: 0, or the failure reported.
unsigned DecodePackage(const MappedFile& file, size_t* payloadStart, size_t* payloadEnd) {
    unsigned failed = HostOpenPackage(file.data(), file.size(), payloadStart, payloadEnd);
    if (!failed)
        failed = ExtractTar();
    if (!failed)
        failed = FinishStream();
    return failed;
}

// Extraction goes into the directory, made when missing, as the stub's goes into its temporary
// one; listing and counting only watch the entries go by. 0, or 1 after a reported message.
unsigned PrepareReading(ReadMode mode, const char* directory) {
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
    return 0;
}

void PrintFacts(const MappedFile& file, size_t payloadStart, size_t payloadEnd) {
    std::string arch = ImageArch(file.data(), payloadStart);
    printf("arch: %s\n", arch.empty() ? "none" : arch.c_str());
    std::string elevation = ReadElevation(file.data(), payloadStart);
    printf("elevation: %s\n", elevation.empty() ? "none" : elevation.c_str());
    printf("stub-bytes: %zu\n", payloadStart);
    printf("payload-bytes: %zu\n", payloadEnd - payloadStart);
    printf("compression: %s\n",
           IsXzPayload(file.data() + payloadStart, static_cast<u32>(payloadEnd - payloadStart))
               ? "xz"
               : "gzip");
    printf("files: %llu\n", facts.files);
    printf("directories: %llu\n", facts.directories);
    printf("unpacked-bytes: %llu\n", facts.bytes);
    printf("setup: %s\n", facts.hasSetup ? "yes" : "no");
    // A certificate table behind the payload; whether it verifies is verify's question.
    printf("signed: %s\n", payloadEnd < file.size() ? "yes" : "no");
}

} // namespace

int ReadPackage(const std::string& path, ReadMode mode, const char* directory) {
    MappedFile file;
    if (!OpenPackage(path, &file) || PrepareReading(mode, directory))
        return 1;
    size_t payloadStart = 0, payloadEnd = 0;
    unsigned failed = DecodePackage(file, &payloadStart, &payloadEnd);
    if (mode == ReadMode::kExtract)
        HostFinishDirectories();
    if (!failed && mode == ReadMode::kInfo)
        PrintFacts(file, payloadStart, payloadEnd);
    fflush(stdout);
    return failed ? 1 : 0;
}

int VerifyPackage(const std::string& package, const std::string& caFile) {
    SignatureCheck check = CheckSignature(package, caFile);
    if (!check.verified)
        return Fail(package + ": signature not verified: " + check.text);
    printf("%s: signature verified, signed by %s\n", package.c_str(), check.text.c_str());
    return 0;
}

int ReadPackageSummary(const std::string& path, PackageSummary* summary) {
    MappedFile file;
    if (!OpenPackage(path, &file))
        return 1;
    summaryBeingRead = summary;
    extraction.tarObserver = KeepScriptEntry;
    bool touched = hostSeam.touchFileSystem;
    hostSeam.touchFileSystem = false;
    hostSeam.writtenBytes = &summary->script;
    size_t payloadStart = 0, payloadEnd = 0;
    unsigned failed = DecodePackage(file, &payloadStart, &payloadEnd);
    hostSeam.writtenBytes = nullptr;
    hostSeam.touchFileSystem = touched;
    summaryBeingRead = nullptr;
    if (!failed) {
        summary->arch = ImageArch(file.data(), payloadStart);
        summary->elevation = ReadElevation(file.data(), payloadStart);
    }
    return failed ? 1 : 0;
}
