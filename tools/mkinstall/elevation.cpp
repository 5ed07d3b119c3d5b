#include "elevation.h"

#include <algorithm>
#include <cstring>

namespace {

const char kFieldStart[] = "<requestedExecutionLevel level=\"";

struct Level {
    const char* elevation;
    const char* executionLevel;
};
constexpr Level kLevels[] = {
    {"admin", "requireAdministrator"}, {"highest", "highestAvailable"}, {"user", "asInvoker"}};

// The longest value and its closing quote.
constexpr size_t kFieldLength = sizeof "requireAdministrator\"" - 1;

// Where the only field of the image starts (behind kFieldStart), or size when there is none or
// more than one: a second would mean a manifest this tool does not know how to read.
size_t FindField(const unsigned char* image, size_t size) {
    const unsigned char* end = image + size;
    const unsigned char* prefix = reinterpret_cast<const unsigned char*>(kFieldStart);
    size_t prefixLength = sizeof kFieldStart - 1;
    const unsigned char* first = std::search(image, end, prefix, prefix + prefixLength);
    if (first == end || std::search(first + 1, end, prefix, prefix + prefixLength) != end)
        return size;
    size_t at = static_cast<size_t>(first - image) + prefixLength;
    // The field and the blank behind it must be there.
    if (size - at < kFieldLength + 1)
        return size;
    return at;
}

// The field's text for a level: value, quote, blanks.
std::string FieldText(const char* executionLevel) {
    std::string text = std::string(executionLevel) + "\"";
    text.resize(kFieldLength, ' ');
    return text;
}

} // namespace

const char* ExecutionLevelOf(const std::string& elevation) {
    for (const Level& level : kLevels) {
        if (elevation == level.elevation)
            return level.executionLevel;
    }
    return nullptr;
}

std::string ReadElevation(const unsigned char* image, size_t size) {
    size_t at = FindField(image, size);
    if (at == size || image[at + kFieldLength] != ' ')
        return "";
    std::string field(reinterpret_cast<const char*>(image + at), kFieldLength);
    for (const Level& level : kLevels) {
        if (field == FieldText(level.executionLevel))
            return level.elevation;
    }
    return "";
}

bool WriteElevation(std::vector<unsigned char>* image, const std::string& elevation,
                    std::string* error) {
    const char* executionLevel = ExecutionLevelOf(elevation);
    if (!executionLevel) {
        *error = "unknown elevation " + elevation + " (admin, highest or user)";
        return false;
    }
    if (ReadElevation(image->data(), image->size()).empty()) {
        *error = "the stub has no manifest field for its elevation";
        return false;
    }
    std::string field = FieldText(executionLevel);
    std::copy(field.begin(), field.end(), image->begin() + FindField(image->data(), image->size()));
    return true;
}
