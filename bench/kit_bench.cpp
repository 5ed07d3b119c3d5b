// Decode throughput of install's core against zlib and libdeflate on one generated corpus (mixed
// text and binary, gzip -9, at least 100 MB), in one run. Prints MB/s of output and the ratios of
// user time (core / other): at most 1.0 means the core is at least as fast.
//
// Second round (core/libdeflate from 2.2 to about 1.3 on x86-64, 2.4 to about 1.55 on i686; each
// step measured against the one before in alternating runs, ratios of user time):
// - The window-full handed out before kept just below the current one (a 32 KiB copy per window):
//   a match's source is always one piece, and word copies may write past a match's end into
//   bytes not yet decoded, or into slack behind the window. With four unconditional words for
//   matches up to 32 bytes, a byte fill for distance 1, and several first-level literals per
//   refill (five on 64-bit targets, one on 32-bit) with the next entry looked up before the
//   literal is stored: -15%.
// - Table entries read as one 32-bit word (bits in the low byte) instead of three fields: one
//   register instead of three in a loop that spilled; a length's or distance's extra bits taken
//   with its code in one shift; the progress threshold folded into the input bound of the inner
//   loop, Cancel looked at when the fast path starts and after the progress hook: -17%.
// - The fast path compiled a second time with BMI2 (shifts and masks by a register without CL),
//   chosen by CPUID on x86-64: -6% (i686 keeps one compilation: the stub's size).
// - CRC-32 by carry-less multiplication where the processor has it (four 16-byte lanes folded on
//   x86-64, one on i686; the last 16 bytes by table): the CRC went from ~11% of the time to ~1.5%
//   on x86-64; on i686 core/libdeflate 1.56 -> 1.52 (one lane, ~350 bytes of code).
// - One test sends the common case (a length) on, where links, long literals, the end of the
//   block and invalid codes used to be told apart first; a block without distance codes gets a
//   one-entry table that rejects every match instead of a null test per match: -2%.
// - The fast path running to the window's end, a match that does not fit cut there and left
//   pending as the careful path leaves it: the careful path no longer decodes the last 258 bytes
//   of every window-full: -2%.
// Tried and dropped in this round:
// - An 8-bit first-level distance table (6 today): no difference measurable. An 11-bit
//   literal/length table: -2% on the first round's code, less than the cost of building a
//   second table per block, which the careful path would need (its refill widths decide where a
//   damaged stream is reported, so they stay).
// - Counting how many symbols certainly stay within the window and input bounds and running that
//   many without testing the bounds: no difference measurable.
// - Three literals per refill on 32-bit targets (a refill inside the run when fewer than 9 bits are
//   left) instead of one: no difference measurable on i686.
// - CRC folding one block at a time (as i686 has it, ~220 bytes less code) on x86-64: +3..5%.
// Left: BuildHuffmanTable is ~4% of the time, the dynamic header read through the careful refill
// ~2%, the history copy and the reader's copy ~2%.
//
// Third round, i686 only (core/libdeflate 1.49 -> about 1.38, best of four interleaved runs on a
// loaded machine; the x86-64 fast path compiles to the same instructions as before):
// - The literal of a 32-bit refill decoded in a loop of its own over a run of literals: the
//   register allocator gives that loop the registers instead of the match path: -2%.
// - Extra-bit masks read from a small table instead of built with a shift, which took the shift
//   register from the bit buffer's shifts; the never-needed refill before a length's extra bits
//   dropped (a 32-bit refill holds a whole length): -3%.
// - One unconditional refill before the distance and, after it, a refill only when the distance's
//   code and extra bits are not all held, instead of two tests against worst cases: more
//   instructions, a quarter fewer mispredicted branches in the fast path: -6%.
// - Matches at a distance of 8 or more copy 16 bytes before the loop instead of 32: -1%.
// Tried and dropped: the bit count kept in a byte of a word from which whole entries are subtracted
// (no byte to take out of the entry first): the allocator then spilled the bit buffer, +8%
// instructions. An unconditional refill before the next literal's lookup: more instructions than
// the mispredictions it saves. The fast path at -O2 instead of -O3: 11% fewer instructions, 1-3%
// faster in time, but no single -O3 option accounts for it and the stub is built -Os anyway.
// Left on i686: about a fifth of the fast path's branches that mispredict test whether a
// literal/length code is longer than the 9-bit first level.
// Tried and dropped after: an 11-bit first level for the fast path alone on 32-bit targets, filled
// per block from the 9-bit table (codes ending within 11 bits merged, longer ones, the end of the
// block and invalid codes kept as links into it; 8 KiB static). callgrind, 10 MB: fast path -2.2%
// instructions, the fill +1.9% (a second walk of the code instead: +2.5%), branch misses +3%;
// user time in three interleaved runs each (load 4.6-5.6), best core/libdeflate 1.341 before,
// 1.330 after, within the noise; with an unconditional refill after the distance, 14% fewer
// branch misses but 4% more instructions, 1.347.
//
// Fourth round, i686 (core user time 0.292-0.299 s -> 0.271-0.280 s in alternating runs of this
// program, load 5-6, core/libdeflate 1.371-1.434 -> 1.315-1.405 there, libdeflate's own time
// varying 0.199-0.214 s; x86-64 unchanged at 0.230 s):
// - The table builder steps to the next bit-reversed code with one count of leading zeros instead
//   of a loop over the code's lowest ones, whose exit mispredicted about once per code. callgrind,
//   10 MB: the builder's mispredicted branches 136K -> 53K, all of them 1.45M -> 1.36M.
// - The CRC folds four blocks at a time on 32-bit builds too: 3.8% of the samples -> 1.5% (perf,
//   cpu-clock); the stubs' code +224..256 bytes.
// Together, core/libdeflate in 8 and 10 alternating runs of 3 rounds each (load 2-6): mean
// 1.357 -> 1.317 and 1.382 -> 1.323.
// Tried and dropped: the 11-bit first level once more, filled per block from the block's table by
// doubling (for fixed blocks too, so that the fast path's mask is a constant): the fast path's
// mispredicted branches -17% (-20% with an unconditional refill after the distance: a test against
// 11 bits mispredicts half the time), its instructions +1.7%, user time the same (best 0.2734 s
// both). A literal run's bound (input and window) computed once per run instead of two tests per
// literal: under 0.5%.
// Left: BuildHuffmanTable ~3% (its replication loop, counting and sorting), the history copy and
// the reader's copy ~2%.
//
// Fifth round (core/libdeflate in alternating runs of this program, 15 rounds each, machine idle:
// i686 1.325-1.364 -> 1.293-1.320, core 0.279-0.285 s -> 0.271-0.277 s; x86-64 1.247-1.287 ->
// 1.157-1.250; the xz figures unchanged; the x86 stub's size unchanged):
// - decoder.cpp at -O2 instead of -O3 in optimised host builds: -2..3% on i686, where -O3's
//   unrolling and if-conversion lengthen the fast path and leave more of its state on the stack;
//   x86-64 the same or better. (The stubs build it -Os.)
// - The table builder's measuring walk no longer makes the entries it does not write.
// - A dynamic header that lies wholly before the input's end and before the byte where the
//   percentage changes is fetched without the careful refill's checks, its position noted once
//   at its end. With the builder: callgrind, 10 MB, the header with its tables 14.0M -> 11.7M
//   instructions. (A loop of its own for the first level's codes, and the header's refill inlined,
//   saved 0.9M more but cost the x86 stub 512 bytes.)
// Tried and dropped: the fast path's BMI2 compilation on i686 too (at -O3 and at -O2): no
// difference. A constant 9-bit literal mask: none. The 32-bit literal loop in assembly (26
// instructions, nothing spilled): 3% slower, the code around it allocated worse. One
// unconditional refill after a match standing for the next symbol's: 1.26M fewer branches per
// 10 MB, 4% fewer mispredicted, 12% slower (allocation again). Literals with codes longer than the
// first level resolved inside the literal loop: +6% instructions, as many mispredictions.
// -fira-loop-pressure, -fsched-pressure, -fno-tree-pre, -fno-gcse, -fno-pie: within the noise.
// Left on i686: the fast path is 92% of the core's time; a fifth of its mispredicted branches are
// literal/length codes longer than the 9-bit first level, and out and cursor live on the stack
// across the match path.
//
// Notes from the first round of tuning (decoder.cpp), on this corpus, gcc -O3, x86-64:
// - One word-wide refill per symbol on 64-bit targets (56+ bits) covers literal/length, its extra
//   bits, the distance and its extra bits; the further refill checks before the distance and its
//   extra bits cost nothing measurable and keep 32-bit builds correct.
// - Calling the progress hook on every refill (a 64-bit division) cost more than a third of the
//   decode time; a precomputed byte threshold removes it without changing what is posted.
// - CRC-32 one byte per lookup was about 15% of the total; slicing by sixteen brings it to ~8%.
// - Literals decoded in an inner loop while 15 bits remain, without the per-symbol checks: -6%.
// - Lookup masks kept in locals rather than recomputed from the widths: -2%.
// - Eight-byte word copies for matches at distance 8 or more, the last word overlapping; a fill
//   for distance 1. GCC's vectoriser turned the word loop into a vector loop with run-time overlap
//   checks that cost more than they saved on matches of a few dozen bytes: disabled there (-2%).
// Tried and slower:
// - Three literals unrolled per refill (no count check between them): +3%, more code, worse
//   register allocation.
// - The output as a moving pointer instead of windowFill, with the progress threshold read from
//   the record: +10% (spills in the literal loop).
// - Letting the fast path run to the very end of the window (the careful path finishing the last
//   match): no gain measurable against the noise, more code.
// The xz decoder (lzma_decoder.cpp, xz_decoder.cpp, crc64.cpp) against liblzma 5.4 on the first
// 24 MB of the corpus at xz -6 (CRC-64), both streaming into 32 KiB: core/liblzma about 0.92 on
// x86-64 and 0.85 on i686 (this benchmark's -O3 build). What got it there:
// - The whole payload is in memory, so the decoder never waits for input: one symbol loop with
//   the state in locals, stopping only at the output's end; the chunk's last 64 bytes are read
//   from a zero-padded copy, so the loop tests no input bound per byte: at parity (1.02).
// - Match copies eight bytes at a time where the source is eight or more back: -1%.
// - CRC-64 by carry-less multiplication on x86-64 (four lanes): the check went from ~8% of the
//   time to under 1%: 1.0 -> 0.92. The x86 stub keeps slicing by eight for its size.
// Tried and dropped: literal bits decoded without branches (conditional moves): no gain
// measurable; the distance decoder kept out of line: +2%. The stub's own -Os build keeps the range
// decoder's steps as calls (2 KB less code): about 1.15 against liblzma on i686.
#include <libdeflate.h>
#include <lzma.h>
#include <time.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_seam.h"
#include "xz_decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// CPU time of this thread. getrusage's split into user and system time is sampled at the tick and
// too coarse for runs of a third of a second; the decoders make no system calls while they run (all
// buffers are touched beforehand), so the thread's CPU time is their user time.
double UserSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Text with a skewed vocabulary and numbers, interleaved with structured binary records and a
// little incompressible data: roughly what an installer carries.
Bytes MakeCorpus(size_t size) {
    std::vector<std::string> words;
    unsigned x = 12345;
    auto next = [&x]() { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        int length = 2 + next() % 9;
        for (int j = 0; j < length; ++j)
            word.push_back(static_cast<char>('a' + next() % 26));
        words.push_back(word);
    }
    Bytes out;
    out.reserve(size + 70000);
    while (out.size() < size) {
        unsigned kind = next() % 10;
        if (kind < 6) {
            for (int i = 0; i < 6000; ++i) {
                unsigned r = next();
                // Zipf-like: small indices far more often.
                const std::string& word = words[(r % 4000) * (r % 4000) / 4000 * (r % 7 + 1) / 7];
                out.insert(out.end(), word.begin(), word.end());
                out.push_back(r % 13 == 0 ? '\n' : ' ');
                if (r % 29 == 0) {
                    std::string number = std::to_string(next() % 100000);
                    out.insert(out.end(), number.begin(), number.end());
                    out.push_back(' ');
                }
            }
        } else if (kind < 9) {
            for (unsigned i = 0; i < 4000; ++i) {
                unsigned r = next();
                unsigned record[4] = {static_cast<unsigned>(out.size()), 0x401000 + i * 16, r % 256,
                                      r % 5 == 0 ? r : 0};
                const unsigned char* p = reinterpret_cast<const unsigned char*>(record);
                out.insert(out.end(), p, p + sizeof record);
            }
        } else {
            for (int i = 0; i < 8000; ++i)
                out.push_back(static_cast<unsigned char>(next() >> 4));
        }
    }
    return out;
}

