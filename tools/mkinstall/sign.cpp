#include "sign.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kSigner[] = "osslsigncode";

struct ToolRun {
    int status = -1;    // the exit status; -1 when the program could not be started
    std::string output; // standard output and error together; why it did not start, at -1
};

// Runs a program found on PATH with these arguments, no shell in between.
ToolRun RunTool(const std::vector<std::string>& args) {
    ToolRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.output = strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (error == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            run.output.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    } else if (error == ENOENT) {
        run.output = args[0] + " is not installed (it is Debian's package " + args[0] + ")";
    } else {
        run.output = args[0] + ": " + strerror(error);
    }
    close(channel[0]);
    return run;
}

std::string Trimmed(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// What a failed osslsigncode said in words: its own lines, without OpenSSL's error stack
// ("40A0...:error:...") and its closing verdict.
std::string SignerReason(const ToolRun& run) {
    if (run.status < 0)
        return run.output;
    std::istringstream lines(run.output);
    std::string line, reason;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line == "Failed" || line.find(":error:") != std::string::npos ||
            line.rfind("Connecting to", 0) == 0)
            continue;
        reason += (reason.empty() ? "" : "; ") + line;
    }
    return reason.empty() ? std::string(kSigner) + " failed" : reason;
}

// Why a signature did not verify, from osslsigncode's report: the bytes changed since signing,
// the certificate chain (no trusted root, expired ...), or no signature at all.
std::string VerifyFailure(const ToolRun& run) {
    if (run.status < 0)
        return run.output;
    if (run.output.find("MISMATCH") != std::string::npos)
        return "the package has changed since it was signed (its digest does not match)";
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.rfind("Error: ", 0) == 0)
            return "certificate: " + line.substr(7);
    }
    if (run.output.find("No signature found") != std::string::npos)
        return "not signed";
    return SignerReason(run);
}

// The signer's subject as osslsigncode names it ("/CN=..."), or "" when it does not say.
std::string SignerSubject(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.rfind("Subject:", 0) == 0)
            return Trimmed(line.substr(8));
    }
    return "";
}

} // namespace

std::string SignPackage(const std::string& in, const std::string& out, const SignOptions& options) {
    std::vector<std::string> args = {kSigner, "sign",      "-certs", options.certificate,
                                     "-key",  options.key, "-h",     "sha256"};
    if (!options.timestamp.empty())
        args.insert(args.end(), {"-ts", options.timestamp});
    args.insert(args.end(), {"-in", in, "-out", out});
    unlink(out.c_str());
    ToolRun run = RunTool(args);
    return run.status == 0 ? "" : SignerReason(run);
}

SignatureCheck CheckSignature(const std::string& package, const std::string& caFile) {
    std::vector<std::string> args = {kSigner, "verify", "-in", package};
    if (!caFile.empty())
        args.insert(args.end(), {"-CAfile", caFile});
    ToolRun run = RunTool(args);
    SignatureCheck check;
    check.verified = run.status == 0;
    check.text = check.verified ? SignerSubject(run.output) : VerifyFailure(run);
    return check;
}
