// A DLL that stands in for a system DLL planted beside a package: loaded by anyone, it leaves a
// marker file named after itself and the process in the folder KIT_BAIT_MARKERS names, holding
// its own full path, the program's, and how it came: "static" when the loader resolved an import
// table at process start (the reserved argument is then not null), "dynamic" when something
// called LoadLibrary or resolved a delayed import. It exports nothing and needs no runtime: only
// the loading itself is of interest.
#include <windows.h>

namespace {

// The part of a path after its last separator.
const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    return base;
}

void LeaveMarker(HINSTANCE self, bool atProcessStart) {
    char own[MAX_PATH], marker[MAX_PATH + 64];
    DWORD ownLength = GetModuleFileNameA(self, own, MAX_PATH);
    DWORD dirLength = GetEnvironmentVariableA("KIT_BAIT_MARKERS", marker, MAX_PATH);
    if (ownLength == 0 || ownLength >= MAX_PATH || dirLength == 0 || dirLength >= MAX_PATH)
        return;
    wsprintfA(marker + dirLength, "\\%s.%lu.txt", BaseName(own), GetCurrentProcessId());
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char text[MAX_PATH * 2 + 16];
    int length = wsprintfA(text, "%s\r\n", own);
    char program[MAX_PATH];
    if (GetModuleFileNameA(nullptr, program, MAX_PATH))
        length += wsprintfA(text + length, "%s\r\n", program);
    length += wsprintfA(text + length, "%s\r\n", atProcessStart ? "static" : "dynamic");
    DWORD written;
    WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

} // namespace

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE self, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        LeaveMarker(self, reserved != nullptr);
    return TRUE;
}
