// Runs a command line with environment variables set, as a Windows program sees them (Wine takes
// TEMP and TMP from the prefix's registry, never from the Unix environment):
//   set_env.exe NAME=VALUE... PROGRAM [ARGS...]
// The rest of the command line after the settings is the child's, passed on as it stands; exits
// with the child's exit code, or 125 when it cannot be started.
#include <windows.h>

namespace {

wchar_t* SkipToken(wchar_t* p) {
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p)
        if (*p == '"')
            quoted = !quoted;
    return p;
}

wchar_t* SkipBlanks(wchar_t* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

} // namespace

// Takes NAME=VALUE from the token at *line, if it is one, and sets it; false when it is not.
bool TakeSetting(wchar_t** line) {
    wchar_t* setting = *line;
    wchar_t* end = SkipToken(setting);
    wchar_t* equals = setting;
    while (equals < end && *equals != '=')
        ++equals;
    if (equals == end || equals == setting)
        return false;
    *line = SkipBlanks(end);
    *end = 0;
    *equals = 0;
    SetEnvironmentVariableW(setting, equals + 1);
    return true;
}

int main() {
    wchar_t* rest = SkipBlanks(SkipToken(GetCommandLineW()));
    while (TakeSetting(&rest)) {
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, rest, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 125;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
