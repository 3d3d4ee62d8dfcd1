// The software rasteriser's primitives: the textured triangle (14.18 fixed-point edge walk with
// affine texture stepping), the filled triangle, the rotated and scaled blit with its inverse
// mapping, the textured quad, the filled box and lines. Every combination of format, source kind,
// operation and modifiers has its own loop, generated from one template per primitive and chosen
// once per call from tables built at compile time; the pixel operations are the blits' own.
#include "graphics/soft/VqMemImgRaster.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "graphics/soft/VqMemImgPixel.h"
#include "math/VqMath.h"
#include "memory/VqHelpers.h"

namespace ViRez {

// Scratch palette of the rotated blit's plain copy, refilled with all 256 entries at every draw.
uint32_t MemImg_RotatePaletteCopy[256];

namespace {

constexpr int c_fix = 18;                 // fraction bits of positions and texel coordinates
constexpr int32_t c_halfPixel = 0x20000;  // half a pixel
// The widest and highest source whose rotated draw the 32-bit texel positions reach whole; a
// larger one is drawn in pieces (DrawRotatedPiece).
constexpr int c_maxRotatedSource = 16383;

// ---- Operations ----------------------------------------------------------------------------------

constexpr int c_ops[] = {MEMIMG_OP_COPY, MEMIMG_OP_ALPHA,    MEMIMG_OP_ADD,     MEMIMG_OP_SUB,
                         MEMIMG_OP_MUL,  MEMIMG_OP_INVALPHA, MEMIMG_OP_MULALPHA};
constexpr int c_opCount = 7;
constexpr int OpIndex(int op)
{
    for (int i = 0; i < c_opCount; ++i)
        if (c_ops[i] == op) return i;
    return -1;
}

// The operation for the current mode and parameter, -1 when nothing is drawn. subtractAtZero: mode
// 3 with parameter 0 draws (palette sources of the triangle and the rotated blit).
int ChooseOp(bool subtractAtZero)
{
    const unsigned mode = static_cast<unsigned>(g_MemImgDrawState.BlendMode);
    const int p = g_MemImgDrawState.BlendParam;
    switch (mode) {
    case 0: return MEMIMG_OP_COPY;
    case 1: return p == 255 ? MEMIMG_OP_COPY : p == 0 ? -1 : MEMIMG_OP_ALPHA;
    case 2: return p == 0 ? -1 : MEMIMG_OP_ADD;
    case 3: return p == 0 && !subtractAtZero ? -1 : MEMIMG_OP_SUB;
    case 4: return MEMIMG_OP_MUL;
    case 10: return MEMIMG_OP_INVALPHA;
    case 11: return MEMIMG_OP_MULALPHA;
    default: return -1;
    }
}

template <class V, bool UseAlpha>
[[gnu::always_inline]] inline void Apply(uint8_t* dp, uint32_t s, uint32_t a, uint32_t g, const MEMIMG_PIXEL_CONTEXT& c)
{
    if constexpr (V::Format == 1) MemImg_Pixel32<V, UseAlpha>(dp, s, a, g, c);
    else MemImg_Pixel16<V, UseAlpha>(dp, s, a, g, c);
}

// ---- Texels (triangle and rotated blit) ------------------------------------------------------------

// The source of a textured draw, prepared once per call.
struct TEXTURE {
    const uint8_t* Src;
    ptrdiff_t SrcPitch;
    const uint8_t* Graph;
    ptrdiff_t GraphPitch;
    const uint8_t* Palette;
    uint32_t Key;
    uint32_t UMax, VMax;  // the last texel positions inside (14.18): u passes when u <= UMax
    MEMIMG_PIXEL_CONTEXT Ctx;
};

template <class V> constexpr int SourceBytes()
{
    return V::Kind == MEMIMG_SOURCE_PALETTE ? 1 : V::Format == 1 || V::Kind == MEMIMG_SOURCE_ALPHA ? 4 : 2;
}

enum TEXEL_CLASS { TEXEL_SKIP, TEXEL_PLAIN, TEXEL_ALPHA };

// How texel (tu, tv) is drawn, by the colour key or the alpha tests: not at all, without its alpha,
// or weighed by it; its colour and alpha.
template <class V, bool Trans>
[[gnu::always_inline]] inline TEXEL_CLASS ReadTexel(uint32_t tu, uint32_t tv, const TEXTURE& t, uint32_t* s,
                                                    uint32_t* a)
{
    const uint8_t* sp = t.Src + static_cast<ptrdiff_t>(tv) * t.SrcPitch + static_cast<ptrdiff_t>(tu) * SourceBytes<V>();
    if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA) {
        const uint32_t raw = MemImg_Load32(sp);
        *a = V::Format == 1 ? raw >> 24 : (raw >> 16) & 255;
        *s = V::Format == 1 ? raw : raw & 0xFFFF;
        if constexpr (!Trans) return TEXEL_ALPHA;
        // Alpha 0 is skipped, except that multiply draws it black; 255 is drawn unweighted.
        if (*a == 0) return V::Op == MEMIMG_OP_MUL ? TEXEL_ALPHA : TEXEL_SKIP;
        return *a == 255 ? TEXEL_PLAIN : TEXEL_ALPHA;
    } else {
        uint32_t raw;
        if constexpr (V::Kind == MEMIMG_SOURCE_PALETTE) {
            raw = *sp;
            *s = V::Format == 1 ? MemImg_Load32(t.Palette + raw * 4) : MemImg_Load16(t.Palette + raw * 2);
        } else {
            raw = V::Format == 1 ? MemImg_Load32(sp) : MemImg_Load16(sp);
            *s = raw;
        }
        *a = 255;
        if constexpr (Trans)
            if (raw == t.Key) return TEXEL_SKIP;
        return TEXEL_PLAIN;
    }
}

// Draws texel (tu, tv) onto the pixel at dp: the colour key or the alpha tests, then the operation.
template <class V, bool Trans>
[[gnu::always_inline]] inline void TexelPixel(uint8_t* dp, uint32_t tu, uint32_t tv, const TEXTURE& t)
{
    uint32_t s, a;
    const TEXEL_CLASS k = ReadTexel<V, Trans>(tu, tv, t, &s, &a);
    if (k == TEXEL_SKIP) return;
    uint32_t g = 0;
    if constexpr (V::Graph) g = t.Ctx.Weights[t.Graph[static_cast<ptrdiff_t>(tv) * t.GraphPitch + tu]];
    if (k == TEXEL_PLAIN) Apply<V, false>(dp, s, a, g, t.Ctx);
    else if constexpr (V::Kind == MEMIMG_SOURCE_ALPHA) Apply<V, true>(dp, s, a, g, t.Ctx);
}

// Whether the texel at (u, v) (14.18) is drawn at all: inside the source (and the blend graph)
// and not left out by the colour key or the alpha tests.
template <class V, bool Trans> inline bool TexelDrawn(uint32_t u, uint32_t v, const TEXTURE& t)
{
    if (u > t.UMax || v > t.VMax) return false;
    uint32_t s, a;
    return ReadTexel<V, Trans>(u >> c_fix, v >> c_fix, t, &s, &a) != TEXEL_SKIP;
}

// One texel-mapped row of count pixels from dp, (u, v) stepped by (du, dv) per pixel; texels
// outside the source leave their pixels alone.
template <class V, bool Trans>
[[gnu::always_inline]] inline void TexelRow(uint8_t* dp, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                                            const TEXTURE& t)
{
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    for (; count > 0; --count) {
        if (u <= t.UMax && v <= t.VMax) TexelPixel<V, Trans>(dp, u >> c_fix, v >> c_fix, t);
        u += du;
        v += dv;
        dp += dstBytes;
    }
}

// Fills the source side of a textured call. False when the source cannot be drawn.
bool PrepareTexture(TEXTURE* t, const MEMIMG* source, const MEMIMG* blendGraph, int kind)
{
    const MEMIMG_STORAGE* ss = source->Storage;
    if (source->Width < 1 || source->Height < 1) return false;
    if (!MemImg_GraphUsable(blendGraph)) return false;
    t->Src = source->Pixels;
    t->SrcPitch = ss->Pitch;
    if (blendGraph != nullptr) {
        t->Graph = blendGraph->Pixels;
        t->GraphPitch = blendGraph->Storage->Pitch;
    }
    if (kind == MEMIMG_SOURCE_PALETTE) {
        if (ss->PaletteTable == nullptr) return false;
        t->Palette = static_cast<const uint8_t*>(ss->PaletteTable);
    }
    t->Key = ss->TransparentColor;
    // The texel test's bounds: the source, cut to the blend graph (see MemImg_WeighedSize); a
    // position passes when it is below the side times 2^18. Mend: that product is taken whole; in
    // 32 bits a side of 16384 texels or more wraps, and the test would pass only a strip of the
    // source (none at 16384). Held as the last position inside, it stays a 32-bit compare.
    const MEMIMG_SIZE drawn = MemImg_WeighedSize(source, blendGraph);
    if (drawn.Width < 1 || drawn.Height < 1) return false;  // no texel passes
    auto last = [](int side) {
        return static_cast<uint32_t>(std::min<uint64_t>((uint64_t(side) << c_fix) - 1, UINT32_MAX));
    };
    t->UMax = last(drawn.Width);
    t->VMax = last(drawn.Height);
    MemImg_FillPixelContext(&t->Ctx);
    return true;
}

// Table index of a textured loop: format, kind, operation, graph, brightness, transparency.
constexpr int c_texLoopCount = 2 * 3 * c_opCount * 2 * 2 * 2;
constexpr int TexLoopIndex(int format, int kind, int op, bool graph, bool bright, bool trans)
{
    return ((((format * 3 + kind) * c_opCount + OpIndex(op)) * 2 + graph) * 2 + bright) * 2 + trans;
}
template <int I> struct TEX_VARIANT {
    static constexpr bool Trans = I % 2;
    using V = MEMIMG_VARIANT<I / (24 * c_opCount), I / (8 * c_opCount) % 3, c_ops[I / 8 % c_opCount], (I / 4 % 2) != 0,
                             (I / 2 % 2) != 0, MEMIMG_PATH_PRIMITIVE>;
};

// Table index of a fill loop (no source): format, operation.
constexpr int c_fillLoopCount = 2 * c_opCount;
template <int I>
using FILL_VARIANT =
    MEMIMG_VARIANT<I / c_opCount, MEMIMG_SOURCE_DIRECT, c_ops[I % c_opCount], false, false, MEMIMG_PATH_PRIMITIVE>;

// ---- Triangle set-up and edge walk -----------------------------------------------------------------

// The edge walk of one triangle: both sides' positions (14.18), slopes and remaining rows, the
// second edge of the side that has one, and the current row.
struct TRI_WALK {
    int32_t Left, Right, LeftSlope, RightSlope;
    int LeftRows, RightRows;
    bool LeftMore, RightMore;
    int32_t Left2, LeftSlope2, Right2, RightSlope2;
    int LeftRows2, RightRows2;
    int Y;

