// Start-up of setup: the fixed directories, the script and the licence, the failures that end
// start-up; and LoadText, the string-table loader all of setup uses.
#include "engine.h"

#include "command_line.h"
#include "resource.h"
#include "script.h"
#include "path_variables.h"
#include "text.h"

const char kSetupCaption[] = "Setup";

void FillFixedDirectories() {
    // A module path that fills the buffer was cut by the system; it names no directory of ours.
    DWORD length = GetModuleFileNameA(nullptr, g_setup.SetupDir, kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        g_setup.SetupDir[0] = 0;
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

    GetWindowsDirectoryA(g_setup.WindowsDir, kPathCapacity);
    GetSystemDirectoryA(g_setup.SystemDir, kPathCapacity);

    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                  KEY_QUERY_VALUE, &key);
    DWORD type = REG_SZ;
    DWORD size = kPathCapacity - 1;
    LONG result = RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type,
                                   reinterpret_cast<BYTE*>(g_setup.ProgramFilesDir), &size);
    // A value that does not fit (or is missing) leaves %4 empty rather than holding a cut path.
    if (result == ERROR_SUCCESS && size < kPathCapacity)
        g_setup.ProgramFilesDir[size] = 0;
    else
        g_setup.ProgramFilesDir[0] = 0;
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
    SetLastError(0);
    int length = LoadStringA(AsInstance(g_setup.Instance), id, text, static_cast<int>(remaining));
    if (length == 0 && GetLastError() != 0)
        return "ERROR LOADING STRING";
    g_setup.TextCursor += static_cast<uint32_t>(length) + 1;
    return text;
}

// Reads the package's file `name` (beside setup.exe) into text, at most kTextFileCapacity bytes;
// path (kPathCapacity bytes) receives its full path. 0 when the path does not fit, the file does
// not open with the sharing given, or it cannot be read.
static int ReadPackageFile(char* path, const char* name, char* text, DWORD share) {
    if (!CopyTextFits(path, g_setup.SetupDir, kPathCapacity) ||
        !AppendTextFits(path, name, kPathCapacity))
        return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD read = 0;
    BOOL ok = ReadFile(file, text, kTextFileCapacity, &read, nullptr);
    CloseHandle(file);
    return ok ? 1 : 0;
}

int LoadSetupScript() {
    if (!ReadPackageFile(g_setup.ScriptPath, "\\setup.inf", g_setup.ScriptText, 0))
        return 0;

    const char* script = g_setup.ScriptPath;
    GetPrivateProfileStringA("Private", "ApplicationName", "", g_setup.ApplicationName,
                             kPathCapacity, script);
    GetPrivateProfileStringA("Private", "ApplicationNameVer", g_setup.ApplicationName,
                             g_setup.ApplicationNameVer, kPathCapacity, script);
    GetPrivateProfileStringA("Private", "DefaultDirectory", "", g_setup.DestDir, kPathCapacity,
                             script);
    GetPrivateProfileStringA("Private", "SaveRemoveLog", "", g_setup.RemoveLogPath, kPathCapacity,
                             script);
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
        MessageBoxA(owner, message, kSetupCaption, MB_ICONWARNING);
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
