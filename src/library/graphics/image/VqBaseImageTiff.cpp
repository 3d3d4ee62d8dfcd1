// The TIFF decoder over libtiff: client procedures reading the library's stream, and every
// picture libtiff can render into an ARGB8 image.
#include <tiffio.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

struct TiffClient {
    READ_STREAM* Stream;
    uint64_t Length;
};

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t context) { return static_cast<TiffClient*>(context)->Length; }
// Nothing is mapped: libtiff reads a mapping and a stream with different checks (a strip shorter
// than its rows is read on past its end from a stream, refused from a mapping), and a picture must
// load the same from memory as from a file.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// Exchanges the lowest and third bytes of each value, four values at a time where it can.
void SwapRedBlue(uint32_t* values, int64_t count)
{
    int64_t i = 0;
#ifdef __SSE2__
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i rb = _mm_and_si128(v, redBlue);
        const __m128i swapped = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_or_si128(_mm_andnot_si128(redBlue, v), swapped));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t v = values[i];
        values[i] = (v & 0xFF00FF00u) | (v >> 16 & 0xFF) | (v & 0xFF) << 16;
    }
}

// Exchanges red and blue in the h rows of w values that a put routine of libtiff has just written
// from raster on (each row followed by toskew further values, negative for a picture flipped
// upside down), while they are still in the processor's cache.
void SwapPutRows(uint32_t* raster, uint32_t w, uint32_t h, int32_t toskew)
{
    const int64_t step = static_cast<int64_t>(w) + toskew;
    for (uint32_t row = 0; row < h; ++row) SwapRedBlue(raster + row * step, w);
}

// libtiff's renderer with its put routine wrapped (where it is not one of PutRgb8Bgra's cases):
// every strip or tile goes into the block in blue, green, red, alpha order as it is rendered,
// rather than in a second pass over the picture.
struct SwappingRgbaImage {
    TIFFRGBAImage Image;  // first, so that libtiff's pointer to it leads here
    tileContigRoutine Contig;
    tileSeparateRoutine Separate;
};

void PutContigSwapped(TIFFRGBAImage* image, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                      int32_t fromskew, int32_t toskew, unsigned char* data)
{
    reinterpret_cast<SwappingRgbaImage*>(image)->Contig(image, raster, x, y, w, h, fromskew, toskew, data);
    SwapPutRows(raster, w, h, toskew);
}

void PutSeparateSwapped(TIFFRGBAImage* image, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                        int32_t fromskew, int32_t toskew, unsigned char* r, unsigned char* g, unsigned char* b,
                        unsigned char* a)
{
    reinterpret_cast<SwappingRgbaImage*>(image)->Separate(image, raster, x, y, w, h, fromskew, toskew, r, g, b, a);
    SwapPutRows(raster, w, h, toskew);
}

// Put routines for 8-bit RGB samples in one plane, the common case: libtiff's own routines for it
// (no alpha, associated alpha, unassociated alpha through its table), writing blue, green, red,
// alpha bytes in one go.
template <int Alpha>
void PutRgb8Bgra(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
                 int32_t toskew, unsigned char* in)
{
    // Read once: the stores below could alias the image record as far as the compiler knows.
    const int samples = image->samplesperpixel;
    const uint8_t* const table = image->UaToAa;
    // An opaque pixel keeps its samples where the table says so (it does: a x v / 255 rounded).
    bool opaqueKept = false;
    if constexpr (Alpha == EXTRASAMPLE_UNASSALPHA) {
        opaqueKept = true;
        for (int v = 0; v < 256; ++v) opaqueKept = opaqueKept && table[(size_t{255} << 8) + v] == v;
    }
    fromskew *= samples;
    for (; h > 0; --h) {
        for (uint32_t x = w; x > 0; --x) {
            uint32_t r = in[0], g = in[1], b = in[2], a = 0xFF;
            if constexpr (Alpha == EXTRASAMPLE_ASSOCALPHA) a = in[3];
            if constexpr (Alpha == EXTRASAMPLE_UNASSALPHA) {
                a = in[3];
                if (a == 0xFF && opaqueKept) {
                    *out++ = b | g << 8 | r << 16 | a << 24;
                    in += samples;
                    continue;
                }
                const uint8_t* premultiply = table + (static_cast<size_t>(a) << 8);
                r = premultiply[r];
                g = premultiply[g];
                b = premultiply[b];
            }
            *out++ = b | g << 8 | r << 16 | a << 24;
            in += samples;
        }
        out += toskew;
        in += fromskew;
    }
}

