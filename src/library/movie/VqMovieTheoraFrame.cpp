// The Theora player's frame output: the colour tables, the conversion of the wanted picture into
// the decoder's 32-bit image, and the packings of the YUV surface (the surface itself is
// VqMovieTheoraSurfaceWin.cpp's).
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "handle/VqASyncLoad.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"

namespace ViRez {

namespace {

// BT.601 video range in 14-bit fixed point, coefficients truncated.
struct YuvTables {
    // The 512 places below zero and 768 from zero up cover every index Convert420 can form. The
    // blue sum is the widest: its lowest is (-16 * 19070 - 128 * 33062) / 16384 = -276 and its
    // highest (239 * 19070 + 127 * 33062) / 16384 = 534. Larger coefficients would need these
    // bounds worked out again.
    uint8_t clampStore[1280];  // indices -512 .. 767
    int rFromCr[256], gFromCb[256], gFromCr[256], bFromCb[256], luma[256];
    // The pointer is biased by 512, so negative indices down to -512 stay inside clampStore.
    const uint8_t* Clamp() const { return clampStore + 512; }
};
// All zero until Movie_Theora_InitYuvTables has run; a 4:2:0 picture converted before that comes
// out black.
YuvTables g_tables;

inline int Div16384(int v) { return v / 16384; }  // truncates toward zero

// Works in blocks of 2 x 2 pixels that share one Cb and one Cr, so the chroma terms are looked up
// once per block and only the luma changes. It relies on Is420 having proved both luma sizes even;
// an odd last row or column would be left unwritten.
void Convert420(const MOVIE_THEORA_STOCK_FRAME* f, RASTER_IMAGE* image)
{
    const uint8_t* clamp = g_tables.Clamp();
    uint8_t* out = static_cast<uint8_t*>(image->Pixels);
    const int pitch = image->Pitch;
    for (int j = 0; j < f->yHeight / 2; ++j) {
        const uint8_t* y0 = f->y + static_cast<size_t>(2 * j) * f->yStride;
        const uint8_t* y1 = y0 + f->yStride;
        const uint8_t* u = f->u + static_cast<size_t>(j) * f->uvStride;
        const uint8_t* v = f->v + static_cast<size_t>(j) * f->uvStride;
        uint8_t* o0 = out + static_cast<size_t>(2 * j) * pitch;
        uint8_t* o1 = o0 + pitch;
        for (int i = 0; i < f->yWidth / 2; ++i) {
            const int cb = u[i], cr = v[i];
            const int r = g_tables.rFromCr[cr];
            const int g = g_tables.gFromCb[cb] + g_tables.gFromCr[cr];
            const int b = g_tables.bFromCb[cb];
            const uint8_t lumas[4] = {y0[2 * i], y0[2 * i + 1], y1[2 * i], y1[2 * i + 1]};
            uint8_t* pixels[4] = {o0 + 8 * i, o0 + 8 * i + 4, o1 + 8 * i, o1 + 8 * i + 4};
            for (int k = 0; k < 4; ++k) {
                const int l = g_tables.luma[lumas[k]];
                // The sum is truncated, not rounded: luma 235 with neutral chroma gives 219 *
                // 19070 / 16384 = 254.9, stored as 254.
                pixels[k][0] = clamp[Div16384(l + b)];
                pixels[k][1] = clamp[Div16384(l + g)];
                pixels[k][2] = clamp[Div16384(l + r)];
                pixels[k][3] = 255;
            }
        }
    }
}

inline uint8_t ClampFloat(float v)
{
    const int i = static_cast<int>(v);
    return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Any other layout, pixel by pixel; the chroma sample is the one at the plane's own subsampling.
void ConvertAny(const MOVIE_THEORA_STOCK_FRAME* f, RASTER_IMAGE* image)
{
    uint8_t* out = static_cast<uint8_t*>(image->Pixels);
    for (int y = 0; y < f->yHeight; ++y) {
        // The 64-bit product keeps large sizes from overflowing, and since y is below yHeight the
        // result stays below uvHeight. With chroma at full height cy equals y; at half width,
        // column 5 of 640 takes chroma sample 5 * 320 / 640 = 2.
        const int cy = f->yHeight > 0 ? static_cast<int>(static_cast<int64_t>(y) * f->uvHeight / f->yHeight) : 0;
        uint8_t* o = out + static_cast<size_t>(y) * image->Pitch;
        for (int x = 0; x < f->yWidth; ++x) {
            const int cx = static_cast<int>(static_cast<int64_t>(x) * f->uvWidth / f->yWidth);
            const float yf = (f->y[static_cast<size_t>(y) * f->yStride + x] - 16) * 1.164f;
            const float cb = static_cast<float>(f->u[static_cast<size_t>(cy) * f->uvStride + cx] - 128);
            const float cr = static_cast<float>(f->v[static_cast<size_t>(cy) * f->uvStride + cx] - 128);
            o[4 * x + 0] = ClampFloat(yf + cb * 2.018f);
            o[4 * x + 1] = ClampFloat(yf - cb * 0.391f - cr * 0.813f);
            o[4 * x + 2] = ClampFloat(yf + cr * 1.596f);
            o[4 * x + 3] = 255;
        }
    }
}

// The match must be exact: a luma width of 5 with a chroma width of 3 fails it, so such a picture
// goes through ConvertAny and is not packed for the surface.
bool Is420(const MOVIE_THEORA_STOCK_FRAME* f) { return f->yWidth == 2 * f->uvWidth && f->yHeight == 2 * f->uvHeight; }

// The 4:2:0 picture in pixel pairs sharing their chroma, each pair one little-endian word:
// Y0 Cb Y1 Cr (YUY2) or Cb Y0 Cr Y1 (UYVY); both rows of a block take the block's chroma.
template <bool Yuy2> void PackPairs(const MOVIE_THEORA_STOCK_FRAME* f, uint8_t* bits, int pitch)
{
    for (int j = 0; j < f->uvHeight; ++j) {
        const uint8_t* __restrict cbRow = f->u + static_cast<size_t>(j) * f->uvStride;
        const uint8_t* __restrict crRow = f->v + static_cast<size_t>(j) * f->uvStride;
        for (int row = 0; row < 2; ++row) {
            const uint8_t* __restrict y = f->y + static_cast<size_t>(2 * j + row) * f->yStride;
            uint8_t* __restrict o = bits + static_cast<size_t>(2 * j + row) * pitch;
            int i = 0;
#if defined(__SSE2__)
            // Eight pairs at a time: the chroma bytes interleaved (Cb Cr ...), then with the luma.
            for (; i + 8 <= f->uvWidth; i += 8) {
                // Each round reads 8 bytes of each chroma row and 16 of luma and writes 32; the
                // loop condition keeps these reads within the row's samples.
                const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + i)),
                                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + i)));
                const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
                __m128i* out = reinterpret_cast<__m128i*>(o + 4 * static_cast<size_t>(i));
                // The low halves give the first four pairs and the high halves the next four; the
                // order of the operands alone decides between YUY2 and UYVY.
                _mm_storeu_si128(out, Yuy2 ? _mm_unpacklo_epi8(luma, chroma) : _mm_unpacklo_epi8(chroma, luma));
                _mm_storeu_si128(out + 1, Yuy2 ? _mm_unpackhi_epi8(luma, chroma) : _mm_unpackhi_epi8(chroma, luma));
            }
#endif
            // Finishes what the eight-pair loop left, or does the whole row without SSE2. With
            // uvWidth 20, pairs 16 to 19 are done here.
            for (; i < f->uvWidth; ++i) {
                const uint32_t y0 = y[2 * i], y1 = y[2 * i + 1], cb = cbRow[i], cr = crRow[i];
                // For Y0 10, Cb 80, Y1 20, Cr 90 (hex) the YUY2 word is 90208010, which lies in
                // memory as 10 80 20 90.
                const uint32_t word = Yuy2 ? y0 | cb << 8 | y1 << 16 | cr << 24 : cb | y0 << 8 | cr << 16 | y1 << 24;
                std::memcpy(o + 4 * static_cast<size_t>(i), &word, 4);
            }
        }
    }
}

}  // namespace

