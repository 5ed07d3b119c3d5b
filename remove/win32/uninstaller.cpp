// remove: undoes an installation from the remove log that setup wrote. The files of [DelFiles]
// (shortcuts included), then the directories of [DelDirs] that are empty, deepest first, then the
// values of [DelRegValues] and the keys of [DelRegKeys] that are left empty; each entry only when
// the rules of protection.h allow it.
#include "uninstaller.h"

#include "system_libraries.h"

// GCC may emit calls to these for plain initialisers and record copies; there is no C runtime.
extern "C" void* memset(void* dest, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return dest;
}

extern "C" void* memcpy(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (count--)
        *d++ = *s++;
    return dest;
}

namespace removal {

RemoveState g_remove;

namespace {

const char kUsage[] = "Usage: remove.exe [/S] [/LOG=FILE] [LOGPATH]\n\n"
                      "Removes the installation that the remove log LOGPATH records (by default "
                      "remove.log beside remove.exe).\n\n"
                      "/S\tsilent: no questions, no messages; the exit code is the result\n"
                      "/LOG=FILE\tadds a line to FILE for every action";

DWORD ResultCode() {
    if (g_remove.failed)
        return kExitFailure;
    return g_remove.scheduled ? kExitRestartNeeded : kExitSuccess;
}

void ShowClosingMessage(const char* application) {
    if (g_remove.request.silent)
        return;
    static char text[kLeftoverCapacity + 1024];
    if (!g_remove.leftovers[0]) {
        FormatText(text, sizeof text, "%s was removed from your computer.", application);
        ShowMessage(text, MB_ICONINFORMATION);
        return;
    }
    FormatText(text, sizeof text, "%s was removed, except for these items:\n\n", application);
    AppendTextFits(text, g_remove.leftovers, sizeof text);
    if (g_remove.scheduled)
        AppendTextFits(text,
                       "\nThe items marked (at restart) will be removed when you restart "
                       "your computer.",
                       sizeof text);
    ShowMessage(text, MB_ICONWARNING);
}

int Confirmed(const char* application) {
    if (g_remove.request.silent || g_remove.request.fromOrigin)
        return 1;
    char text[kPathCapacity + 128];
    FormatText(text, sizeof text, "Do you want to remove %s and all of its components?",
               application[0] ? application : "the application");
    return ShowBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

DWORD RunRemoval() {
    const RemoveLogView& view = g_remove.view;
    if (!g_remove.request.silent)
        OpenProgressDialog(static_cast<int32_t>(view.sections[kDelFiles].count +
                                                view.sections[kDelDirs].count +
                                                view.sections[kDelRegValues].count +
                                                view.sections[kDelRegKeys].count),
                           view.application);
    RemoveFiles();
    RemoveDirectories();
    RemoveRegistry();
    if (!g_remove.request.fromOrigin)
        RemoveHeld(0);
    CloseProgressDialog();
    DWORD code = ResultCode();
    if (g_remove.request.fromOrigin) {
        FinishAsCopy(code);
        code = ResultCode();
    }
    return code;
}

// The command line in UTF-8: a log's or report's path may hold any character.
void ScanCommandLine() {
    // The longest command line Windows passes (32767 units), each unit at most 3 bytes.
    static char line[3 * 32768];
    int converted = utf8::FromWide(GetCommandLineW(), line, sizeof line) >= 0;
    ScanRemoveCommandLine(line, &g_remove.request);
    g_remove.request.wrongUsage |= !converted;
}

// This program's own file, in its long form, as the log names it (setup copied it so).
int FindSelf() {
    wchar_t wide[kWidePathUnits];
    char path[kPathCapacity];
    return PathFromWide(wide, GetModuleFileNameW(nullptr, wide, kWidePathUnits), path) &&
           LongPathOf(path, g_remove.selfPath);
}

DWORD UninstallerMain() {
    g_remove.report = INVALID_HANDLE_VALUE;
    ScanCommandLine();
    OpenReport();
    if (g_remove.request.wrongUsage) {
        WriteReportLine("Wrong usage: remove.exe [/S] [/LOG=FILE] [LOGPATH]");
        ShowMessage(kUsage, MB_ICONINFORMATION);
        return kExitWrongUsage;
    }
    if (!FindSelf())
        return kExitFailure;
    if (g_remove.request.fromOrigin && !IsCopyOfOrigin()) {
        WriteReportLine("Refused /ORIGIN=: only the copy that remove.exe starts may use it");
        ShowMessage(kUsage, MB_ICONINFORMATION);
        return kExitWrongUsage;
    }
    if (!LoadLog())
        return kExitFailure;
    CollectProtections(&g_remove.protections);
    if (!IndexLog())
        return kExitFailure;
    const char* application = g_remove.view.application;
    if (!Confirmed(application))
        return kExitUserCancel;
    if (g_remove.request.fromOrigin) {
        g_remove.heldPath = g_remove.request.originPath;
    } else if (InLog(g_remove.selfPath)) {
        DWORD code;
        if (RunCopy(&code))
            return code;
        // No copy: the removal runs here, and this file and its folders wait for a restart.
        g_remove.heldPath = g_remove.selfPath;
    }
    DWORD code = RunRemoval();
    ShowClosingMessage(application[0] ? application : "The application");
    return code;
}

} // namespace

} // namespace removal

using namespace removal;

extern "C" void UninstallerEntry() {
    RestrictDllSearch();
    PreloadWindowLibraries();
    DWORD code = UninstallerMain();
    // When the copy did the work, it wrote the result line itself.
    if (!g_remove.copyReported)
        ReportResult(code);
    if (g_remove.report != INVALID_HANDLE_VALUE)
        CloseHandle(g_remove.report);
    ExitProcess(code);
}
