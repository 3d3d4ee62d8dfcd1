// A straightforward model of the software primitives for the tests: triangle rows from closed-form
// edge positions, texel positions computed per pixel from the origin, the rotated blit's mapping
// per pixel, the box and the line walk pixel by pixel; pixel values through the blit model.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "SoftBlitReference.h"
#include "graphics/soft/VqMemImgRaster.h"
#include "memory/VqHelpers.h"

namespace SoftRef {

// Draws triangles, quads, rotated images, boxes and lines by plain arithmetic, so that tests can
// run the real primitives on a twin image and compare the two. Each primitive cuts its pixels to
// the draw area and the destination, has Mode turn the state into an operation or into -1 for
// nothing drawn, and ends in FillPixel for a plain colour or in Texel for a source. Triangles take
// their rows and texel gradients from ModelTriangle, Quad is two triangles sharing a diagonal, and
// Rotated either maps box pixels back to the source or hands mirrored corners to Quad. Positions
// count in units of 2^-18 pixel or texel.
constexpr int64_t ONE = 1 << 18;

// Floor division by 2^18.
inline int64_t Pix(int64_t v) { return FloorDiv(v, ONE); }

// The pixels of a triangle row by row, unclipped: (y, first column, last column).
struct Span {
    int y, l, r;
};

// The signed 14-bit range: a value inside it still fits 32 signed bits after multiplying by 2^18,
// since 8192 x 2^18 is 2^31.
inline bool In14(int64_t v) { return v >= -8192 && v <= 8191; }

// Edge position of a side at row y: the rows of edge (P, Q) start at P's row, x = XP + k x slope.
struct Edge {
    int64_t x0, slope;
    // The edge serves rows y0 to y0 + rows - 1; the row of its end point belongs to the next edge
    // or to none.
    int64_t y0, rows;
};
// Takes positions in 2^-18 units, P above Q. startAdd moves the start, and the slope is then
// measured from the moved start, so the edge still aims at Q. From (0.5, 0.5) to (4.5, 2.5) there
// are 2 rows and a slope of 2 pixels, which puts row 0 at column 0 and row 1 at column 2.
inline Edge MakeEdge(int64_t xp, int64_t yp, int64_t xq, int64_t yq, int64_t startAdd = 0)
{
    // Exact, because both ends carry the same half pixel. An edge without rows gets slope 0 below
    // instead of a division by zero.
    const int64_t rows = (yq - yp) / ONE;
    const int64_t x0 = xp + startAdd;
    int64_t dx = xq - x0;
    // Integer division truncating toward zero.
    return {x0, rows ? dx / rows : 0, Pix(yp), rows};
}

struct TriangleModel {
    // Stays false for vertices out of range or without area; the other members mean something only
    // when it is true.
    bool ok = false;
    std::vector<Span> spans;
    // The texel position at pixel (x, y) is uo + ux (x - xo) + uy (y - yo), and likewise for v.
    // (xo, yo) is the pixel of the leftmost vertex and (uo, vo) that vertex's texel position.
    int64_t ux = 0, uy = 0, vx = 0, vy = 0, xo = 0, yo = 0, uo = 0, vo = 0;
};

// Without a texture (a fill) the vertices' u and v are neither checked nor used.
inline TriangleModel ModelTriangle(const ViRez::TRIANGLE_VERTEX* t, bool textured = true)
{
    TriangleModel m;
    int64_t X[3], Y[3], U[3] = {}, V[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int64_t f[4] = {t[i].X, t[i].Y, t[i].U, t[i].V};
        for (int j = 0; j < 3; ++j) {
            const int64_t g[4] = {t[j].X, t[j].Y, t[j].U, t[j].V};
            // Each pair is tested in both orders, so a difference of 8192 fails although -8192
            // alone would pass: u of -4096 and 4096 are each in range, but the triangle is
            // refused.
            for (int k = 0; k < (textured ? 4 : 2); ++k)
                if (!In14(f[k]) || !In14(g[k] - f[k])) return m;
        }
        // Vertices sit at pixel centres, so taking the floor of an edge position rounds it to the
        // nearest column. Pix still returns the vertex's own pixel, also below zero: -5 becomes
        // -4.5, whose floor is -5. Texel coordinates get no half.
        X[i] = t[i].X * ONE + ONE / 2, Y[i] = t[i].Y * ONE + ONE / 2;
        if (textured) U[i] = t[i].U * ONE, V[i] = t[i].V * ONE;
    }
    // Two separate orders of the vertex indices: ox by X for the gradients, oy by Y for the edges.
    int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j) {
            if (X[ox[i]] > X[ox[j]]) std::swap(ox[i], ox[j]);
            if (Y[oy[i]] > Y[oy[j]]) std::swap(oy[i], oy[j]);
        }
    const int a0 = ox[0], a1 = ox[1], a2 = ox[2];
    const int64_t xd1 = (X[a1] - X[a0]) / ONE, yd1 = (Y[a1] - Y[a0]) / ONE, ud1 = (U[a1] - U[a0]) / ONE,
                  vd1 = (V[a1] - V[a0]) / ONE;
    const int64_t xd2 = (X[a2] - X[a0]) / ONE, yd2 = (Y[a2] - Y[a0]) / ONE, ud2 = (U[a2] - U[a0]) / ONE,
                  vd2 = (V[a2] - V[a0]) / ONE;
    // Twice the signed area, in whole pixels. It is 0 for collinear or coinciding vertices;
    // returning then protects the division in grad and rules out three vertices on one row below.
    const int64_t area = yd1 * xd2 - yd2 * xd1;
    if (area == 0) return m;
    // Scales the quotient by 2^18 to get a step per pixel. For (0,0), (4,0), (0,4) with texels
    // equal to pixels, area is 16 and the numerator of ux is 16, giving 262144, one texel per
    // column; uy comes out 0.
    auto grad = [&](int64_t num) { return int64_t(ViRez::Math_DoubleToInt(double(num) * 262144.0 / double(area))); };
    m.ux = grad(yd1 * ud2 - yd2 * ud1), m.uy = grad(ud1 * xd2 - xd1 * ud2);
    m.vx = grad(yd1 * vd2 - vd1 * yd2), m.vy = grad(vd1 * xd2 - xd1 * vd2);
    m.xo = Pix(X[a0]), m.yo = Pix(Y[a0]), m.uo = U[a0], m.vo = V[a0];