// Has to run before the first 4:2:0 conversion; ConvertAny and the packings do not use the tables.
int Movie_Theora_InitYuvTables()
{
    for (int i = -512; i < 768; ++i) g_tables.clampStore[i + 512] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int c = 0; c < 256; ++c) {
        g_tables.rFromCr[c] = (c - 128) * 26148;
        // Both green tables are built with the sign turned round, so that Convert420 can add all
        // its terms.
        g_tables.gFromCb[c] = (128 - c) * 6406;
        g_tables.gFromCr[c] = (128 - c) * 13320;
        g_tables.bFromCb[c] = (c - 128) * 33062;
        g_tables.luma[c] = (c - 16) * 19070;
    }
    return 0;
}

void Movie_Theora_ConvertToImage(const MOVIE_THEORA_STOCK_FRAME* f, RASTER_IMAGE* image)
{
    // A picture larger than the image is refused whole, since the converters write by the
    // picture's size without checking the image's.
    if (f == nullptr || image == nullptr || image->Pixels == nullptr || f->yWidth > image->Width ||
        f->yHeight > image->Height)
        return;
    if (Is420(f)) Convert420(f, image);
    else ConvertAny(f, image);
}

// Waits by polling until the decode thread has put the wanted packet's picture into the stock,
// then converts it. It takes the lock itself, and Movie_Theora_Open lets go of the lock before
// calling it.
int Movie_Theora_ConvertFrame(MOVIE_THEORA_DECODER* d, int toImage, int toSurface, int asyncFlag)
{
    const bool surfaceWork = toSurface != 0 && d->surfaceFilled.load() == 0 && d->surfaceValid == 1;
    const bool imageWork = toImage != 0 && d->imageDone.load() == 0;
    if (!surfaceWork && !imageWork) return 0;
    MOVIE_THEORA_STOCK_FRAME* entry = nullptr;
    for (;;) {
        VQ_LOCK(&d->lock);
        // The lock is released around each sleep, so that code which needs it can run while the
        // seek lasts.
        while (d->threadState.load() == MOVIE_THEORA_THREAD_SEEKING) {
            VQ_UNLOCK(&d->lock);
            Sleep(1);
            VQ_LOCK(&d->lock);
        }
        if (d->threadState.load() == MOVIE_THEORA_THREAD_ENDED) {
            VQ_UNLOCK(&d->lock);
            return 0;
        }
        // Read afresh on each round, so a change of the wanted packet during the wait is followed.
        const int wanted = d->wantedPacket.load();
        for (int i = 0; i < d->stockCount && entry == nullptr; ++i)
            if (d->stock[i].filled && d->stock[i].packet == wanted) entry = &d->stock[i];
        // Leaves the loop with the lock still held; it is released after the conversions.
        if (entry != nullptr) break;
        // Tested only after the search, so a picture already in the stock is still delivered once
        // the data has ended.
        if (d->endOfData == 1 || d->planeAllocFailed == 1) {
            VQ_UNLOCK(&d->lock);
            return 0;
        }
        VQ_UNLOCK(&d->lock);
        Sleep(0);
    }
    // The entry is read under the lock: the decode thread empties entries only under it, and
    // refills an emptied one without it.
    if (toSurface != 0 && d->surfaceFilled.load() == 0 && d->surfaceValid == 1)
        Movie_Theora_CopyToYuvSurface(d, entry, asyncFlag);
    // The flag is tested again because the first test was made without the lock.
    if (toImage != 0 && d->imageDone.load() == 0) {
        Movie_Theora_ConvertToImage(entry, &d->image);
        d->imageDone = 1;
    }
    VQ_UNLOCK(&d->lock);
    return 1;
}