Bytes GzipNine(const Bytes& input) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The core as the tar reader drives it: 51200-byte reads into one buffer.
bool DecodeCore(const Bytes& member, size_t expected) {
    HostResetAll();
    const u8* cursor = member.data();
    u32 remaining = static_cast<u32>(member.size());
    if (ParseGzipHeader(&cursor, &remaining) || OpenStream(cursor, remaining))
        return false;
    static unsigned char buffer[51200];
    unsigned result;
    while ((result = ReadStream(sizeof buffer, buffer)) == 0) {
    }
    return result == kStreamEnded && FinishStream() == 0 && extraction.totalOut == expected;
}

bool DecodeZlib(const Bytes& member, size_t expected) {
    z_stream stream{};
    inflateInit2(&stream, 16 + 15);
    static unsigned char buffer[51200];
    stream.next_in = const_cast<Bytef*>(member.data());
    stream.avail_in = static_cast<uInt>(member.size());
    int result;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    bool ok = result == Z_STREAM_END && stream.total_out == expected;
    inflateEnd(&stream);
    return ok;
}

bool DecodeLibdeflate(const Bytes& member, Bytes& output) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t actual = 0;
    bool ok = libdeflate_gzip_decompress(decompressor, member.data(), member.size(), output.data(),
                                         output.size(), &actual) == LIBDEFLATE_SUCCESS &&
              actual == output.size();
    libdeflate_free_decompressor(decompressor);
    return ok;
}

