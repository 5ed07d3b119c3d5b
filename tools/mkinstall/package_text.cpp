#include "package_text.h"

#include <iconv.h>

#include <cerrno>

#include "utf8.h"

namespace {

// The UTF-8 characters of bytes from `start` into text->utf8; a byte that starts no well-formed
// one is skipped and listed.
void KeepUtf8(const std::string& bytes, size_t start, PackageText* text) {
    for (size_t at = start; at < bytes.size();) {
        uint32_t scalar = 0;
        uint32_t length =
            utf8::DecodeOne(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at), &scalar);
        if (length == 0) {
            text->unheld.push_back(at);
            length = 1;
        } else {
            text->utf8.append(bytes, at, length);
        }
        at += length;
    }
}

iconv_t OpenConverter(int codepage) {
    return iconv_open("UTF-8", ("CP" + std::to_string(codepage)).c_str());
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The bytes in code page `codepage`, as UTF-8 into text->utf8; a byte the code page does not hold
// (or a character cut short at the end) is skipped and listed.
void ConvertFromCodePage(const std::string& bytes, int codepage, PackageText* text) {
    iconv_t converter = OpenConverter(codepage);
    if (converter == kNoConverter) {
        for (size_t at = 0; at < bytes.size(); ++at)
            if (static_cast<unsigned char>(bytes[at]) >= 0x80)
                text->unheld.push_back(at);
        return;
    }
    std::string in = bytes;
    char* inPointer = in.data();
    size_t inLeft = in.size();
    std::vector<char> piece(1 << 16);
    while (inLeft > 0) {
        char* outPointer = piece.data();
        size_t outLeft = piece.size();
        size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
        int code = errno;
        text->utf8.append(piece.data(), piece.size() - outLeft);
        if (done != static_cast<size_t>(-1) || code == E2BIG)
            continue;
        text->unheld.push_back(static_cast<size_t>(inPointer - in.data()));
        ++inPointer;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
}

} // namespace

PackageText ReadPackageText(const std::string& bytes, int codepage) {
    PackageText text;
    text.byteOrderMark = bytes.compare(0, 3, kByteOrderMark) == 0;
    size_t start = text.byteOrderMark ? 3 : 0;
    if (text.byteOrderMark || utf8::IsValid(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        KeepUtf8(bytes, start, &text);
        return text;
    }
    text.converted = true;
    ConvertFromCodePage(bytes, codepage, &text);
    return text;
}

std::string CarriedBytes(const std::string& bytes, const PackageText& text) {
    return text.converted ? text.utf8 : bytes;
}

bool KnownCodePage(int codepage) {
    iconv_t converter = OpenConverter(codepage);
    if (converter == kNoConverter)
        return false;
    iconv_close(converter);
    return true;
}
