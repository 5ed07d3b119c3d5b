// setup.inf as outside input: every list section read, split into fields, expanded and recorded
// in the remove log, the way the installation run treats it (without touching the system). Besides
// running clean under the sanitizers, every expansion that succeeds must fit a path, and the remove
// log must come out as its reader expects: the [Options] head, then whole CR LF lines.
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

// ExpandPathVariables in the check: what it accepts is a whole path of at most 259 characters.
static int Expanded(char* path) {
    if (!ExpandPathVariables(path))
        return 0;
    if (std::strlen(path) >= kPathCapacity)
        abort();
    return 1;
}

static void CheckRemoveLog(const std::string& log) {
    static const char kHead[] = "[Options]\r\nUninstallApplication=";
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
    std::memset(g_setup.ScriptText, 0, sizeof g_setup.ScriptText);
    std::memcpy(g_setup.ScriptText, data, size < kTextFileCapacity ? size : kTextFileCapacity);

    ReadDirsList();
    ScanShortcutKinds();
    BuildCopyPlan();
    ResetRemoveLog();
    char path[kPathCapacity];
    for (const char* line = g_setup.DirsList; *line; line = NextListLine(line))
        if (ShortcutKindWanted(GetShortcutKind(line)) && CopyTextFits(path, line, sizeof path) &&
            Expanded(path))
            LogPrepend(kDelDirs, path);
    const char* source = g_setup.CopySources;
    const char* target = g_setup.CopyTargets;
    for (int32_t i = 0; i < g_setup.CopyCount; ++i) {
        if (CopyTextFits(path, source, sizeof path) && Expanded(path) &&
            CopyTextFits(path, target, sizeof path) && Expanded(path))
            LogAppend(kDelFiles, path);
        source = NextListLine(source);
        target = NextListLine(target);
    }
    for (const char* line = g_setup.ShortcutsList; *line; line = NextListLine(line)) {
        char fields[3][kPathCapacity];
        const char* cursor = line;
        int fits = 1;
        for (auto& field : fields)
            fits &= NextField(&cursor, field, sizeof field);
        if (fits && Expanded(fields[0]) && Expanded(fields[1]))
            LogAppend(kDelFiles, fields[1]);
    }
    ReadSection("AddRegistryKeys", g_setup.RegistryList, sizeof g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList; *line; line = NextListLine(line))
        LogPrepend(kDelRegKeys, line);
    ReadSection("AddRegistryValues", g_setup.RegistryList, sizeof g_setup.RegistryList);
    for (const char* line = g_setup.RegistryList; *line; line = NextListLine(line)) {
        char root[kPathCapacity], key[kPathCapacity], name[kPathCapacity], type[12];
        char value[kPathCapacity];
        const char* cursor = line;
        int fits = NextField(&cursor, root, sizeof root) & NextField(&cursor, key, sizeof key) &
                   NextField(&cursor, name, sizeof name);
        NextField(&cursor, type, sizeof type);
        fits &= NextField(&cursor, value, sizeof value);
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
