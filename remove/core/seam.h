// What remove's core asks of the platform: comparing names as the file system does. On Windows
// that is the system's own ordinal, case-insensitive comparison (win32/final_path.cpp); the host
// implementation (core/seam_host.cpp) serves the tests and the fuzzer.
#pragma once

#include <stdint.h>

namespace removal {

// The first `length` bytes of a and b (UTF-8, each span ending with a whole character) name the
// same thing to the file system: equal after the system's case folding, character by character.
// Text that is not well-formed UTF-8 is the same name only byte for byte.
int SameNamesNoCase(const char* a, const char* b, uint32_t length);

} // namespace removal
