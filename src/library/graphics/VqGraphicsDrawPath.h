// The 2D draw path both device back ends share: graphs stretched, at a point, as a textured quad,
// rotated and on free quadrilaterals, and untextured rectangles and outlines, turned into quads of
// the batch's vertex kinds. Each function template takes the back end's operations as a struct of
// static members (`Ops`), which the back end's draw file defines once:
//   kPixelOffset         what a graph's position moves left and up (Direct3D 9: half a pixel)
//   kColorEveryVertex    the colour word goes into every vertex, or into the first of each triangle
//   Cache()              the back end's render-state cache (DrawDirty and Draw)
//   HasDevice()          a device is made
//   OpenScene()          before a batched draw
//   FlushBeforeSplit()   before a split free quadrilateral (drawn piece by piece)
//   Kind(), DrawColor()  the batch's vertex kind (0 untextured, 1 VERTEX2D, 2 VERTEX_BLENDTEX_2D)
//                        and colour word
//   Append(n)            room for n vertices of the batch's kind
//   Prepare(flags)       the draw-state preparation
//   SetPieceTexture(piece), SetNoTexture(), SetBlendPieceTexture(info)
//   ApplyTextureAndBlend()    the bound textures sent to the device
//   ApplyQuadPieceTexture()   the same for one free-quadrilateral piece
//   BgraColors()         rectangle colours are 0xAARRGGBB (else 0xAABBGGRR)
//   CenterRotation(r, scale)  the back end's centring table; true when the quad may be built
//                             symmetric
//   DrawVertexGrid2D(grid, columns, rows)
//   EmitSplitQuad(q, reversed, kind, drawnKind)  one piece of a split free quadrilateral
// The back ends' exported draw functions are thin wrappers over these templates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsQuadGeometry.h"
#include "math/VqMath.h"
#include "memory/VqHelpers.h"

namespace ViRez {

// The batch's vertex layouts.
struct DRAW_VERTEX_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};
static_assert(sizeof(DRAW_VERTEX_2D) == sizeof(VERTEX2D), "VERTEX2D layout");

struct DRAW_VERTEX_BLEND_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    uint32_t Specular;
    float BlendU, BlendV;
    float U, V;
};
static_assert(sizeof(DRAW_VERTEX_BLEND_2D) == 40, "VERTEX_BLENDTEX_2D layout");

struct DRAW_VERTEX_NOTEX_2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
};
static_assert(sizeof(DRAW_VERTEX_NOTEX_2D) == 20, "VERTEX_NOTEX_2D layout");

// The flags word of a graph draw: 0x8000, with 0x10000 for an alpha channel and 0x20000 for alpha
// test.
inline int Graphics_DrawPath_GraphFlags(const GRAPH_HANDLE_DATA* graph)
{
    const GRAPH_FORMAT& f = graph->Original->Format;
    return 0x8000 | (f.AlphaChannel != 0 ? 0x10000 : 0) | (f.AlphaTest != 0 ? 0x20000 : 0);
}

inline bool Graphics_DrawPath_Usable(const GRAPH_HANDLE_DATA* graph)
{
    return graph != nullptr && graph->Original != nullptr && graph->DrawInfoCount > 0;
}

// The blend graph's piece that goes with piece i of the drawn graph.
inline const GRAPH_TEXTURE_DRAW_INFO& Graphics_DrawPath_BlendPiece(const GRAPH_HANDLE_DATA* graph,
                                                                   const GRAPH_HANDLE_DATA* blend, int i)
{
    return blend->DrawInfoCount == graph->DrawInfoCount ? blend->DrawInfo[i] : blend->DrawInfo[0];
}

// The rectangle colour: each channel of the draw colour word times the colour's / 255 (floor),
// alpha the word's; 0xAARRGGBB with `bgra`, else 0xAABBGGRR.
inline uint32_t Graphics_DrawPath_RectangleColor(uint32_t word, unsigned int color, bool bgra)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const int shiftR = bgra ? 16 : 0, shiftB = bgra ? 0 : 16;
    const auto channel = [&](int shift, int value) {
        return (((word >> shift) & 0xFFu) * static_cast<uint32_t>(value) / 255u) << shift;
    };
    return (word & 0xFF000000u) | channel(shiftR, r) | channel(8, g) | channel(shiftB, b);
}

