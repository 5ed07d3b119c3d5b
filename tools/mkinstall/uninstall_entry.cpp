/*
 * Finds the uninstall entry a script writes by reading setup's [AddRegistryValues] list, matching
 * each list line back to its line number in the script text, then walking the lines in order as
 * setup would. The first line that writes exactly one key under the uninstall prefix, in HKLM or
 * HKCU, fixes the entry's root, key and id. Every line until setup would stop that writes under
 * that same root and key name adds a value, so the values keep script order.
 */
#include "uninstall_entry.h"

#include <algorithm>
#include <vector>

#include "script.h"
#include "setup_state.h"
#include "tool.h"

namespace {

const char kUninstallKeys[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The lines of the text as setup's reader splits them (CR LF, LF or CR), leading spaces dropped.
std::vector<std::string> TextLines(const char* text) {
    std::vector<std::string> lines;
    const char* p = text;
    while (*p) {
        const char* start = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        std::string line(start, p);
        // The min keeps an empty or all-blank line from passing npos to substr, so it becomes "".
        lines.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
        // CR LF counts as one break, so it does not yield an extra empty line.
        if (*p == '\r' && p[1] == '\n')
            ++p;
        if (*p)
            ++p;
    }
    return lines;
}

bool IsHeaderOf(const std::string& line, const char* name) {
    size_t close = line.find(']');
    return !line.empty() && line[0] == '[' && close != std::string::npos &&
           SameName(line.substr(1, close - 1), name);
}

// The key name below the uninstall keys that `key` is (one trailing backslash dropped, as the
// registry reads it), or "" when it is not exactly one such key.
std::string UninstallKeyName(std::string key) {
    if (!key.empty() && key.back() == '\\')
        key.pop_back();
    // The prefix length excludes the NUL; requiring a longer key keeps the id non-empty:
    // "...Uninstall\App\" gives "App", "...Uninstall\App\Sub" gives "".
    const size_t prefix = sizeof kUninstallKeys - 1;
    if (key.size() <= prefix || !SameName(key.substr(0, prefix), kUninstallKeys))
        return "";
    std::string id = key.substr(prefix);
    return id.find('\\') == std::string::npos ? id : "";
}

} // namespace

const EntryValue* UninstallEntry::Find(const std::string& name) const {
    const EntryValue* found = nullptr;
    // No early return: the last matching line wins, as the registry keeps the last write.
    for (const EntryValue& value : values)
        if (SameName(value.name, name))
            found = &value;
    return found;
}

std::vector<ScriptLine> ReadRegistryValueLines() {
    std::vector<ScriptLine> lines;
    std::vector<char> list(SectionListBytes("AddRegistryValues"));
    ReadSection("AddRegistryValues", list.data(), static_cast<uint32_t>(list.size()));
    std::vector<std::string> text = TextLines(g_setup.ScriptText);
    size_t at = 0;
    while (at < text.size() && !IsHeaderOf(text[at], "AddRegistryValues"))
        ++at;
    for (const char* line = list.data(); *line; line = NextListLine(line)) {
        // The search resumes after the previous match, so two identical list lines get successive
        // line numbers rather than the same one.
        size_t found = at + 1;
        while (found < text.size() && text[found] != line)
            ++found;
        int number = 0;
        if (found < text.size()) {
            number = static_cast<int>(found + 1);
            at = found;
        }
        lines.push_back({number, line});
    }
    return lines;
}

UninstallEntry FindUninstallEntry(const std::vector<ScriptLine>& valueLines) {
    UninstallEntry entry;
    char root[kPathCapacity], key[kPathCapacity], name[kPathCapacity], type[12];
    char data[kPathCapacity];
    for (const ScriptLine& line : valueLines) {
        const char* cursor = line.text.c_str();
        int fits = NextPathField(&cursor, root);
        fits &= NextPathField(&cursor, key);
        fits &= NextPathField(&cursor, name);
        NextField(&cursor, type, sizeof type);
        fits &= NextPathField(&cursor, data);
        RegistryValueKind kind = ValueKindFromField(type);
        uint32_t number = 0;
        // Setup stops at this line, so neither it nor any later line contributes.
        if (!fits || RootFromName(root) == kRootNone ||
            (kind == kValueNumber && !ReadNumberData(data, &number)))
            break;
        RegistryRoot at = RootFromName(root);
        std::string id = UninstallKeyName(key);
        // Only the first qualifying line sets the entry; the check below then also adds that same
        // line as the first value.
        if (!entry.found && !id.empty() && (at == kRootLocalMachine || at == kRootCurrentUser)) {
            entry.found = true;
            entry.root = root;
            entry.key = key;
            if (entry.key.back() == '\\')
                entry.key.pop_back();
            entry.id = id;
            entry.line = line.number;
        }
        if (entry.found && RootFromName(entry.root.c_str()) == at &&
            SameName(UninstallKeyName(key), entry.id))
            entry.values.push_back({name, data, kind, line.number});
    }
    return entry;
}

bool HasPathVariable(const std::string& text) {
    // A lone '%' at the end has no following digit, so it is not counted; "%1" is.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '0' && text[i + 1] <= '9')
            return true;
    return false;
}
