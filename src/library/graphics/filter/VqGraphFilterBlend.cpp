// Graph blends: eighteen ways of combining each source pixel with the blend graph's pixel.
#include <algorithm>
#include <cmath>

#include "graphics/VqGraphicsHardware.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterPixels.h"

namespace ViRez {

namespace {

// The blended value X of a colour type for source byte s and blend byte b.
template <int type> int BlendValue(int s, int b)
{
    // The type is a template argument, so each instantiation reduces to one case. Products are
    // shifted by 8 rather than divided by 255, which loses up to one level: multiplying 255 by 255
    // gives 254, and screening 0 with 0 gives 1.
    switch (type) {
    case GRAPH_BLEND_NORMAL: return b;
    case GRAPH_BLEND_MULTIPLE: return (s * b) >> 8;
    case GRAPH_BLEND_DIFFERENCE: return std::max(s - b, 0);
    case GRAPH_BLEND_ADD: return std::min(s + b, 255);
    case GRAPH_BLEND_SCREEN: return 255 - (((255 - b) * (255 - s)) >> 8);
    case GRAPH_BLEND_OVERLAY:
    case GRAPH_BLEND_HARD_LIGHT: {
        // Both types share one formula and differ in which operand selects the half: the source
        // byte for overlay, the blend byte for hard light.
        const int pick = type == GRAPH_BLEND_OVERLAY ? s : b;
        if (pick < 128) return (s * b * 2) >> 8;
        // With s = b = 128 this gives 384 - 255 = 129, which joins the lower half at 128. With s =
        // b = 255 it comes to 256, so the cap is needed.
        return std::min(((((256 - s) * b + (s << 8)) * 2) >> 8) - 255, 255);
    }
    // A blend byte of 255 would divide by zero, so it is answered directly.
    case GRAPH_BLEND_DODGE: return b < 255 ? std::min(255, (s << 8) / (255 - b)) : 255;
    // The divisor b + 1 cannot be zero. s = 200 with b = 127 gives -110 + 255 = 145, and s = 255
    // stays 255 for every b.
    case GRAPH_BLEND_BURN: return std::max(((s - 255) * 256) / (b + 1) + 255, 0);
    case GRAPH_BLEND_DARKEN: return std::min(s, b);
    case GRAPH_BLEND_LIGHTEN: return std::max(s, b);
    case GRAPH_BLEND_SOFT_LIGHT: {
        const float bf = static_cast<float>(b) / 255.0f;
        // The exponent runs from 2 at b = 0 (darker) to about 1 in the middle and 0.5 at b = 255
        // (lighter). The division is reached from b = 128 up, so bf is not zero there.
        const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
        const int v = static_cast<int>(std::pow(static_cast<float>(s) / 255.0f, e) * 255.0f);
        return std::clamp(v, 0, 255);
    }
    case GRAPH_BLEND_EXCLUSION: return std::min(((((128 - s) * b) + (s << 7)) * 2) >> 8, 255);
    default: return s;
    }
}

// dest(x, y) = f(source(x, y), blend(x, y)) over the destination's size; the blend image is stepped
// with the source image's pitch.
template <class F>
void ForEachBlendPixel(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest, F f)
{
    // The destination's size is the sole bound, so both inputs must cover at least that many
    // pixels, and the blend rows must be laid out at the source's pitch.
    for (int y = 0; y < dest->Height; ++y) {
        const uint32_t* sr = PixelRow(source, y);
        const uint32_t* br = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(blend->Pixels) +
                                                               static_cast<intptr_t>(y) * source->Pitch);
        uint32_t* dr = PixelRow(dest, y);
        for (int x = 0; x < dest->Width; ++x) dr[x] = f(sr[x], br[x]);
    }
}

// The colour types: out = ((s << 16) + (X - s) x k) >> 16 with k = a x blend alpha; alpha kept.
template <int type> void MixLoop(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest, int a)
{
    ForEachBlendPixel(source, blend, dest, [a](uint32_t sp, uint32_t bp) {
        // The weight k tops out at 256 x 255 = 65280, just short of 65536. Even an opaque blend at
        // full ratio therefore stops a little early: s = 0 towards X = 255 gives 254.
        const int k = a * static_cast<int>(PixelA(bp));
        const auto mix = [k](uint32_t sc, uint32_t bc) {
            const int s = static_cast<int>(sc);
            return static_cast<uint32_t>(((s << 16) + (BlendValue<type>(s, static_cast<int>(bc)) - s) * k) >> 16);
        };
        return MakePixel(mix(PixelB(sp), PixelB(bp)), mix(PixelG(sp), PixelG(bp)), mix(PixelR(sp), PixelR(bp)),
                         PixelA(sp));
    });
}

// Takes the source alpha towards the product of both alphas by the ratio a. It is the MixLoop
// formula with 255 in place of the blend alpha, because that alpha is already inside the product.
uint32_t MultiplyAlphaOnly(uint32_t sA, uint32_t bA, int a)
{
    const int s = static_cast<int>(sA);
    // With sA = 200, bA = 128 and a = 256 the product is 100, and the mix (200 x 65536 - 100 x
    // 65280) >> 16 is 100.
    return static_cast<uint32_t>(((s << 16) + (((s * static_cast<int>(bA)) >> 8) - s) * (a * 255)) >> 16);
}

}  // namespace

