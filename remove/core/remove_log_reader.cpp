#include "remove_log_reader.h"

#include "remove_text.h"

namespace removal {

namespace {

const char kApplicationKey[] = "UninstallApplication=";
const char* const kHeaders[kLogSectionCount] = {"[DelFiles]", "[DelDirs]", "[DelRegValues]",
                                                "[DelRegKeys]"};

struct LineCursor {
    char* next;
    const char* end;
};

// The next CR LF line, cut at its CR; null when the bytes left hold no whole line or the line
// holds a NUL or a bare CR or LF (setup writes none: its entries are single paths and lines).
char* TakeLine(LineCursor* cursor) {
    char* line = cursor->next;
    for (char* p = line; cursor->end - p >= 2; ++p) {
        if (*p == '\r' && p[1] == '\n') {
            *p = 0;
            cursor->next = p + 2;
            return line;
        }
        if (*p == 0 || *p == '\r' || *p == '\n')
            return nullptr;
    }
    return nullptr;
}

// Headers are matched exactly, as setup writes them.
int IsText(const char* line, const char* text) {
    return line && StartsWith(line, text) && !line[TextLength(text)];
}

int32_t HeaderIndex(const char* line) {
    for (int32_t i = 0; i < kLogSectionCount; ++i)
        if (IsText(line, kHeaders[i]))
            return i;
    return -1;
}

int AtEnd(const LineCursor& cursor) {
    return cursor.next == cursor.end;
}

// One section's entries up to its empty line, or, for the last section, up to the end.
int TakeEntries(LineCursor* cursor, int32_t section, LogEntries* entries) {
    entries->first = cursor->next;
    entries->count = 0;
    for (;;) {
        if (section == kDelRegKeys && AtEnd(*cursor))
            break;
        char* line = TakeLine(cursor);
        if (!line || line[0] == '[')
            return 0;
        if (!line[0]) {
            if (section == kDelRegKeys)
                return 0;
            break;
        }
        ++entries->count;
    }
    return entries->count != 0;
}

int ReadSections(LineCursor* cursor, RemoveLogView* view) {
    int32_t expected = kDelFiles;
    while (!AtEnd(*cursor)) {
        int32_t section = HeaderIndex(TakeLine(cursor));
        // [DelFiles] is always first: the log's own path is in it.
        if (section < expected || (expected == kDelFiles && section != kDelFiles))
            return 0;
        if (!TakeEntries(cursor, section, &view->sections[section]))
            return 0;
        expected = section + 1;
    }
    return expected != kDelFiles;
}

void ClearView(RemoveLogView* view) {
    view->application = nullptr;
    for (int32_t i = 0; i < kLogSectionCount; ++i)
        view->sections[i] = LogEntries{nullptr, 0};
}

} // namespace

const char* NextLogEntry(const char* entry) {
    return entry + TextLength(entry) + 2;
}

LogEncoding LogEncodingOf(const char* bytes, uint32_t size, uint32_t* textStart) {
    *textStart = 0;
    if (size >= 3 && StartsWith(bytes, "\xEF\xBB\xBF")) {
        *textStart = 3;
        return kLogUtf8;
    }
    return utf8::IsValid(bytes, size) ? kLogUtf8 : kLogAnsi;
}

int ReadRemoveLog(char* text, uint32_t size, RemoveLogView* view) {
    ClearView(view);
    if (size > kMaxRemoveLogText || !utf8::IsValid(text, size))
        return 0;
    LineCursor cursor{text, text + size};
    const uint32_t keyLength = sizeof kApplicationKey - 1;
    char* options = TakeLine(&cursor);
    char* application = TakeLine(&cursor);
    char* empty = TakeLine(&cursor);
    int whole = IsText(options, "[Options]") && application &&
                StartsWith(application, kApplicationKey) &&
                TextLength(application) - keyLength <= kMaxApplicationLength && empty &&
                !empty[0] && ReadSections(&cursor, view);
    if (!whole) {
        ClearView(view);
        return 0;
    }
    view->application = application + keyLength;
    return 1;
}

} // namespace removal
