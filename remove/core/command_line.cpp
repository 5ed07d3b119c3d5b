#include "command_line.h"

namespace removal {

namespace {

constexpr uint32_t kTokenCapacity = 3 * kPathCapacity;

int IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// One argument: up to a blank outside quotes; the quotes themselves are dropped. 0 when it does
// not fit (the cursor still moves past it).
int TakeToken(const char** cursor, char* token) {
    const char* p = *cursor;
    uint32_t n = 0;
    int quoted = 0, fits = 1;
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (n + 1 < kTokenCapacity)
            token[n++] = *p;
        else
            fits = 0;
    }
    token[n] = 0;
    *cursor = p;
    return fits;
}

// A decimal number up to the comma that ends it.
int TakeNumber(const char** cursor, uint32_t* value) {
    const char* p = *cursor;
    uint32_t n = 0;
    if (*p < '0' || *p > '9')
        return 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n > (0xFFFFFFFFu - uint32_t(*p - '0')) / 10)
            return 0;
        n = n * 10 + uint32_t(*p - '0');
    }
    if (*p != ',')
        return 0;
    *cursor = p + 1;
    *value = n;
    return 1;
}

int TakeOrigin(const char* text, RemoveRequest* request) {
    const char* p = text;
    request->fromOrigin = TakeNumber(&p, &request->originProcess) &&
                          TakeNumber(&p, &request->originPipe) &&
                          CopyTextFits(request->originPath, p, kPathCapacity) && *p;
    return request->fromOrigin;
}

// "NAME=" at the start of the token, the name without regard to case.
const char* SwitchValue(const char* token, const char* name) {
    uint32_t length = TextLength(name);
    return SamePrefixNoCase(token, name, length) ? token + length : nullptr;
}

// A switch without its '/' or '-'.
int TakeSwitch(const char* name, RemoveRequest* request) {
    if (SameTextNoCase(name, "S"))
        return request->silent = 1;
    if (const char* value = SwitchValue(name, "LOG="))
        return *value && CopyTextFits(request->reportPath, value, kPathCapacity);
    if (const char* value = SwitchValue(name, "ORIGIN="))
        return TakeOrigin(value, request);
    return 0;
}

// The program's own name is the first token; a quoted name may contain blanks.
const char* SkipProgramName(const char* p) {
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        return *p ? p + 1 : p;
    }
    while (*p && !IsBlank(*p))
        ++p;
    return p;
}

} // namespace

void ScanRemoveCommandLine(const char* line, RemoveRequest* request) {
    request->silent = 0;
    request->wrongUsage = 0;
    request->reportPath[0] = 0;
    request->logPath[0] = 0;
    request->fromOrigin = 0;
    request->originProcess = 0;
    request->originPipe = 0;
    request->originPath[0] = 0;
    const char* p = SkipProgramName(SkipBlanks(line));
    char token[kTokenCapacity];
    for (p = SkipBlanks(p); *p; p = SkipBlanks(p)) {
        int fits = TakeToken(&p, token);
        if (!fits || !token[0])
            request->wrongUsage = 1;
        else if (token[0] == '/' || token[0] == '-')
            request->wrongUsage |= !TakeSwitch(token + 1, request);
        else if (request->logPath[0] || !CopyTextFits(request->logPath, token, kPathCapacity))
            request->wrongUsage = 1;
    }
}

} // namespace removal
