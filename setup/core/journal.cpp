// The journal's entries, packed one after the other so that they are read back from the last:
//   kind, type, the three texts' sizes and the data's size (six 32-bit words), the texts each
//   with its NUL, the data, padding to a multiple of four, and the entry's whole size (a word).
#include "journal.h"

#include "platform.h"
#include "setup_state.h"
#include "text.h"

namespace {

constexpr uint32_t kHeaderWords = 6;
constexpr uint32_t kFirstSize = 64u << 10;
// The journal is addressed in 32 bits with room to spare, as the script is.
constexpr uint32_t kJournalLimit = 1u << 30;

uint32_t ReadWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void WriteWord(uint8_t* at, uint32_t word) {
    at[0] = static_cast<uint8_t>(word);
    at[1] = static_cast<uint8_t>(word >> 8);
    at[2] = static_cast<uint8_t>(word >> 16);
    at[3] = static_cast<uint8_t>(word >> 24);
}

void CopyBytes(uint8_t* to, const void* from, uint32_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(from);
    for (uint32_t i = 0; i < count; ++i)
        to[i] = bytes[i];
}

// Room for `more` bytes behind what is used: the memory grows by doubling, its contents moved.
int MakeRoom(RunJournal& j, uint32_t more) {
    if (more > kJournalLimit - j.Used)
        return 0;
    uint32_t need = j.Used + more;
    if (need <= j.Size)
        return 1;
    uint32_t size = j.Size ? j.Size : kFirstSize;
    while (size < need)
        size = size > kJournalLimit / 2 ? kJournalLimit : 2 * size;
    uint8_t* base = static_cast<uint8_t*>(AllocateBlock(size));
    if (!base)
        return 0;
    CopyBytes(base, j.Base, j.Used);
    ReleaseBlock(j.Base);
    j.Base = base;
    j.Size = size;
    return 1;
}

} // namespace

void ResetJournal() {
    RunJournal& j = g_setup.Journal;
    j.Used = 0;
    j.Lost = 0;
    j.RestartNeeded = 0;
}

void ReleaseJournal() {
    ReleaseBlock(g_setup.Journal.Base);
    g_setup.Journal = RunJournal{};
}

int JournalRecord(const JournalEntry& entry) {
    RunJournal& j = g_setup.Journal;
    uint32_t lengths[kJournalTexts];
    uint64_t size = 4 * (kHeaderWords + 1) + static_cast<uint64_t>(entry.DataSize);
    for (int i = 0; i < kJournalTexts; ++i) {
        lengths[i] = entry.Texts[i] ? TextLength(entry.Texts[i]) + 1 : 1;
        size += lengths[i];
    }
    size = (size + 3) & ~uint64_t{3};
    if (size > kJournalLimit || !MakeRoom(j, static_cast<uint32_t>(size))) {
        j.Lost = 1;
        return 0;
    }
    uint8_t* at = j.Base + j.Used;
    FillBytes(at, 0, static_cast<uint32_t>(size));
    WriteWord(at, entry.Kind);
    WriteWord(at + 4, entry.Type);
    for (int i = 0; i < kJournalTexts; ++i)
        WriteWord(at + 8 + 4 * i, lengths[i]);
    WriteWord(at + 20, entry.DataSize);
    uint8_t* cursor = at + 4 * kHeaderWords;
    for (int i = 0; i < kJournalTexts; ++i) {
        if (entry.Texts[i])
            CopyBytes(cursor, entry.Texts[i], lengths[i]);
        cursor += lengths[i];
    }
    if (entry.DataSize)
        CopyBytes(cursor, entry.Data, entry.DataSize);
    WriteWord(at + size - 4, static_cast<uint32_t>(size));
    j.Used += static_cast<uint32_t>(size);
    return 1;
}

int JournalLost() {
    return g_setup.Journal.Lost;
}

uint32_t JournalEnd() {
    return g_setup.Journal.Used;
}

namespace {

// The entry that starts at `at` in the journal's memory.
void ReadEntry(const uint8_t* at, JournalEntry* entry) {
    entry->Kind = static_cast<JournalKind>(ReadWord(at));
    entry->Type = ReadWord(at + 4);
    const uint8_t* text = at + 4 * kHeaderWords;
    for (int i = 0; i < kJournalTexts; ++i) {
        entry->Texts[i] = reinterpret_cast<const char*>(text);
        text += ReadWord(at + 8 + 4 * i);
    }
    entry->DataSize = ReadWord(at + 20);
    entry->Data = entry->DataSize ? text : nullptr;
}

} // namespace

int JournalPrevious(uint32_t* cursor, JournalEntry* entry) {
    const RunJournal& j = g_setup.Journal;
    uint32_t end = *cursor;
    if (end < 4 * (kHeaderWords + 1) || end > j.Used)
        return 0;
    uint32_t size = ReadWord(j.Base + end - 4);
    if (size < 4 * (kHeaderWords + 1) || size > end)
        return 0;
    ReadEntry(j.Base + end - size, entry);
    *cursor = end - size;
    return 1;
}

int JournalNext(uint32_t* cursor, JournalEntry* entry) {
    const RunJournal& j = g_setup.Journal;
    uint32_t start = *cursor;
    if (start > j.Used || j.Used - start < 4 * (kHeaderWords + 1))
        return 0;
    // The entry's size is its last word, found from the sizes its header gives.
    uint64_t size = 4 * (kHeaderWords + 1) + static_cast<uint64_t>(ReadWord(j.Base + start + 20));
    for (int i = 0; i < kJournalTexts; ++i)
        size += ReadWord(j.Base + start + 8 + 4 * i);
    size = (size + 3) & ~uint64_t{3};
    if (size > j.Used - start || ReadWord(j.Base + start + size - 4) != size)
        return 0;
    ReadEntry(j.Base + start, entry);
    *cursor = start + static_cast<uint32_t>(size);
    return 1;
}
