// An installation that knows its predecessor, on Win32: the earlier installation found through the
// script's uninstall entry, its folder proposed, an older version refused or asked about, and after
// the run what the earlier version made and this one did not taken away under remove.exe's rules
// and protections (remove_core and its Win32 half, protected_folders.h), the new remove log
// covering what stays.
#include "engine.h"

#include "installation_places.h"
#include "log_index.h"
#include "path_variables.h"
#include "platform.h"
#include "predecessor.h"
#include "protected_folders.h"
#include "resource.h"
#include "rollback.h"
#include "text.h"

// The earlier installation, as its uninstall entry tells it.
struct Predecessor {
    int found;
    UninstallEntry entry;         // this script's entry and version
    char version[kPathCapacity];  // the earlier DisplayVersion; empty when it has none
    char location[kPathCapacity]; // where it went, canonical; empty when not known
    char logPath[kPathCapacity];  // its remove log; empty when not known
    WCHAR wide[utf8::kPathUnits];
    // The entry's InstallLocation and UninstallString as read, kept out of the stack, where they
    // would need a probed frame on x86.
    char installLocation[kPathCapacity], uninstallCommand[kPathCapacity];
};
static Predecessor g_predecessor;

// A string value of the open key in UTF-8 (kPathCapacity bytes); empty when there is none that
// fits.
static void ReadEntryValue(HKEY key, const WCHAR* name, char* value) {
    WCHAR* wide = g_predecessor.wide;
    DWORD type = 0, size = (utf8::kPathUnits - 1) * sizeof(WCHAR);
    value[0] = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(wide), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return;
    wide[size / sizeof(WCHAR)] = 0;
    if (!Narrow(wide, value, kPathCapacity))
        value[0] = 0;
}

// Where the earlier installation went: its InstallLocation, or else the folder its remove log
// lies in as this script keeps its log (SaveRemoveLog after %1); its log where its uninstall
// command finds it, or else where this script keeps its log below InstallLocation.
static void LocatePredecessor(const char* installLocation, const char* uninstallCommand) {
    Predecessor& p = g_predecessor;
    const char* pattern = g_setup.RemoveLogPath; // as the script writes it
    char text[kPathCapacity];
    int named = RemoveLogOfCommand(uninstallCommand, text);
    if (!named && installLocation[0] && pattern[0] == '%' && pattern[1] == '1')
        named = CopyTextFits(text, installLocation, kPathCapacity) &&
                AppendTextFits(text, pattern + 2, kPathCapacity);
    if (!named || !CanonicalDestination(text, p.logPath))
        p.logPath[0] = 0;
    if (CanonicalDestination(installLocation, p.location))
        return;
    if (!p.logPath[0] || !DestinationOfRemoveLog(g_setup.RemoveLogPath, p.logPath, text) ||
        !CanonicalDestination(text, p.location))
        p.location[0] = 0;
}

