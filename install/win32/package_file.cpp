// The package is install.exe itself with the gzip member appended: the whole file is mapped
// read-only once, and the core finds the payload behind the image's last section.
#include "payload.h"
#include "shell.h"

namespace {

// Maps the open package file into the extraction record: 0, or the text of the step that failed,
// with *error the system's reason (none for a file of 4 GiB or more).
unsigned MapPackage(DWORD* size, DWORD* error) {
    DWORD sizeHigh = 0;
    *size = GetFileSize(extraction.packageFile, &sizeHigh);
    // All bits set is also a valid low half of a size of 4 GiB or more: only the error code tells.
    *error = *size == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    if (*error != NO_ERROR)
        return IDS_FILE_SIZE;
    if (sizeHigh != 0)
        return IDS_MAX_SIZE;
    extraction.packageMapping =
        CreateFileMappingW(extraction.packageFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!extraction.packageMapping) {
        *error = GetLastError();
        return IDS_MAP_FILE;
    }
    extraction.packageView =
        static_cast<const u8*>(MapViewOfFile(extraction.packageMapping, FILE_MAP_READ, 0, 0, 0));
    if (!extraction.packageView) {
        *error = GetLastError();
        return IDS_MAP_VIEW;
    }
    return 0;
}

} // namespace

void ReleasePackage() {
    if (extraction.packageView)
        UnmapViewOfFile(extraction.packageView);
    if (extraction.packageMapping)
        CloseHandle(extraction.packageMapping);
    CloseHandle(extraction.packageFile);
}

// A failure of the package's own calls is shown once the package is released again.
CoreResult LocatePayload(const char* ownPath) {
    wchar_t wide[utf8::kPathUnits];
    HANDLE file = WidePath(ownPath, wide)
                      ? CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return ReportError(IDS_CAPTION, IDS_OPEN_ARCHIVE, GetLastError());
    extraction.packageFile = file;
    extraction.packageMapping = nullptr;
    extraction.packageView = nullptr;
    DWORD size;
    DWORD error;
    unsigned failedText = MapPackage(&size, &error);
    CoreResult result = kReported;
    if (!failedText &&
        !LocateImageEnd(extraction.packageView, size, &extraction.payloadCursor,
                        &extraction.payloadRemaining) &&
        !OpenPayload(extraction.payloadCursor, extraction.payloadRemaining))
        result = kDone;
    if (result != kDone)
        ReleasePackage();
    return failedText ? ReportError(IDS_CAPTION, failedText, error) : result;
}
