#include "installation_places.h"

namespace places {

namespace {

uint32_t Length(const char* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int SamePrefix(const char* a, const char* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return 0;
    return 1;
}

int IsSeparator(char c) {
    return c == '\\' || c == '/';
}

int IsForbiddenInName(char c) {
    return static_cast<unsigned char>(c) < 32 || c == '<' || c == '>' || c == ':' || c == '"' ||
           c == '|' || c == '?' || c == '*';
}

// A superscript one, two or three, which Windows takes for a digit after COM and LPT: one byte in
// the Western code page, two in UTF-8. The number of bytes it takes, or 0.
uint32_t SuperscriptDigit(const char* p) {
    auto isSuperscript = [](unsigned char c) { return c == 0xB9 || c == 0xB2 || c == 0xB3; };
    if (isSuperscript(static_cast<unsigned char>(p[0])))
        return 1;
    if (static_cast<unsigned char>(p[0]) == 0xC2 && isSuperscript(static_cast<unsigned char>(p[1])))
        return 2;
    return 0;
}

// A name Windows opens as a device whatever folder it is in: CON, PRN, AUX, NUL, COM1..9, LPT1..9
// (with superscript digits too), alone or before an extension, blanks before the dot ignored.
int IsDeviceName(const char* name, uint32_t length) {
    uint32_t base = 0;
    while (base < length && name[base] != '.')
        ++base;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        uint32_t n = Length(device);
        if (base == n && SamePrefix(name, device, n))
            return 1;
    }
    if (base < 4 || !(SamePrefix(name, "COM", 3) || SamePrefix(name, "LPT", 3)))
        return 0;
    if (base == 4 && name[3] >= '1' && name[3] <= '9')
        return 1;
    uint32_t superscript = SuperscriptDigit(name + 3);
    return superscript && base == 3 + superscript;
}

// Appends "\name" to out at *used; 0 when it does not fit a path.
int AppendName(char* out, uint32_t* used, uint32_t limit, const char* name, uint32_t length) {
    if (*used + 1 + length + 1 > limit)
        return 0;
    out[(*used)++] = '\\';
    for (uint32_t i = 0; i < length; ++i)
        out[(*used)++] = name[i];
    out[*used] = 0;
    return 1;
}

// Takes back the last name of out ("X:\a\b" becomes "X:\a"); the root stays.
void DropLastName(char* out, uint32_t* used) {
    while (*used > 2 && out[*used - 1] != '\\')
        --*used;
    if (*used > 2)
        --*used;
    out[*used] = 0;
}

} // namespace

PathForm CanonicalPath(const char* text, char* out, uint32_t capacity) {
    uint32_t limit = capacity < kPathLimit ? capacity : kPathLimit;
    if (limit < 4)
        return kPathTooLong;
    out[0] = 0;
    // Judged as Windows will see it: text that is not UTF-8 would become other names on the way.
    if (utf8::WideLength(text) < 0)
        return kBadName;
    int letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (!letter || text[1] != ':' || !IsSeparator(text[2]))
        return kNotOnDrive;
    out[0] = text[0];
    out[1] = ':';
    out[2] = 0;
    uint32_t used = 2;
    const char* p = text + 3;
    for (;;) {
        while (IsSeparator(*p))
            ++p;
        if (!*p)
            break;
        uint32_t length = 0;
        while (p[length] && !IsSeparator(p[length])) {
            if (IsForbiddenInName(p[length]))
                return kBadName;
            ++length;
        }
        const char* name = p;
        p += length;
        if (length == 1 && name[0] == '.')
            continue;
        if (length == 2 && name[0] == '.' && name[1] == '.') {
            DropLastName(out, &used);
            continue;
        }
        while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
            --length;
        if (length == 0 || IsDeviceName(name, length))
            return kBadName;
        if (!AppendName(out, &used, limit, name, length) ||
            utf8::WideLength(out) >= static_cast<int32_t>(utf8::kPathUnits))
            return kPathTooLong;
    }
    if (used == 2) {
        out[2] = '\\';
        out[3] = 0;
        return kDriveRoot;
    }
    return kPlainPath;
}

int IsPlainPath(const char* path) {
    char canonical[kPathLimit];
    if (CanonicalPath(path, canonical, sizeof canonical) != kPlainPath)
        return 0;
    // Byte for byte: a path that merely resolves to its canonical form is another spelling.
    uint32_t i = 0;
    while (path[i] && path[i] == canonical[i])
        ++i;
    return path[i] == canonical[i];
}

int SameKeyText(const char* a, const char* b) {
    uint32_t length = Length(a);
    return length == Length(b) && SamePrefix(a, b, length);
}

int IsSameOrBelow(const char* name, const char* outer) {
    uint32_t length = Length(outer);
    uint32_t nameLength = Length(name);
    if (nameLength < length || !SamePrefix(name, outer, length))
        return 0;
    return nameLength == length || name[length] == '\\';
}

namespace {

// The key's names one by one: the next name's start and length, 0 at the end.
struct Names {
    const char* next;
};

uint32_t NextName(Names* names, const char** name) {
    const char* p = names->next;
    uint32_t length = 0;
    while (p[length] && p[length] != '\\')
        ++length;
    *name = p;
    names->next = p[length] ? p + length + 1 : p + length;
    return length;
}

int IsName(const char* name, uint32_t length, const char* expected) {
    return Length(expected) == length && SamePrefix(name, expected, length);
}

// Backslash-separated names, none empty.
int IsPlainKey(const char* key) {
    if (!key[0] || key[0] == '\\')
        return 0;
    for (const char* p = key; *p; ++p)
        if (*p == '\\' && (!p[1] || p[1] == '\\'))
            return 0;
    return 1;
}

// Below Software\Microsoft: only an application's uninstall entry (and what lies below it) is an
// installation's, and Run and RunOnce hold values of their own.
KeyPlace PlaceBelowMicrosoft(Names names) {
    static const char* const kPath[] = {"Windows", "CurrentVersion"};
    const char* name;
    for (const char* expected : kPath) {
        uint32_t length = NextName(&names, &name);
        if (!IsName(name, length, expected))
            return kKeySystem;
    }
    uint32_t length = NextName(&names, &name);
    if (IsName(name, length, "Uninstall"))
        return NextName(&names, &name) ? kKeyOwn : kKeySystem;
    if ((IsName(name, length, "Run") || IsName(name, length, "RunOnce")) && !*names.next)
        return kKeyOwnValues;
    return kKeySystem;
}

} // namespace

void DropTrailingSeparator(char* key) {
    uint32_t length = Length(key);
    if (length >= 2 && key[length - 1] == '\\' && key[length - 2] != '\\')
        key[length - 1] = 0;
}

KeyPlace PlaceOfKey(const char* root, const char* key) {
    int machine = SameKeyText(root, "HKLM"), user = SameKeyText(root, "HKCU");
    int known = machine || user || SameKeyText(root, "HKCC") || SameKeyText(root, "HKCR");
    if (!known || !IsPlainKey(key) || Length(key) >= 1024)
        return kKeyBadSpelling;
    // The classes and the current hardware profile are the system's and every program's.
    if (!machine && !user)
        return kKeySystem;
    Names names = {key};
    const char* name;
    uint32_t length = NextName(&names, &name);
    if (!IsName(name, length, "Software"))
        return kKeySystem;
    length = NextName(&names, &name);
    if (machine && IsName(name, length, "Wow6432Node"))
        length = NextName(&names, &name);
    if (length == 0)
        return kKeySystem;
    if (IsName(name, length, "Microsoft"))
        return PlaceBelowMicrosoft(names);
    static const char* const kShared[] = {"Classes", "Clients", "Policies", "Wow6432Node",
                                          "RegisteredApplications"};
    for (const char* shared : kShared)
        if (IsName(name, length, shared))
            return kKeySystem;
    return kKeyOwn;
}

} // namespace places
