// The kit's Windows programs as mkinstall finds and reads them: where an installed kit or the
// build keeps them, and which architecture an image is built for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program `name` the build made for arch ("x86" or "x64"): in an installed kit the x86 ones
// beside the tool and the x64 ones in x64/ beside it; else in the build's win (x86) or win64 (x64)
// tree.
std::string DefaultProgram(const char* name, const std::string& arch);

// The architecture a Windows image is built for, from the machine field of its file header:
// "x86", "x64", or "" for anything else (not an image, another processor).
std::string ImageArch(const unsigned char* image, size_t size);

// Reads the program at path into *image. It must be of the package's architecture *arch: an x64
// stub or Setup.exe in an x86 package would not start on 32-bit Windows. An empty *arch takes the
// program's own. False, with the reason in *error, naming the program by its role ("stub").
bool ReadProgramOfArch(const std::string& path, const char* role, std::string* arch,
                       std::vector<unsigned char>* image, std::string* error);