    // Moves to the next row; false once the triangle ends.
    bool Next()
    {
        Left += LeftSlope;
        Right += RightSlope;
        ++Y;
        --LeftRows;
        --RightRows;
        if (LeftRows == 0) {
            if (!LeftMore) return false;
            Left = Left2, LeftSlope = LeftSlope2, LeftRows = LeftRows2, LeftMore = false;
        }
        if (RightRows == 0) {
            if (!RightMore) return false;
            Right = Right2, RightSlope = RightSlope2, RightRows = RightRows2, RightMore = false;
        }
        return true;
    }
    // Whole pixels by floor (the arithmetic shift), here and wherever the set-up takes a vertex's
    // row or column. Truncation toward zero would move every negative position one pixel toward 0:
    // a triangle reaching above row 0 would draw its upper part one row low and its middle
    // vertex's row twice, and one reaching left of column 0 would take its texture one column
    // off, so that a sprite would change shape as it crossed the screen's top or left edge. By
    // floor a triangle moved by whole pixels draws the same pixels moved.
    int L() const { return Left >> c_fix; }
    int R() const { return Right >> c_fix; }
};

// The affine texture mapping: steps per column and per row (14.18) from the origin vertex.
struct TRI_MAP {
    int32_t Ux, Uy, Vx, Vy;
    int32_t Xo, Yo, Uo, Vo;
};

bool InRange14(int64_t v) { return v >= -8192 && v <= 8191; }

// Converts, sorts and sets up the triangle. False when nothing is drawn: a coordinate or a vertex
// difference outside -8192 .. 8191, or collinear vertices. Mend: outside that range the 14.18
// positions lose their top bits; a coordinate would wrap to the other side of the image, and a
// difference of 8192 or more overflows the rows and slopes of the edges (an edge of negative rows
// would be walked some 2^32 rows long). Such a triangle is not drawn. Without a texture the vertices' u and v
// are not read: a fill takes every triangle its x and y allow, whatever its texture coordinates.
bool SetupTriangle(const TRIANGLE_VERTEX* vt, bool textured, TRI_WALK* w, TRI_MAP* m)
{
    int32_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t f[4] = {vt[i].X, vt[i].Y, textured ? vt[i].U : 0, textured ? vt[i].V : 0};
        const TRIANGLE_VERTEX& n = vt[(i + 1) % 3];
        const int32_t g[4] = {n.X, n.Y, textured ? n.U : 0, textured ? n.V : 0};
        for (int k = 0; k < 4; ++k) {
            if (!InRange14(f[k])) return false;
            // Both ways: the sorted vertices are subtracted in either order below.
            if (!InRange14(int64_t(g[k]) - f[k]) || !InRange14(int64_t(f[k]) - g[k])) return false;
        }
        X[i] = f[0] * (1 << c_fix) + c_halfPixel;
        Y[i] = f[1] * (1 << c_fix) + c_halfPixel;
        U[i] = f[2] * (1 << c_fix);
        V[i] = f[3] * (1 << c_fix);
    }
    int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j) {
            if (X[ox[i]] > X[ox[j]]) std::swap(ox[i], ox[j]);
            if (Y[oy[i]] > Y[oy[j]]) std::swap(oy[i], oy[j]);
        }

    // Gradients from the X order, in whole pixels (exact: every vertex carries the same offset).
    const int a0 = ox[0], a1 = ox[1], a2 = ox[2];
    const int32_t xd1 = (X[a1] - X[a0]) >> c_fix, yd1 = (Y[a1] - Y[a0]) >> c_fix;
    const int32_t ud1 = (U[a1] - U[a0]) >> c_fix, vd1 = (V[a1] - V[a0]) >> c_fix;
    const int32_t xd2 = (X[a2] - X[a0]) >> c_fix, yd2 = (Y[a2] - Y[a0]) >> c_fix;
    const int32_t ud2 = (U[a2] - U[a0]) >> c_fix, vd2 = (V[a2] - V[a0]) >> c_fix;
    const int32_t area = yd1 * xd2 - yd2 * xd1;
    if (area == 0) return false;
    const double da = area;
    m->Ux = Math_DoubleToInt(static_cast<double>(yd1 * ud2 - yd2 * ud1) * 262144.0 / da);
    m->Uy = Math_DoubleToInt(static_cast<double>(ud1 * xd2 - xd1 * ud2) * 262144.0 / da);
    m->Vx = Math_DoubleToInt(static_cast<double>(yd1 * vd2 - vd1 * yd2) * 262144.0 / da);
    m->Vy = Math_DoubleToInt(static_cast<double>(vd1 * xd2 - xd1 * vd2) * 262144.0 / da);
    m->Xo = X[a0] >> c_fix;
    m->Yo = Y[a0] >> c_fix;
    m->Uo = U[a0];
    m->Vo = V[a0];

    // Edges from the Y order.
    const int T = oy[0], M = oy[1], B = oy[2];
    auto rows = [&](int p, int q) { return (Y[q] - Y[p]) >> c_fix; };
    auto slope = [&](int p, int q) { return (X[q] - X[p]) / rows(p, q); };
    *w = TRI_WALK{};
    w->Y = Y[T] >> c_fix;
    if (Y[T] == Y[M]) {  // flat top
        const int rt = X[T] > X[M] ? T : M, lt = rt == T ? M : T;
        w->Left = X[lt], w->LeftSlope = slope(lt, B), w->LeftRows = rows(lt, B);
        w->Right = X[rt], w->RightSlope = slope(rt, B), w->RightRows = rows(rt, B);
    } else if (Y[M] == Y[B]) {  // flat bottom
        const int lb = X[M] > X[B] ? B : M, rb = lb == B ? M : B;
        w->Left = X[T], w->LeftSlope = slope(T, lb), w->LeftRows = rows(T, lb);
        w->Right = X[T], w->RightSlope = slope(T, rb), w->RightRows = rows(T, rb);
    } else {
        const double shortSlope = static_cast<double>(X[M] - X[T]) / rows(T, M);
        const double longSlope = static_cast<double>(X[B] - X[T]) / rows(T, B);
        if (longSlope > shortSlope) {  // the middle vertex on the left
            w->Left = X[T], w->LeftSlope = slope(T, M), w->LeftRows = rows(T, M);
            w->LeftMore = true;
            w->Left2 = X[M], w->LeftSlope2 = slope(M, B), w->LeftRows2 = rows(M, B);
            w->Right = X[T], w->RightSlope = slope(T, B), w->RightRows = rows(T, B);
        } else {  // on the right: the lower edge starts one unit right of the middle vertex
            w->Left = X[T], w->LeftSlope = slope(T, B), w->LeftRows = rows(T, B);
            w->Right = X[T], w->RightSlope = slope(T, M), w->RightRows = rows(T, M);
            w->RightMore = true;
            w->Right2 = X[M] + 1, w->RightSlope2 = (X[B] - X[M] - 1) / rows(M, B), w->RightRows2 = rows(M, B);
        }
    }
    return w->LeftRows > 0 && w->RightRows > 0;
}

