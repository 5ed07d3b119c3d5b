// The journal of an installation run: what the run changed on the machine, in the order it did
// it, so that a run that fails or is cancelled can be undone from the last change to the first,
// and a run that succeeds can drop the copies it kept to undo with. Portable: the entries are
// plain records; the engine acts on them (engine/rollback.cpp).
#pragma once

#include <stdint.h>

enum JournalKind : uint32_t {
    kJournalMadeDirectory = 1, // Texts[0]: a directory the run made
    kJournalMadeFile,          // Texts[0]: a file the run writes where there was none
    kJournalKeptAside,         // Texts[0]: a file the run replaces, Texts[1]: where it was moved
    kJournalMadeKey,           // Texts[0]: root name, Texts[1]: a key the run made
    kJournalChangedValue,      // Texts[0..2]: root name, key, value name; Type and Data: the
                               // value before the run (Type kJournalNoValue: there was none)
    kJournalPendingReplace,    // Texts[0]: a file in use, Texts[1]: its new contents, moved over
                               // it when Windows restarts
    kJournalRemovedKey,        // Texts[0]: root name, Texts[1]: an empty key the run removed
    kJournalDirectoryToRemove, // Texts[0]: a directory that goes once the run has succeeded; Data:
                               // the handle it was judged through and is deleted through
};

constexpr uint32_t kJournalNoValue = 0xFFFFFFFFu;
constexpr int kJournalTexts = 3;

// One entry as recorded or read back. Texts not used by a kind are empty (never null once read);
// Data is only a changed value's.
struct JournalEntry {
    JournalKind Kind;
    uint32_t Type;
    const char* Texts[kJournalTexts];
    const void* Data;
    uint32_t DataSize;
};

// Empties the journal (its memory is kept for the next run).
void ResetJournal();
// Releases the journal's memory.
void ReleaseJournal();
// Adds the entry at the end. 0, and nothing added, when memory for it cannot be had: the journal
// is then incomplete (JournalLost) and the run must not go on making what it cannot undo.
int JournalRecord(const JournalEntry& entry);
int JournalLost();
// Reading from the last entry back to the first: start with *cursor = JournalEnd(); each call
// fills entry with the one before the cursor and moves the cursor to its start. 0 when there is
// none before it.
uint32_t JournalEnd();
int JournalPrevious(uint32_t* cursor, JournalEntry* entry);
// Reading from the first entry on: start with *cursor = 0; each call fills entry with the one at
// the cursor and moves the cursor past it. 0 when there is none at it.
int JournalNext(uint32_t* cursor, JournalEntry* entry);
