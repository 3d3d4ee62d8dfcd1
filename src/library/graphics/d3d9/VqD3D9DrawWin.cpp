// Direct3D 9 graph and primitive drawing: stretched, at a point, textured quad, rectangles,
// outlines and user vertices; rotated graphs, free quadrilaterals and the filter path's vertices.
#include "graphics/d3d9/VqD3D9Draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsQuadGeometry.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "include/ViRez.h"
#include "math/VqMath.h"

namespace ViRez {

namespace {

// The batch's layouts. rhw and the blend kind's specular word are never written: the slot buffers
// hold 1.0 and 0xFFFFFFFF from the pre-fill.
struct Vertex2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};
static_assert(sizeof(Vertex2D) == 28, "VERTEX2D layout");
static_assert(sizeof(Vertex2D) == sizeof(VERTEX2D), "VERTEX2D layout");

struct VertexBlend2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    uint32_t Specular;
    float BlendU, BlendV;
    float U, V;
};
static_assert(sizeof(VertexBlend2D) == 40, "VERTEX_BLENDTEX_2D layout");

struct VertexNoTex2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
};
static_assert(sizeof(VertexNoTex2D) == 20, "VERTEX_NOTEX_2D layout");

using Quad = GRAPH_QUAD;

D3D9_RENDER_STATE_CACHE& Cache() { return g_D3D9StateCache; }

bool HasDevice() { return D3D9API_Device_IsCreated() != 0; }

void PrepareIfNeeded(int flags)
{
    if (g_DrawState.Changed != 0 || Cache().DrawDirty != 0 || Cache().Draw.LastFlags != flags)
        Graphics_D3D9_PrepareDrawState(flags);
}

int GraphFlags(const GRAPH_HANDLE_DATA* graph)
{
    const GRAPH_FORMAT& f = graph->Original->Format;
    return 0x8000 | (f.AlphaChannel != 0 ? 0x10000 : 0) | (f.AlphaTest != 0 ? 0x20000 : 0);
}

bool Usable(const GRAPH_HANDLE_DATA* graph)
{
    return graph != nullptr && graph->Original != nullptr && graph->DrawInfoCount > 0;
}

IDirect3DBaseTexture9* PieceTexture(const GRAPH_TEXTURE_PIECE* piece)
{
    const D3D9_TEXTURE_OBJECTS* o = piece != nullptr ? Graphics_D3D9_PieceObjects(piece) : nullptr;
    return o != nullptr ? o->Texture : nullptr;
}

void SetPieceTexture(const GRAPH_TEXTURE_PIECE* piece) { Graphics_D3D9_DrawState_SetTexture(PieceTexture(piece)); }

void ApplyTextureAndBlend() { Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1); }

const GRAPH_TEXTURE_DRAW_INFO& BlendPiece(const GRAPH_HANDLE_DATA* graph, const GRAPH_HANDLE_DATA* blend, int i)
{
    return blend->DrawInfoCount == graph->DrawInfoCount ? blend->DrawInfo[i] : blend->DrawInfo[0];
}

void SetBlendPieceTexture(const GRAPH_TEXTURE_DRAW_INFO& info)
{
    Graphics_D3D9_DrawState_SetBlendTexture(PieceTexture(info.Piece), info.Piece->TextureWidth,
                                            info.Piece->TextureHeight);
}

void BlendCoordinates(Quad& q, const GRAPH_TEXTURE_DRAW_INFO& piece, const GRAPH_TEXTURE_DRAW_INFO& blend)
{
    Graphics_QuadBlendCoordinates(q, piece, blend, Cache().Draw.BlendInvWidth, Cache().Draw.BlendInvHeight);
}

void ClampQuad(Quad& q, float left, float top, float right, float bottom, float du, float dv)
{
    Graphics_QuadClamp(q, left, top, right, bottom, du, dv, Cache().Draw.BlendInvWidth, Cache().Draw.BlendInvHeight);
}

