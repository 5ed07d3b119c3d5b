// remove.exe's protections on Win32, shared with setup.exe, which removes what an upgrade leaves
// of the earlier version under the same rules: the folders the system names (protection.h), names
// compared as the file system compares them (seam.h), and what a name or an open handle leads to
// once every link is followed.
#pragma once

#include <windows.h>

#include "protection.h"

namespace removal {

// Paths are UTF-8 in buffers of kPathCapacity bytes, and UTF-16 at the system's calls in buffers
// of kWidePathUnits. The calls that take no buffer size (GetTempFileNameW,
// SHGetSpecialFolderPathW) fill up to MAX_PATH units: every wide path buffer is of that size.
constexpr uint32_t kWidePathUnits = utf8::kPathUnits;
static_assert(kWidePathUnits >= MAX_PATH);

// A path as the system's W functions take it; 0 when it does not convert.
int WidePath(const char* path, wchar_t* wide);
// `length` is what the system's call returned: 0 for a failure, the buffer's size or more when
// the path did not fit.
int PathFromWide(const wchar_t* wide, DWORD length, char* path);
HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags);

// final_path.cpp
int FinalPathOf(HANDLE file, char* path);
int FinalPathOfName(const char* path, char* finalPath);
HANDLE OpenEntry(const char* path, DWORD access);
BOOL DeleteOpened(HANDLE entry);

// protected_folders.cpp: the system's folders, every profile, the shortcut folders.
void CollectProtections(Protections* protections);

} // namespace removal
