// What the run needs before it acts: the folders the protections keep, and the remove log.
#include "uninstaller.h"

#include <shlobj.h>

namespace removal {

namespace {

void AddShellFolder(FolderSet* set, int csidl) {
    char path[kPathCapacity];
    if (SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE))
        AddFolder(set, path);
}

} // namespace

void CollectProtections() {
    static const int kSystemFolders[] = {
        CSIDL_WINDOWS,       CSIDL_SYSTEM,           CSIDL_SYSTEMX86,
        CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROFILE,       CSIDL_PERSONAL,         CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DOCUMENTS,
        CSIDL_FONTS,         CSIDL_MYPICTURES,       CSIDL_MYMUSIC,
        CSIDL_MYVIDEO,       CSIDL_FAVORITES,        CSIDL_SENDTO,
        CSIDL_TEMPLATES,     CSIDL_COMMON_TEMPLATES,
    };
    static const int kShortcutFolders[] = {
        CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
        CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,
        CSIDL_PROGRAMS,         CSIDL_COMMON_PROGRAMS,
        CSIDL_STARTUP,          CSIDL_COMMON_STARTUP,
    };
    Protections& p = g_remove.protections;
    for (int csidl : kSystemFolders)
        AddShellFolder(&p.systemFolders, csidl);
    for (int csidl : kShortcutFolders) {
        AddShellFolder(&p.systemFolders, csidl);
        AddShellFolder(&p.shortcutFolders, csidl);
    }
    char path[kPathCapacity];
    if (GetWindowsDirectoryA(path, sizeof path)) {
        AddFolder(&p.systemFolders, path);
        AddFolder(&p.sealedFolders, path);
    }
    // A 32-bit process on 64-bit Windows is shown the 32-bit program-files folders only; the
    // others are named in its environment.
    static const char* const kNativeProgramFiles[] = {"ProgramW6432", "CommonProgramW6432"};
    for (const char* name : kNativeProgramFiles) {
        DWORD n = GetEnvironmentVariableA(name, path, sizeof path);
        if (n && n < sizeof path)
            AddFolder(&p.systemFolders, path);
    }
    if (GetSystemDirectoryA(path, sizeof path))
        AddFolder(&p.systemFolders, path);
    DWORD n = GetTempPathA(sizeof path, path);
    if (n && n < sizeof path)
        AddFolder(&p.systemFolders, path);
}

// The log's bytes in memory, read whole; its full path in logPath.
int LoadLog() {
    char* name = nullptr;
    const char* given = g_remove.request.logPath;
    char text[kLineCapacity], message[512];
    DWORD n = 0;
    if (given[0]) {
        n = GetFullPathNameA(given, sizeof g_remove.logPath, g_remove.logPath, &name);
    } else if (CopyTextFits(g_remove.logPath, g_remove.selfPath, sizeof g_remove.logPath)) {
        g_remove.logPath[NameStart(g_remove.logPath)] = 0;
        n = AppendTextFits(g_remove.logPath, "remove.log", sizeof g_remove.logPath);
    }
    if (n == 0 || n >= sizeof g_remove.logPath) {
        Report("Could not read the remove log %s: the path is too long", given);
        ShowMessage("The remove log's path is too long.", MB_ICONERROR);
        return 0;
    }
    HANDLE file = CreateFileA(g_remove.logPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ERROR_SUCCESS, size = 0, read = 0;
    int whole = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        size = GetFileSize(file, nullptr);
        if (size != INVALID_FILE_SIZE && size <= kMaxRemoveLogSize) {
            g_remove.logBytes = static_cast<char*>(
                VirtualAlloc(nullptr, size + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            if (!g_remove.logBytes)
                error = GetLastError();
            else if (!ReadFile(file, g_remove.logBytes, size, &read, nullptr))
                error = GetLastError();
            else
                whole = read == size && ReadRemoveLog(g_remove.logBytes, size, &g_remove.view);
        }
        CloseHandle(file);
    }
    if (error != ERROR_SUCCESS) {
        SystemMessage(error, message, sizeof message);
        wsprintfA(text, "Could not read the remove log %s: %s", g_remove.logPath, message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    if (!whole) {
        wsprintfA(text,
                  "%s is not a remove log written by Setup, or not all of it. Nothing was "
                  "removed.",
                  g_remove.logPath);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    return 1;
}

} // namespace removal
