// The CPU path's pixel helpers: work images hold 32-bit pixels, bytes blue, green, red, alpha.
#pragma once

#include <cstdint>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

inline uint32_t PixelB(uint32_t p) { return p & 0xff; }
inline uint32_t PixelG(uint32_t p) { return (p >> 8) & 0xff; }
inline uint32_t PixelR(uint32_t p) { return (p >> 16) & 0xff; }
inline uint32_t PixelA(uint32_t p) { return p >> 24; }
inline uint32_t MakePixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return b | (g << 8) | (r << 16) | (a << 24);
}
inline uint32_t MakePixel(int b, int g, int r, uint32_t a)
{
    return MakePixel(static_cast<uint32_t>(b), static_cast<uint32_t>(g), static_cast<uint32_t>(r), a);
}

inline uint32_t* PixelRow(RASTER_IMAGE* image, int y)
{
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) + static_cast<intptr_t>(y) * image->Pitch);
}
inline const uint32_t* PixelRow(const RASTER_IMAGE* image, int y)
{
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->Pixels) +
                                             static_cast<intptr_t>(y) * image->Pitch);
}

// dest(x, y) = f(source(x, y), dest(x, y)) over the destination's size, row by row.
template <class F> void ForEachPixel(const RASTER_IMAGE* source, RASTER_IMAGE* dest, F f)
{
    for (int y = 0; y < static_cast<int>(dest->Height); ++y) {
        const uint32_t* s = PixelRow(source, y);
        uint32_t* d = PixelRow(dest, y);
        for (int x = 0; x < static_cast<int>(dest->Width); ++x) d[x] = f(s[x], d[x]);
    }
}

// The back end runs this run's passes in shaders: programmable shaders are usable and the back end's
// preparation did not send the run to the CPU kernels (a back end without a kind's shaders does).
inline bool Graphics_ShadersUsable(const GRAPH_FILTER_CONTEXT* context)
{
    return g_GraphicsSettings.ProgrammableShaders == 1 && context->KernelsOnCpu == 0;
}

}  // namespace ViRez
