// The two neighbourhood filter kinds: a separable Gaussian blur in three width classes and the
// box-average down-scale by 2, 4 or 8.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "graphics/VqGraphicsHardware.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterPixels.h"

namespace ViRez {

namespace {

// Holds the weights of the last request, keyed by strength and width class. Sixteen weights are
// enough for the largest class, 32, which uses half its width.
struct GAUSS_WEIGHT_CACHE {
    float Weights[16];
    // A strength far from ordinary values, so that the first request is computed; a width class of
    // 0 matches none of the classes 8, 16 and 32.
    float Strength = -10000000.0f;
    int WidthClass = 0;
};
// Shared by all callers: a returned weight pointer refers to this entry, and its contents change
// at the next request that misses.
GAUSS_WEIGHT_CACHE g_gaussCache;

// One one-dimensional pass over n samples of 4 bytes each. tap(k) gives the byte row of the
// sample at offset k (clamped by the caller), so out[i] reads tap(k)[i] for i in 0 .. 4n.
template <class Tap>
void GaussLine(int n4, int taps, const int* iw, Tap tap, uint8_t* out, std::vector<int>& pairs,
               std::vector<int>& centre)
{
    // The centre sample is kept apart from the side samples because the side sums are halved at
    // the end and the centre is not.
    const uint8_t* c = tap(0);
    for (int i = 0; i < n4; ++i) {
        pairs[i] = 0;
        centre[i] = iw[0] * c[i];
    }
    for (int j = 1; j < taps; ++j) {
        // One weight serves the two samples at offsets 2j - 1 and 2j on each side, so n weights
        // reach 2(n - 1) samples outwards.
        const uint8_t* a = tap(-(2 * j - 1));
        const uint8_t* b = tap(-(2 * j));
        const uint8_t* d = tap(2 * j - 1);
        const uint8_t* e = tap(2 * j);
        const int w = iw[j];
        for (int i = 0; i < n4; ++i) pairs[i] += w * (a[i] + b[i] + d[i] + e[i]);
    }
    // Each side weight was applied to four samples but counts twice in the normalised total, hence
    // the halving. The sums are 16.16 fixed point, and the shift by 16 drops the fraction.
    for (int i = 0; i < n4; ++i) out[i] = static_cast<uint8_t>(((pairs[i] >> 1) + centre[i]) >> 16);
}

}  // namespace

// Rounds the width up to the next class: 10 becomes 16, while 40 is held at 32.
int Graphics_Filter_GaussWidthClass(int width) { return width <= 8 ? 8 : width <= 16 ? 16 : 32; }

const float* Graphics_Filter_GetGaussWeights(int widthClass, float strength)
{
    GAUSS_WEIGHT_CACHE& c = g_gaussCache;
    const float delta = c.Strength - strength;
    // Strengths within 0.0002 of the cached one reuse its weights, provided the width class is the
    // same.
    if (delta >= -0.0002f && delta <= 0.0002f && c.WidthClass == widthClass) return c.Weights;
    // The floor keeps the division in the exponent away from zero. At that floor the side weights
    // vanish and the centre takes everything.
    const float sigma = strength < 1.0e-10f ? 1.0e-10f : strength;
    c.Strength = strength;
    c.WidthClass = widthClass;
    const int n = widthClass / 2;
    for (int i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        // The value divides i squared directly, so it acts as a variance, and i counts sample
        // pairs rather than pixels. A strength of 1 gives 1, 0.607, 0.135 and 0.011 for class 8.
        c.Weights[i] = static_cast<float>(std::exp(static_cast<double>(-0.5f * fi * fi / sigma)));
    }
    float sides = 0.0f;
    for (int i = 1; i < n; ++i) sides += c.Weights[i];
    // The centre counts once and each side weight twice, so the kernel sums to 1. In the class 8
    // example the total is about 2.506 and the centre weight becomes 0.399.
    const float total = c.Weights[0] + 2.0f * sides;
    for (int i = 0; i < n; ++i) c.Weights[i] /= total;
    return c.Weights;
}

void Graphics_Filter_GaussBlurPixels(const RASTER_IMAGE* source, RASTER_IMAGE* temp, RASTER_IMAGE* dest, int widthClass,
                                     const float* weights)
{
    const int n = widthClass / 2;
    int iw[16];
    // 65536 stands for 1.0. Truncation can leave the sum slightly under that, so a flat area may
    // come out one level darker.
    for (int i = 0; i < n; ++i) iw[i] = static_cast<int>(weights[i] * 65536.0f);
    const int w = dest->Width, h = dest->Height;
    // An empty image has no edge pixel to repeat, so it must leave before row[0] and row[w - 1]
    // are read.
    if (w <= 0 || h <= 0) return;
    // The furthest offset GaussLine asks for: class 8 has 4 weights and reaches 2 x 3 = 6 pixels.
    const int reach = widthClass - 2;
    std::vector<int> pairs(static_cast<size_t>(w) * 4), centre(static_cast<size_t>(w) * 4);
    // Horizontal: each row copied with its edge pixels repeated `reach` times on both sides.
    std::vector<uint32_t> padded(static_cast<size_t>(w) + 2 * reach);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = PixelRow(source, y);
        std::fill(padded.begin(), padded.begin() + reach, row[0]);
        std::memcpy(padded.data() + reach, row, static_cast<size_t>(w) * 4);
        std::fill(padded.begin() + reach + w, padded.end(), row[w - 1]);
        // Points at the real first pixel inside the padded row, so negative offsets land in the
        // left padding.
        const uint8_t* base = reinterpret_cast<const uint8_t*>(padded.data() + reach);
        GaussLine(
            w * 4, n, iw, [&](int k) { return base + k * 4; }, reinterpret_cast<uint8_t*>(PixelRow(temp, y)), pairs,
            centre);
    }
    // Vertical: whole rows at once, rows outside clamped to the first and last.
    for (int y = 0; y < h; ++y) {
        // Reads temp, not the source, and must wait until the horizontal pass has finished all
        // rows, since row y needs rows up to `reach` below it. At y = 2 an offset of -6 is clamped
        // to row 0.
        GaussLine(
            w * 4, n, iw,
            [&](int k) { return reinterpret_cast<const uint8_t*>(PixelRow(temp, std::clamp(y + k, 0, h - 1))); },
            reinterpret_cast<uint8_t*>(PixelRow(dest, y)), pairs, centre);
    }
}

