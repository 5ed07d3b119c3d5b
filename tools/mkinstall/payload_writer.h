// The package file as it is written: the stub, then the payload holding the tar stream, into
// NAME.part, renamed to NAME once whole. The tar bytes arrive in pieces of any size.
//
// gzip (the default): up to kWholeBufferLimit of tar the bytes are kept and compressed at once with
// libdeflate (its best levels make the smallest payloads); past it the payload is compressed as a
// stream with zlib, so that memory no longer grows with the folder.
//
// xz: one stream of LZMA2 blocks with CRC-32 checks, made by liblzma. The tar comes in runs of one
// kind (StartRun): a run of x86 code is its own block behind the x86 branch filter, which turns
// relative call and jump targets into absolute ones that repeat. A run is kept until it ends or
// fills the largest dictionary the stub accepts, so that its block's dictionary is no larger
// than its bytes: the stub allocates what the block header asks for.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class Compression { kGzip, kXz };

// What the bytes of a run of tar entries are, for the xz block that holds them.
enum class RunKind { kData, kX86Code };

class PayloadWriter {
  public:
    static constexpr uint64_t kWholeBufferLimit = 256ull << 20;
    // Neither stub maps a package of 4 GiB or more ("Maximal archive size reached.").
    static constexpr uint64_t kPackageLimit = 4ull << 30;
    // The largest LZMA2 dictionary the stub allocates (its decoder refuses larger ones).
    static constexpr uint32_t kXzDictionaryLimit = 64u << 20;

    // level: libdeflate's 0..12 for gzip, the xz preset 0..9 for xz. wholeBufferLimit:
    // kWholeBufferLimit, or less to have a small payload streamed (for xz: a run's block started
    // before the run ends).
    PayloadWriter(std::string output, Compression compression, int level,
                  uint64_t wholeBufferLimit = kWholeBufferLimit);
    ~PayloadWriter(); // removes the .part file unless Commit succeeded

    bool Begin(const std::vector<unsigned char>& stub); // creates NAME.part, writes the stub
    bool StartRun(RunKind kind); // the tar bytes that follow are of this kind (xz only)
    bool Write(const void* data, size_t size); // tar bytes
    bool Finish();                             // the rest of the payload
    bool Commit();                             // closes, makes executable, renames

    const std::string& Error() const { return error_; }
    const std::string& PartPath() const { return part_; }
    uint64_t TarBytes() const { return tarBytes_; }
    uint64_t PackageBytes() const { return written_; }
    uint64_t StubBytes() const { return stubBytes_; }
    bool Streamed() const { return streaming_; }
    unsigned XzBlocks() const { return xzBlocks_; }

  private:
    bool StartStream();
    bool Deflate(const void* data, size_t size, int flush);
    bool FinishGzip();
    bool StartBlock();
    bool EncodeXz(const void* data, size_t size, lzma_action action);
    bool EndRun();
    bool FinishXz();
    bool Put(const void* data, size_t size);
    bool Failed(const std::string& what, int error);

    std::string output_, part_, error_;
    Compression compression_;
    int level_;
    uint64_t wholeBufferLimit_;
    FILE* file_ = nullptr;
    std::vector<unsigned char> buffer_;
    bool streaming_ = false;
    z_stream zlib_{};
    lzma_stream xz_ = LZMA_STREAM_INIT;
    bool xzStarted_ = false; // the stream encoder exists
    bool blockOpen_ = false; // the current run's block is being encoded
    RunKind run_ = RunKind::kData;
    unsigned xzBlocks_ = 0;
    uint64_t tarBytes_ = 0, written_ = 0, stubBytes_ = 0;
    bool committed_ = false;
};
