// The plain-text log (/LOG=FILE): one line a step, on either road, and the exit code of a silent
// run as its last line. The log is UTF-8; a log that setup starts begins with the byte-order mark.
#include "engine.h"

#include "text.h"

// Room for a step with two whole paths and the system's reason.
constexpr int kLogLineSize = 4096;

// The system's text for an error, in UTF-8, appended at `line + length`; returns the new length.
static int AppendSystemReason(char* line, int length, int room, DWORD error) {
    WCHAR reason[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reason, 512, nullptr);
    if (units == 0 || units >= 512)
        return length;
    reason[units] = 0;
    // Cut at the end of the line's room, never inside a character.
    char text[3 * 512];
    if (!Narrow(reason, text, sizeof text))
        return length;
    int n = static_cast<int>(TextLength(text));
    if (n > room - length - 1) {
        n = room - length - 1;
        text[n] = 0;
        DropCutCharacter(text);
        n = static_cast<int>(TextLength(text));
    }
    for (int i = 0; i <= n; ++i)
        line[length + i] = text[i];
    return length + n;
}

// Every line is appended by opening the file, writing and closing it, so that install.exe's lines
// and setup's interleave in the order they happen, and a line written is on disk whatever follows.
void LogStep(const char* text, const char* detail, DWORD error) {
    if (!g_setup.Unattended.LogPath[0])
        return;
    static char line[kLogLineSize];
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The line end always has room behind the text: two bytes are kept for it.
    constexpr int kTextRoom = kLogLineSize - 2;
    FormatText(line, kTextRoom, "%04u-%02u-%02u %02u:%02u:%02u setup: %s%s", now.wYear, now.wMonth,
               now.wDay, now.wHour, now.wMinute, now.wSecond, text, detail);
    int length = static_cast<int>(TextLength(line));
    if (error != 0 && length < kTextRoom - 1) {
        FormatText(line + length, kTextRoom - length, ": error %lu ", error);
        length += static_cast<int>(TextLength(line + length));
        if (length < kTextRoom - 1)
            length = AppendSystemReason(line, length, kTextRoom, error);
    }
    // One step, one line: the system's texts end in a line break of their own.
    for (int i = 0; i < length; ++i)
        if (line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';
    while (length > 0 && line[length - 1] == ' ')
        --length;
    line[length++] = '\r';
    line[length++] = '\n';
    WCHAR path[utf8::kPathUnits];
    if (!Widen(g_setup.Unattended.LogPath, path, utf8::kPathUnits))
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0)
        WriteFile(file, "\xEF\xBB\xBF", 3, &written, nullptr);
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

int FinishUnattended(int code) {
    char text[16];
    FormatText(text, sizeof text, "%d", code);
    LogStep("exit code ", text);
    return code;
}
