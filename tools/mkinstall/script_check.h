// mkinstall check: setup.inf and license.txt judged the way setup will read them on the user's
// machine, reported like a compiler's messages ("setup.inf:12: error: ...").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "package_text.h"

struct Diagnostic {
    std::string file; // "setup.inf" or "license.txt"
    int line;         // from 1; 0 for the file as a whole
    bool error;       // an error breaks the installation; a warning is merely odd
    std::string text;
};

// How the licence init writes as a placeholder begins: check warns while it is still there.
constexpr char kLicensePlaceholderStart[] = "Replace this text with the licence of ";

struct CheckOptions {
    int codepage = 1252; // the Windows code page of a text that is not UTF-8 (KnownCodePage)
};
// Every diagnostic for the package folder, in file and line order.
std::vector<Diagnostic> CheckPackageFolder(const std::string& directory,
                                           const CheckOptions& options);
// The one line that sums up a check: "setup.inf: no errors, 2 warnings".
void PrintCheckSummary(const std::vector<Diagnostic>& diagnostics, FILE* out);
// Prints the diagnostics to `out`; returns the number of errors among them.
int PrintDiagnostics(const std::vector<Diagnostic>& diagnostics, FILE* out);
