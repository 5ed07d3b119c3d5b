#include "setup_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "script.h"

void ResetSetupState() {
    ReleaseSetupMemory();
    std::memset(&g_setup, 0, sizeof g_setup);
    SetInitialState();
}

void SetScript(const std::string& text) {
    ASSERT_EQ(UseScriptText(text.data(), static_cast<uint32_t>(text.size())), kScriptRead);
}

std::vector<std::string> ListLines(const char* list) {
    std::vector<std::string> lines;
    for (const char* p = list; *p; p += std::strlen(p) + 1)
        lines.emplace_back(p);
    return lines;
}

std::string ExampleScript() {
    // The data folder is found from this file's own place in the tree, so that the suites run the
    // same from CTest and by hand.
    std::string here = __FILE__;
    std::string tests = here.substr(0, here.rfind("/host/"));
    std::ifstream file(tests + "/data/setup/example.inf", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
