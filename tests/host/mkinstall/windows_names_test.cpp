// The names pack and init refuse because Windows would change them, and the pairs Windows takes
// for one name.
#include <gtest/gtest.h>

#include "windows_names.h"

namespace {

TEST(WindowsNames, NamesWindowsChanges) {
    struct Case {
        const char* path;
        const char* problem; // a part of the reason, or "" for a name Windows keeps
    } cases[] = {
        {"a.", "ends in a dot, which Windows drops: it would make \"a\""},
        {"a ", "ends in a blank, which Windows drops: it would make \"a\""},
        {"docs/read me. .txt/x", ""},
        {"docs./x.txt", "ends in a dot"},
        {"sub/notes. ", "ends in a blank, which Windows drops: it would make \"notes\""},
        {"COM\xC2\xB9", "device COM\xC2\xB9"},
        {"sub/com\xC2\xB2.txt", "device COM\xC2\xB2"},
        {"LPT\xC2\xB3.log.gz", "device LPT\xC2\xB3"},
        {"lpt1", "device LPT1"},
        {"Com0.txt", "device COM0"},
        {"nul .txt", "device NUL"},
        {"conin$", "device CONIN$"},
        {"CONOUT$.log/x", "device CONOUT$"},
        {"aux/readme", "device AUX"},
        // Not devices: a longer or shorter name, a device name later in the component, another
        // superscript.
        {"COM10", ""},
        {"COM", ""},
        {"console.txt", ""},
        {"my.nul", ""},
        {"COM\xE2\x81\xB4", ""},
        {"LPT\xC2\xB9"
         "x",
         ""},
        {" leading blank", ""},
        {".hidden", ""},
    };
    for (const Case& c : cases) {
        std::string problem = WindowsNameProblem(c.path);
        if (*c.problem == 0)
            EXPECT_EQ(problem, "") << c.path;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
    }
}

TEST(WindowsNames, PairsWindowsTakesForOne) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"A.txt", "a.txt", true},
        {"Docs/Read.me", "docs/READ.ME", true},
        {"\xC3\x96konomie", "\xC3\xB6konomie", true},   // Ö ö
        {"\xC5\xB8.txt", "\xC3\xBF.txt", true},         // Ÿ ÿ, apart in Latin-1
        {"\xCE\xA3\xCE\xA9", "\xCF\x82\xCF\x89", true}, // ΣΩ ςω: the final sigma too
        {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0", true}, // Мир мИР
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},               // Été éTÉ
        // Different names on Windows too: an accent is not a case, ß has no single capital,
        // the dotless i and the long s do not become ASCII letters, and characters beyond
        // 16 bits are compared as they are.
        {"a.txt", "\xC3\xA0.txt", false},
        {"stra\xC3\x9F"
         "e",
         "STRASSE", false},
        {"\xC4\xB1", "I", false},
        {"\xC5\xBF", "S", false},
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false}, // Deseret small and capital long I
        {"a.txt", "a.txt ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsNameKey(c.a) == WindowsNameKey(c.b), c.same) << c.a << " / " << c.b;
}

} // namespace