int Movie_Theora_PackYuv(const MOVIE_THEORA_STOCK_FRAME* f, uint32_t fourcc, uint8_t* bits, int pitch)
{
    // The packing is checked before the layout, so an unknown one gives -1 even for a picture that
    // is not 4:2:0.
    if (fourcc != MOVIE_FOURCC_YV12 && fourcc != MOVIE_FOURCC_YUY2 && fourcc != MOVIE_FOURCC_UYVY) return -1;
    if (!Is420(f)) return 0;
    if (fourcc == MOVIE_FOURCC_YV12) {
        uint8_t* out = bits;
        for (int r = 0; r < f->yHeight; ++r, out += pitch)
            std::memcpy(out, f->y + static_cast<size_t>(r) * f->yStride, f->yWidth);
        // The chroma planes follow the luma at half its pitch, Cr before Cb. With pitch 640 and
        // 480 rows, Cr starts at byte 307200 and Cb at 307200 + 320 * 240 = 384000.
        const int half = pitch / 2;
        for (int r = 0; r < f->uvHeight; ++r, out += half)
            std::memcpy(out, f->v + static_cast<size_t>(r) * f->uvStride, f->uvWidth);
        for (int r = 0; r < f->uvHeight; ++r, out += half)
            std::memcpy(out, f->u + static_cast<size_t>(r) * f->uvStride, f->uvWidth);
        return 0;
    }
    // Each row takes 4 * uvWidth bytes, twice the luma width, so pitch must be at least that.
    if (fourcc == MOVIE_FOURCC_YUY2) PackPairs<true>(f, bits, pitch);
    else PackPairs<false>(f, bits, pitch);
    return 0;
}

}  // namespace ViRez