// Everything a triangle loop needs, prepared once per call.
struct TRI_CALL {
    TRI_WALK Walk;
    TRI_MAP Map;
    bool HasExclude;
    TRI_WALK Exclude;              // a textured triangle drawn after this one with the same images: the pixels
    TRI_MAP ExcludeMap;            // it draws are left out here
    int Left, Top, Right, Bottom;  // the draw area cut to the destination
    uint8_t* Dst;
    ptrdiff_t DstPitch;
    TEXTURE Tex;
    uint32_t Color;  // the prepared colour of a fill
};

// Walks the triangle row by row and calls span(y, first column, last column, first, last) for every
// clipped span, with the columns first .. last that the excluded triangle's row also covers (none
// when first > last).
template <class Span> [[gnu::always_inline]] inline void WalkTriangle(const TRI_CALL& c, Span span)
{
    TRI_WALK w = c.Walk, x = c.Exclude;
    bool exclude = c.HasExclude;
    do {
        const int y = w.Y;
        if (y >= c.Bottom) break;
        if (y < c.Top) continue;
        int L = w.L(), R = w.R();
        if (L < c.Left) L = c.Left;
        if (R > c.Right - 1) R = c.Right - 1;
        if (L > R) continue;
        int el = R + 1, er = R;
        if (exclude) {
            while (x.Y < y)
                if (!x.Next()) {
                    exclude = false;
                    break;
                }
            if (exclude && x.Y == y) el = std::max(L, x.L()), er = std::min(R, x.R());
        }
        span(y, L, R, el, er);
    } while (w.Next());
}

// The texel position (14.18) of column x of row y under a mapping; the running sums of a span from
// any column of the row wrap to the same values.
inline void MapTexel(const TRI_MAP& m, int x, int y, uint32_t* u, uint32_t* v)
{
    const uint32_t dx = static_cast<uint32_t>(x - m.Xo), dy = static_cast<uint32_t>(y - m.Yo);
    *u = static_cast<uint32_t>(m.Uo) + static_cast<uint32_t>(m.Ux) * dx + static_cast<uint32_t>(m.Uy) * dy;
    *v = static_cast<uint32_t>(m.Vo) + static_cast<uint32_t>(m.Vx) * dx + static_cast<uint32_t>(m.Vy) * dy;
}

// Draws columns from .. to of row y of the triangle (none when from > to). A function of its own:
// the pixel loop keeps every register to itself.
template <class V, bool Trans> [[gnu::noinline]] void TexelSpan(const TRI_CALL& c, int y, int from, int to)
{
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    uint32_t u, v;
    MapTexel(c.Map, from, y, &u, &v);
    TexelRow<V, Trans>(c.Dst + y * c.DstPitch + static_cast<ptrdiff_t>(from) * dstBytes, to - from + 1, u, v,
                       static_cast<uint32_t>(c.Map.Ux), static_cast<uint32_t>(c.Map.Vx), c.Tex);
}

template <class V, bool Trans> void TriangleLoop(const TRI_CALL& c)
{
    WalkTriangle(c, [&](int y, int L, int R, int el, int er) {
        if (el > er) {
            TexelSpan<V, Trans>(c, y, L, R);
            return;
        }
        // Where the excluded triangle's row overlaps, a pixel is left to it only when it draws the
        // pixel (its texel inside the source and not keyed or skipped by its alpha).
        TexelSpan<V, Trans>(c, y, L, el - 1);
        for (int x = el; x <= er; ++x) {
            uint32_t u2, v2;
            MapTexel(c.ExcludeMap, x, y, &u2, &v2);
            if (!TexelDrawn<V, Trans>(u2, v2, c.Tex)) TexelSpan<V, Trans>(c, y, x, x);
        }
        TexelSpan<V, Trans>(c, y, er + 1, R);
    });
}

template <class V> void FillTriangleLoop(const TRI_CALL& c)
{
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    WalkTriangle(c, [&](int y, int L, int R, int, int) {  // a fill excludes nothing
        uint8_t* dp = c.Dst + y * c.DstPitch + static_cast<ptrdiff_t>(L) * dstBytes;
        for (int n = R - L + 1; n > 0; --n, dp += dstBytes) Apply<V, false>(dp, c.Color, 255, 0, c.Tex.Ctx);
    });
}

