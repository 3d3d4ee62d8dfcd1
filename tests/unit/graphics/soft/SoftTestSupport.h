// What the blit and the primitive tests share: an owned software image, the source kinds and
// alpha values drawn from, random bytes, the reference model's state and a storage comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "SoftBlitReference.h"
#include "graphics/image/VqMemImg.h"

namespace softtest {

struct Soft {
    ViRez::MEMIMG m{};
    Soft() = default;
    Soft(const Soft&) = delete;
    ~Soft() { ViRez::MemImg_Release(&m); }
};

enum Kind { DIRECT, ALPHA, PALETTE };

inline const int c_alphas[] = {0, 1, 128, 254, 255};

// Creates a source of the kind and format type with a transparent colour that fits it (an index,
// or a 32-bit or RGB565 value); runTable: MemImg_Create's run-table flag. MemImg_Create's result.
inline int CreateKindSource(ViRez::MEMIMG* img, int w, int h, int type, int kind, int runTable = 0)
{
    const uint32_t key = kind == PALETTE ? 3 : type ? 0x123456 : 0x1234;
    return ViRez::MemImg_Create(img, w, h, -1, key, type, kind == PALETTE, kind == ALPHA, runTable, nullptr);
}

inline void FillRandom(ViRez::MEMIMG* img, std::mt19937& rng)
{
    ViRez::MEMIMG_STORAGE* s = img->Storage;
    for (int i = 0; i < s->Pitch * s->Height; ++i) s->Pixels[i] = static_cast<uint8_t>(rng());
}

inline SoftRef::State ModelState()
{
    const ViRez::MEMIMG_DRAW_STATE& d = ViRez::g_MemImgDrawState;
    return {d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, ViRez::MemImg_BlendGraphTable, 0};
}

inline bool SameStorage(const ViRez::MEMIMG& a, const ViRez::MEMIMG& b)
{
    return std::memcmp(a.Storage->Pixels, b.Storage->Pixels, size_t(a.Storage->Pitch) * a.Storage->Height) == 0;
}

}  // namespace softtest
