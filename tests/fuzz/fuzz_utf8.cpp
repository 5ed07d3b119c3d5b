// The UTF-8 conversion against glibc's iconv: the same bytes are accepted or refused alike, and
// what is accepted converts to the same UTF-16 and back to the very same bytes.
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;

    static iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char expected[2048];
    char* inp = text.data();
    size_t inLeft = text.size();
    char* outp = expected;
    size_t outLeft = sizeof expected;
    const bool oracleAccepts = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);

    char16_t wide[600];
    const int32_t units = utf8::ToWide(text.c_str(), wide, 600);
    if ((units >= 0) != oracleAccepts)
        abort();
    if (utf8::IsValid(text.data(), static_cast<uint32_t>(size)) != oracleAccepts)
        abort();
    if (units < 0)
        return 0;
    if (static_cast<size_t>(units) * 2 != sizeof expected - outLeft)
        abort();
    if (memcmp(wide, expected, static_cast<size_t>(units) * 2) != 0)
        abort();
    if (utf8::WideLength(text.c_str()) != units)
        abort();
    char back[2048];
    if (utf8::FromWide(wide, back, sizeof back) != static_cast<int32_t>(size))
        abort();
    if (memcmp(back, text.data(), size) != 0)
        abort();
    return 0;
}
