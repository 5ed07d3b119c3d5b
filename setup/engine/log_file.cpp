// The plain-text log (/LOG=FILE): one line a step, on either road, and the exit code of a silent
// run as its last line.
#include "engine.h"

#include "text.h"

// Every line is appended by opening the file, writing and closing it, so that install.exe's lines
// and setup's interleave in the order they happen, and a line written is on disk whatever follows.
void LogStep(const char* text, const char* detail, DWORD error) {
    if (!g_setup.Unattended.LogPath[0])
        return;
    char line[1400];
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The line end always has room behind the text: two bytes are kept for it.
    constexpr int kTextRoom = sizeof line - 2;
    FormatText(line, kTextRoom, "%04u-%02u-%02u %02u:%02u:%02u setup: %s%s", now.wYear, now.wMonth,
               now.wDay, now.wHour, now.wMinute, now.wSecond, text, detail);
    int length = static_cast<int>(TextLength(line));
    if (error != 0 && length < kTextRoom - 1) {
        FormatText(line + length, kTextRoom - length, ": error %lu ", error);
        length += static_cast<int>(TextLength(line + length));
        if (length < kTextRoom - 1)
            length += static_cast<int>(
                FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               error, 0, line + length, kTextRoom - length, nullptr));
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
    FormatText(text, sizeof text, "%d", code);
    LogStep("exit code ", text);
    return code;
}
