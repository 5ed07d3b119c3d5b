// Start-up of setup: the fixed directories, the script and the licence, the failures that end
// start-up; and LoadText, the string-table loader all of setup uses.
#include "engine.h"

#include "command_line.h"
#include "resource.h"
#include "script.h"
#include "path_variables.h"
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

// Reads the package's file `name` (beside setup.exe), at most kTextFileCapacity bytes of it, and
// decodes its text into text (kTextCapacity + 1 bytes); path (kPathCapacity bytes) receives its
// full path. 0 when the path does not fit, the file does not open with the sharing given, or it
// cannot be read or decoded.
static int ReadPackageFile(char* path, const char* name, char* text, DWORD share) {
    WCHAR widePath[utf8::kPathUnits];
    if (!CopyTextFits(path, g_setup.SetupDir, kPathCapacity) ||
        !AppendTextFits(path, name, kPathCapacity) || !Widen(path, widePath, utf8::kPathUnits))
        return 0;
    HANDLE file = CreateFileW(widePath, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // One byte more than is used tells whether the file goes on.
    DWORD read = 0;
    BOOL ok = ReadFile(file, g_setup.FileBytes, kTextFileCapacity + 1, &read, nullptr);
    CloseHandle(file);
    if (!ok)
        return 0;
    uint32_t used = read > kTextFileCapacity ? kTextFileCapacity : read;
    return DecodeTextFile(g_setup.FileBytes, used, read > kTextFileCapacity, text,
                          kTextCapacity + 1) >= 0;
}

int LoadSetupScript() {
    if (!ReadPackageFile(g_setup.ScriptPath, "\\setup.inf", g_setup.ScriptText, 0))
        return 0;

    ReadPrivateValue("ApplicationName", "", g_setup.ApplicationName);
    ReadPrivateValue("ApplicationNameVer", g_setup.ApplicationName, g_setup.ApplicationNameVer);
    ReadPrivateValue("DefaultDirectory", "", g_setup.DestDir);
    ReadPrivateValue("SaveRemoveLog", "", g_setup.RemoveLogPath);
    // A destination that does not fit after expansion is proposed empty, never cut.
    ExpandPathVariables(g_setup.DestDir);
    ReadDirsList();
    ScanShortcutKinds();
    return 1;
}

int ReadLicenseText() {
    char path[kPathCapacity];
    return ReadPackageFile(path, "\\license.txt", g_setup.LicenseText, FILE_SHARE_READ);
}

int StartFailure(HWND owner, const char* message) {
    LogStep(message);
    if (!g_setup.Unattended.Silent) {
        ShowMessage(owner, message, MB_ICONWARNING);
        return 0;
    }
    return FinishUnattended(kExitBadCommandLine);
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
