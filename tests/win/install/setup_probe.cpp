// Stands in for Setup.exe inside test packages. It writes what it sees to the file named by
// SETUP_PROBE_REPORT: its current directory, its command line, and every entry below the current
// directory with type, size, attributes, the three times and a hash of the bytes, all in UTF-8.
// Then it exits with the code in SETUP_PROBE_EXIT (0 when unset). With SETUP_PROBE_LITTER set it
// first leaves protected entries in its directory, as a real setup might. With SETUP_PROBE_HOLD set
// it waits, at most a minute, for that file to appear before it ends, having made the file named
// like it with
// ".waiting" added, so that a test can change the extraction directory while install waits.
// With SETUP_PROBE_DESCRIPTORS set it writes the security descriptors (owner and DACL, as SDDL) of
// its current directory and of its own file to that file, as "DIR ..." and "SELF ...". With
// SETUP_PROBE_LINGER=N it leaves a copy of itself running for N seconds, standing in the current
// directory, as a program that Setup.exe starts and does not wait for.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

FILE* report;

// Names and texts in the report are UTF-8, read through the W functions, so that a name no ANSI
// code page holds shows as it is.
std::string Utf8(const std::wstring& wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

unsigned long long Fnv1a(const std::wstring& path) {
    unsigned long long h = 1469598103934665603ull;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    static unsigned char buffer[65536];
    DWORD got;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) {
        for (DWORD i = 0; i < got; ++i)
            h = (h ^ buffer[i]) * 1099511628211ull;
    }
    CloseHandle(f);
    return h;
}

unsigned long long Ticks(const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void Walk(const std::wstring& relative) {
    WIN32_FIND_DATAW entry;
    std::wstring pattern = (relative.empty() ? std::wstring() : relative + L"\\") + L"*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        fprintf(report, "%c %s|%lu|%04lx|%llu|%llu|%llu|%016llx\n", directory ? 'D' : 'F',
                Utf8(path).c_str(), entry.nFileSizeLow, entry.dwFileAttributes,
                Ticks(entry.ftCreationTime), Ticks(entry.ftLastAccessTime),
                Ticks(entry.ftLastWriteTime), directory ? 0ull : Fnv1a(path));
        if (directory)
            Walk(path);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

} // namespace

// Leaves entries behind that cannot be deleted as they are: read-only, hidden and system files, and
// a read-only directory holding one of them.
void Litter() {
    CreateDirectoryA("litter", nullptr);
    CreateDirectoryA("litter\\deep", nullptr);
    const char* files[] = {"litter\\deep\\locked.txt", "hidden.txt", "system.txt"};
    const DWORD attributes[] = {
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_SYSTEM};
    for (int i = 0; i < 3; ++i) {
        FILE* f = fopen(files[i], "w");
        if (f) {
            fputs("litter", f);
            fclose(f);
        }
        SetFileAttributesA(files[i], attributes[i]);
    }
    SetFileAttributesA("litter\\deep", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA("litter", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

std::string Descriptor(const char* path) {
    static char buffer[8192];
    DWORD needed = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    char* text = nullptr;
    if (!GetFileSecurityA(path, what, buffer, sizeof buffer, &needed) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer, SDDL_REVISION_1, what, &text,
                                                              nullptr))
        return "error " + std::to_string(GetLastError());
    std::string result = text;
    LocalFree(text);
    return result;
}

void Linger(const char* seconds) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" linger " + seconds;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &child)) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

void Hold(const char* file) {
    std::string waiting = std::string(file) + ".waiting";
    CloseHandle(CreateFileA(waiting.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    for (int i = 0; i < 600 && GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "linger") == 0) {
        Sleep(strtoul(argv[2], nullptr, 10) * 1000);
        return 0;
    }
    if (getenv("SETUP_PROBE_LITTER"))
        Litter();
    const char* out = getenv("SETUP_PROBE_REPORT");
    if (out && (report = fopen(out, "w")) != nullptr) {
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        fprintf(report, "CWD %s\nCMDLINE %s\n", Utf8(cwd).c_str(), Utf8(GetCommandLineW()).c_str());
        Walk(L"");
        fclose(report);
    }
    if (const char* path = getenv("SETUP_PROBE_DESCRIPTORS"))
        if (FILE* f = fopen(path, "w")) {
            char cwd[MAX_PATH], self[MAX_PATH];
            GetCurrentDirectoryA(sizeof cwd, cwd);
            GetModuleFileNameA(nullptr, self, MAX_PATH);
            fprintf(f, "DIR %s\nSELF %s\n", Descriptor(cwd).c_str(), Descriptor(self).c_str());
            fclose(f);
        }
    if (const char* seconds = getenv("SETUP_PROBE_LINGER"))
        Linger(seconds);
    if (const char* hold = getenv("SETUP_PROBE_HOLD"))
        Hold(hold);
    const char* code = getenv("SETUP_PROBE_EXIT");
    ExitProcess(code ? strtoul(code, nullptr, 10) : 0);
}
