// The Win32 side of the core's seam: message boxes from the string table, posting to the progress
// dialog, GlobalAlloc memory and the file operations of the tar reader. Also the two routines GCC
// may call on its own, since install.exe links no C runtime.
#include <windows.h>

#include "shell.h"
#include "payload.h"

extern "C" void* memset(void* dest, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return dest;
}

extern "C" void* memcpy(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (count--)
        *d++ = *s++;
    return dest;
}

namespace {

constexpr int kTextSize = 500;

// Appends as much of source as fits a box text.
void AppendBounded(char* text, const char* source) {
    unsigned length = StrLength(text);
    StrCopyN(text + length, source, kTextSize - 1 - length);
    text[kTextSize - 1] = 0;
}

} // namespace

CoreResult ShowTableMessage(unsigned captionId, unsigned textId, SystemError systemError, UINT icon,
                            const char* detail) {
    // Per call, so that the worker and the main thread may both report.
    char caption[kTextSize];
    char text[kTextSize];
    HINSTANCE instance = GetModuleHandleA(nullptr);
    LoadStringA(instance, captionId, caption, kTextSize);
    LoadStringA(instance, textId, text, kTextSize);
    if (detail) {
        AppendBounded(text, detail);
        AppendBounded(text, ": ");
    }
    if (systemError != 0) {
        unsigned length = StrLength(text);
        // The system's texts may have inserts ("%1 is not a valid Win32 application"): without
        // arguments they are shown as they stand.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       systemError, LANG_USER_DEFAULT, text + length, kTextSize - length, nullptr);
    }
    LogLine(text);
    // The progress dialog owns the box while it exists, so it is disabled until the box is
    // answered.
    if (IsSilentRun())
        return kReported;
    if (OnWorkerThread())
        ShowBoxFromWorker(text, caption, icon);
    else
        MessageBoxA(static_cast<HWND>(extraction.dialogWindow), text, caption, icon);
    return kReported;
}

CoreResult ReportError(unsigned captionId, unsigned textId, SystemError systemError) {
    return ShowTableMessage(captionId, textId, systemError, MB_ICONWARNING);
}

void PostDialogMessage(void* dialogWindow, unsigned message) {
    PostMessageA(static_cast<HWND>(dialogWindow), message, 0, 0);
}

void* AllocateMemory(unsigned size) {
    return GlobalAlloc(GMEM_FIXED, size);
}

void FreeMemory(void* block) {
    if (block)
        GlobalFree(block);
}

SystemError LastSystemError() {
    return GetLastError();
}

// A directory that is there already (an archive's "./" entry, or one named twice) is no error.
SystemError CreateDirectoryEntry(const char* name) {
    if (CreateDirectoryA(name, nullptr))
        return 0;
    SystemError error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 0;
    }
    return error;
}

namespace {

HANDLE CreateWithDisposition(const char* name, DWORD disposition) {
    return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Made as a new file, and replaced only when the archive names it a second time. Opened to
// replace, a file is truncated first even when it has just been made, and a Linux file system
// takes a truncated file written afresh as one being rewritten in place: it writes the data out
// at close, so that every file of a package under Wine went to the disk at once and had to be
// freed there again when the temporary directory was removed.
SystemError CreateFileEntry(const char* name, FileHandle* file) {
    bool setup = StartsSetupEntry(name);
    HANDLE handle = CreateWithDisposition(name, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        handle = CreateWithDisposition(name, CREATE_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    LogLine("extracting ", name);
    if (setup)
        WatchSetupWriter(handle);
    *file = handle;
    return 0;
}

SystemError WriteFileEntry(FileHandle file, const void* data, unsigned count) {
    DWORD written;
    if (!WriteFile(file, data, count, &written, nullptr))
        return GetLastError();
    KeepSetupBytes(file, data, written);
    // A short write without an error code can only mean the volume ran out of room.
    return written == count ? 0 : ERROR_DISK_FULL;
}

// Setup.exe is closed and held at once (setup_file.cpp).
SystemError CloseFileEntry(FileHandle file) {
    return CloseAndHoldSetup(file);
}

void SetFileEntryTime(FileHandle file, unsigned long timeLow, unsigned long timeHigh) {
    FILETIME time;
    time.dwLowDateTime = timeLow;
    time.dwHighDateTime = timeHigh;
    SetFileTime(file, &time, &time, &time);
}

// Attributes that SetFileAttributesA sets; the others only describe the entry.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Written only where they differ: reading them costs far less than opening the entry to set
// them, and a file or directory just made has what most entries ask for already.
void SetEntryAttributes(const char* name, unsigned attributes) {
    DWORD current = GetFileAttributesA(name);
    if (current == INVALID_FILE_ATTRIBUTES || (current & kSettableAttributes) != attributes)
        SetFileAttributesA(name, attributes);
}

int IsDiskFullError(SystemError error) {
    return error == ERROR_DISK_FULL;
}
