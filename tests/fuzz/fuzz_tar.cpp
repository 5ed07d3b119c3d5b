// The tar reader over any archive: the input is wrapped in stored DEFLATE blocks with a correct
// trailer, so that every byte reaches the tar reader unchanged. Every name the reader lets through
// is checked again the way Windows will see it, in UTF-16; and the input's first bytes, taken as
// one name, must get the same verdict from the reader's rule as from that second reading.
#include <zlib.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "utf8.h"

namespace {

char16_t Upper(char16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c;
}

bool IsSeparator(char16_t c) {
    return c == '/' || c == '\\';
}

// A component Windows resolves to the parent: dots and spaces only, two dots at least.
bool NamesParent(const std::u16string& component) {
    size_t dots = 0;
    for (char16_t c : component) {
        if (c == '.')
            ++dots;
        else if (c != ' ')
            return false;
    }
    return dots >= 2;
}

// A component Windows opens as a device: the part before the first dot, trailing spaces dropped.
bool NamesDevice(const std::u16string& component) {
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char16_t& c : base)
        c = Upper(c);
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0))
        return false;
    char16_t digit = base[3];
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Whether the name, made UTF-16 as the stub makes it for CreateFileW, stays inside the directory
// and names no device, stream or root: the rule SafeEntryName keeps, written over UTF-16.
bool StaysInsideOnWindows(const char* name) {
    size_t length = strlen(name);
    std::vector<char16_t> wide(length + 1);
    if (utf8::ToWide(name, wide.data(), static_cast<uint32_t>(wide.size())) < 0)
        return false;
    std::u16string text(wide.data());
    if (text.empty() || text[0] == '\\')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] == ':' || (text[i] > 0 && text[i] < 0x20)))
            return false;
        if (i == text.size() || IsSeparator(text[i])) {
            std::u16string component = text.substr(start, i - start);
            if (NamesParent(component) || NamesDevice(component))
                return false;
            start = i + 1;
        }
    }
    return true;
}

int CheckEntry(const char* name, int, u32, u32, u32) {
    if (!StaysInsideOnWindows(name))
        abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string firstName(reinterpret_cast<const char*>(data),
                          strnlen(reinterpret_cast<const char*>(data), size));
    if (SafeEntryName(firstName.c_str()) != StaysInsideOnWindows(firstName.c_str()))
        abort();

    std::vector<uint8_t> member;
    size_t offset = 0;
    do {
        size_t block = size - offset < 65535 ? size - offset : 65535;
        bool last = offset + block == size;
        member.push_back(last ? 1 : 0);
        member.push_back(static_cast<uint8_t>(block));
        member.push_back(static_cast<uint8_t>(block >> 8));
        member.push_back(static_cast<uint8_t>(~block));
        member.push_back(static_cast<uint8_t>(~block >> 8));
        member.insert(member.end(), data + offset, data + offset + block);
        offset += block;
    } while (offset < size);
    uint32_t crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
    for (int i = 0; i < 4; ++i)
        member.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        member.push_back(static_cast<uint8_t>(size >> (8 * i)));
    std::unique_ptr<uint8_t[]> input(new uint8_t[member.size()]);
    memcpy(input.get(), member.data(), member.size());
    StartRun();
    extraction.tarObserver = CheckEntry;
    unsigned failed = OpenStream(input.get(), static_cast<u32>(member.size()));
    if (!failed)
        failed = ExtractTar();
    if (!failed)
        failed = FinishStream();
    CheckOneMessage(failed);
    return 0;
}
