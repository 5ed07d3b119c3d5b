// What the run needs before it acts: the remove log, read whole, and its index.
#include "uninstaller.h"

namespace removal {

namespace {

// The `size` bytes read into logBytes as a remove log: UTF-8 as they are, an older setup's ANSI
// text converted first (logBytes then holds the UTF-8).
int ReadLogText(DWORD size) {
    uint32_t start = 0;
    char* text = g_remove.logBytes;
    DWORD length = size;
    if (LogEncodingOf(text, size, &start) == kLogAnsi) {
        text = AnsiTextAsUtf8(g_remove.logBytes, size, &length);
        if (!text)
            return 0;
        VirtualFree(g_remove.logBytes, 0, MEM_RELEASE);
        g_remove.logBytes = text;
    }
    return ReadRemoveLog(text + start, length - start, &g_remove.view);
}

} // namespace

// The log's text in memory, read whole, as UTF-8 (an older setup's log converted from the ANSI
// code page); its full path in logPath.
int LoadLog() {
    const char* given = g_remove.request.logPath;
    char text[kLineCapacity], message[512];
    int named = 0;
    if (given[0]) {
        named = FullPathOf(given, g_remove.logPath);
    } else if (CopyTextFits(g_remove.logPath, g_remove.selfPath, sizeof g_remove.logPath)) {
        g_remove.logPath[NameStart(g_remove.logPath)] = 0;
        named = AppendTextFits(g_remove.logPath, "remove.log", sizeof g_remove.logPath);
    }
    if (!named) {
        Report("Could not read the remove log %s: the path is too long", given);
        ShowMessage("The remove log's path is too long.", MB_ICONERROR);
        return 0;
    }
    HANDLE file = OpenPath(g_remove.logPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
    DWORD error = ERROR_SUCCESS, size = 0, read = 0;
    LARGE_INTEGER fileSize;
    int whole = 0;
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        // The whole size: a log of 4 GiB or more is no log, whatever its low 32 bits say.
        if (GetFileSizeEx(file, &fileSize) && fileSize.QuadPart <= kMaxRemoveLogSize) {
            size = static_cast<DWORD>(fileSize.QuadPart);
            g_remove.logBytes = static_cast<char*>(
                VirtualAlloc(nullptr, size + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            if (!g_remove.logBytes)
                error = GetLastError();
            else if (!ReadFile(file, g_remove.logBytes, size, &read, nullptr))
                error = GetLastError();
            else
                whole = read == size && ReadLogText(size);
        }
        CloseHandle(file);
    }
    if (error != ERROR_SUCCESS) {
        SystemMessage(error, message, sizeof message);
        FormatText(text, sizeof text, "Could not read the remove log %s: %s", g_remove.logPath,
                   message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    if (!whole) {
        FormatText(text, sizeof text,
                   "%s is not a remove log written by Setup, or not all of it. Nothing was "
                   "removed.",
                   g_remove.logPath);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    return 1;
}

// The log's directories by name and the order of its removals, in memory sized from the log and
// allocated once; 0, with the system's reason said, when there is not enough of it.
int IndexLog() {
    const uint32_t dirs = g_remove.view.sections[kDelDirs].count;
    const uint32_t keys = g_remove.view.sections[kDelRegKeys].count;
    const uint32_t most = dirs > keys ? dirs : keys;
    const uint32_t slots = DirectorySlots(dirs);
    // Records, then pointers, then 32-bit counts: each part stays aligned for the next.
    static_assert(sizeof(LoggedDirectory) % sizeof(const char*) == 0);
    // Counted in 64 bits: a 32-bit process's sizes cannot hold what a hostile log of a gigabyte
    // of one-byte entries would ask for, and such a request is refused as too large.
    const uint64_t bytes = uint64_t(dirs) * sizeof(LoggedDirectory) +
                           (uint64_t(dirs) + keys) * sizeof(char*) +
                           (uint64_t(slots) + OrderWork(most)) * sizeof(uint32_t);
    char* memory = nullptr;
    if (bytes <= uint64_t(SIZE_T(-1)))
        memory = static_cast<char*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes),
                                                 MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    else
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (!memory) {
        char message[512], text[kLineCapacity];
        SystemMessage(GetLastError(), message, sizeof message);
        FormatText(text, sizeof text, "Could not read the remove log %s: %s", g_remove.logPath,
                   message);
        WriteReportLine(text);
        ShowMessage(text, MB_ICONERROR);
        return 0;
    }
    LoggedDirectory* directories = reinterpret_cast<LoggedDirectory*>(memory);
    g_remove.dirOrder = reinterpret_cast<const char**>(directories + dirs);
    g_remove.keyOrder = g_remove.dirOrder + dirs;
    uint32_t* slotTable = reinterpret_cast<uint32_t*>(g_remove.keyOrder + keys);
    uint32_t* work = slotTable + slots;
    BuildDirectoryIndex(g_remove.view.sections[kDelDirs], g_remove.protections, directories,
                        slotTable, &g_remove.dirs);
    OrderDeepestFirst(g_remove.view.sections[kDelDirs], DepthOfPath, g_remove.dirOrder, work);
    OrderDeepestFirst(g_remove.view.sections[kDelRegKeys], DepthOfKeyLine, g_remove.keyOrder, work);
    return 1;
}

} // namespace removal