// Six vertices of an untextured rectangle; the colour on the first vertex of each triangle, or on
// every vertex with `everyVertex`.
inline void Graphics_DrawPath_WriteRectangle(DRAW_VERTEX_NOTEX_2D* v, float l, float t, float r, float b, float z,
                                             uint32_t c, bool everyVertex)
{
    const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    for (int i = 0; i < 6; ++i) {
        v[i].X = xs[GRAPH_QUAD_ORDER[i]];
        v[i].Y = ys[GRAPH_QUAD_ORDER[i]];
        v[i].Z = z;
        v[i].Rhw = 1.0f;
        if (everyVertex || i == 0 || i == 3) v[i].Diffuse = c;
    }
}

// Six vertices of the quad in the order `order`; the colour word goes into the first vertex of
// each triangle only, or into every vertex with `everyVertex`.
template <typename V>
void Graphics_DrawPath_WriteQuad(V* v, const GRAPH_QUAD& q, const int* order, uint32_t color, float z, bool everyVertex)
{
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i].X = q.X[k];
        v[i].Y = q.Y[k];
        v[i].Z = z;
        v[i].Rhw = 1.0f;
        if (everyVertex || i == 0 || i == 3) v[i].Diffuse = color;
        if constexpr (sizeof(V) == sizeof(DRAW_VERTEX_BLEND_2D)) {
            v[i].Specular = 0xFFFFFFFFu;
            v[i].BlendU = q.BlendU[k];
            v[i].BlendV = q.BlendV[k];
        }
        v[i].U = q.U[k];
        v[i].V = q.V[k];
    }
}

// Appends the quad in the batch's kind (VERTEX2D or VERTEX_BLENDTEX_2D).
template <typename Ops>
void Graphics_DrawPath_EmitQuad(const GRAPH_QUAD& q, const int* order = GRAPH_QUAD_ORDER,
                                bool everyVertex = Ops::kColorEveryVertex)
{
    const uint32_t color = Ops::DrawColor();
    const float z = g_DrawState.Depth2DValue;
    if (Ops::Kind() == 2)
        Graphics_DrawPath_WriteQuad(reinterpret_cast<DRAW_VERTEX_BLEND_2D*>(Ops::Append(6)), q, order, color, z,
                                    everyVertex);
    else
        Graphics_DrawPath_WriteQuad(reinterpret_cast<DRAW_VERTEX_2D*>(Ops::Append(6)), q, order, color, z, everyVertex);
}

// Runs the preparation when the core's settings or the set-up changed, or the flags differ.
template <typename Ops> void Graphics_DrawPath_PrepareIfNeeded(int flags)
{
    if (g_DrawState.Changed != 0 || Ops::Cache().DrawDirty != 0 || Ops::Cache().Draw.LastFlags != flags)
        Ops::Prepare(flags);
}

// The prologue of a graph draw: the first piece's texture, then the preparation when needed.
template <typename Ops> void Graphics_DrawPath_GraphPrologue(const GRAPH_HANDLE_DATA* graph, int flags)
{
    Ops::SetPieceTexture(graph->DrawInfo[0].Piece);
    Graphics_DrawPath_PrepareIfNeeded<Ops>(flags);
}

template <typename Ops>
void Graphics_DrawPath_BlendCoordinates(GRAPH_QUAD& q, const GRAPH_TEXTURE_DRAW_INFO& piece,
                                        const GRAPH_TEXTURE_DRAW_INFO& blend)
{
    Graphics_QuadBlendCoordinates(q, piece, blend, g_DrawState.BlendGraphX, g_DrawState.BlendGraphY,
                                  Ops::Cache().Draw.BlendInvWidth, Ops::Cache().Draw.BlendInvHeight);
}

