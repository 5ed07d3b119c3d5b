#include "payload_writer.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

PayloadWriter::PayloadWriter(std::string output, Compression compression, int level,
                             uint64_t wholeBufferLimit)
    : output_(std::move(output)), part_(output_ + ".part"), compression_(compression),
      level_(level), wholeBufferLimit_(wholeBufferLimit) {}

PayloadWriter::~PayloadWriter() {
    if (streaming_)
        deflateEnd(&zlib_);
    lzma_end(&xz_);
    if (file_)
        fclose(file_);
    if (!committed_ && !part_.empty())
        unlink(part_.c_str());
}

bool PayloadWriter::Failed(const std::string& what, int error) {
    error_ = what + (error ? std::string(": ") + strerror(error) : std::string());
    return false;
}

bool PayloadWriter::Put(const void* data, size_t size) {
    if (written_ + size >= kPackageLimit)
        return Failed("the package would reach 4 GiB (4,294,967,296 bytes), which no stub maps; "
                      "split the folder into smaller packages",
                      0);
    if (size && fwrite(data, 1, size, file_) != size)
        return Failed("cannot write " + part_, errno);
    written_ += size;
    return true;
}

bool PayloadWriter::Begin(const std::vector<unsigned char>& stub) {
    file_ = fopen(part_.c_str(), "wb");
    if (!file_)
        return Failed("cannot write " + part_, errno);
    stubBytes_ = stub.size();
    return Put(stub.data(), stub.size());
}

