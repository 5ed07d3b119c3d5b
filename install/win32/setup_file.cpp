// Setup.exe from its extraction until its process has started. Written, the file is closed and at
// once opened again sharing only reading, so that no other process can write, rename or delete it
// until the process is made from it. The bytes written are kept meanwhile and compared with the
// file so opened: a file changed in the moment between the two handles is never run.
#include "shell.h"

#include "payload.h"

namespace {

struct SetupFile {
    HANDLE writer; // while the entry is written
    HANDLE held;   // from its close until the process has started
    u8* bytes;     // what was written, until it is compared with what is held
    u32 size;
    u32 capacity;
    bool bytesLost; // memory ran out: what is held cannot be compared
};

SetupFile setupFile;

constexpr char kSetupName[] = "Setup.exe";

// Setup.exe at the top of the archive, in any case ("./" before it names the same file).
bool IsSetupName(const char* name) {
    if (name[0] == '.' && (name[1] == '/' || name[1] == '\\'))
        name += 2;
    for (unsigned i = 0;; ++i) {
        char a = name[i], b = kSetupName[i];
        if ((a | 0x20) != (b | 0x20) || (a == 0) != (b == 0))
            return false;
        if (b == 0)
            return true;
    }
}

// Reads the held file to its end and compares it with the bytes written.
bool HeldFileIsWritten() {
    char chunk[1024];
    u32 offset = 0;
    DWORD got;
    SetFilePointer(setupFile.held, 0, nullptr, FILE_BEGIN);
    while (ReadFile(setupFile.held, chunk, sizeof chunk, &got, nullptr) && got) {
        if (got > setupFile.size - offset)
            return false;
        for (DWORD i = 0; i < got; ++i)
            if (static_cast<u8>(chunk[i]) != setupFile.bytes[offset + i])
                return false;
        offset += got;
    }
    return offset == setupFile.size;
}

void ForgetBytes() {
    FreeMemory(setupFile.bytes);
    setupFile.bytes = nullptr;
    setupFile.size = 0;
    setupFile.capacity = 0;
}

} // namespace

bool StartsSetupEntry(const char* name) {
    if (!IsSetupName(name))
        return false;
    // A later Setup.exe of the archive replaces the earlier one, which must give way.
    ReleaseSetupFile();
    setupFile.bytesLost = false;
    return true;
}

void WatchSetupWriter(HANDLE file) {
    setupFile.writer = file;
}

void KeepSetupBytes(HANDLE file, const void* data, unsigned count) {
    if (file != setupFile.writer || setupFile.bytesLost)
        return;
    if (count > setupFile.capacity - setupFile.size) {
        u32 capacity = setupFile.capacity ? setupFile.capacity : 65536;
        while (capacity - setupFile.size < count && capacity < 0x40000000u)
            capacity *= 2;
        u8* grown = static_cast<u8*>(AllocateMemory(capacity));
        if (!grown || capacity - setupFile.size < count) {
            FreeMemory(grown);
            ForgetBytes();
            setupFile.bytesLost = true;
            return;
        }
        if (setupFile.bytes)
            memcpy(grown, setupFile.bytes, setupFile.size);
        FreeMemory(setupFile.bytes);
        setupFile.bytes = grown;
        setupFile.capacity = capacity;
    }
    memcpy(setupFile.bytes + setupFile.size, data, count);
    setupFile.size += count;
}

SystemError CloseAndHoldSetup(HANDLE file) {
    SystemError error = CloseHandle(file) ? 0 : GetLastError();
    if (file != setupFile.writer)
        return error;
    setupFile.writer = nullptr;
    if (!error) {
        setupFile.held = CreateFileA(kSetupName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (setupFile.held == INVALID_HANDLE_VALUE) {
            setupFile.held = nullptr;
            error = GetLastError();
        } else if (setupFile.bytesLost) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else if (!HeldFileIsWritten()) {
            error = ERROR_FILE_INVALID;
        }
    }
    ForgetBytes();
    if (error)
        ReleaseSetupFile();
    return error;
}

void ReleaseSetupFile() {
    if (setupFile.held)
        CloseHandle(setupFile.held);
    setupFile.held = nullptr;
}
