// Pixel loads and stores and format tests shared by the image module's files.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/image/VqBaseImage.h"

namespace ViRez {

// 1 while the SSE2 rows are used (BaseImage_SetSimdEnabled).
extern int g_BaseImageSimd;

inline uint32_t LoadPixel(const uint8_t* p, int size)
{
    switch (size) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | p[1] << 8);
    case 3: return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return 0;
    }
}

inline void StorePixel(uint8_t* p, int size, uint32_t v)
{
    switch (size) {
    case 1: p[0] = static_cast<uint8_t>(v); break;
    case 2:
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        break;
    case 3:
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        break;
    case 4: std::memcpy(p, &v, 4); break;
    default: break;
    }
}

// A half (16 bits) or float (32 bits) channel.
inline float LoadChannelFloat(const uint8_t* p, int bits)
{
    if (bits == 16) {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return BaseImage_HalfToFloat(h);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A mask format of exactly these bits and masks (not a palette, not a channel format).
inline bool IsMaskLayout(const PIXEL_FORMAT* f, int colorBits, uint32_t red, uint32_t green, uint32_t blue,
                         uint32_t alpha)
{
    return f->CompressedKind == 0 && f->ChannelCount == 0 && f->ColorBits == colorBits &&
           f->BytesPerPixel == colorBits / 8 && f->RedMask == red && f->GreenMask == green && f->BlueMask == blue &&
           f->AlphaMask == alpha && !(colorBits == 8 && BaseImage_IsPaletteFormat(f));
}

inline bool IsARGB8(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }
inline bool IsXRGB8(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
inline bool IsABGR8(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u); }
inline bool IsRGB8(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 24, 0xFF0000, 0xFF00, 0xFF, 0); }
inline bool IsRGB565(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 16, 0xF800, 0x07E0, 0x001F, 0); }
inline bool IsX1R5G5B5(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 16, 0x7C00, 0x03E0, 0x001F, 0); }
inline bool IsARGB1555(const PIXEL_FORMAT* f) { return IsMaskLayout(f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); }

// A mask format (one to four bytes, not a palette, not a channel format, not compressed).
inline bool IsMaskFormat(const PIXEL_FORMAT* f)
{
    return f->CompressedKind == 0 && f->ChannelCount == 0 && f->BytesPerPixel >= 1 && f->BytesPerPixel <= 4 &&
           !BaseImage_IsPaletteFormat(f);
}

// Proportional widening or narrowing by a right shift of a channel value of width s to width d
// (widths 0 to 32).
inline uint32_t ScaleChannel(uint32_t v, int s, int d)
{
    if (d == s) return v;
    if (d < s) return v >> (s - d);
    if (s == 0) return 0;
    const uint64_t maxS = (uint64_t{1} << s) - 1, maxD = (uint64_t{1} << d) - 1;
    return static_cast<uint32_t>(v * maxD / maxS);
}

inline uint32_t ChannelMax(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// The palette entry as 0x00RRGGBB.
inline uint32_t PaletteRGB(const PIXEL_FORMAT* f, uint32_t index)
{
    const PALETTE_ENTRY& e = f->Palette[index & 0xFF];
    return static_cast<uint32_t>(e.Red) << 16 | static_cast<uint32_t>(e.Green) << 8 | e.Blue;
}

}  // namespace ViRez
