/*
 * Implements install's platform seam on POSIX and records each call's effect in the global
 * hostSeam, so callers can inspect reports, post counts and live allocations afterwards. With
 * touchFileSystem false, the file calls make no system calls and report success, and written bytes
 * can be collected in writtenBytes. SetEntryAttributes only queues read-only directories;
 * HostFinishDirectories applies them, so it must run after every entry has been created.
 * HostOpenPackage finds the payload behind an "MZ" image through LocateImageEnd, otherwise takes
 * the whole buffer, and passes the span to OpenPayload.
 */
#include "host_seam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HostSeam hostSeam;

namespace {

SystemError lastError;

// A FileHandle holds the descriptor plus one, so descriptor 0 never gives a null handle; for
// example, fd 3 is stored as 4 and recovered here.
int FileDescriptor(FileHandle file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

// Takes the owner/group/other write bits away or gives the owner's back.
void SetWritable(const char* name, bool writable) {
    struct stat info;
    if (stat(name, &info) != 0)
        return;
    // Keeps the permission and setuid, setgid and sticky bits, and drops the file-type bits, which
    // chmod does not take.
    mode_t mode = info.st_mode & 07777;
    mode = writable ? (mode | S_IWUSR) : (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    chmod(name, mode);
}

} // namespace

void HostResetAll() {
    ResetExtractionState();
    hostSeam.reports.clear();
    hostSeam.progressPosts = 0;
    hostSeam.filePosts = 0;
    hostSeam.readOnlyDirectories.clear();
}

std::string HostReportText(const HostReport& report) {
    const char* caption = MessageText(report.captionId);
    const char* text = MessageText(report.textId);
    std::string result = caption ? caption : "?";
    result += ": ";
    result += text ? text : "?";
    if (report.error)
        result += strerror(static_cast<int>(report.error));
    return result;
}

void HostFinishDirectories() {
    // Deepest first, so that a parent's attribute never stops a child's change.
    for (auto it = hostSeam.readOnlyDirectories.rbegin(); it != hostSeam.readOnlyDirectories.rend();
         ++it)
        SetWritable(it->c_str(), false);
    hostSeam.readOnlyDirectories.clear();
}

CoreResult ReportError(unsigned captionId, unsigned textId, SystemError systemError) {
    HostReport report{captionId, textId, systemError};
    hostSeam.reports.push_back(report);
    if (hostSeam.printReports)
        fprintf(stderr, "%s\n", HostReportText(report).c_str());
    return kReported;
}

void PostDialogMessage(void*, unsigned message) {
    if (message == WM_EXTRACT_PROGRESS) {
        // As the dialog's Cancel button answered at once, from the thread that posted.
        if (++hostSeam.progressPosts == hostSeam.cancelAtPost)
            extraction.cancelRequested = 1;
    }
    else if (message == WM_EXTRACT_FILE) {
        ++hostSeam.filePosts;
        // Clearing the flag here lets FileNameHook post again for the next name.
        extraction.fileNamePosted = 0; // a dialog that takes each message at once
    }
}

void* AllocateMemory(unsigned size) {
    // Counts down: with 2, the first two allocations succeed and the third fails; a negative value
    // never reaches 0.
    if (hostSeam.allocationsUntilFailure == 0) {
        lastError = ENOMEM;
        return nullptr;
    }
    if (hostSeam.allocationsUntilFailure > 0)
        --hostSeam.allocationsUntilFailure;
    // malloc(0) may return null, so a zero-size request asks for one byte and still counts as a
    // live block.
    void* block = malloc(size ? size : 1);
    if (!block) {
        lastError = ENOMEM;
        return nullptr;
    }
    // Fresh memory is never zero, as GlobalAlloc's is not cleared: nothing may depend on zeros.
    memset(block, 0xA5, size);
    // Matched by the decrement in FreeMemory, so a nonzero count after teardown means blocks that
    // were never freed.
    ++hostSeam.liveAllocations;
    return block;
}

void FreeMemory(void* block) {
    if (!block)
        return;
    --hostSeam.liveAllocations;
    free(block);
}

SystemError LastSystemError() {
    return lastError;
}

SystemError CreateDirectoryEntry(const char* name) {
    if (!hostSeam.touchFileSystem)
        return 0;
    if (mkdir(name, 0777) == 0)
        return 0;
    // A directory that is there already (an archive's "./" entry, or one named twice) is no error.
    int error = errno;
    struct stat info;
    if (error == EEXIST && stat(name, &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return static_cast<SystemError>(error);
}

SystemError CreateFileEntry(const char* name, FileHandle* file) {
    if (!hostSeam.touchFileSystem) {
        *file = reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1) + 1 + 1000000);
        return 0;
    }
    // O_TRUNC overwrites an existing file, and the 0666 mode is still reduced by the umask.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    *file = reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1);
    return 0;
}

SystemError WriteFileEntry(FileHandle file, const void* data, unsigned count) {
    if (!hostSeam.touchFileSystem) {
        if (hostSeam.writtenBytes)
            hostSeam.writtenBytes->append(static_cast<const char*>(data), count);
        return 0;
    }
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // retries, and a zero-byte write is turned into ENOSPC so the loop cannot spin.
    while (count > 0) {
        ssize_t written = write(FileDescriptor(file), p, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        p += written;
        count -= static_cast<unsigned>(written);
    }
    return 0;
}

SystemError CloseFileEntry(FileHandle file) {
    if (!hostSeam.touchFileSystem)
        return 0;
    return close(FileDescriptor(file)) == 0 ? 0 : errno;
}

void SetFileEntryTime(FileHandle file, unsigned long timeLow, unsigned long timeHigh) {
    if (!hostSeam.touchFileSystem)
        return;
    unsigned long long ticks = (static_cast<unsigned long long>(timeHigh) << 32) | timeLow;
    // The time arrives as 100 ns ticks since 1601, and the constant is the tick count to 1970; for
    // example, that constant plus 15000000 gives 1 s and 500000000 ns.
    unsigned long long unixTicks = ticks - 116444736000000000ull;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixTicks / 10000000);
    times[0].tv_nsec = static_cast<long>(unixTicks % 10000000 * 100);
    // Access and modification times are set to the same value.
    times[1] = times[0];
    futimens(FileDescriptor(file), times);
}

void SetEntryAttributes(const char* name, unsigned attributes) {
    if (!hostSeam.touchFileSystem)
        return;
    struct stat info;
    if (stat(name, &info) != 0)
        return;
    bool readOnly = attributes & kAttributeReadOnly;
    if (S_ISDIR(info.st_mode)) {
        // Directories are only queued, in the order they are met, and HostFinishDirectories
        // applies them in reverse.
        if (readOnly)
            hostSeam.readOnlyDirectories.push_back(name);
        return;
    }
    SetWritable(name, !readOnly);
}

int IsDiskFullError(SystemError error) {
    return error == ENOSPC;
}

CoreResult HostOpenPackage(const unsigned char* file, size_t size, size_t* payloadStart,
                           size_t* payloadEnd) {
    // The core counts offsets in u32, so a larger file ends here with its own message.
    if (size > 0xFFFFFFFFull)
        return ReportError(IDS_CAPTION, IDS_MAX_SIZE, 0);
    const u8* cursor = file;
    u32 remaining = static_cast<u32>(size);
    if (remaining >= 2 && file[0] == 'M' && file[1] == 'Z') {
        // A nonzero result means LocateImageEnd has already reported, so nothing more is reported
        // here.
        if (LocateImageEnd(file, remaining, &cursor, &remaining))
            return kReported;
    }
    if (payloadStart)
        *payloadStart = static_cast<size_t>(cursor - file);
    if (payloadEnd)
        *payloadEnd = static_cast<size_t>(cursor - file) + remaining;
    return OpenPayload(cursor, remaining);
}