// Before piece i of a graph draw: the piece's texture (and blend texture) bound and applied.
template <typename Ops>
void Graphics_DrawPath_BindPiece(const GRAPH_HANDLE_DATA* graph, const GRAPH_HANDLE_DATA* blend, int i)
{
    const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
    if (Ops::Kind() == 2 && blend != nullptr) {
        Ops::SetPieceTexture(d.Piece);
        Ops::SetBlendPieceTexture(Graphics_DrawPath_BlendPiece(graph, blend, i));
        if (Ops::Cache().Draw.TextureChanged != 0) Ops::ApplyTextureAndBlend();
    } else if (i > 0) {
        Ops::SetPieceTexture(d.Piece);
        Ops::ApplyTextureAndBlend();
    }
}

// The pieces of a graph drawn at offset (ox, oy) with scales sx, sy, clamped into the draw area
// (moved by `areaShift`) unless `inside`.
template <typename Ops>
void Graphics_DrawPath_StretchedPieces(GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, float sx, float sy,
                                       float ox, float oy, bool inside, float areaShift)
{
    const RECT& area = g_DrawState.DrawArea;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        Graphics_DrawPath_BindPiece<Ops>(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        GRAPH_QUAD q{};
        Graphics_QuadStretchedPiece(q, d, sx, sy, ox, oy);
        if (Ops::Kind() == 2 && blendGraph != nullptr)
            Graphics_DrawPath_BlendCoordinates<Ops>(q, d, Graphics_DrawPath_BlendPiece(graph, blendGraph, i));
        if (!inside)
            Graphics_QuadClamp(q, static_cast<float>(area.left) - areaShift, static_cast<float>(area.top) - areaShift,
                               static_cast<float>(area.right) - areaShift, static_cast<float>(area.bottom) - areaShift,
                               1.0f / (static_cast<float>(d.Piece->TextureWidth) * sx),
                               1.0f / (static_cast<float>(d.Piece->TextureHeight) * sy),
                               Ops::Cache().Draw.BlendInvWidth, Ops::Cache().Draw.BlendInvHeight);
        Graphics_DrawPath_EmitQuad<Ops>(q);
    }
}

// ---- Graph draws ---------------------------------------------------------------------------------

template <typename Ops>
int Graphics_DrawPath_GraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent,
                                     int intCoordinates)
{
    if (!Ops::HasDevice() || !Graphics_DrawPath_Usable(graph)) return -1;
    if (x1 == x2 || y1 == y2) return -1;
    Ops::OpenScene();
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 && g_DrawState.Interpolation != 1 ? 2 : 0) |
                      Graphics_DrawPath_GraphFlags(graph);
    Graphics_DrawPath_GraphPrologue<Ops>(graph, flags);
    if (Ops::Kind() == 0) return 0;
    const float sx = (fx2 - fx1) / static_cast<float>(graph->Width);
    const float sy = (fy2 - fy1) / static_cast<float>(graph->Height);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const RECT& area = g_DrawState.DrawArea;
    const bool inside = x1 >= area.left && y1 >= area.top && x2 <= area.right && y2 <= area.bottom;
    Graphics_DrawPath_StretchedPieces<Ops>(graph, blendGraph, sx, sy, fx1 - Ops::kPixelOffset, fy1 - Ops::kPixelOffset,
                                           inside, 0.5f);
    return 0;
}

// Six vertices of one whole piece at (l, t)-(r, b) straight into the batch (VERTEX2D).
template <typename Ops> void Graphics_DrawPath_EmitPlainPiece(const GRAPH_TEXTURE_DRAW_INFO& d, float ox, float oy)
{
    const float l = d.Corners[0][0] + ox, r = d.Corners[1][0] + ox;
    const float t = d.Corners[0][1] + oy, b = d.Corners[2][1] + oy;
    const float u0 = d.Corners[0][2], u1 = d.Corners[1][2], v0 = d.Corners[0][3], v1 = d.Corners[2][3];
    const uint32_t c = Ops::DrawColor();
    const float z = g_DrawState.Depth2DValue;
    auto* v = reinterpret_cast<DRAW_VERTEX_2D*>(Ops::Append(6));
    if constexpr (Ops::kColorEveryVertex) {
        v[0] = DRAW_VERTEX_2D{l, t, z, 1.0f, c, u0, v0};
        v[1] = DRAW_VERTEX_2D{r, t, z, 1.0f, c, u1, v0};
        v[2] = DRAW_VERTEX_2D{l, b, z, 1.0f, c, u0, v1};
        v[3] = DRAW_VERTEX_2D{r, b, z, 1.0f, c, u1, v1};
        v[4] = v[2];
        v[5] = v[1];
    } else {
        v[0].X = l, v[0].Y = t, v[0].Z = z, v[0].Diffuse = c, v[0].U = u0, v[0].V = v0;
        v[1].X = r, v[1].Y = t, v[1].Z = z, v[1].U = u1, v[1].V = v0;
        v[2].X = l, v[2].Y = b, v[2].Z = z, v[2].U = u0, v[2].V = v1;
        v[3].X = r, v[3].Y = b, v[3].Z = z, v[3].Diffuse = c, v[3].U = u1, v[3].V = v1;
        v[4].X = l, v[4].Y = b, v[4].Z = z, v[4].U = u0, v[4].V = v1;
        v[5].X = r, v[5].Y = t, v[5].Z = z, v[5].U = u1, v[5].V = v0;
    }
}

