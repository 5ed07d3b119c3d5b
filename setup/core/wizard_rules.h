// Text and number rules of the wizard, the destination page and the main window that need no
// platform: which root a destination is measured at, how a typed destination is stored, how the
// free-space message prints its numbers, how the finish launches are quoted, and the backdrop's
// colours. Shared by setup.exe and the native tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "setup_state.h"

// The root whose free space is measured for the destination text `dir`: "X:\" for a path on a
// drive (or a relative text, by its first letter), "\\server\share\" for a network path. A root
// that would not fit `capacity` bytes is left empty, which the platform cannot measure.
void VolumeRootOf(char* result, size_t capacity, const char* dir);

// Drops trailing backslashes typed after a directory, so that "%1\file" never doubles the
// separator; a drive root keeps its backslash ("C:\"), as do the bare "\" and "\\".
void TrimDestination(char* dir);

// IDS_NOT_ENOUGH_SPACE prints the requirement and the free space with "%ld" directives, which
// hold 32 bits: a requirement of 4 GiB or more, or a disk with that much free, would print wrapped
// or negative. Copies `format` into `out` (capacity bytes) with every "%ld" made "%s", for numbers
// written by FormatByteCount.
void ByteCountFormat(char* out, size_t capacity, const char* format);
constexpr size_t kByteCountSize = 21; // the 20 digits of the largest 64-bit number and the NUL
void FormatByteCount(char* out, uint64_t value);

// Whether a destination names one place whatever the current directory is: "X:\..." on a drive or
// "\server\share..." on the network. "Cool Apps", "\Apps" or "C:Apps" would be resolved against
// setup's current directory, the package's temporary directory.
bool IsFullyQualifiedPath(const char* dir);

// The RunProgram command as it is started: quoted when it is the path of an existing file with a
// space in it, so that "C:\Program Files\x.exe" can never start "C:\Program.exe". A command with
// arguments, or already quoted, is kept as written. Returns false when the quoted text would not
// fit (the caller then starts nothing rather than a cut command).
bool QuoteProgramPath(char* out, size_t capacity, const char* command, bool isExistingFile);

// Notepad by its full path in the Windows directory, never by bare name (a notepad.exe in the
// current directory, the temporary one, would be found first), then the read-me path; both in
// quotes. Returns false when it does not fit.
bool FormatNotepadCommand(char* out, size_t capacity, const char* windowsDir, const char* path);

// The folder a program started at the finish runs in, so that it never stands in setup's own, the
// package's temporary directory, which is removed as soon as setup ends: the folder of the
// command's program (the quoted part; the whole command when it names an existing file; else the
// text before the first blank), for notepad the read-me's (the whole path, as an existing file).
// The root of a drive keeps its separator ("C:\"). Returns false when the program is named
// without a folder or the folder does not fit.
bool ProgramFolder(char* out, size_t capacity, const char* command, bool isExistingFile);

// The backdrop: bands of 8 rows, blue falling from 255 at the top to 0, then the title.
int BackdropBandCount(int clientHeight); // bands painted (0 when fewer than 8 rows)
uint8_t BackdropBandBlue(int band, int clientHeight);
