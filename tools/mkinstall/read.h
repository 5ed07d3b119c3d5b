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

// What the stores' manifests say of a package, read with the stub's own core as info reads it
// (the whole payload decoded and checked): the image's architecture and elevation ("" when it has
// none, as a bare payload has none), and the setup.inf Setup.exe reads.
struct PackageSummary {
    std::string arch;
    std::string elevation;
    bool hasScript = false;
    std::string script; // its bytes as the package carries them
};
// 0, or 1 after the stub's own message on standard error.
int ReadPackageSummary(const std::string& path, PackageSummary* summary);