template <typename Ops>
int Graphics_DrawPath_GraphAt(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph,
                              int transparent, int intCoordinates)
{
    if (!Ops::HasDevice() || !Graphics_DrawPath_Usable(graph)) return -1;
    Ops::OpenScene();
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 ? 2 : 0) | Graphics_DrawPath_GraphFlags(graph);
    Graphics_DrawPath_GraphPrologue<Ops>(graph, flags);
    const int kind = Ops::Kind();
    if (kind == 0) return 0;
    const RECT& area = g_DrawState.DrawArea;
    const bool inside = x >= area.left && y >= area.top && static_cast<long long>(x) + graph->Width <= area.right &&
                        static_cast<long long>(y) + graph->Height <= area.bottom;  // 64 bits: x may be near INT_MAX
    const float ox = fx - Ops::kPixelOffset, oy = fy - Ops::kPixelOffset;
    // The common case, one piece drawn whole: six vertices straight into the batch.
    if (graph->DrawInfoCount == 1 && inside && kind == 1) {
        Graphics_DrawPath_EmitPlainPiece<Ops>(graph->DrawInfo[0], ox, oy);
        return 0;
    }
    Graphics_DrawPath_StretchedPieces<Ops>(graph, blendGraph, 1.0f, 1.0f, ox, oy, inside, 0.0f);
    return 0;
}

template <typename Ops>
int Graphics_DrawPath_GraphTexturedQuad(const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph)
{
    if (!Ops::HasDevice() || !Graphics_DrawPath_Usable(graph) || quad == nullptr) return -1;
    if (graph->Original->PieceCount != 1 || graph->DrawInfoCount != 1) return -1;
    Ops::OpenScene();
    // The record: four vertices of x, y, u, v, then the graph handle and the flags word.
    float corners[16];
    int tail[2];
    std::memcpy(corners, quad, sizeof corners);
    std::memcpy(tail, static_cast<const uint8_t*>(quad) + sizeof corners, sizeof tail);
    Graphics_DrawPath_GraphPrologue<Ops>(graph, tail[1] | Graphics_DrawPath_GraphFlags(graph));
    const int kind = Ops::Kind();
    if (kind == 0) return 0;
    GRAPH_QUAD q{};
    for (int k = 0; k < 4; ++k) {
        q.X[k] = corners[k * 4];
        q.Y[k] = corners[k * 4 + 1];
        q.U[k] = corners[k * 4 + 2];
        q.V[k] = corners[k * 4 + 3];
    }
    if (kind == 2 && Graphics_DrawPath_Usable(blendGraph)) {
        Ops::SetPieceTexture(graph->DrawInfo[0].Piece);
        Ops::SetBlendPieceTexture(blendGraph->DrawInfo[0]);
        if (Ops::Cache().Draw.TextureChanged != 0) Ops::ApplyTextureAndBlend();
        Graphics_DrawPath_BlendCoordinates<Ops>(q, graph->DrawInfo[0], blendGraph->DrawInfo[0]);
    }
    Graphics_DrawPath_EmitQuad<Ops>(q, GRAPH_QUAD_ORDER, true);
    return 0;
}

// ---- Rectangles ----------------------------------------------------------------------------------

