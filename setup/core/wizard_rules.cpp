#include "wizard_rules.h"

static size_t TextLength(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void VolumeRootOf(char* result, size_t capacity, const char* dir) {
    result[0] = 0;
    if (capacity < 4)
        return;
    if (!(dir[0] == '\\' && dir[1] == '\\')) {
        if (dir[0] == 0)
            return;
        result[0] = dir[0];
        result[1] = ':';
        result[2] = '\\';
        result[3] = 0;
        return;
    }
    // A path into a share is measured at the share: \\server\share\ whatever follows it.
    size_t end = 2;
    while (dir[end] && dir[end] != '\\')
        ++end;
    if (dir[end] == '\\') {
        ++end;
        while (dir[end] && dir[end] != '\\')
            ++end;
    }
    if (end + 2 > capacity)
        return;
    for (size_t i = 0; i < end; ++i)
        result[i] = dir[i];
    result[end] = '\\';
    result[end + 1] = 0;
}

void TrimDestination(char* dir) {
    size_t n = TextLength(dir);
    while (n > 1 && dir[n - 1] == '\\') {
        if (n == 3 && dir[1] == ':') // "C:\" is the drive's root, not a directory name
            break;
        if (n == 2 && dir[0] == '\\') // "\\", the start of a network path
            break;
        dir[--n] = 0;
    }
}

void ByteCountFormat(char* out, size_t capacity, const char* format) {
    if (capacity == 0)
        return;
    size_t o = 0;
    for (size_t i = 0; format[i] && o + 1 < capacity; ++i) {
        out[o++] = format[i];
        if (format[i] == '%' && format[i + 1] == '%' && o + 1 < capacity) {
            out[o++] = '%'; // a literal percent sign is no directive
            ++i;
        } else if (format[i] == '%' && format[i + 1] == 'l' && format[i + 2] == 'd') {
            if (o + 1 >= capacity) { // no room for the whole directive: none of it
                --o;
                break;
            }
            out[o++] = 's';
            i += 2;
        }
    }
    out[o] = 0;
}

// Digit by digit against the powers of ten up to the value, by subtraction: a 64-bit division
// would bring the compiler's division routines into the 32-bit program.
void FormatByteCount(char* out, uint64_t value) {
    uint64_t powers[kByteCountSize - 1];
    size_t count = 0;
    uint64_t power = 1;
    powers[count++] = power;
    // The 20th power of ten, 10^19, is the last below 2^64: the multiplication never wraps.
    while (count < kByteCountSize - 1 && value >= power * 10) {
        power *= 10;
        powers[count++] = power;
    }
    size_t n = 0;
    while (count > 0) {
        power = powers[--count];
        char digit = '0';
        while (value >= power) {
            value -= power;
            ++digit;
        }
        out[n++] = digit;
    }
    out[n] = 0;
}

bool IsFullyQualifiedPath(const char* dir) {
    bool letter = (dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z');
    if (letter && dir[1] == ':' && dir[2] == '\\')
        return true;
    if (dir[0] != '\\' || dir[1] != '\\')
        return false;
    // \\server\share: both names present.
    size_t i = 2;
    size_t server = i;
    while (dir[i] && dir[i] != '\\')
        ++i;
    if (i == server || dir[i] != '\\')
        return false;
    ++i;
    return dir[i] && dir[i] != '\\';
}

static bool HasSpace(const char* s) {
    for (; *s; ++s)
        if (*s == ' ')
            return true;
    return false;
}

static bool CopyQuoted(char* out, size_t capacity, const char* prefix, const char* text) {
    size_t p = TextLength(prefix);
    size_t n = TextLength(text);
    if (p + n + 3 > capacity)
        return false;
    size_t o = 0;
    for (size_t i = 0; i < p; ++i)
        out[o++] = prefix[i];
    out[o++] = '"';
    for (size_t i = 0; i < n; ++i)
        out[o++] = text[i];
    out[o++] = '"';
    out[o] = 0;
    return true;
}

bool QuoteProgramPath(char* out, size_t capacity, const char* command, bool isExistingFile) {
    if (isExistingFile && command[0] != '"' && HasSpace(command))
        return CopyQuoted(out, capacity, "", command);
    size_t n = TextLength(command);
    if (n + 1 > capacity)
        return false;
    for (size_t i = 0; i <= n; ++i)
        out[i] = command[i];
    return true;
}

bool ProgramFolder(char* out, size_t capacity, const char* command, bool isExistingFile) {
    const char* start = command;
    char end = isExistingFile ? 0 : ' ';
    if (*start == '"') {
        ++start;
        end = '"';
    }
    size_t length = 0;
    size_t folderEnd = 0; // the last separator's position, plus one
    for (; start[length] && start[length] != end; ++length)
        if (start[length] == '\\' || start[length] == '/')
            folderEnd = length + 1;
    if (folderEnd == 0)
        return false;
    // "C:\x.exe" runs in "C:\"; "C:\Apps\x.exe" in "C:\Apps".
    if (!(folderEnd == 3 && start[1] == ':'))
        --folderEnd;
    if (folderEnd == 0 || folderEnd + 1 > capacity)
        return false;
    for (size_t i = 0; i < folderEnd; ++i)
        out[i] = start[i];
    out[folderEnd] = 0;
    return true;
}

bool FormatNotepadCommand(char* out, size_t capacity, const char* windowsDir, const char* path) {
    size_t d = TextLength(windowsDir);
    bool separated = d > 0 && windowsDir[d - 1] == '\\';
    static const char kProgram[] = "notepad.exe";
    size_t program = d + (separated ? 0 : 1) + sizeof kProgram - 1;
    // The program in quotes and a blank before the quoted path.
    if (program + 3 > capacity)
        return false;
    char* o = out;
    *o++ = '"';
    for (size_t i = 0; i < d; ++i)
        *o++ = windowsDir[i];
    if (!separated)
        *o++ = '\\';
    for (const char* c = kProgram; *c; ++c)
        *o++ = *c;
    *o++ = '"';
    *o++ = ' ';
    return CopyQuoted(o, capacity - (program + 3), "", path);
}

int BackdropBandCount(int clientHeight) {
    if (clientHeight / 8 <= 0)
        return 0;
    return (clientHeight + 7) / 8;
}

uint8_t BackdropBandBlue(int band, int clientHeight) {
    int n = clientHeight / 8;
    if (n <= 0)
        return 0;
    int blue = 255 - (255 * band) / n;
    return static_cast<uint8_t>(blue < 0 ? 0 : blue);
}
