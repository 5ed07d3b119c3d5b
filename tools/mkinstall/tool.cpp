/*
 * Helpers for the tool's messages and files: Fail prints one prefixed error line to stderr and
 * returns 1 as an exit status; Shown makes a name printable; SameName compares names ignoring
 * case; TopLevelPath finds a folder's entry whatever its case; WriteText writes a file and
 * explains a failure.
 */
#include "tool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "utf8.h"

int Fail(const std::string& text) {
    fprintf(stderr, "mkinstall: %s\n", text.c_str());
    return 1;
}

// Keeps decodable UTF-8 as is but spells tab, CR and LF as \t, \r, \n and other control or
// undecodable bytes as hex, one byte at a time, so "a\x01b" shows as a\x01b.
std::string Shown(const std::string& name) {
    std::string shown;
    for (size_t at = 0; at < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[at]);
        uint32_t scalar = 0;
        uint32_t length = c < 0x80
                              ? 1
                              : utf8::DecodeOne(name.data() + at,
                                                static_cast<uint32_t>(name.size() - at), &scalar);
        const char* named = c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : nullptr;
        if (named) {
            shown += named;
        } else if (length == 0 || c < 0x20 || c == 0x7F) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown.append(name, at, length);
        }
        at += length ? length : 1;
    }
    return shown;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

std::string TopLevelPath(const std::string& directory, const char* name) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status makes an entry that exists under the exact name win, even a dangling link,
    // before any case-insensitive scan.
    if (fs::exists(fs::symlink_status(fs::path(directory) / name, error)))
        return (fs::path(directory) / name).string();
    for (auto it = fs::directory_iterator(directory, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        if (SameName(it->path().filename().string(), name))
            return it->path().string();
    }
    // When nothing matches, or the folder cannot be read, the exact path is still returned.
    return (fs::path(directory) / name).string();
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
    FILE* out = fopen(path.c_str(), "wb");
    bool ok = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    // errno is taken before fclose, so a failed open or write is reported rather than a later
    // close error.
    int code = errno;
    if (out && fclose(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok)
        *error = "cannot write " + path + ": " + strerror(code);
    return ok;
}
