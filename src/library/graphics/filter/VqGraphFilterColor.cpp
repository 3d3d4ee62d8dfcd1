// The per-pixel filter kinds: monotone, brightness clip, hue/saturation/brightness, negate,
// levels, two colours, gradient map, and the two alpha conversions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterPixels.h"

namespace ViRez {

namespace {

// The levels table of the CPU path and the gamma it was built for.
int g_levelTable[256];
// Starts far from a usable gamma so that the first levels call builds the table.
float g_levelTableGamma = -10000000.0f;

// Weighted brightness scaled by 4096. The weights add up to 4094, so white gives 1043970, which is
// 254 after a shift by 12 and not 255. Callers compare the unshifted value to keep the fraction.
int Luminance(uint32_t p)
{
    return 2404 * static_cast<int>(PixelG(p)) + 1224 * static_cast<int>(PixelR(p)) + 466 * static_cast<int>(PixelB(p));
}

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

int Trunc(float v) { return static_cast<int>(v); }

// Maps each byte through the power 1 / gamma, so gamma must not be zero; the levels kernel raises
// it to at least 0.001. With gamma 2, byte 64 becomes 127.
void BuildGammaBytes(float gamma, int* table)
{
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
        table[i] = v > 255.0 ? 255 : static_cast<int>(v);
    }
}

// Keeps the device path's gamma-table graph up to date.
void UpdateGammaGraph(float gamma)
{
    GRAPH_FILTER_SHADER_HANDLE& t = g_GraphFilterShaderHandle;
    // A negative handle means there is no table graph yet; it is created here on first use and
    // filled below.
    if (t.GammaTex < 0) {
        GRAPH_CREATE_SETTINGS settings;
        Graphics_InitGraphCreateSettings(&settings, 32, 0, 0);
        t.GammaTex = CreateBlankGraph(&settings, 256, 1, 0, 0, nullptr);
        if (t.GammaTex < 0) return;
        Handle_SetDeleteNotify(t.GammaTex, &t.GammaTex);
        // If the image cannot be created below, this value makes the next call see a changed gamma
        // and try again instead of keeping a blank table.
        t.PrevGamma = -10000000.0f;
    } else if (!(std::fabs(t.PrevGamma - gamma) > 0.0001f)) {
        // The graph already holds the table for this gamma, to within 0.0001.
        return;
    }
    RASTER_IMAGE image{};
    if (BaseImage_CreateXRGB8(256, 1, &image) != 0) return;
    int bytes[256];
    BuildGammaBytes(gamma, bytes);
    for (int i = 0; i < 256; ++i) {
        const uint32_t b = static_cast<uint32_t>(bytes[i]);
        // The same byte goes into all four channels, so a lookup gets the value from whichever
        // channel it reads. With a single row, no pitch is involved.
        reinterpret_cast<uint32_t*>(image.Pixels)[i] = b | (b << 8) | (b << 16) | (b << 24);
    }
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    NewGraphFromBaseImageWithSettings(&request.Setup, 1, t.GammaTex, &image, nullptr, 0, 0, 0, nullptr);
    // Recorded after the load, so that the early returns above leave the old value and the next
    // call tries again.
    t.PrevGamma = gamma;
    BaseImage_Release(&image);
}

// The frame of a kind without parameters: the back end's pass, or the CPU loop over work images.
int RunPlainKernel(GRAPH_FILTER_CONTEXT* context, int (*dispatch)(GRAPH_FILTER_CONTEXT*),
                   void (*pixels)(const RASTER_IMAGE*, RASTER_IMAGE*))
{
    // The shader path ignores what the pass returns and reports 0. The CPU path reports the result
    // of setup or teardown.
    if (Graphics_ShadersUsable(context)) {
        dispatch(context);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    pixels(&context->SrcBaseImage, &context->DestBaseImage);
    return Graphics_Filter_TeardownWork(context);
}

}  // namespace

uint32_t Graphics_Filter_PackFloatColor(const FLOAT_COLOR* color)
{
    // Truncates and then clamps: 0.5 becomes 127, 1.2 becomes 255 and negative values become 0.
    const auto byte = [](float v) { return static_cast<uint32_t>(Clamp255(Trunc(v * 255.0f))); };
    return MakePixel(byte(color->Blue), byte(color->Green), byte(color->Red), byte(color->Alpha));
}

// ---- Pixel loops ------------------------------------------------------------------------------------

void Graphics_Filter_MonotonePixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float cb, float cr)
{
    // The offsets are worked out once per call in the scale of Luminance, 255 x 4096, so the loop
    // merely adds and shifts. A cr of 0.5 raises red by about 179 levels.
    const int rOff = Trunc(cr * 1.402f * 255.0f * 4096.0f);
    const int gOff = Trunc((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
    const int bOff = Trunc(cb * 1.772f * 255.0f * 4096.0f);
    ForEachPixel(source, dest, [&](uint32_t s, uint32_t) {
        const int y = Luminance(s);
        // The sum is shifted before it is clamped; a negative sum stays negative through the shift
        // and ends at 0. The source alpha is kept.
        return MakePixel(Clamp255((y + bOff) >> 12), Clamp255((y + gOff) >> 12), Clamp255((y + rOff) >> 12), PixelA(s));
    });
}

void Graphics_Filter_BrightnessClipPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int compare, float threshold,
                                          int fill, uint32_t fillPixel)
{
    // Brought to the scale of Luminance. A threshold of 1.0 gives 1044480, above the 1043970 of
    // white, so the less-than mode then hits every pixel and the greater-than mode none.
    const int t = Trunc(threshold * 255.0f * 4096.0f);
    ForEachPixel(source, dest, [&](uint32_t s, uint32_t d) {
        const int y = Luminance(s);
        // Both comparisons are strict: a pixel exactly at the threshold keeps its source colour in
        // either mode.
        const bool hit = compare == 5 ? y > t : y < t;
        if (fill != 0) return hit ? fillPixel : s;
        // Without a fill, a clipped pixel leaves the destination as it was, so the destination
        // must hold its present contents before this loop runs.
        return hit ? d : s;
    });
}

void Graphics_Filter_HueSatBrightPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int hueMode, float h6,
                                        float saturation, float bright)
{
    // Hue is counted in 1/256 of a sixth of the colour circle, so a full turn is 1536.
    int hue = Trunc(h6 * 256.0f);
    // Positive saturation is stretched five times, so +1 multiplies a pixel's saturation by 6,
    // while -1 brings it to 0.
    const int sat = Trunc((saturation > 0.0f ? saturation * 5.0f : saturation) * 256.0f);
    const int bt = Trunc(bright * 256.0f);
    // A full turn has to become 0. Sector 6 would otherwise fall into the default case and come
    // out as magenta instead of red.
    if (hueMode == 1 && hue >= 1536) hue -= 1536;
    ForEachPixel(source, dest, [&](uint32_t p, uint32_t) {
        int c[3] = {static_cast<int>(PixelR(p)), static_cast<int>(PixelG(p)), static_cast<int>(PixelB(p))};
        // Brightening moves a channel towards 255 and darkening scales it towards 0. With bt =
        // 128, 100 becomes 177; with bt = -128 it becomes 50.
        for (int& v : c) v = bt > 0 ? v + (((255 - v) * bt) >> 8) : (v * (bt + 256)) >> 8;
        const int r = c[0], g = c[1], b = c[2];
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const int l = (mx + mn) >> 1;
        // Saturation on a scale where 256 is full. The divisor depends on the half the lightness
        // lies in: 200 and 50 give l = 125 and 150 x 256 / 250 = 153. Greys are set to 0 and skip
        // the division.
        const int s = mx == mn ? 0 : ((mx - mn) << 8) / (l <= 128 ? mx + mn : 512 - mx - mn);
        int h;
        if (hueMode == 1) {
            h = hue;
        } else {
            if (mx == mn) {
                h = 0;
            } else {
                const int d = mx - mn;
                // The distance of each channel from the largest, as a share of the spread from 0
                // to 256.
                const int hr = ((mx - r) << 8) / d, hg = ((mx - g) << 8) / d, hb = ((mx - b) << 8) / d;
                // Red, green and blue sit at 0, 512 and 1024, and the other two channels shift the
                // hue by up to 256 either way. Magenta gives -256, which wraps to 1280.
                h = r == mx ? hb - hg : g == mx ? hr - hb + 512 : hg - hr + 1024;
                if (h < 0) h += 1536;
            }
            // In the relative mode the kernel limits the shift to half a turn, 768, so a single
            // wrap in either direction brings the hue back into 0 to 1535.
            h += hue;
            if (h < 0) h += 1536;
            else if (h >= 1536) h -= 1536;
        }
        // The cap at 256 stops strong settings from overshooting: a saturation of 100 at the
        // maximum setting would be 600.
        const int newS = std::min(256, ((sat + 256) * s) >> 8);
        const int f = h & 255;
        int o[3];
        // Rebuilds the fully saturated colour of the hue: in each sector one channel is 255, one
        // is 0 and the third ramps with f. A hue of 300 is sector 1 with f = 44, giving 211, 255,
        // 0.
        switch (h >> 8) {
        case 0:
            o[0] = 255;
            o[1] = f;
            o[2] = 0;
            break;
        case 1:
            o[0] = 255 - f;
            o[1] = 255;
            o[2] = 0;
            break;
        case 2:
            o[0] = 0;
            o[1] = 255;
            o[2] = f;
            break;
        case 3:
            o[0] = 0;
            o[1] = 255 - f;
            o[2] = 255;
            break;
        case 4:
            o[0] = f;
            o[1] = 0;
            o[2] = 255;
            break;
        default:
            o[0] = 255;
            o[1] = 0;
            o[2] = 255 - f;
            break;
        }
        for (int& v : o) {
            // Pulls the pure colour towards the middle grey 128 as saturation falls; at newS = 0
            // all three channels are exactly 128.
            v = v + (((128 - v) * (256 - newS)) >> 8);
            // A lightness of 128 leaves the colour alone, lower values scale it towards black and
            // higher ones move it towards white. A grey with l = 100 returns to 128 x 200 >> 8 =
            // 100.
            v = l <= 128 ? (v * 2 * l) >> 8 : v + ((((255 - v) * (l - 128)) * 2) >> 8);
            v &= 0xff;
        }
        return MakePixel(o[2], o[1], o[0], PixelA(p));
    });
}

