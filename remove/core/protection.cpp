#include "protection.h"

namespace removal {

namespace {

int IsForbiddenInName(char c) {
    return static_cast<unsigned char>(c) < 32 || c == '<' || c == '>' || c == ':' || c == '"' ||
           c == '/' || c == '|' || c == '?' || c == '*';
}

int IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The names after "X:\": each non-empty, not "." or "..", not ending in a dot or a blank.
int AreFolderNames(const char* p) {
    if (!*p)
        return 0;
    for (;;) {
        uint32_t length = 0;
        while (p[length] && p[length] != '\\') {
            if (IsForbiddenInName(p[length]))
                return 0;
            ++length;
        }
        if (length == 0 || p[length - 1] == '.' || p[length - 1] == ' ')
            return 0;
        if (!p[length])
            return 1;
        p += length + 1;
    }
}

int IsSameOrInside(const char* path, const char* folder) {
    return SameTextNoCase(path, folder) || IsInside(path, folder);
}

// The path is a system folder, holds one, or lies in a sealed folder.
int IsProtected(const char* path, const Protections& protections) {
    const FolderSet& system = protections.systemFolders;
    for (int32_t i = 0; i < system.count; ++i)
        if (IsSameOrInside(system.folders[i], path))
            return 1;
    const FolderSet& sealed = protections.sealedFolders;
    for (int32_t i = 0; i < sealed.count; ++i)
        if (IsSameOrInside(path, sealed.folders[i]))
            return 1;
    return 0;
}

int EndsWithNoCase(const char* text, const char* suffix) {
    uint32_t length = TextLength(text), suffixLength = TextLength(suffix);
    return length >= suffixLength &&
           SamePrefixNoCase(text + length - suffixLength, suffix, suffixLength);
}

// A shortcut file directly in one of the shell's shortcut folders.
int IsShellShortcut(const char* path, const Protections& protections) {
    if (!EndsWithNoCase(path, ".lnk"))
        return 0;
    uint32_t parent = NameStart(path);
    const FolderSet& set = protections.shortcutFolders;
    for (int32_t i = 0; i < set.count; ++i) {
        uint32_t length = TextLength(set.folders[i]);
        if (length + 1 == parent && SamePrefixNoCase(path, set.folders[i], length))
            return 1;
    }
    return 0;
}

RegistryRoot RootFromName(const char* name) {
    if (SameTextNoCase(name, "HKLM"))
        return kRootLocalMachine;
    if (SameTextNoCase(name, "HKCU"))
        return kRootCurrentUser;
    if (SameTextNoCase(name, "HKCC"))
        return kRootCurrentConfig;
    if (SameTextNoCase(name, "HKCR"))
        return kRootClassesRoot;
    return kRootNone;
}

// Copies the field at *cursor up to the next comma (or the end) and moves past the comma. 0 when
// it does not fit: a cut name would be another key.
int NextField(const char** cursor, char* field, uint32_t capacity) {
    const char* p = *cursor;
    uint32_t length = 0;
    while (p[length] && p[length] != ',')
        ++length;
    *cursor = p[length] == ',' ? p + length + 1 : p + length;
    if (length >= capacity)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        field[i] = p[i];
    field[length] = 0;
    return 1;
}

// Key names: backslash-separated, none empty (no leading, trailing or doubled backslash).
uint32_t KeyDepth(const char* key) {
    uint32_t depth = 1;
    if (!key[0] || key[0] == '\\')
        return 0;
    for (const char* p = key; *p; ++p) {
        if (*p != '\\')
            continue;
        if (!p[1] || p[1] == '\\')
            return 0;
        ++depth;
    }
    return depth;
}

// Keys that the system and every program share: removing one, even empty, is not an
// installation's business.
const char* const kSharedKeys[] = {
    "Software\\Classes",
    "Software\\Clients",
    "Software\\Policies",
    "Software\\Microsoft",
    "Software\\Wow6432Node",
    "Software\\Microsoft\\Windows",
    "Software\\Microsoft\\Windows\\CurrentVersion",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths",
    "Software\\Microsoft\\Windows NT",
    "Software\\Microsoft\\Windows NT\\CurrentVersion",
    "System\\CurrentControlSet",
    "System\\CurrentControlSet\\Control",
    "System\\CurrentControlSet\\Services",
    "CLSID",
    "Interface",
    "TypeLib",
    "AppID",
    "*",
    "Directory",
    "Folder",
    "Drive",
};

Verdict CheckKey(const RegistryEntry& entry) {
    uint32_t depth = KeyDepth(entry.key);
    if (entry.root == kRootNone || depth == 0)
        return kBadPath;
    // Under HKLM and HKCU the first level is the hive's own (Software, System, Control Panel ...).
    if (depth < 2 && (entry.root == kRootLocalMachine || entry.root == kRootCurrentUser))
        return kProtectedPath;
    for (const char* shared : kSharedKeys)
        if (SameTextNoCase(entry.key, shared))
            return kProtectedPath;
    return kAllowed;
}

// Root and key of a line; 0 when a field does not fit.
int ReadRootAndKey(const char** cursor, RegistryEntry* entry) {
    char root[8];
    entry->root = kRootNone;
    entry->name[0] = 0;
    if (!NextField(cursor, root, sizeof root) || !NextField(cursor, entry->key, sizeof entry->key))
        return 0;
    entry->root = RootFromName(root);
    return 1;
}

} // namespace

int IsPlainPath(const char* path) {
    return TextLength(path) < kPathCapacity && IsDriveLetter(path[0]) && path[1] == ':' &&
           path[2] == '\\' && AreFolderNames(path + 3);
}

int IsInside(const char* path, const char* folder) {
    uint32_t length = TextLength(folder);
    return TextLength(path) > length && path[length] == '\\' &&
           SamePrefixNoCase(path, folder, length);
}

int AddFolder(FolderSet* set, const char* path) {
    char folder[kPathCapacity];
    if (!CopyTextFits(folder, path, sizeof folder))
        return 1;
    uint32_t length = TextLength(folder);
    if (length > 3 && folder[length - 1] == '\\')
        folder[length - 1] = 0;
    if (!IsPlainPath(folder))
        return 1;
    if (set->count == kMaxFolders)
        return 0;
    CopyTextFits(set->folders[set->count++], folder, kPathCapacity);
    return 1;
}

Verdict CheckDirectoryEntry(const char* path, const Protections& protections) {
    if (!IsPlainPath(path))
        return kBadPath;
    if (IsProtected(path, protections))
        return kProtectedPath;
    return kAllowed;
}

const char* InstallationFolderOf(const char* path, LogEntries dirs,
                                 const Protections& protections) {
    const char* outermost = nullptr;
    const char* dir = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, dir = NextLogEntry(dir)) {
        if (!IsSameOrInside(path, dir) || CheckDirectoryEntry(dir, protections) != kAllowed)
            continue;
        if (!outermost || TextLength(dir) < TextLength(outermost))
            outermost = dir;
    }
    return outermost;
}

