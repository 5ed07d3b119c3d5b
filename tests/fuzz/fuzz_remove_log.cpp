// remove's log reader and protections over any file. The file's text is UTF-8 after a byte order
// mark or when it is well-formed UTF-8, else the ANSI code page's (converted by the Windows seam,
// not here). A text taken as whole must be well-formed UTF-8 and exactly what its entries would
// give written out again in setup's layout (nothing is read past, skipped or joined), and every
// entry the protections allow must be one plain path inside the installation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protection.h"
#include "remove_log_reader.h"
#include "utf8.h"

using namespace removal;

namespace {

Protections Machine() {
    Protections p{};
    for (const char* f : {"C:\\Windows", "C:\\Program Files", "C:\\users\\me\\Desktop"})
        AddFolder(&p.systemFolders, f);
    AddFolder(&p.shortcutFolders, "C:\\users\\me\\Desktop");
    return p;
}

// The outermost allowed directory of the log that holds the path or is it, found the slow way,
// one directory after another: what the index must find.
const char* OutermostAllowed(const char* path, LogEntries dirs, const Protections& p) {
    const char* outermost = nullptr;
    const char* d = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, d = NextLogEntry(d))
        if ((IsSamePath(path, d) || IsInside(path, d)) && CheckDirectoryEntry(d, p) == kAllowed &&
            (!outermost || std::strlen(d) < std::strlen(outermost)))
            outermost = d;
    return outermost;
}

void CheckEntries(const RemoveLogView& view, const Protections& p) {
    const LogEntries dirs = view.sections[kDelDirs];
    std::vector<LoggedDirectory> directories(dirs.count);
    std::vector<uint32_t> slots(DirectorySlots(dirs.count));
    DirectoryIndex index;
    BuildDirectoryIndex(dirs, p, directories.data(), slots.data(), &index);
    const char* e = view.sections[kDelFiles].first;
    for (uint32_t i = 0; i < view.sections[kDelFiles].count; ++i, e = NextLogEntry(e)) {
        const char* folder = InstallationFolderOf(e, index);
        const char* expected = OutermostAllowed(e, dirs, p);
        if (!folder != !expected || (folder && std::strlen(folder) != std::strlen(expected)))
            abort();
        if (CheckFileEntry(e, index, p) == kAllowed &&
            (!IsPlainPath(e) || (!folder && !IsInside(e, "C:\\users\\me\\Desktop"))))
            abort();
    }
    e = dirs.first;
    for (uint32_t i = 0; i < dirs.count; ++i, e = NextLogEntry(e))
        if (CheckDirectoryEntry(e, p) == kAllowed &&
            (!IsPlainPath(e) || IsInside("C:\\Windows", e)))
            abort();
    static RegistryEntry entry;
    e = view.sections[kDelRegValues].first;
    for (uint32_t i = 0; i < view.sections[kDelRegValues].count; ++i, e = NextLogEntry(e))
        if (CheckRegistryValueEntry(e, view.sections[kDelRegKeys], &entry) == kAllowed &&
            entry.root == kRootNone)
            abort();
}

std::string Rewrite(const RemoveLogView& view) {
    static const char* const headers[] = {"[DelFiles]", "[DelDirs]", "[DelRegValues]",
                                          "[DelRegKeys]"};
    std::string out =
        std::string("[Options]\r\nUninstallApplication=") + view.application + "\r\n\r\n";
    for (int s = 0; s < kLogSectionCount; ++s) {
        const char* e = view.sections[s].first;
        if (!view.sections[s].count)
            continue;
        out += std::string(headers[s]) + "\r\n";
        for (uint32_t i = 0; i < view.sections[s].count; ++i, e = NextLogEntry(e))
            out += std::string(e) + "\r\n";
        if (s < kDelRegKeys)
            out += "\r\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Protections protections = Machine();
    const char* file = reinterpret_cast<const char*>(data);
    const uint32_t length = static_cast<uint32_t>(size);
    uint32_t start = 99;
    const bool marked = size >= 3 && std::memcmp(file, "\xEF\xBB\xBF", 3) == 0;
    const LogEncoding encoding = LogEncodingOf(file, length, &start);
    if ((encoding == kLogUtf8) != (marked || utf8::IsValid(file, length)) ||
        start != (marked ? 3u : 0u))
        abort();
    if (encoding == kLogAnsi)
        return 0;
    std::vector<char> bytes(file + start, file + size);
    RemoveLogView view;
    if (!ReadRemoveLog(bytes.data(), length - start, &view))
        return 0;
    const std::string text(file + start, size - start);
    if (!utf8::IsValid(text.data(), length - start) || Rewrite(view) != text)
        abort();
    CheckEntries(view, protections);
    return 0;
}
