// Start-up of setup: the fixed directories, the script and the licence, the failures that end
// start-up; and LoadText, the string-table loader all of setup uses.
#include "engine.h"

#include "command_line.h"
#include "resource.h"
#include "script.h"
#include "path_variables.h"
#include "platform.h"
#include "text.h"

const WCHAR kSetupCaption[] = L"Setup";

// A folder the system reports (`units` written, 0 on failure) into a path buffer; a folder that
// filled the wide buffer was cut and names nothing.
static void TakeFolder(const WCHAR* wide, UINT units, char* folder) {
    if (units == 0 || units >= utf8::kPathUnits || !Narrow(wide, folder, kPathCapacity))
        folder[0] = 0;
}

void FillFixedDirectories() {
    // A module path that fills the buffer was cut by the system; it names no directory of ours.
    WCHAR wide[utf8::kPathUnits];
    TakeFolder(wide, GetModuleFileNameW(nullptr, wide, utf8::kPathUnits), g_setup.SetupDir);
    char* lastSlash = nullptr;
    for (char* p = g_setup.SetupDir; *p; ++p)
        if (*p == '\\')
            lastSlash = p;
    // Without a directory in the module path, the package's files are looked for in the current
    // directory.
    if (lastSlash)
        *lastSlash = 0;
    else
        CopyTextFits(g_setup.SetupDir, ".", kPathCapacity);

    TakeFolder(wide, GetWindowsDirectoryW(wide, utf8::kPathUnits), g_setup.WindowsDir);
    TakeFolder(wide, GetSystemDirectoryW(wide, utf8::kPathUnits), g_setup.SystemDir);

    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                  KEY_QUERY_VALUE, &key);
    DWORD type = REG_SZ;
    DWORD size = (utf8::kPathUnits - 1) * sizeof(WCHAR);
    LONG result = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type,
                                   reinterpret_cast<BYTE*>(wide), &size);
    // A value that does not fit (or is missing) leaves %4 empty rather than holding a cut path.
    UINT units = result == ERROR_SUCCESS ? size / sizeof(WCHAR) : 0;
    if (units > 0)
        wide[units] = 0;
    TakeFolder(wide, units ? static_cast<UINT>(lstrlenW(wide)) : 0, g_setup.ProgramFilesDir);
    if (key)
        RegCloseKey(key);
}

const char* LoadText(int id) {
    uint32_t remaining = kTextScratchSize - g_setup.TextCursor;
    if (remaining < 200) {
        g_setup.TextCursor = 0;
        remaining = kTextScratchSize;
    }
    char* text = g_setup.TextScratch + g_setup.TextCursor;
    // The string table's texts are short: any of them fits here whole.
    WCHAR wide[512];
    SetLastError(0);
    int length = LoadStringW(AsInstance(g_setup.Instance), id, wide, 512);
    if (length == 0 && GetLastError() != 0)
        return "ERROR LOADING STRING";
    wide[length] = 0;
    if (!Narrow(wide, text, remaining))
        return "ERROR LOADING STRING";
    g_setup.TextCursor += TextLength(text) + 1;
    return text;
}