    const int T = oy[0], M = oy[1], B = oy[2];
    // Each side: one or two edges, the second taking over at the middle vertex's row.
    std::vector<Edge> left, right;
    // Flat top: both sides run straight to the bottom vertex, and X alone decides which is left.
    // The two X differ here, or the area would have been 0.
    if (Y[T] == Y[M]) {
        const int rt = X[T] > X[M] ? T : M, lt = rt == T ? M : T;
        left = {MakeEdge(X[lt], Y[lt], X[B], Y[B])};
        right = {MakeEdge(X[rt], Y[rt], X[B], Y[B])};
    } else if (Y[M] == Y[B]) {
        const int lb = X[M] > X[B] ? B : M, rb = lb == B ? M : B;
        left = {MakeEdge(X[T], Y[T], X[lb], Y[lb])};
        right = {MakeEdge(X[T], Y[T], X[rb], Y[rb])};
    } else {
        // Three distinct rows, so neither divisor is 0. If the long edge T-B moves right faster
        // than T-M, the middle vertex lies to its left and the left side gets the two edges. For T
        // (0,0), M (0,4), B (4,8) the slopes are 0.5 and 0 pixels per row.
        const double s1 = double(X[M] - X[T]) / double((Y[M] - Y[T]) / ONE);
        const double s2 = double(X[B] - X[T]) / double((Y[B] - Y[T]) / ONE);
        if (s2 > s1) {
            left = {MakeEdge(X[T], Y[T], X[M], Y[M]), MakeEdge(X[M], Y[M], X[B], Y[B])};
            right = {MakeEdge(X[T], Y[T], X[B], Y[B])};
        } else {
            left = {MakeEdge(X[T], Y[T], X[B], Y[B])};
            // Only the lower edge of a right side starts 2^-18 pixel further right; the lower edge
            // of a left side does not.
            right = {MakeEdge(X[T], Y[T], X[M], Y[M]), MakeEdge(X[M], Y[M], X[B], Y[B], 1)};
        }
    }
    // side[1] is reached only on two-edge sides: a single edge spans all rows from top to bottom,
    // so the first test holds for each row asked for.
    auto at = [](const std::vector<Edge>& side, int64_t y) {
        const Edge& e = y < side[0].y0 + side[0].rows ? side[0] : side[1];
        return Pix(e.x0 + (y - e.y0) * e.slope);
    };
    // The bottom vertex's row is left out, while the last column is included. The triangle (0,0),
    // (4,0), (0,4) gives rows 0 to 3, with columns 0 to 4 - y.
    for (int64_t y = Pix(Y[T]); y < Pix(Y[B]); ++y) m.spans.push_back({int(y), int(at(left, y)), int(at(right, y))});
    m.ok = true;
    return m;
}

