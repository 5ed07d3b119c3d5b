#include "script.h"

#include "path_variables.h"
#include "platform.h"
#include "setup_state.h"
#include "text.h"

// Header names are short; a bracketed span this long cannot be a wanted name.
constexpr uint32_t kHeaderNameCapacity = 1024;

static const char* FindChar(const char* p, char c) {
    while (*p && *p != c)
        ++p;
    return *p ? p : nullptr;
}

static bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// The character after the "]" of the first header named `name`, or null. A "[" anywhere opens a
// candidate, even inside a line, and its span may run across lines: the reader does not know
// where lines begin when it looks for headers.
static const char* FindSectionBody(const char* text, const char* name) {
    char candidate[kHeaderNameCapacity];
    const char* p = text;
    for (;;) {
        const char* open = FindChar(p, '[');
        if (!open)
            return nullptr;
        const char* close = FindChar(open + 1, ']');
        if (!close)
            return nullptr;
        uint32_t length = static_cast<uint32_t>(close - open - 1);
        if (length < kHeaderNameCapacity) {
            for (uint32_t i = 0; i < length; ++i)
                candidate[i] = open[1 + i];
            candidate[length] = 0;
            if (CompareTextNoCase(candidate, name) == 0)
                return close + 1;
        }
        p = close + 1;
    }
}

// The next line of a section body at *p: its start and length with leading blanks dropped, or
// null at the section's end (a header at the start of a line, or the text's end). *p moves past
// the line and its line breaks. A line the reader keeps is one with a length that does not start
// with ";".
static const char* NextSectionLine(const char** cursor, uint32_t* length) {
    const char* p = *cursor;
    if (*p == '[')
        return nullptr;
    while (IsLineBreak(*p))
        ++p;
    // A header at the start of a line ends the section, also right after the header line of an
    // empty section.
    if (*p == '[' || *p == 0) {
        *cursor = p;
        return nullptr;
    }
    const char* start = p;
    while (*p && !IsLineBreak(*p))
        ++p;
    const char* end = p;
    while (start < end && *start == ' ')
        ++start;
    while (IsLineBreak(*p))
        ++p;
    *cursor = p;
    *length = static_cast<uint32_t>(end - start);
    return start;
}

static bool IsKeptLine(const char* start, uint32_t length) {
    return length > 0 && *start != ';';
}

int ReadSection(const char* name, char* list, uint32_t capacity) {
    if (capacity == 0)
        return 0;
    list[0] = 0;
    if (capacity > 1)
        list[1] = 0;
    const char* p = FindSectionBody(g_setup.ScriptText, name);
    if (!p)
        return 0;
    uint32_t used = 0; // bytes of kept lines with their NULs; the final NUL goes at list[used]
    uint32_t length = 0;
    for (const char* start; (start = NextSectionLine(&p, &length)) != nullptr;) {
        if (!IsKeptLine(start, length))
            continue;
        // The line, its NUL and the list's final NUL must fit; once one does not, the list ends.
        if (length + 2 > capacity - used)
            break;
        for (uint32_t i = 0; i < length; ++i)
            list[used + i] = start[i];
        list[used + length] = 0;
        used += length + 1;
    }
    list[used] = 0;
    return 1;
}

uint32_t SectionListBytes(const char* name) {
    const char* p = FindSectionBody(g_setup.ScriptText, name);
    uint32_t bytes = 1; // the list's final NUL
    uint32_t length = 0;
    if (p)
        for (const char* start; (start = NextSectionLine(&p, &length)) != nullptr;)
            if (IsKeptLine(start, length))
                bytes += length + 1;
    // ReadSection writes two bytes into any list it is given.
    return bytes < 2 ? 2 : bytes;
}

int ReadListSection(const char* name, ListBuffer* list) {
    if (list->Capacity == 0)
        return 0;
    return ReadSection(name, list->Text, list->Capacity);
}

// An empty StringList for a ListBuffer that holds no memory of its own.
static char g_emptyList[2];
static char g_emptyText[1];

static void ReleaseList(ListBuffer* list) {
    if (list->Capacity)
        ReleaseBlock(list->Text);
    list->Text = g_emptyList;
    list->Capacity = 0;
}

static int AllocateList(ListBuffer* list, uint32_t capacity) {
    ReleaseList(list);
    char* text = static_cast<char*>(AllocateBlock(capacity));
    if (!text)
        return 0;
    list->Text = text;
    list->Capacity = capacity;
    return 1;
}

static ListBuffer* const kScriptLists[] = {
    &g_setup.CopyFilesList, &g_setup.CopySources, &g_setup.CopyTargets,
    &g_setup.ShortcutsList, &g_setup.DirsList,    &g_setup.RegistryList,
};

