// remove's log reader and protections over any file. A file taken as whole must be exactly what
// its entries would give written out again in setup's layout (nothing is read past, skipped or
// joined), and every entry the protections allow must be one plain path inside the installation.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protection.h"
#include "remove_log_reader.h"

using namespace removal;

namespace {

Protections Machine() {
    Protections p{};
    for (const char* f : {"C:\\Windows", "C:\\Program Files", "C:\\users\\me\\Desktop"})
        AddFolder(&p.systemFolders, f);
    AddFolder(&p.shortcutFolders, "C:\\users\\me\\Desktop");
    return p;
}

void CheckEntries(const RemoveLogView& view, const Protections& p) {
    const LogEntries dirs = view.sections[kDelDirs];
    const char* e = view.sections[kDelFiles].first;
    for (uint32_t i = 0; i < view.sections[kDelFiles].count; ++i, e = NextLogEntry(e))
        if (CheckFileEntry(e, dirs, p) == kAllowed &&
            (!IsPlainPath(e) ||
             (!InstallationFolderOf(e, dirs, p) && !IsInside(e, "C:\\users\\me\\Desktop"))))
            abort();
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
    std::vector<char> bytes(data, data + size);
    RemoveLogView view;
    if (!ReadRemoveLog(bytes.data(), static_cast<uint32_t>(size), &view))
        return 0;
    if (Rewrite(view) != std::string(reinterpret_cast<const char*>(data), size))
        abort();
    CheckEntries(view, protections);
    return 0;
}
