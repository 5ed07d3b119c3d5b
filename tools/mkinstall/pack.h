// mkinstall pack: a folder into an install package, the stub followed by the folder's tar archive
// in a gzip member or an xz stream (and, when asked, a signature behind it).
#pragma once

#include <string>

#include "payload_writer.h"
#include "sign.h"

struct PackOptions {
    std::string directory, output, stub, setup;
    std::string remover;   // the remove.exe added when the script installs one; empty: the kit's
    std::string arch;      // empty: the stub's own when --stub is given, else x86
    std::string elevation; // empty: the stub's own
    Compression compression = Compression::kGzip;
    // libdeflate's level for gzip, the preset for xz; -1: the highest of either, since every copy
    // of the package carries the payload and the smallest is worth the time.
    int level = -1;
    int codepage = 1252;
    bool quiet = false;   // no summary line
    bool verbose = false; // every entry as it is packed
    SignOptions sign;     // all empty for an unsigned package
    bool check = true;    // refuse a script or licence with errors
};

// Writes the package. Returns the exit status: 0, or 1 with the reason on standard error.
int Pack(PackOptions options);

// Called once the folder is listed, before any of its files is read: the moment another process
// could swap a file for a link. Tests make the swap here.
extern void (*g_packAfterListing)(const std::string& directory);
