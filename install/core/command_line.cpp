#include "command_line.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text starts with a switch prefix and the upper-case name behind it.
bool IsSwitch(const char* text, const char* name) {
    if (*text != '/' && *text != '-')
        return false;
    ++text;
    while (*name) {
        if (Upper(*text++) != *name++)
            return false;
    }
    return true;
}

// Takes one argument into out (room for size - 1 characters): it runs to the next blank outside
// quotes, and its quotes are dropped, so both "/LOG=C:\a b" and /LOG="C:\a b" read as one. An
// argument that does not fit is still passed over whole, so that what follows it is not mistaken
// for the next one; tooLong tells the caller.
const char* TakeArgument(const char* p, char* out, unsigned size, bool* tooLong) {
    bool quoted = false;
    unsigned n = 0;
    *tooLong = false;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (n < size - 1)
            out[n++] = *p;
        else
            *tooLong = true;
    }
    out[n] = 0;
    return p;
}

// The first token, the program's own name: quoted, to the closing quote; unquoted, to a blank.
const char* SkipProgramName(const char* p) {
    p = SkipBlanks(p);
    bool quoted = *p == '"';
    if (quoted)
        ++p;
    while (*p && (quoted ? *p != '"' : !IsBlank(*p)))
        ++p;
    if (quoted && *p == '"')
        ++p;
    return p;
}

// A path cut to the buffer ends in a broken character or is longer than Windows takes anyway: both
// count as too long, as does any path of more units than a Windows path holds.
void SetPath(PathArgument* argument, const char* text, bool tooLong) {
    argument->given = true;
    unsigned n = 0;
    while (text[n] && n < kPathSize - 1) {
        argument->path[n] = text[n];
        ++n;
    }
    argument->path[n] = 0;
    const int32_t units = utf8::WideLength(argument->path);
    argument->tooLong =
        tooLong || text[n] || units < 0 || static_cast<u32>(units) >= utf8::kPathUnits;
}

// /D= takes the rest of the line, spaces included; trailing blanks and quotes around the path
// (/D="C:\a b") or around the whole switch ("/D=C:\a b") are not part of it.
void TakeDestination(const char* text, bool switchQuoted, PathArgument* destination) {
    char path[kPathSize];
    unsigned n = 0;
    bool tooLong = false;
    for (; *text; ++text) {
        if (n < kPathSize - 1)
            path[n++] = *text;
        else
            tooLong = true;
    }
    while (n > 0 && IsBlank(path[n - 1]))
        --n;
    path[n] = 0;
    const char* start = path;
    bool pathQuoted = n >= 2 && path[0] == '"';
    if ((pathQuoted || switchQuoted) && n >= 1 && path[n - 1] == '"') {
        path[n - 1] = 0;
        start += pathQuoted ? 1 : 0;
    }
    SetPath(destination, start, tooLong);
}

} // namespace

void ParseInstallCommandLine(const char* line, InstallCommandLine* result) {
    *result = InstallCommandLine{};
    result->action = kActionExtract;
    bool decided = false; // the first argument that is not an unattended switch was read
    for (const char* p = SkipBlanks(SkipProgramName(line)); *p; p = SkipBlanks(p)) {
        bool quoted = *p == '"';
        const char* text = p + (quoted ? 1 : 0);
        if (IsSwitch(text, "D=")) {
            TakeDestination(text + 3, quoted, &result->destination);
            return;
        }
        char argument[2 * kPathSize];
        bool tooLong;
        p = TakeArgument(p, argument, sizeof argument, &tooLong);
        if (IsSwitch(argument, "S") && argument[2] == 0) {
            result->silent = true;
        } else if (IsSwitch(argument, "LOG=")) {
            SetPath(&result->logPath, argument + 5, tooLong);
        } else if (!decided) {
            decided = true;
            if (quoted || (*argument != '-' && *argument != '/')) {
                SetPath(&result->tempPath, argument, tooLong);
            } else {
                char letter = argument[1];
                result->action = letter == 'h' || letter == 'H' || letter == '?' ? kActionUsage
                                                                                 : kActionBadSwitch;
            }
        }
    }
}
