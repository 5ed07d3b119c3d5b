// The setup script reader: list sections of setup.inf, read from the text held in
// g_setup.ScriptText, turned into StringLists (NUL-terminated lines ended by an empty string), and
// the values of its [Private] section.
#pragma once

#include <stdint.h>

#include "setup_state.h"

// What became of a script's text. A script that cannot be held whole is refused as too large:
// setup never acts on part of one.
enum ScriptResult : int32_t {
    kScriptUnreadable = 0, // not readable, or text that cannot be decoded
    kScriptRead = 1,
    kScriptTooLarge = 2, // over kScriptFileLimit, or memory for its text or lists is not there
};

// The script's text: the file's bytes decoded as DecodeTextFile decodes them, held in memory
// allocated for their size, with every list sized for its section. Replaces the script before.
ScriptResult DecodeScriptFile(const char* bytes, uint32_t length);
// The same for text that is UTF-8 already (length bytes; a NUL among them ends it).
ScriptResult UseScriptText(const char* text, uint32_t length);
// Releases the script's text and its lists, leaving an empty script with empty lists.
void ReleaseScript();

// The text of a file read as `length` bytes (the script or the licence) into `text` (capacity
// bytes; kTextCapacity suffices for kTextFileCapacity bytes), UTF-8 in every case: after the
// UTF-8 byte-order mark, or when the bytes are well-formed UTF-8, the bytes themselves; otherwise
// text in the system's ANSI code page, converted. The text ends at a NUL in the file. `cut` says
// that the file went on past the bytes read, so that a character cut at their end is dropped
// rather than taken for a sign of the ANSI code page. Returns the text's length, or -1 when it
// does not fit or cannot be converted (the text is then empty).
int32_t DecodeTextFile(const char* bytes, uint32_t length, int cut, char* text, uint32_t capacity);

// The value of `key` in the first [Private] section of the script, as the system's profile
// functions read it: names compared without regard to case, blanks around the name and the value
// dropped, one pair of matching quotes around the value removed; `fallback` when the key is not
// there (or has no "="). A value over kPathUnitLimit UTF-16 units is cut there. `value` holds
// kPathCapacity bytes.
void ReadPrivateValue(const char* key, const char* fallback, char* value);

// Reads the first section whose header names `name` (compared without case) into `list`.
// Returns 1 when the section was found (also when it is empty), 0 when it was not; the list is
// valid in both cases. Lines that no longer fit the capacity are left out.
int ReadSection(const char* name, char* list, uint32_t capacity);
// The bytes ReadSection needs for the whole list of `name` (at least 2, for an empty list).
uint32_t SectionListBytes(const char* name);
// ReadSection into a list sized by DecodeScriptFile or UseScriptText.
int ReadListSection(const char* name, ListBuffer* list);
// [CreateDirs] into g_setup.DirsList.
void ReadDirsList();
// [CreateShortcuts] into g_setup.ShortcutsList, and the three shortcut-kind flags from it.
void ScanShortcutKinds();
// Whether the script has shortcuts of any kind (after ScanShortcutKinds).
int HasAnyShortcuts();
// Clears the shortcut options of the kinds the script has none of, so that an option left at its
// default never stands for shortcuts that are not there.
void KeepShortcutOptionsOfScript();

// The string after `line` in a StringList; the list ends at the first empty one.
const char* NextListLine(const char* line);
