/*
 * Finds the kit's Windows programs next to the running tool or in the build tree, and reads a
 * program whole, classifying it by the machine field of its image header. ReadProgramOfArch chains
 * these: read, classify, then adopt the architecture if none is set yet, else require a match.
 */
#include "programs.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string ToolDirectory() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, "." stands in, so the paths built from it are relative to the
    // current directory.
    return error ? std::string(".") : self.parent_path().string();
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

std::string DefaultProgram(const char* name, const std::string& arch) {
    fs::path tool = ToolDirectory();
    fs::path beside = arch == "x64" ? tool / "x64" / name : tool / name;
    if (fs::exists(beside))
        return beside.string();
    const char* tree = arch == "x64" ? "win64" : "win";
    // Example: a tool in /b/tools/mkinstall yields /b/win/bin/NAME once lexically_normal folds the
    // two "..".
    return (tool / ".." / ".." / tree / "bin" / name).lexically_normal().string();
}

std::string ImageArch(const unsigned char* image, size_t size) {
    // Little-endian: for bytes 64 86 the loop yields 0x8664.
    auto read = [&](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | image[at + i];
        return value;
    };
    if (size < 64 || image[0] != 'M' || image[1] != 'Z')
        return "";
    uint32_t pe = read(60, 4);
    // pe ≤ size - 6 keeps the 4-byte signature and the 2-byte machine field inside the image.
    if (pe > size - 6 || read(pe, 4) != 0x00004550)
        return "";
    switch (read(pe + 4, 2)) {
    case 0x14C:
        return "x86";
    case 0x8664:
        return "x64";
    default:
        return "";
    }
}

bool ReadProgramOfArch(const std::string& path, const char* role, std::string* arch,
                       std::vector<unsigned char>* image, std::string* error) {
    if (!ReadWholeFile(path, image)) {
        *error = "cannot read the " + std::string(role) + " " + path;
        return false;
    }
    std::string found = ImageArch(image->data(), image->size());
    if (found.empty()) {
        *error = "the " + std::string(role) + " " + path + " is not an x86 or x64 program";
        return false;
    }
    if (arch->empty())
        *arch = found;
    if (found != *arch) {
        *error = "the " + std::string(role) + " " + path + " is " + found + ", not " + *arch;
        return false;
    }
    return true;
}
