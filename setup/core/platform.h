// The seam between setup's portable code and the system: implemented by Win32 in the program
// (engine/platform_win32.cpp) and by plain C++ for the native tests, the fuzzers and mkinstall
// (platform_host.cpp).
#pragma once

#include <stdint.h>

// Compares two texts without regard to case, as the system compares names; 0 when they are equal.
int CompareTextNoCase(const char* a, const char* b);

// ANSI <-> UTF-16 in the ANSI code page, as the dialog manager reads a template's texts. Both
// write a terminated text of at most `capacity` units (bytes for Narrow), cutting a longer one,
// and return the number of units written with the terminator.
int WidenAnsiText(const char* text, uint16_t* out, int capacity);
int NarrowWideText(const uint16_t* text, char* out, int capacity);
