// mkinstall init: a first setup.inf for a folder, and a licence placeholder, for the author to
// review rather than type.
#pragma once

#include <string>

// Writes DIR/setup.inf (refused when one exists, unless force) and DIR/license.txt when there is
// none. The kit's uninstaller, `uninstaller` (copied to DIR/remove.exe when DIR has none; left out
// when the kit has none either), is installed beside the remove log with its shortcut and the
// uninstall entry Windows lists. Returns the exit status: 0 written, 1 refused or failed (said on
// standard error).
int InitScript(const std::string& directory, bool force, const std::string& uninstaller);
