// The colour rule both device back ends share: the maximum-brightness colour of an RGB value and
// the lookup volume the built-in shaders read it from.
#include "graphics/VqGraphicsBackEndShared.h"

namespace ViRez {

void Graphics_RgbToMaxBrightnessRgb(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB)
{
    // Clamped before the grey test: (300, 255, 255) is a grey once clamped.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    if (r + g + b == 0 || (r == g && g == b)) {
        *outR = *outG = *outB = 255;
        return;
    }
    int c[3] = {r, g, b};
    int maxI = 0, minI = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[maxI]) maxI = i;
        if (c[i] < c[minI]) minI = i;
    }
    if (maxI == minI) minI = (maxI + 1) % 3;
    const int midI = 3 - maxI - minI;
    const int M = c[maxI], m = c[minI], mid = c[midI];
    const int s = ((M - m) * 255) / M;
    const int t = ((mid - m) * 255) / (M - m);
    int out[3];
    out[maxI] = 255;
    out[minI] = 255 - s;
    out[midI] = mid == M ? 255 : 255 - (s * (255 - t)) / 255;
    *outR = static_cast<uint8_t>(out[0]);
    *outG = static_cast<uint8_t>(out[1]);
    *outB = static_cast<uint8_t>(out[2]);
}

void Graphics_FillRgbToMaxBrightnessVolume(uint8_t* texels)
{
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                uint8_t* t = texels + ((static_cast<int64_t>(z) * 128 + y) * 128 + x) * 4;
                uint8_t r = 255, g = 255, b = 255;
                if (x >= 8 || y >= 8 || z >= 8) Graphics_RgbToMaxBrightnessRgb(2 * x, 2 * y, 2 * z, &r, &g, &b);
                t[0] = b;
                t[1] = g;
                t[2] = r;
                t[3] = 255;
            }
}

}  // namespace ViRez
