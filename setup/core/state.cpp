/*
 * Defines the single SetupState record. SetInitialState gives it its non-zero start values with an
 * empty script and remove log, and ReleaseSetupMemory releases the script, the licence, the remove
 * log and the journal.
 */
#include "setup_state.h"

#include "journal.h"
#include "platform.h"
#include "remove_log.h"
#include "script.h"

SetupState g_setup;

void SetInitialState() {
    g_setup.Options.DesktopShortcut = 1;
    g_setup.Options.StartMenuShortcut = 1;
    g_setup.Options.ProgramGroup = 1;
    g_setup.Options.CommonFolders = 0;
    g_setup.Options.RunAfterSetup = 1;
    g_setup.Options.ViewReadmeAfterSetup = 1;
    g_setup.CurrentPage = -1;
    ReleaseScript();
    ResetRemoveLog();
}

void ReleaseSetupMemory() {
    ReleaseScript();
    ReleaseBlock(g_setup.LicenseText);
    // Set to null so the member does not keep pointing at released memory.
    g_setup.LicenseText = nullptr;
    ReleaseRemoveLog();
    ReleaseJournal();
}
