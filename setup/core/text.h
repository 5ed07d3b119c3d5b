// Small text routines for setup's fixed buffers (there is no C runtime in the program). Texts are
// UTF-8; a path is measured as Windows measures it, in UTF-16 units.
#pragma once

#include <stdint.h>

uint32_t TextLength(const char* text);
// Copies text into a buffer of the given capacity. A text that does not fit is never cut: the
// buffer is left empty and the result is 0.
int CopyTextFits(char* buffer, const char* text, uint32_t capacity);
// Appends text to the NUL-terminated contents of buffer under the same rule; on failure the
// buffer keeps its old contents.
int AppendTextFits(char* buffer, const char* text, uint32_t capacity);
void FillBytes(void* buffer, unsigned char value, uint32_t count);
// An ASCII capital as its small letter, every other byte as it is: how the names of keys and the
// words of versions are compared without regard to case.
char AsciiLower(char c);

// The well-formed text is a path Windows accepts: at most kPathUnitLimit UTF-16 units.
int PathFits(const char* text);
// A text cut at a byte count may end inside a character: drops such an unfinished sequence, so
// that what remains converts for the W functions.
void DropCutCharacter(char* text);
// Cuts text after at most `units` UTF-16 units, never inside a character.
void CutToUnits(char* text, uint32_t units);
// UTF-8 into a terminated UTF-16 text of at most `capacity` units, cut after the last whole
// character that fits, or where the text stops being well-formed. Returns the units written with
// the terminator (0 when capacity is 0).
int WidenText(const char* text, uint16_t* out, int capacity);
