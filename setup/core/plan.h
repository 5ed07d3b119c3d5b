// The install plan: comma fields of list lines, the copy plan with its space requirement, and the
// registry root names.
#pragma once

#include <stdint.h>

// Copies the field that starts at *cursor (up to the next comma or the end of the line) into
// `field` and moves *cursor past that comma. A missing field is empty. Returns 0 when the field
// does not fit the buffer; the buffer is then empty, and the caller must not act on the line.
int NextField(const char** cursor, char* field, uint32_t capacity);
// NextField into a buffer of kPathCapacity bytes for a field that must fit what Windows takes as
// a path or a name: at most kPathUnitLimit UTF-16 units. 0 (and an empty field) when it does not.
int NextPathField(const char** cursor, char* field);
// A size field as the shell's StrToIntA reads it: an optional minus sign and decimal digits at
// the start, else 0; wraps modulo 2^32.
int32_t SizeFieldValue(const char* field);
// [CopyFiles] into CopyFilesList, CopySources, CopyTargets, CopyCount and SpaceRequired.
void BuildCopyPlan();

// What a [CopyFiles] line copies. A source that ends in "\*" is a whole folder: "%0\app\*" copies
// the tree of the package's folder app under the target, every file and directory of it made and
// recorded as a listed one would be. Such a source must stay inside the package (it starts with
// "%0\", and has no other wildcard, no variable and no "." or ".." step) and have a target; a line
// that breaks this is refused as a bad line. Every other source is one file, copied by the shell
// as the line says.
enum CopyLineKind : int32_t {
    kCopyFile,
    kCopyFolder,
    kCopyBadLine,
};
CopyLineKind CopyKindOfLine(const char* source, const char* target);

// The pause after each copy on the wizard's road lets the eye follow the names in the progress
// dialog. It stands for the first kCopyPauseFiles copies of a run and then stops, so that it adds
// at most two seconds to any installation however many files it copies.
constexpr uint32_t kCopyPause = 40;
constexpr uint32_t kCopyPauseFiles = 50;
uint32_t CopyPauseMilliseconds(uint32_t filesCopied);

enum RegistryRoot : int32_t {
    kRootNone = 0,
    kRootLocalMachine,
    kRootCurrentUser,
    kRootCurrentConfig,
    kRootClassesRoot,
};
RegistryRoot RootFromName(const char* name);

// The type field of an [AddRegistryValues] line: "2" writes an expandable string (REG_EXPAND_SZ),
// "4" a number (REG_DWORD), and every other field a string (REG_SZ), as "1" asks and as scripts
// that wrote another number have always had it.
enum RegistryValueKind : int32_t {
    kValueString = 1,
    kValueExpandString = 2,
    kValueNumber = 4,
};
RegistryValueKind ValueKindFromField(const char* type);
// The data of a REG_DWORD line: the whole field is a decimal number or "0x" and hex digits, no
// sign and no blanks, at most 0xFFFFFFFF. Returns 0 for any other field (*value is then 0).
int ReadNumberData(const char* data, uint32_t* value);

// The i-th string of a StringList (i from 0), or null past its end.
const char* ListEntry(const char* list, int32_t index);
