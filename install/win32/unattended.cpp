// The unattended side of install: whether windows may be shown, and the plain-text log. Every line
// is appended by opening the file, writing and closing it again, so that Setup.exe can append its
// own lines to the same file between ours, and a line written is on disk whatever happens next.
#include "shell.h"

#include "command_line.h"
#include "payload.h"

namespace {

bool silentRun;
char logPath[kPathSize]; // empty: no log

// A box's text of 500 UTF-16 units takes up to 1500 bytes of UTF-8.
constexpr unsigned kLineSize = 1600;

// Appends text to line (room for kLineSize bytes in all); line ends become blanks, so that one
// message is one line of the log. A text cut short loses the whole character the cut falls in.
void AppendLineText(char* line, unsigned* length, const char* text) {
    for (; *text && *length < kLineSize - 3; ++text)
        line[(*length)++] = *text == '\r' || *text == '\n' ? ' ' : *text;
    if (*text)
        *length = utf8::WholeCharacters(line, *length);
}

// UTF-8's byte-order mark, with which the log begins.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The time stamp of a line, "YYYY-MM-DD hh:mm:ss ": 20 characters.
unsigned FormatTimeStamp(char* out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const WORD fields[] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    const char separators[] = "-- :: ";
    unsigned length = 0;
    for (unsigned i = 0; i < 6; ++i) {
        length += FormatDecimal(out + length, fields[i] % (i ? 100 : 10000), i ? 2 : 4);
        out[length++] = separators[i];
    }
    return length;
}

} // namespace

unsigned FormatDecimal(char* out, unsigned value, unsigned minDigits) {
    char digits[kDecimalSize];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value || count < minDigits);
    for (unsigned i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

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
    unsigned length = FormatTimeStamp(line);
    AppendLineText(line, &length, "install: ");
    AppendLineText(line, &length, text);
    AppendLineText(line, &length, detail);
    line[length++] = '\r';
    line[length++] = '\n';
    wchar_t widePath[utf8::kPathUnits];
    HANDLE file = WidePath(logPath, widePath)
                      ? CreateFileW(widePath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    DWORD sizeHigh = 0;
    if (GetFileSize(file, &sizeHigh) == 0 && sizeHigh == 0)
        WriteFile(file, kByteOrderMark, sizeof kByteOrderMark - 1, &written, nullptr);
    WriteFile(file, line, length, &written, nullptr);
    CloseHandle(file);
}

void LogWideLine(const wchar_t* text) {
    if (!logPath[0])
        return;
    char line[kLineSize];
    if (utf8::FromWide(text, line, kLineSize) >= 0)
        LogLine(line);
}
