// mkinstall init: a first setup.inf for a folder, and a licence placeholder, for the author to
// review rather than type.
#pragma once

#include <string>
#include <vector>

struct InitOptions {
    bool force = false;          // replace an existing setup.inf
    bool perFile = false;        // one line per file rather than one per folder at the top
    std::string name;            // the application's; empty: the folder's name
    std::string version = "1.0"; // the uninstall entry's DisplayVersion
    // The kit's uninstallers (each architecture's remove.exe); pack adds one to the package when
    // the folder has none.
    std::vector<std::string> uninstallers;
};

// Writes DIR/setup.inf (refused when one exists, unless force) and DIR/license.txt when there is
// none. Each folder at the top is copied by one whole-folder line, unless perFile. The uninstaller
// (the folder's remove.exe, or the kit's that pack adds; left out when neither exists) is
// installed beside the remove log with its shortcut and the uninstall entry Windows lists, all
// named after the application; the entry holds the version, the destination (InstallLocation) and
// its numbers as REG_DWORD values. Symbolic links are skipped and named. Returns the exit status: 0
// written, 1 refused or failed or the script has errors (said on standard error).
int InitScript(const std::string& directory, const InitOptions& options);
