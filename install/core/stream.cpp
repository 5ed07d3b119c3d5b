// Decompressed stream: the tar reader's byte-stream view of the payload, a gzip member or an xz
// stream. One window-full of decoded bytes waits ahead of the reader; on the gzip road the CRC-32
// and length of everything decoded are kept for the gzip trailer (RFC 1952 2.3.1), on the xz road
// the decoder checks each block and the index itself.
#include "xz_decoder.h"

// The payload named in the image, for mkinstall pack to find; nothing reads it at run time.
#if defined(KIT_STUB_GZIP)
extern "C" [[gnu::used]] const char kitStubPayload[] = KIT_PAYLOAD_MARK "gzip";
#elif defined(KIT_STUB_XZ)
extern "C" [[gnu::used]] const char kitStubPayload[] = KIT_PAYLOAD_MARK "xz";
#endif

namespace {

ExtractionState& e = extraction;

// A stub reads one kind of payload (install.exe gzip, install_xz.exe xz: each decoder is several
// kilobytes of every package); the host core reads both.
#if defined(KIT_STUB_GZIP)
constexpr bool kGzipRoad = true, kXzRoad = false;
#elif defined(KIT_STUB_XZ)
constexpr bool kGzipRoad = false, kXzRoad = true;
#else
constexpr bool kGzipRoad = true, kXzRoad = true;
#endif

// Reflected CRC-32, polynomial 0xEDB88320, sixteen tables so that sixteen bytes take sixteen
// independent lookups per step (slicing by sixteen). Built on the first reset rather than stored,
// to keep 16 KiB of constants out of install.exe; the first reset happens in OpenStream, before any
// other thread runs.
constexpr int kSlices = 16;
u32 crcTables[kSlices][256];
bool crcTablesReady;

void BuildCrcTables() {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTables[0][n] = c;
    }
    for (u32 n = 0; n < 256; ++n) {
        for (int t = 1; t < kSlices; ++t)
            crcTables[t][n] = crcTables[0][crcTables[t - 1][n] & 0xFF] ^ (crcTables[t - 1][n] >> 8);
    }
    crcTablesReady = true;
}

