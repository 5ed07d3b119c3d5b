// Which entries of a remove log may be acted on. A log is a file on disk that anyone who can
// write to the installation's folder may have changed; these rules bound what a damaged or hostile
// one can make remove.exe do:
// - a path is taken only in one plain spelling: drive, colon, backslash, then names; no "." or
//   "..", no empty name, no name ending in a dot or blank (the system drops those, so "C:\Windows."
//   would be C:\Windows), no device or stream syntax, no wildcards. Drive roots are never plain.
// - a system folder (the Windows, system and program-files folders, the shell's folders, every
//   profile, the public and all-users folders, the temporary folder) and every folder that holds
//   one are never removed; nothing inside the Windows folder or another user's profile is removed
//   either: what lies there is the system's, shared, or someone else's;
// - names compare as the file system compares them (seam.h), and what is judged is both the
//   spelling and what it resolves to on disk (CheckFinalPath);
// - a file is removed only inside a directory of the log's own [DelDirs] that passes the rules
//   above, or, for a shortcut (.lnk), directly in one of the shell's shortcut folders, where setup
//   puts desktop and start-menu shortcuts; anything else is outside the installation;
// - a registry key is removed only when it is empty and an installation's own (below
//   Software\<a name of its own> or an uninstall entry: installation_places.h, the rule mkinstall
//   check warns by), never a system or shared key at any depth; a registry value only inside such
//   a key that the log's own [DelRegKeys] names, or, marked as setup's own, by its name in Run or
//   RunOnce. What setup wrote elsewhere is left, and reported.
#pragma once

#include <stdint.h>

#include "log_index.h"
#include "remove_log_reader.h"
#include "remove_text.h"

namespace removal {

enum Verdict : int32_t {
    kAllowed,
    kBadPath,             // not one plain absolute spelling (or a drive root)
    kProtectedPath,       // a system folder or key, or one that holds one
    kOutsideInstallation, // in no folder or key of the installation
};

// Each folder in the spelling the system gives and in its final form; every profile is one.
constexpr int32_t kMaxFolders = 128;
struct FolderSet {
    char folders[kMaxFolders][kPathCapacity];
    int32_t count;
};

struct Protections {
    FolderSet systemFolders;
    FolderSet sealedFolders; // nothing in them is removed (the Windows folder)
    FolderSet shortcutFolders;
};

// Adds a folder as the system names it; a trailing backslash is dropped, and a text that is not a
// plain path (an empty one, a root) is not added. 0 when the set is full.
int AddFolder(FolderSet* set, const char* path);

int IsPlainPath(const char* path);
// `path` lies strictly inside `folder` (at any depth); names compare as the file system compares
// them (seam.h).
int IsInside(const char* path, const char* folder);
int IsSamePath(const char* a, const char* b);

Verdict CheckDirectoryEntry(const char* path, const Protections& protections);
// `dirs` indexes the log's [DelDirs] (log_index.h).
Verdict CheckFileEntry(const char* path, const DirectoryIndex& dirs,
                       const Protections& protections);
// What an entry's name resolves to on disk, every link, mount point and drive mapping followed:
// a plain path that is no system folder, holds none and lies in no sealed folder.
Verdict CheckFinalPath(const char* path, const Protections& protections);
// The outermost allowed directory of `dirs` that holds `path` (or is it), or null: the part of a
// path that the installation made, and where a junction on the way would lead elsewhere. Found by
// looking each of the path's folders up (log_index.cpp).
const char* InstallationFolderOf(const char* path, const DirectoryIndex& dirs);

enum RegistryRoot : int32_t {
    kRootNone,
    kRootLocalMachine,
    kRootCurrentUser,
    kRootCurrentConfig,
    kRootClassesRoot,
};

constexpr uint32_t kRegistryKeyCapacity = 1024;
struct RegistryEntry {
    RegistryRoot root;
    char key[kRegistryKeyCapacity];
    char name[kRegistryKeyCapacity]; // values only; empty for the key's default value
};

// A [DelRegKeys] line: root and key (any further fields are setup's, not used here). The entry's
// key is the plain name, one trailing "\" dropped, as the registry reads the script's spelling.
Verdict CheckRegistryKeyEntry(const char* line, RegistryEntry* entry);
// A [DelRegValues] line "root,key,name", inside a key that `keys` names and allows, or
// "root,key,name,own", a value setup wrote itself in Run or RunOnce.
Verdict CheckRegistryValueEntry(const char* line, LogEntries keys, RegistryEntry* entry);

} // namespace removal