int Graphics_Filter_GaussBlur(GRAPH_FILTER_CONTEXT* context, int width, float strength)
{
    const int widthClass = Graphics_Filter_GaussWidthClass(width);
    // Fetched ahead of the branch because both the shader pass and the CPU loop take the same
    // normalised weights.
    const float* weights = Graphics_Filter_GetGaussWeights(widthClass, strength);
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_GaussBlur(context, widthClass, strength, weights);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    RASTER_IMAGE& src = context->SrcBaseImage;
    RASTER_IMAGE& dst = context->DestBaseImage;
    // At practically no strength the pixels are copied, row by row because the two images may have
    // different pitches. Setup has already run, so teardown still has to follow.
    if (strength < 1.0e-7f) {
        for (int y = 0; y < dst.Height; ++y)
            std::memcpy(PixelRow(&dst, y), PixelRow(&src, y), static_cast<size_t>(dst.Width) * 4);
        return Graphics_Filter_TeardownWork(context);
    }
    RASTER_IMAGE temp{};
    if (BaseImage_CreateARGB8(dst.Width, dst.Height, &temp) != 0 || temp.Pixels == nullptr) {
        // Without its temporary image the blur leaves the destination as it was.
        BaseImage_Release(&src);
        BaseImage_Release(&dst);
        // Both descriptors are cleared after release so that the context keeps no pointers to
        // freed pixels.
        src = RASTER_IMAGE{};
        dst = RASTER_IMAGE{};
        return -1;
    }
    Graphics_Filter_GaussBlurPixels(&src, &temp, &dst, widthClass, weights);
    BaseImage_Release(&temp);
    return Graphics_Filter_TeardownWork(context);
}

