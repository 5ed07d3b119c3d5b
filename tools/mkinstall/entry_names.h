// Names in a package are bytes in the Windows ANSI code page the package is made for: the stub
// creates files with the system's "A" calls, which read names in that code page. Folders on Linux
// name their files in UTF-8.
#pragma once

#include <string>

// Converts a UTF-8 name to code page `codepage` (1252, 1250, 932, ...). False, with *error saying
// why, when the code page is unknown here or cannot hold a character of the name (or the name is
// not UTF-8).
bool NameInCodePage(const std::string& utf8, int codepage, std::string* converted,
                    std::string* error);