void ReleaseScript() {
    if (g_setup.ScriptText && g_setup.ScriptText != g_emptyText)
        ReleaseBlock(g_setup.ScriptText);
    g_setup.ScriptText = g_emptyText;
    for (ListBuffer* list : kScriptLists)
        ReleaseList(list);
}

// Every list of the script sized for what its section holds: a list never holds more than its
// section's kept lines, and the copy plan's two lists each hold one field of every [CopyFiles]
// line. [AddRegistryKeys] and [AddRegistryValues] take turns in one list.
static int SizeScriptLists() {
    uint32_t copyFiles = SectionListBytes("CopyFiles");
    uint32_t keys = SectionListBytes("AddRegistryKeys");
    uint32_t values = SectionListBytes("AddRegistryValues");
    return AllocateList(&g_setup.CopyFilesList, copyFiles) &&
           AllocateList(&g_setup.CopySources, copyFiles) &&
           AllocateList(&g_setup.CopyTargets, copyFiles) &&
           AllocateList(&g_setup.ShortcutsList, SectionListBytes("CreateShortcuts")) &&
           AllocateList(&g_setup.DirsList, SectionListBytes("CreateDirs")) &&
           AllocateList(&g_setup.RegistryList, keys > values ? keys : values);
}

// The text just placed in ScriptText, with its lists sized; on failure the script is empty.
static ScriptResult TakeScriptText(char* text) {
    g_setup.ScriptText = text;
    if (SizeScriptLists())
        return kScriptRead;
    ReleaseScript();
    return kScriptTooLarge;
}

ScriptResult UseScriptText(const char* text, uint32_t length) {
    ReleaseScript();
    char* copy = static_cast<char*>(AllocateBlock(length + 1));
    if (!copy)
        return kScriptTooLarge;
    for (uint32_t i = 0; i < length; ++i)
        copy[i] = text[i];
    copy[length] = 0;
    return TakeScriptText(copy);
}

ScriptResult DecodeScriptFile(const char* bytes, uint32_t length) {
    ReleaseScript();
    if (length > kScriptFileLimit)
        return kScriptTooLarge;
    // Well-formed UTF-8 stays as long as it is; text in the ANSI code page takes up to three bytes
    // for each of its bytes.
    uint32_t capacity = utf8::IsValid(bytes, length) ? length + 1 : 3 * length + 1;
    char* text = static_cast<char*>(AllocateBlock(capacity));
    if (!text)
        return kScriptTooLarge;
    if (DecodeTextFile(bytes, length, 0, text, capacity) < 0) {
        ReleaseBlock(text);
        return kScriptUnreadable;
    }
    return TakeScriptText(text);
}

const char* NextListLine(const char* line) {
    while (*line)
        ++line;
    return line + 1;
}

void ReadDirsList() {
    ReadListSection("CreateDirs", &g_setup.DirsList);
}

void ScanShortcutKinds() {
    g_setup.HasDesktopShortcuts = 0;
    g_setup.HasStartMenuShortcuts = 0;
    g_setup.HasGroupShortcuts = 0;
    ReadListSection("CreateShortcuts", &g_setup.ShortcutsList);
    for (const char* line = g_setup.ShortcutsList.Text; *line; line = NextListLine(line)) {
        switch (GetShortcutKind(line)) {
        case kShortcutDesktop:
            g_setup.HasDesktopShortcuts = 1;
            break;
        case kShortcutStartMenu:
            g_setup.HasStartMenuShortcuts = 1;
            break;
        case kShortcutGroup:
            g_setup.HasGroupShortcuts = 1;
            break;
        default:
            break;
        }
    }
}

int HasAnyShortcuts() {
    return g_setup.HasDesktopShortcuts || g_setup.HasStartMenuShortcuts ||
           g_setup.HasGroupShortcuts;
}

void KeepShortcutOptionsOfScript() {
    InstallOptions& o = g_setup.Options;
    o.DesktopShortcut = o.DesktopShortcut && g_setup.HasDesktopShortcuts;
    o.StartMenuShortcut = o.StartMenuShortcut && g_setup.HasStartMenuShortcuts;
    o.ProgramGroup = o.ProgramGroup && g_setup.HasGroupShortcuts;
}

