// How the run tells what it did: the /LOG file, the message boxes, the closing message's list of
// what is left, and the entries left to the next restart.
#include "uninstaller.h"

namespace removal {

// The system's text for an error code, without its line end and final full stop.
void SystemMessage(DWORD error, char* text, DWORD capacity) {
    wchar_t wide[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, wide, sizeof wide / sizeof wide[0], nullptr);
    while (n &&
           (wide[n - 1] == '\r' || wide[n - 1] == '\n' || wide[n - 1] == '.' || wide[n - 1] == ' '))
        --n;
    if (n == 0 || utf8::FromWideUnits(wide, n, text, capacity) < 0)
        FormatText(text, capacity, "error %lu", error);
}

// Lines as the installer writes them: local time, the program, the text; each written whole, in
// one call, a line for each entry of a log of any size.
void WriteReportLine(const char* line) {
    if (g_remove.report == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // A stamp, the longest line, and room for the line's end after what FormatText writes.
    static char whole[48 + kLineCapacity];
    FormatText(whole, sizeof whole - 2, "%04u-%02u-%02u %02u:%02u:%02u remove: %s", now.wYear,
               now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, line);
    uint32_t length = TextLength(whole);
    whole[length++] = '\r';
    whole[length++] = '\n';
    DWORD written;
    WriteFile(g_remove.report, whole, length, &written, nullptr);
}

void Report(const char* format, const char* subject) {
    char line[kLineCapacity];
    FormatText(line, sizeof line, format, subject);
    WriteReportLine(line);
}

// A line of the closing message. The list is cut, with a mark, where the box would outgrow the
// screen; the report file has every line.
void AddLeftover(const char* mark, const char* subject) {
    if (g_remove.leftoversCut)
        return;
    char line[kLineCapacity];
    if (!CopyTextFits(line, mark, sizeof line) || !AppendTextFits(line, subject, sizeof line) ||
        !AppendTextFits(line, "\n", sizeof line) ||
        !AppendTextFits(g_remove.leftovers, line, kLeftoverCapacity - 8)) {
        AppendTextFits(g_remove.leftovers, "...\n", kLeftoverCapacity);
        g_remove.leftoversCut = 1;
    }
}

void ReportFailure(const char* subject, DWORD error) {
    char message[512], line[kLineCapacity];
    SystemMessage(error, message, sizeof message);
    FormatText(line, sizeof line, "Could not remove %s: %s", subject, message);
    WriteReportLine(line);
    AddLeftover("", subject);
    g_remove.failed = 1;
}

namespace {

void ReportRefusal(const char* subject, const char* reason) {
    char line[kLineCapacity];
    FormatText(line, sizeof line, "Refused %s: %s", subject, reason);
    WriteReportLine(line);
    AddLeftover("", subject);
    g_remove.failed = 1;
}

} // namespace

void ReportRefused(const char* subject, int32_t refusal) {
    static const char* const kReasons[] = {
        "",
        "not a plain full path",
        "a drive root or system folder, or one that holds one",
        "outside the installation",
        "a junction or link on its way",
    };
    ReportRefusal(subject, kReasons[refusal]);
}

// A registry entry of the log left as it is: the reasons in the registry's words.
void ReportRefusedRegistry(const char* subject, int32_t refusal) {
    static const char* const kReasons[] = {
        "",
        "not a registry entry as setup writes it",
        "in a key of the system or a shared one",
        "in no key of the installation",
    };
    ReportRefusal(subject, kReasons[refusal]);
}

// MoveFileExW with the delay flag: the system deletes the path when it next starts, before any
// program can hold it. A directory is deleted then only if it is empty by that time.
void ScheduleRemoval(const char* path) {
    wchar_t wide[kWidePathUnits];
    int named = WidePath(path, wide);
    if (!named || !MoveFileExW(wide, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        ReportFailure(path, named ? GetLastError() : DWORD(ERROR_INVALID_NAME));
        return;
    }
    Report("Scheduled for removal at restart: %s", path);
    AddLeftover("(at restart) ", path);
    // The directories that hold it then wait for the restart too, rather than stay.
    MarkHoldsScheduled(g_remove.dirs, path);
    g_remove.scheduled = 1;
}

void ShowMessage(const char* text, UINT icon) {
    if (!g_remove.request.silent)
        ShowBox(text, MB_OK | icon);
}

void OpenReport() {
    g_remove.report = INVALID_HANDLE_VALUE;
    if (!g_remove.request.reportPath[0])
        return;
    // In full, for the copy that runs in another current directory.
    char full[kPathCapacity];
    if (FullPathOf(g_remove.request.reportPath, full))
        CopyTextFits(g_remove.request.reportPath, full, kPathCapacity);
    HANDLE file = OpenPath(g_remove.request.reportPath, FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    // A file begun here is UTF-8 and says so, as setup's log does, for the editors that would
    // take it for text of the ANSI code page; lines added to an existing file follow its own.
    LARGE_INTEGER size;
    DWORD written;
    if (file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size) && size.QuadPart == 0)
        WriteFile(file, "\xEF\xBB\xBF", 3, &written, nullptr);
    g_remove.report = file;
}

void ReportResult(DWORD code) {
    char line[128];
    const char* what = code == kExitSuccess         ? "removed"
                       : code == kExitRestartNeeded ? "removed, restart needed to finish"
                       : code == kExitUserCancel    ? "cancelled by the user"
                       : code == kExitWrongUsage    ? "wrong usage"
                                                    : "failed";
    FormatText(line, sizeof line, "Result: %s (exit code %lu)", what, code);
    WriteReportLine(line);
}

} // namespace removal
