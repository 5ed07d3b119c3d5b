// Where the uninstaller's UTF-8 meets the system's UTF-16: every path and text that goes to a W
// function, or comes from one, is converted here or with the path helpers of final_path.cpp
// (protected_folders.h), which setup.exe shares.
#include "uninstaller.h"

namespace removal {

DWORD AttributesOf(const char* path) {
    wchar_t wide[kWidePathUnits];
    return WidePath(path, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

// The path with every short name (PROGRA~1) in its long form; 0 when the path does not exist.
int LongPathOf(const char* path, char* longPath) {
    wchar_t wide[kWidePathUnits], wideLong[kWidePathUnits];
    return WidePath(path, wide) &&
           PathFromWide(wideLong, GetLongPathNameW(wide, wideLong, kWidePathUnits), longPath);
}

int FullPathOf(const char* path, char* fullPath) {
    wchar_t wide[kWidePathUnits], wideFull[kWidePathUnits];
    return WidePath(path, wide) &&
           PathFromWide(wideFull, GetFullPathNameW(wide, kWidePathUnits, wideFull, nullptr),
                        fullPath);
}

// The temporary folder, with its closing backslash.
int TempFolder(char* path) {
    wchar_t wide[kWidePathUnits];
    return PathFromWide(wide, GetTempPathW(kWidePathUnits, wide), path);
}

// The bytes of an older setup's file, text of the system's ANSI code page, as UTF-8 in memory of
// its own (each UTF-16 unit takes at most 3 bytes); null when they are not text of the code page:
// a byte guessed at would be a name of another file.
char* AnsiTextAsUtf8(const char* bytes, DWORD size, DWORD* length) {
    int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size),
                                    nullptr, 0);
    if (units <= 0 || static_cast<DWORD>(units) > size)
        return nullptr;
    DWORD capacity = 3 * static_cast<DWORD>(units) + 1;
    wchar_t* wide =
        static_cast<wchar_t*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(units) * sizeof(wchar_t),
                                           MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    char* text = static_cast<char*>(
        VirtualAlloc(nullptr, capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    int32_t n = -1;
    if (wide && text &&
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), wide,
                            units) == units)
        n = utf8::FromWideUnits(wide, static_cast<uint32_t>(units), text, capacity);
    if (wide)
        VirtualFree(wide, 0, MEM_RELEASE);
    if (n < 0 && text) {
        VirtualFree(text, 0, MEM_RELEASE);
        text = nullptr;
    }
    *length = n < 0 ? 0 : static_cast<DWORD>(n);
    return text;
}

// A message box with the uninstaller's caption; its answer.
int ShowBox(const char* text, UINT type) {
    static wchar_t wide[kLeftoverCapacity + 1024];
    utf8::ToWide(text, wide, sizeof wide / sizeof wide[0]);
    return MessageBoxW(nullptr, wide, kCaption, type);
}

} // namespace removal
