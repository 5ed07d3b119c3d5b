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

// A box's texts in UTF-16 units: the longest message with a path and the system's reason fits.
constexpr int kCaptionUnits = 100;
constexpr int kTextUnits = 500;

// Appends as much of source as fits a box text.
void AppendBounded(wchar_t* text, const wchar_t* source) {
    int length = lstrlenW(text);
    while (length < kTextUnits - 1 && *source)
        text[length++] = *source++;
    text[length] = 0;
}

} // namespace

bool WidePath(const char* path, wchar_t* wide) {
    if (utf8::ToWide(path, wide, utf8::kPathUnits) >= 0)
        return true;
    SetLastError(utf8::WideLength(path) < 0 ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
    return false;
}

CoreResult ShowTableMessage(unsigned captionId, unsigned textId, SystemError systemError, UINT icon,
                            const char* detail) {
    // Per call, so that the worker and the main thread may both report.
    wchar_t caption[kCaptionUnits];
    wchar_t text[kTextUnits];
    HINSTANCE instance = GetModuleHandleW(nullptr);
    LoadStringW(instance, captionId, caption, kCaptionUnits);
    LoadStringW(instance, textId, text, kTextUnits);
    if (detail) {
        wchar_t path[utf8::kPathUnits];
        if (WidePath(detail, path))
            AppendBounded(text, path);
        AppendBounded(text, L": ");
    }
    if (systemError != 0) {
        int length = lstrlenW(text);
        // The system's texts may have inserts ("%1 is not a valid Win32 application"): without
        // arguments they are shown as they stand.
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       systemError, LANG_USER_DEFAULT, text + length, kTextUnits - length, nullptr);
    }
    LogWideLine(text);
    // The progress dialog owns the box while it exists, so it is disabled until the box is
    // answered.
    if (IsSilentRun())
        return kReported;
    if (OnWorkerThread())
        ShowBoxFromWorker(text, caption, icon);
    else
        MessageBoxW(static_cast<HWND>(extraction.dialogWindow), text, caption, icon);
    return kReported;
}

CoreResult ReportError(unsigned captionId, unsigned textId, SystemError systemError) {
    return ShowTableMessage(captionId, textId, systemError, MB_ICONWARNING);
}

void PostDialogMessage(void* dialogWindow, unsigned message) {
    PostMessageW(static_cast<HWND>(dialogWindow), message, 0, 0);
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
    wchar_t wide[utf8::kPathUnits];
    if (!WidePath(name, wide))
        return GetLastError();
    if (CreateDirectoryW(wide, nullptr))
        return 0;
    SystemError error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 0;
    }
    return error;
}

namespace {

HANDLE CreateWithDisposition(const wchar_t* name, DWORD disposition) {
    return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Made as a new file, and replaced only when the archive names it a second time. Opened to
// replace, a file is truncated first even when it has just been made, and a Linux file system
// takes a truncated file written afresh as one being rewritten in place: it writes the data out
// at close, so that every file of a package under Wine went to the disk at once and had to be
// freed there again when the temporary directory was removed.
SystemError CreateFileEntry(const char* name, FileHandle* file) {
    wchar_t wide[utf8::kPathUnits];
    if (!WidePath(name, wide))
        return GetLastError();
    bool setup = StartsSetupEntry(name);
    HANDLE handle = CreateWithDisposition(wide, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        handle = CreateWithDisposition(wide, CREATE_ALWAYS);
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

// Attributes that SetFileAttributesW sets; the others only describe the entry.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Written only where they differ: reading them costs far less than opening the entry to set
// them, and a file or directory just made has what most entries ask for already.
void SetEntryAttributes(const char* name, unsigned attributes) {
    wchar_t wide[utf8::kPathUnits];
    if (!WidePath(name, wide))
        return;
    DWORD current = GetFileAttributesW(wide);
    if (current == INVALID_FILE_ATTRIBUTES || (current & kSettableAttributes) != attributes)
        SetFileAttributesW(wide, attributes);
}

int IsDiskFullError(SystemError error) {
    return error == ERROR_DISK_FULL;
}
