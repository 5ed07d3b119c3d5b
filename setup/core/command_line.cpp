#include "command_line.h"

#include "text.h"

static bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

static const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Whether text starts with '/' or '-' and then the upper-case name.
static bool IsSwitch(const char* text, const char* name) {
    if (*text != '/' && *text != '-')
        return false;
    for (++text; *name; ++text, ++name) {
        char c = *text >= 'a' && *text <= 'z' ? static_cast<char>(*text - 'a' + 'A') : *text;
        if (c != *name)
            return false;
    }
    return true;
}

// One argument: to the next blank outside quotes, quotes dropped. Returns 0 when it does not fit
// `capacity` bytes (it is still passed over whole).
static int TakeArgument(const char** cursor, char* out, uint32_t capacity) {
    const char* p = *cursor;
    bool quoted = false;
    uint32_t n = 0;
    int fits = 1;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (n + 1 < capacity) {
            out[n++] = *p;
        } else {
            fits = 0;
        }
    }
    out[n] = 0;
    *cursor = p;
    return fits;
}

// The rest of the line without trailing blanks, and without quotes around the path (/D="C:\a b")
// or around the whole switch ("/D=C:\a b").
static int TakeDestination(const char* text, bool switchQuoted, char* out) {
    uint32_t n = TextLength(text);
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    bool pathQuoted = n >= 2 && text[0] == '"';
    if ((pathQuoted || switchQuoted) && n >= 1 && text[n - 1] == '"') {
        --n;
        if (pathQuoted) {
            ++text;
            --n;
        }
    }
    if (n >= kPathCapacity)
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = text[i];
    out[n] = 0;
    if (PathFits(out))
        return 1;
    out[0] = 0;
    return 0;
}

void ParseSetupCommandLine(const char* line, UnattendedSettings* settings) {
    FillBytes(settings, 0, sizeof *settings);
    char argument[2 * kPathCapacity];
    const char* p = SkipBlanks(line);
    TakeArgument(&p, argument, sizeof argument); // the program's own name
    for (p = SkipBlanks(p); *p; p = SkipBlanks(p)) {
        bool quoted = *p == '"';
        const char* text = p + (quoted ? 1 : 0);
        if (IsSwitch(text, "D=")) {
            settings->DestinationGiven = 1;
            if (!TakeDestination(text + 3, quoted, settings->Destination))
                settings->BadArguments = 1;
            return;
        }
        int fits = TakeArgument(&p, argument, sizeof argument);
        if (IsSwitch(argument, "S") && argument[2] == 0) {
            settings->Silent = 1;
        } else if (IsSwitch(argument, "LOG=") && fits && PathFits(argument + 5)) {
            CopyTextFits(settings->LogPath, argument + 5, kPathCapacity);
        } else {
            settings->BadArguments = 1;
        }
    }
}
