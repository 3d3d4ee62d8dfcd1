// Fuzz target of the plain and the scaled blit: the input chooses formats (destinations with alpha
// too), source kind, sizes, positions, rectangles (mirrored, huge, off the image), draw area and
// draw state, and fills the pixels; every draw must stay inside the images and equal the reference
// model.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SoftBlitReference.h"
#include "SoftFuzzInput.h"
#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/soft/VqMemImgBlit.h"

using namespace ViRez;

namespace {

int Coord(SoftFuzzReader& in) { return static_cast<int16_t>(in.Next(2)) / (in.Next(1) % 2 ? 1 : 256); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool tables = (MemImg_BuildBlendTables(), true);
    (void)tables;
    SoftFuzzReader in{data, size};
    // The first byte: the format type, and (its top bit) a destination with alpha, which only the
    // scaled blit draws into (a 16-bit one has 4-byte pixels).
    const uint32_t head = in.Next(1);
    const int type = static_cast<int>(head % 2), destAlpha = static_cast<int>(head >> 7), kind = in.Next(1) % 3;
    const int sw = 1 + in.Next(1) % 24, sh = 1 + in.Next(1) % 24, dw = 1 + in.Next(1) % 32, dh = 1 + in.Next(1) % 32;
    MEMIMG src{}, dst{}, ref{}, graph{};
    if (MemImg_Create(&src, sw, sh, -1, in.Next(2), type, kind == 2, kind == 1, 1, nullptr) != 0) return 0;
    // A blend graph one narrower, as wide or wider, and one lower, as high or higher.
    const int gsel = static_cast<int>(in.Next(1));
    const int gw = sw + gsel % 3 - 1, gh = sh + gsel / 3 % 3 - 1;
    if (MemImg_Create(&dst, dw, dh, -1, 0, type, 0, destAlpha, 0, nullptr) != 0 ||
        MemImg_Create(&ref, dw, dh, -1, 0, type, 0, destAlpha, 0, nullptr) != 0 ||
        MemImg_Create(&graph, gw > 0 ? gw : 1, gh > 0 ? gh : 1, -1, 0, 2, 0, 0, 0, nullptr) != 0)
        std::abort();
    SoftFuzzFill(&src, in);
    SoftFuzzFill(&graph, in);
    if (in.Next(1) % 2) {
        MemImg_BuildRunTable(src.Storage);
        src.Storage->RunTableValid = 1;
    }
    const RECT area{Coord(in), Coord(in), Coord(in), Coord(in)};
    MemImg_SetDrawArea(&area);
    const int modes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
    MemImg_SetBlendMode(modes[in.Next(1) % 10], static_cast<int>(in.Next(1)));
    MemImg_SetDrawBrightness(in.Next(1) % 2 ? 0xFFFFFF : in.Next(3));
    MemImg_BuildBlendGraphTable(static_cast<int>(in.Next(1)), static_cast<int>(in.Next(1)));
    const int mmx = static_cast<int>(in.Next(1) % 2);
    MemImg_SetMmxFlagForTest(mmx);
    const int T = static_cast<int>(in.Next(1) % 3);
    const MEMIMG* g = in.Next(1) % 2 ? &graph : nullptr;
    const bool scaled = in.Next(1) % 2;
    const int x = Coord(in), y = Coord(in);
    const RECT r{x, y, Coord(in), Coord(in)};
    SoftFuzzFill(&dst, in);
    std::memcpy(ref.Storage->Pixels, dst.Storage->Pixels, size_t(dst.Storage->Pitch) * dh);
    const MEMIMG_DRAW_STATE& d = g_MemImgDrawState;
    const SoftRef::State st{d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, MemImg_BlendGraphTable, mmx};
    if (scaled) {
        MemImg_DrawStretched(&dst, &src, &r, T, g);
        SoftRef::Scaled(st, &ref, &src, r, T, g);
    } else {
        MemImg_DrawImage(&dst, &src, x, y, T, g);
        SoftRef::Plain(st, &ref, &src, x, y, T, g);
    }
    if (std::memcmp(dst.Storage->Pixels, ref.Storage->Pixels, size_t(dst.Storage->Pitch) * dh) != 0) std::abort();
    MemImg_Release(&src);
    MemImg_Release(&dst);
    MemImg_Release(&ref);
    MemImg_Release(&graph);
    return 0;
}
