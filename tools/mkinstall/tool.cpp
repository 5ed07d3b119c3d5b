#include "tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

int Fail(const std::string& text) {
    fprintf(stderr, "mkinstall: %s\n", text.c_str());
    return 1;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}
