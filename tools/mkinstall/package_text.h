// The package's texts, setup.inf and license.txt, as setup reads them: UTF-8. A text that starts
// with the UTF-8 byte order mark, or that is UTF-8 throughout, is UTF-8 as written; any other is
// text in the Windows code page its author saved it in (--codepage), which pack converts, so that
// the package reads the same on a system of any code page.
#pragma once

#include <string>
#include <vector>

// The UTF-8 byte order mark.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct PackageText {
    std::string utf8;           // the text, without a byte order mark
    bool byteOrderMark = false; // the text started with one (the package keeps it)
    bool converted = false;     // it was read in the code page
    std::vector<size_t> unheld; // offsets into the bytes of those the code page does not hold
                                // (after a byte order mark: those that are not UTF-8)
};

// The bytes read as setup will read the text the package carries. The code page must be known
// here (KnownCodePage); a byte it does not hold is left out of utf8 and listed in unheld.
PackageText ReadPackageText(const std::string& bytes, int codepage);

// The bytes the package carries for the text: as written when they are UTF-8, else the text in
// UTF-8.
std::string CarriedBytes(const std::string& bytes, const PackageText& text);

// Whether texts can be read in this code page (the system's converter knows it).
bool KnownCodePage(int codepage);
