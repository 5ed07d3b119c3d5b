// setup.exe's half of the platform seam (the system's own comparison of names, the ANSI code page
// of older scripts) and the texts at the W functions: UTF-8 inside, UTF-16 at every call.
#include <windows.h>

#include <shlwapi.h>

#include "engine.h"
#include "platform.h"
#include "text.h"

// Large enough for the longest text setup shows: the licence, which kTextFileCapacity bytes of
// its file never make longer than as many UTF-16 units.
static WCHAR g_wideText[kTextFileCapacity + 1];

void FormatText(char* buffer, size_t capacity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Only "%s", "%d", "%u" and "%lu" are formatted: texts go through as the bytes they are, so the
    // byte-wise function keeps UTF-8 intact; a text cut at the end loses its unfinished character.
    wvnsprintfA(buffer, static_cast<int>(capacity), format, arguments);
    va_end(arguments);
    buffer[capacity - 1] = 0;
    DropCutCharacter(buffer);
}

int CompareTextNoCase(const char* a, const char* b) {
    // Names in the script are short (a section header, a root); longer ones are never equal to
    // the names looked for, and compare as unequal when they do not convert.
    static WCHAR wideA[1024], wideB[1024];
    if (utf8::ToWide(a, wideA, 1024) < 0 || utf8::ToWide(b, wideB, 1024) < 0)
        return 1;
    return lstrcmpiW(wideA, wideB);
}

int32_t ConvertAnsiText(const char* bytes, uint32_t count, char* text, uint32_t capacity) {
    if (count == 0 || count > kScriptFileLimit || capacity == 0) {
        if (capacity)
            text[0] = 0;
        return count == 0 && capacity ? 0 : -1;
    }
    // A byte of the code page is never more than one UTF-16 unit.
    WCHAR* wide = static_cast<WCHAR*>(AllocateBlock((count + 1) * sizeof(WCHAR)));
    if (!wide)
        return -1;
    int units = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), wide,
                                    static_cast<int>(count));
    int32_t length = -1;
    if (units > 0) {
        wide[units] = 0;
        length = utf8::FromWide(wide, text, capacity);
    }
    ReleaseBlock(wide);
    return length;
}

// Memory straight from the system, zero-filled: setup's allocations are few and large.
void* AllocateBlock(uint32_t size) {
    return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void ReleaseBlock(void* block) {
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

int Widen(const char* text, WCHAR* wide, uint32_t capacity) {
    if (utf8::ToWide(text, wide, capacity) >= 0)
        return 1;
    if (capacity)
        wide[0] = 0;
    return 0;
}

int Narrow(const WCHAR* wide, char* text, uint32_t capacity) {
    if (utf8::FromWide(wide, text, capacity) >= 0)
        return 1;
    if (capacity)
        text[0] = 0;
    return 0;
}

int ShowMessage(HWND owner, const char* text, UINT type) {
    WCHAR wide[kMessageSize];
    Widen(text, wide, kMessageSize);
    return MessageBoxW(owner, wide, kSetupCaption, type);
}

void SetWindowTextUtf8(HWND window, const char* text) {
    Widen(text, g_wideText, kTextFileCapacity + 1);
    SetWindowTextW(window, g_wideText);
}

void SetItemText(HWND dialog, int id, const char* text) {
    SetWindowTextUtf8(GetDlgItem(dialog, id), text);
}

void GetWindowTextUtf8(HWND window, char* text, uint32_t capacity) {
    WCHAR wide[kMessageSize];
    wide[0] = 0;
    GetWindowTextW(window, wide, kMessageSize);
    if (!Narrow(wide, text, capacity))
        text[0] = 0;
}
