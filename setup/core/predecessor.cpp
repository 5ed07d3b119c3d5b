#include "predecessor.h"

#include "installation_places.h"
#include "log_index.h"
#include "plan.h"
#include "platform.h"
#include "protection.h"
#include "script.h"
#include "seam.h"
#include "text.h"

// ---- The uninstall entry ----------------------------------------------------------------------

static int IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The key's next name ("a\b": "a", then "b"); 0 at the end.
static uint32_t NextKeyName(const char** cursor, const char** name) {
    const char* p = *cursor;
    uint32_t length = 0;
    while (p[length] && p[length] != '\\')
        ++length;
    *name = p;
    *cursor = p[length] ? p + length + 1 : p + length;
    return length;
}

// A name of a key or a word, ASCII letters compared without regard to case.
static int IsKeyName(const char* name, uint32_t length, const char* expected) {
    if (TextLength(expected) != length)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        if (AsciiLower(name[i]) != AsciiLower(expected[i]))
            return 0;
    return 1;
}

// Cuts `key` after the entry's own name when it lies at or below an uninstall entry of the root;
// 0 when it does not.
static int CutToUninstallEntry(const char* root, char* key) {
    places::DropTrailingSeparator(key);
    int machine = places::SameKeyText(root, "HKLM");
    if ((!machine && !places::SameKeyText(root, "HKCU")) ||
        places::PlaceOfKey(root, key) != places::kKeyOwn)
        return 0;
    const char* cursor = key;
    const char* name;
    uint32_t length = NextKeyName(&cursor, &name);
    if (!IsKeyName(name, length, "Software"))
        return 0;
    length = NextKeyName(&cursor, &name);
    if (machine && IsKeyName(name, length, "Wow6432Node"))
        length = NextKeyName(&cursor, &name);
    static const char* const kPath[] = {"Microsoft", "Windows", "CurrentVersion", "Uninstall"};
    for (const char* expected : kPath) {
        if (!IsKeyName(name, length, expected))
            return 0;
        length = NextKeyName(&cursor, &name);
    }
    if (!length)
        return 0;
    key[name + length - key] = 0;
    return 1;
}

// The root and key of a registry line, the key cut to an uninstall entry; 0 when it is none.
static int EntryOfLine(const char* line, char* root, char* key) {
    const char* cursor = line;
    return NextField(&cursor, root, 8) && NextPathField(&cursor, key) &&
           CutToUninstallEntry(root, key);
}

// The DisplayVersion value that [AddRegistryValues] (in RegistryList) writes to the entry.
static void FindDisplayVersion(UninstallEntry* entry) {
    char root[8], key[kPathCapacity], name[kPathCapacity], type[12];
    for (const char* line = g_setup.RegistryList.Text; *line; line = NextListLine(line)) {
        const char* cursor = line;
        if (!NextField(&cursor, root, sizeof root) || !NextPathField(&cursor, key) ||
            !NextPathField(&cursor, name) || !NextField(&cursor, type, sizeof type))
            continue;
        places::DropTrailingSeparator(key);
        if (places::SameKeyText(root, entry->root) && places::SameKeyText(key, entry->key) &&
            places::SameKeyText(name, "DisplayVersion") && NextPathField(&cursor, entry->version))
            return;
    }
    entry->version[0] = 0;
}

int FindUninstallEntry(UninstallEntry* entry) {
    static const char* const kSections[] = {"AddRegistryKeys", "AddRegistryValues"};
    int found = 0;
    for (const char* section : kSections) {
        ReadListSection(section, &g_setup.RegistryList);
        for (const char* line = g_setup.RegistryList.Text; !found && *line;
             line = NextListLine(line))
            found = EntryOfLine(line, entry->root, entry->key);
    }
    // RegistryList holds [AddRegistryValues] now.
    if (found)
        FindDisplayVersion(entry);
    return found;
}

// ---- The order of versions --------------------------------------------------------------------

