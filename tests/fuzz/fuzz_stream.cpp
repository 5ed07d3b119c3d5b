// DEFLATE data, stream and trailer: the input is the bytes after a gzip header; its first byte
// chooses the read size, so that window-fulls end at every position. A wrong decode must not pass
// as a mere CRC message: every input is decoded by the fast path and by the careful byte-at-a-time
// path, which must agree on every byte and on the message, and wherever zlib decodes the DEFLATE
// data to their end and a trailer follows, the core must give the same bytes and fail, if at all,
// only on the trailer.
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "fuzz_support.h"

namespace {

struct Decode {
    unsigned failed = 0;
    unsigned message = 0; // the reported text, 0 when none
    std::vector<uint8_t> output;
};

// The runs' outputs are kept between inputs so that their storage is reused: most of an input's
// time would otherwise go to growing and faulting in fresh vectors of up to a few megabytes.
void DecodeWithCore(const uint8_t* input, size_t size, unsigned readSize, bool fastPath,
                    Decode& run) {
    static uint8_t buffer[65536];
    StartRun();
    decoderFastPath = fastPath;
    run.output.clear();
    run.message = 0;
    run.failed = OpenStream(input, static_cast<u32>(size));
    if (!run.failed) {
        unsigned result;
        while ((result = ReadStream(readSize, buffer)) == 0)
            run.output.insert(run.output.end(), buffer, buffer + readSize);
        if (result == kStreamEnded) {
            // Everything decoded was delivered before the end was reported.
            size_t last = extraction.totalOut - run.output.size();
            run.output.insert(run.output.end(), buffer, buffer + last);
            run.failed = FinishStream();
        } else {
            run.failed = 1;
        }
    }
    run.message = hostSeam.reports.empty() ? 0 : hostSeam.reports[0].textId;
    CheckOneMessage(run.failed);
    decoderFastPath = true;
}

// zlib's raw inflate over the same bytes; true with its output when the DEFLATE data end and a
// whole 8-byte trailer follows them (without one, the core rightly reports an early end).
bool DecodeWithZlib(const uint8_t* input, size_t size, std::vector<uint8_t>* output) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<uint8_t*>(input);
    z.avail_in = static_cast<uInt>(size);
    uint8_t chunk[65536];
    int status;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        output->insert(output->end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (status == Z_OK && output->size() < (64u << 20));
    inflateEnd(&z);
    return status == Z_STREAM_END && z.avail_in >= 8;
}

// Says what differed, for the one who reads the crash report, and stops.
[[noreturn]] void Disagree(const char* what, const Decode& ours, unsigned otherMessage,
                           const std::vector<uint8_t>& other) {
    fprintf(stderr, "%s disagree: message %u (%zu bytes) against %u (%zu bytes)\n", what,
            ours.message, ours.output.size(), otherMessage, other.size());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const unsigned kReadSizes[] = {512, 1, 3, 51200, 32768, 4099, 65536, 7};
    unsigned readSize = kReadSizes[data[0] % 8];
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
    memcpy(input.get(), data, size);

    static Decode fast, careful;
    DecodeWithCore(input.get(), size, readSize, true, fast);
    DecodeWithCore(input.get(), size, readSize, false, careful);
    if (fast.failed != careful.failed || fast.message != careful.message ||
        fast.output != careful.output)
        Disagree("fast and careful paths", fast, careful.message, careful.output);

    static std::vector<uint8_t> reference;
    reference.clear();
    if (DecodeWithZlib(input.get(), size, &reference)) {
        if (fast.output != reference ||
            (fast.failed && fast.message != IDS_CRC_ERROR && fast.message != IDS_BAD_LENGTH))
            Disagree("the core and zlib", fast, 0, reference);
    }
    return 0;
}