// Gives the operation to run, or -1 when nothing is to be drawn. Modes 0, 4, 10 and 11 do not look
// at the parameter. Callers test for -1 before touching pixels.
inline int Mode(const State& st, bool subtractAtZero)
{
    int mode = st.mode;
    if (mode == 1 && st.p == 255) mode = 0;
    if (!(mode >= 0 && mode <= 4) && mode != 10 && mode != 11) return -1;
    if ((mode == 1 || mode == 2) && st.p == 0) return -1;
    // Subtracting with amount 0 is not a no-op: it can still change low bits and the fourth byte,
    // as 0x7F102030 becoming 0x00112130 in the pinned cases shows. Palette sources therefore ask
    // for it to be drawn.
    if (mode == 3 && st.p == 0 && !subtractAtZero) return -1;
    return mode;
}

// The class of the texel at (u, v) (14.18, unsigned test against the source and the blend graph;
// positions beyond 32 bits for sources that wide): SKIP outside them, keyed, or alpha 0 but in
// mode 4; its colour and alpha.
inline int TexelClass(const MEMIMG* srcImg, const MEMIMG* graph, int mode, uint64_t u, uint64_t v, int T,
                      uint32_t* colour, int* a)
{
    // The smaller of both sizes, so a graph is not read beyond its edges. The width is 64 bits
    // because 16384 << 18 is 2^32, which would be 0 in 32 bits.
    const uint64_t w = graph ? std::min(srcImg->Width, graph->Width) : srcImg->Width;
    const uint64_t h = graph ? std::min(srcImg->Height, graph->Height) : srcImg->Height;
    // One unsigned comparison covers both ends: for 8 texels the bound is 2097152, and a position
    // of -1 arrives as 4294967295. This return leaves *colour and *a unset.
    if (u >= w << 18 || v >= h << 18) return SKIP;
    const Source src = Describe(srcImg);
    uint32_t raw;
    *colour = src.Pixel(int(u >> 18), int(v >> 18), &raw, a);
    // Alpha sources have no colour key. Without T every texel is weighed, even at alpha 0 or 255;
    // with T, 255 is copied plain and 0 is skipped, except in mode 4, where it still has an
    // effect.
    if (src.alpha) return !T ? ALPHA : *a == 0 ? (mode == 4 ? ALPHA : SKIP) : *a == 255 ? PLAIN : ALPHA;
    // The key is compared with the stored value, not the colour: for a palette source that is the
    // index.
    return T && raw == srcImg->Storage->TransparentColor ? SKIP : PLAIN;
}

