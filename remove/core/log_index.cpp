#include "log_index.h"

#include "protection.h"
#include "seam.h"

namespace removal {

namespace {

constexpr uint32_t kOtherCharacter = 0x80;

// Scripts without case: no letter folds to one of their characters, and none of them folds.
int IsCaseless(uint32_t c) {
    return (c >= 0x0590 && c <= 0x0FFF) || // Hebrew, Arabic, the Indic scripts, Thai, Tibetan
           (c >= 0x3040 && c <= 0x30FF) || // kana
           (c >= 0x3400 && c <= 0x4DBF) || // CJK ideographs
           (c >= 0x4E00 && c <= 0x9FFF) || //
           (c >= 0xAC00 && c <= 0xD7A3) || // Hangul
           c >= 0x10000;                   // beyond the BMP: the system folds no surrogate
}

// A character's part in a key: what every spelling of it that the system folds to one shares.
// An ASCII letter counts as its capital, dotless i and long s as I and S (the system's table
// folds them so); a character of a caseless script as itself; any other as one and the same.
uint32_t CharacterClass(uint32_t c) {
    if (c >= 'a' && c <= 'z')
        return c - ('a' - 'A');
    if (c == 0x131)
        return 'I';
    if (c == 0x17F)
        return 'S';
    if (c < 0x80 || IsCaseless(c))
        return c;
    return kOtherCharacter;
}

uint32_t MixCharacter(uint32_t hash, uint32_t c) {
    return (hash ^ c) * 16777619u;
}

uint32_t FinishKey(uint32_t hash, uint32_t length) {
    hash = MixCharacter(hash, length & 0xFFFF);
    hash = MixCharacter(hash, length >> 16);
    return hash ^ (hash >> 15);
}

constexpr uint32_t kKeyStart = 2166136261u;

// The ends of a path's leading spans, each just before a backslash and the whole path last, each
// with its key, in one walk over the path.
struct PrefixWalk {
    const char* path;
    uint32_t at;
    uint32_t hash;
    int done;
};

int NextPrefix(PrefixWalk* walk, uint32_t* length, uint32_t* key) {
    if (walk->done)
        return 0;
    const char* p = walk->path;
    uint32_t at = walk->at;
    while (p[at] && p[at] != '\\') {
        uint32_t c;
        // A byte that begins no whole character counts as a character of its own: two spellings
        // the system takes as one then hold it at the same place.
        uint32_t taken = utf8::DecodeOne(p + at, 4, &c);
        if (!taken) {
            taken = 1;
            c = kOtherCharacter;
        }
        // A NUL inside the span would end the path: DecodeOne never reads past it.
        walk->hash = MixCharacter(walk->hash, CharacterClass(c));
        at += taken;
    }
    *length = at;
    *key = FinishKey(walk->hash, at);
    if (p[at])
        walk->hash = MixCharacter(walk->hash, '\\');
    walk->at = at + (p[at] ? 1 : 0);
    walk->done = !p[at];
    return 1;
}

// Calls `visit` for each directory of the log spelt as the first `length` bytes of `path`.
template <typename Visit>
void ForEachSpelling(const DirectoryIndex& index, const char* path, uint32_t length, uint32_t key,
                     Visit visit) {
    if (!index.count)
        return;
    uint32_t mask = index.slotCount - 1;
    for (uint32_t slot = key & mask; index.slots[slot]; slot = (slot + 1) & mask) {
        LoggedDirectory& dir = index.directories[index.slots[slot] - 1];
        if (dir.key == key && dir.length == length && SameNamesNoCase(dir.path, path, length) &&
            !visit(dir))
            return;
    }
}

} // namespace

uint32_t NameKey(const char* name, uint32_t length) {
    uint32_t hash = kKeyStart;
    for (uint32_t at = 0; at < length;) {
        uint32_t c;
        uint32_t taken = utf8::DecodeOne(name + at, length - at, &c);
        if (!taken) {
            taken = 1;
            c = kOtherCharacter;
        }
        hash = MixCharacter(hash, CharacterClass(c));
        at += taken;
    }
    return FinishKey(hash, length);
}

uint32_t DirectorySlots(uint32_t count) {
    uint32_t slots = 16;
    while (slots < 2 * count && slots < (1u << 31))
        slots *= 2;
    return slots;
}

void BuildDirectoryIndex(LogEntries dirs, const Protections& protections,
                         LoggedDirectory* directories, uint32_t* slots, DirectoryIndex* index) {
    *index = DirectoryIndex{directories, dirs.count, slots, DirectorySlots(dirs.count)};
    uint32_t mask = index->slotCount - 1;
    const char* path = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, path = NextLogEntry(path)) {
        LoggedDirectory& dir = directories[i];
        dir.path = path;
        dir.length = TextLength(path);
        dir.key = NameKey(path, dir.length);
        dir.verdict = CheckDirectoryEntry(path, protections);
        dir.holdsScheduled = 0;
        // A spelling already in the table is not added again: repeated lines would make a long
        // chain for every look-up to walk.
        uint32_t slot = dir.key & mask;
        int known = 0;
        for (; slots[slot] && !known; slot = (slot + 1) & mask) {
            const LoggedDirectory& other = directories[slots[slot] - 1];
            known = other.key == dir.key && other.length == dir.length &&
                    other.verdict == dir.verdict && SameNamesNoCase(other.path, path, dir.length);
        }
        if (!known)
            slots[slot] = i + 1;
    }
}