void Graphics_Filter_NegatePixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest)
{
    // Flipping the low 24 bits turns each colour byte c into 255 - c, so 40 becomes 215, and
    // leaves the top byte as it is.
    ForEachPixel(source, dest, [](uint32_t s, uint32_t) { return s ^ 0x00ffffffu; });
}

void Graphics_Filter_LevelsPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float min, float max, float gamma,
                                  float afterMin, float afterMax)
{
    // Building the table takes 256 power calls, so it is kept between calls and rebuilt when gamma
    // has moved by more than 0.0001.
    if (std::fabs(g_levelTableGamma - gamma) > 0.0001f) {
        BuildGammaBytes(gamma, g_levelTable);
        g_levelTableGamma = gamma;
    }
    // The bounds become bytes. The maximum must not lie below the minimum, which the kernel
    // ensures before calling.
    const int mn = Trunc(min * 255.0f), rng = Trunc(max * 255.0f) - mn;
    const int omn = Trunc(afterMin * 255.0f), orng = Trunc(afterMax * 255.0f) - omn;
    // Each byte's result depends only on the byte: one table per call. Equal input bounds are a
    // step at the minimum: below it table[0], from it on table[255].
    uint8_t map[256];
    for (int c = 0; c < 256; ++c) {
        int v;
        if (rng == 0) {
            v = c < mn ? g_levelTable[0] : g_levelTable[255];
        } else {
            // Spreads the input range over the table: with bounds 50 and 150, byte 100 reads entry
            // 128. The upper bound itself comes to 256 and is held at 255.
            const int i = ((c - mn) * 256) / rng;
            v = i < 0 ? g_levelTable[0] : i > 255 ? g_levelTable[255] : g_levelTable[i];
        }
        // Scales the table value into the output range. The shift divides by 256, so with the full
        // range 0 to 255 an input of 255 comes out as 254.
        map[c] = static_cast<uint8_t>((v * orng + (omn << 8)) >> 8);
    }
    ForEachPixel(source, dest, [&](uint32_t s, uint32_t) {
        return MakePixel(uint32_t{map[PixelB(s)]}, uint32_t{map[PixelG(s)]}, uint32_t{map[PixelR(s)]}, PixelA(s));
    });
}

