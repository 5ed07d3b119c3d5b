// What every verb of mkinstall shares: how a failure is said, how a name is shown, and how Windows
// compares names.
#pragma once

#include <string>

// Says "mkinstall: TEXT" on standard error; returns 1, the exit status of a verb that failed.
int Fail(const std::string& text);

// A name or path as a message shows it: control characters and bytes that are not UTF-8 written
// as escapes (\n, \x1B, \xE9), so that a name can neither forge a line of the tool's output nor
// hide what it really holds.
std::string Shown(const std::string& name);

// Whether Windows takes the two names for the same: it compares them without regard to the case
// of their letters.
bool SameName(const std::string& a, const std::string& b);

// The path of the entry at the top of `directory` that Windows takes for `name` (LICENSE.txt for
// license.txt: setup opens its texts by name on Windows, where case does not count); the exact
// name when none is there.
std::string TopLevelPath(const std::string& directory, const char* name);

// Writes the whole text to the file, replacing it. On failure *error says why (the path and the
// system's reason) and the result is false: a short write or a failed close is a failure.
bool WriteText(const std::string& path, const std::string& text, std::string* error);