// Draws the texel at (u, v) onto pixel (X, Y).
inline void Texel(const State& st, MEMIMG* dst, const MEMIMG* srcImg, const MEMIMG* graph, int mode, uint64_t u,
                  uint64_t v, int X, int Y, int T)
{
    uint32_t colour;
    int a;
    const int cls = TexelClass(srcImg, graph, mode, u, v, T, &colour, &a);
    Put(st, dst, Describe(srcImg), graph, mode, 3, int(u >> 18), int(v >> 18), X, Y, cls, colour, a);
}

inline Box Area(const State& st, const MEMIMG* dst)
{
    return Clip({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, st, dst);
}

// A fill pixel: the prepared colour c through the operation without modifiers.
inline void FillPixel(const State& st, MEMIMG* dst, int mode, uint32_t c, int X, int Y)
{
    // Does no bounds test: the caller has clipped (X, Y), checked Drawable and resolved the mode.
    Draw k{};
    k.mode = mode, k.p = st.p, k.path = 3;
    const int db = dst->Storage->FormatType == 1 ? 4 : 2;
    uint8_t* dp = dst->Pixels + Y * dst->Storage->Pitch + X * db;
    const uint32_t d = Read(dp, db);
    Write(dp, db, db == 4 ? Op32(k, c, d) : Op16(k, c, d));
}

// The colour after the brightness: floor(c x k / 255) (byTable) or (c x k) >> 8 per channel.
inline uint32_t Prepared(uint32_t c, int type, uint32_t brightness, bool byTable)
{
    auto f = [&](int ch, int v) {
        const int k = (brightness >> 8 * ch) & 255;
        // The two forms differ even at full brightness: 255 x 255 / 255 stays 255, but 65025 >> 8
        // is 254.
        return byTable ? v * k / 255 : (v * k) >> 8;
    };
    // The fourth byte passes through unbrightened.
    if (type == 1)
        return (c & 0xFF000000u) | uint32_t(f(0, c & 255)) | uint32_t(f(1, (c >> 8) & 255)) << 8 |
               uint32_t(f(2, (c >> 16) & 255)) << 16;
    c &= 0xFFFF;
    return Pack16(f(0, Ch16(c, 0)), f(1, Ch16(c, 1)), f(2, Ch16(c, 2)));
}

// Destinations are plain 16-bit or 32-bit images; FillPixel's choice between 2 and 4 bytes relies
// on this.
inline bool Drawable(const MEMIMG* dst)
{
    return !dst->Storage->PaletteFlag && !dst->Storage->AlphaFlag && dst->Storage->FormatType <= 1;
}

// The triangle; the pixels of `without` (unclipped coverage) are left out.
inline void Triangle(const State& st, MEMIMG* dst, const MEMIMG* src, const ViRez::TRIANGLE_VERTEX* t, int T,
                     const MEMIMG* graph, uint32_t colour, const std::set<std::pair<int, int>>* without = nullptr)
{
    if (src && src->Storage->FormatType != dst->Storage->FormatType) return;
    if (!Drawable(dst)) return;
    if (src && !GraphOk(graph)) return;
    const TriangleModel m = ModelTriangle(t, src != nullptr);
    if (!m.ok) return;
    const bool palette = src && src->Storage->PaletteFlag == 1;
    const int mode = Mode(st, palette);
    if (mode < 0) return;
    const int type = dst->Storage->FormatType;
    // Needs no test for full brightness, since the table form returns each channel unchanged at
    // 255.
    const uint32_t prepared = Prepared(type == 0 ? colour & 0xFFFF : colour, type, st.brightness, true);
    const Box a = Area(st, dst);
    for (const Span& s : m.spans) {
        if (s.y < a.t || s.y >= a.b) continue;
        // The span's last column is included but the area's right edge is not, hence a.r - 1. A
        // span with l beyond r draws nothing.
        for (int64_t X = std::max<int64_t>(s.l, a.l); X <= std::min<int64_t>(s.r, a.r - 1); ++X) {
            if (without && without->count({int(X), s.y})) continue;
            if (!src) {
                FillPixel(st, dst, mode, prepared, int(X), s.y);
                continue;
            }
            // Computed afresh from the origin vertex for each pixel, so no rounding builds up
            // along the row. The cast turns a negative position into a large one for TexelClass to
            // reject.
            const uint32_t u = uint32_t(m.uo + m.ux * (X - m.xo) + m.uy * (s.y - m.yo));
            const uint32_t v = uint32_t(m.vo + m.vx * (X - m.xo) + m.vy * (s.y - m.yo));
            Texel(st, dst, src, graph, mode, u, v, int(X), s.y, T);
        }
    }
}

// Corners come as x, y pairs for the source's top-left, top-right, bottom-left and bottom-right.
inline void Quad(const State& st, MEMIMG* dst, const MEMIMG* src, const int* c, int T, const MEMIMG* graph)
{
    // Held in 64 bits so that the margins added below cannot overflow for corners near the ends of
    // int.
    const int64_t minX = std::min({c[0], c[2], c[4], c[6]}), maxX = std::max({c[0], c[2], c[4], c[6]});
    const int64_t minY = std::min({c[1], c[3], c[5], c[7]}), maxY = std::max({c[1], c[3], c[5], c[7]});
    const Box a = Area(st, dst);
    if (maxX + 4 <= a.l || minX - 2 >= a.r || maxY + 4 <= a.t || minY - 2 >= a.b) return;
    const int W = src->Width, H = src->Height;
    // W and H become texel coordinates and must pass In14, so a source with a side above 8191
    // draws nothing here.
    const ViRez::TRIANGLE_VERTEX t1[3] = {{c[0], c[1], 0, 0}, {c[2], c[3], W, 0}, {c[4], c[5], 0, H}};
    const ViRez::TRIANGLE_VERTEX t2[3] = {{c[2], c[3], W, 0}, {c[4], c[5], 0, H}, {c[6], c[7], W, H}};
    // The pixels the second triangle draws (its texel inside the source and the blend graph, not
    // keyed or skipped by its alpha) are the first's to leave out.
    std::set<std::pair<int, int>> second;
    const TriangleModel m2 = ModelTriangle(t2);
    const int mode = Mode(st, src->Storage->PaletteFlag == 1);
    if (m2.ok && mode >= 0)
        for (const Span& s : m2.spans)
            if (s.y >= a.t && s.y < a.b)
                for (int64_t x = std::max<int64_t>(s.l, a.l); x <= std::min<int64_t>(s.r, a.r - 1); ++x) {
                    // Must stay the same formula as in Triangle: if the two disagreed on a texel,
                    // seam pixels would be drawn twice or left as holes.
                    const uint32_t u = uint32_t(m2.uo + m2.ux * (x - m2.xo) + m2.uy * (s.y - m2.yo));
                    const uint32_t v = uint32_t(m2.vo + m2.vx * (x - m2.xo) + m2.vy * (s.y - m2.yo));
                    uint32_t colour;
                    int alpha;
                    if (TexelClass(src, graph, mode, u, v, T, &colour, &alpha) != SKIP) second.insert({int(x), s.y});
                }
    // Runs before the second triangle. Without the set, blending modes would apply twice to the
    // shared diagonal and to any overlap.
    Triangle(st, dst, src, t1, T, graph, 0, &second);
    Triangle(st, dst, src, t2, T, graph, 0);
}

inline void Rotated(const State& st, MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scale, int T,
                    int turn, const MEMIMG* graph)
{
    if (src->Storage->FormatType != dst->Storage->FormatType || !Drawable(dst)) return;
    float sm, cm, sp, cp;
    // The negated angle serves the way back from destination to source, the plain angle the way
    // from the source's corners to the destination.
    ViRez::Math_SinCosF(-angle, &sm, &cm);
    ViRez::Math_SinCosF(angle, &sp, &cp);
    const int64_t Sm = ViRez::Math_FloatToInt(sm * 262144.0f), Cm = ViRez::Math_FloatToInt(cm * 262144.0f);
    const int64_t Sp = ViRez::Math_FloatToInt(sp * 262144.0f), Cp = ViRez::Math_FloatToInt(cp * 262144.0f);
    const uint32_t W = src->Width, H = src->Height;
    const float hw = float(W) * scale * 0.5f, hh = float(H) * scale * 0.5f;
    const float wc = float(Cp) * hw, ws = float(Sp) * hw, hc = float(Cp) * hh, hs = float(Sp) * hh;
    // An offset taken whole, held to +-2^61 (beyond, or not a number, a float has no int64).
    auto whole = [](float q) {
        constexpr float limit = 2305843009213693952.0f;
        // Something that is not a number fails each comparison and ends at -2^61. The bound leaves
        // room to add a position of up to 2^49 or to subtract two results within int64_t.
        return q > -limit && q < limit ? int64_t(q) : q > 0 ? int64_t{1} << 61 : -(int64_t{1} << 61);
    };
    auto tr = whole;  // the corners' offsets
    const int64_t X = int64_t(x) * ONE, Y = int64_t(y) * ONE;
    // The corners in order top-left, bottom-left, bottom-right, top-right of the unturned source,
    // each half-size vector rotated about (x, y).
    const int64_t P[4][2] = {{X + tr(-wc + hs), Y + tr(-hc - ws)},
                             {X + tr(-wc - hs), Y + tr(hc - ws)},
                             {X + tr(wc - hs), Y + tr(hc + ws)},
                             {X + tr(wc + hs), Y + tr(-hc + ws)}};
    if (turn) {
        // Swapping left and right corners mirrors the image. An 8 x 6 source at (10, 9), angle 0,
        // gives (14,6), (6,6), (14,12), (6,12), so its top-left texel lands at the right.
        const int c[8] = {int(P[3][0] / ONE), int(P[3][1] / ONE), int(P[0][0] / ONE), int(P[0][1] / ONE),
                          int(P[2][0] / ONE), int(P[2][1] / ONE), int(P[1][0] / ONE), int(P[1][1] / ONE)};
        Quad(st, dst, src, c, T, graph);
        return;
    }
    int64_t minX = P[0][0], maxX = minX, minY = P[0][1], maxY = minY;
    for (auto& p : P)
        minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]), minY = std::min(minY, p[1]),
        maxY = std::max(maxY, p[1]);
    // The margin takes in pixels lost to truncation; those that miss the source are dropped by the
    // texel test.
    const Box b = Clip({minX / ONE - 2, minY / ONE - 2, maxX / ONE + 4, maxY / ONE + 4}, st, dst);
    // Also guarantees that rows below is above 0, as it is a divisor.
    if (b.r <= b.l || b.b <= b.t || minY == maxY) return;
    if (!GraphOk(graph)) return;
    const int mode = Mode(st, src->Storage->PaletteFlag == 1);
    if (mode < 0) return;
    // Undoes rotation and scale about the centre, then adds half the width in whole texels. With W
    // = 7, x = 10, angle 0 and scale 1, column 7 gives -3 + 3, texel 0.
    auto U = [&](int64_t px, int64_t py) {
        return uint32_t(ViRez::Math_FloatToInt(float((px - x) * Cm - (py - y) * Sm) / scale)) + ((W >> 1) << 18);
    };
    auto V = [&](int64_t px, int64_t py) {
        return uint32_t(ViRez::Math_FloatToInt(float((py - y) * Cm + (px - x) * Sm) / scale)) + ((H >> 1) << 18);
    };
    // At scale 2 and angle 0 this is 131072, half a texel per column, so each texel covers two
    // columns.
    const uint32_t colDu = uint32_t(ViRez::Math_FloatToInt(float(Cp) / scale));
    const uint32_t colDv = uint32_t(ViRez::Math_FloatToInt(float(Sm) / scale));
    const uint32_t u0 = U(b.l, b.t), v0 = V(b.l, b.t);
    // The row steps from the whole texel distance between the box's top and bottom.
    const int64_t rows = b.b - b.t;
    // The subtraction is done in 64 bits before dividing. For 319 rows at scale 1/32 the distance
    // is 10208 texels, or 2675965952 units, more than a signed 32-bit value holds; the step of 32
    // texels fits easily.
    const uint32_t rowDu = uint32_t((whole(float((b.l - x) * Cm - (b.b - y) * Sm) / scale) -
                                     whole(float((b.l - x) * Cm - (b.t - y) * Sm) / scale)) /
                                    rows);
    const uint32_t rowDv = uint32_t((whole(float((b.b - y) * Cm + (b.l - x) * Sm) / scale) -
                                     whole(float((b.t - y) * Cm + (b.l - x) * Sm) / scale)) /
                                    rows);
    // Up to 16383 texels the bound stays below 2^32, so positions may wrap in 32 bits.
    if (W <= 16383 && H <= 16383) {
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t i = 0; i < b.r - b.l; ++i)
                Texel(st, dst, src, graph, mode, u0 + uint32_t(r) * rowDu + uint32_t(i) * colDu,
                      v0 + uint32_t(r) * rowDv + uint32_t(i) * colDv, int(b.l + i), int(b.t + r), T);
        return;
    }
    // A wider or higher source: every position whole, from the box's top-left one, in 128 bits.
    using I128 = __int128;
    const I128 U0 = whole(float((b.l - x) * Cm - (b.t - y) * Sm) / scale) + (I128(W >> 1) << 18);
    const I128 V0 = whole(float((b.t - y) * Cm + (b.l - x) * Sm) / scale) + (I128(H >> 1) << 18);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < b.r - b.l; ++i) {
            // The steps were stored unsigned; int32_t restores their sign, so 0xFFFC0000 counts as
            // -262144, one texel back.
            const I128 u = U0 + I128(r) * int32_t(rowDu) + I128(i) * int32_t(colDu);
            const I128 v = V0 + I128(r) * int32_t(rowDv) + I128(i) * int32_t(colDv);
            // Tested while still signed, because Texel takes unsigned positions.
            const bool inside = u >= 0 && v >= 0 && u < I128(W) << 18 && v < I128(H) << 18;
            if (inside) Texel(st, dst, src, graph, mode, uint64_t(u), uint64_t(v), int(b.l + i), int(b.t + r), T);
        }
}

