// Holds a file open without sharing delete, as a program using it would: holder FILE. Prints
// "HELD" once the file is open and keeps it until its standard input ends or gives a line.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        printf("FAILED:%lu\n", GetLastError());
        return 1;
    }
    printf("HELD\n");
    fflush(stdout);
    char line[16];
    fgets(line, sizeof line, stdin);
    CloseHandle(file);
    return 0;
}
