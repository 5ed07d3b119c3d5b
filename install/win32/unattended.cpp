// The unattended side of install: whether windows may be shown, and the plain-text log. Every line
// is appended by opening the file, writing and closing it again, so that Setup.exe can append its
// own lines to the same file between ours, and a line written is on disk whatever happens next.
#include "shell.h"

#include "command_line.h"
#include "payload.h"

namespace {

bool silentRun;
char logPath[kPathSize]; // empty: no log

constexpr unsigned kLineSize = 1200;

// Appends text to line (room for kLineSize bytes in all); line ends become blanks, so that one
// message is one line of the log.
void AppendLineText(char* line, unsigned* length, const char* text) {
    for (; *text && *length < kLineSize - 3; ++text)
        line[(*length)++] = *text == '\r' || *text == '\n' ? ' ' : *text;
}

} // namespace

void StartUnattended(bool silent, const char* fullLogPath) {
    silentRun = silent;
    StrCopy(logPath, fullLogPath);
}

bool IsSilentRun() {
    return silentRun;
}

void LogLine(const char* text, const char* detail) {
    if (!logPath[0])
        return;
    char line[kLineSize];
    SYSTEMTIME now;
    GetLocalTime(&now);
    unsigned length =
        static_cast<unsigned>(wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u install: ", now.wYear,
                                        now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond));
    AppendLineText(line, &length, text);
    AppendLineText(line, &length, detail);
    line[length++] = '\r';
    line[length++] = '\n';
    HANDLE file = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, length, &written, nullptr);
    CloseHandle(file);
}
