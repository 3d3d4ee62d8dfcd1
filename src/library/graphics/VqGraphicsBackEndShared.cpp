// What both device back ends share that is not a template: the maximum-brightness colour of an RGB
// value and the lookup volume the built-in shaders read it from; a target rectangle copied through a
// read-back; the sub back buffer's set-up; freeing a device library.
#include "graphics/VqGraphicsBackEndShared.h"

#include "graphics/VqGraphics.h"
#include "system/VqWindow.h"

namespace ViRez {

void Graphics_RgbToMaxBrightnessRgb(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB)
{
    // Clamped before the grey test: (300, 255, 255) is a grey once clamped, and tested after the
    // clamp it would reach the division by M - m = 0 below.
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

// The rule written per channel: with M the largest and m the smallest component (M > m), a
// channel v becomes 255 - s (255 - t) / 255, s = (M - m) 255 / M and t = (v - m) 255 / (M - m)
// (255 for v = M, 255 - s for v = m, as the rule gives them). The volume's components are even,
// 2X, 2Y, 2V, and the halves give the same quotients, so s and t come from two 128 x 128 tables
// of halved components instead of three divisions a texel.
void Graphics_FillRgbToMaxBrightnessVolume(uint8_t* texels, int64_t rowPitch, int64_t slicePitch)
{
    static const struct Tables {
        uint8_t s[128][128];  // [X][Y], X > Y
        uint8_t t[128][128];  // [X - Y][V - Y], V - Y <= X - Y
        Tables()
        {
            for (int x = 1; x < 128; ++x) {
                for (int y = 0; y < x; ++y) s[x][y] = static_cast<uint8_t>(((x - y) * 255) / x);
                for (int v = 0; v <= x; ++v) t[x][v] = static_cast<uint8_t>((v * 255) / x);
            }
        }
    } tables;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y) {
            uint8_t* t = texels + z * slicePitch + y * rowPitch;
            for (int x = 0; x < 128; ++x, t += 4) {
                const int high = std::max(x, std::max(y, z)), low = std::min(x, std::min(y, z));
                t[3] = 255;
                if (high == low || high < 8) {  // greys, black and the white corner
                    t[0] = t[1] = t[2] = 255;
                    continue;
                }
                const int s = tables.s[high][low];
                const uint8_t* spread = tables.t[high - low];
                t[0] = static_cast<uint8_t>(255 - (s * (255 - spread[z - low])) / 255);
                t[1] = static_cast<uint8_t>(255 - (s * (255 - spread[y - low])) / 255);
                t[2] = static_cast<uint8_t>(255 - (s * (255 - spread[x - low])) / 255);
            }
        }
}

int Graphics_SubBackBuffer_SetupWith(int (*create)())
{
    if (Window_IsWindowed() == 0) create();
    return 0;
}

void Graphics_FreeDeviceLibrary(HMODULE* module, const char16_t* note)
{
    if (*module == nullptr) return;
    Log_WriteTextUtf16(note);
    FreeLibrary(*module);
    *module = nullptr;
}

int Graphics_LockGraphRect(const RECT& r, RASTER_IMAGE* out, int target, const GRAPH_HANDLE_DATA* record, int surface)
{
    const RECT rect = Graphics_GraphRectInTexture(record, r);
    return Graphics_LockDrawTargetRect(&rect, out, target, surface, 1, Graphics_GraphFirstPiece(record));
}

int Graphics_CopyTargetRectThroughImage(GRAPH_HANDLE_DATA* destination, const GRAPH_HANDLE_DATA* source,
                                        int sourceTarget, int sourceSurface, int x1, int y1, int x2, int y2, int destX,
                                        int destY)
{
    RASTER_IMAGE image{};
    if (Graphics_LockGraphRect(RECT{x1, y1, x2, y2}, &image, sourceTarget, source, sourceSurface) < 0) return -1;
    const RECT whole{0, 0, image.Width, image.Height};
    BltBmpOrBaseImageToGraph3(&whole, destX, destY, destination->Header.Handle, &image, nullptr, 0, 0, 0, nullptr);
    Graphics_UnlockDrawTarget();
    return 0;
}

}  // namespace ViRez
