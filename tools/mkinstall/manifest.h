// mkinstall manifest: what the package managers need to install a package unattended, written
// from the package itself. winget gets the three files of its multi-file form (manifest version
// 1.10.0), Chocolatey a .nuspec with its install and uninstall scripts. Every value comes from the
// package (its architecture, its elevation, the uninstall entry and [Private] values of its
// setup.inf as setup reads them) or from the command line; the manifests' AppsAndFeaturesEntries
// are the entry the script writes, so that a store recognises what it installed.
#pragma once

#include <string>

struct ManifestOptions {
    std::string package;
    std::string id;     // the winget package identifier, Publisher.App
    std::string url;    // where the stores download the package from
    std::string output; // the folder the manifests go to (winget/ and chocolatey/ in it)
    bool winget = true;
    bool choco = true;
    // What overrides the package: the published version, the publisher and the name; and the
    // licence and description when the script's [Private] has none.
    std::string version, publisher, name, license, shortDescription;
};

// Writes the manifests. Returns the exit status: 0 written; 1 when the package cannot be read or
// lacks what the stores require (every such value named on standard error with the script line
// that would give it), nothing written then.
int WriteManifests(const ManifestOptions& options);

// Why a text cannot be a package version as winget takes one, or "": empty, over 128
// characters, or holding one of \ / : * ? " < > | or a control character.
std::string PackageVersionProblem(const std::string& version);
