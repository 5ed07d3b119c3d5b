// The level of elevation a package asks for when started: a field of the stub's manifest,
// rewritten in place, so that one stub serves every level.
//
// The field is the value of requestedExecutionLevel's level attribute with its closing quote,
// padded with blanks to the length of the longest value (requireAdministrator), and followed by a
// blank: blanks between attributes leave the manifest as valid as before.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The names mkinstall uses: "admin" (requireAdministrator, the stub's own), "highest"
// (highestAvailable) and "user" (asInvoker). nullptr for any other name.
const char* ExecutionLevelOf(const std::string& elevation);

// The elevation the image asks for, by mkinstall's name; "" when it has no such field, more than
// one, or one whose content is not exactly one of the three levels with its padding.
std::string ReadElevation(const unsigned char* image, size_t size);

// Sets the field to elevation's level; false, with the reason in *error and the image unchanged,
// when the name is unknown or the image holds no valid field.
bool WriteElevation(std::vector<unsigned char>* image, const std::string& elevation,
                    std::string* error);