Verdict CheckFileEntry(const char* path, LogEntries dirs, const Protections& protections) {
    if (!IsPlainPath(path))
        return kBadPath;
    if (IsProtected(path, protections))
        return kProtectedPath;
    const char* folder = InstallationFolderOf(path, dirs, protections);
    if ((folder && IsInside(path, folder)) || IsShellShortcut(path, protections))
        return kAllowed;
    return kOutsideInstallation;
}

Verdict CheckRegistryKeyEntry(const char* line, RegistryEntry* entry) {
    const char* cursor = line;
    if (!ReadRootAndKey(&cursor, entry))
        return kBadPath;
    return CheckKey(*entry);
}

Verdict CheckRegistryValueEntry(const char* line, LogEntries keys, RegistryEntry* entry) {
    const char* cursor = line;
    // Setup writes three fields, the name last: a line without its name is not one of them.
    if (!ReadRootAndKey(&cursor, entry) || cursor == line || cursor[-1] != ',' ||
        !NextField(&cursor, entry->name, sizeof entry->name) || *cursor)
        return kBadPath;
    Verdict verdict = CheckKey(*entry);
    if (verdict != kAllowed)
        return verdict;
    RegistryEntry logged;
    const char* key = keys.first;
    for (uint32_t i = 0; i < keys.count; ++i, key = NextLogEntry(key)) {
        if (CheckRegistryKeyEntry(key, &logged) == kAllowed && logged.root == entry->root &&
            IsSameOrInside(entry->key, logged.key))
            return kAllowed;
    }
    return kOutsideInstallation;
}

} // namespace removal
