// The uninstall entry a script writes: the first key under
// Software\Microsoft\Windows\CurrentVersion\Uninstall that its [AddRegistryValues] lines write, in
// HKLM or HKCU, and the values setup writes there. Its key name identifies the application (the
// product code package managers and upgrades match), and its values are what Windows lists.
#pragma once

#include <string>
#include <vector>

#include "plan.h"

// A list line with the number of its line in the file (0 where it is not known).
struct ScriptLine {
    int number;
    std::string text;
};

struct EntryValue {
    std::string name; // as the script spells it
    std::string data; // unexpanded
    RegistryValueKind kind;
    int line;
};

struct UninstallEntry {
    bool found = false;
    std::string root;               // HKLM or HKCU, as written
    std::string key;                // as written, without a trailing backslash
    std::string id;                 // the key's last name
    int line = 0;                   // the first line that writes it
    std::vector<EntryValue> values; // in script order
    // The value of that name (compared as the registry compares names) as the registry holds it
    // after the run: the last line that writes it; null when no line does.
    const EntryValue* Find(const std::string& name) const;
};

// The [AddRegistryValues] lines of the script setup's reader holds (UseScriptText or
// DecodeScriptFile), each with its line number in that script's text.
std::vector<ScriptLine> ReadRegistryValueLines();

// The entry among the lines as setup writes them: in order, until the first line setup stops at
// (a field that does not fit, an unknown root, a number that is none).
UninstallEntry FindUninstallEntry(const std::vector<ScriptLine>& valueLines);

// Whether the text holds a path variable (% and a digit): setup puts another text there on each
// machine, so the text cannot be published as it stands.
bool HasPathVariable(const std::string& text);