// The xz payload's corpus: the first part of the DEFLATE corpus (LZMA decodes a few times slower
// and compresses far slower), xz at its default preset (6, CRC-64), kept beside the program.
Bytes XzSix(const Bytes& input) {
    Bytes out(lzma_stream_buffer_bound(input.size()));
    size_t size = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, input.data(), input.size(),
                                out.data(), &size, out.size()) != LZMA_OK) {
        fprintf(stderr, "kit_bench: xz compression failed\n");
        exit(1);
    }
    out.resize(size);
    return out;
}

// The core's xz decoder as the stream drives it: window-fulls of 32 KiB.
bool DecodeCoreXz(const Bytes& stream, const Bytes& expected) {
    HostResetAll();
    XzDecoder* decoder = nullptr;
    static unsigned char buffer[32768];
    size_t total = 0;
    bool ok = XzOpen(&decoder, stream.data(), static_cast<u32>(stream.size())) == 0;
    while (ok && !XzEnded(decoder)) {
        unsigned produced = 0;
        ok = XzRead(decoder, buffer, sizeof buffer, &produced) == 0 &&
             total + produced <= expected.size();
        total += produced;
    }
    XzClose(decoder);
    return ok && total == expected.size();
}

// liblzma streaming into the same 32 KiB buffer (it decodes into its dictionary and copies out,
// as the core does).
bool DecodeLiblzma(const Bytes& stream, size_t expected, Bytes* output = nullptr) {
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&z, UINT64_MAX, 0) != LZMA_OK)
        return false;
    static unsigned char buffer[32768];
    z.next_in = stream.data();
    z.avail_in = stream.size();
    lzma_ret ret;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        ret = lzma_code(&z, LZMA_FINISH);
        if (output)
            output->insert(output->end(), buffer, z.next_out);
    } while (ret == LZMA_OK);
    bool ok = ret == LZMA_STREAM_END && z.total_out == expected;
    lzma_end(&z);
    return ok;
}

