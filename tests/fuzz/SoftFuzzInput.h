// Input helpers of the software kernels' fuzz targets: big-endian numbers read off the input
// (zeros once it runs out) and images filled from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/image/VqMemImg.h"

struct SoftFuzzReader {
    const uint8_t* data;
    size_t size;
    uint32_t Next(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (size ? *data : 0);
            if (size) ++data, --size;
        }
        return v;
    }
};

// The image's pixels, row padding included, and its palette table.
inline void SoftFuzzFill(ViRez::MEMIMG* img, SoftFuzzReader& in)
{
    ViRez::MEMIMG_STORAGE* s = img->Storage;
    for (int i = 0; i < s->Pitch * s->Height; ++i) s->Pixels[i] = static_cast<uint8_t>(in.Next(1));
    if (s->PaletteTable)
        for (int i = 0; i < 1024; ++i) static_cast<uint8_t*>(s->PaletteTable)[i] = static_cast<uint8_t>(in.Next(1));
}
