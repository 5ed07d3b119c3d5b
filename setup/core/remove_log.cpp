#include "remove_log.h"

#include "platform.h"
#include "setup_state.h"
#include "text.h"

// The first allocation of a list: room for some hundred entries; a list grows by doubling.
constexpr uint32_t kFirstListSize = 32768;
constexpr uint32_t kLargestListSize = 0x7FFF0000u;

static bool IsBackward(LogList list) {
    return list == kDelDirs || list == kDelRegKeys;
}

static char g_emptyListText[1];

void ResetRemoveLog() {
    for (int32_t i = kDelFiles; i <= kDelRegKeys; ++i) {
        RemoveLogList& l = g_setup.Log.Lists[i];
        uint32_t at = IsBackward(static_cast<LogList>(i)) ? l.Size : 0;
        l.Start = at;
        l.End = at;
        if (l.Base)
            l.Base[at] = 0;
    }
    g_setup.Log.Lost = 0;
}

void ReleaseRemoveLog() {
    for (RemoveLogList& l : g_setup.Log.Lists) {
        ReleaseBlock(l.Base);
        l.Base = nullptr;
        l.Size = l.Start = l.End = 0;
    }
    g_setup.Log.Lost = 0;
}

// Room for `more` bytes in the list: its memory moved to a larger block when it is short, twice
// its size or what is needed, whichever is more. The text keeps its place at the start (forward)
// or the end (backward) of the block.
static int MakeRoom(RemoveLogList& l, uint32_t more, bool backward) {
    uint32_t used = l.End - l.Start;
    if (l.Size - used >= more)
        return 1;
    if (more > kLargestListSize - used)
        return 0;
    uint32_t size = l.Size > kLargestListSize / 2 ? kLargestListSize : 2 * l.Size;
    if (size < kFirstListSize)
        size = kFirstListSize;
    if (size < used + more)
        size = used + more;
    char* base = static_cast<char*>(AllocateBlock(size + 1));
    if (!base)
        return 0;
    uint32_t start = backward ? size - used : 0;
    for (uint32_t i = 0; i < used; ++i)
        base[start + i] = l.Base[l.Start + i];
    base[start + used] = 0;
    ReleaseBlock(l.Base);
    l.Base = base;
    l.Size = size;
    l.Start = start;
    l.End = start + used;
    return 1;
}

// The text and CR LF, added at the list's growing end. A list that cannot take an entry marks the
// whole log as lost.
static int AddEntry(LogList list, const char* text) {
    RemoveLogList& l = g_setup.Log.Lists[list];
    bool backward = IsBackward(list);
    uint32_t length = TextLength(text);
    if (length > kLargestListSize - 2 || !MakeRoom(l, length + 2, backward)) {
        g_setup.Log.Lost = 1;
        return 0;
    }
    char* p;
    if (backward) {
        l.Start -= length + 2;
        p = l.Base + l.Start;
    } else {
        p = l.Base + l.End;
        l.End += length + 2;
        l.Base[l.End] = 0;
    }
    for (uint32_t i = 0; i < length; ++i)
        p[i] = text[i];
    p[length] = '\r';
    p[length + 1] = '\n';
    return 1;
}

int LogAppend(LogList list, const char* text) {
    return list == kDelFiles || list == kDelRegValues ? AddEntry(list, text) : 0;
}

int LogPrepend(LogList list, const char* text) {
    return list == kDelDirs || list == kDelRegKeys ? AddEntry(list, text) : 0;
}

const char* LogText(LogList list) {
    const RemoveLogList& l = g_setup.Log.Lists[list];
    return l.Base ? l.Base + l.Start : g_emptyListText;
}

int ReserveRemoveLog(LogList list, uint64_t bytes) {
    return bytes <= kLargestListSize &&
           MakeRoom(g_setup.Log.Lists[list], static_cast<uint32_t>(bytes), IsBackward(list));
}

int RemoveLogLost() {
    return g_setup.Log.Lost;
}

static void WriteText(LogWriter write, void* context, const char* text) {
    write(context, text, TextLength(text));
}

void EmitRemoveLog(const char* logPath, LogWriter write, void* context) {
    // UTF-8, marked so that the uninstaller and an editor know it from a log of the ANSI code page.
    WriteText(write, context, "\xEF\xBB\xBF[Options]\r\n");
    char line[kPathCapacity + 32];
    CopyTextFits(line, "UninstallApplication=", sizeof line);
    AppendTextFits(line, g_setup.ApplicationName, sizeof line);
    AppendTextFits(line, "\r\n", sizeof line);
    WriteText(write, context, line);
    WriteText(write, context, "\r\n");
    LogAppend(kDelFiles, logPath);
    static const char* const kHeaders[] = {"[DelFiles]\r\n", "[DelDirs]\r\n", "[DelRegValues]\r\n"};
    for (int32_t list = kDelFiles; list <= kDelRegValues; ++list) {
        const char* text = LogText(static_cast<LogList>(list));
        if (!*text)
            continue;
        WriteText(write, context, kHeaders[list]);
        WriteText(write, context, text);
        WriteText(write, context, "\r\n");
    }
    if (*LogText(kDelRegKeys)) {
        WriteText(write, context, "[DelRegKeys]\r\n");
        WriteText(write, context, LogText(kDelRegKeys));
    }
}