void Graphics_Filter_TwoColorPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float threshold, uint32_t first,
                                    uint32_t second)
{
    // Here the threshold is in byte levels, not 0 to 1, so 128 becomes 524288. A pixel exactly at
    // the threshold gets the second colour, and the source alpha is not carried over.
    const int t = Trunc(threshold * 4096.0f);
    ForEachPixel(source, dest, [&](uint32_t s, uint32_t) { return Luminance(s) < t ? first : second; });
}

void Graphics_Filter_GradientMapPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, const uint32_t* table)
{
    // The index runs from 0 to 254, within the 256 entries. The table's pixel is taken whole, so
    // alpha comes from the gradient and not from the source.
    ForEachPixel(source, dest, [&](uint32_t s, uint32_t) { return table[Luminance(s) >> 12]; });
}

void Graphics_Filter_ToPremultipliedPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest)
{
    ForEachPixel(source, dest, [](uint32_t s, uint32_t) {
        const uint32_t a = PixelA(s);
        // Dividing by 256 instead of 255 darkens slightly: an opaque 255 becomes 254.
        return MakePixel((PixelB(s) * a) >> 8, (PixelG(s) * a) >> 8, (PixelR(s) * a) >> 8, a);
    });
}

void Graphics_Filter_FromPremultipliedPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest)
{
    ForEachPixel(source, dest, [](uint32_t s, uint32_t) {
        const uint32_t a = PixelA(s);
        // With zero alpha the colour cannot be recovered and the division would fail, so the pixel
        // becomes 0.
        if (a == 0) return 0u;
        // The cap covers colours larger than their alpha. The round trip is not exact: 200 at
        // alpha 128 is stored as 100 and comes back as 199.
        const auto un = [a](uint32_t c) { return std::min(255u, (c * 255) / a); };
        return MakePixel(un(PixelB(s)), un(PixelG(s)), un(PixelR(s)), a);
    });
}

