// YUV video frames (NV11, NV12, YV12, UYVY, YUY2, YVYU) into 32-bit B, G, R, A pictures, in
// 15-bit fixed point with full-range BT.601 coefficients.
//
// Y x 32768 is a multiple of 32768, so (Y x 32768 + chroma sum) >> 15 equals Y + (chroma sum >> 15)
// with the same clamping: each pair of chroma samples gives three terms once, and every pixel
// adds its Y to them and saturates.
#include <cstring>

#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ViRez {

namespace {

struct ChromaTerms {
    int b, g, r;
};

ChromaTerms Terms(int u, int v)
{
    u -= 128;
    v -= 128;
    return ChromaTerms{(u * 58064) >> 15, (-u * 11272 - v * 23396) >> 15, (v * 45940) >> 15};
}

inline uint32_t Clamp255(int v) { return v < 0 ? 0u : (v > 255 ? 255u : static_cast<uint32_t>(v)); }

inline void Emit(uint8_t* out, int y, const ChromaTerms& t)
{
    const uint32_t bgra = Clamp255(y + t.b) | Clamp255(y + t.g) << 8 | Clamp255(y + t.r) << 16 | 0xFF000000u;
    std::memcpy(out, &bgra, 4);
}

bool Usable(const RASTER_IMAGE* image, const void* frame, int width, int height)
{
    if (image == nullptr || frame == nullptr || image->Pixels == nullptr || width < 0 || height < 0) return false;
    const PIXEL_FORMAT& f = image->Format;
    if (f.CompressedKind != 0 || f.ChannelCount != 0 || f.BytesPerPixel != 4 || f.ColorBits != 32) return false;
    return image->Width >= width && image->Height >= height && image->Pitch >= static_cast<int64_t>(width) * 4;
}

uint8_t* OutRow(RASTER_IMAGE* image, int row)
{
    return static_cast<uint8_t*>(image->Pixels) + static_cast<int64_t>(row) * image->Pitch;
}

#if defined(__SSE2__)
// Coefficients for chroma pairs held as 16-bit lanes (first, second) of each pair.
struct PairCoefficients {
    __m128i b, g, r;  // madd factors; b and r give sums >> 14, g >> 15
};

// Two 16-bit factors, low lane first, in every 32-bit lane.
__m128i FactorPair(int low, int high)
{
    return _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                           static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

// For (U, V) pairs or (V, U) pairs. 58064 and 45940 do not fit a 16-bit factor: halved, their
// sums are shifted by 14 instead of 15.
PairCoefficients Coefficients(bool uFirst)
{
    if (uFirst) return PairCoefficients{FactorPair(29032, 0), FactorPair(-11272, -23396), FactorPair(0, 22970)};
    return PairCoefficients{FactorPair(0, 29032), FactorPair(-23396, -11272), FactorPair(22970, 0)};
}

// The three terms of eight chroma pairs (two vectors of four 16-bit pairs, 128 already taken off)
// as eight 16-bit lanes each.
inline void PairTerms(__m128i lo, __m128i hi, const PairCoefficients& k, __m128i& tb, __m128i& tg, __m128i& tr)
{
    tb = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, k.b), 14), _mm_srai_epi32(_mm_madd_epi16(hi, k.b), 14));
    tg = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, k.g), 15), _mm_srai_epi32(_mm_madd_epi16(hi, k.g), 15));
    tr = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, k.r), 14), _mm_srai_epi32(_mm_madd_epi16(hi, k.r), 14));
}

// Sixteen pixels: Y as two vectors of eight 16-bit lanes, one term lane per pixel pair.
inline void Emit16(uint8_t* out, __m128i ylo, __m128i yhi, __m128i tb, __m128i tg, __m128i tr)
{
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(tb, tb)),
                                       _mm_add_epi16(yhi, _mm_unpackhi_epi16(tb, tb)));
    const __m128i g = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(tg, tg)),
                                       _mm_add_epi16(yhi, _mm_unpackhi_epi16(tg, tg)));
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(ylo, _mm_unpacklo_epi16(tr, tr)),
                                       _mm_add_epi16(yhi, _mm_unpackhi_epi16(tr, tr)));
    const __m128i a = _mm_set1_epi8(-1);
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(bgHi, raHi));
}
#endif

// Planar 4:2:0: Y rows and one chroma row per two Y rows, chroma given as interleaved pairs
// (NV12: the plane itself) or as separate U and V planes (YV12).
int Decode420(const uint8_t* yPlane, const uint8_t* uv, int uvPitch, const uint8_t* uPlane, const uint8_t* vPlane,
              int cPitch, int width, int height, RASTER_IMAGE* image)
{
    const int pairs = width / 2;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* y0 = yPlane + static_cast<int64_t>(row) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* o0 = OutRow(image, row);
        uint8_t* o1 = OutRow(image, row + 1);
        const uint8_t* uvRow = uv != nullptr ? uv + static_cast<int64_t>(row / 2) * uvPitch : nullptr;
        const uint8_t* uRow = uPlane != nullptr ? uPlane + static_cast<int64_t>(row / 2) * cPitch : nullptr;
        const uint8_t* vRow = vPlane != nullptr ? vPlane + static_cast<int64_t>(row / 2) * cPitch : nullptr;
        int p = 0;
#if defined(__SSE2__)
        const PairCoefficients k = Coefficients(true);
        const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
        for (; g_BaseImageSimd && p + 8 <= pairs; p += 8) {
            __m128i c;
            if (uvRow != nullptr) {
                c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uvRow + 2 * p));
            } else {
                const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow + p));
                const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow + p));
                c = _mm_unpacklo_epi8(u, v);
            }
            __m128i tb, tg, tr;
            PairTerms(_mm_sub_epi16(_mm_unpacklo_epi8(c, zero), bias), _mm_sub_epi16(_mm_unpackhi_epi8(c, zero), bias),
                      k, tb, tg, tr);
            const __m128i ya = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + 2 * p));
            const __m128i yb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1 + 2 * p));
            Emit16(o0 + 8 * p, _mm_unpacklo_epi8(ya, zero), _mm_unpackhi_epi8(ya, zero), tb, tg, tr);
            Emit16(o1 + 8 * p, _mm_unpacklo_epi8(yb, zero), _mm_unpackhi_epi8(yb, zero), tb, tg, tr);
        }