inline u32 Load32(const u8* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

bool StreamEnded() {
    if (kXzRoad && (!kGzipRoad || e.xz))
        return XzEnded(e.xz);
    return e.lastBlock && !e.inBlock;
}

void ReleaseWindow() {
    FreeMemory(e.window);
    e.window = nullptr;
    if (kXzRoad)
        XzClose(e.xz);
    e.xz = nullptr;
}

// The xz road's refill: a window-full (less up to four bytes the branch filter holds back), then
// the percentage and Cancel, as the DEFLATE decoder looks at them while it decodes.
CoreResult RefillFromXz() {
    unsigned produced = 0;
    CoreResult result =
        static_cast<CoreResult>(XzRead(e.xz, CurrentWindow(), kWindowSize, &produced));
    e.windowFill = produced;
    e.totalOut += produced;
    if (!result) {
        ProgressHook(e.inputStart, e.inputEnd, XzInputPosition(e.xz));
        if (e.cancelRequested)
            result = ReportError(IDS_CAPTION_EXTRACT, IDS_CANCELLED, 0);
    }
    if (result)
        ReleaseWindow();
    return result;
}

// Decodes up to a window-full and counts it into the length and the CRC before any of it is read.
CoreResult Refill() {
    if (kXzRoad && (!kGzipRoad || e.xz))
        return RefillFromXz();
    while (e.windowFill < kWindowSize && !StreamEnded()) {
        if (DecodeBlock()) {
            FreeMemory(e.window);
            e.window = nullptr;
            return kReported;
        }
    }
    e.totalOut += e.windowFill;
    UpdateCrc(CurrentWindow(), e.windowFill);
    return kDone;
}

// Slicing by sixteen from register c; returns the register.
u32 CrcBySlices(u32 c, const u8* buffer, unsigned count) {
    while (count >= 16) {
        u32 w0 = c ^ Load32(buffer);
        u32 w1 = Load32(buffer + 4);
        u32 w2 = Load32(buffer + 8);
        u32 w3 = Load32(buffer + 12);
        c = crcTables[15][w0 & 0xFF] ^ crcTables[14][(w0 >> 8) & 0xFF] ^
            crcTables[13][(w0 >> 16) & 0xFF] ^ crcTables[12][w0 >> 24] ^ crcTables[11][w1 & 0xFF] ^
            crcTables[10][(w1 >> 8) & 0xFF] ^ crcTables[9][(w1 >> 16) & 0xFF] ^
            crcTables[8][w1 >> 24] ^ crcTables[7][w2 & 0xFF] ^ crcTables[6][(w2 >> 8) & 0xFF] ^
            crcTables[5][(w2 >> 16) & 0xFF] ^ crcTables[4][w2 >> 24] ^ crcTables[3][w3 & 0xFF] ^
            crcTables[2][(w3 >> 8) & 0xFF] ^ crcTables[1][(w3 >> 16) & 0xFF] ^
            crcTables[0][w3 >> 24];
        buffer += 16;
        count -= 16;
    }
    while (count-- > 0)
        c = crcTables[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
    return c;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KIT_CRC_FOLDING 1
#include "carryless.h"
// Carry-less multiplication folds sixteen bytes at a time onto the bytes further on, so that the
// table lookups see only the last sixteen. In the reflected order a register's bit i stands for
// x^(31-i) and bit t of a sixteen-byte block for x^(127-t); multiplying by x is a shift right with
// the polynomial added back. A block B folds onto the one k blocks on as B * x^(128k) mod P: its
// first eight bytes times x^(128k+64), its last eight times x^(128k). The product of a 64-bit lane
// and a 32-bit constant has its x^0 at bit 94, 33 places before the block's, so each constant is
// the power less 33. The constants are made on first use rather than stored.
u64 crcFold[4]; // by four blocks (lanes 0, 1), by one block (lanes 2, 3)
u8 crcFolding;  // 0 until the processor is asked, then 1 without carry-less multiplication, 2 with

u32 PowerOfX(unsigned n) {
    u32 r = 0x80000000u;
    while (n-- > 0)
        r = r & 1 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    return r;
}

// count is at least 16. Returns the register. Four blocks in flight hide the multiplication's
// latency.
KIT_FOLDING_TARGET u32 CrcByFolding(u32 c, const u8* buffer, unsigned count) {
    const Lanes by1 = {static_cast<long long>(crcFold[2]), static_cast<long long>(crcFold[3])};
    const Lanes start = {static_cast<long long>(c), 0};
    Lanes x;
    if (count >= 64) {
        const Lanes by4 = {static_cast<long long>(crcFold[0]), static_cast<long long>(crcFold[1])};
        Lanes x0 = LoadLanes(buffer) ^ start, x1 = LoadLanes(buffer + 16),
              x2 = LoadLanes(buffer + 32), x3 = LoadLanes(buffer + 48);
        for (buffer += 64, count -= 64; count >= 64; buffer += 64, count -= 64) {
            x0 = Fold(x0, by4) ^ LoadLanes(buffer);
            x1 = Fold(x1, by4) ^ LoadLanes(buffer + 16);
            x2 = Fold(x2, by4) ^ LoadLanes(buffer + 32);
            x3 = Fold(x3, by4) ^ LoadLanes(buffer + 48);
        }
        x = Fold(Fold(Fold(x0, by1) ^ x1, by1) ^ x2, by1) ^ x3;
    } else {
        x = LoadLanes(buffer) ^ start;
        buffer += 16;
        count -= 16;
    }
    for (; count >= 16; buffer += 16, count -= 16)
        x = Fold(x, by1) ^ LoadLanes(buffer);
    u8 last[16];
    __builtin_memcpy(last, &x, sizeof last);
    return CrcBySlices(CrcBySlices(0, last, 16), buffer, count);
}

bool CanFold() {
    if (crcFolding == 0) {
        crcFold[0] = PowerOfX(4 * 128 + 64 - 33);
        crcFold[1] = PowerOfX(4 * 128 - 33);
        crcFold[2] = PowerOfX(128 + 64 - 33);
        crcFold[3] = PowerOfX(128 - 33);
        crcFolding = HasCarrylessMultiply() ? 2 : 1;
    }
    return crcFolding == 2;
}
#endif

} // namespace

void ResetCrc() {
    if (!crcTablesReady)
        BuildCrcTables();
    e.crcRegister = 0xFFFFFFFFu;
}

u32 CurrentCrc() {
    return e.crcRegister ^ 0xFFFFFFFFu;
}

u32 ContinueCrc(u32 c, const u8* buffer, unsigned count) {
#if KIT_CRC_FOLDING
    if (count >= 64 && CanFold())
        return CrcByFolding(c, buffer, count);
#endif
    return CrcBySlices(c, buffer, count);
}

u32 UpdateCrc(const u8* buffer, unsigned count) {
    e.crcRegister = ContinueCrc(e.crcRegister, buffer, count);
    return e.crcRegister ^ 0xFFFFFFFFu;
}

CoreResult OpenPayload(const u8* data, u32 n) {
    if (kXzRoad && IsXzPayload(data, n))
        return OpenXzStream(data, n);
    if (!kGzipRoad)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NOT_GZIP, 0);
    const u8* cursor = data;
    u32 remaining = n;
    if (ParseGzipHeader(&cursor, &remaining))
        return kReported;
    return OpenStream(cursor, remaining);
}

CoreResult OpenXzStream(const u8* data, u32 n) {
    e.window = static_cast<u8*>(AllocateMemory(2 * kWindowSize + kWindowSlack));
    if (!e.window)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    e.inputStart = data;
    e.inputEnd = data + n;
    e.windowFill = 0;
    e.readPos = 0;
    e.totalOut = 0;
    if (XzOpen(&e.xz, data, n)) {
        ReleaseWindow();
        return kReported;
    }
    return Refill();
}

CoreResult OpenStream(const u8* data, u32 n) {
    e.xz = nullptr;
    e.window = static_cast<u8*>(AllocateMemory(2 * kWindowSize + kWindowSlack));
    if (!e.window)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_NO_MEMORY, LastSystemError());
    ResetCrc();
    // inputEnd lies before data when 8 bytes or fewer follow the header; form it without pointer
    // arithmetic that leaves the buffer.
    typedef __UINTPTR_TYPE__ Address;
    e.inputStart = e.inputCursor = data;
    e.inputEnd = reinterpret_cast<const u8*>(reinterpret_cast<Address>(data) + n - 8);
    e.bitBuffer = 0;
    e.bitCount = 0;
    e.prematureEnd = 0;
    e.windowFill = 0;
    e.readPos = 0;
    e.lastBlock = 0;
    e.inBlock = 0;
    e.copyPending = 0;
    e.windowWrapped = 0;
    e.totalOut = 0;
    e.progressCursor = data;
    e.progressThreshold = nullptr;
    e.thresholdPercent = e.lastPercent;
    return Refill();
}

