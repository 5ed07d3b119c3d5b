// Tar extractor for the archives GNU tar writes in its old format: 512-byte headers with octal
// text fields, regular files, directories and GNU long-name entries. Everything else is refused.
//
// Header record (only these fields are used):
//   0    100  name, NUL-terminated unless it fills the field
//   100  8    mode (octal; only owner-write 0o200 matters)
//   124  12   size (octal; anything from 4 GiB - 1 on is refused, never cut to 32 bits)
//   136  12   mtime (octal Unix seconds)
//   148  8    chksum (octal; counted as eight spaces)
//   156  1    typeflag: NUL or '0' file, '5' directory, 'L' long name of the next entry
//   257  6    magic: "ustar\0" in a POSIX header, whose prefix field then holds the leading
//             directories of the name; GNU headers ("ustar  \0") keep other data there
//   345  155  prefix, NUL-terminated unless it fills the field
//   500  12   not part of the checksum
#include "payload.h"
#include "utf8.h"

namespace {

constexpr unsigned kRecord = 512;
constexpr unsigned kCopyBufferSize = 51200; // 100 records per read and per write
constexpr u32 kMaxLongName = 65536;
constexpr unsigned kOwnerWrite = 0200;

// The header record's fields (the map above): where each starts and how many bytes it takes.
struct Field {
    unsigned offset;
    unsigned width;
};
constexpr Field kNameField = {0, 100};
constexpr Field kModeField = {100, 8};
constexpr Field kSizeField = {124, 12};
constexpr Field kMtimeField = {136, 12};
constexpr Field kChecksumField = {148, 8};
constexpr unsigned kTypeOffset = 156;
constexpr Field kMagicField = {257, 6};
constexpr Field kPrefixField = {345, 155};
constexpr unsigned kChecksummedBytes = 500;

// What one extraction holds from entry to entry; ExtractTar releases it however it ends.
struct TarExtraction {
    char header[kRecord];
    char headerName[kPrefixField.width + 1 + kNameField.width + 1];
    char* longName;       // the name a long-name entry gave, kept until the entry after it is done
    bool longNamePending; // longName belongs to the next entry
    u8* copyBuffer;       // made for the first file's data, used for every file after it
    FileHandle file;      // the file being written
};

// The fields of one header that the entries use.
struct TarEntry {
    char type;
    u32 size;
    u32 mode;
    u32 mtime;
};

CoreResult BadData() {
    return ReportError(IDS_CAPTION_EXTRACT, IDS_TAR_BAD_DATA, 0);
}

CoreResult PrematureEnd() {
    return ReportError(IDS_CAPTION_EXTRACT, IDS_PREMATURE_END, 0);
}

CoreResult FileSystemFailure(unsigned textId, SystemError error) {
    if (IsDiskFullError(error))
        return ReportError(IDS_CAPTION_EXTRACT, IDS_DISK_FULL, 0);
    return ReportError(IDS_CAPTION_EXTRACT, textId, error);
}

inline char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The digits COM and LPT take: 1 to 9, and the superscripts one, two and three (U+00B9, U+00B2,
// U+00B3, two bytes of UTF-8 each). Returns the bytes the digit takes, or 0.
unsigned DeviceDigitLength(const char* digit, unsigned available) {
    if (available >= 1 && digit[0] >= '1' && digit[0] <= '9')
        return 1;
    if (available < 2 || static_cast<u8>(digit[0]) != 0xC2)
        return 0;
    const u8 second = static_cast<u8>(digit[1]);
    return second == 0xB9 || second == 0xB2 || second == 0xB3 ? 2 : 0;
}

// The names Windows opens as devices in any directory, whatever extension follows.
bool IsDeviceName(const char* component, unsigned length) {
    unsigned base = 0;
    while (base < length && component[base] != '.')
        ++base;
    while (base > 0 && component[base - 1] == ' ')
        --base;
    if (base < 3 || base > 5)
        return false;
    char name[3];
    for (unsigned i = 0; i < 3; ++i)
        name[i] = Upper(component[i]);
    if (base == 3) {
        static const char kThree[4][4] = {"CON", "PRN", "AUX", "NUL"};
        for (const char* device : kThree) {
            if (name[0] == device[0] && name[1] == device[1] && name[2] == device[2])
                return true;
        }
        return false;
    }
    bool com = name[0] == 'C' && name[1] == 'O' && name[2] == 'M';
    bool lpt = name[0] == 'L' && name[1] == 'P' && name[2] == 'T';
    return (com || lpt) && DeviceDigitLength(component + 3, base - 3) == base - 3;
}

// "..", and any other run of dots and spaces holding two dots: Windows drops trailing dots and
// spaces from a path component, so ".. " and "..." may name the parent too.
bool IsParentReference(const char* component, unsigned length) {
    unsigned dots = 0;
    for (unsigned i = 0; i < length; ++i) {
        if (component[i] == '.')
            ++dots;
        else if (component[i] != ' ')
            return false;
    }
    return dots >= 2;
}

// How much of an entry's data to read next, with the padding of its last record: a whole copy
// buffer, or the rest rounded up to records.
unsigned DataChunk(u32 left) {
    return left >= kCopyBufferSize ? kCopyBufferSize : (left + kRecord - 1) & ~(kRecord - 1);
}

// Copies a field that is NUL-terminated unless it fills its width; returns the end of the copy.
char* CopyField(char* destination, const char* field, unsigned width) {
    for (unsigned i = 0; i < width && field[i]; ++i)
        *destination++ = field[i];
    *destination = 0;
    return destination;
}

// The entry's name from its header: the whole name field, behind the prefix of a POSIX header.
void HeaderName(const char* header, char* name) {
    static const char kPosixMagic[6] = {'u', 's', 't', 'a', 'r', 0};
    static_assert(sizeof kPosixMagic == kMagicField.width, "the magic fills its field");
    bool posix = true;
    for (unsigned i = 0; i < kMagicField.width; ++i)
        posix &= header[kMagicField.offset + i] == kPosixMagic[i];
    if (posix && header[kPrefixField.offset]) {
        name = CopyField(name, header + kPrefixField.offset, kPrefixField.width);
        *name++ = '/';
    }
    CopyField(name, header + kNameField.offset, kNameField.width);
}

u32 OctalField(const char* header, Field field) {
    return ParseOctalField(field.width, header + field.offset);
}

// Reads count bytes of an entry's data (destination null: passes over them); a stream that ends
// first is damaged.
CoreResult ReadEntryData(unsigned count, u8* destination) {
    CoreResult read = ReadStream(count, destination);
    return read == kStreamEnded ? PrematureEnd() : read;
}

// End of archive: whatever follows is read, so that the CRC covers the whole stream. kStreamEnded
// or kReported.
CoreResult ReadToStreamEnd() {
    CoreResult read;
    do {
        read = ReadStream(kWindowSize, nullptr);
    } while (read == kDone);
    return read;
}

// Reads and checks the next header record: kDone with entry filled in; kStreamEnded when the
// archive has no more entries (an end-of-archive record, or none before the stream ended:
// FinishStream decides whether the data were whole); or kReported.
CoreResult ReadTarHeader(char* header, TarEntry* entry) {
    CoreResult read = ReadStream(kRecord, reinterpret_cast<u8*>(header));
    if (read != kDone)
        return read;
    u32 checksum = OctalField(header, kChecksumField);
    if (checksum == kOctalInvalid)
        return BadData();
    // The checksum field itself counts as eight spaces (256); some writers summed signed bytes.
    u32 unsignedSum = 0;
    i32 signedSum = 0;
    for (unsigned i = 0; i < kChecksummedBytes; ++i) {
        if (i == kChecksumField.offset)
            i += kChecksumField.width;
        unsignedSum += static_cast<u8>(header[i]);
        signedSum += static_cast<signed char>(header[i]);
    }
    if (unsignedSum == 0)
        return ReadToStreamEnd();
    if (checksum != unsignedSum + 256 && static_cast<i32>(checksum) != signedSum + 256)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_TAR_CHECKSUM, 0);
    entry->size = OctalField(header, kSizeField);
    entry->mode = OctalField(header, kModeField);
    entry->mtime = OctalField(header, kMtimeField);
    if (entry->size == kOctalInvalid || entry->mode == kOctalInvalid ||
        entry->mtime == kOctalInvalid)
        return BadData();
    entry->mode &= 07777;
    entry->type = header[kTypeOffset];
    return kDone;
}

// A long-name entry: its data, a NUL-terminated path, name the entry after it.
CoreResult ReadLongName(TarExtraction* x, u32 size) {
    FreeMemory(x->longName);
    x->longName = nullptr;
    x->longNamePending = false;
    // A long name is a path, not a payload: a few bytes cannot make us allocate gigabytes.
    if (static_cast<i32>(size) <= 0 || size > kMaxLongName)
        return BadData();
    x->longName = static_cast<char*>(AllocateMemory(size));
    if (!x->longName)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    if (ReadEntryData(size, reinterpret_cast<u8*>(x->longName)) ||
        ReadEntryData((kRecord - size % kRecord) % kRecord, nullptr))
        return kReported;
    bool terminated = false;
    for (u32 i = 0; i < size && !terminated; ++i)
        terminated = x->longName[i] == 0;
    if (!terminated)
        return BadData();
    x->longNamePending = true;
    return kDone;
}

// The name of the entry whose header was just read: the pending long name, or its header's.
char* EntryName(TarExtraction* x) {
    char* name = x->headerName;
    if (x->longNamePending) {
        name = x->longName;
    } else {
        FreeMemory(x->longName);
        x->longName = nullptr;
        HeaderName(x->header, x->headerName);
    }
    x->longNamePending = false;
    return name;
}

// Passes over an entry's data, with the padding of its last record.
CoreResult SkipEntryData(u32 size) {
    while (size > 0) {
        unsigned chunk = DataChunk(size);
        if (ReadEntryData(chunk, nullptr))
            return kReported;
        size -= size < chunk ? size : chunk;
    }
    return kDone;
}

// Creates a file entry and writes its data, time and attributes.
CoreResult ExtractFile(TarExtraction* x, const char* name, const TarEntry& entry) {
    SystemError error = CreateFileEntry(name, &x->file);
    if (error) {
        x->file = nullptr;
        return FileSystemFailure(IDS_OPEN_FILE, error);
    }
    if (!x->copyBuffer) {
        x->copyBuffer = static_cast<u8*>(AllocateMemory(kCopyBufferSize));
        if (!x->copyBuffer)
            return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    }
    for (u32 remaining = entry.size; remaining > 0;) {
        unsigned chunk = DataChunk(remaining);
        if (ReadEntryData(chunk, x->copyBuffer))
            return kReported;
        unsigned write = remaining < chunk ? remaining : chunk;
        error = WriteFileEntry(x->file, x->copyBuffer, write);
        if (error)
            return FileSystemFailure(IDS_WRITE_FILE, error);
        remaining -= write;
    }
    u32 timeLow, timeHigh;
    UnixTimeToFileTime(entry.mtime, &timeLow, &timeHigh);
    SetFileEntryTime(x->file, timeLow, timeHigh);
    error = CloseFileEntry(x->file);
    x->file = nullptr;
    if (error)
        return FileSystemFailure(IDS_CLOSE_FILE, error);
    SetEntryAttributes(name,
                       kAttributeArchive | (entry.mode & kOwnerWrite ? 0 : kAttributeReadOnly));
    return kDone;
}

// A file or directory entry: its name checked, then shown to the observer or created.
CoreResult ExtractEntry(TarExtraction* x, const TarEntry& entry) {
    char* name = EntryName(x);
    FileNameHook(name);
    while (*name == '/')
        ++name;
    bool directory;
    unsigned length = StrLength(name);
    if (entry.type == 0 || entry.type == '0')
        directory = length > 0 && name[length - 1] == '/';
    else if (entry.type == '5')
        directory = true;
    else
        return BadData();
    if (directory) {
        while (length > 1 && name[length - 1] == '/')
            name[--length] = 0;
    }
    if (!SafeEntryName(name))
        return BadData();

    if (extraction.tarObserver &&
        extraction.tarObserver(name, directory, directory ? 0 : entry.size, entry.mode,
                               entry.mtime))
        return SkipEntryData(directory ? 0 : entry.size);
    if (!directory)
        return ExtractFile(x, name, entry);
    SystemError error = CreateDirectoryEntry(name);
    if (error)
        return FileSystemFailure(IDS_CREATE_DIR, error);
    SetEntryAttributes(name, entry.mode & kOwnerWrite ? 0 : kAttributeReadOnly);
    return kDone;
}

} // namespace