using TRI_LOOP = void (*)(const TRI_CALL&);
template <size_t... I> constexpr std::array<TRI_LOOP, sizeof...(I)> MakeTriangleLoops(std::index_sequence<I...>)
{
    return {&TriangleLoop<typename TEX_VARIANT<I>::V, TEX_VARIANT<I>::Trans>...};
}
template <size_t... I> constexpr std::array<TRI_LOOP, sizeof...(I)> MakeFillTriangleLoops(std::index_sequence<I...>)
{
    return {&FillTriangleLoop<FILL_VARIANT<I>>...};
}
constexpr auto c_triangleLoops = MakeTriangleLoops(std::make_index_sequence<c_texLoopCount>());
constexpr auto c_fillTriangleLoops = MakeFillTriangleLoops(std::make_index_sequence<c_fillLoopCount>());

// Colour prepared by the brightness: PM(k, c) per channel (triangles) or (c x k) >> 8 (box, lines).
uint32_t PrepareColor(uint32_t color, int format, bool byTable)
{
    const uint32_t bright = g_MemImgDrawState.Brightness;
    auto scale = [&](int ch, int value) {
        const int k = (bright >> (8 * ch)) & 255;
        return byTable ? MemImg_ParamMulTable[k][value] : (value * k) >> 8;
    };
    if (format == MEMIMG_FORMAT_32BIT) {
        uint32_t out = color & 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) out |= static_cast<uint32_t>(scale(ch, (color >> (8 * ch)) & 255)) << (8 * ch);
        return out;
    }
    return static_cast<uint32_t>(scale(2, (color >> 11) & 31) << 11 | scale(1, (color >> 5) & 63) << 5 |
                                 scale(0, color & 31));
}

// The triangle; exclude, when given, is a triangle drawn right after with the same images, whose
// pixels this one leaves out.
void DrawTriangle(MEMIMG* destination, const MEMIMG* source, const TRIANGLE_VERTEX* vertices, int transparent,
                  const MEMIMG* blendGraph, uint32_t color, const TRIANGLE_VERTEX* exclude)
{
    if (vertices == nullptr || !MemImg_IsValid(destination)) return;
    if (source != nullptr && !MemImg_IsValid(source)) return;
    const MEMIMG_STORAGE* ds = destination->Storage;
    if (source != nullptr && source->Storage->FormatType != ds->FormatType) return;
    if (ds->PaletteFlag == 1 || ds->AlphaFlag == 1) return;
    const int format = ds->FormatType;
    if (format != MEMIMG_FORMAT_16BIT && format != MEMIMG_FORMAT_32BIT) return;

    TRI_CALL c{};
    if (!SetupTriangle(vertices, source != nullptr, &c.Walk, &c.Map)) return;
    c.HasExclude = source != nullptr && exclude != nullptr && SetupTriangle(exclude, true, &c.Exclude, &c.ExcludeMap);
    const MEMIMG_RECT64 clip = MemImg_DrawClip(destination);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    c.Left = static_cast<int>(clip.left), c.Top = static_cast<int>(clip.top);
    c.Right = static_cast<int>(clip.right), c.Bottom = static_cast<int>(clip.bottom);
    c.Dst = destination->Pixels;
    c.DstPitch = ds->Pitch;

    if (source == nullptr) {
        MemImg_FillPixelContext(&c.Tex.Ctx);
        c.Color = PrepareColor(format == MEMIMG_FORMAT_16BIT ? color & 0xFFFF : color, format, true);
        const int op = ChooseOp(false);
        if (op < 0) return;
        c_fillTriangleLoops[format * c_opCount + OpIndex(op)](c);
        return;
    }
    const int kind = MemImg_SourceKind(source->Storage);
    if (!PrepareTexture(&c.Tex, source, blendGraph, kind)) return;
    const int op = ChooseOp(kind == MEMIMG_SOURCE_PALETTE);
    if (op < 0) return;
    c_triangleLoops[TexLoopIndex(format, kind, op, blendGraph != nullptr, MemImg_BrightnessActive(), transparent != 0)](
        c);
}

// ---- Rotated blit -----------------------------------------------------------------------------------

struct ROT_CALL {
    uint8_t* Dst;
    ptrdiff_t DstPitch;
    int Width, Rows;
    uint32_t U0, V0;        // texel position of the first pixel
    uint32_t ColDu, ColDv;  // per destination column
    uint32_t RowDu, RowDv;  // per destination row
    TEXTURE Tex;
};

template <class V, bool Trans> void RotatedLoop(const ROT_CALL& c)
{
    uint8_t* row = c.Dst;
    uint32_t u = c.U0, v = c.V0;
    for (int r = 0; r < c.Rows; ++r) {
        TexelRow<V, Trans>(row, c.Width, u, v, c.ColDu, c.ColDv, c.Tex);
        row += c.DstPitch;
        u += c.RowDu;
        v += c.RowDv;
    }
}

using ROT_LOOP = void (*)(const ROT_CALL&);
template <size_t... I> constexpr std::array<ROT_LOOP, sizeof...(I)> MakeRotatedLoops(std::index_sequence<I...>)
{
    return {&RotatedLoop<typename TEX_VARIANT<I>::V, TEX_VARIANT<I>::Trans>...};
}
constexpr auto c_rotatedLoops = MakeRotatedLoops(std::make_index_sequence<c_texLoopCount>());

