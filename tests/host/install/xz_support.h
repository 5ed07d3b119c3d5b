// Helpers for the xz decoder's tests: liblzma as the encoder and the oracle, a writer of the
// container's fields for streams liblzma's encoders would not make, and runs of the core's
// decoder over exactly-sized copies so that AddressSanitizer sees any read past the end.
#pragma once

#include <lzma.h>

#include "support.h"
#include "xz_decoder.h"

// liblzma's stream encoder with the given filter chain (x86 in front when branch), one block.
inline Bytes LzmaEncode(const Bytes& input, uint32_t preset, lzma_check check, bool branch) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, preset);
    lzma_filter filters[3];
    unsigned n = 0;
    if (branch)
        filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    Bytes out(lzma_stream_buffer_bound(input.size()));
    size_t size = 0;
    lzma_ret ret = lzma_stream_buffer_encode(filters, check, nullptr, input.data(), input.size(),
                                             out.data(), &size, out.size());
    if (ret != LZMA_OK)
        throw std::runtime_error("lzma_stream_buffer_encode failed");
    out.resize(size);
    return out;
}

// liblzma's streaming encoder, a new block every blockSize input bytes (LZMA_FULL_FLUSH: the
// block headers state no sizes).
inline Bytes LzmaEncodeBlocks(const Bytes& input, uint32_t preset, lzma_check check,
                              size_t blockSize) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&stream, preset, check) != LZMA_OK)
        throw std::runtime_error("lzma_easy_encoder failed");
    Bytes out(lzma_stream_buffer_bound(input.size()) + 1024 * (input.size() / blockSize + 1));
    stream.next_out = out.data();
    stream.avail_out = out.size();
    size_t at = 0;
    for (;;) {
        size_t take = std::min(blockSize, input.size() - at);
        stream.next_in = input.data() + at;
        stream.avail_in = take;
        at += take;
        lzma_action action = at < input.size() ? LZMA_FULL_FLUSH : LZMA_FINISH;
        lzma_ret ret;
        do
            ret = lzma_code(&stream, action);
        while (ret == LZMA_OK);
        if (action == LZMA_FINISH)
            break;
    }
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

// liblzma's multi-threaded encoder (one thread): blocks of blockSize bytes whose headers state
// both sizes.
inline Bytes LzmaEncodeSizedBlocks(const Bytes& input, uint32_t preset, lzma_check check,
                                   uint64_t blockSize) {
    lzma_mt options{};
    options.threads = 1;
    options.block_size = blockSize;
    options.preset = preset;
    options.check = check;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_encoder_mt(&stream, &options) != LZMA_OK)
        throw std::runtime_error("lzma_stream_encoder_mt failed");
    Bytes out(lzma_stream_buffer_bound(input.size()) + 1024 * (input.size() / blockSize + 1));
    stream.next_in = input.data();
    stream.avail_in = input.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

// Raw LZMA2 data (no container) with the preset's options, x86 in front when branch.
inline Bytes Lzma2Raw(const Bytes& input, uint32_t preset, bool branch = false) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, preset);
    lzma_filter filters[3];
    unsigned n = 0;
    if (branch)
        filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    Bytes out(input.size() + input.size() / 16 + 256);
    size_t size = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, input.data(), input.size(), out.data(), &size,
                               out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_raw_buffer_encode failed");
    out.resize(size);
    return out;
}

// What liblzma makes of a payload (concatenated streams with padding, as the stub reads them).
struct OracleRun {
    bool accepted = false;
    Bytes output;
};

inline OracleRun LiblzmaDecode(const Bytes& input) {
    OracleRun run;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
        return run;
    stream.next_in = input.data();
    stream.avail_in = input.size();
    uint8_t buffer[65536];
    lzma_ret ret;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        ret = lzma_code(&stream, LZMA_FINISH);
        run.output.insert(run.output.end(), buffer, stream.next_out);
    } while (ret == LZMA_OK);
    run.accepted = ret == LZMA_STREAM_END;
    lzma_end(&stream);
    return run;
}

// One run of the core's decoder: reads of readSize bytes until the payload ends or fails.
struct XzRun {
    bool opened = false;
    bool ended = false;
    Bytes output;
    std::vector<HostReport> reports;
    long liveAllocationsAtEnd = 0; // before XzClose

    unsigned Message() const {
        return reports.size() == 1 ? reports[0].textId : (reports.empty() ? 0 : 1);
    }
    bool Succeeded() const { return opened && ended && reports.empty(); }
};