// Bytes at the end of `length` that begin a character and stop before its end: 0 to 3.
static uint32_t UnfinishedTail(const char* bytes, uint32_t length) {
    for (uint32_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char c = static_cast<unsigned char>(bytes[length - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead lies further back
        uint32_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

int32_t DecodeTextFile(const char* bytes, uint32_t length, int cut, char* text, uint32_t capacity) {
    if (capacity == 0)
        return -1;
    text[0] = 0;
    uint32_t n = 0;
    while (n < length && bytes[n])
        ++n;
    bool marked = n >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                  static_cast<unsigned char>(bytes[1]) == 0xBB &&
                  static_cast<unsigned char>(bytes[2]) == 0xBF;
    uint32_t start = marked ? 3 : 0;
    uint32_t end = n;
    if (cut && n == length)
        end -= UnfinishedTail(bytes + start, n - start);
    if (marked || utf8::IsValid(bytes + start, end - start)) {
        // A file that says it is UTF-8 and is not has no text we could trust.
        if (!utf8::IsValid(bytes + start, end - start) || end - start + 1 > capacity)
            return -1;
        for (uint32_t i = start; i < end; ++i)
            text[i - start] = bytes[i];
        text[end - start] = 0;
        return static_cast<int32_t>(end - start);
    }
    int32_t converted = ConvertAnsiText(bytes, n, text, capacity);
    if (converted < 0)
        text[0] = 0;
    return converted;
}

// Blanks as the profile functions drop them around names and values (^Z among them).
static bool IsProfileBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A;
}

// The `length` bytes at `text` are `name` without regard to ASCII case.
static bool IsName(const char* text, uint32_t length, const char* name) {
    uint32_t i = 0;
    for (; i < length && name[i]; ++i) {
        char a = text[i], b = name[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return i == length && name[i] == 0;
}

// The value from `start` to `end` into value: one pair of matching quotes dropped, cut after
// kPathUnitLimit units as the profile functions cut it to a buffer of kPathUnitLimit + 1 units
// (the closing quote of a value that fills the buffer exactly takes its last character along).
static void TakeProfileValue(const char* start, const char* end, char* value) {
    char quote = 0;
    if (end - start >= 2 && (*start == '"' || *start == '\'') && end[-1] == *start)
        quote = *start++;
    uint32_t length = static_cast<uint32_t>(end - start);
    uint32_t at = 0, units = 0;
    uint32_t lastStart = 0; // where the last character taken starts
    while (at < length) {
        uint32_t scalar = 0;
        uint32_t bytes = utf8::DecodeOne(start + at, length - at, &scalar);
        uint32_t need = scalar > 0xFFFF ? 2 : 1;
        if (bytes == 0 || units + need > kPathUnitLimit)
            break;
        lastStart = at;
        units += need;
        at += bytes;
    }
    uint32_t valueUnits = units; // the whole value's, its closing quote included
    for (uint32_t rest = at; rest < length;) {
        uint32_t scalar = 0;
        uint32_t bytes = utf8::DecodeOne(start + rest, length - rest, &scalar);
        if (bytes == 0)
            break;
        valueUnits += scalar > 0xFFFF ? 2 : 1;
        rest += bytes;
    }
    if (quote && kPathUnitLimit + 1 >= valueUnits && at > 0)
        at = lastStart;
    for (uint32_t i = 0; i < at; ++i)
        value[i] = start[i];
    value[at] = 0;
}

void ReadPrivateValue(const char* key, const char* fallback, char* value) {
    const char* p = g_setup.ScriptText;
    bool inPrivate = false;
    while (*p) {
        const char* start = p;
        while (*p && !IsLineBreak(*p))
            ++p;
        const char* end = p;
        while (IsLineBreak(*p))
            ++p;
        while (start < end && IsProfileBlank(*start))
            ++start;
        while (end > start && IsProfileBlank(end[-1]))
            --end;
        if (start == end)
            continue;
        if (*start == '[') {
            // The name runs to the line's last "]"; without one the line is no header.
            const char* close = end - 1;
            while (close > start && *close != ']')
                --close;
            if (close > start) {
                // Only the first section of the name is looked in.
                if (inPrivate)
                    break;
                inPrivate = IsName(start + 1, static_cast<uint32_t>(close - start - 1), "Private");
                continue;
            }
        }
        if (!inPrivate)
            continue;
        const char* equals = start;
        while (equals < end && *equals != '=')
            ++equals;
        const char* nameEnd = equals;
        while (nameEnd > start && IsProfileBlank(nameEnd[-1]))
            --nameEnd;
        if (!IsName(start, static_cast<uint32_t>(nameEnd - start), key))
            continue;
        if (equals == end)
            break; // a name without "=" has no value
        const char* valueStart = equals + 1;
        while (valueStart < end && IsProfileBlank(*valueStart))
            ++valueStart;
        TakeProfileValue(valueStart, end, value);
        return;
    }
    CopyTextFits(value, fallback, kPathCapacity);
}
