// Where an installation may put what its remove log undoes. setup judges its destination by these
// rules before it installs, remove.exe every entry of a log before it deletes, and mkinstall check
// a script before a package is made: one rule, compiled into each, so that they agree.
// Plain C++ over bytes, no <windows.h>, no runtime (the shipped programs have none).
//
// Paths: an installation lives in one plain spelling, "X:\" then names, each non-empty, not "." or
// "..", not ending in a dot or blank, free of the characters Windows forbids in names, no device
// name, well-formed UTF-8; never a drive root, never a network or "\\?\" path (remove.exe acts on
// drive paths only), fewer than 260 UTF-16 units, as Windows counts a path.
//
// Registry keys: an installation owns the keys below Software\<a name of its own> (in HKLM or
// HKCU, also below Software\Wow6432Node, where a 32-bit program's HKLM keys are seen) and its entry
// below ...\CurrentVersion\Uninstall. Everything else is the system's or shared at every depth:
// the classes (HKCR, Software\Classes), policies, the system's own keys, Software\Microsoft. In two
// shared keys, Run and RunOnce, an installation may keep values of its own: there each program adds
// a value of its own name, and only a value the remove log records as setup's own is removed.
// setup writes keys and values wherever its script says; what lies elsewhere, the uninstaller
// leaves and reports, and mkinstall check warns of it.
#pragma once

#include <stdint.h>

#include "utf8.h"

namespace places {

constexpr uint32_t kPathLimit = utf8::kPathBytes; // bytes of a path in UTF-8, its NUL included

enum PathForm : int32_t {
    kPlainPath,   // a directory on a drive, in its one plain spelling
    kNotOnDrive,  // relative, on a network share, or in a "\\?\" or "\\.\" namespace
    kDriveRoot,   // "C:\": the installation's files would be the drive's
    kBadName,     // a name Windows forbids, cannot keep as spelt, or takes for a device
    kPathTooLong, // the canonical form does not fit
};

// The canonical spelling of a full path as Windows resolves it: "/" read as "\", doubled
// separators and "." dropped, ".." taking back the name before it (never past the root), trailing
// dots and blanks dropped from each name. `out` (capacity bytes, at most kPathLimit used) holds it
// when the result is kPlainPath; `out` must not be `text`.
PathForm CanonicalPath(const char* text, char* out, uint32_t capacity);

// The path already is its canonical spelling and that spelling is plain (see above).
int IsPlainPath(const char* path);

enum KeyPlace : int32_t {
    kKeyBadSpelling, // an unknown root, an empty key, a leading, trailing or doubled "\"
    kKeySystem,      // the system's or shared: nothing of an installation is removed there
    kKeyOwn,         // a key an installation owns (see above)
    kKeyOwnValues,   // Run or RunOnce: an installation's own values, one by one
};

// `root` is the script's and the log's root field: HKLM, HKCU, HKCC or HKCR, in any case. One
// trailing "\" is judged only after DropTrailingSeparator.
KeyPlace PlaceOfKey(const char* root, const char* key);

// The registry opens and creates "Software\Trail\" as "Software\Trail": setup writes there, and
// its remove log keeps the key as the script spells it. Drops that one trailing "\" (not one of
// two, nor the only character), so that a key is judged, and removed, by its plain name.
void DropTrailingSeparator(char* key);

// Registry names compare without regard to case.
int SameKeyText(const char* a, const char* b);
// A key or a path is `outer` or lies below it (names separated by "\", compared without regard
// to ASCII case).
int IsSameOrBelow(const char* name, const char* outer);

// The fourth field of a [DelRegValues] line: a value of Run or RunOnce that setup created (it was
// not there before the run), which the uninstaller removes by its name.
constexpr char kOwnValueMark[] = "own";

} // namespace places