inline XzRun RunXz(const Bytes& data, unsigned readSize = 32768) {
    XzRun run;
    HostResetAll();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() ? data.size() : 1]);
    std::copy(data.begin(), data.end(), copy.get());
    XzDecoder* decoder = nullptr;
    long liveBefore = hostSeam.liveAllocations;
    if (XzOpen(&decoder, copy.get(), static_cast<u32>(data.size())) == 0) {
        run.opened = true;
        Bytes buffer(readSize);
        for (;;) {
            unsigned produced = 0;
            unsigned result = XzRead(decoder, buffer.data(), readSize, &produced);
            if (produced > readSize)
                throw std::runtime_error("XzRead wrote past its buffer");
            run.output.insert(run.output.end(), buffer.begin(), buffer.begin() + produced);
            if (result)
                break;
            if (XzEnded(decoder)) {
                run.ended = true;
                break;
            }
            if (produced + 4 < readSize)
                throw std::runtime_error("XzRead stopped short before the end");
        }
    }
    run.liveAllocationsAtEnd = hostSeam.liveAllocations - liveBefore;
    XzClose(decoder);
    run.reports = hostSeam.reports;
    return run;
}

// ---- A writer of the container's fields ---------------------------------------------------------
inline void PutLe(Bytes& out, uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutVli(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

inline uint32_t Crc32Of(const uint8_t* data, size_t size) {
    return lzma_crc32(data, size, 0);
}

// Recomputes the CRC-32 of [from, to) stored at crcAt after a test changed a field.
inline void FixCrc32(Bytes& stream, size_t from, size_t to, size_t crcAt) {
    uint32_t crc = Crc32Of(stream.data() + from, to - from);
    for (unsigned i = 0; i < 4; ++i)
        stream[crcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
}

struct BlockSpec {
    Bytes lzma2;                     // raw LZMA2 data
    Bytes uncompressed;              // what it decodes to (for the check and the index)
    uint8_t dictionaryProperty = 16; // 1 MiB
    bool statesSizes = false;
    bool branch = false;
};

struct StreamLayout {
    std::vector<size_t> blockHeaderAt; // offsets of the block headers
    size_t indexAt = 0;
    size_t footerAt = 0;
};

// A stream of the given blocks with check id checkType (0, 1 or 4), laid out as the format says.
inline Bytes WriteStream(const std::vector<BlockSpec>& blocks, uint8_t checkType,
                         StreamLayout* layout = nullptr) {
    Bytes out = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, checkType};
    PutLe(out, Crc32Of(out.data() + 6, 2), 4);
    std::vector<std::pair<uint64_t, uint64_t>> records;
    for (const BlockSpec& block : blocks) {
        size_t at = out.size();
        if (layout)
            layout->blockHeaderAt.push_back(at);
        Bytes header = {
            0, static_cast<uint8_t>((block.branch ? 1 : 0) | (block.statesSizes ? 0xC0 : 0))};
        if (block.statesSizes) {
            PutVli(header, block.lzma2.size());
            PutVli(header, block.uncompressed.size());
        }
        if (block.branch) {
            header.push_back(0x04);
            header.push_back(0x00);
        }
        header.push_back(0x21);
        header.push_back(0x01);
        header.push_back(block.dictionaryProperty);
        while ((header.size() + 4) % 4)
            header.push_back(0);
        header[0] = static_cast<uint8_t>((header.size() + 4) / 4 - 1);
        PutLe(header, Crc32Of(header.data(), header.size()), 4);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), block.lzma2.begin(), block.lzma2.end());
        while ((out.size() - at - header.size()) % 4)
            out.push_back(0);
        const Bytes& data = block.uncompressed;
        unsigned checkSize = checkType == 0 ? 0 : checkType == 1 ? 4 : 8;
        if (checkType == 1)
            PutLe(out, lzma_crc32(data.data(), data.size(), 0), 4);
        else if (checkType == 4)
            PutLe(out, lzma_crc64(data.data(), data.size(), 0), 8);
        records.push_back({header.size() + block.lzma2.size() + checkSize, data.size()});
    }
    size_t indexAt = out.size();
    if (layout)
        layout->indexAt = indexAt;
    out.push_back(0);
    PutVli(out, records.size());
    for (auto [unpadded, size] : records) {
        PutVli(out, unpadded);
        PutVli(out, size);
    }
    while ((out.size() - indexAt) % 4)
        out.push_back(0);
    PutLe(out, Crc32Of(out.data() + indexAt, out.size() - indexAt), 4);
    size_t footerAt = out.size();
    if (layout)
        layout->footerAt = footerAt;
    Bytes footer;
    PutLe(footer, (footerAt - indexAt) / 4 - 1, 4);
    footer.push_back(0x00);
    footer.push_back(checkType);
    PutLe(out, Crc32Of(footer.data(), footer.size()), 4);
    out.insert(out.end(), footer.begin(), footer.end());
    out.push_back('Y');
    out.push_back('Z');
    return out;
}