struct Timing {
    double user = 1e9;
    double wall = 1e9;
};

void Keep(Timing& best, const Timing& t) {
    if (t.user < best.user)
        best.user = t.user;
    if (t.wall < best.wall)
        best.wall = t.wall;
}

template <typename F> Timing Measure(int rounds, F decode) {
    Timing best;
    for (int i = 0; i < rounds; ++i) {
        double user = UserSeconds();
        auto start = std::chrono::steady_clock::now();
        if (!decode()) {
            fprintf(stderr, "kit_bench: decode failed\n");
            exit(1);
        }
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        user = UserSeconds() - user;
        if (user < best.user)
            best.user = user;
        if (wall < best.wall)
            best.wall = wall;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    size_t size = static_cast<size_t>(argc > 1 ? atof(argv[1]) : 104.0) * 1000 * 1000;
    int rounds = argc > 2 ? atoi(argv[2]) : 15;
    Bytes corpus = MakeCorpus(size);
    corpus.resize(size);
    printf("%s build; corpus: %.1f MB, compressing with zlib level 9 (gzip -9)...\n",
           sizeof(void*) == 8 ? "64-bit" : "32-bit", size / 1e6);
    fflush(stdout);
    // The compressed corpus is kept beside the program: compressing 100 MB at level 9 takes longer
    // than all the decoding.
    std::string cachePath = std::string(argv[0]) + ".corpus.gz";
    Bytes member;
    {
        std::ifstream cache(cachePath, std::ios::binary);
        if (cache)
            member.assign(std::istreambuf_iterator<char>(cache), std::istreambuf_iterator<char>());
        if (member.size() < 18 || member[member.size() - 4] != (size & 0xFF) ||
            !DecodeZlib(member, size)) {
            member = GzipNine(corpus);
            std::ofstream(cachePath, std::ios::binary)
                .write(reinterpret_cast<const char*>(member.data()),
                       static_cast<std::streamsize>(member.size()));
        }
    }
    // core, zlib, libdeflate or xz (the core's and liblzma's): profile one decoder
    const char* only = getenv("KIT_BENCH_ONLY");
    const bool xzOnly = only && !strcmp(only, "xz");
    printf("compressed: %.1f MB (%.1f%%)\n", member.size() / 1e6, 100.0 * member.size() / size);

    // Rounds interleave the three decoders so that a busy machine slows all of them alike; the
    // best round of each counts.
    Bytes output(size, 0);
    Timing core, zlib, libdeflate;
    for (int round = 0; round < rounds; ++round) {
        if (!only || !strcmp(only, "core"))
            Keep(core, Measure(1, [&] { return DecodeCore(member, size); }));
        if (!only || !strcmp(only, "zlib"))
            Keep(zlib, Measure(1, [&] { return DecodeZlib(member, size); }));
        if (!only || !strcmp(only, "libdeflate"))
            Keep(libdeflate, Measure(1, [&] { return DecodeLibdeflate(member, output); }));
    }
    if (only && !xzOnly) {
        // Profiling one decoder: its best time alone.
        const Timing& t = !strcmp(only, "core") ? core : !strcmp(only, "zlib") ? zlib : libdeflate;
        printf("%-12s user %7.3f s\n", only, t.user);
        return 0;
    }
    if (!xzOnly && output != corpus) {
        fprintf(stderr, "kit_bench: libdeflate output differs\n");
        return 1;
    }

    auto line = [&](const char* name, const Timing& t) {
        printf("%-12s user %7.3f s  wall %7.3f s  %8.1f MB/s\n", name, t.user, t.wall,
               size / 1e6 / t.user);
    };
    if (!xzOnly) {
        line("core", core);
        line("zlib", zlib);
        line("libdeflate", libdeflate);
        printf("user-time ratio core/zlib:       %.3f  (target <= 1.0)\n", core.user / zlib.user);
        printf("user-time ratio core/libdeflate: %.3f  (target <= 1.3)\n",
               core.user / libdeflate.user);
        fflush(stdout);
    }

    // The xz decoder against liblzma on the first 24 MB.
    Bytes xzCorpus(corpus.begin(), corpus.begin() + std::min<size_t>(size, 24000000));
    std::string xzCachePath = std::string(argv[0]) + ".corpus.xz";
    Bytes xzStream;
    {
        std::ifstream cache(xzCachePath, std::ios::binary);
        if (cache)
            xzStream.assign(std::istreambuf_iterator<char>(cache),
                            std::istreambuf_iterator<char>());
        Bytes check;
        if (!DecodeLiblzma(xzStream, xzCorpus.size(), &check) || check != xzCorpus) {
            printf("compressing %.1f MB with liblzma (xz -6)...\n", xzCorpus.size() / 1e6);
            fflush(stdout);
            xzStream = XzSix(xzCorpus);
            std::ofstream(xzCachePath, std::ios::binary)
                .write(reinterpret_cast<const char*>(xzStream.data()),
                       static_cast<std::streamsize>(xzStream.size()));
        }
    }
    Timing coreXz, liblzma;
    for (int round = 0; round < rounds; ++round) {
        Keep(coreXz, Measure(1, [&] { return DecodeCoreXz(xzStream, xzCorpus); }));
        Keep(liblzma, Measure(1, [&] { return DecodeLiblzma(xzStream, xzCorpus.size()); }));
    }
    auto xzLine = [&](const char* name, const Timing& t) {
        printf("%-12s user %7.3f s  wall %7.3f s  %8.1f MB/s\n", name, t.user, t.wall,
               xzCorpus.size() / 1e6 / t.user);
    };
    printf("xz: %.1f MB of the corpus, compressed %.1f MB (xz -6, CRC-64)\n", xzCorpus.size() / 1e6,
           xzStream.size() / 1e6);
    xzLine("core xz", coreXz);
    xzLine("liblzma", liblzma);
    printf("user-time ratio core xz/liblzma: %.3f  (target <= 1.0)\n", coreXz.user / liblzma.user);
    return 0;
}