// TIFFReadRGBAImageOriented (top-down, stopping at the first error) into B, G, R, A bytes.
bool ReadBgraImage(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* raster)
{
    char message[1024] = "";
    SwappingRgbaImage swapping{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&swapping.Image, tiff, 1, message)) {
        TIFFErrorExtR(tiff, TIFFFileName(tiff), "%s", message);
        return false;
    }
    swapping.Image.req_orientation = ORIENTATION_TOPLEFT;
    const TIFFRGBAImage& image = swapping.Image;
    const bool rgb8 = image.isContig && image.photometric == PHOTOMETRIC_RGB && image.bitspersample == 8 &&
                      image.put.contig != nullptr;
    if (rgb8 && image.alpha == EXTRASAMPLE_ASSOCALPHA && image.samplesperpixel >= 4) {
        swapping.Image.put.contig = PutRgb8Bgra<EXTRASAMPLE_ASSOCALPHA>;
    } else if (rgb8 && image.alpha == EXTRASAMPLE_UNASSALPHA && image.samplesperpixel >= 4 && image.UaToAa != nullptr) {
        swapping.Image.put.contig = PutRgb8Bgra<EXTRASAMPLE_UNASSALPHA>;
    } else if (rgb8 && image.alpha != EXTRASAMPLE_ASSOCALPHA && image.alpha != EXTRASAMPLE_UNASSALPHA &&
               image.samplesperpixel >= 3) {
        swapping.Image.put.contig = PutRgb8Bgra<0>;
    } else if (swapping.Image.isContig) {
        swapping.Contig = swapping.Image.put.contig;
        if (swapping.Contig != nullptr) swapping.Image.put.contig = PutContigSwapped;
    } else {
        swapping.Separate = swapping.Image.put.separate;
        if (swapping.Separate != nullptr) swapping.Image.put.separate = PutSeparateSwapped;
    }
    const bool ok = TIFFRGBAImageGet(&swapping.Image, raster, width, height) != 0;
    TIFFRGBAImageEnd(&swapping.Image);
    return ok;
}

// For an uncompressed tiled picture, a raw-data buffer of exactly one tile given to libtiff, in
// *buffer (the caller frees it after TIFFClose, also when this fails); nothing for other pictures.
// False when no memory is left.
bool GiveTileBuffer(TIFF* tiff, uint64_t length, void** buffer)
{
    *buffer = nullptr;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsTiled(tiff) || compression != COMPRESSION_NONE) return true;
    // Every tile lies whole in the file (checked before): a larger one cannot be read anyway.
    const tmsize_t size = TIFFTileSize(tiff);
    if (size <= 0 || static_cast<uint64_t>(size) > length) return true;
    *buffer = VQ_ALLOC(static_cast<size_t>(size));
    return *buffer != nullptr && TIFFReadBufferSetup(tiff, *buffer, size) != 0;
}

}  // namespace

tmsize_t BaseImage_TIFF_StreamRead(thandle_t context, void* buffer, tmsize_t size)
{
    auto* client = static_cast<TiffClient*>(context);
    const int64_t left = static_cast<int64_t>(client->Length) - Stream_Tell(client->Stream);
    if (size > left) size = left > 0 ? left : 0;
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(client->Stream->Ops.Read(buffer, 1, static_cast<size_t>(size), client->Stream->Data));
}

tmsize_t BaseImage_TIFF_StreamWrite(thandle_t, void*, tmsize_t size) { return size; }

toff_t BaseImage_TIFF_StreamSeek(thandle_t context, toff_t offset, int whence)
{
    auto* client = static_cast<TiffClient*>(context);
    const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    Stream_Seek(client->Stream, static_cast<int64_t>(offset), origin);
    return static_cast<toff_t>(Stream_Tell(client->Stream));
}