#endif
        for (; p < pairs; ++p) {
            const int u = uvRow != nullptr ? uvRow[2 * p] : uRow[p];
            const int v = uvRow != nullptr ? uvRow[2 * p + 1] : vRow[p];
            const ChromaTerms t = Terms(u, v);
            Emit(o0 + 8 * p, y0[2 * p], t);
            Emit(o0 + 8 * p + 4, y0[2 * p + 1], t);
            Emit(o1 + 8 * p, y1[2 * p], t);
            Emit(o1 + 8 * p + 4, y1[2 * p + 1], t);
        }
    }
    return 0;
}

// Packed 4:2:2: rows of width x 2 bytes, four bytes per pixel pair. yOffset: 0 when Y comes first
// (YUY2, YVYU), 1 when chroma does (UYVY); uFirst: U is the first chroma byte of the pair.
int Decode422(const uint8_t* frame, int width, int height, int yOffset, bool uFirst, RASTER_IMAGE* image)
{
    const int pairs = width / 2;
    const int64_t pitch = static_cast<int64_t>(width) * 2;
    const int cOffset = 1 - yOffset;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = frame + row * pitch;
        uint8_t* out = OutRow(image, row);
        int p = 0;
#if defined(__SSE2__)
        const PairCoefficients k = Coefficients(uFirst);
        const __m128i low = _mm_set1_epi16(0xFF), bias = _mm_set1_epi16(128);
        for (; g_BaseImageSimd && p + 8 <= pairs; p += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * p + 16));
            __m128i ya, yb, ca, cb;
            if (yOffset == 0) {
                ya = _mm_and_si128(a, low), yb = _mm_and_si128(b, low);
                ca = _mm_srli_epi16(a, 8), cb = _mm_srli_epi16(b, 8);
            } else {
                ya = _mm_srli_epi16(a, 8), yb = _mm_srli_epi16(b, 8);
                ca = _mm_and_si128(a, low), cb = _mm_and_si128(b, low);
            }
            // ca holds (first, second) chroma of pairs 0-3 as 16-bit lanes, cb of pairs 4-7.
            __m128i tb, tg, tr;
            PairTerms(_mm_sub_epi16(ca, bias), _mm_sub_epi16(cb, bias), k, tb, tg, tr);
            Emit16(out + 8 * p, ya, yb, tb, tg, tr);
        }
#endif
        for (; p < pairs; ++p) {
            const uint8_t* q = in + 4 * p;
            const int first = q[cOffset], second = q[cOffset + 2];
            const ChromaTerms t = uFirst ? Terms(first, second) : Terms(second, first);
            Emit(out + 8 * p, q[yOffset], t);
            Emit(out + 8 * p + 4, q[yOffset + 2], t);
        }
    }
    return 0;
}

}  // namespace

int BaseImage_DecodeNV11Frame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    const auto* y = static_cast<const uint8_t*>(frame);
    const uint8_t* uv = y + static_cast<int64_t>(width) * height;
    const int groups = width / 4;
    for (int row = 0; row < height; ++row) {
        const uint8_t* yRow = y + static_cast<int64_t>(row) * width;
        const uint8_t* uvRow = uv + static_cast<int64_t>(row) * (width / 2);
        uint8_t* out = OutRow(image, row);
        for (int g = 0; g < groups; ++g) {
            const ChromaTerms t = Terms(uvRow[2 * g], uvRow[2 * g + 1]);
            for (int k = 0; k < 4; ++k) Emit(out + 16 * g + 4 * k, yRow[4 * g + k], t);
        }
    }
    return 0;
}

int BaseImage_DecodeNV12Frame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    const auto* y = static_cast<const uint8_t*>(frame);
    return Decode420(y, y + static_cast<int64_t>(width) * height, width, nullptr, nullptr, 0, width, height, image);
}

int BaseImage_DecodeYV12Frame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    if (height < 2) return 0;
    const auto* y = static_cast<const uint8_t*>(frame);
    const int64_t chroma = static_cast<int64_t>(width / 2) * (height / 2);
    const uint8_t* v = y + static_cast<int64_t>(width) * height;
    const uint8_t* u = v + chroma;
    return Decode420(y, nullptr, 0, u, v, width / 2, width, height, image);
}

int BaseImage_DecodeUYVYFrame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    return Decode422(static_cast<const uint8_t*>(frame), width, height, 1, true, image);
}

int BaseImage_DecodeYUY2Frame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    return Decode422(static_cast<const uint8_t*>(frame), width, height, 0, true, image);
}

int BaseImage_DecodeYVYUFrame(const void* frame, int width, int height, RASTER_IMAGE* image)
{
    if (!Usable(image, frame, width, height)) return -1;
    return Decode422(static_cast<const uint8_t*>(frame), width, height, 0, false, image);
}

}  // namespace ViRez