// An entry must land inside the extraction directory: no empty name, no root, drive, stream or
// device prefix, no ".." component and no device name, with "/" and "\" both separators. Control
// characters, which no Windows name may hold, are refused as well: they could also forge what a
// listing shows. Names are UTF-8, and only well-formed UTF-8 passes: in it every byte below 0x80
// is that character and nothing else, so the ASCII rules below see every "." "/" "\" and ":"
// that Windows will see once the name is UTF-16, and an overlong form cannot smuggle one past
// them.
bool SafeEntryName(const char* name) {
    if (name[0] == 0 || name[0] == '\\' || !utf8::IsValid(name, StrLength(name)))
        return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        char c = *p;
        if (c == ':' || (c > 0 && c < 0x20))
            return false;
        if (c == '/' || c == '\\' || c == 0) {
            unsigned length = static_cast<unsigned>(p - component);
            if (IsParentReference(component, length))
                return false;
            if (IsDeviceName(component, length))
                return false;
            if (c == 0)
                return true;
            component = p + 1;
        }
    }
}

u32 ParseOctalField(unsigned width, const char* field) {
    unsigned i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    if (i == width)
        return kOctalInvalid;
    u32 value = 0;
    while (i < width && field[i] >= '0' && field[i] <= '7') {
        // The next digit would carry past 32 bits: the value is not one we can hold.
        if (value > 0x1FFFFFFFu)
            return kOctalInvalid;
        value = value * 8 + static_cast<u32>(field[i] - '0');
        ++i;
    }
    if (i < width && field[i] != 0 && field[i] != ' ')
        return kOctalInvalid;
    return value;
}

void UnixTimeToFileTime(u32 mtime, u32* low, u32* high) {
    u64 time = static_cast<u64>(mtime) * 10000000u + 116444736000000000ull;
    *low = static_cast<u32>(time);
    *high = static_cast<u32>(time >> 32);
}

CoreResult ExtractTar() {
    TarExtraction x;
    x.longName = nullptr;
    x.longNamePending = false;
    x.copyBuffer = nullptr;
    x.file = nullptr;
    TarEntry entry = {};
    CoreResult result;
    do {
        result = ReadTarHeader(x.header, &entry);
        if (result == kDone)
            result = entry.type == 'L' ? ReadLongName(&x, entry.size) : ExtractEntry(&x, entry);
    } while (result == kDone);
    if (x.file)
        CloseFileEntry(x.file);
    FreeMemory(x.copyBuffer);
    FreeMemory(x.longName);
    return result == kStreamEnded ? kDone : result;
}