int32_t ClampToInt(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// A texel offset (14.18) truncated toward zero in 64 bits. Mend: held to +-2^61, because a float
// beyond the range of int64 has no conversion (an offset that large, from a scale near 0, steps
// nowhere useful), and the difference of two must not overflow.
int64_t WholeTexel(float q)
{
    constexpr float limit = 2305843009213693952.0f;  // 2^61
    if (q > -limit && q < limit) return static_cast<int64_t>(q);
    return q > 0 ? int64_t{1} << 61 : -(int64_t{1} << 61);
}

// A rotated draw of a source wider or higher than c_maxRotatedSource: the whole box's texel
// positions taken whole (64 bits), and the source read through views of at most 8192 texels a side.
struct ROT_PIECES {
    ROT_LOOP Loop;
    const ROT_CALL* Whole;  // the box: its destination, steps and prepared texture
    const MEMIMG* Source;
    const MEMIMG* Graph;
    int Kind, DstBytes;
    int64_t U0, V0;  // the texel position of the box's top-left pixel
};

// Draws columns col .. col + width - 1 of rows row .. row + rows - 1 of the box. A part whose
// texel positions span less than 4096 texels each way reads the view that starts at its first
// texel: relative to it, each position stays within 32 bits and passes the texel test exactly
// when the whole position lies inside the source. A wider part is halved, a part that lies
// outside the source left out.
void DrawRotatedPiece(const ROT_PIECES& p, int col, int row, int width, int rows)
{
    using I128 = __int128;
    const ROT_CALL& w = *p.Whole;
    const int64_t colDu = static_cast<int32_t>(w.ColDu), colDv = static_cast<int32_t>(w.ColDv);
    const int64_t rowDu = static_cast<int32_t>(w.RowDu), rowDv = static_cast<int32_t>(w.RowDv);
    const I128 u = p.U0 + I128(row) * rowDu + I128(col) * colDu, v = p.V0 + I128(row) * rowDv + I128(col) * colDv;
    const I128 uc = I128(width - 1) * colDu, ur = I128(rows - 1) * rowDu;
    const I128 vc = I128(width - 1) * colDv, vr = I128(rows - 1) * rowDv;
    const I128 uMin = u + std::min<I128>(uc, 0) + std::min<I128>(ur, 0),
               uMax = u + std::max<I128>(uc, 0) + std::max<I128>(ur, 0);
    const I128 vMin = v + std::min<I128>(vc, 0) + std::min<I128>(vr, 0),
               vMax = v + std::max<I128>(vc, 0) + std::max<I128>(vr, 0);
    if (uMax < 0 || vMax < 0 || uMin >= I128(p.Source->Width) << c_fix || vMin >= I128(p.Source->Height) << c_fix)
        return;
    constexpr I128 span = I128(4096) << c_fix;
    if (uMax - uMin >= span || vMax - vMin >= span) {
        if (width >= rows) {
            DrawRotatedPiece(p, col, row, width / 2, rows);
            DrawRotatedPiece(p, col + width / 2, row, width - width / 2, rows);
        } else {
            DrawRotatedPiece(p, col, row, width, rows / 2);
            DrawRotatedPiece(p, col, row + rows / 2, width, rows - rows / 2);
        }
        return;
    }
    constexpr int viewSide = 8192;
    const int tu = static_cast<int>(std::max<I128>(uMin, 0) >> c_fix),
              tv = static_cast<int>(std::max<I128>(vMin, 0) >> c_fix);
    const MEMIMG* graph = p.Graph;
    if (graph != nullptr && (tu >= graph->Width || tv >= graph->Height)) return;  // no pixel it covers
    MEMIMG view{}, graphView{};
    MemImg_MakeSubImage(&view, p.Source, tu, tv, std::min(p.Source->Width - tu, viewSide),
                        std::min(p.Source->Height - tv, viewSide));
    if (graph != nullptr)
        MemImg_MakeSubImage(&graphView, graph, tu, tv, std::min(graph->Width - tu, viewSide),
                            std::min(graph->Height - tv, viewSide));
    ROT_CALL c = w;
    if (PrepareTexture(&c.Tex, &view, graph != nullptr ? &graphView : nullptr, p.Kind)) {
        c.Tex.Palette = w.Tex.Palette;
        c.U0 = static_cast<uint32_t>(static_cast<uint64_t>(u - (I128(tu) << c_fix)));
        c.V0 = static_cast<uint32_t>(static_cast<uint64_t>(v - (I128(tv) << c_fix)));
        c.Width = width;
        c.Rows = rows;
        c.Dst = w.Dst + static_cast<ptrdiff_t>(row) * w.DstPitch + static_cast<ptrdiff_t>(col) * p.DstBytes;
        p.Loop(c);
    }
    MemImg_Release(&view);
    MemImg_Release(&graphView);
}

// ---- Box and lines -----------------------------------------------------------------------------------

struct FILL_CALL {
    uint8_t* Dst;
    ptrdiff_t DstPitch;
    int Width, Height;
    uint32_t Color;
    MEMIMG_PIXEL_CONTEXT Ctx;
};

// A run of adjacent pixels set to one colour with 32-bit stores: one pixel each, or two RGB565
// pixels and a last odd one; 16 bytes at a time where the run allows.
template <class V> uint32_t RunWord(uint32_t color) { return V::Format == 1 ? color : (color & 0xFFFF) * 0x10001u; }
inline void FillRun(uint8_t* row, int bytes, uint32_t word)
{
    const __m128i wide = _mm_set1_epi32(static_cast<int>(word));
    int i = 0;
    for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), wide);
    for (; i + 4 <= bytes; i += 4) MemImg_Store32(row + i, word);
    if (i < bytes) MemImg_Store16(row + i, word);
}

template <class V> void BoxLoop(const FILL_CALL& c)
{
    constexpr int dstBytes = V::Format == 1 ? 4 : 2;
    uint8_t* row = c.Dst;
    if constexpr (V::Op == MEMIMG_OP_COPY) {
        // Whole rows as runs.
        const uint32_t word = RunWord<V>(c.Color);
        for (int y = 0; y < c.Height; ++y, row += c.DstPitch) FillRun(row, c.Width * dstBytes, word);
    } else if constexpr (V::Format == 1 && (V::Op == MEMIMG_OP_ALPHA || V::Op == MEMIMG_OP_INVALPHA)) {
        // d + floor((x - d) p / 256) = (d (256 - p) + x p) >> 8, which fits 16-bit lanes; the fourth
        // byte weighs d by 256 alone and stays. Four pixels per step.
        const int p = c.Ctx.Param;
        short add[4], mul[4] = {short(256 - p), short(256 - p), short(256 - p), 256};
        for (int ch = 0; ch < 3; ++ch) {
            const int x = (c.Color >> (8 * ch)) & 255;
            add[ch] = static_cast<short>((V::Op == MEMIMG_OP_INVALPHA ? 255 - x : x) * p);
        }
        add[3] = 0;
        const __m128i av = _mm_set_epi16(add[3], add[2], add[1], add[0], add[3], add[2], add[1], add[0]);
        const __m128i mv = _mm_set_epi16(mul[3], mul[2], mul[1], mul[0], mul[3], mul[2], mul[1], mul[0]);
        const __m128i zero = _mm_setzero_si128();
        for (int y = 0; y < c.Height; ++y, row += c.DstPitch) {
            int x = 0;
            for (; x + 4 <= c.Width; x += 4) {
                __m128i* q = reinterpret_cast<__m128i*>(row + x * 4);
                const __m128i d = _mm_loadu_si128(q);
                const __m128i lo =
                    _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), mv), av), 8);
                const __m128i hi =
                    _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), mv), av), 8);
                _mm_storeu_si128(q, _mm_packus_epi16(lo, hi));
            }
            for (; x < c.Width; ++x) Apply<V, false>(row + x * 4, c.Color, 255, 0, c.Ctx);
        }
    } else if constexpr (V::Op == MEMIMG_OP_ALPHA || V::Op == MEMIMG_OP_INVALPHA || V::Op == MEMIMG_OP_MUL ||
                         V::Op == MEMIMG_OP_MULALPHA) {
        // Each channel's result depends on that channel alone: one table per channel, filled by
        // the operation itself, three lookups per pixel.
        constexpr int shifts[3] = {0, V::Format == 1 ? 8 : 5, V::Format == 1 ? 16 : 11};
        constexpr int masks[3] = {V::Format == 1 ? 255 : 31, V::Format == 1 ? 255 : 63, V::Format == 1 ? 255 : 31};
        uint32_t table[3][256];
        for (int i = 0; i < 256; ++i) {
            uint32_t d = 0;
            for (int ch = 0; ch < 3; ++ch) d |= static_cast<uint32_t>(std::min(i, masks[ch])) << shifts[ch];
            uint8_t px[4];
            std::memcpy(px, &d, 4);
            Apply<V, false>(px, c.Color, 255, 0, c.Ctx);
            uint32_t out;
            std::memcpy(&out, px, 4);
            for (int ch = 0; ch < 3; ++ch) table[ch][i] = out & (static_cast<uint32_t>(masks[ch]) << shifts[ch]);
        }
        for (int y = 0; y < c.Height; ++y, row += c.DstPitch) {
            uint8_t* dp = row;
            for (int n = c.Width; n > 0; --n, dp += dstBytes) {
                const uint32_t d = V::Format == 1 ? MemImg_Load32(dp) : MemImg_Load16(dp);
                const uint32_t out = table[0][(d >> shifts[0]) & masks[0]] | table[1][(d >> shifts[1]) & masks[1]] |
                                     table[2][(d >> shifts[2]) & masks[2]];
                if constexpr (V::Format == 1) MemImg_Store32(dp, out | (d & 0xFF000000u));
                else MemImg_Store16(dp, out);
            }
        }
    } else {
        for (int y = 0; y < c.Height; ++y, row += c.DstPitch) {
            uint8_t* dp = row;
            for (int n = c.Width; n > 0; --n, dp += dstBytes) Apply<V, false>(dp, c.Color, 255, 0, c.Ctx);
        }
    }
}