const LoggedDirectory* FindAllowedDirectory(const DirectoryIndex& index, const char* path,
                                            uint32_t length) {
    const LoggedDirectory* found = nullptr;
    ForEachSpelling(index, path, length, NameKey(path, length), [&](const LoggedDirectory& dir) {
        if (dir.verdict == kAllowed)
            found = &dir;
        return !found;
    });
    return found;
}

const char* InstallationFolderOf(const char* path, const DirectoryIndex& index) {
    PrefixWalk walk{path, 0, kKeyStart, 0};
    uint32_t length, key;
    const LoggedDirectory* found = nullptr;
    while (!found && NextPrefix(&walk, &length, &key))
        ForEachSpelling(index, path, length, key, [&](const LoggedDirectory& dir) {
            if (dir.verdict == kAllowed)
                found = &dir;
            return !found;
        });
    return found ? found->path : nullptr;
}

void MarkHoldsScheduled(const DirectoryIndex& index, const char* path) {
    PrefixWalk walk{path, 0, kKeyStart, 0};
    uint32_t length, key;
    while (NextPrefix(&walk, &length, &key) && !walk.done)
        ForEachSpelling(index, path, length, key, [](LoggedDirectory& dir) {
            dir.holdsScheduled = 1;
            return 1;
        });
}

int HoldsScheduled(const DirectoryIndex& index, const char* dir) {
    int holds = 0;
    uint32_t length = TextLength(dir);
    ForEachSpelling(index, dir, length, NameKey(dir, length), [&](const LoggedDirectory& d) {
        holds |= d.holdsScheduled;
        return 1;
    });
    return holds;
}

uint32_t DepthOfPath(const char* path) {
    uint32_t depth = 0;
    for (const char* p = path; *p && depth < kMaxDepth; ++p)
        depth += *p == '\\';
    return depth;
}

uint32_t DepthOfKeyLine(const char* line) {
    const char* key = line;
    while (*key && *key != ',')
        ++key;
    uint32_t depth = 0;
    for (const char* p = *key ? key + 1 : key; *p && *p != ',' && depth < kMaxDepth; ++p)
        depth += *p == '\\';
    return depth;
}

uint32_t OrderWork(uint32_t count) {
    return count + kMaxDepth + 2;
}

void OrderDeepestFirst(LogEntries entries, uint32_t (*depthOf)(const char*), const char** order,
                       uint32_t* work) {
    // A counting sort: where each depth's entries begin in the order, the deepest first.
    uint32_t* starts = work;
    uint32_t* depths = work + kMaxDepth + 2;
    for (uint32_t d = 0; d <= kMaxDepth + 1; ++d)
        starts[d] = 0;
    const char* entry = entries.first;
    for (uint32_t i = 0; i < entries.count; ++i, entry = NextLogEntry(entry)) {
        depths[i] = depthOf(entry);
        ++starts[kMaxDepth - depths[i] + 1];
    }
    for (uint32_t d = 1; d <= kMaxDepth + 1; ++d)
        starts[d] += starts[d - 1];
    entry = entries.first;
    for (uint32_t i = 0; i < entries.count; ++i, entry = NextLogEntry(entry))
        order[starts[kMaxDepth - depths[i]]++] = entry;
}

} // namespace removal
