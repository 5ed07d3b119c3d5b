// The xz decoder against liblzma: the input is an xz payload (streams and padding, as the stub
// reads it) behind one byte that chooses the read size. Wherever liblzma decodes the input to its
// end, the core must give the same bytes and no message, unless it refused a feature the stub
// leaves out (a check other than none, CRC-32 and CRC-64; a filter other than LZMA2 behind an
// optional x86 filter), which the harness confirms with liblzma's own parse of the header. Wherever
// liblzma refuses the input, the core must refuse it too, with exactly one message.
#include <lzma.h>

#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "xz_decoder.h"

namespace {

// Output beyond this is not compared (a few bytes of LZMA make megabytes of zeros).
constexpr size_t kOutputCap = 1u << 20;

struct Decode {
    unsigned failed = 0;
    unsigned message = 0;
    bool capped = false;
    std::vector<uint8_t> output;
    const uint8_t* failedAt = nullptr; // the decoder's container position at a failure
    uint32_t checkType = 0;
};

void DecodeWithCore(const uint8_t* input, size_t size, unsigned readSize, Decode& run) {
    static uint8_t buffer[65536];
    StartRun();
    run.output.clear();
    run.capped = false;
    XzDecoder* decoder = nullptr;
    run.failed = XzOpen(&decoder, input, static_cast<u32>(size));
    while (!run.failed && !XzEnded(decoder)) {
        unsigned produced = 0;
        run.failed = XzRead(decoder, buffer, readSize, &produced);
        if (produced > readSize || (!run.failed && !XzEnded(decoder) && produced + 4 < readSize))
            abort(); // past the buffer, or short before the end
        run.output.insert(run.output.end(), buffer, buffer + produced);
        if (run.output.size() > kOutputCap) {
            run.capped = true;
            break;
        }
    }
    if (decoder) {
        run.failedAt = decoder->cursor;
        run.checkType = decoder->checkType;
    }
    XzClose(decoder);
    run.message = hostSeam.reports.empty() ? 0 : hostSeam.reports[0].textId;
    CheckOneMessage(run.failed);
}

// liblzma over the same bytes, with a memory limit that admits the stub's largest dictionary and
// no larger one. True when it decoded everything; *capped when it was stopped at the cap.
bool DecodeWithLiblzma(const uint8_t* input, size_t size, std::vector<uint8_t>* output,
                       bool* capped) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, kXzDictionaryLimit + (1u << 20), LZMA_CONCATENATED) != LZMA_OK)
        abort();
    stream.next_in = input;
    stream.avail_in = size;
    static uint8_t chunk[65536];
    lzma_ret ret;
    *capped = false;
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        ret = lzma_code(&stream, LZMA_FINISH);
        output->insert(output->end(), chunk, stream.next_out);
        if (output->size() > kOutputCap) {
            *capped = true;
            break;
        }
    } while (ret == LZMA_OK);
    lzma_end(&stream);
    return ret == LZMA_STREAM_END;
}

// Whether the core's refusal of a method is one the stub means: the stream's check, or the filter
// chain of the block header at header, as liblzma reads it.
bool RefusalIsMeant(const Decode& ours, const uint8_t* end) {
    if (ours.checkType != 0 && ours.checkType != 1 && ours.checkType != 4)
        return true;
    const uint8_t* header = ours.failedAt;
    if (!header || header >= end || *header == 0)
        return false;
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = static_cast<lzma_check>(ours.checkType);
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(*header);
    if (block.header_size > static_cast<size_t>(end - header) ||
        lzma_block_header_decode(&block, nullptr, header) != LZMA_OK)
        return false;
    size_t count = 0;
    while (filters[count].id != LZMA_VLI_UNKNOWN)
        ++count;
    bool supported = filters[count - 1].id == LZMA_FILTER_LZMA2 &&
                     (count == 1 || (count == 2 && filters[0].id == LZMA_FILTER_X86));
    for (size_t i = 0; i < count; ++i)
        free(filters[i].options);
    return !supported;
}

[[noreturn]] void Disagree(const char* what, const Decode& ours, bool liblzmaAccepted,
                           const std::vector<uint8_t>& other) {
    fprintf(stderr, "%s: core message %u (%zu bytes), liblzma %s (%zu bytes)\n", what, ours.message,
            ours.output.size(), liblzmaAccepted ? "accepted" : "refused", other.size());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const unsigned kReadSizes[] = {32768, 16, 17, 4099, 65536, 100, 1000, 21};
    unsigned readSize = kReadSizes[data[0] % 8];
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
    memcpy(input.get(), data, size);

    static Decode ours;
    DecodeWithCore(input.get(), size, readSize, ours);
    static std::vector<uint8_t> reference;
    reference.clear();
    bool referenceCapped = false;
    bool accepted = DecodeWithLiblzma(input.get(), size, &reference, &referenceCapped);
    if (ours.capped || referenceCapped) {
        size_t common = std::min(ours.output.size(), reference.size());
        if (memcmp(ours.output.data(), reference.data(), common) != 0)
            Disagree("output before the cap", ours, accepted, reference);
        return 0;
    }
    if (accepted) {
        if (ours.failed && ours.message == IDS_BAD_METHOD &&
            RefusalIsMeant(ours, input.get() + size))
            return 0;
        if (ours.failed || ours.output != reference)
            Disagree("accepted by liblzma", ours, accepted, reference);
    } else if (!ours.failed) {
        Disagree("refused by liblzma", ours, accepted, reference);
    }
    return 0;
}