// Six vertices of the quad in the order `order`; the colour word goes into the first vertex of
// each triangle only, or into every vertex with `everyVertex`.
template <typename V> void WriteQuad(V* v, const Quad& q, const int* order, bool everyVertex)
{
    const uint32_t color = g_D3D9DrawVertexSetup.DrawColor;
    const float z = g_DrawState.Depth2DValue;
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i].X = q.X[k];
        v[i].Y = q.Y[k];
        v[i].Z = z;
        if (everyVertex || i == 0 || i == 3) v[i].Diffuse = color;
        if constexpr (sizeof(V) == sizeof(VertexBlend2D)) {
            v[i].BlendU = q.BlendU[k];
            v[i].BlendV = q.BlendV[k];
        }
        v[i].U = q.U[k];
        v[i].V = q.V[k];
    }
}

// Appends the quad in the batch's kind (VERTEX2D or VERTEX_BLENDTEX_2D).
void EmitQuad(const Quad& q, const int* order = GRAPH_QUAD_ORDER, bool everyVertex = false)
{
    if (g_D3D9DrawVertexSetup.Kind == 2)
        WriteQuad(reinterpret_cast<VertexBlend2D*>(Graphics_D3D9_VertexBatch_Append(6)), q, order, everyVertex);
    else WriteQuad(reinterpret_cast<Vertex2D*>(Graphics_D3D9_VertexBatch_Append(6)), q, order, everyVertex);
}

// Before piece i of a graph draw: the piece's texture (and blend texture) bound and applied.
void BindPiece(const GRAPH_HANDLE_DATA* graph, const GRAPH_HANDLE_DATA* blend, int i)
{
    const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
    if (g_D3D9DrawVertexSetup.Kind == 2 && blend != nullptr) {
        SetPieceTexture(d.Piece);
        SetBlendPieceTexture(BlendPiece(graph, blend, i));
        if (Cache().Draw.TextureChanged != 0) ApplyTextureAndBlend();
    } else if (i > 0) {
        SetPieceTexture(d.Piece);
        ApplyTextureAndBlend();
    }
}

void GraphPrologue(const GRAPH_HANDLE_DATA* graph, int flags)
{
    SetPieceTexture(graph->DrawInfo[0].Piece);
    PrepareIfNeeded(flags);
}

// The rectangle colour: each channel of the draw colour word times the colour's / 255 (floor),
// alpha the word's; 0xAARRGGBB.
uint32_t RectangleColor(unsigned int color)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const uint32_t word = g_D3D9DrawVertexSetup.DrawColor;
    const auto channel = [&](int shift, int value) {
        return (((word >> shift) & 0xFFu) * static_cast<uint32_t>(value) / 255u) << shift;
    };
    return (word & 0xFF000000u) | channel(16, r) | channel(8, g) | channel(0, b);
}

// Six vertices of an untextured rectangle; the colour on the first vertex of each triangle, or on
// every vertex with `everyVertex`.
void EmitRectangle(VertexNoTex2D* v, float l, float t, float r, float b, float z, uint32_t c, bool everyVertex)
{
    const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    for (int i = 0; i < 6; ++i) {
        v[i].X = xs[GRAPH_QUAD_ORDER[i]];
        v[i].Y = ys[GRAPH_QUAD_ORDER[i]];
        v[i].Z = z;
        if (everyVertex || i == 0 || i == 3) v[i].Diffuse = c;
    }
}

// Draws the pending batch and any held-back model draw, then opens the scene.
void FlushAndOpenScene()
{
    Graphics_FlushPendingDraws();
    Graphics_D3D9_Device_BeginScene();
}

}  // namespace

