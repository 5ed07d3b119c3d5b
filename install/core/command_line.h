// install's command line: after the program's own name (stepped over; the package is found by the
// running module's file, never by this word), the unattended switches and one optional argument,
// the directory for temporary files or a switch. Portable so that the host tests can run every
// case.
#pragma once

#include "payload_types.h"

enum InstallAction : unsigned {
    kActionExtract,   // extract into tempPath (or the system's directory when none was given)
    kActionUsage,     // -h, -H, -? and /h, /H, /?: the usage box
    kActionBadSwitch, // any other switch: IDS_BAD_COMMAND_LINE
};

// A path argument, UTF-8: given or not, and whether it is longer than a Windows path may be (259
// UTF-16 units) or not well-formed (a path that does not fit is refused, never cut to another one).
struct PathArgument {
    bool given;
    bool tooLong;
    char path[kPathSize];
};

struct InstallCommandLine {
    InstallAction action;
    bool silent;              // /S: no window at all; failures go to the log and the exit code
    PathArgument tempPath;    // the first plain argument
    PathArgument logPath;     // /LOG=FILE
    PathArgument destination; // /D=PATH, the rest of the line
};

// Arguments are read left to right. /S, /LOG=FILE and /D=PATH (case-insensitive; /D= takes the rest
// of the line and so comes last) count wherever they stand. The first other argument decides: a
// help switch shows the usage, another switch is refused, anything else names the temporary-files
// directory; other arguments behind it are ignored. A quoted argument is a path, unless its text is
// one of the unattended switches.
void ParseInstallCommandLine(const char* line, InstallCommandLine* result);
