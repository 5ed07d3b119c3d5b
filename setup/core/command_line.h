// setup's command line. Started by install.exe, setup.exe receives the unattended settings in the
// same switches the user gave install.exe: /S, /LOG=FILE (quoted when it holds spaces) and
// /D=PATH, which takes the rest of the line. Without switches setup is the interactive wizard.
// The line is the system's, in UTF-8; a path fits when Windows would accept it.
#pragma once

#include "setup_state.h"

// Steps over the program's own name and reads the switches (case-insensitive) into settings.
void ParseSetupCommandLine(const char* line, UnattendedSettings* settings);