// ---- Kernels -----------------------------------------------------------------------------------

int Graphics_Filter_Monotone(GRAPH_FILTER_CONTEXT* context, float cb, float cr)
{
    // Values from -100 to 100 map to -0.5 to 0.5. The clamp comes before the branch, so both paths
    // receive the same numbers.
    cb = std::clamp(cb / 200.0f, -0.5f, 0.5f);
    cr = std::clamp(cr / 200.0f, -0.5f, 0.5f);
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_Monotone(context, cb, cr);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_MonotonePixels(&context->SrcBaseImage, &context->DestBaseImage, cb, cr);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_BrightnessClip(GRAPH_FILTER_CONTEXT* context, int compare, float threshold, int fill,
                                   const FLOAT_COLOR* fillColor)
{
    // Refuses unknown comparisons and a fill without a colour before either path has started.
    if ((compare != 2 && compare != 5) || (fill == 1 && fillColor == nullptr)) return -1;
    threshold = std::clamp(threshold / 255.0f, 0.0f, 1.0f);
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_BrightnessClip(context, compare, threshold, fill, fillColor);
        return 0;
    }
    const FLOAT_COLOR none{};
    // The colour may be null when fill is not 1; a zeroed one stands in so that packing has
    // something to read.
    const uint32_t fillPixel = Graphics_Filter_PackFloatColor(fillColor != nullptr ? fillColor : &none);
    // The second argument is 0 here and 1 in the other kernels. With fill at 0 the loop reads the
    // destination's own pixels where the source is clipped.
    if (Graphics_Filter_SetupWork(context, 0, -1, -1) != 0) return -1;
    Graphics_Filter_BrightnessClipPixels(&context->SrcBaseImage, &context->DestBaseImage, compare, threshold, fill,
                                         fillPixel);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_HueSatBright(GRAPH_FILTER_CONTEXT* context, int hueMode, float hue, float saturation, float bright)
{
    float h = hue / 360.0f;
    // An absolute hue spans the whole circle from 0 to 1, a relative one half a turn either way.
    // The pixel loop relies on the latter to wrap once.
    h = hueMode != 0 ? std::clamp(h, 0.0f, 1.0f) : std::clamp(h, -0.5f, 0.5f);
    const float h6 = h * 6.0f;
    const float s = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
    const float b = bright / 100.0f;
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_HueSatBright(context, hueMode, h6, s, b);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_HueSatBrightPixels(&context->SrcBaseImage, &context->DestBaseImage, hueMode, h6, s, b);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_Negate(GRAPH_FILTER_CONTEXT* context)
{
    return RunPlainKernel(context, Graphics_Hardware_Filter_Negate, Graphics_Filter_NegatePixels);
}

int Graphics_Filter_Levels(GRAPH_FILTER_CONTEXT* context, float min, float max, float gamma, float afterMin,
                           float afterMax)
{
    // The bounds arrive as byte levels and become fractions; the pixel loop turns them back into
    // bytes.
    min = std::clamp(min / 255.0f, 0.0f, 1.0f);
    max = std::clamp(max / 255.0f, 0.0f, 1.0f);
    afterMin = std::clamp(afterMin / 255.0f, 0.0f, 1.0f);
    afterMax = std::clamp(afterMax / 255.0f, 0.0f, 1.0f);
    if (gamma < 0.001f) gamma = 0.001f;
    // A minimum above the maximum is lowered to it, so the range is never negative. Equal bounds
    // make the step that the pixel loop handles separately.
    if (min > max) min = max;
    if (afterMin > afterMax) afterMin = afterMax;
    if (Graphics_ShadersUsable(context)) {
        // The table graph has to match this gamma before the pass that follows is drawn.
        UpdateGammaGraph(gamma);
        Graphics_Hardware_Filter_Levels(context, min, max, gamma, afterMin, afterMax);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_LevelsPixels(&context->SrcBaseImage, &context->DestBaseImage, min, max, gamma, afterMin, afterMax);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_TwoColor(GRAPH_FILTER_CONTEXT* context, float threshold, const FLOAT_COLOR* first,
                             const FLOAT_COLOR* second)
{
    // Checked before the branch because both paths read the two colours.
    if (first == nullptr || second == nullptr) return -1;
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_TwoColor(context, threshold, first, second);
        return 0;
    }
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_TwoColorPixels(&context->SrcBaseImage, &context->DestBaseImage, threshold,
                                   Graphics_Filter_PackFloatColor(first), Graphics_Filter_PackFloatColor(second));
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_GradientMap(GRAPH_FILTER_CONTEXT* context, int gradientGraph, int reverse)
{
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_GradientMap(context, gradientGraph, reverse);
        return 0;
    }
    int width = 0, height = 0;
    RASTER_IMAGE gradient{};
    // The gradient is read before setup, so a failure here returns without work images to tear
    // down.
    if (GetDrawTargetSize(gradientGraph, &width, &height) != 0 ||
        Graphics_Filter_ReadGraph(gradientGraph, &gradient, nullptr) != 0)
        return -1;
    uint32_t table[256];
    const uint32_t* row = reinterpret_cast<const uint32_t*>(gradient.Pixels);
    // Samples the first row evenly at 256 positions, and the index stays below the width: at width
    // 16, entry 255 reads pixel 15. Reversing swaps the table ends, so dark pixels take the
    // gradient's right side.
    for (int i = 0; i < 256; ++i) table[reverse != 0 ? 255 - i : i] = row[(i * width) >> 8];
    // The colours are already copied into the table, so the image can go before setup, whose
    // failure then leaks nothing.
    BaseImage_Release(&gradient);
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_GradientMapPixels(&context->SrcBaseImage, &context->DestBaseImage, table);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_ToPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPlainKernel(context, Graphics_Hardware_Filter_ToPremultiplied, Graphics_Filter_ToPremultipliedPixels);
}

int Graphics_Filter_FromPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPlainKernel(context, Graphics_Hardware_Filter_FromPremultiplied, Graphics_Filter_FromPremultipliedPixels);
}

}  // namespace ViRez
