// Running the built mkinstall as a user does, for the tool's test programs: a command line through
// the shell with what it printed on each stream, a scratch folder, a path quoted for the shell.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct Command {
    int status;
    std::string out;
    std::string err;
};

inline Command Shell(const std::string& command) {
    char errPath[] = "/tmp/mkinstall-err-XXXXXX";
    close(mkstemp(errPath));
    FILE* pipe = popen((command + " 2>" + errPath).c_str(), "r");
    Command result{};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    unlink(errPath);
    return result;
}

inline std::string Quote(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// A fresh folder below /tmp, removed with everything in it (read-only parts included).
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        char pattern[] = "/tmp/mkinstall-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() { Shell("chmod -R u+w " + Quote(path) + " && rm -rf " + Quote(path)); }
};
