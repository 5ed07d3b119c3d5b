// setup.inf as outside input: its bytes decoded as setup decodes a file (UTF-8 or the ANSI code
// page), its [Private] values read, every list section read, split into fields, expanded and
// recorded in the remove log, the way the installation run treats it (without touching the
// system). Besides running clean under the sanitizers, the decoded text must be well-formed UTF-8
// (the very bytes when they were UTF-8 already), every value and expansion that succeeds must be a
// path Windows accepts, and the remove log must come out as its reader expects: the byte-order
// mark and the [Options] head, then whole CR LF lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "path_variables.h"
#include "plan.h"
#include "remove_log.h"
#include "script.h"
#include "setup_state.h"
#include "text.h"

static void Collect(void* log, const char* bytes, uint32_t count) {
    static_cast<std::string*>(log)->append(bytes, count);
}

// ExpandPathVariables in the check: what it accepts is a whole path of at most 259 UTF-16 units.
static int Expanded(char* path) {
    if (!ExpandPathVariables(path))
        return 0;
    if (std::strlen(path) >= kPathCapacity || !PathFits(path))
        abort();
    return 1;
}

// The script's bytes as setup decodes the file; well-formed UTF-8 (without a NUL) stays as it is.
static void DecodeScript(const uint8_t* data, size_t size) {
    uint32_t used = static_cast<uint32_t>(size);
    const char* bytes = reinterpret_cast<const char*>(data);
    if (DecodeScriptFile(bytes, used) != kScriptRead)
        return;
    size_t length = std::strlen(g_setup.ScriptText);
    if (!utf8::IsValid(g_setup.ScriptText, static_cast<uint32_t>(length)))
        abort();
    bool marked = used >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
    if (!marked && std::memchr(bytes, 0, used) == nullptr && utf8::IsValid(bytes, used) &&
        (length != used || std::memcmp(bytes, g_setup.ScriptText, used)))
        abort();
}

// A [Private] value is well-formed and fits a path.
static void ReadValue(const char* key, char* value) {
    ReadPrivateValue(key, "", value);
    if (!PathFits(value))
        abort();
}

static void CheckRemoveLog(const std::string& log) {
    static const char kHead[] = "\xEF\xBB\xBF[Options]\r\nUninstallApplication=";
    if (log.compare(0, sizeof kHead - 1, kHead) != 0)
        abort();
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0)
        abort();
}

static void SetVariable(char* member, char fill, size_t length) {
    std::memset(member, fill, length);
    member[length] = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool initialised = false;
    if (!initialised) {
        SetInitialState();
        initialised = true;
    }
    // The first byte chooses how long the directories are, so that expansions near and over 259
    // characters are reached.
    size_t length = size ? data[0] % 200 : 10;
    SetVariable(g_setup.SetupDir, 's', length);
    SetVariable(g_setup.DestDir, 'd', length / 2);
    SetVariable(g_setup.ProgramsDir, 'p', 259);
    DecodeScript(data, size);
    ReadValue("ApplicationName", g_setup.ApplicationName);
    char value[kPathCapacity];
    ReadValue("DefaultDirectory", value);
    ReadValue("SaveRemoveLog", value);

    ReadDirsList();
    ScanShortcutKinds();
    BuildCopyPlan();
    ResetRemoveLog();
    char path[kPathCapacity];
    for (const char* line = g_setup.DirsList.Text; *line; line = NextListLine(line))
        if (ShortcutKindWanted(GetShortcutKind(line)) && CopyTextFits(path, line, sizeof path) &&
            Expanded(path))
            LogPrepend(kDelDirs, path);
    const char* source = g_setup.CopySources.Text;
    const char* target = g_setup.CopyTargets.Text;
    for (int32_t i = 0; i < g_setup.CopyCount; ++i) {
        // A whole-folder source stays inside the package whatever its bytes.
        if (CopyKindOfLine(source, target) == kCopyFolder &&
            (std::strncmp(source, "%0\\", 3) != 0 || std::strstr(source, "\\..\\") ||
             std::strchr(source, '?') || std::strchr(source, '*') != source + strlen(source) - 1))
            abort();
        if (CopyTextFits(path, source, sizeof path) && Expanded(path) &&
            CopyTextFits(path, target, sizeof path) && Expanded(path))
            LogAppend(kDelFiles, path);
        source = NextListLine(source);
        target = NextListLine(target);
    }
    for (const char* line = g_setup.ShortcutsList.Text; *line; line = NextListLine(line)) {
        char fields[3][kPathCapacity];
        const char* cursor = line;
        int fits = 1;
        for (auto& field : fields)
            fits &= NextPathField(&cursor, field);
        if (fits && Expanded(fields[0]) && Expanded(fields[1]))
            LogAppend(kDelFiles, fields[1]);
    }
    ReadListSection("AddRegistryKeys", &g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList.Text; *line; line = NextListLine(line))
        LogPrepend(kDelRegKeys, line);
    ReadListSection("AddRegistryValues", &g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList.Text; *line; line = NextListLine(line)) {
        char root[kPathCapacity], key[kPathCapacity], name[kPathCapacity], type[12];
        char value[kPathCapacity];
        const char* cursor = line;
        int fits = NextPathField(&cursor, root) & NextPathField(&cursor, key) &
                   NextPathField(&cursor, name);
        NextField(&cursor, type, sizeof type);
        fits &= NextPathField(&cursor, value);
        if (!fits || RootFromName(root) == kRootNone || !Expanded(value))
            break;
        LogAppend(kDelRegValues, root);
    }
    CopyTextFits(path, "%1\\remove.log", sizeof path);
    Expanded(path);
    std::string log;
    EmitRemoveLog(path, Collect, &log);
    CheckRemoveLog(log);
    return 0;
}
