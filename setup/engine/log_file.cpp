// The plain-text log (/LOG=FILE): one line a step, on either road, and the exit code of a silent
// run as its last line.
#include "engine.h"

// Every line is appended by opening the file, writing and closing it, so that install.exe's lines
// and setup's interleave in the order they happen, and a line written is on disk whatever follows.
void LogStep(const char* text, const char* detail, DWORD error) {
    if (!g_setup.Unattended.LogPath[0])
        return;
    char line[1400];
    SYSTEMTIME now;
    GetLocalTime(&now);
    int length = wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u setup: ", now.wYear, now.wMonth,
                           now.wDay, now.wHour, now.wMinute, now.wSecond);
    // 1024 is wsprintfA's own limit; the reason goes behind it, and the line end behind that.
    length += wsprintfA(line + length, "%s%s", text, detail);
    if (error != 0) {
        length += wsprintfA(line + length, ": error %lu ", error);
        length += static_cast<int>(
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, line + length, sizeof line - 2 - length, nullptr));
    }
    // One step, one line: the system's texts end in a line break of their own.
    for (int i = 0; i < length; ++i)
        if (line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';
    while (length > 0 && line[length - 1] == ' ')
        --length;
    line[length++] = '\r';
    line[length++] = '\n';
    HANDLE file = CreateFileA(g_setup.Unattended.LogPath, FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

int FinishUnattended(int code) {
    char text[16];
    wsprintfA(text, "%d", code);
    LogStep("exit code ", text);
    return code;
}