void Graphics_Filter_BlendPixels(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest, int type,
                                 float ratio)
{
    // Fixed point with 256 as 1.0, so a ratio of 0.5 becomes 128. There is no clamp here; the
    // arithmetic below counts on a ratio from 0 to 1.
    const int a = static_cast<int>(ratio * 256.0f);
    // The colour types, one loop each (type 1, the channel mix, has its own function).
    using MIX_LOOP = void (*)(const RASTER_IMAGE*, const RASTER_IMAGE*, RASTER_IMAGE*, int);
    // The table is indexed by the type number, so the position of an entry must equal its template
    // argument.
    static constexpr MIX_LOOP kMixLoops[] = {MixLoop<0>,  nullptr,     MixLoop<2>,  MixLoop<3>, MixLoop<4>,
                                             MixLoop<5>,  MixLoop<6>,  MixLoop<7>,  MixLoop<8>, MixLoop<9>,
                                             MixLoop<10>, MixLoop<11>, MixLoop<12>, MixLoop<13>};
    // The range test has to come before the lookup. Types outside the table and the null entry go
    // on to the second loop.
    if (type >= 0 && type <= GRAPH_BLEND_EXCLUSION && kMixLoops[type] != nullptr)
        return kMixLoops[type](source, blend, dest, a);
    // The types with their own alpha rule.
    ForEachBlendPixel(source, blend, dest, [type, a](uint32_t sp, uint32_t bp) {
        const uint32_t sA = PixelA(sp), bA = PixelA(bp);
        // Channels are held as blue, green, red, the order in which MakePixel takes them at the
        // end.
        const int sc[3] = {static_cast<int>(PixelB(sp)), static_cast<int>(PixelG(sp)), static_cast<int>(PixelR(sp))};
        const int bc[3] = {static_cast<int>(PixelB(bp)), static_cast<int>(PixelG(bp)), static_cast<int>(PixelR(bp))};
        int out[3];
        uint32_t alpha = sA;
        switch (type) {
        case GRAPH_BLEND_NORMAL_ALPHACH: {
            const uint32_t ba = (bA * static_cast<uint32_t>(a)) >> 8;
            // n is the resulting alpha times 256, and also the sum of the two colour weights, so
            // dividing by it yields an unpremultiplied colour. With both alphas at 128 and a =
            // 256, n is 49152: the alpha becomes 192, and source 0 under blend 255 becomes 170.
            const uint32_t n = sA * (256 - ba) + ba * 256;
            // n is zero when both alphas are zero; the test also protects the division.
            if (n == 0) return 0u;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<int>(
                    (static_cast<uint32_t>(sc[c]) * sA * (256 - ba) + static_cast<uint32_t>(bc[c]) * ba * 256) / n);
            alpha = n >> 8;
            break;
        }
        case GRAPH_BLEND_ADD_ALPHACH: {
            const uint32_t ba = (bA * static_cast<uint32_t>(a)) >> 8;
            // The alpha follows the same rule as the normal blend, but the source colour below is
            // not reduced by 256 - ba, so the colours add up. Opaque 100 and 200 reach 300 and are
            // capped at 255.
            const uint32_t outA = (sA * (256 - ba) + ba * 256) >> 8;
            if (outA == 0) return 0u;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<int>(std::min<uint32_t>(
                    255, (static_cast<uint32_t>(bc[c]) * ba + static_cast<uint32_t>(sc[c]) * sA) / outA));
            alpha = outA;
            break;
        }
        case GRAPH_BLEND_MULTIPLE_A_ONLY:
            for (int c = 0; c < 3; ++c) out[c] = sc[c];
            alpha = MultiplyAlphaOnly(sA, bA, a);
            break;
        case GRAPH_BLEND_PMA_MULTIPLE_A_ONLY:
            // The new alpha is computed first because the colours are premultiplied with it again
            // below.
            alpha = MultiplyAlphaOnly(sA, bA, a);
            for (int c = 0; c < 3; ++c) {
                if (sA == 0) {
                    out[c] = 0;
                } else {
                    // Undoes the old premultiplication before the new alpha is applied. Colour 100
                    // at alpha 200 gives 128, and a new alpha of 100 turns that into 50. The cap
                    // matters when colour equals alpha, where the quotient is 256.
                    const uint32_t un = std::min<uint32_t>(255, (static_cast<uint32_t>(sc[c]) << 8) / sA);
                    out[c] = static_cast<int>((alpha * un) >> 8);
                }
            }
            break;
        // An unlisted type copies the source pixel unchanged.
        default: return sp;
        }
        return MakePixel(static_cast<uint32_t>(out[0]) & 0xff, static_cast<uint32_t>(out[1]) & 0xff,
                         static_cast<uint32_t>(out[2]) & 0xff, alpha & 0xff);
    });
}