inline void FillBox(const State& st, MEMIMG* dst, const RECT* box, uint32_t colour)
{
    if (!Drawable(dst)) return;
    Box r{0, 0, dst->Width, dst->Height};
    // Corners may come in any order, and the larger ones are excluded: {10, 10, 2, 2} fills 2 to 9
    // both ways.
    if (box)
        r = {std::min(box->left, box->right), std::min(box->top, box->bottom), std::max(box->left, box->right),
             std::max(box->top, box->bottom)};
    r = Clip(r, st, dst);
    const int mode = Mode(st, false);
    if (mode < 0) return;
    const int type = dst->Storage->FormatType;
    // Full brightness must bypass the shift form, which would turn 255 into 254. With 0xFFFFFE,
    // white becomes 0xFEFEFD.
    const bool bright = (st.brightness & 0xFFFFFF) != 0xFFFFFF;
    const uint32_t c = bright ? Prepared(colour, type, st.brightness, false) : type == 0 ? colour & 0xFFFF : colour;
    for (int64_t Y = r.t; Y < r.b; ++Y)
        for (int64_t X = r.l; X < r.r; ++X) FillPixel(st, dst, mode, c, int(X), int(Y));
}

// The pixels of the walk from (x1, y1) towards (x2, y2), end excluded, error term from 0.
inline std::vector<std::pair<int64_t, int64_t>> Walk(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    int64_t lx = x2 - x1, ly = y2 - y1;
    const int sx = lx < 0 ? -1 : 1, sy = ly < 0 ? -1 : 1;
    lx = std::abs(lx), ly = std::abs(ly);
    int64_t x = x1, y = y1, e = 0;
    // The longer axis steps each time, x on a tie. Equal end points give no pixel at all.
    if (lx >= ly) {
        for (int64_t i = 0; i < lx; ++i) {
            out.push_back({x, y});
            x += sx, e += ly;
            // One subtraction is enough, since ly is at most lx. From (0,0) to (7,5), e runs 5, 10
            // - 7 = 3, 8 - 7 = 1, 6, so y is 0, 0, 1, 2, 2 for the first five columns.
            if (e >= lx) y += sy, e -= lx;
        }
    } else {
        for (int64_t i = 0; i < ly; ++i) {
            out.push_back({x, y});
            y += sy, e += lx;
            if (e >= ly) x += sx, e -= ly;
        }
    }
    return out;
}

