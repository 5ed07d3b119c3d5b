// The package file as it is written: the stub, then the gzip member of the tar stream, into
// NAME.part, renamed to NAME once whole. The tar bytes arrive in pieces of any size. Up to
// kWholeBufferLimit of tar they are kept and compressed at once with libdeflate (its best levels
// make the smallest payloads); past it the payload is compressed as a stream with zlib, so that
// memory no longer grows with the folder.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PayloadWriter {
public:
    static constexpr uint64_t kWholeBufferLimit = 256ull << 20;
    // Neither stub maps a package of 4 GiB or more ("Maximal archive size reached.").
    static constexpr uint64_t kPackageLimit = 4ull << 30;

    // wholeBufferLimit: kWholeBufferLimit, or less to have a small payload streamed.
    PayloadWriter(std::string output, int level, uint64_t wholeBufferLimit = kWholeBufferLimit);
    ~PayloadWriter(); // removes the .part file unless Commit succeeded

    bool Begin(const std::vector<unsigned char>& stub); // creates NAME.part, writes the stub
    bool Write(const void* data, size_t size);          // tar bytes
    bool Finish();                                      // the rest of the gzip member
    bool Commit();                                      // closes, makes executable, renames

    const std::string& Error() const { return error_; }
    const std::string& PartPath() const { return part_; }
    uint64_t TarBytes() const { return tarBytes_; }
    uint64_t PackageBytes() const { return written_; }
    uint64_t StubBytes() const { return stubBytes_; }
    bool Streamed() const { return streaming_; }

private:
    bool StartStream();
    bool Deflate(const void* data, size_t size, int flush);
    bool Put(const void* data, size_t size);
    bool Failed(const std::string& what, int error);

    std::string output_, part_, error_;
    int level_;
    uint64_t wholeBufferLimit_;
    FILE* file_ = nullptr;
    std::vector<unsigned char> buffer_;
    bool streaming_ = false;
    z_stream zlib_{};
    uint64_t tarBytes_ = 0, written_ = 0, stubBytes_ = 0;
    bool committed_ = false;
};
