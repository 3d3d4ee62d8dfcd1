// Fuzz target of the software primitives: the input chooses formats, source kind, sizes, the
// primitive (textured or filled triangle, quad, rotated or turned blit, box, line), its geometry
// (small or far-reaching), draw area and draw state, and fills the pixels; every draw must stay
// inside the images and equal the reference model.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SoftFuzzInput.h"
#include "SoftRasterReference.h"
#include "graphics/soft/VqMemImgRaster.h"

using namespace ViRez;

namespace {

// Mostly near the image, sometimes anywhere in 16 or 32 bits.
int Coord(SoftFuzzReader& in)
{
    // Six of the eight selectors reach the default, giving -16 to 47, which straddles both edges
    // of images at most 32 pixels wide. Once the input has run out, selector and value both read
    // as zero, so the coordinate is 0.
    switch (in.Next(1) % 8) {
    case 0: return static_cast<int32_t>(in.Next(4));
    case 1: return static_cast<int16_t>(in.Next(2));
    default: return static_cast<int>(in.Next(1) % 64) - 16;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool tables = (MemImg_BuildBlendTables(), true);
    (void)tables;
    SoftFuzzReader in{data, size};
    const int type = in.Next(1) % 2, kind = in.Next(1) % 3;
    const int sw = 1 + in.Next(1) % 24, sh = 1 + in.Next(1) % 24, dw = 1 + in.Next(1) % 32, dh = 1 + in.Next(1) % 32;
    MEMIMG src{}, dst{}, ref{}, graph{};
    if (MemImg_Create(&src, sw, sh, -1, in.Next(1) % 2 ? in.Next(1) : in.Next(4), type, kind == 2, kind == 1, 0,
                      nullptr) != 0)
        return 0;
    // A blend graph one narrower, as wide or wider, and one lower, as high or higher.
    const int gsel = static_cast<int>(in.Next(1));
    // The low base-3 digit of gsel picks the width, the next one the height: 5 gives one wider and
    // as high. A one-pixel source can yield 0 here, which the creation below raises to 1.
    const int gw = sw + gsel % 3 - 1, gh = sh + gsel / 3 % 3 - 1;
    if (MemImg_Create(&dst, dw, dh, -1, 0, type, 0, 0, 0, nullptr) != 0 ||
        MemImg_Create(&ref, dw, dh, -1, 0, type, 0, 0, 0, nullptr) != 0 ||
        MemImg_Create(&graph, gw > 0 ? gw : 1, gh > 0 ? gh : 1, -1, 0, 2, 0, 0, 0, nullptr) != 0)
        std::abort();
    SoftFuzzFill(&src, in);
    SoftFuzzFill(&graph, in);
    const RECT area{Coord(in), Coord(in), Coord(in), Coord(in)};
    MemImg_SetDrawArea(&area);
    const int modes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
    MemImg_SetBlendMode(modes[in.Next(1) % 10], static_cast<int>(in.Next(1)));
    MemImg_SetDrawBrightness(in.Next(1) % 2 ? 0xFFFFFF : in.Next(3));
    MemImg_BuildBlendGraphTable(static_cast<int>(in.Next(1)), static_cast<int>(in.Next(1)));
    const int T = static_cast<int>(in.Next(1) % 3);
    const MEMIMG* g = in.Next(1) % 2 ? &graph : nullptr;
    const int prim = static_cast<int>(in.Next(1) % 7);
    int c[8];
    for (int& v : c) v = Coord(in);
    const uint32_t colour = in.Next(4);
    float angle, scale;
    // The raw bits of two coordinates serve as floats, so NaN, infinities and huge values can turn
    // up. Three times in four the next step replaces them with tame ones: a coordinate of 40
    // becomes an angle of 2 or a scale of 5.
    std::memcpy(&angle, c + 2, 4);
    std::memcpy(&scale, c + 3, 4);
    if (in.Next(1) % 4) angle = static_cast<float>(c[2]) * 0.05f, scale = static_cast<float>(c[3]) * 0.125f;
    SoftFuzzFill(&dst, in);
    // Both images start from the same pixels, so a later difference can only come from the draw.
    std::memcpy(ref.Storage->Pixels, dst.Storage->Pixels, size_t(dst.Storage->Pitch) * dh);
    const MEMIMG_DRAW_STATE& d = g_MemImgDrawState;
    // Taken after the setters, so the model works from the state the library holds.
    const SoftRef::State st{d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, MemImg_BlendGraphTable, 0};
    switch (prim) {
    case 0:
    case 1: {
        // c holds only two vertices, so the third is read here, after the destination's pixels.
        const TRIANGLE_VERTEX t[3] = {
            {c[0], c[1], c[2], c[3]}, {c[4], c[5], c[6], c[7]}, {Coord(in), Coord(in), Coord(in), Coord(in)}};
        const MEMIMG* s = prim == 0 ? &src : nullptr;
        MemImg_DrawTriangle(&dst, s, t, T, g, colour);
        SoftRef::Triangle(st, &ref, s, t, T, g, colour);
        break;
    }
    case 2:
        MemImg_DrawQuad(&dst, &src, c, T, g);
        SoftRef::Quad(st, &ref, &src, c, T, g);
        break;
    case 3:
    case 4:
        MemImg_DrawRotated(&dst, &src, c[0], c[1], angle, scale, T, prim == 4, g);
        // For a NaN or infinite angle or scale the model is not run and ref keeps its starting
        // pixels, so the comparison then demands that MemImg_DrawRotated changed nothing.
        if (std::isfinite(angle) && std::isfinite(scale))
            SoftRef::Rotated(st, &ref, &src, c[0], c[1], angle, scale, T, prim == 4, g);
        break;
    case 5: {
        const RECT r{c[0], c[1], c[2], c[3]};
        const RECT* box = in.Next(1) % 8 ? &r : nullptr;
        MemImg_FillBox(&dst, box, colour);
        SoftRef::FillBox(st, &ref, box, colour);
        break;
    }
    default:
        MemImg_DrawLine(&dst, c[0], c[1], c[2], c[3], colour);
        SoftRef::Line(st, &ref, c[0], c[1], c[2], c[3], colour);
    }
    // The whole pitch is compared, so a stray write into the row padding also counts as a
    // difference.
    if (std::memcmp(dst.Storage->Pixels, ref.Storage->Pixels, size_t(dst.Storage->Pitch) * dh) != 0) std::abort();
    MemImg_Release(&src);
    MemImg_Release(&dst);
    MemImg_Release(&ref);
    MemImg_Release(&graph);
    return 0;
}