using BOX_LOOP = void (*)(const FILL_CALL&);
template <size_t... I> constexpr std::array<BOX_LOOP, sizeof...(I)> MakeBoxLoops(std::index_sequence<I...>)
{
    return {&BoxLoop<FILL_VARIANT<I>>...};
}
constexpr auto c_boxLoops = MakeBoxLoops(std::make_index_sequence<c_fillLoopCount>());

struct LINE_CALL {
    uint8_t* Dst;            // the first pixel
    ptrdiff_t Major, Minor;  // byte steps along the major and the minor axis
    int Count, Across;       // pixels, and the minor length
    uint32_t Color;
    MEMIMG_PIXEL_CONTEXT Ctx;
};

// The longest line whose minor steps the 32-bit fraction counts exactly.
constexpr int c_lineCarryMax = 65536;

template <class V> void LineLoop(const LINE_CALL& c)
{
    // Locals: the stores go through byte pointers, which may alias the call record.
    uint8_t* dp = c.Dst;
    const ptrdiff_t major = c.Major, minor = c.Minor;
    const int count = c.Count, across = c.Across;
    const uint32_t color = c.Color;
    const MEMIMG_PIXEL_CONTEXT ctx = c.Ctx;
    auto put = [&](uint8_t* p) { Apply<V, false>(p, color, 255, 0, ctx); };
    if (across == 0) {  // straight: the error never reaches the length
        constexpr ptrdiff_t dstBytes = V::Format == 1 ? 4 : 2;
        if constexpr (V::Op == MEMIMG_OP_COPY) {
            if (major == dstBytes || major == -dstBytes) {  // one run of adjacent pixels
                FillRun(major > 0 ? dp : dp - (count - 1) * dstBytes, count * int(dstBytes), RunWord<V>(color));
                return;
            }
        }
        for (int n = count; n > 0; --n, dp += major) put(dp);
    } else if (across == count) {  // diagonal: the error reaches the length on every pixel
        const ptrdiff_t step = major + minor;
        for (int n = count; n > 0; --n, dp += step) put(dp);
    } else if (count <= c_lineCarryMax) {
        // The error as a 32-bit fraction: pixel i lies floor(i x across / count) minor steps from the
        // start, and with frac = ceil(2^32 x across / count) the carries of i additions count exactly
        // that many while count x (count - 1) <= 2^32. The carry picks the step without a branch.
        const uint32_t frac = static_cast<uint32_t>(((uint64_t(across) << 32) + uint64_t(count) - 1) / uint64_t(count));
        const ptrdiff_t both = major + minor;
        uint32_t error = 0;
        for (int n = count; n > 0; --n) {
            put(dp);
            const bool carry = __builtin_add_overflow(error, frac, &error);
            dp += carry ? both : major;
        }
    } else {
        int e = 0;
        for (int n = count; n > 0; --n) {
            put(dp);
            dp += major;
            e += across;
            if (e >= count) {
                dp += minor;
                e -= count;
            }
        }
    }
}

using LINE_LOOP = void (*)(const LINE_CALL&);
template <size_t... I> constexpr std::array<LINE_LOOP, sizeof...(I)> MakeLineLoops(std::index_sequence<I...>)
{
    return {&LineLoop<FILL_VARIANT<I>>...};
}
constexpr auto c_lineLoops = MakeLineLoops(std::make_index_sequence<c_fillLoopCount>());

// A target the box and the lines draw into: a valid 16- or 32-bit image without palette or alpha.
bool FillTarget(const MEMIMG* target)
{
    if (!MemImg_IsValid(target)) return false;
    const MEMIMG_STORAGE* s = target->Storage;
    return s->PaletteFlag != 1 && s->AlphaFlag != 1 &&
           (s->FormatType == MEMIMG_FORMAT_16BIT || s->FormatType == MEMIMG_FORMAT_32BIT);
}

}  // namespace

void MemImg_DrawTriangle(MEMIMG* destination, const MEMIMG* source, const TRIANGLE_VERTEX* vertices, int transparent,
                         const MEMIMG* blendGraph, uint32_t color)
{
    DrawTriangle(destination, source, vertices, transparent, blendGraph, color, nullptr);
}

void MemImg_DrawQuad(MEMIMG* destination, const MEMIMG* source, const int* corners, int transparent,
                     const MEMIMG* blendGraph)
{
    if (corners == nullptr || !MemImg_IsValid(destination) || !MemImg_IsValid(source)) return;
    int64_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min<int64_t>(minX, corners[2 * i]), maxX = std::max<int64_t>(maxX, corners[2 * i]);
        minY = std::min<int64_t>(minY, corners[2 * i + 1]), maxY = std::max<int64_t>(maxY, corners[2 * i + 1]);
    }
    MEMIMG_RECT64 box{minX - 2, minY - 2, maxX + 4, maxY + 4};
    const MEMIMG_RECT64 clip = MemImg_DrawClip(destination);
    Math_ClipRect(&box, &clip);
    if (box.left == box.right || box.top == box.bottom) return;
    const int W = source->Width, H = source->Height;
    // Mend: every span takes both its edge pixels, so the two triangles both reach the diagonal
    // from corner 1 to corner 2: drawn as they stand, its pixels would be blended twice, a seam
    // across every quad drawn with alpha, add or subtract. The first triangle leaves to the second
    // the pixels the second really draws, and no others: where the second's texel lies outside
    // the source, or is keyed or skipped by its alpha, the first draws the pixel as it stands (a
    // corner of a turned rectangle, the diagonal of a keyed sprite, the overlap of a concave quad).
    const TRIANGLE_VERTEX first[3] = {
        {corners[0], corners[1], 0, 0}, {corners[2], corners[3], W, 0}, {corners[4], corners[5], 0, H}};
    const TRIANGLE_VERTEX second[3] = {
        {corners[2], corners[3], W, 0}, {corners[4], corners[5], 0, H}, {corners[6], corners[7], W, H}};
    DrawTriangle(destination, source, first, transparent, blendGraph, 0, second);
    DrawTriangle(destination, source, second, transparent, blendGraph, 0, nullptr);
}

