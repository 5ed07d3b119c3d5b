// A Setup.exe as a package author might write it with plain MinGW: a console program with the C
// runtime, which says what it does and ends. Its console brings the system's console host along,
// which starts in its current directory, the package's temporary directory.
#include <cstdio>

int main() {
    std::printf("plain setup: nothing to install\n");
    return 0;
}