void Graphics_Filter_ChannelMixPixels(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest,
                                      int red, int green, int blue, int alpha)
{
    // Selector order: source R, G, B, A, blend R, G, B, A.
    const auto pick = [](uint32_t s, uint32_t b, int selector) {
        // Bit 2 of the selector chooses the image and the low two bits the channel: 6 is the blend
        // image's blue.
        const uint32_t p = selector < 4 ? s : b;
        switch (selector & 3) {
        case 0: return PixelR(p);
        case 1: return PixelG(p);
        case 2: return PixelB(p);
        default: return PixelA(p);
        }
    };
    ForEachBlendPixel(source, blend, dest, [&](uint32_t s, uint32_t b) {
        return MakePixel(pick(s, b, blue), pick(s, b, green), pick(s, b, red), pick(s, b, alpha));
    });
}

int Graphics_Filter_Blend(GRAPH_FILTER_CONTEXT* context)
{
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_Blend(context);
        return 0;
    }
    // The work images can be used once setup succeeds, and teardown must then follow; its result
    // becomes the result of the filter.
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_BlendPixels(&context->SrcBaseImage, &context->BlendBaseImage, &context->DestBaseImage,
                                context->KindOrType, context->BlendRatio);
    return Graphics_Filter_TeardownWork(context);
}

int Graphics_Filter_ChannelMix(GRAPH_FILTER_CONTEXT* context, int red, int green, int blue, int alpha)
{
    if (Graphics_ShadersUsable(context)) {
        Graphics_Hardware_Filter_ChannelMix(context, red, green, blue, alpha);
        return 0;
    }
    // A selector outside 0-7 names no byte: the pass writes nothing, as the back ends draw nothing.
    for (const int s : {red, green, blue, alpha})
        if (static_cast<unsigned>(s) > 7) return -1;
    // The selectors are checked before this call, so a refused one leaves no work images behind.
    // The unsigned comparison also turns away negative selectors.
    if (Graphics_Filter_SetupWork(context, 1, -1, -1) != 0) return -1;
    Graphics_Filter_ChannelMixPixels(&context->SrcBaseImage, &context->BlendBaseImage, &context->DestBaseImage, red,
                                     green, blue, alpha);
    return Graphics_Filter_TeardownWork(context);
}

}  // namespace ViRez
