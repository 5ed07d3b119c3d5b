#include "plan.h"

#include "platform.h"
#include "script.h"
#include "setup_state.h"
#include "text.h"

int NextField(const char** cursor, char* field, uint32_t capacity) {
    const char* p = *cursor;
    uint32_t length = 0;
    while (p[length] && p[length] != ',')
        ++length;
    *cursor = p[length] == ',' ? p + length + 1 : p + length;
    if (length >= capacity) {
        if (capacity)
            field[0] = 0;
        return 0;
    }
    for (uint32_t i = 0; i < length; ++i)
        field[i] = p[i];
    field[length] = 0;
    return 1;
}

int NextPathField(const char** cursor, char* field) {
    if (NextField(cursor, field, kPathCapacity) && PathFits(field))
        return 1;
    field[0] = 0;
    return 0;
}

int32_t SizeFieldValue(const char* field) {
    const char* p = field;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// Appends one field of a line (the whole field, never cut) to a StringList being built;
// `used` counts the bytes before the list's final NUL.
static int AppendListField(char* list, uint32_t capacity, uint32_t* used, const char* start,
                           uint32_t length) {
    if (length + 2 > capacity - *used)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        list[*used + i] = start[i];
    list[*used + length] = 0;
    *used += length + 1;
    list[*used] = 0;
    return 1;
}

// Length of the field that starts at p.
static uint32_t FieldLength(const char* p) {
    uint32_t n = 0;
    while (p[n] && p[n] != ',')
        ++n;
    return n;
}

void BuildCopyPlan() {
    char* sources = g_setup.CopySources.Text;
    char* targets = g_setup.CopyTargets.Text;
    sources[0] = 0;
    targets[0] = 0;
    g_setup.CopyCount = 0;
    g_setup.SpaceRequired = 0;
    ReadListSection("CopyFiles", &g_setup.CopyFilesList);
    uint32_t sourcesUsed = 0, targetsUsed = 0;
    for (const char* line = g_setup.CopyFilesList.Text; *line; line = NextListLine(line)) {
        const char* source = line;
        uint32_t sourceLength = FieldLength(source);
        const char* target = source + sourceLength + (source[sourceLength] ? 1 : 0);
        uint32_t targetLength = FieldLength(target);
        const char* size = target + targetLength + (target[targetLength] ? 1 : 0);
        // Each list is as large as [CopyFiles] itself, so these appends cannot fail; the check
        // keeps the lists and CopyCount consistent if they ever did.
        uint32_t sourcesBefore = sourcesUsed;
        if (!AppendListField(sources, g_setup.CopySources.Capacity, &sourcesUsed, source,
                             sourceLength))
            break;
        if (!AppendListField(targets, g_setup.CopyTargets.Capacity, &targetsUsed, target,
                             targetLength)) {
            sourcesUsed = sourcesBefore;
            sources[sourcesUsed] = 0;
            break;
        }
        // Digits stop at the comma that ends the field, so the size is read in place.
        // Summed in 64 bits: two files of 2.5 GB need more than 4 GiB. A size is read as the
        // shell reads it, in 32 bits: without a sign it is a size up to 4 GiB - 1, with one it
        // subtracts.
        int32_t value = SizeFieldValue(size);
        int64_t signedValue = size[0] == '-' ? static_cast<int64_t>(value)
                                             : static_cast<int64_t>(static_cast<uint32_t>(value));
        g_setup.SpaceRequired += static_cast<uint64_t>(signedValue) + 4096u;
        ++g_setup.CopyCount;
    }
    g_setup.SpaceRequired += 10000u;
}

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The path after "%0" names something inside the package's folder: no wildcard, no variable and
// no "." or ".." step that could lead out of it.
static bool StaysInPackage(const char* rest, uint32_t length) {
    uint32_t i = 0;
    while (i < length) {
        while (i < length && IsSeparator(rest[i]))
            ++i;
        uint32_t start = i;
        while (i < length && !IsSeparator(rest[i])) {
            char c = rest[i];
            if (c == '*' || c == '?' ||
                (c == '%' && i + 1 < length && rest[i + 1] >= '0' && rest[i + 1] <= '9'))
                return false;
            ++i;
        }
        uint32_t step = i - start;
        if ((step == 1 && rest[start] == '.') ||
            (step == 2 && rest[start] == '.' && rest[start + 1] == '.'))
            return false;
    }
    return true;
}

CopyLineKind CopyKindOfLine(const char* source, const char* target) {
    uint32_t length = TextLength(source);
    if (length < 2 || source[length - 1] != '*' || source[length - 2] != '\\')
        return kCopyFile;
    // A whole folder: "%0\" and a path in the package, then "\*"; "%0\*" is the package itself.
    if (!*target || length < 4 || source[0] != '%' || source[1] != '0' || source[2] != '\\')
        return kCopyBadLine;
    return StaysInPackage(source + 2, length - 3) ? kCopyFolder : kCopyBadLine;
}

uint32_t CopyPauseMilliseconds(uint32_t filesCopied) {
    return filesCopied < kCopyPauseFiles ? kCopyPause : 0;
}

RegistryRoot RootFromName(const char* name) {
    if (CompareTextNoCase(name, "HKLM") == 0)
        return kRootLocalMachine;
    if (CompareTextNoCase(name, "HKCU") == 0)
        return kRootCurrentUser;
    if (CompareTextNoCase(name, "HKCC") == 0)
        return kRootCurrentConfig;
    if (CompareTextNoCase(name, "HKCR") == 0)
        return kRootClassesRoot;
    return kRootNone;
}

RegistryValueKind ValueKindFromField(const char* type) {
    if (type[0] == '2' && type[1] == 0)
        return kValueExpandString;
    if (type[0] == '4' && type[1] == 0)
        return kValueNumber;
    return kValueString;
}

static int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int ReadNumberData(const char* data, uint32_t* value) {
    *value = 0;
    bool hex = data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    const char* p = hex ? data + 2 : data;
    uint32_t base = hex ? 16 : 10;
    uint64_t number = 0;
    const char* digits = p;
    for (; *p; ++p) {
        int digit = HexDigitValue(*p);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base)
            return 0;
        number = number * base + static_cast<uint32_t>(digit);
        if (number > 0xFFFFFFFFu)
            return 0;
    }
    if (p == digits)
        return 0;
    *value = static_cast<uint32_t>(number);
    return 1;
}

const char* ListEntry(const char* list, int32_t index) {
    const char* p = list;
    for (int32_t i = 0; i < index; ++i) {
        if (!*p)
            return nullptr;
        p = NextListLine(p);
    }
    return *p ? p : nullptr;
}
