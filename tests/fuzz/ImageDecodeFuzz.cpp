// Fuzz target for the image decoders: the input is an image file given to one decoder (chosen by
// VQ_FUZZ_DECODER at build time: 0 BMP ... 6 raw BGRA, in the table's order) or, with 7, to the
// whole loading core from memory. The size-only pass runs first; a decoded image is then
// expanded when compressed, converted to ARGB8 and released. One decoder alone reads the input
// twice, from the memory block (which a decoder may read in place) and through the read-ahead
// stream a file load reads through; both must come to the same result. The input is the fuzzer's
// own exact-size buffer, so a read past it is caught; the allocator's block count must come back
// to where it was, so that nothing leaks on any path.
//
// Memory: while the loader runs, the memory it sets aside is followed (the peak of the library's
// allocator and, under a sanitizer, of every malloc of the image libraries too). An input that makes it set aside more than 1100
// times the file's size plus 16 MiB fails: a file must not claim a picture it cannot hold. Each
// new highest peak is reported ("peak memory: ..."). Codings that can hold a picture of any size
// in a few bytes are the exception, and so are their pictures past 2^22 pixels, which are not
// decoded: run-length BMPs (a code ends the picture), and TIFF codings but the plain ones and
// those of a fixed ratio (a fax row takes a bit, whatever its width, so a fax picture may have
// as many rows as its file has bits).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

#include "file/VqFile.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "memory/VqMemory.h"

// The sanitizer run-time's allocation hooks, when one is linked in.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

#ifndef VQ_FUZZ_DECODER
#define VQ_FUZZ_DECODER 7
#endif

using namespace ViRez;

namespace {

constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

// Bytes malloc holds (under a sanitizer) and their high-water mark since the last reset.
std::atomic<int64_t> g_mallocBytes{0};
std::atomic<int64_t> g_mallocPeak{0};

void OnMalloc(const volatile void*, size_t size)
{
    const int64_t now = g_mallocBytes += static_cast<int64_t>(size);
    int64_t peak = g_mallocPeak.load();
    while (now > peak && !g_mallocPeak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void* block)
{
    if (block != nullptr && __sanitizer_get_allocated_size != nullptr)
        g_mallocBytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(block));
}

void StartMemoryWatch()
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                               __sanitizer_get_allocated_size != nullptr &&
                               __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)hooked;
    g_mallocPeak = g_mallocBytes.load();
    Memory_ResetAllocPeakSize();
}

uint64_t Field(const uint8_t* p, int bytes, bool bigEndian)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{p[bigEndian ? bytes - 1 - i : i]} << (8 * i);
    return v;
}

// The compression and image length of a TIFF's first directory (classic or BigTIFF), read here
// on its own rather than through the decoder; false when it is not a TIFF or they are not there.
bool TiffCodingAndRows(const uint8_t* data, size_t size, uint64_t* compression, uint64_t* rows)
{
    if (size < 16 || data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) return false;
    const bool big = data[0] == 'M';
    const bool bigTiff = Field(data + 2, 2, big) == 43;
    const uint64_t at = bigTiff ? Field(data + 8, 8, big) : Field(data + 4, 4, big);
    const size_t countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12, valueAt = bigTiff ? 12 : 8;
    if (at > size || size - at < countBytes) return false;
    const uint64_t count = Field(data + at, int(countBytes), big);
    *compression = COMPRESSION_NONE;
    bool sawRows = false;
    for (uint64_t i = 0; i < count && (size - at - countBytes) / entryBytes > i; ++i) {
        const uint8_t* entry = data + at + countBytes + i * entryBytes;
        const uint64_t tag = Field(entry, 2, big), type = Field(entry + 2, 2, big);
        const uint64_t value = Field(entry + valueAt, type == 3 ? 2 : bigTiff && type == 16 ? 8 : 4, big);
        if (tag == 259) *compression = value;
        if (tag == 257 && !sawRows) *rows = value, sawRows = true;
    }
    return sawRows;
}