namespace {

// a x b, or INT64_MAX when that does not fit.
int64_t MultiplyCapped(int64_t a, int64_t b)
{
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// The bytes the strips (or tiles) decode to for the whole picture, as the file lays its samples
// out: of their bits each, planes one after another, and subsampled YCbCr with one Cb and one Cr
// for each block of luma samples. Where a field is out of what libtiff decodes, the count is
// taken low (it is a lower bound: only the data it proves missing refuses a file).
int64_t TiffSampleBytes(TIFF* tiff, uint32_t width, uint32_t height)
{
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const int64_t sampleBits = std::min<int64_t>(bits, 64);
    const auto rowBytes = [&](int64_t rowSamples) { return (MultiplyCapped(rowSamples, sampleBits) + 7) / 8; };
    if (photometric == PHOTOMETRIC_YCBCR && samples >= 3) {
        uint16_t across = 2, down = 2;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
        if (across != 1 && across != 2 && across != 4) across = 4;
        if (down != 1 && down != 2 && down != 4) down = 4;
        const int64_t blocksAcross = (int64_t{width} + across - 1) / across;
        const int64_t blocksDown = (int64_t{height} + down - 1) / down;
        if (planar == PLANARCONFIG_CONTIG)
            return MultiplyCapped(rowBytes(blocksAcross * (across * down + 2)), blocksDown);
        // Planes: the luma whole, each chroma plane one sample a block.
        return MultiplyCapped(rowBytes(width), height) + 2 * MultiplyCapped(rowBytes(blocksAcross), blocksDown);
    }
    if (planar == PLANARCONFIG_CONTIG) return MultiplyCapped(rowBytes(int64_t{width} * samples), height);
    return MultiplyCapped(MultiplyCapped(rowBytes(width), height), samples);
}

}  // namespace

bool BaseImage_TIFF_DataCoversPicture(TIFF* tiff, uint32_t width, uint32_t height, uint64_t length)
{
    // Mend: a file that cannot hold the picture it claims is refused before the picture's block
    // is set aside (libtiff finds the data missing only while filling the block, and a fax strip
    // that ends early not at all: it leaves the rows it did not get as they were).
    //
    // Every strip (or tile) the picture is cut into lies in the file with at least one byte, after
    // the header. Where the directory lists fewer strips than the picture is cut into, libtiff fills
    // the missing offsets with 0 and, for a wrong byte-count list, makes the counts up from the
    // picture's size: such strips start inside the header and are refused here.
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const uint64_t header = TIFFIsBigTIFF(tiff) ? 16 : 8;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    if (count == 0 || TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
        TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) != 1 ||
        offsets == nullptr || sizes == nullptr)
        return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (sizes[i] == 0 || offsets[i] < header || offsets[i] >= length || sizes[i] > length - offsets[i])
            return false;
        // Strips that share bytes hold no more data than the file does.
        total = std::min(total + sizes[i], length);
    }
    // And together they can hold the picture: only what the coding's own bound proves missing is
    // refused.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (TIFFIsCODECConfigured(compression) == 0) return false;
    const auto coded = static_cast<int64_t>(total);
    int64_t ratio = 0;  // the most bytes of samples one coded byte can give
    switch (compression) {
    case COMPRESSION_NONE: ratio = 1; break;
    case COMPRESSION_THUNDERSCAN: ratio = 32; break;  // a byte gives at most 63 samples of 4 bits
    case COMPRESSION_PACKBITS: ratio = 64; break;     // 2 bytes give at most 128
    case COMPRESSION_LZW: ratio = 1400; break;        // 12-bit codes, table of 4096 strings
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: ratio = IMAGE_DEFLATE_RATIO; break;
    // Each range-coded decision costs at least 0.022 bits: the longest match, 273 bytes, at
    // least 0.3 bits.
    case COMPRESSION_LZMA: ratio = 8192; break;
    // A block gives at most 128 KiB from at least 4 bytes.
    case COMPRESSION_ZSTD: ratio = 32768; break;
    // Bilevel and 2-bit codings code a row of any width in a single code, of one bit at least: a
    // white page of 4960 x 7016 takes under a kilobyte.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_NEXT: return coded >= (int64_t{height} + 7) / 8;
    // Codings with no such bound (arithmetic-coded JPEG, JBIG, WebP and the like can give a whole
    // flat picture from a few bytes): the strips being there is all that can be asked.
    default: return true;
    }
    return BaseImage_CheckCompressedSize(coded, ratio, TiffSampleBytes(tiff, width, height)) == 0;
}

int BaseImage_DecodeTIFF(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    const int64_t length = Stream_Length(stream);
    uint8_t order[2];
    if (!Stream_ReadExact(stream, order, 2) || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M')) return -1;
    Stream_Seek(stream, -2, 1);

    TiffClient client{stream, static_cast<uint64_t>(length)};
    // libtiff's own error and warning handlers report its messages. It refuses directory tables
    // that the file is too short to hold (nothing is mapped), and the blocks it sets aside for the
    // strips are those of a picture whose data the file holds (checked below).
    TIFF* tiff = TIFFClientOpen("Read", "r", &client, BaseImage_TIFF_StreamRead, BaseImage_TIFF_StreamWrite,
                                BaseImage_TIFF_StreamSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (tiff == nullptr) return -1;

    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    const int64_t pitch = static_cast<int64_t>(width) * 4;
    if (BaseImage_CheckDecodeSize(width, height, pitch) != 0) {
        TIFFClose(tiff);
        return -1;
    }
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(pitch);
    BaseImage_SetFormatARGB8(&image->Format);
    if (sizeOnly) {
        TIFFClose(tiff);
        return 0;
    }
    if (!BaseImage_TIFF_DataCoversPicture(tiff, width, height, static_cast<uint64_t>(length))) {
        TIFFClose(tiff);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    // libtiff checks the buffer it has read an uncompressed tile into against the tile's size, but
    // rounds the buffers it makes itself up to whole KiB: a tile of any other size (16 x 16 RGB,
    // one plane of 16 x 16) would be refused. A buffer of exactly one tile, given to it, holds
    // such a tile as the check expects.
    void* tileBuffer = nullptr;
    const bool tileBufferGiven = GiveTileBuffer(tiff, static_cast<uint64_t>(length), &tileBuffer);
    // libtiff renders the whole picture top-down into the block, each strip or tile turned into
    // blue, green, red, alpha order as it lands. Rendered strip by strip, a picture stored
    // bottom-up (or in any order but top-left) would come out with its strips in the wrong
    // places, and a tiled one would not load at all.
    auto* pixels = tileBufferGiven ? static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height))) : nullptr;
    const bool ok = pixels != nullptr && ReadBgraImage(tiff, width, height, reinterpret_cast<uint32_t*>(pixels));
    TIFFClose(tiff);
    if (tileBuffer != nullptr) VQ_FREE(tileBuffer);
    if (!ok) {
        if (pixels != nullptr) VQ_FREE(pixels);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    image->Pixels = pixels;
    return 0;
}

}  // namespace ViRez
