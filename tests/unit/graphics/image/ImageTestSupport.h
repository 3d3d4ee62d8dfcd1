// Helpers of the image tests: formats by masks, images filled with chosen pixels, pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez::ImageTest {

// A mask of 0 for a means a format without alpha. The trailing arguments keep their defaults.
inline PIXEL_FORMAT Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    PIXEL_FORMAT f;
    BaseImage_BuildPixelFormat(&f, bits, r, g, b, a);
    return f;
}
// The counterpart of Masks: bit count and masks stay 0, and the format is described by the
// trailing arguments.
inline PIXEL_FORMAT Channels(int count, int bits, int isFloat)
{
    PIXEL_FORMAT f;
    BaseImage_BuildPixelFormat(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
    return f;
}
inline PIXEL_FORMAT RGB565() { return Masks(16, 0xF800, 0x07E0, 0x001F, 0); }
// Bit 0x8000 belongs to no channel here, while ARGB1555 uses it as alpha.
inline PIXEL_FORMAT X1R5G5B5() { return Masks(16, 0x7C00, 0x03E0, 0x001F, 0); }
inline PIXEL_FORMAT ARGB1555() { return Masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
inline PIXEL_FORMAT ARGB4444() { return Masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
inline PIXEL_FORMAT RGB8() { return Masks(24, 0xFF0000, 0xFF00, 0xFF, 0); }
inline PIXEL_FORMAT XRGB8() { return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0); }
inline PIXEL_FORMAT ARGB8() { return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }
inline PIXEL_FORMAT ABGR8() { return Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u); }
inline PIXEL_FORMAT Palette(uint32_t seed)
{
    PIXEL_FORMAT f{};
    BaseImage_SetFormatPalette8(&f);
    std::mt19937 random(seed);
    // A braced list is evaluated from left to right, so a seed gives the same palette everywhere.
    for (auto& e : f.Palette) e = PALETTE_ENTRY{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
    return f;
}

// A block of pixels of one format with a pitch of its own (rows padded with 0x5A bytes).
struct Pixels {
    PIXEL_FORMAT format;
    // Members are initialised in declared order, and bytes takes its size from pitch, so pitch
    // must stay before it.
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    // The 5 extra bytes leave rows unaligned: four 32-bit pixels give a pitch of 21. The fill
    // value covers pixels and padding alike.
    Pixels(const PIXEL_FORMAT& f, int w, int h, uint8_t fill = 0xCD)
        : format(f), width(w), height(h), pitch(w * f.BytesPerPixel + 5), bytes(size_t(pitch) * h + 1, fill)
    {
    }
    uint8_t* At(int x, int y) { return bytes.data() + size_t(y) * pitch + size_t(x) * format.BytesPerPixel; }
    uint32_t Get(int x, int y)
    {
        // Starts at 0 because pixels under 4 bytes fill just the low part; of larger pixels the
        // first 4 bytes are returned.
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), format.BytesPerPixel < 4 ? format.BytesPerPixel : 4);
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, format.BytesPerPixel < 4 ? format.BytesPerPixel : 4); }
    void Random(uint32_t seed)
    {
        // Padding bytes are randomised as well.
        std::mt19937 random(seed);
        for (auto& b : bytes) b = uint8_t(random());
    }
};

// Converts the whole of source into destination at (0, 0).
inline int Convert(Pixels& dst, const Pixels& src, const CONVERT_OPTIONS& o = {}, const Pixels* alpha = nullptr)
{
    // Right and bottom are exclusive. The size of dst is not passed on, so it must hold at least
    // src.width by src.height pixels.
    const RECT rect{0, 0, src.width, src.height};
    return BaseImage_ConvertPixelRect(dst.bytes.data(), dst.pitch, &dst.format, src.bytes.data(), src.pitch, &src.format,
                                      alpha ? alpha->bytes.data() : nullptr, alpha ? alpha->pitch : 0,
                                      alpha ? &alpha->format : nullptr, 0, 0, &rect, o);
}

} // namespace ViRez::ImageTest
