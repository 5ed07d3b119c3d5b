// What every verb of mkinstall shares: how a failure is said, and how Windows compares names.
#pragma once

#include <string>

// Says "mkinstall: TEXT" on standard error; returns 1, the exit status of a verb that failed.
int Fail(const std::string& text);

// Whether Windows takes the two names for the same: it compares them without regard to the case
// of their letters.
bool SameName(const std::string& a, const std::string& b);
