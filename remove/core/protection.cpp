#include "protection.h"

#include "installation_places.h"
#include "seam.h"

namespace removal {

namespace {

int IsSameOrInside(const char* path, const char* folder) {
    return IsSamePath(path, folder) || IsInside(path, folder);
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
        if (length + 1 == parent && SameNamesNoCase(path, set.folders[i], length))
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

// Keys an installation owns, and the values it may keep in Run and RunOnce, are told apart by the
// rule setup writes by (installation_places.h).
Verdict VerdictOfPlace(places::KeyPlace place) {
    if (place == places::kKeyBadSpelling)
        return kBadPath;
    return place == places::kKeyOwn ? kAllowed : kProtectedPath;
}

// Root and key of a line, the root's text in `root` (8 bytes), the key by its plain name (the log
// keeps the script's spelling); 0 when a field does not fit.
int ReadRootAndKey(const char** cursor, RegistryEntry* entry, char* root) {
    entry->root = kRootNone;
    entry->name[0] = 0;
    root[0] = 0;
    if (!NextField(cursor, root, 8) || !NextField(cursor, entry->key, sizeof entry->key))
        return 0;
    places::DropTrailingSeparator(entry->key);
    entry->root = RootFromName(root);
    return 1;
}

// The log's own keys hold the value: one of them that is an installation's own holds its key.
Verdict InsideLoggedKeys(const RegistryEntry& entry, LogEntries keys) {
    RegistryEntry logged;
    const char* key = keys.first;
    for (uint32_t i = 0; i < keys.count; ++i, key = NextLogEntry(key)) {
        if (CheckRegistryKeyEntry(key, &logged) == kAllowed && logged.root == entry.root &&
            places::IsSameOrBelow(entry.key, logged.key))
            return kAllowed;
    }
    return kOutsideInstallation;
}

} // namespace

int IsSamePath(const char* a, const char* b) {
    uint32_t length = TextLength(a);
    return length == TextLength(b) && SameNamesNoCase(a, b, length);
}

int IsPlainPath(const char* path) {
    return places::IsPlainPath(path);
}

int IsInside(const char* path, const char* folder) {
    uint32_t length = TextLength(folder);
    return TextLength(path) > length && path[length] == '\\' &&
           SameNamesNoCase(path, folder, length);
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

Verdict CheckFinalPath(const char* path, const Protections& protections) {
    return CheckDirectoryEntry(path, protections);
}

Verdict CheckFileEntry(const char* path, const DirectoryIndex& dirs,
                       const Protections& protections) {
    if (!IsPlainPath(path))
        return kBadPath;
    if (IsProtected(path, protections))
        return kProtectedPath;
    const char* folder = InstallationFolderOf(path, dirs);
    if ((folder && IsInside(path, folder)) || IsShellShortcut(path, protections))
        return kAllowed;
    return kOutsideInstallation;
}

Verdict CheckRegistryKeyEntry(const char* line, RegistryEntry* entry) {
    const char* cursor = line;
    char root[8];
    if (!ReadRootAndKey(&cursor, entry, root))
        return kBadPath;
    return VerdictOfPlace(places::PlaceOfKey(root, entry->key));
}

Verdict CheckRegistryValueEntry(const char* line, LogEntries keys, RegistryEntry* entry) {
    const char* cursor = line;
    char root[8], mark[sizeof places::kOwnValueMark];
    // Setup writes three fields, the name third, and a fourth, the mark, for a value of its own
    // in a shared key: a line without its name is not one of them.
    if (!ReadRootAndKey(&cursor, entry, root) || cursor == line || cursor[-1] != ',')
        return kBadPath;
    const char* name = cursor;
    if (!NextField(&cursor, entry->name, sizeof entry->name))
        return kBadPath;
    int marked = name[TextLength(entry->name)] == ',';
    if (marked && (!NextField(&cursor, mark, sizeof mark) ||
                   !places::SameKeyText(mark, places::kOwnValueMark)))
        return kBadPath;
    if (*cursor || (marked && cursor[-1] == ','))
        return kBadPath;
    places::KeyPlace place = places::PlaceOfKey(root, entry->key);
    if (place == places::kKeyBadSpelling)
        return kBadPath;
    // One value of the installation's own name among everyone's: never a key's default value.
    if (marked)
        return place == places::kKeyOwnValues && entry->name[0] ? kAllowed : kProtectedPath;
    if (place != places::kKeyOwn)
        return kProtectedPath;
    return InsideLoggedKeys(*entry, keys);
}

} // namespace removal
