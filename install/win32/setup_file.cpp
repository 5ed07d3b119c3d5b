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

// Reads the held file, just opened, to its end and compares it with the bytes written.
bool HeldFileIsWritten() {
    char chunk[1024];
    u32 offset = 0;
    DWORD got;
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
        // Doubled each time it is outgrown: a few moves for the largest program.
        u32 needed = setupFile.size + count;
        u32 capacity = needed * 2;
        void* grown = nullptr;
        if (needed < 0x40000000u)
            grown = setupFile.bytes ? GlobalReAlloc(setupFile.bytes, capacity, GMEM_MOVEABLE)
                                    : AllocateMemory(capacity);
        if (!grown) {
            ForgetBytes();
            setupFile.bytesLost = true;
            return;
        }
        setupFile.bytes = static_cast<u8*>(grown);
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
        setupFile.held = CreateFileW(L"Setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr,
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