// zlib's gzip member: time 0 and no name, as libdeflate writes it, so that a package does not
// depend on when it was made.
bool PayloadWriter::StartStream() {
    int level = level_ > 9 ? 9 : level_;
    if (deflateInit2(&zlib_, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return Failed("cannot start the compressor", 0);
    streaming_ = true;
    bool ok = Deflate(buffer_.data(), buffer_.size(), Z_NO_FLUSH);
    std::vector<unsigned char>().swap(buffer_);
    return ok;
}

bool PayloadWriter::Deflate(const void* data, size_t size, int flush) {
    unsigned char out[1 << 16];
    const unsigned char* next = static_cast<const unsigned char*>(data);
    // avail_in is 32 bits: feed at most 1 GiB at a time.
    do {
        size_t piece = size < (1u << 30) ? size : (1u << 30);
        zlib_.next_in = const_cast<unsigned char*>(next);
        zlib_.avail_in = static_cast<uInt>(piece);
        int pieceFlush = piece == size ? flush : Z_NO_FLUSH;
        int status;
        do {
            zlib_.next_out = out;
            zlib_.avail_out = sizeof out;
            status = deflate(&zlib_, pieceFlush);
            if (status == Z_STREAM_ERROR)
                return Failed("the compressor failed", 0);
            if (!Put(out, sizeof out - zlib_.avail_out))
                return false;
        } while (zlib_.avail_out == 0 || (pieceFlush == Z_FINISH && status != Z_STREAM_END));
        next += piece;
        size -= piece;
    } while (size > 0);
    return true;
}

bool PayloadWriter::Write(const void* data, size_t size) {
    tarBytes_ += size;
    if (compression_ == Compression::kXz) {
        if (blockOpen_)
            return EncodeXz(data, size, LZMA_RUN);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        buffer_.insert(buffer_.end(), p, p + size);
        // A run that outgrows the largest dictionary gets it: the rest of the run is encoded as
        // it comes.
        uint64_t runLimit = std::min<uint64_t>(wholeBufferLimit_, kXzDictionaryLimit);
        return buffer_.size() < runLimit || StartBlock();
    }
    if (streaming_)
        return Deflate(data, size, Z_NO_FLUSH);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
    return buffer_.size() <= wholeBufferLimit_ || StartStream();
}

bool PayloadWriter::Finish() {
    return compression_ == Compression::kXz ? FinishXz() : FinishGzip();
}

bool PayloadWriter::FinishGzip() {
    if (streaming_)
        return Deflate(nullptr, 0, Z_FINISH);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level_);
    if (!compressor)
        return Failed("cannot make a compressor at level " + std::to_string(level_), 0);
    size_t bound = libdeflate_gzip_compress_bound(compressor, buffer_.size());
    std::vector<unsigned char> gzip(bound);
    size_t size =
        libdeflate_gzip_compress(compressor, buffer_.data(), buffer_.size(), gzip.data(), bound);
    libdeflate_free_compressor(compressor);
    std::vector<unsigned char>().swap(buffer_);
    if (size == 0)
        return Failed("compression failed", 0);
    return Put(gzip.data(), size);
}

bool PayloadWriter::Commit() {
    FILE* file = file_;
    file_ = nullptr;
    if (fclose(file) != 0)
        return Failed("cannot write " + part_, errno);
    if (chmod(part_.c_str(), 0755) != 0 || rename(part_.c_str(), output_.c_str()) != 0)
        return Failed("cannot write " + output_, errno);
    committed_ = true;
    return true;
}

namespace {

// The filter chain of a block: the x86 branch filter for code, then LZMA2 at the preset with the
// dictionary given. The preset's literal and position bits stay: other settings made larger
// payloads (4 literal bits and no position bits on source text, 2 position bits on DLLs).
struct BlockFilters {
    lzma_options_lzma lzma{};
    lzma_filter chain[3]{};
};

bool MakeBlockFilters(RunKind kind, int preset, uint32_t dictionary, BlockFilters* filters) {
    if (lzma_lzma_preset(&filters->lzma, static_cast<uint32_t>(preset) | LZMA_PRESET_EXTREME))
        return false;
    filters->lzma.dict_size = std::max<uint32_t>(dictionary, LZMA_DICT_SIZE_MIN);
    lzma_filter* next = filters->chain;
    if (kind == RunKind::kX86Code)
        *next++ = {LZMA_FILTER_X86, nullptr};
    *next++ = {LZMA_FILTER_LZMA2, &filters->lzma};
    *next = {LZMA_VLI_UNKNOWN, nullptr};
    return true;
}

} // namespace

// The block of the current run, its dictionary the size of what is kept of the run (at most the
// limit): the first starts the stream, the others change the chain between blocks.
bool PayloadWriter::StartBlock() {
    uint64_t kept = buffer_.size();
    BlockFilters filters;
    if (!MakeBlockFilters(run_, level_,
                          static_cast<uint32_t>(std::min<uint64_t>(kept, kXzDictionaryLimit)),
                          &filters))
        return Failed("no xz preset " + std::to_string(level_), 0);
    lzma_ret started = xzStarted_ ? lzma_filters_update(&xz_, filters.chain)
                                  : lzma_stream_encoder(&xz_, filters.chain, LZMA_CHECK_CRC32);
    if (started != LZMA_OK)
        return Failed(
            "cannot start the xz compressor (liblzma error " + std::to_string(started) + ")", 0);
    xzStarted_ = true;
    blockOpen_ = true;
    ++xzBlocks_;
    bool ok = EncodeXz(buffer_.data(), buffer_.size(), LZMA_RUN);
    std::vector<unsigned char>().swap(buffer_);
    return ok;
}

bool PayloadWriter::EncodeXz(const void* data, size_t size, lzma_action action) {
    unsigned char out[1 << 16];
    xz_.next_in = static_cast<const uint8_t*>(data);
    xz_.avail_in = size;
    lzma_ret status;
    do {
        xz_.next_out = out;
        xz_.avail_out = sizeof out;
        status = lzma_code(&xz_, action);
        if (status != LZMA_OK && status != LZMA_STREAM_END)
            return Failed(status == LZMA_MEM_ERROR ? "the xz compressor ran out of memory"
                                                   : "the xz compressor failed",
                          0);
        if (!Put(out, sizeof out - xz_.avail_out))
            return false;
    } while (xz_.avail_out == 0 || (action != LZMA_RUN && status != LZMA_STREAM_END));
    return true;
}

// Closes the current run's block: the next run starts a block with its own chain.
bool PayloadWriter::EndRun() {
    if (!blockOpen_ && !buffer_.empty() && !StartBlock())
        return false;
    if (!blockOpen_)
        return true;
    blockOpen_ = false;
    return EncodeXz(nullptr, 0, LZMA_FULL_FLUSH);
}

bool PayloadWriter::StartRun(RunKind kind) {
    if (compression_ != Compression::kXz || kind == run_)
        return true;
    bool ok = EndRun();
    run_ = kind;
    return ok;
}

bool PayloadWriter::FinishXz() {
    // An empty tar still makes a whole stream, of no blocks.
    if (!EndRun() || (!xzStarted_ && !StartBlock()))
        return false;
    return EncodeXz(nullptr, 0, LZMA_FINISH);
}