template <typename Ops> uint32_t Graphics_DrawPath_PrepareRectangle(unsigned int color)
{
    Ops::OpenScene();
    Ops::SetNoTexture();
    Graphics_DrawPath_PrepareIfNeeded<Ops>(0x20);
    return Graphics_DrawPath_RectangleColor(Ops::DrawColor(), color, Ops::BgraColors());
}

template <typename Ops> int Graphics_DrawPath_FilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (!Ops::HasDevice()) return -1;
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    Math_ClipRect(&r, &g_DrawState.DrawArea);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    const uint32_t c = Graphics_DrawPath_PrepareRectangle<Ops>(color);
    auto* v = reinterpret_cast<DRAW_VERTEX_NOTEX_2D*>(Ops::Append(6));
    Graphics_DrawPath_WriteRectangle(v, static_cast<float>(r.left), static_cast<float>(r.top),
                                     static_cast<float>(r.right), static_cast<float>(r.bottom),
                                     g_DrawState.Depth2DValue, c, Ops::kColorEveryVertex);
    return 0;
}

template <typename Ops> int Graphics_DrawPath_RectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (!Ops::HasDevice()) return -1;
    const uint32_t c = Graphics_DrawPath_PrepareRectangle<Ops>(color);
    const float l = static_cast<float>(std::min(x1, x2)), t = static_cast<float>(std::min(y1, y2));
    const float r = static_cast<float>(std::max(x1, x2)), b = static_cast<float>(std::max(y1, y2));
    const float z = g_DrawState.Depth2DValue;
    auto* v = reinterpret_cast<DRAW_VERTEX_NOTEX_2D*>(Ops::Append(24));
    Graphics_DrawPath_WriteRectangle(v, l, t, r, t + 1, z, c, true);               // top
    Graphics_DrawPath_WriteRectangle(v + 6, r - 1, t + 1, r, b, z, c, true);       // right
    Graphics_DrawPath_WriteRectangle(v + 12, l, t + 1, l + 1, b, z, c, true);      // left
    Graphics_DrawPath_WriteRectangle(v + 18, l + 1, b - 1, r - 1, b, z, c, true);  // bottom
    return 0;
}

// ---- Rotated graphs --------------------------------------------------------------------------------

template <typename Ops>
int Graphics_DrawPath_GraphRotated(float fx, float fy, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                   GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn)
{
    if (!Ops::HasDevice() || scale == 0.0 || !Graphics_DrawPath_Usable(graph)) return -1;
    Ops::OpenScene();
    Graphics_DrawPath_GraphPrologue<Ops>(graph, (transparent != 0 ? 1 : 0) | Graphics_DrawPath_GraphFlags(graph));
    const int kind = Ops::Kind();
    if (kind == 0) return 0;
    GRAPH_ROTATION r = Graphics_RotationStart(graph, scale, angle, turn);
    r.CenterX = fx;
    r.CenterY = fy;
    const bool symmetric = Ops::CenterRotation(r, scale);
    const int pieces = graph->DrawInfoCount;
    const bool blend = kind == 2 && blendGraph != nullptr;
    for (int i = 0; i < pieces; ++i) {
        Graphics_DrawPath_BindPiece<Ops>(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        GRAPH_QUAD q{};
        Graphics_RotationBuildQuad(r, d, symmetric && pieces == 1, kind == 1, q);
        if (blend) Graphics_DrawPath_BlendCoordinates<Ops>(q, d, Graphics_DrawPath_BlendPiece(graph, blendGraph, i));
        Graphics_DrawPath_EmitQuad<Ops>(q);
    }
    return 0;
}

// ---- Free quadrilaterals -----------------------------------------------------------------------------

template <typename Ops>
void Graphics_DrawPath_GraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      const GRAPH_TEXTURE_DRAW_INFO* info)
{
    // The 8 x 8 grid of a non-parallelogram piece (row r, column c at r x 8 + c).
    static VERTEX2D grid[64];
    const GRAPH_TEXTURE_DRAW_INFO& d = *info;
    Ops::SetPieceTexture(d.Piece);
    Ops::ApplyQuadPieceTexture();
    if (Ops::Kind() != 1) return;
    if (Graphics_QuadIsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4)) {
        GRAPH_QUAD q{};
        const bool reversed = Graphics_QuadParallelogramPiece(q, d, x1, y1, x2, y2, x3, y3, x4, y4);
        Graphics_DrawPath_EmitQuad<Ops>(q, reversed ? GRAPH_QUAD_ORDER_REVERSED : GRAPH_QUAD_ORDER);
        return;
    }
    Graphics_QuadPieceGrid(grid, d, x1, y1, x2, y2, x3, y3, x4, y4, g_DrawState.Depth2DValue, Ops::DrawColor());
    Ops::DrawVertexGrid2D(grid, 8, 8);
}

