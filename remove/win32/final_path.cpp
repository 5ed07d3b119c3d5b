// Names as the file system sees them: paths as the system's W functions take them, the system's
// own comparison (the seam of remove's core), what a name resolves to once every link, junction,
// mount point and drive mapping is followed, and the entry judged through its handle and deleted
// through it. A text that does not convert (not
// well-formed, or longer than Windows takes) names nothing the system could act on, and the call
// it was meant for fails as with a bad name.
#include "protected_folders.h"

#include "seam.h"

namespace removal {

int WidePath(const char* path, wchar_t* wide) {
    return utf8::ToWide(path, wide, kWidePathUnits) >= 0;
}

int PathFromWide(const wchar_t* wide, DWORD length, char* path) {
    path[0] = 0;
    return length && length < kWidePathUnits && utf8::FromWide(wide, path, kPathCapacity) >= 0;
}

HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
    wchar_t wide[kWidePathUnits];
    if (!WidePath(path, wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide, access, share, nullptr, creation, flags, nullptr);
}

namespace {

// A span as UTF-16 for the system's comparison; 0 when it is not well-formed.
int WideSpan(const char* text, uint32_t length, wchar_t* wide, int* units) {
    int n = 0;
    for (uint32_t at = 0, taken; at < length; at += taken) {
        uint32_t scalar;
        taken = utf8::DecodeOne(text + at, length - at, &scalar);
        if (!taken)
            return 0;
        if (scalar >= 0x10000) {
            wide[n++] = static_cast<wchar_t>(0xD800 + ((scalar - 0x10000) >> 10));
            scalar = 0xDC00 + ((scalar - 0x10000) & 0x3FF);
        }
        wide[n++] = static_cast<wchar_t>(scalar);
    }
    *units = n;
    return 1;
}

} // namespace

// ASCII decides alone where both spellings have it at the same place: every byte before is the
// same or an ASCII letter in both, so the characters there are ASCII in both, and an ASCII letter
// folds to its ASCII capital only. Anywhere else the system compares the two as UTF-16.
int SameNamesNoCase(const char* a, const char* b, uint32_t length) {
    uint32_t i = 0;
    for (; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x == y)
            continue;
        if ((x | y) & 0x80)
            break;
        if (FoldCase(x) != FoldCase(y))
            return 0;
    }
    if (i == length)
        return 1;
    // A span holds at most as many UTF-16 units as it has bytes.
    static wchar_t wideA[kPathCapacity], wideB[kPathCapacity];
    int na, nb;
    if (length > kPathCapacity || !WideSpan(a, length, wideA, &na) ||
        !WideSpan(b, length, wideB, &nb))
        return 0; // not well-formed, and not the same bytes
    return CompareStringOrdinal(wideA, na, wideB, nb, TRUE) == CSTR_EQUAL;
}

// The path the open handle's file has once every link on its way is followed, in the plain form
// "X:\names". 0 for a place with no drive letter (a network share, a volume without one) or a
// path longer than Windows takes: such a place cannot be judged, and is not acted on.
int FinalPathOf(HANDLE file, char* path) {
    wchar_t wide[kWidePathUnits + 8];
    DWORD n = GetFinalPathNameByHandleW(file, wide, kWidePathUnits + 8, VOLUME_NAME_DOS);
    const wchar_t* start = wide;
    if (n >= 4 && wide[0] == '\\' && wide[1] == '\\' && wide[2] == '?' && wide[3] == '\\') {
        start += 4;
        n -= 4;
    }
    if (n == 0 || n >= kWidePathUnits || start[0] == 0 || start[1] != ':')
        return 0;
    return utf8::FromWide(start, path, kPathCapacity) > 0;
}

// Opens a file or directory for `access` without following a last name that is a link, sharing
// everything: the object the handle holds is the one judged and then deleted.
HANDLE OpenEntry(const char* path, DWORD access) {
    return OpenPath(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
}

// Clears the read-only mark (the system keeps a read-only file from deletion), then marks the
// held file or directory for deletion when the last handle to it closes.
BOOL DeleteOpened(HANDLE entry) {
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (!basic.FileAttributes)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
}

// The final form of a path the system names (a folder to protect); 0 when it cannot be opened.
int FinalPathOfName(const char* path, char* finalPath) {
    HANDLE file =
        OpenPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int found = FinalPathOf(file, finalPath);
    CloseHandle(file);
    return found;
}

} // namespace removal