inline void Line(const State& st, MEMIMG* dst, int x1, int y1, int x2, int y2, uint32_t colour)
{
    if (!Drawable(dst)) return;
    const Box a = Area(st, dst);
    const int L = int(a.l), T = int(a.t), R = int(a.r), B = int(a.b);
    if (R <= L || B <= T) return;  // an empty area
    if (std::max(x1, x2) < L || std::max(y1, y2) < T || std::min(x1, x2) >= R || std::min(y1, y2) >= B) return;
    // Taken from the unclipped end points, before any of them moves, so that both ends are cut on
    // the same line. Straight lines use 0 in place of a division by zero.
    const double xPerY = y1 == y2 ? 0 : (double(x2) - x1) / (double(y2) - y1);
    const double yPerX = x1 == x2 ? 0 : (double(y2) - y1) / (double(x2) - x1);
    const double xAt0 = x1 - y1 * xPerY, yAt0 = y1 - x1 * yPerX;
    auto t = [](double d) { return ViRez::Math_DoubleToInt(d); };
    // The start moves onto the area's first or last column, the end to one column outside, because
    // the end is not drawn. A line from x = -10 to 60 in columns 2 to 37 becomes 2 to 38 and
    // lights all of them.
    if (x1 < L) {
        x1 = L;
        y1 = t(L * yPerX + yAt0);
    } else if (x1 >= R) {
        x1 = R - 1;
        y1 = t((R - 1) * yPerX + yAt0);
    }
    if (x2 < L) {
        x2 = L - 1;
        y2 = t((L - 1) * yPerX + yAt0);
    } else if (x2 >= R) {
        x2 = R;
        y2 = t(R * yPerX + yAt0);
    }
    // Cutting by rows recomputes x and may push it outside the columns again, which is why a test
    // and a clamp follow.
    if (y1 < T) {
        x1 = t(T * xPerY + xAt0);
        y1 = T;
    } else if (y1 >= B) {
        y1 = B - 1;
        x1 = t((B - 1) * xPerY + xAt0);
    }
    if (y2 < T) {
        y2 = T - 1;
        x2 = t((T - 1) * xPerY + xAt0);
    } else if (y2 >= B) {
        y2 = B;
        x2 = t(B * xPerY + xAt0);
    }
    // A start more than a pixel beside the area: the line passes beside it.
    if (int64_t(x1) < int64_t(L) - 1 || x1 > R) return;
    // Needs a non-empty area, as std::clamp requires ordered bounds. With the start inside and the
    // end at most one pixel outside, every pixel Walk returns is inside: the shorter axis reaches
    // its end value only with the last step, which is not lit.
    x1 = std::clamp(x1, L, R - 1), y1 = std::clamp(y1, T, B - 1);
    x2 = std::clamp(x2, L - 1, R), y2 = std::clamp(y2, T - 1, B);
    const int mode = Mode(st, false);
    if (mode < 0) return;
    const int type = dst->Storage->FormatType;
    const bool bright = (st.brightness & 0xFFFFFF) != 0xFFFFFF;
    const uint32_t c = bright ? Prepared(colour, type, st.brightness, false) : type == 0 ? colour & 0xFFFF : colour;
    for (auto [x, y] : Walk(x1, y1, x2, y2)) FillPixel(st, dst, mode, c, int(x), int(y));
}

}  // namespace SoftRef
