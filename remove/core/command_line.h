// remove.exe's command line: remove.exe [/S] [/LOG=FILE] [LOGPATH]. Switches are case-insensitive;
// a value with blanks is quoted ("/LOG=C:\My logs\remove.txt" or /LOG="C:\My logs\remove.txt").
//
// /ORIGIN=PROCESS,PIPE,PATH is not for users: the original remove.exe passes it to the copy of
// itself that it runs from the temporary folder (see win32/self_copy.cpp), naming the handles
// that copy inherits and the original's own path.
#pragma once

#include <stdint.h>

#include "remove_text.h"

namespace removal {

struct RemoveRequest {
    int silent;
    int wrongUsage; // an unknown switch, a second log path, a text too long: show the usage
    char reportPath[kPathCapacity]; // /LOG=, empty when not given
    char logPath[kPathCapacity];    // LOGPATH, empty when not given
    int fromOrigin;                 // /ORIGIN= was given
    uint32_t originProcess;         // handle values as the copy inherited them
    uint32_t originPipe;
    char originPath[kPathCapacity];
};

void ScanRemoveCommandLine(const char* line, RemoveRequest* request);

} // namespace removal
