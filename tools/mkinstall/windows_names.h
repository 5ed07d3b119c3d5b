// Names as Windows keeps and compares them. Windows changes some names it is given (a trailing dot
// or blank is dropped, a device name opens the device) and takes names that differ only in case
// for one: a package holding such names would install other files than the folder has.
#pragma once

#include <string>

// Why Windows would not keep this path (UTF-8, '/' between components) as it is written, or "".
std::string WindowsNameProblem(const std::string& path);

// The path as Windows compares names: each character in upper case by the system's simple
// mapping, one UTF-16 unit at a time, so that characters beyond them compare as they are. Two
// paths with the same key name one file on Windows.
std::u32string WindowsNameKey(const std::string& path);

// The path as WindowsNameKey compares it, in UTF-8: two paths Windows takes for one have the same
// folded text.
std::string WindowsFolded(const std::string& path);