// ---- Graph draws ---------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent,
                                     int intCoordinates)
{
    if (!HasDevice() || !Usable(graph)) return -1;
    if (x1 == x2 || y1 == y2) return -1;
    Graphics_D3D9_Device_BeginScene();
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 && g_DrawState.Interpolation != 1 ? 2 : 0) |
                      GraphFlags(graph);
    GraphPrologue(graph, flags);
    if (g_D3D9DrawVertexSetup.Kind == 0) return 0;
    const float sx = (fx2 - fx1) / static_cast<float>(graph->Width);
    const float sy = (fy2 - fy1) / static_cast<float>(graph->Height);
    const float ox = fx1 - 0.5f, oy = fy1 - 0.5f;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const RECT& area = g_DrawState.DrawArea;
    const bool inside = x1 >= area.left && y1 >= area.top && x2 <= area.right && y2 <= area.bottom;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        Graphics_QuadStretchedPiece(q, d, sx, sy, ox, oy);
        if (g_D3D9DrawVertexSetup.Kind == 2 && blendGraph != nullptr)
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        if (!inside)
            ClampQuad(q, static_cast<float>(area.left) - 0.5f, static_cast<float>(area.top) - 0.5f,
                      static_cast<float>(area.right) - 0.5f, static_cast<float>(area.bottom) - 0.5f,
                      1.0f / (static_cast<float>(d.Piece->TextureWidth) * sx),
                      1.0f / (static_cast<float>(d.Piece->TextureHeight) * sy));
        EmitQuad(q);
    }
    return 0;
}

int Graphics_D3D9_DrawGraphAt(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph,
                              int transparent, int intCoordinates)
{
    if (!HasDevice() || !Usable(graph)) return -1;
    Graphics_D3D9_Device_BeginScene();
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 ? 2 : 0) | GraphFlags(graph);
    GraphPrologue(graph, flags);
    const int kind = g_D3D9DrawVertexSetup.Kind;
    if (kind == 0) return 0;
    const RECT& area = g_DrawState.DrawArea;
    const bool inside =
        x >= area.left && y >= area.top && x + graph->Width <= area.right && y + graph->Height <= area.bottom;
    const float ox = fx - 0.5f, oy = fy - 0.5f;
    const int pieces = graph->DrawInfoCount;
    // The common case, one piece drawn whole: six vertices straight into the batch.
    if (pieces == 1 && inside && kind == 1) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[0];
        const float l = d.Corners[0][0] + ox, r = d.Corners[1][0] + ox;
        const float t = d.Corners[0][1] + oy, b = d.Corners[2][1] + oy;
        const float u0 = d.Corners[0][2], u1 = d.Corners[1][2], v0 = d.Corners[0][3], v1 = d.Corners[2][3];
        const uint32_t c = g_D3D9DrawVertexSetup.DrawColor;
        const float z = g_DrawState.Depth2DValue;
        auto* v = reinterpret_cast<Vertex2D*>(Graphics_D3D9_VertexBatch_Append(6));
        v[0].X = l, v[0].Y = t, v[0].Z = z, v[0].Diffuse = c, v[0].U = u0, v[0].V = v0;
        v[1].X = r, v[1].Y = t, v[1].Z = z, v[1].U = u1, v[1].V = v0;
        v[2].X = l, v[2].Y = b, v[2].Z = z, v[2].U = u0, v[2].V = v1;
        v[3].X = r, v[3].Y = b, v[3].Z = z, v[3].Diffuse = c, v[3].U = u1, v[3].V = v1;
        v[4].X = l, v[4].Y = b, v[4].Z = z, v[4].U = u0, v[4].V = v1;
        v[5].X = r, v[5].Y = t, v[5].Z = z, v[5].U = u1, v[5].V = v0;
        return 0;
    }
    for (int i = 0; i < pieces; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        Graphics_QuadStretchedPiece(q, d, 1.0f, 1.0f, ox, oy);
        if (kind == 2 && blendGraph != nullptr) BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        if (!inside)
            ClampQuad(q, static_cast<float>(area.left), static_cast<float>(area.top), static_cast<float>(area.right),
                      static_cast<float>(area.bottom), 1.0f / static_cast<float>(d.Piece->TextureWidth),
                      1.0f / static_cast<float>(d.Piece->TextureHeight));
        EmitQuad(q);
    }
    return 0;
}

