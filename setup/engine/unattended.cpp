// Unattended runs (/S). Silent, setup shows no window at all: the licence counts as accepted by the
// switch, every choice keeps its default, the destination is checked as the wizard checks it, and
// what would have been a question or a message box is a log line and an exit code.
#include "engine.h"

#include "plan.h"
#include "resource.h"
#include "rollback.h"
#include "script.h"
#include "text.h"
#include "wizard_rules.h"

// The destination as the wizard would take it on Next, without the question: the installation
// run makes a directory that is not there yet, and fails if it cannot.
static int AcceptDestination() {
    char dir[kPathCapacity];
    char message[kMessageSize];
    if (!CanonicalDestination(g_setup.DestDir, dir)) {
        FormatText(message, sizeof message, LoadText(IDS_INVALID_DESTINATION), g_setup.DestDir);
        LogStep(message);
        return 0;
    }
    CopyTextFits(g_setup.DestDir, dir, kPathCapacity);
    if (DestinationRefusal(dir, message)) {
        LogStep(message);
        return 0;
    }
    LogStep("destination ", dir);
    return 1;
}

// The shortcut options as the wizard would leave them untouched: their defaults, for the kinds the
// script has.
static void TakeDefaultOptions() {
    KeepShortcutOptionsOfScript();
    if (HasAnyShortcuts())
        ResolveShellFolders();
}

int RunUnattended() {
    if (!DowngradeAccepted(nullptr))
        return FinishUnattended(kExitNewerVersionInstalled);
    BuildCopyPlan();
    if (!AcceptDestination())
        return FinishUnattended(kExitInstallFailed);
    TakeDefaultOptions();
    if (!RunInstallation(nullptr)) {
        char message[kMessageSize];
        FormatText(message, sizeof message, LoadText(IDS_NOT_INSTALLED), g_setup.ApplicationName);
        LogStep(message);
        return FinishUnattended(kExitInstallFailed);
    }
    return FinishUnattended(RestartNeeded() ? kExitRestartRequired : kExitSuccess);
}
