// pack reads the files it listed and judged, not what stands in their place by the time it reads
// them: each case swaps an entry of the folder between the listing and the reading (at pack's own
// seam for that moment, as another process could), and the package must not be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pack.h"
#include "package.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// The swap the seam makes; the folder and a place outside it with a secret of the same name.
std::function<void(const fs::path&)> g_swap;

void SwapAfterListing(const std::string& directory) {
    if (g_swap)
        g_swap(directory);
}

TEST(MkinstallPackSwap, WhatWasListedIsWhatIsRead) {
    struct Case {
        const char* name;
        const char* named; // the entry the refusal names, relative to the folder
        std::function<void(const fs::path& app, const fs::path& outside)> swap;
    } cases[] = {
        {"a file for a link to a file outside", "data.txt",
         [](const fs::path& app, const fs::path& outside) {
             fs::remove(app / "data.txt");
             fs::create_symlink(outside / "secret.txt", app / "data.txt");
         }},
        {"a file for another file", "data.txt",
         [](const fs::path& app, const fs::path& outside) {
             fs::copy_file(outside / "secret.txt", outside / "moved.txt");
             fs::rename(outside / "moved.txt", app / "data.txt");
         }},
        {"a folder for a link to a folder outside", "sub",
         [](const fs::path& app, const fs::path& outside) {
             fs::rename(app / "sub", outside / "was-sub");
             fs::create_directory_symlink(outside / "sub", app / "sub");
         }},
        {"a file for a pipe", "data.txt",
         [](const fs::path& app, const fs::path&) {
             fs::remove(app / "data.txt");
             mkfifo((app / "data.txt").c_str(), 0644);
         }},
        {"a folder for a file", "sub",
         [](const fs::path& app, const fs::path& outside) {
             fs::rename(app / "sub", outside / "was-sub");
             Write(app / "sub", "not a folder");
         }},
    };
    Scratch stubs;
    fs::path stub = stubs.path / "stub.exe";
    Bytes image = MakeImage();
    Write(stub, std::string(image.begin(), image.end()));
    g_packAfterListing = SwapAfterListing;
    for (const Case& c : cases) {
        Scratch scratch;
        fs::path app = scratch.path / "app", outside = scratch.path / "outside";
        Write(app / "setup.inf", "[CopyFiles]\r\n");
        Write(app / "license.txt", "Licence\r\n");
        Write(app / "data.txt", "the packager's data");
        Write(app / "sub" / "kept.txt", "kept");
        Write(outside / "secret.txt", "SECRET");
        Write(outside / "sub" / "kept.txt", "SECRET");
        PackOptions options;
        options.directory = app.string();
        options.output = (scratch.path / "p.exe").string();
        options.stub = options.setup = stub.string();
        options.quiet = true;
        options.check = false;
        g_swap = [&](const fs::path&) { c.swap(app, outside); };
        testing::internal::CaptureStderr();
        int status = Pack(options);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(said, "mkinstall: " + (app / c.named).string() +
                            ": changed after the folder was listed: a link or another file "
                            "stands where the one checked was\n")
            << c.name;
        EXPECT_FALSE(fs::exists(options.output)) << c.name;
    }

    // Unswapped, the same folder packs: the refusals above come from the swaps alone.
    Scratch scratch;
    fs::path app = scratch.path / "app";
    Write(app / "setup.inf", "[CopyFiles]\r\n");
    Write(app / "license.txt", "Licence\r\n");
    Write(app / "data.txt", "the packager's data");
    PackOptions options;
    options.directory = app.string();
    options.output = (scratch.path / "p.exe").string();
    options.stub = options.setup = stub.string();
    options.quiet = true;
    options.check = false;
    g_swap = nullptr;
    EXPECT_EQ(Pack(options), 0);
    EXPECT_TRUE(fs::exists(options.output));
    g_packAfterListing = nullptr;
}

} // namespace