int FindPredecessor() {
    Predecessor& p = g_predecessor;
    if (!FindUninstallEntry(&p.entry))
        return 0;
    HKEY root = RootKeyFromName(p.entry.root);
    HKEY key = nullptr;
    if (!root || !Widen(p.entry.key, p.wide, utf8::kPathUnits) ||
        RegOpenKeyExW(root, p.wide, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    ReadEntryValue(key, L"DisplayVersion", p.version);
    ReadEntryValue(key, L"InstallLocation", p.installLocation);
    ReadEntryValue(key, L"UninstallString", p.uninstallCommand);
    RegCloseKey(key);
    LocatePredecessor(p.installLocation, p.uninstallCommand);
    p.found = 1;
    char line[2 * kPathCapacity + 32];
    FormatText(line, sizeof line, "%s at %s", p.version[0] ? p.version : "(none)",
               p.location[0] ? p.location : "(unknown)");
    LogStep("found version ", line);
    // Proposed where it is; a destination given on the command line still decides.
    if (p.location[0])
        CopyTextFits(g_setup.DestDir, p.location, kPathCapacity);
    return 1;
}

int DowngradeAccepted(HWND owner) {
    Predecessor& p = g_predecessor;
    const char* version = p.entry.version;
    if (!p.found || !p.version[0] || !version[0])
        return 1;
    int order = CompareVersions(version, p.version);
    char line[2 * kPathCapacity + 32];
    FormatText(line, sizeof line, "%s over version %s", version, p.version);
    LogStep(order > 0    ? "upgrade to version "
            : order == 0 ? "repair: version "
                         : "older version ",
            line);
    if (order >= 0)
        return 1;
    if (g_setup.Unattended.Silent) {
        LogStep("not installed: a newer version is installed, version ", p.version);
        return 0;
    }
    char message[kMessageSize];
    FormatText(message, sizeof message, LoadText(IDS_NEWER_VERSION_INSTALLED),
               g_setup.ApplicationName, p.version, version);
    return ShowMessage(owner, message, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// ---- What the earlier version leaves -----------------------------------------------------------

// The work of one replacement, in memory allocated for it: remove.exe's protections and the
// earlier log's directories by name.
struct Replacement {
    removal::Protections protections;
    removal::DirectoryIndex dirs;
    removal::LogEntries earlierKeys;
    removal::RegistryEntry registry;
    int removing; // 0: the run did not succeed, what the earlier version made is only kept
    WCHAR wide[utf8::kPathUnits];
    WCHAR wideName[removal::kRegistryKeyCapacity];
    char path[kPathCapacity];
};

static int IsGone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The entry opened is what its name says: no link itself, none on the way to it (its final path
// is its own name), or a shortcut that lies, after every link, directly in a shortcut folder.
static int IsWhatItSays(Replacement& r, HANDLE entry, const char* path, int directory) {
    static const removal::DirectoryIndex kNoDirectories = {nullptr, 0, nullptr, 0};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != !directory ||
        !removal::FinalPathOf(entry, r.path))
        return 0;
    if (removal::IsSamePath(r.path, path))
        return 1;
    return !directory &&
           removal::CheckFileEntry(r.path, kNoDirectories, r.protections) == removal::kAllowed;
}

// Takes away a file or an empty directory of the earlier version through the handle that was
// judged, kept until the run has succeeded (rollback.h). 1 when it is still there afterwards.
static int RemoveEarlierEntry(Replacement& r, const char* path, int directory) {
    DWORD access = DELETE | FILE_WRITE_ATTRIBUTES | (directory ? FILE_LIST_DIRECTORY : 0);
    HANDLE entry = removal::OpenEntry(path, access);
    if (entry == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (IsGone(error) || !Widen(path, r.wide, utf8::kPathUnits))
            return 0;
        LogStep("could not remove the earlier version's ", path, error);
        return GetFileAttributesW(r.wide) != INVALID_FILE_ATTRIBUTES;
    }
    int stays = 1;
    if (!IsWhatItSays(r, entry, path, directory)) {
        // remove.exe judges it again by its own rule when the installation is removed.
        LogStep("left the earlier version's entry, a link or on the way through one: ", path);
    } else if (r.removing && !directory) {
        if (KeepAsideOpened(entry, path)) {
            LogStep("removed the earlier version's file ", path);
            stays = 0;
        }
    } else if (r.removing && HoldsOnlyKeptAside(entry)) {
        // The handle is the journal's now, and the directory goes through it at success.
        stays = !RemoveAtSuccess(entry, path);
        entry = INVALID_HANDLE_VALUE;
    }
    if (entry != INVALID_HANDLE_VALUE)
        CloseHandle(entry);
    return stays;
}

// A root's name as the journal keeps it (RootKeyFromName reads it back).
static const char* RegistryRootName(removal::RegistryRoot root) {
    switch (root) {
    case removal::kRootLocalMachine:
        return "HKLM";
    case removal::kRootCurrentUser:
        return "HKCU";
    case removal::kRootCurrentConfig:
        return "HKCC";
    default:
        return "HKCR";
    }
}

// A value deleted once the journal holds it as it was, so that the undo sets it again.
static LONG DeleteRecordedValue(HKEY key, const removal::RegistryEntry& e, const WCHAR* name) {
    LONG result = RecordValueBefore(key, RegistryRootName(e.root), e.key, e.name, name);
    return result == ERROR_SUCCESS ? RegDeleteValueW(key, name) : result;
}

// A value of the earlier version that this run did not write, removed; 1 when it is still there.
static int RemoveEarlierValue(Replacement& r, const char* line) {
    removal::RegistryEntry& e = r.registry;
    if (removal::CheckRegistryValueEntry(line, r.earlierKeys, &e) != removal::kAllowed) {
        LogStep("left the earlier version's value, outside the installation: ", line);
        return 0;
    }
    HKEY key;
    if (utf8::ToWide(e.key, r.wideName, removal::kRegistryKeyCapacity) < 0 ||
        RegOpenKeyExW(RootKeyFromName(RegistryRootName(e.root)), r.wideName, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    LONG result = ERROR_INVALID_NAME;
    if (utf8::ToWide(e.name, r.wideName, removal::kRegistryKeyCapacity) >= 0)
        result =
            r.removing ? DeleteRecordedValue(key, e, r.wideName)
            : RegQueryValueExW(key, r.wideName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS
                ? ERROR_ACCESS_DENIED
                : ERROR_FILE_NOT_FOUND;
    RegCloseKey(key);
    if (result == ERROR_SUCCESS)
        LogStep("removed the earlier version's registry value ", line);
    else if (r.removing && !IsGone(static_cast<DWORD>(result)))
        LogStep("could not remove the earlier version's registry value ", line,
                static_cast<DWORD>(result));
    return result != ERROR_SUCCESS && !IsGone(static_cast<DWORD>(result));
}

// A key of the earlier version that this run did not list, removed once empty; 1 when it is still
// there.
static int RemoveEarlierKey(Replacement& r, const char* line) {
    removal::RegistryEntry& e = r.registry;
    if (removal::CheckRegistryKeyEntry(line, &e) != removal::kAllowed)
        return 0;
    HKEY key;
    HKEY root = RootKeyFromName(RegistryRootName(e.root));
    if (utf8::ToWide(e.key, r.wideName, removal::kRegistryKeyCapacity) < 0 ||
        RegOpenKeyExW(root, r.wideName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD subkeys = 0, values = 0;
    LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (!r.removing || result != ERROR_SUCCESS || subkeys || values)
        return 1;
    if (!RecordRemovedKey(RegistryRootName(e.root), e.key) ||
        RegDeleteKeyW(root, r.wideName) != ERROR_SUCCESS)
        return 1;
    LogStep("removed the earlier version's registry key ", line);
    return 0;
}

// remove_core's rules first, as remove.exe applies them to the same entry: a file only inside a
// directory of the earlier log or a shortcut in a shortcut folder, nothing in a protected place.
static int EarlierEntryStays(void* context, LogList list, const char* entry) {
    Replacement& r = *static_cast<Replacement*>(context);
    switch (list) {
    case kDelFiles:
        if (removal::CheckFileEntry(entry, r.dirs, r.protections) != removal::kAllowed) {
            LogStep("left the earlier version's file, outside the installation: ", entry);
            return 0;
        }
        return RemoveEarlierEntry(r, entry, 0);
    case kDelDirs:
        if (removal::CheckDirectoryEntry(entry, r.protections) != removal::kAllowed)
            return 0;
        return RemoveEarlierEntry(r, entry, 1);
    case kDelRegValues:
        return RemoveEarlierValue(r, entry);
    default:
        return RemoveEarlierKey(r, entry);
    }
}

// The earlier remove log read whole and in UTF-8 (an older setup's ANSI text converted); null,
// with the reason logged, when it is no log setup wrote whole. *block receives the memory to
// release.
static int ReadEarlierLog(removal::RemoveLogView* view, char** block) {
    const char* path = g_predecessor.logPath;
    *block = nullptr;
    WCHAR* wide = g_predecessor.wide;
    HANDLE file = Widen(path, wide, utf8::kPathUnits)
                      ? CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        LogStep("could not read the earlier remove log ", path, GetLastError());
        return 0;
    }
    LARGE_INTEGER size;
    DWORD read = 0;
    char* bytes = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart <= removal::kMaxRemoveLogSize &&
        (bytes = static_cast<char*>(AllocateBlock(static_cast<uint32_t>(size.QuadPart) + 1))) &&
        !ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &read, nullptr))
        read = 0;
    CloseHandle(file);
    uint32_t start = 0, length = read;
    char* text = bytes;
    if (bytes && removal::LogEncodingOf(bytes, read, &start) == removal::kLogAnsi) {
        text = static_cast<char*>(AllocateBlock(3 * read + 1));
        int32_t converted = text ? ConvertAnsiText(bytes, read, text, 3 * read + 1) : -1;
        ReleaseBlock(bytes);
        bytes = text;
        length = converted < 0 ? 0 : static_cast<uint32_t>(converted);
        start = 0;
    }
    *block = bytes;
    if (!bytes || read != size.QuadPart || !length ||
        !removal::ReadRemoveLog(text + start, length - start, view)) {
        LogStep("the earlier remove log is not one setup wrote whole, nothing of it is removed: ",
                path);
        return 0;
    }
    return 1;
}

// Before the remove log is written: what the earlier version made and this run did not is taken
// away (only when the run succeeded: `removing`), and the log made to cover what stays.
void ReplacePredecessor(int removing) {
    Predecessor& p = g_predecessor;
    char newLog[kPathCapacity];
    if (!p.found || !p.logPath[0] || !CopyTextFits(newLog, g_setup.RemoveLogPath, kPathCapacity) ||
        !ExpandPathVariables(newLog) || !newLog[0])
        return;
    removal::RemoveLogView view;
    char* logBlock = nullptr;
    Replacement* r = nullptr;
    removal::LoggedDirectory* directories = nullptr;
    uint32_t* slots = nullptr;
    if (ReadEarlierLog(&view, &logBlock) &&
        (r = static_cast<Replacement*>(AllocateBlock(sizeof(Replacement)))) != nullptr) {
        removal::LogEntries dirs = view.sections[removal::kDelDirs];
        uint32_t slotCount = removal::DirectorySlots(dirs.count);
        directories = static_cast<removal::LoggedDirectory*>(
            AllocateBlock((dirs.count + 1) * sizeof(removal::LoggedDirectory)));
        slots = static_cast<uint32_t*>(AllocateBlock(slotCount * sizeof(uint32_t)));
        r->removing = removing;
        r->earlierKeys = view.sections[removal::kDelRegKeys];
        removal::CollectProtections(&r->protections);
        if (directories && slots) {
            removal::BuildDirectoryIndex(dirs, r->protections, directories, slots, &r->dirs);
            if (!MergeEarlierLog(view, newLog, EarlierEntryStays, r))
                LogStep("no memory to set the earlier remove log against this one", "",
                        ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    ReleaseBlock(slots);
    ReleaseBlock(directories);
    ReleaseBlock(r);
    ReleaseBlock(logBlock);
}
