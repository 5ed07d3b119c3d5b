// Names as the file system sees them: the system's own comparison (the seam of remove's core),
// and what a name resolves to once every link, junction, mount point and drive mapping is
// followed.
#include "uninstaller.h"

#include "seam.h"

namespace removal {

namespace {

// The ANSI bytes as UTF-16: 0 when they are not text of the code page or do not fit.
int WideOf(const char* text, uint32_t length, wchar_t* wide, int capacity) {
    if (length == 0)
        return 0;
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide,
                               capacity);
}

} // namespace

int SameNamesNoCase(const char* a, const char* b, uint32_t length) {
    wchar_t wideA[kPathCapacity], wideB[kPathCapacity];
    if (length == 0)
        return 1;
    int na = WideOf(a, length, wideA, kPathCapacity);
    int nb = WideOf(b, length, wideB, kPathCapacity);
    if (na == 0 || nb == 0) {
        // Not text of the code page: only the same bytes are the same name.
        for (uint32_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return 0;
        return 1;
    }
    return CompareStringOrdinal(wideA, na, wideB, nb, TRUE) == CSTR_EQUAL;
}

// The path the open handle's file has once every link on its way is followed, in the plain form
// "X:\names" of the ANSI code page. 0 for a place with no drive letter (a network share, a volume
// without one) or a name the code page cannot spell: such a place cannot be judged, and is not
// acted on.
int FinalPathOf(HANDLE file, char* path) {
    wchar_t wide[kPathCapacity + 8];
    DWORD n = GetFinalPathNameByHandleW(file, wide, kPathCapacity + 8, VOLUME_NAME_DOS);
    const wchar_t* start = wide;
    if (n >= 4 && wide[0] == '\\' && wide[1] == '\\' && wide[2] == '?' && wide[3] == '\\')
        start += 4;
    if (n == 0 || n >= kPathCapacity + 8 || start[0] == 0 || start[1] != ':')
        return 0;
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, start, -1, path, kPathCapacity,
                                     nullptr, &lossy);
    return length > 0 && !lossy;
}

// Opens a file or directory for `access` without following a last name that is a link, sharing
// everything: the object the handle holds is the one judged and then deleted.
HANDLE OpenEntry(const char* path, DWORD access) {
    return CreateFileA(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// The final form of a path the system names (a folder to protect); 0 when it cannot be opened.
int FinalPathOfName(const char* path, char* finalPath) {
    HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int found = FinalPathOf(file, finalPath);
    CloseHandle(file);
    return found;
}

} // namespace removal
