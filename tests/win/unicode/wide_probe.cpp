// Reads back what an installation left, through the W functions only, and prints it as UTF-8, so
// that a suite can compare names with what it wrote whatever the system's ANSI code page is. It
// converts with the system's own WideCharToMultiByte, never with the kit's code under test.
//
//   wide_probe.exe locale          ACP, OEMCP, the user's and the system's LCID, the UI language
//   wide_probe.exe tree DIR        every entry below DIR: "d NAME" or "f SIZE NAME", NAME relative,
//                                  separated by '\', sorted as listed; "missing" when DIR is absent
//   wide_probe.exe reg ROOT\KEY    every value of the key: "v NAME\tTYPE\tDATA" (strings as text,
//                                  string lists joined by '|', numbers in decimal); "missing"
//                                  when the key is absent
//   wide_probe.exe regdel ROOT\KEY...
//                                  deletes each key with all below it: "deleted" or "absent"
//   wide_probe.exe lnk FILE        a shortcut through IShellLinkW: "target", "items" (the path
//                                  of its item list), "args", "dir", "desc", "icon" lines
//   wide_probe.exe env NAME        the variable's value
//   wide_probe.exe args ...        each argument as CommandLineToArgvW splits the command line
//   wide_probe.exe run [--env NAME=VALUE]... PROGRAM ARGS...
//                                  starts PROGRAM through CreateProcessW (arguments quoted again
//                                  where they hold blanks), with the variables set in its
//                                  environment, waits, and prints "EXIT N", the full 32-bit code
//
// Every line is "KEY VALUE" in UTF-8; an unpaired surrogate or any other failure prints "error ..."
// and exits 1. Output is written as bytes with WriteFile, never through the console's code page.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

namespace {

HANDLE g_out;
int g_status = 0;

std::string Utf8(const wchar_t* text, int units = -1) {
    if (units == 0)
        return "";
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr,
                                    nullptr);
    if (bytes <= 0) {
        g_status = 1;
        return "<invalid UTF-16>";
    }
    std::string out(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), bytes, nullptr,
                        nullptr);
    if (units < 0)
        out.pop_back();
    return out;
}

