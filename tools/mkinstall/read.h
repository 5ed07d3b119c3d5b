// mkinstall's reading verbs: list, info and extract read a package with the stub's own core
// (locator, gzip header, decoder, stream, trailer check and tar reader); verify checks its
// signature.
#pragma once

#include <string>

enum class ReadMode {
    kList,    // one line per entry on standard output
    kExtract, // the entries into a directory
    kInfo,    // the package's facts, once the whole payload has been read and checked
};

// Reads the package at path the way mode says (into directory for kExtract). Returns the exit
// status: 0, or 1 after the stub's own message on standard error.
int ReadPackage(const std::string& path, ReadMode mode, const char* directory = nullptr);

// Says whether the package's signature verifies, and who signed it. Returns the exit status.
int VerifyPackage(const std::string& package, const std::string& caFile);
