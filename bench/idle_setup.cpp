// The race's Setup.exe: a GUI program that ends at once with 0, as small as a program gets, so
// that the kit's package carries no more than NSIS's empty section does.
#include <windows.h>

extern "C" void IdleSetupEntry() {
    ExitProcess(0);
}