// Digits compared as the numbers they write, of any length.
static int CompareNumbers(const char* a, uint32_t na, const char* b, uint32_t nb) {
    while (na > 1 && *a == '0')
        ++a, --na;
    while (nb > 1 && *b == '0')
        ++b, --nb;
    if (na != nb)
        return na < nb ? -1 : 1;
    for (uint32_t i = 0; i < na; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

static uint32_t DigitRun(const char* p) {
    uint32_t n = 0;
    while (IsDigit(p[n]))
        ++n;
    return n;
}

// The leading dotted numbers: where the next one starts, or null once they end (after which
// *cursor is the tail).
static const char* NextVersionPart(const char** cursor, uint32_t* length) {
    const char* p = *cursor;
    *length = DigitRun(p);
    if (!*length)
        return nullptr;
    *cursor = p + *length;
    if (**cursor == '.' && IsDigit((*cursor)[1]))
        ++*cursor;
    return p;
}

// Where the version's numbers start: past blanks and a "v" before a digit.
static const char* VersionStart(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    if ((*text == 'v' || *text == 'V') && IsDigit(text[1]))
        ++text;
    return text;
}

static int IsTailSeparator(char c) {
    return c == ' ' || c == '\t' || c == '-' || c == '_' || c == '+' || c == '.';
}

enum TailToken : int32_t { kTailEnd, kTailNumber, kTailWord };

static TailToken NextTailToken(const char** cursor, const char** start, uint32_t* length) {
    const char* p = *cursor;
    while (IsTailSeparator(*p))
        ++p;
    *start = p;
    if (!*p) {
        *cursor = p;
        *length = 0;
        return kTailEnd;
    }
    uint32_t n = 0;
    bool number = IsDigit(*p);
    while (p[n] && !IsTailSeparator(p[n]) && IsDigit(p[n]) == number)
        ++n;
    *length = n;
    *cursor = p + n;
    return number ? kTailNumber : kTailWord;
}

constexpr int32_t kReleaseRank = 6;
constexpr int32_t kOtherWordRank = 7;

// Where a word of the tail stands against the release.
static int32_t WordRank(const char* word, uint32_t length) {
    static const struct {
        const char* word;
        int32_t rank;
    } kWords[] = {{"dev", 1}, {"alpha", 2}, {"beta", 3}, {"pre", 4}, {"preview", 4}, {"rc", 5}};
    for (const auto& known : kWords)
        if (IsKeyName(word, length, known.word))
            return known.rank;
    return kOtherWordRank;
}

static int CompareWords(const char* a, uint32_t na, const char* b, uint32_t nb) {
    for (uint32_t i = 0; i < na && i < nb; ++i) {
        char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// One token of each tail against the other: a number against a word counts as the release.
static int CompareTailTokens(TailToken ka, const char* a, uint32_t na, TailToken kb, const char* b,
                             uint32_t nb) {
    if (ka == kTailNumber && kb == kTailNumber)
        return CompareNumbers(a, na, b, nb);
    if (ka == kTailWord && kb == kTailWord) {
        int32_t ra = WordRank(a, na), rb = WordRank(b, nb);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        return ra == kOtherWordRank ? CompareWords(a, na, b, nb) : 0;
    }
    if (ka == kTailEnd && kb == kTailNumber)
        return -1;
    if (ka == kTailNumber && kb == kTailEnd)
        return 1;
    int32_t ra = ka == kTailWord ? WordRank(a, na) : kReleaseRank;
    int32_t rb = kb == kTailWord ? WordRank(b, nb) : kReleaseRank;
    return ra == rb ? 0 : (ra < rb ? -1 : 1);
}

int CompareVersions(const char* a, const char* b) {
    const char* pa = VersionStart(a);
    const char* pb = VersionStart(b);
    for (;;) {
        uint32_t na = 0, nb = 0;
        const char* partA = NextVersionPart(&pa, &na);
        const char* partB = NextVersionPart(&pb, &nb);
        if (!partA && !partB)
            break;
        int order = CompareNumbers(partA ? partA : "0", partA ? na : 1, partB ? partB : "0",
                                   partB ? nb : 1);
        if (order)
            return order;
    }
    for (;;) {
        const char *ta, *tb;
        uint32_t na, nb;
        TailToken ka = NextTailToken(&pa, &ta, &na);
        TailToken kb = NextTailToken(&pb, &tb, &nb);
        if (ka == kTailEnd && kb == kTailEnd)
            return 0;
        int order = CompareTailTokens(ka, ta, na, kb, tb, nb);
        if (order)
            return order;
    }
}

// ---- Where the earlier installation is --------------------------------------------------------

// The next argument of a command line, its quotes removed, into `argument` (kPathCapacity bytes);
// 0 at the end or when it does not fit.
static int NextArgument(const char** cursor, char* argument) {
    const char* p = *cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return 0;
    uint32_t n = 0;
    bool quoted = false, fits = true;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (n + 1 < kPathCapacity)
            argument[n++] = *p;
        else
            fits = false;
    }
    argument[n] = 0;
    *cursor = p;
    return fits;
}

int RemoveLogOfCommand(const char* command, char* logPath) {
    char argument[kPathCapacity];
    const char* cursor = command;
    logPath[0] = 0;
    if (!NextArgument(&cursor, logPath) || !logPath[0])
        return 0;
    while (NextArgument(&cursor, argument))
        if (argument[0] != '/' && argument[0] != '-')
            return CopyTextFits(logPath, argument, kPathCapacity);
    // remove.log beside the program.
    uint32_t nameStart = removal::NameStart(logPath);
    if (!nameStart) {
        logPath[0] = 0;
        return 0;
    }
    logPath[nameStart] = 0;
    if (AppendTextFits(logPath, "remove.log", kPathCapacity) && PathFits(logPath))
        return 1;
    logPath[0] = 0;
    return 0;
}

int DestinationOfRemoveLog(const char* pattern, const char* logPath, char* destination) {
    destination[0] = 0;
    if (pattern[0] != '%' || pattern[1] != '1' || pattern[2] != '\\')
        return 0;
    const char* rest = pattern + 2;
    uint32_t restLength = TextLength(rest), length = TextLength(logPath);
    if (length <= restLength ||
        !removal::SameNamesNoCase(logPath + length - restLength, rest, restLength))
        return 0;
    if (!CopyTextFits(destination, logPath, kPathCapacity))
        return 0;
    destination[length - restLength] = 0;
    return 1;
}

// ---- The earlier log against this run's -------------------------------------------------------

namespace {

// An entry as it is compared: a path as it is; a value as root, key and name; a key as root and
// key; the key without its one trailing backslash, as the registry names it.
constexpr uint32_t kComparedCapacity = 3 * kPathCapacity + 4;

void ComparedForm(LogList list, const char* entry, char* out) {
    if (list == kDelFiles || list == kDelDirs) {
        CopyTextFits(out, entry, kComparedCapacity);
        return;
    }
    char key[kPathCapacity];
    const char* cursor = entry;
    out[0] = 0;
    char field[kPathCapacity];
    if (!NextField(&cursor, field, sizeof field) || !NextField(&cursor, key, sizeof key)) {
        CopyTextFits(out, entry, kComparedCapacity); // compared as written
        return;
    }
    places::DropTrailingSeparator(key);
    CopyTextFits(out, field, kComparedCapacity);
    AppendTextFits(out, ",", kComparedCapacity);
    AppendTextFits(out, key, kComparedCapacity);
    if (list == kDelRegValues && NextField(&cursor, field, sizeof field)) {
        AppendTextFits(out, ",", kComparedCapacity);
        AppendTextFits(out, field, kComparedCapacity);
    }
}

// A value line of setup's own in Run or RunOnce: its fourth field is the mark.
int IsMarkedValue(const char* entry) {
    uint32_t commas = 0;
    const char* p = entry;
    for (; *p && commas < 3; ++p)
        commas += *p == ',';
    return commas == 3 && places::SameKeyText(p, places::kOwnValueMark);
}

// The entries of one list, this run's first and then the earlier ones that stay, found by their
// compared form in an open-addressing table.
struct EntryTable {
    LogList list;
    const char** entries;
    uint32_t count, capacity;
    uint32_t* slots; // index + 1, or 0
    uint32_t slotMask;
    uint32_t newCount;   // this run's entries, first in `entries`
    uint8_t* markedHere; // for values: this run's line takes the earlier line's mark
};

struct MergeWork {
    EntryTable tables[4];
    char* newText;             // this run's four lists, copied, each entry NUL-terminated
    const char** sequence;     // a backward list's final order
    const char** earlierOrder; // an earlier backward list, deepest first
    uint32_t* orderWork;
    char* compared[2];
};

MergeWork g_merge;

uint32_t KeyOf(const char* compared) {
    return removal::NameKey(compared, TextLength(compared));
}

// The entry's index in the table, or -1; `compared` is its compared form.
int32_t Find(const EntryTable& t, const char* compared, uint32_t* slot) {
    char* other = g_merge.compared[1];
    for (uint32_t s = KeyOf(compared) & t.slotMask;; s = (s + 1) & t.slotMask) {
        *slot = s;
        if (!t.slots[s])
            return -1;
        uint32_t index = t.slots[s] - 1;
        ComparedForm(t.list, t.entries[index], other);
        if (removal::IsSamePath(compared, other))
            return static_cast<int32_t>(index);
    }
}

// Adds the entry unless the table has it; its index either way.
int32_t Add(EntryTable& t, const char* entry, int* added) {
    char* compared = g_merge.compared[0];
    ComparedForm(t.list, entry, compared);
    uint32_t slot = 0;
    int32_t index = Find(t, compared, &slot);
    *added = index < 0;
    if (index >= 0)
        return index;
    t.entries[t.count] = entry;
    t.slots[slot] = ++t.count;
    return static_cast<int32_t>(t.count - 1);
}

uint32_t CountLines(const char* text) {
    uint32_t n = 0;
    for (; *text; ++text)
        n += *text == '\n';
    return n;
}

uint32_t SlotsFor(uint32_t count) {
    uint32_t slots = 16;
    while (slots < 2 * count && slots < 0x80000000u)
        slots *= 2;
    return slots;
}

void ReleaseMergeWork() {
    MergeWork& w = g_merge;
    for (EntryTable& t : w.tables) {
        ReleaseBlock(t.entries);
        ReleaseBlock(t.slots);
        ReleaseBlock(t.markedHere);
    }
    ReleaseBlock(w.newText);
    ReleaseBlock(w.sequence);
    ReleaseBlock(w.earlierOrder);
    ReleaseBlock(w.orderWork);
    ReleaseBlock(w.compared[0]);
    ReleaseBlock(w.compared[1]);
    FillBytes(&w, 0, sizeof w);
}

template <typename T> T* Allocate(uint64_t count) {
    uint64_t bytes = count * sizeof(T);
    return bytes < 0x7FFF0000u ? static_cast<T*>(AllocateBlock(static_cast<uint32_t>(bytes)))
                               : nullptr;
}

// This run's lists copied (each CR becomes a NUL) and entered in their tables, with room for the
// earlier log's entries; every piece of memory the merge needs. 0 when it cannot be had.
int PrepareMerge(const removal::RemoveLogView& earlier, const char* newLogPath) {
    MergeWork& w = g_merge;
    FillBytes(&w, 0, sizeof w);
    uint64_t textBytes = TextLength(newLogPath) + 3;
    for (int32_t list = kDelFiles; list <= kDelRegKeys; ++list)
        textBytes += TextLength(LogText(static_cast<LogList>(list))) + 1;
    w.newText = Allocate<char>(textBytes);
    w.compared[0] = Allocate<char>(kComparedCapacity);
    w.compared[1] = Allocate<char>(kComparedCapacity);
    uint32_t most = 0;
    for (int32_t list = kDelFiles; list <= kDelRegKeys; ++list) {
        EntryTable& t = w.tables[list];
        t.list = static_cast<LogList>(list);
        uint32_t earlierCount = earlier.sections[list].count;
        t.capacity = CountLines(LogText(t.list)) + earlierCount + 1;
        t.entries = Allocate<const char*>(t.capacity);
        t.slotMask = SlotsFor(t.capacity) - 1;
        t.slots = Allocate<uint32_t>(uint64_t(t.slotMask) + 1);
        t.markedHere = Allocate<uint8_t>(t.capacity);
        if (!t.entries || !t.slots || !t.markedHere)
            return 0;
        if (earlierCount > most)
            most = earlierCount;
        if ((list == kDelDirs || list == kDelRegKeys) && t.capacity > most)
            most = t.capacity;
    }
    w.sequence = Allocate<const char*>(most + 1);
    w.earlierOrder = Allocate<const char*>(most + 1);
    w.orderWork = Allocate<uint32_t>(removal::OrderWork(most));
    if (!w.newText || !w.compared[0] || !w.compared[1] || !w.sequence || !w.earlierOrder ||
        !w.orderWork)
        return 0;
    char* out = w.newText;
    for (int32_t list = kDelFiles; list <= kDelRegKeys; ++list) {
        EntryTable& t = w.tables[list];
        for (const char* p = LogText(t.list); *p;) {
            char* entry = out;
            while (*p != '\r')
                *out++ = *p++;
            *out++ = 0;
            p += 2;
            int added;
            Add(t, entry, &added);
        }
        // The new log is this run's, whether or not it is written yet.
        if (list == kDelFiles) {
            char* entry = out;
            CopyTextFits(out, newLogPath, kPathCapacity);
            out += TextLength(out) + 1;
            int added;
            Add(t, entry, &added);
        }
        t.newCount = t.count;
    }
    return 1;
}

// The earlier list's entries this run did not make, each handed to `fate`, in `order` (count of
// them); those that stay are added to the table.
void HandEarlierEntries(EntryTable& t, const char* const* order, uint32_t count,
                        EarlierEntryFate fate, void* context) {
    for (uint32_t i = 0; i < count; ++i) {
        const char* entry = order[i];
        char* compared = g_merge.compared[0];
        ComparedForm(t.list, entry, compared);
        uint32_t slot;
        int32_t index = Find(t, compared, &slot);
        if (index >= 0) {
            // This run wrote the value over one of setup's own: it stays setup's own.
            if (t.list == kDelRegValues && static_cast<uint32_t>(index) < t.newCount &&
                IsMarkedValue(entry) && !IsMarkedValue(t.entries[index]))
                t.markedHere[index] = 1;
            continue;
        }
        if (fate(context, t.list, entry)) {
            int added;
            Add(t, entry, &added);
        }
    }
}

// The earlier section in the log's order, or deepest first for directories and keys.
uint32_t EarlierOrder(const removal::RemoveLogView& earlier, LogList list) {
    removal::LogEntries entries = earlier.sections[list];
    const char** order = g_merge.earlierOrder;
    if (list == kDelDirs || list == kDelRegKeys) {
        removal::OrderDeepestFirst(
            entries, list == kDelDirs ? removal::DepthOfPath : removal::DepthOfKeyLine, order,
            g_merge.orderWork);
        return entries.count;
    }
    const char* entry = entries.first;
    for (uint32_t i = 0; i < entries.count; ++i, entry = removal::NextLogEntry(entry))
        order[i] = entry;
    return entries.count;
}

// `inner` lies below `outer` (a folder in a folder, a key below a key of the same root).
int IsParentOf(LogList list, const char* outer, const char* inner) {
    char* a = g_merge.compared[0];
    char* b = g_merge.compared[1];
    ComparedForm(list, outer, a);
    ComparedForm(list, inner, b);
    return removal::IsInside(b, a);
}

// A backward list's final order in `sequence`: this run's entries, and each earlier one that stays
// placed before the first of its parents (or last). Returns the count.
uint32_t ChildrenFirst(const EntryTable& t) {
    const char** sequence = g_merge.sequence;
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.newCount; ++i)
        sequence[n++] = t.entries[i];
    for (uint32_t i = t.newCount; i < t.count; ++i) {
        uint32_t at = 0;
        while (at < n && !IsParentOf(t.list, sequence[at], t.entries[i]))
            ++at;
        for (uint32_t j = n; j > at; --j)
            sequence[j] = sequence[j - 1];
        sequence[at] = t.entries[i];
        ++n;
    }
    return n;
}

// The remove log's lists made anew from the tables: the forward ones in the tables' order, the
// backward ones children first.
void RebuildRemoveLog(const char* newLogPath) {
    MergeWork& w = g_merge;
    ResetRemoveLog();
    EntryTable& files = w.tables[kDelFiles];
    for (uint32_t i = 0; i < files.count; ++i)
        // EmitRemoveLog adds the new log's own path as the last entry.
        if (!removal::IsSamePath(files.entries[i], newLogPath))
            LogAppend(kDelFiles, files.entries[i]);
    EntryTable& values = w.tables[kDelRegValues];
    for (uint32_t i = 0; i < values.count; ++i) {
        char* line = w.compared[0];
        CopyTextFits(line, values.entries[i], kComparedCapacity);
        if (values.markedHere[i]) {
            AppendTextFits(line, ",", kComparedCapacity);
            AppendTextFits(line, places::kOwnValueMark, kComparedCapacity);
        }
        LogAppend(kDelRegValues, line);
    }
    static const LogList kBackward[] = {kDelDirs, kDelRegKeys};
    for (LogList list : kBackward) {
        uint32_t n = ChildrenFirst(w.tables[list]);
        while (n > 0)
            LogPrepend(list, w.sequence[--n]);
    }
}

} // namespace

int MergeEarlierLog(const removal::RemoveLogView& earlier, const char* newLogPath,
                    EarlierEntryFate fate, void* context) {
    if (RemoveLogLost() || !PrepareMerge(earlier, newLogPath)) {
        ReleaseMergeWork();
        return 0;
    }
    static const LogList kLists[] = {kDelFiles, kDelDirs, kDelRegValues, kDelRegKeys};
    for (LogList list : kLists) {
        uint32_t count = EarlierOrder(earlier, list);
        HandEarlierEntries(g_merge.tables[list], g_merge.earlierOrder, count, fate, context);
    }
    RebuildRemoveLog(newLogPath);
    ReleaseMergeWork();
    return 1;
}
