// The seam between setup's portable code and the system: implemented by Win32 in the program
// (engine/platform_win32.cpp) and by plain C++ for the native tests, the fuzzers and mkinstall
// (platform_host.cpp).
#pragma once

#include <stdint.h>

// Compares two texts without regard to case, as the system compares names; 0 when they are equal.
int CompareTextNoCase(const char* a, const char* b);

// `count` bytes of text in the system's ANSI code page into UTF-8 in `text` (capacity bytes, the
// NUL included; three for each byte always suffice). Returns the bytes written before the NUL, or
// -1 when the text cannot be converted.
int32_t ConvertAnsiText(const char* bytes, uint32_t count, char* text, uint32_t capacity);

// `size` bytes of zero-filled memory, or null when the system has none to give. Setup sizes every
// allocation from what it holds (the script, its lists, the remove log) and releases it at its end.
void* AllocateBlock(uint32_t size);
// Releases memory from AllocateBlock; null is allowed.
void ReleaseBlock(void* block);
