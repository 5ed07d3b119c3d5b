// Entry point of setup.exe, which links no C runtime, and its start: the one place that chooses
// between the unattended road (the engine alone) and the wizard.
#include "wizard.h"

#include "command_line.h"
#include "resource.h"
#include "text.h"

// GCC may emit calls to these for plain initialisers and record copies.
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

// The command line in UTF-8: the system's line may hold 32767 UTF-16 units.
static char g_commandLine[3 * 32768];

// 0 on the wizard's road; started with /S, the exit code of the unattended run.
static int SetupMain(HINSTANCE instance, const char* commandLine) {
    g_setup.Instance = instance;
    SetInitialState();
    ParseSetupCommandLine(commandLine, &g_setup.Unattended);
    UnattendedSettings& settings = g_setup.Unattended;
    // Only a silent run has a caller waiting for an exit code; the wizard, where a person answers
    // every question, starts whatever else is on the line.
    if (settings.Silent && settings.BadArguments) {
        LogStep("bad command line: ", commandLine);
        return FinishUnattended(kExitBadCommandLine);
    }
    FillFixedDirectories();
    if (!RegisterMainWindowClass())
        return g_setup.Unattended.Silent ? FinishUnattended(kExitInstallFailed) : 0;
    ScriptResult script = LoadSetupScript();
    if (script == kScriptTooLarge)
        return ScriptTooLarge();
    if (script != kScriptRead)
        return ScriptFailure();
    FindPredecessor();
    if (settings.DestinationGiven)
        CopyTextFits(g_setup.DestDir, settings.Destination, kPathCapacity);
    if (!ReadLicenseText())
        return StartFailure(AsWindow(g_setup.MainWindow), LoadText(IDS_ERROR_ACCESSING_LICENSE));
    // The licence is accepted by the switch.
    if (settings.Silent)
        return RunUnattended();
    return RunWizard();
}

extern "C" void SetupEntry() {
    RestrictDllSearch();
    PreloadWindowLibraries();
    // A line that does not convert (an unpaired surrogate) holds no switches setup can trust; it
    // ends as a silent run with a bad command line, never as a wizard nobody may be watching.
    if (!Narrow(GetCommandLineW(), g_commandLine, sizeof g_commandLine))
        CopyTextFits(g_commandLine, "setup.exe /S /?", sizeof g_commandLine);
    UINT code = static_cast<UINT>(SetupMain(GetModuleHandleW(nullptr), g_commandLine));
    ReleaseSetupMemory();
    ExitProcess(code);
}