void MemImg_DrawRotated(MEMIMG* destination, const MEMIMG* source, int x, int y, float angle, float scale,
                        int transparent, int turn, const MEMIMG* blendGraph)
{
    if (!MemImg_IsValid(destination) || !MemImg_IsValid(source)) return;
    const MEMIMG_STORAGE* ds = destination->Storage;
    const MEMIMG_STORAGE* ss = source->Storage;
    if (ss->FormatType != ds->FormatType || ds->PaletteFlag == 1 || ds->AlphaFlag == 1) return;
    // Mend: an angle that is not a finite number has no sine or cosine; their fixed-point values
    // would all come out as 0x80000000 and the draw would scatter texels over the box. Such a draw
    // is refused, and so is one with a scale that is not finite.
    if (!std::isfinite(angle) || !std::isfinite(scale)) return;

    // Corners: source top-left, bottom-left, bottom-right, top-right.
    float sm, cm, sp, cp;
    Math_SinCosF(-angle, &sm, &cm);
    Math_SinCosF(angle, &sp, &cp);
    const int32_t Sm = Math_FloatToInt(sm * 262144.0f), Cm = Math_FloatToInt(cm * 262144.0f);
    const int32_t Sp = Math_FloatToInt(sp * 262144.0f), Cp = Math_FloatToInt(cp * 262144.0f);
    const uint32_t W = static_cast<uint32_t>(source->Width), H = static_cast<uint32_t>(source->Height);
    const float hw = static_cast<float>(W) * scale * 0.5f, hh = static_cast<float>(H) * scale * 0.5f;
    const float wc = static_cast<float>(Cp) * hw, ws = static_cast<float>(Sp) * hw;
    const float hc = static_cast<float>(Cp) * hh, hs = static_cast<float>(Sp) * hh;
    const int64_t X = int64_t(x) * (1 << c_fix), Y = int64_t(y) * (1 << c_fix);
    // Mend: the corners' offsets are taken whole (64 bits). In 32 bits a drawn half-side of 8192
    // pixels or more (a source that wide, or a smaller one magnified) overflows, and the box
    // would be placed from garbage.
    const int64_t P[4][2] = {{X + WholeTexel(-wc + hs), Y + WholeTexel(-hc - ws)},
                             {X + WholeTexel(-wc - hs), Y + WholeTexel(hc - ws)},
                             {X + WholeTexel(wc - hs), Y + WholeTexel(hc + ws)},
                             {X + WholeTexel(wc + hs), Y + WholeTexel(-hc + ws)}};
    auto pixel = [](int64_t v) { return ClampToInt(v / (1 << c_fix)); };
    if (turn != 0) {
        const int corners[8] = {pixel(P[3][0]), pixel(P[3][1]), pixel(P[0][0]), pixel(P[0][1]),
                                pixel(P[2][0]), pixel(P[2][1]), pixel(P[1][0]), pixel(P[1][1])};
        MemImg_DrawQuad(destination, source, corners, transparent, blendGraph);
        return;
    }

    // Bounding box with margins -2 and +4.
    int64_t minX = P[0][0], maxX = P[0][0], minY = P[0][1], maxY = P[0][1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, P[i][0]), maxX = std::max(maxX, P[i][0]);
        minY = std::min(minY, P[i][1]), maxY = std::max(maxY, P[i][1]);
    }
    MEMIMG_RECT64 box{minX / (1 << c_fix) - 2, minY / (1 << c_fix) - 2, maxX / (1 << c_fix) + 4,
                      maxY / (1 << c_fix) + 4};
    const MEMIMG_RECT64 clip = MemImg_DrawClip(destination);
    Math_ClipRect(&box, &clip);
    if (box.left == box.right || box.top == box.bottom) return;
    if (minY == maxY) return;

    // Inverse mapping: texel offsets of a destination pixel from the centre texel, sums of
    // products in 64 bits; the texel position adds the centre texel's.
    auto du = [&](int64_t px, int64_t py) { return static_cast<float>((px - x) * Cm - (py - y) * Sm) / scale; };
    auto dv = [&](int64_t px, int64_t py) { return static_cast<float>((py - y) * Cm + (px - x) * Sm) / scale; };
    auto U = [&](int64_t px, int64_t py) {
        return static_cast<uint32_t>(Math_FloatToInt(du(px, py))) + ((W >> 1) << c_fix);
    };
    auto Vm = [&](int64_t px, int64_t py) {
        return static_cast<uint32_t>(Math_FloatToInt(dv(px, py))) + ((H >> 1) << c_fix);
    };
    ROT_CALL c{};
    if (!PrepareTexture(&c.Tex, source, blendGraph, MemImg_SourceKind(ss))) return;
    c.Width = static_cast<int>(box.right - box.left);
    c.Rows = static_cast<int>(box.bottom - box.top);
    c.ColDu = static_cast<uint32_t>(Math_FloatToInt(static_cast<float>(Cp) / scale));
    c.ColDv = static_cast<uint32_t>(Math_FloatToInt(static_cast<float>(Sm) / scale));
    c.U0 = U(box.left, box.top);
    c.V0 = Vm(box.left, box.top);
    // Mend: the row steps divide the distance between the texel positions of the box's top and
    // bottom taken whole, in 64 bits. As a 32-bit difference it wraps once they lie 8192 texels or
    // more apart (a tall source shrunk, or one 8192 texels tall or more on a tall screen), and the
    // rows would step through the wrong texels, backwards or not at all.
    c.RowDu =
        static_cast<uint32_t>((WholeTexel(du(box.left, box.bottom)) - WholeTexel(du(box.left, box.top))) / c.Rows);
    c.RowDv =
        static_cast<uint32_t>((WholeTexel(dv(box.left, box.bottom)) - WholeTexel(dv(box.left, box.top))) / c.Rows);
    c.Dst = destination->Pixels + box.top * ds->Pitch + box.left * MemImg_BytesPerPixel(ds);
    c.DstPitch = ds->Pitch;

    const int kind = MemImg_SourceKind(ss);
    if (kind == MEMIMG_SOURCE_PALETTE) {
        Memory_Copy(MemImg_RotatePaletteCopy, ss->PaletteTable, ss->FormatType == MEMIMG_FORMAT_32BIT ? 1024 : 512);
        c.Tex.Palette = reinterpret_cast<const uint8_t*>(MemImg_RotatePaletteCopy);
    }
    const int format = ss->FormatType;
    if (format != MEMIMG_FORMAT_16BIT && format != MEMIMG_FORMAT_32BIT) return;
    const int op = ChooseOp(kind == MEMIMG_SOURCE_PALETTE);
    if (op < 0) return;
    const ROT_LOOP loop = c_rotatedLoops[TexLoopIndex(format, kind, op, blendGraph != nullptr,
                                                      MemImg_BrightnessActive(), transparent != 0)];
    if (W <= c_maxRotatedSource && H <= c_maxRotatedSource) {
        loop(c);
        return;
    }
    // Mend: a texel position of 32 bits reaches 16384 texels at most. A wider or higher source
    // would have its positions wrap (its centre column alone lies 2^31 and more from its left
    // edge): the draw would show its first column alone, or scramble it. Its positions are taken
    // whole and its texels read through views that 32 bits reach (DrawRotatedPiece).
    const ROT_PIECES pieces{loop,
                            &c,
                            source,
                            blendGraph,
                            kind,
                            MemImg_BytesPerPixel(ds),
                            WholeTexel(du(box.left, box.top)) + (int64_t{W >> 1} << c_fix),
                            WholeTexel(dv(box.left, box.top)) + (int64_t{H >> 1} << c_fix)};
    DrawRotatedPiece(pieces, 0, 0, c.Width, c.Rows);
}

