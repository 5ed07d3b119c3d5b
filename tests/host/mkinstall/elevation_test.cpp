// The stub's elevation field: found only where it is exactly as the stub's manifest writes it,
// rewritten in place to each level and back, and every image without a sound field refused
// untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elevation.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string TextOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(KIT_SOURCE_ROOT) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An image around a manifest line: bytes before and after it, as in a resource section.
Bytes ImageAround(const std::string& line) {
    return BytesOf(std::string("MZ\0\0PE\0\0", 8) + "<assembly>" + line + "</assembly>" +
                   std::string(16, '\0'));
}

const std::string kAdminLine =
    "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>";

TEST(Elevation, TheStubsManifestAsksForAnAdministratorAndSetupsHasNoField) {
    std::string stub = SourceFile("install/win32/install.manifest");
    ASSERT_NE(stub.find(kAdminLine), std::string::npos);
    EXPECT_EQ(ReadElevation(BytesOf(stub).data(), stub.size()), "admin");
    // Setup runs with the token the stub gave it; its level is not for mkinstall to change.
    std::string setup = SourceFile("setup/setup.manifest");
    ASSERT_FALSE(setup.empty());
    EXPECT_EQ(ReadElevation(BytesOf(setup).data(), setup.size()), "");
}

TEST(Elevation, EachLevelInPlaceAndBack) {
    struct Case {
        const char* elevation;
        const char* line;
    } cases[] = {
        {"user", "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"},
        {"highest", "<requestedExecutionLevel level=\"highestAvailable\"     uiAccess=\"false\"/>"},
        {"admin", kAdminLine.c_str()},
    };
    const Bytes original = ImageAround(kAdminLine);
    for (const Case& c : cases) {
        Bytes image = original;
        std::string error;
        ASSERT_TRUE(WriteElevation(&image, c.elevation, &error)) << c.elevation << error;
        EXPECT_EQ(TextOf(image), TextOf(ImageAround(c.line))) << c.elevation;
        EXPECT_EQ(ReadElevation(image.data(), image.size()), c.elevation);
        // Back to the stub's own level: the very bytes the build made.
        ASSERT_TRUE(WriteElevation(&image, "admin", &error));
        EXPECT_EQ(image, original) << c.elevation;
    }
}

TEST(Elevation, RefusesImagesWithoutOneSoundField) {
    const std::string good = kAdminLine;
    struct Case {
        const char* why;
        Bytes image;
    } cases[] = {
        {"no manifest", ImageAround("")},
        {"two fields", ImageAround(good + good)},
        {"a value of another kind",
         ImageAround(
             "<requestedExecutionLevel level=\"requireAdministrators\"uiAccess=\"false\"/>")},
        {"no blank after the field",
         ImageAround("<requestedExecutionLevel level=\"asInvoker\"           x")},
        {"a value without padding",
         ImageAround("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")},
        {"cut short inside the field",
         BytesOf("<requestedExecutionLevel level=\"requireAdministrator\"")},
        {"cut short behind the field",
         BytesOf("<requestedExecutionLevel level=\"requireAdministrator\"")},
    };
    cases[5].image.resize(cases[5].image.size() - 3);
    for (Case& c : cases) {
        Bytes image = c.image;
        EXPECT_EQ(ReadElevation(image.data(), image.size()), "") << c.why;
        std::string error;
        EXPECT_FALSE(WriteElevation(&image, "user", &error)) << c.why;
        EXPECT_NE(error.find("no manifest field"), std::string::npos) << c.why << ": " << error;
        EXPECT_EQ(image, c.image) << c.why;
    }
    Bytes image = ImageAround(good);
    std::string error;
    for (const char* name : {"", "Admin", "administrator", "asInvoker", "none"}) {
        EXPECT_EQ(ExecutionLevelOf(name), nullptr) << name;
        EXPECT_FALSE(WriteElevation(&image, name, &error)) << name;
        EXPECT_EQ(image, ImageAround(good)) << name;
    }
}

} // namespace
