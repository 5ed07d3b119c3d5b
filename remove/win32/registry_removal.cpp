// The values of [DelRegValues], then the keys of [DelRegKeys] that are left empty, deepest first:
// a key the installation made to hold its own (Software\<publisher> above
// Software\<publisher>\<name>) is tried once what it holds is gone.
#include "uninstaller.h"

namespace removal {

namespace {

// Maps the log's root to a predefined key. Any root other than the three named ones, an unknown
// value included, falls to HKEY_CLASSES_ROOT.
HKEY RootKey(RegistryRoot root) {
    switch (root) {
    case kRootLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case kRootCurrentUser:
        return HKEY_CURRENT_USER;
    case kRootCurrentConfig:
        return HKEY_CURRENT_CONFIG;
    default:
        return HKEY_CLASSES_ROOT;
    }
}

// The entry's key and name as the registry's W functions take them; ERROR_INVALID_NAME when
// either is not well-formed UTF-8.
LONG WideNames(const RegistryEntry& entry) {
    // Both conversions write into buffers shared in g_remove, so the wide key and name hold only
    // until the next entry is converted. The name is not converted when the key fails.
    return utf8::ToWide(entry.key, g_remove.wideKey, kRegistryKeyCapacity) >= 0 &&
                   utf8::ToWide(entry.name, g_remove.wideName, kRegistryKeyCapacity) >= 0
               ? ERROR_SUCCESS
               : ERROR_INVALID_NAME;
}

void RemoveValue(const char* line) {
    RegistryEntry& entry = g_remove.registryEntry;
    // The value entry is checked with the [DelRegKeys] section passed in. A refused entry is
    // reported and nothing in the registry is touched.
    Verdict verdict = CheckRegistryValueEntry(line, g_remove.view.sections[kDelRegKeys], &entry);
    if (verdict != kAllowed) {
        ReportRefusedRegistry(line, verdict);
        return;
    }
    HKEY key;
    LONG result = WideNames(entry);
    // Each step runs only after the one before succeeded. The result keeps the first failure's
    // code, and the key is closed only when it was opened.
    if (result == ERROR_SUCCESS)
        result = RegOpenKeyExW(RootKey(entry.root), g_remove.wideKey, 0, KEY_SET_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteValueW(key, g_remove.wideName);
        RegCloseKey(key);
    }
    // A value already gone is reported but not passed to ReportFailure, so it does not mark the
    // run as failed.
    if (result == ERROR_SUCCESS)
        Report("Removed registry value: %s", line);
    else if (IsGone(static_cast<DWORD>(result)))
        Report("Already removed: %s", line);
    else
        ReportFailure(line, static_cast<DWORD>(result));
}

void RemoveKey(const char* line) {
    RegistryEntry& entry = g_remove.registryEntry;
    Verdict verdict = CheckRegistryKeyEntry(line, &entry);
    if (verdict != kAllowed) {
        ReportRefusedRegistry(line, verdict);
        return;
    }
    HKEY key;
    LONG result = WideNames(entry);
    if (result == ERROR_SUCCESS)
        result = RegOpenKeyExW(RootKey(entry.root), g_remove.wideKey, 0, KEY_QUERY_VALUE, &key);
    // A key that is already missing ends here, before its contents are queried.
    if (IsGone(static_cast<DWORD>(result))) {
        Report("Already removed: %s", line);
        return;
    }
    DWORD subkeys = 0, values = 0;
    if (result == ERROR_SUCCESS) {
        result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
    }
    // Only an empty key is deleted. One that still holds subkeys or values is kept and reported,
    // without counting as a failure.
    if (result == ERROR_SUCCESS && (subkeys || values)) {
        Report("Kept registry key (not empty): %s", line);
        return;
    }
    if (result == ERROR_SUCCESS)
        result = RegDeleteKeyW(RootKey(entry.root), g_remove.wideKey);
    if (result == ERROR_SUCCESS)
        Report("Removed registry key: %s", line);
    else
        ReportFailure(line, static_cast<DWORD>(result));
}

} // namespace

void RemoveRegistry() {
    LogEntries values = g_remove.view.sections[kDelRegValues];
    const char* line = values.first;
    // The log's entries are walked with NextLogEntry. ShowStep counts each one before it is acted
    // on.
    for (uint32_t i = 0; i < values.count; ++i, line = NextLogEntry(line)) {
        ShowStep(line);
        RemoveValue(line);
    }
    // The keys come from g_remove.keyOrder, which must hold as many entries as the [DelRegKeys]
    // section counts.
    for (uint32_t i = 0; i < g_remove.view.sections[kDelRegKeys].count; ++i) {
        ShowStep(g_remove.keyOrder[i]);
        RemoveKey(g_remove.keyOrder[i]);
    }
}

} // namespace removal