void Line(const std::string& text) {
    std::string line = text + "\n";
    DWORD written;
    WriteFile(g_out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int Fail(const std::string& what, DWORD error) {
    Line("error " + what + " " + std::to_string(error));
    return 1;
}

int Locale() {
    Line("ACP " + std::to_string(GetACP()));
    Line("OEMCP " + std::to_string(GetOEMCP()));
    Line("USERLCID " + std::to_string(GetUserDefaultLCID()));
    Line("SYSLCID " + std::to_string(GetSystemDefaultLCID()));
    Line("UILANG " + std::to_string(GetUserDefaultUILanguage()));
    return 0;
}

void Walk(const std::wstring& dir, const std::wstring& relative) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Line("d " + Utf8(path.c_str()));
            Walk(dir + L"\\" + name, path);
        } else {
            ULONGLONG size = (ULONGLONG(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            Line("f " + std::to_string(size) + " " + Utf8(path.c_str()));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

int Tree(const wchar_t* dir) {
    DWORD attributes = GetFileAttributesW(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Line("missing");
        return 0;
    }
    Walk(dir, L"");
    return 0;
}

HKEY RootOf(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        HKEY key;
    } kRoots[] = {{L"HKLM", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                  {L"HKCU", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                  {L"HKCR", HKEY_CLASSES_ROOT},  {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                  {L"HKU", HKEY_USERS},          {L"HKEY_USERS", HKEY_USERS}};
    for (const auto& root : kRoots)
        if (name == root.name)
            return root.key;
    return nullptr;
}

int Registry(const wchar_t* path) {
    std::wstring full = path;
    size_t slash = full.find(L'\\');
    HKEY root = RootOf(full.substr(0, slash));
    if (!root)
        return Fail("no such root", 0);
    HKEY key;
    LONG opened = RegOpenKeyExW(root, slash == std::wstring::npos ? L"" : full.c_str() + slash + 1,
                                0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        Line("missing");
        return 0;
    }
    if (opened != ERROR_SUCCESS)
        return Fail("RegOpenKeyExW", opened);
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        BYTE data[65536];
        DWORD nameUnits = 16384, type = 0, dataBytes = sizeof data - 2 * sizeof(wchar_t);
        LONG got = RegEnumValueW(key, index, name, &nameUnits, nullptr, &type, data, &dataBytes);
        if (got == ERROR_NO_MORE_ITEMS)
            break;
        if (got != ERROR_SUCCESS) {
            RegCloseKey(key);
            return Fail("RegEnumValueW", got);
        }
        std::string value;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            // Data need not end in a NUL; count units and drop one NUL if it is there.
            DWORD units = dataBytes / sizeof(wchar_t);
            auto* text = reinterpret_cast<const wchar_t*>(data);
            if (units && text[units - 1] == 0)
                --units;
            value = Utf8(text, static_cast<int>(units));
        } else if (type == REG_MULTI_SZ) {
            // The strings, each ended by a NUL, shown separated by '|'.
            auto* text = reinterpret_cast<const wchar_t*>(data);
            for (DWORD at = 0, units = dataBytes / sizeof(wchar_t); at < units && text[at];) {
                DWORD end = at;
                while (end < units && text[end])
                    ++end;
                value += (value.empty() ? "" : "|") + Utf8(text + at, static_cast<int>(end - at));
                at = end + 1;
            }
        } else if (type == REG_DWORD && dataBytes == 4) {
            value = std::to_string(*reinterpret_cast<DWORD*>(data));
        } else {
            value = std::to_string(dataBytes) + " bytes";
        }
        Line("v " + Utf8(name, static_cast<int>(nameUnits)) + "\t" + std::to_string(type) + "\t" +
             value);
    }
    RegCloseKey(key);
    return 0;
}

int DeleteKeys(int argc, wchar_t** argv) {
    for (int i = 2; i < argc; ++i) {
        std::wstring full = argv[i];
        size_t slash = full.find(L'\\');
        HKEY root = RootOf(full.substr(0, slash));
        if (!root || slash == std::wstring::npos)
            return Fail("no such key", 0);
        LONG deleted = RegDeleteTreeW(root, full.c_str() + slash + 1);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return Fail("RegDeleteTreeW", deleted);
        Line(deleted == ERROR_SUCCESS ? "deleted" : "absent");
    }
    return 0;
}

int Shortcut(const wchar_t* file) {
    int status = 1;
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    CoInitialize(nullptr);
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        Line("error CoCreateInstance");
    else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))))
        Line("error QueryInterface");
    else if (FAILED(persist->Load(file, STGM_READ)))
        Line("error Load");
    else {
        wchar_t text[INFOTIPSIZE];
        int icon = 0;
        WIN32_FIND_DATAW found;
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, &found, SLGP_RAWPATH)))
            Line("target " + Utf8(text));
        // The item list names the target too; Wine's link keeps its path in Unicode there,
        // while the path above comes from a copy stored in the ANSI code page.
        PIDLIST_ABSOLUTE items = nullptr;
        if (SUCCEEDED(link->GetIDList(&items)) && items) {
            if (SHGetPathFromIDListW(items, text))
                Line("items " + Utf8(text));
            CoTaskMemFree(items);
        }
        if (SUCCEEDED(link->GetArguments(text, INFOTIPSIZE)))
            Line("args " + Utf8(text));
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
            Line("dir " + Utf8(text));
        if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)))
            Line("desc " + Utf8(text));
        if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &icon)))
            Line("icon " + Utf8(text) + "," + std::to_string(icon));
        status = 0;
    }
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    CoUninitialize();
    return status;
}

int Environment(const wchar_t* name) {
    wchar_t value[32768];
    DWORD units = GetEnvironmentVariableW(name, value, 32768);
    if (units == 0 || units >= 32768)
        return Fail("GetEnvironmentVariableW", GetLastError());
    Line("value " + Utf8(value));
    return 0;
}

// An argument as CommandLineToArgvW reads it back: quoted when it holds blanks or is empty, its
// quotes and the backslashes before them escaped.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

int Run(int argc, wchar_t** argv) {
    int first = 2;
    for (; first + 1 < argc && std::wstring(argv[first]) == L"--env"; first += 2) {
        std::wstring setting = argv[first + 1];
        size_t equals = setting.find(L'=');
        if (equals == std::wstring::npos ||
            !SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                                     setting.c_str() + equals + 1))
            return Fail("--env", GetLastError());
    }
    if (first >= argc)
        return Fail("usage", 0);
    std::wstring line;
    for (int i = first; i < argc; ++i)
        line += (i > first ? L" " : L"") + Quoted(argv[i]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return Fail("CreateProcessW", GetLastError());
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Line("EXIT " + std::to_string(code));
    return 0;
}

} // namespace

int main() {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return Fail("usage", 0);
    std::wstring verb = argv[1];
    int status = 2;
    if (verb == L"locale")
        status = Locale();
    else if (verb == L"tree" && argc == 3)
        status = Tree(argv[2]);
    else if (verb == L"reg" && argc == 3)
        status = Registry(argv[2]);
    else if (verb == L"regdel")
        status = DeleteKeys(argc, argv);
    else if (verb == L"lnk" && argc == 3)
        status = Shortcut(argv[2]);
    else if (verb == L"env" && argc == 3)
        status = Environment(argv[2]);
    else if (verb == L"run")
        status = Run(argc, argv);
    else if (verb == L"args") {
        for (int i = 2; i < argc; ++i)
            Line("arg " + Utf8(argv[i]));
        status = 0;
    } else
        Fail("usage", 0);
    return status ? status : g_status;
}