void MemImg_FillBox(MEMIMG* target, const RECT* box, uint32_t color)
{
    if (!FillTarget(target)) return;
    MEMIMG_RECT64 r{0, 0, target->Width, target->Height};
    if (box != nullptr) {
        r = {std::min(box->left, box->right), std::min(box->top, box->bottom), std::max(box->left, box->right),
             std::max(box->top, box->bottom)};
    }
    const MEMIMG_RECT64 clip = MemImg_DrawClip(target);
    Math_ClipRect(&r, &clip);
    if (r.right == r.left || r.bottom == r.top) return;
    const MEMIMG_STORAGE* s = target->Storage;
    const int format = s->FormatType;
    FILL_CALL c{};
    c.Dst = target->Pixels + r.top * s->Pitch + r.left * MemImg_BytesPerPixel(s);
    c.DstPitch = s->Pitch;
    c.Width = static_cast<int>(r.right - r.left);
    c.Height = static_cast<int>(r.bottom - r.top);
    c.Color = MemImg_BrightnessActive()       ? PrepareColor(color, format, false)
              : format == MEMIMG_FORMAT_16BIT ? color & 0xFFFF
                                              : color;
    MemImg_FillPixelContext(&c.Ctx);
    const int op = ChooseOp(false);
    if (op < 0) return;
    c_boxLoops[format * c_opCount + OpIndex(op)](c);
}

void MemImg_DrawLine(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t color)
{
    const MEMIMG_LINE_RECORD line{x1, y1, x2, y2, color, 0};
    MemImg_DrawLines(target, &line, 1);
}

void MemImg_DrawLines(MEMIMG* target, const MEMIMG_LINE_RECORD* records, int count)
{
    if (records == nullptr || count <= 0 || !FillTarget(target)) return;
    const int op = ChooseOp(false);
    if (op < 0) return;
    const MEMIMG_RECT64 clip = MemImg_DrawClip(target);
    // Mend: an empty draw area takes no line. Its clamps below would have no column (row) to
    // take, and a line crossing its edge would land beside it, at its left edge 0 before the row.
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    const int L = static_cast<int>(clip.left), T = static_cast<int>(clip.top);
    const int R = static_cast<int>(clip.right), B = static_cast<int>(clip.bottom);
    const MEMIMG_STORAGE* s = target->Storage;
    const int format = s->FormatType, bytes = MemImg_BytesPerPixel(s);
    const bool bright = MemImg_BrightnessActive();
    const LINE_LOOP loop = c_lineLoops[format * c_opCount + OpIndex(op)];
    LINE_CALL c{};
    MemImg_FillPixelContext(&c.Ctx);
    for (const MEMIMG_LINE_RECORD* r = records; r != records + count; ++r) {
        int x1 = r->X1, y1 = r->Y1, x2 = r->X2, y2 = r->Y2;
        if (std::max(x1, x2) < L || std::max(y1, y2) < T || std::min(x1, x2) >= R || std::min(y1, y2) >= B) continue;
        if (x1 < L || x1 >= R || x2 < L || x2 >= R || y1 < T || y1 >= B || y2 < T || y2 >= B) {
            // Clip in double precision from the caller's end points.
            const double xPerY = y1 == y2 ? 0.0 : (double(x2) - x1) / (double(y2) - y1);
            const double yPerX = x1 == x2 ? 0.0 : (double(y2) - y1) / (double(x2) - x1);
            const double xAt0 = x1 - y1 * xPerY, yAt0 = y1 - x1 * yPerX;
            auto atX = [&](int v) { return Math_DoubleToInt(v * yPerX + yAt0); };
            auto atY = [&](int v) { return Math_DoubleToInt(v * xPerY + xAt0); };
            if (x1 < L) x1 = L, y1 = atX(L);
            else if (x1 >= R) x1 = R - 1, y1 = atX(R - 1);
            if (x2 < L) x2 = L - 1, y2 = atX(L - 1);
            else if (x2 >= R) x2 = R, y2 = atX(R);
            if (y1 < T) x1 = atY(T), y1 = T;
            else if (y1 >= B) y1 = B - 1, x1 = atY(B - 1);
            if (y2 < T) y2 = T - 1, x2 = atY(T - 1);
            else if (y2 >= B) y2 = B, x2 = atY(B);
            // Mend: where the line enters the area, its start now lies on the area's edge, its
            // column less than a pixel off by the truncation (its row is the edge's own). A start
            // more than a pixel to the side belongs to a line that passes beside the area (its box
            // overlaps the area, the line does not come near it): clamped in, the start would put a
            // stray pixel on the area's edge where no line passes. Such a line draws nothing.
            if (int64_t{x1} < int64_t{L} - 1 || x1 > R) continue;
            x1 = std::clamp(x1, L, R - 1), y1 = std::clamp(y1, T, B - 1);
            x2 = std::clamp(x2, L - 1, R), y2 = std::clamp(y2, T - 1, B);
        }
        int lx = x2 - x1, ly = y2 - y1;
        if (lx == 0 && ly == 0) continue;
        const ptrdiff_t stepX = lx < 0 ? -bytes : bytes, stepY = ly < 0 ? -ptrdiff_t(s->Pitch) : ptrdiff_t(s->Pitch);
        lx = lx < 0 ? -lx : lx;
        ly = ly < 0 ? -ly : ly;
        c.Dst = target->Pixels + ptrdiff_t(y1) * s->Pitch + ptrdiff_t(x1) * bytes;
        const bool xMajor = lx >= ly;
        c.Major = xMajor ? stepX : stepY;
        c.Minor = xMajor ? stepY : stepX;
        c.Count = xMajor ? lx : ly;
        c.Across = xMajor ? ly : lx;
        c.Color = bright                          ? PrepareColor(r->Color, format, false)
                  : format == MEMIMG_FORMAT_16BIT ? r->Color & 0xFFFF
                                                  : r->Color;
        loop(c);
    }
}

void MemImg_DrawBoxOutline(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t color, int param)
{
    const int64_t w = int64_t(x2) - x1, h = int64_t(y2) - y1;
    // A box of one pixel's width or height: one line covers it; as four lines its pixels would be
    // drawn twice or not at all. A box of no width or height is drawn as its four lines, as every
    // other box (they make a bar of two pixels, as the device's four strips do).
    // With the other corner above or left of the first (a box given the other way round), the four
    // lines cover from the first corner to one beyond the second: the line ends two further out.
    if ((w == 1 && h != 0) || (h == 1 && w != 0)) {
        const auto end = [](int64_t far, int64_t length) {
            return static_cast<int32_t>(std::max<int64_t>(length > 0 ? far : far - 2, INT32_MIN));
        };
        const MEMIMG_LINE_RECORD line{x1, y1, w == 1 ? x1 : end(x2, w), w == 1 ? end(y2, h) : y1, color, param};
        MemImg_DrawLines(target, &line, 1);
        return;
    }
    // The last column and row, x2 - 1 and y2 - 1: a corner at the far negative end stays there (a
    // pixel that far out lies outside every draw area either way).
    const int r = x2 == INT32_MIN ? x2 : x2 - 1, b = y2 == INT32_MIN ? y2 : y2 - 1;
    const MEMIMG_LINE_RECORD lines[4] = {{x1, y1, r, y1, color, param},
                                         {r, y1, r, b, color, param},
                                         {r, b, x1, b, color, param},
                                         {x1, b, x1, y1, color, param}};
    MemImg_DrawLines(target, lines, 4);
}

}  // namespace ViRez