int Graphics_D3D9_DrawGraphTexturedQuad(const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph)
{
    if (!HasDevice() || !Usable(graph) || quad == nullptr) return -1;
    if (graph->Original->PieceCount != 1 || graph->DrawInfoCount != 1) return -1;
    Graphics_D3D9_Device_BeginScene();
    // The record: four vertices of x, y, u, v, then the graph handle and the flags word.
    float corners[16];
    int tail[2];
    std::memcpy(corners, quad, sizeof corners);
    std::memcpy(tail, static_cast<const uint8_t*>(quad) + sizeof corners, sizeof tail);
    GraphPrologue(graph, tail[1] | GraphFlags(graph));
    const int kind = g_D3D9DrawVertexSetup.Kind;
    if (kind == 0) return 0;
    Quad q{};
    for (int k = 0; k < 4; ++k) {
        q.X[k] = corners[k * 4];
        q.Y[k] = corners[k * 4 + 1];
        q.U[k] = corners[k * 4 + 2];
        q.V[k] = corners[k * 4 + 3];
    }
    if (kind == 2 && blendGraph != nullptr && Usable(blendGraph)) {
        SetPieceTexture(graph->DrawInfo[0].Piece);
        SetBlendPieceTexture(blendGraph->DrawInfo[0]);
        if (Cache().Draw.TextureChanged != 0) ApplyTextureAndBlend();
        BlendCoordinates(q, graph->DrawInfo[0], blendGraph->DrawInfo[0]);
    }
    EmitQuad(q, GRAPH_QUAD_ORDER, true);
    return 0;
}

// ---- Rectangles ----------------------------------------------------------------------------------

int Graphics_D3D9_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (!HasDevice()) return -1;
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    Math_ClipRect(&r, &g_DrawState.DrawArea);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    PrepareIfNeeded(0x20);
    const uint32_t c = RectangleColor(color);
    auto* v = reinterpret_cast<VertexNoTex2D*>(Graphics_D3D9_VertexBatch_Append(6));
    EmitRectangle(v, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                  static_cast<float>(r.bottom), g_DrawState.Depth2DValue, c, false);
    return 0;
}

int Graphics_D3D9_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (!HasDevice()) return -1;
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    PrepareIfNeeded(0x20);
    const uint32_t c = RectangleColor(color);
    const float l = static_cast<float>(std::min(x1, x2)), t = static_cast<float>(std::min(y1, y2));
    const float r = static_cast<float>(std::max(x1, x2)), b = static_cast<float>(std::max(y1, y2));
    const float z = g_DrawState.Depth2DValue;
    auto* v = reinterpret_cast<VertexNoTex2D*>(Graphics_D3D9_VertexBatch_Append(24));
    EmitRectangle(v, l, t, r, t + 1, z, c, true);               // top
    EmitRectangle(v + 6, r - 1, t + 1, r, b, z, c, true);       // right
    EmitRectangle(v + 12, l, t + 1, l + 1, b, z, c, true);      // left
    EmitRectangle(v + 18, l + 1, b - 1, r - 1, b, z, c, true);  // bottom
    return 0;
}

// ---- Vertices drawn at once ------------------------------------------------------------------------

namespace {

// Caller's VERTEX2D (making at least one primitive) drawn with DrawPrimitiveUP.
int DrawVerticesNow(const VERTEX2D* vertices, int count, int primitiveType, const GRAPH_TEXTURE_PIECE* piece, int flags)
{
    Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_DrawState_SetTexture(PieceTexture(piece));
    PrepareIfNeeded(flags);
    const int primitives = Graphics_D3D9_VertexBatch_PrimitiveCount(primitiveType, count);
    Graphics_D3D9_SetVertexTypeFVF(1);
    D3D9API_Device_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType), static_cast<UINT>(primitives),
                                   vertices, sizeof(VERTEX2D));
    return 0;
}

bool ValidVertices(const VERTEX2D* vertices, int count, int primitiveType)
{
    return vertices != nullptr && count >= 0 && primitiveType >= D3DPT_POINTLIST && primitiveType <= D3DPT_TRIANGLEFAN;
}

}  // namespace