// The most a load may set aside for this file: 1100 times its size plus 16 MiB; for a TIFF of a
// coding with a fixed ratio, 32 times the ratio (one-bit samples become 32-bit pixels); without
// end for a file whose coding can hold a picture of any size.
int64_t Budget(const uint8_t* data, size_t size)
{
    constexpr int64_t kAllowance = int64_t{16} << 20;
    const int64_t budget = 1100 * static_cast<int64_t>(size) + kAllowance;
    const auto ratio = [&](int64_t r) { return 32 * r * static_cast<int64_t>(size) + kAllowance; };
    if (size >= 34 && data[0] == 'B' && data[1] == 'M') {
        const uint64_t compression = Field(data + 30, 4, false);
        return compression == 1 || compression == 2 ? INT64_MAX : budget;
    }
    uint64_t compression = 0, rows = 0;
    if (!TiffCodingAndRows(data, size, &compression, &rows)) return budget;
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_THUNDERSCAN: return budget;
    case COMPRESSION_PACKBITS: return ratio(64);
    case COMPRESSION_LZW: return ratio(1400);
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return ratio(1032);
    case COMPRESSION_LZMA: return ratio(8192);
    case COMPRESSION_ZSTD: return ratio(32768);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_NEXT: return rows <= 8 * static_cast<uint64_t>(size) ? INT64_MAX : budget;
    default: return INT64_MAX;  // JPEG, JBIG, WebP ...
    }
}

// What the loader set aside beyond what was held when the watch started.
int64_t PeakSinceStart(int64_t mallocStart, int64_t allocatorStart)
{
    return (g_mallocPeak.load() - mallocStart) + (Memory_GetAllocPeakSize() - allocatorStart);
}

int DecodeOnce(const uint8_t* data, size_t size, RASTER_IMAGE* image, int sizeOnly, bool asFile = false)
{
    std::memset(image, 0, sizeof *image);
    if (VQ_FUZZ_DECODER >= 7) {
        IMAGE_LOAD_SETTINGS settings;
        BaseImage_SnapshotLoadSettings(&settings, sizeOnly);
        return BaseImage_LoadCore(&settings, nullptr, data, size, 1, 0, 0, image, nullptr, nullptr);
    }
    const READ_STREAM memory{*File_GetMemoryStreamOps(), File_OpenMemoryStream(data, size)};
    if (memory.Data == nullptr) return -1;
    READ_STREAM stream = memory;
    if (asFile) stream = {*File_GetBufferedStreamOps(), File_OpenBufferedStream(&memory)};
    const int result = stream.Data != nullptr ? BaseImage_DecoderTable[VQ_FUZZ_DECODER](&stream, image, sizeOnly) : -1;
    if (asFile && stream.Data != nullptr) stream.Ops.Close(stream.Data);
    memory.Ops.Close(memory.Data);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int blocks = Memory_GetAllocCount();
    RASTER_IMAGE image;
    if (DecodeOnce(data, size, &image, 1) == 0) {
        if (image.Pixels != nullptr) __builtin_trap();
        // Pictures the size guard lets through can still be big; decoding and converting a
        // gigabyte tells the fuzzer nothing new and only slows it down. Unless the file is too
        // small to hold such a picture: then the load must fail without setting it aside.
        const int64_t pixels = int64_t{image.Width} * image.Height;
        if (pixels > kMaxFuzzPixels && pixels <= Budget(data, size) / 4) return 0;
    }
    // Compared with the decode from memory below.
    int asFile = 0;
    if (VQ_FUZZ_DECODER < 7) {
        asFile = DecodeOnce(data, size, &image, 0, true);
        BaseImage_Release(&image);
        if (Memory_GetAllocCount() != blocks) __builtin_trap();
    }
    StartMemoryWatch();
    const int64_t mallocStart = g_mallocBytes.load();
    const int64_t allocatorStart = Memory_GetAllocPeakSize();
    const int decoded = DecodeOnce(data, size, &image, 0);
    if (VQ_FUZZ_DECODER < 7 && decoded != asFile) {
        std::fprintf(stderr, "the decoder gave %d from memory and %d as a file\n", decoded, asFile);
        __builtin_trap();
    }
    const int64_t peak = PeakSinceStart(mallocStart, allocatorStart);
    static int64_t highest = 0;
    if (peak > highest) {
        highest = peak;
        std::fprintf(stderr, "peak memory: %lld bytes for a file of %zu bytes\n", static_cast<long long>(peak), size);
    }
    if (peak > Budget(data, size)) {
        std::fprintf(stderr, "a file of %zu bytes made the loader set aside %lld bytes\n", size, static_cast<long long>(peak));
        __builtin_trap();
    }
    if (decoded != 0) {
        // A refusal leaves nothing behind.
        if (image.Pixels != nullptr || Memory_GetAllocCount() != blocks) __builtin_trap();
        return 0;
    }
    if (BaseImage_ExpandCompressed(&image) == 0 && image.Pixels != nullptr && image.Width > 0 && image.Height > 0) {
        RASTER_IMAGE argb;
        if (BaseImage_CreateARGB8(image.Width, image.Height, &argb) == 0) BaseImage_TransferWhole(0, 0, &image, &argb);
        BaseImage_Release(&argb);
    }
    BaseImage_Release(&image);
    if (Memory_GetAllocCount() != blocks) __builtin_trap();
    return 0;
}