// Opens the package's file `name` (beside setup.exe) with the sharing given; path
// (kPathCapacity bytes) receives its full path. INVALID_HANDLE_VALUE when the path does not fit or
// the file does not open.
static HANDLE OpenPackageFile(char* path, const char* name, DWORD share) {
    WCHAR widePath[utf8::kPathUnits];
    if (!CopyTextFits(path, g_setup.SetupDir, kPathCapacity) ||
        !AppendTextFits(path, name, kPathCapacity) || !Widen(path, widePath, utf8::kPathUnits))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(widePath, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Reads up to `count` bytes of the file into bytes; the bytes read, or -1 when a read fails.
static int64_t ReadBytes(HANDLE file, char* bytes, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        DWORD read = 0;
        if (!ReadFile(file, bytes + done, count - done, &read, nullptr))
            return -1;
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

// The script is read whole, into memory sized from the file: setup acts on all of it or on none.
ScriptResult LoadScriptText() {
    HANDLE file = OpenPackageFile(g_setup.ScriptPath, "\\setup.inf", 0);
    if (file == INVALID_HANDLE_VALUE)
        return kScriptUnreadable;
    ScriptResult result = kScriptTooLarge;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        result = kScriptUnreadable;
    } else if (size.QuadPart <= kScriptFileLimit) {
        uint32_t length = static_cast<uint32_t>(size.QuadPart);
        // One byte more than the size tells whether the file grew since it was measured.
        char* bytes = static_cast<char*>(AllocateBlock(length + 1));
        int64_t read = bytes ? ReadBytes(file, bytes, length + 1) : 0;
        if (read < 0)
            result = kScriptUnreadable;
        else if (bytes && read <= length)
            result = DecodeScriptFile(bytes, static_cast<uint32_t>(read));
        ReleaseBlock(bytes);
    }
    CloseHandle(file);
    return result;
}

ScriptResult LoadSetupScript() {
    ScriptResult result = LoadScriptText();
    if (result != kScriptRead)
        return result;

    ReadPrivateValue("ApplicationName", "", g_setup.ApplicationName);
    ReadPrivateValue("ApplicationNameVer", g_setup.ApplicationName, g_setup.ApplicationNameVer);
    ReadPrivateValue("DefaultDirectory", "", g_setup.DestDir);
    ReadPrivateValue("SaveRemoveLog", "", g_setup.RemoveLogPath);
    // A destination that does not fit after expansion is proposed empty, never cut.
    ExpandPathVariables(g_setup.DestDir);
    ReadDirsList();
    ScanShortcutKinds();
    return kScriptRead;
}

// The licence: at most kTextFileCapacity bytes of its file, decoded into LicenseText.
int ReadLicenseText() {
    char path[kPathCapacity];
    HANDLE file = OpenPackageFile(path, "\\license.txt", FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    if (!g_setup.LicenseText)
        g_setup.LicenseText = static_cast<char*>(AllocateBlock(kTextCapacity + 1));
    char* bytes = static_cast<char*>(AllocateBlock(kTextFileCapacity + 1));
    int64_t read =
        bytes && g_setup.LicenseText ? ReadBytes(file, bytes, kTextFileCapacity + 1) : -1;
    CloseHandle(file);
    int decoded = 0;
    if (read >= 0) {
        uint32_t used = read > kTextFileCapacity ? kTextFileCapacity : static_cast<uint32_t>(read);
        decoded = DecodeTextFile(bytes, used, read > kTextFileCapacity, g_setup.LicenseText,
                                 kTextCapacity + 1) >= 0;
    }
    ReleaseBlock(bytes);
    return decoded;
}

int StartFailure(HWND owner, const char* message) {
    LogStep(message);
    if (!g_setup.Unattended.Silent) {
        ShowMessage(owner, message, MB_ICONWARNING);
        return 0;
    }
    return FinishUnattended(kExitBadCommandLine);
}

int ScriptTooLarge() {
    char message[kMessageSize];
    FormatText(message, sizeof message, LoadText(IDS_SCRIPT_TOO_LARGE), g_setup.ScriptPath);
    LogStep(message);
    if (!g_setup.Unattended.Silent) {
        ShowMessage(nullptr, message, MB_ICONWARNING);
        return 0;
    }
    return FinishUnattended(kExitInstallFailed);
}

// IDS_ERROR_ACCESSING_FILE names the script's full path. It is formatted into a buffer that holds
// the text with the longest path the system can give, and the path is built here so that it is
// shown whole even where it does not fit ScriptPath.
int ScriptFailure() {
    char path[2 * kPathCapacity];
    CopyTextFits(path, g_setup.SetupDir, sizeof path);
    AppendTextFits(path, "\\setup.inf", sizeof path);
    char message[kMessageSize];
    FormatText(message, sizeof message, LoadText(IDS_ERROR_ACCESSING_FILE), path);
    return StartFailure(nullptr, message);
}