int Graphics_D3D9_DrawUserPrimitive2D(const VERTEX2D* vertices, int count, int primitiveType, GRAPH_HANDLE_DATA* graph,
                                      int transparent, int, int, int)
{
    if (!HasDevice()) return -1;
    if (!ValidVertices(vertices, count, primitiveType)) return -1;
    // Too few vertices for one primitive: nothing to draw (the count must not go negative).
    if (Graphics_D3D9_VertexBatch_PrimitiveCount(primitiveType, count) == 0) return 0;
    FlushAndOpenScene();
    const int trans = transparent != 0 ? 1 : 0;
    if (graph != nullptr && Usable(graph))
        return DrawVerticesNow(vertices, count, primitiveType, graph->DrawInfo[0].Piece,
                               trans | 0xd078 | GraphFlags(graph));
    return DrawVerticesNow(vertices, count, primitiveType, nullptr, trans | 0x5078);
}

int Graphics_D3D9_DrawTexturedVerticesDirect(const VERTEX2D* vertices, int count, int primitiveType,
                                             GRAPH_HANDLE_DATA* graph, int flags, int pieceIndex)
{
    if (!HasDevice()) return -1;
    if (!ValidVertices(vertices, count, primitiveType) || !Usable(graph)) return -1;
    if (pieceIndex < 0 || pieceIndex >= graph->DrawInfoCount) return -1;
    if (Graphics_D3D9_VertexBatch_PrimitiveCount(primitiveType, count) == 0) return 0;
    FlushAndOpenScene();
    return DrawVerticesNow(vertices, count, primitiveType, graph->DrawInfo[pieceIndex].Piece,
                           flags | 0x5078 | GraphFlags(graph));
}

// ---- Rotated graphs --------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphRotated(int, int, float fx, float fy, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                   GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn, int)
{
    if (!HasDevice() || scale == 0.0 || !Usable(graph)) return -1;
    Graphics_D3D9_Device_BeginScene();
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | GraphFlags(graph));
    const int kind = g_D3D9DrawVertexSetup.Kind;
    if (kind == 0) return 0;
    GRAPH_ROTATION r = Graphics_RotationStart(graph, scale, angle, turn);
    // The centring table: pixel centres lie on whole coordinates.
    r.CenterX = fx;
    r.CenterY = fy;
    bool symmetric = true;
    if (scale == 1.0) {
        if (!r.OddWidth && !r.OddHeight) {
            r.CenterX -= 0.5f;
            r.CenterY -= 0.5f;
            symmetric = false;
        } else if (r.OddWidth != r.OddHeight) {
            if (!r.OddWidth) r.HalfWidth -= 0.5f;
            if (!r.OddHeight) r.HalfHeight -= 0.5f;
            symmetric = false;
        }
    } else {
        r.CenterX -= 0.5f;
        r.CenterY -= 0.5f;
    }
    const int pieces = graph->DrawInfoCount;
    const bool blend = kind == 2 && blendGraph != nullptr;
    for (int i = 0; i < pieces; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        Graphics_RotationBuildQuad(r, d, symmetric && pieces == 1, !blend, q);
        if (blend) BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        EmitQuad(q);
    }
    return 0;
}

// ---- Free quadrilaterals -----------------------------------------------------------------------------

namespace {

// The 8 x 8 grid of a non-parallelogram piece (row r, column c at r x 8 + c).
VERTEX2D g_vertexGrid[64];

}  // namespace

void Graphics_D3D9_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      const GRAPH_TEXTURE_DRAW_INFO* info)
{
    const GRAPH_TEXTURE_DRAW_INFO& d = *info;
    SetPieceTexture(d.Piece);
    ApplyTextureAndBlend();
    if (g_D3D9DrawVertexSetup.Kind != 1) return;
    const uint32_t color = g_D3D9DrawVertexSetup.DrawColor;
    const float z = g_DrawState.Depth2DValue;
    if (Graphics_QuadIsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4)) {
        Quad q{};
        const bool reversed = Graphics_QuadParallelogramPiece(q, d, x1, y1, x2, y2, x3, y3, x4, y4);
        EmitQuad(q, reversed ? GRAPH_QUAD_ORDER_REVERSED : GRAPH_QUAD_ORDER);
        return;
    }
    Graphics_QuadPieceGrid(g_vertexGrid, d, x1, y1, x2, y2, x3, y3, x4, y4, z, color);
    Graphics_D3D9_DrawVertexGrid2D(g_vertexGrid, 8, 8);
}