template <typename Ops>
int Graphics_DrawPath_GraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_DrawPath_GraphStretched<Ops>(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                                     static_cast<float>(x4), static_cast<float>(y4), graph, blendGraph,
                                                     transparent, 1);
    if (!Ops::HasDevice() || !Graphics_DrawPath_Usable(graph)) return -1;
    Ops::FlushBeforeSplit();
    Graphics_DrawPath_GraphPrologue<Ops>(graph, (transparent != 0 ? 1 : 0) | 0x2 | Graphics_DrawPath_GraphFlags(graph));
    const float W = static_cast<float>(graph->Width), H = static_cast<float>(graph->Height);
    const float o = Ops::kPixelOffset;
    const float X1 = static_cast<float>(x1) - o, Y1 = static_cast<float>(y1) - o, X2 = static_cast<float>(x2) - o,
                Y2 = static_cast<float>(y2) - o, X3 = static_cast<float>(x3) - o, Y3 = static_cast<float>(y3) - o,
                X4 = static_cast<float>(x4) - o, Y4 = static_cast<float>(y4) - o;
    const bool blendUsable = Graphics_DrawPath_Usable(blendGraph);
    int drawnKind = -1;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Ops::SetPieceTexture(d.Piece);
        if (Ops::Kind() == 2 && blendUsable)
            Ops::SetBlendPieceTexture(Graphics_DrawPath_BlendPiece(graph, blendGraph, i));
        Ops::ApplyTextureAndBlend();
        const int kind = Ops::Kind();
        if (kind == 0) return 0;
        GRAPH_QUAD q{};
        Graphics_QuadSplitPiece(d, W, H, X1, Y1, X2, Y2, X3, Y3, X4, Y4, q);
        if (kind == 2 && blendUsable)
            Graphics_DrawPath_BlendCoordinates<Ops>(q, d, Graphics_DrawPath_BlendPiece(graph, blendGraph, i));
        Ops::EmitSplitQuad(q, Graphics_QuadSplitReversed(q), kind, &drawnKind);
    }
    return 0;
}

template <typename Ops>
int Graphics_DrawPath_GraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    if (!Ops::HasDevice() || !Graphics_DrawPath_Usable(graph)) return -1;
    if (blendGraph != nullptr)
        return Graphics_DrawPath_GraphQuadSplit<Ops>(
            Math_FloatToInt(x1), Math_FloatToInt(y1), Math_FloatToInt(x2), Math_FloatToInt(y2), Math_FloatToInt(x3),
            Math_FloatToInt(y3), Math_FloatToInt(x4), Math_FloatToInt(y4), graph, blendGraph, transparent);
    Ops::OpenScene();
    Graphics_DrawPath_GraphPrologue<Ops>(graph, (transparent != 0 ? 1 : 0) | Graphics_DrawPath_GraphFlags(graph));
    if (graph->DrawInfoCount == 1) {
        Graphics_DrawPath_GraphQuadPiece<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawInfo[0]);
        return 0;
    }
    const float iw = 1.0f / static_cast<float>(graph->Width), ih = 1.0f / static_cast<float>(graph->Height);
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        float p[4][2];
        for (int k = 0; k < 4; ++k)
            Graphics_QuadMapPoint(d.Corners[k][0], d.Corners[k][1], iw, ih, x1, y1, x2, y2, x3, y3, x4, y4, p[k][0],
                                  p[k][1]);
        Graphics_DrawPath_GraphQuadPiece<Ops>(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1],
                                              &d);
    }
    return 0;
}

}  // namespace ViRez