namespace {

// Divisor 2 with SSE2: four destination pixels from two rows of eight source pixels, the byte sums
// in 16-bit lanes, shifted and packed back (the same truncating arithmetic as the scalar loop).
int ShrinkRowBy2Sse2(const uint32_t* row0, const uint32_t* row1, uint32_t* out, int width)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // Handles whole groups of four and returns how many pixels were written; a width of 10 gives 8
    // and leaves two to the scalar loop.
    for (; x + 4 <= width; x += 4) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 2 * x + 4 * half));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 2 * x + 4 * half));
            // Widening to 16 bits before adding is what keeps the sums exact: four bytes can reach
            // 1020.
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            // Shifting by 8 bytes lays the second pixel over the first, so the low half holds the
            // four channel sums of one 2 x 2 block.
            const __m128i first = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
            const __m128i second = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
            sums[half] = _mm_srli_epi16(_mm_unpacklo_epi64(first, second), 2);
        }
        // After the shift each lane is at most 255, so the saturating pack changes nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sums[0], sums[1]));
    }
    return x;
}

}  // namespace

void Graphics_Filter_ShrinkPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int divisor)
{
    // The shift divides by the divisor squared: 4, 16 or 64 pixels per block. Values other than 2
    // and 4 get the shift for 8.
    const int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : 6;
    // The bytes are summed two at a time in 16-bit lanes (blue and red, green and alpha): at most
    // 64 x 255 per lane.
    constexpr uint32_t kLanes = 0x00ff00ffu;
    std::vector<uint32_t> even(static_cast<size_t>(dest->Width)), odd(static_cast<size_t>(dest->Width));
    for (int y = 0; y < dest->Height; ++y) {
        uint32_t* out = PixelRow(dest, y);
        int done = 0;
        if (divisor == 2)
            done = ShrinkRowBy2Sse2(PixelRow(source, 2 * y), PixelRow(source, 2 * y + 1), out, dest->Width);
        // The accumulators are reused for every destination row and must start at zero from the
        // first pixel the SSE2 part left over.
        std::fill(even.begin() + done, even.end(), 0u);
        std::fill(odd.begin() + done, odd.end(), 0u);
        for (int r = 0; r < divisor; ++r) {
            const uint32_t* row = PixelRow(source, y * divisor + r);
            for (int x = done; x < dest->Width; ++x)
                for (int k = 0; k < divisor; ++k) {
                    const uint32_t a = row[x * divisor + k];
                    even[x] += a & kLanes;
                    odd[x] += (a >> 8) & kLanes;
                }
        }
        // The shift pushes low bits of the upper lane into the top of the lower one; the mask
        // removes them before the two halves are joined.
        for (int x = done; x < dest->Width; ++x)
            out[x] = ((even[x] >> shift) & kLanes) | (((odd[x] >> shift) & kLanes) << 8);
    }
}

int Graphics_Filter_Shrink(GRAPH_FILTER_CONTEXT* context, int divisor)
{
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_Shrink(context, divisor);
        return 0;
    }
    // The division drops the remainder: a source 101 pixels wide at divisor 4 gives 25, and the
    // last column is not used.
    const unsigned width = static_cast<unsigned>(context->SrcX2 - context->SrcX1) / static_cast<unsigned>(divisor);
    const unsigned height = static_cast<unsigned>(context->SrcY2 - context->SrcY1) / static_cast<unsigned>(divisor);
    if (Graphics_Filter_SetupWork(context, 1, static_cast<int>(width), static_cast<int>(height)) != 0) return -1;
    // Without destination pixels the loop is skipped, but the teardown still runs.
    if (context->DestBaseImage.Pixels != nullptr)
        Graphics_Filter_ShrinkPixels(&context->SrcBaseImage, &context->DestBaseImage, divisor);
    return Graphics_Filter_TeardownWork(context);
}

}  // namespace ViRez
