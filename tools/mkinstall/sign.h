// Authenticode signatures, made and checked by osslsigncode: the package format leaves room for
// one behind the payload (the stub's locator stops at its certificate table).
#pragma once

#include <string>

// What signs a package: all empty for an unsigned one.
struct SignOptions {
    std::string certificate, key; // the certificate (or its chain) and its private key, PEM or DER
    std::string timestamp;        // an RFC 3161 server's URL, or "" for no time-stamp
};

// Signs the package `in` into `out` (SHA-256): the signature covers the whole file, payload
// included, so it is made last, and osslsigncode reads one file and writes another. "" when signed,
// else why not in the signer's own words.
std::string SignPackage(const std::string& in, const std::string& out, const SignOptions& options);

struct SignatureCheck {
    bool verified = false;
    std::string text; // verified: the signer's subject ("/CN=...", "" when not said); else why not
};

// Checks the package's signature against the certificates in caFile ("": the system's bundle).
SignatureCheck CheckSignature(const std::string& package, const std::string& caFile);