int Graphics_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int)
{
    if (!HasDevice() || !Usable(graph)) return -1;
    if (blendGraph != nullptr)
        return Graphics_D3D9_DrawGraphQuadSplit(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                                static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                                static_cast<int>(x4), static_cast<int>(y4), graph, blendGraph,
                                                transparent);
    Graphics_D3D9_Device_BeginScene();
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | GraphFlags(graph));
    if (graph->DrawInfoCount == 1) {
        Graphics_D3D9_DrawGraphQuadPiece(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawInfo[0]);
        return 0;
    }
    const float iw = 1.0f / static_cast<float>(graph->Width), ih = 1.0f / static_cast<float>(graph->Height);
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        float p[4][2];
        for (int k = 0; k < 4; ++k)
            Graphics_QuadMapPoint(d.Corners[k][0], d.Corners[k][1], iw, ih, x1, y1, x2, y2, x3, y3, x4, y4, p[k][0],
                                  p[k][1]);
        Graphics_D3D9_DrawGraphQuadPiece(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], &d);
    }
    return 0;
}

int Graphics_D3D9_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_D3D9_DrawGraphStretched(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                                static_cast<float>(x4), static_cast<float>(y4), graph, blendGraph,
                                                transparent, 1);
    if (!HasDevice() || !Usable(graph)) return -1;
    FlushAndOpenScene();
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | 0x2 | GraphFlags(graph));
    const float W = static_cast<float>(graph->Width), H = static_cast<float>(graph->Height);
    const float X1 = static_cast<float>(x1) - 0.5f, Y1 = static_cast<float>(y1) - 0.5f,
                X2 = static_cast<float>(x2) - 0.5f, Y2 = static_cast<float>(y2) - 0.5f,
                X3 = static_cast<float>(x3) - 0.5f, Y3 = static_cast<float>(y3) - 0.5f,
                X4 = static_cast<float>(x4) - 0.5f, Y4 = static_cast<float>(y4) - 0.5f;
    int fvfKind = -1;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        SetPieceTexture(d.Piece);
        const bool blend = g_D3D9DrawVertexSetup.Kind == 2 && blendGraph != nullptr && Usable(blendGraph);
        if (blend) SetBlendPieceTexture(BlendPiece(graph, blendGraph, i));
        ApplyTextureAndBlend();
        const int kind = g_D3D9DrawVertexSetup.Kind;
        if (kind == 0) return 0;
        if (kind != fvfKind) {
            Graphics_D3D9_SetVertexTypeFVF(kind);
            fvfKind = kind;
        }
        Quad q{};
        Graphics_QuadSplitPiece(d, W, H, X1, Y1, X2, Y2, X3, Y3, X4, Y4, q);
        if (blend) BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        // Strip order 0, 1, 2, 3; 1 and 2 trade places when the winding is reversed.
        int order[4] = {0, 1, 2, 3};
        if (Graphics_QuadSplitReversed(q)) std::swap(order[1], order[2]);
        const uint32_t color = g_D3D9DrawVertexSetup.DrawColor;
        const float z = g_DrawState.Depth2DValue;
        if (kind == 2) {
            VertexBlend2D v[4];
            for (int n = 0; n < 4; ++n) {
                const int k = order[n];
                v[n] = VertexBlend2D{q.X[k],      q.Y[k],      z,           1.0f,   color,
                                     0xFFFFFFFFu, q.BlendU[k], q.BlendV[k], q.U[k], q.V[k]};
            }
            D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        } else {
            Vertex2D v[4];
            for (int n = 0; n < 4; ++n) {
                const int k = order[n];
                v[n] = Vertex2D{q.X[k], q.Y[k], z, 1.0f, color, q.U[k], q.V[k]};
            }
            D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        }
    }
    return 0;
}

}  // namespace ViRez
