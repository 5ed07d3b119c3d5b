#include "windows_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>

#include "utf8.h"

namespace {

// The names Windows opens as devices in every folder, whatever extension follows; the ISO 8859-1
// superscript digits count as digits there.
const char* const kDeviceNames[] = {
    "CON",  "PRN",         "AUX",         "NUL",         "CONIN$",      "CONOUT$", "COM0",
    "COM1", "COM2",        "COM3",        "COM4",        "COM5",        "COM6",    "COM7",
    "COM8", "COM9",        "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT0",    "LPT1",
    "LPT2", "LPT3",        "LPT4",        "LPT5",        "LPT6",        "LPT7",    "LPT8",
    "LPT9", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3"};

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The device a component names, or nullptr: its part before the first dot, without the blanks
// that end it.
const char* DeviceNamed(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = AsciiUpper(base);
    for (const char* device : kDeviceNames)
        if (base == device)
            return device;
    return nullptr;
}

std::string ComponentProblem(const std::string& component) {
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        std::string kept = component;
        while (!kept.empty() && (kept.back() == '.' || kept.back() == ' '))
            kept.pop_back();
        return std::string("a name that ends in ") +
               (component.back() == '.' ? "a dot" : "a blank") +
               ", which Windows drops: it would make \"" + kept + "\"";
    }
    if (const char* device = DeviceNamed(component))
        return std::string("a device name: Windows opens the device ") + device +
               " for it in every folder, not a file";
    return "";
}

// Reads one character at text[*at], advancing *at; a byte that starts no well-formed UTF-8
// sequence stands for itself, so that such names still compare byte for byte.
char32_t NextCharacter(const std::string& text, size_t* at) {
    uint32_t scalar = 0;
    uint32_t length =
        utf8::DecodeOne(text.data() + *at, static_cast<uint32_t>(text.size() - *at), &scalar);
    if (length == 0) {
        scalar = static_cast<unsigned char>(text[*at]);
        length = 1;
    }
    *at += length;
    return scalar;
}

locale_t UnicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// Windows' upper case of one character: the simple (one character to one) upper-case mapping of
// the Unicode tables, here glibc's towupper in C.UTF-8, for the characters of one UTF-16 unit.
// Windows holds its table per volume and keeps a letter outside ASCII from becoming an ASCII one
// (the dotless i and the long s stay as they are).
char32_t WindowsUpper(char32_t c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    locale_t locale = UnicodeLocale();
    if (c > 0xFFFF || locale == static_cast<locale_t>(0))
        return c;
    char32_t upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
    return upper < 0x80 ? c : upper;
}

} // namespace

std::string WindowsNameProblem(const std::string& path) {
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string problem = ComponentProblem(path.substr(start, end - start));
        if (!problem.empty() || end == std::string::npos)
            return problem;
        start = end + 1;
    }
}

std::u32string WindowsNameKey(const std::string& path) {
    std::u32string key;
    for (size_t at = 0; at < path.size();)
        key += WindowsUpper(NextCharacter(path, &at));
    return key;
}

std::string WindowsFolded(const std::string& path) {
    std::string folded;
    for (char32_t c : WindowsNameKey(path)) {
        char16_t wide[3] = {0, 0, 0};
        if (c < 0x10000) {
            wide[0] = static_cast<char16_t>(c);
        } else {
            wide[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        char text[8];
        if (utf8::FromWide(wide, text, sizeof text) > 0)
            folded += text;
    }
    return folded;
}
