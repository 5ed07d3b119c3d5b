/*
 * Converts UTF-8 names to a Windows code page with iconv, passing pure ASCII through untouched.
 * Converters caches one iconv descriptor per code page, including a failed open stored as kNone,
 * so each code page is opened at most once; its destructor closes only the descriptors that
 * opened. ConverterFor keeps that cache in a function-local static, so every call shares the
 * descriptors, which is why NameInCodePage resets a converter's state first.
 */
#include "entry_names.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace {

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// One converter per code page for the life of the tool.
class Converters {
public:
    ~Converters() {
        for (auto& [codepage, converter] : open_)
            if (converter != kNone)
                iconv_close(converter);
    }
    iconv_t For(int codepage) {
        auto found = open_.find(codepage);
        if (found != open_.end())
            return found->second;
        // The target charset is "CP" plus the number, so 1252 gives "CP1252"; the result is cached
        // even when iconv_open fails.
        iconv_t converter = iconv_open(("CP" + std::to_string(codepage)).c_str(), "UTF-8");
        open_[codepage] = converter;
        return converter;
    }
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    std::map<int, iconv_t> open_;
};

iconv_t ConverterFor(int codepage) {
    static Converters converters;
    return converters.For(codepage);
}

} // namespace

bool NameInCodePage(const std::string& utf8, int codepage, std::string* converted,
                    std::string* error) {
    // Every ANSI code page holds ASCII as it is.
    if (IsAscii(utf8)) {
        *converted = utf8;
        return true;
    }
    iconv_t converter = ConverterFor(codepage);
    if (converter == Converters::kNone) {
        *error = "code page " + std::to_string(codepage) + " is not known here";
        return false;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = utf8;
    // Four output bytes per input byte, plus four for the closing flush.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &outPointer, &outLeft) == static_cast<size_t>(-1)) {
        *error = errno == EILSEQ || errno == EINVAL
                     ? "a name that code page " + std::to_string(codepage) +
                           " cannot hold (or that is not UTF-8); choose the code page of the "
                           "users' Windows with --codepage"
                     : "cannot convert the name to code page " + std::to_string(codepage);
        return false;
    }
    // outLeft is the unused tail, so this keeps only the bytes written.
    out.resize(out.size() - outLeft);
    *converted = out;
    return true;
}