CoreResult ReadStream(unsigned count, u8* destination) {
    if (!e.window)
        return kReported; // the stream failed earlier and was reported then
    for (;;) {
        unsigned take = e.windowFill - e.readPos;
        if (take > count)
            take = count;
        if (take > 0) {
            if (destination) {
                CopyBytes(destination, CurrentWindow() + e.readPos, take);
                destination += take;
            }
            e.readPos += take;
            count -= take;
        }
        if (count == 0)
            return kDone;
        if (StreamEnded())
            return kStreamEnded;
        // The window-full just read becomes the history matches reach back into (the xz
        // decoder keeps its own).
        if (kGzipRoad && e.windowFill == kWindowSize && !e.xz) {
            e.windowWrapped = 1;
            CopyBytes(e.window, CurrentWindow(), kWindowSize);
        }
        e.readPos = 0;
        e.windowFill = 0;
        if (Refill())
            return kReported;
    }
}

CoreResult FinishStream() {
    if (!e.window)
        return kReported; // the stream failed earlier and was reported then
    if (kXzRoad && (!kGzipRoad || e.xz)) {
        // The index and the footer are checked when the decoder reaches them: decode to there.
        while (!XzEnded(e.xz)) {
            e.windowFill = 0;
            if (RefillFromXz())
                return kReported;
        }
        ReleaseWindow();
        return kDone;
    }
    FreeMemory(e.window);
    e.window = nullptr;
    // Whole bytes fetched ahead of the last code belong to the trailer.
    e.inputCursor -= e.bitCount / 8;
    e.bitCount %= 8;
    if (e.inputCursor > e.inputEnd)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_BAD_LENGTH, 0);
    const u8* p = e.inputCursor;
    u32 crc = p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
    u32 size = p[4] | p[5] << 8 | p[6] << 16 | static_cast<u32>(p[7]) << 24;
    e.inputCursor += 8;
    if (crc != CurrentCrc())
        return ReportError(IDS_CAPTION_EXTRACT, IDS_CRC_ERROR, 0);
    if (size != e.totalOut)
        return ReportError(IDS_CAPTION_EXTRACT, IDS_BAD_LENGTH, 0);
    return kDone;
}
