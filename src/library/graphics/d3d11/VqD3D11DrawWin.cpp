// Direct3D 11 graph and primitive drawing: stretched, at a point, textured quad, rectangles,
// outlines and user vertices; rotated graphs and free quadrilaterals.
#include "graphics/d3d11/VqD3D11Draw.h"

#include <cmath>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsQuadGeometry.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "include/ViRez.h"
#include "math/VqMath.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

struct Vertex2D {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
    float U, V;
};
static_assert(sizeof(Vertex2D) == 28, "VERTEX2D layout");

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
constexpr const int* kQuadOrder = GRAPH_QUAD_ORDER;

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

// Runs the preparation when the core's settings or the set-up changed, or the flags differ.
void PrepareIfNeeded(int flags)
{
    if (g_DrawState.Changed != 0 || Cache().DrawDirty != 0 || Cache().Draw.LastFlags != flags)
        Graphics_D3D11_PrepareDrawState(flags);
}

int GraphFlags(const GRAPH_HANDLE_DATA* graph)
{
    const GRAPH_FORMAT& f = graph->Original->Format;
    return 0x8000 | (f.AlphaChannel != 0 ? 0x10000 : 0) | (f.AlphaTest != 0 ? 0x20000 : 0);
}

void SetPieceTexture(const GRAPH_TEXTURE_PIECE* piece)
{
    const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(piece);
    Graphics_D3D11_DrawState_SetTexture(o->Texture, o->ShaderResourceView);
}

// The blend graph's piece that goes with piece i of the drawn graph.
const GRAPH_TEXTURE_DRAW_INFO& BlendPiece(const GRAPH_HANDLE_DATA* graph, const GRAPH_HANDLE_DATA* blend, int i)
{
    return blend->DrawInfoCount == graph->DrawInfoCount ? blend->DrawInfo[i] : blend->DrawInfo[0];
}

void SetBlendPieceTexture(const GRAPH_TEXTURE_DRAW_INFO& info)
{
    const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(info.Piece);
    Graphics_D3D11_DrawState_SetBlendTexture(o->Texture, o->ShaderResourceView, info.Piece->TextureWidth,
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

// Appends the quad in the batch's current kind (VERTEX2D or VERTEX_BLENDTEX_2D) with vertex order
// `order` (six corner numbers).
void EmitQuad(const Quad& q, const int* order = kQuadOrder)
{
    const uint32_t color = g_D3D11VertexBatch.DrawColor;
    const float z = g_DrawState.Depth2DValue;
    if (g_D3D11VertexBatch.Kind == 2) {
        auto* v = reinterpret_cast<VertexBlend2D*>(Graphics_D3D11_VertexBatch_Append(6));
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            v[i] = VertexBlend2D{q.X[k], q.Y[k], z, 1.0f, color, 0xFFFFFFFFu, q.BlendU[k], q.BlendV[k], q.U[k], q.V[k]};
        }
    } else {
        auto* v = reinterpret_cast<Vertex2D*>(Graphics_D3D11_VertexBatch_Append(6));
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            v[i] = Vertex2D{q.X[k], q.Y[k], z, 1.0f, color, q.U[k], q.V[k]};
        }
    }
}

// Before piece i of a graph draw: the piece's texture (and blend texture) bound and applied.
void BindPiece(const GRAPH_HANDLE_DATA* graph, const GRAPH_HANDLE_DATA* blend, int i)
{
    const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
    if (g_D3D11VertexBatch.Kind == 2 && blend != nullptr) {
        SetPieceTexture(d.Piece);
        SetBlendPieceTexture(BlendPiece(graph, blend, i));
        if (Cache().Draw.TextureChanged != 0) Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
    } else if (i > 0) {
        SetPieceTexture(d.Piece);
        Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
    }
}

// The prologue of a graph draw: the first piece's texture, then the preparation when needed.
void GraphPrologue(const GRAPH_HANDLE_DATA* graph, int flags)
{
    SetPieceTexture(graph->DrawInfo[0].Piece);
    PrepareIfNeeded(flags);
}

bool Usable(const GRAPH_HANDLE_DATA* graph)
{
    return graph != nullptr && graph->Original != nullptr && graph->DrawInfoCount > 0;
}

// The rectangle colour: each channel of the draw colour word times the colour's / 255; alpha the
// word's.
uint32_t RectangleColor(unsigned int color)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const uint32_t word = g_D3D11VertexBatch.DrawColor;
    const bool bgra = g_GraphicsSettings.BgraVertexColors != 0;
    const int shiftR = bgra ? 16 : 0, shiftB = bgra ? 0 : 16;
    const auto channel = [&](int shift, int value) {
        return (((word >> shift) & 0xFFu) * static_cast<uint32_t>(value) / 255u) << shift;
    };
    return (word & 0xFF000000u) | channel(shiftR, r) | channel(8, g) | channel(shiftB, b);
}

void EmitRectangle(VertexNoTex2D* v, float l, float t, float r, float b, float z, uint32_t c)
{
    const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    for (int i = 0; i < 6; ++i) v[i] = VertexNoTex2D{xs[kQuadOrder[i]], ys[kQuadOrder[i]], z, 1.0f, c};
}

}  // namespace

unsigned char* Graphics_D3D11_VertexBatch_Append(int n)
{
    D3D11_VERTEX_BATCH& b = g_D3D11VertexBatch;
    const int stride = D3D11_VERTEX_KIND_SIZES[b.Kind];
    if (b.KindGroup != 0 || b.Topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST ||
        (b.Count + n) * stride >= D3D11_VERTEX_BATCH_BYTES - (D3D11_VERTEX_BATCH_BYTES % stride)) {
        Graphics_D3D11_VertexBatch_Flush(0, 0);
        b.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        if ((b.Count + n) * stride > D3D11_VERTEX_BATCH_BYTES) {  // not drawn: never write past the array
            b.Count = 0;
            b.WritePosition = b.Vertices;
        }
    }
    uint8_t* at = b.WritePosition;
    b.WritePosition += n * stride;
    b.Count += n;
    return at;
}

// ---- Graph draws ---------------------------------------------------------------------------------

int Graphics_D3D11_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                      GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent,
                                      int intCoordinates)
{
    if (D3D11API_Device_IsCreated() == 0 || !Usable(graph)) return -1;
    if (x1 == x2 || y1 == y2) return -1;
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 && g_DrawState.Interpolation != 1 ? 2 : 0) |
                      GraphFlags(graph);
    GraphPrologue(graph, flags);
    if (g_D3D11VertexBatch.Kind == 0) return 0;
    const float sx = (fx2 - fx1) / static_cast<float>(graph->Width);
    const float sy = (fy2 - fy1) / static_cast<float>(graph->Height);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const RECT& area = g_DrawState.DrawArea;
    const bool inside = x1 >= area.left && y1 >= area.top && x2 <= area.right && y2 <= area.bottom;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        Graphics_QuadStretchedPiece(q, d, sx, sy, fx1, fy1);
        if (g_D3D11VertexBatch.Kind == 2 && blendGraph != nullptr)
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

int Graphics_D3D11_DrawGraphAt(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph,
                               GRAPH_HANDLE_DATA* blendGraph, int transparent, int intCoordinates)
{
    if (D3D11API_Device_IsCreated() == 0 || !Usable(graph)) return -1;
    const int flags = (transparent != 0 ? 1 : 0) | (intCoordinates != 0 ? 2 : 0) | GraphFlags(graph);
    GraphPrologue(graph, flags);
    if (g_D3D11VertexBatch.Kind == 0) return 0;
    const RECT& area = g_DrawState.DrawArea;
    const bool inside =
        x >= area.left && y >= area.top && x + graph->Width <= area.right && y + graph->Height <= area.bottom;
    const int pieces = graph->DrawInfoCount;
    // The common case, one piece drawn whole: six vertices straight into the batch.
    if (pieces == 1 && inside && g_D3D11VertexBatch.Kind == 1) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[0];
        const float l = d.Corners[0][0] + fx, r = d.Corners[1][0] + fx;
        const float t = d.Corners[0][1] + fy, b = d.Corners[2][1] + fy;
        const float u0 = d.Corners[0][2], u1 = d.Corners[1][2], v0 = d.Corners[0][3], v1 = d.Corners[2][3];
        const uint32_t c = g_D3D11VertexBatch.DrawColor;
        const float z = g_DrawState.Depth2DValue;
        auto* v = reinterpret_cast<Vertex2D*>(Graphics_D3D11_VertexBatch_Append(6));
        v[0] = Vertex2D{l, t, z, 1.0f, c, u0, v0};
        v[1] = Vertex2D{r, t, z, 1.0f, c, u1, v0};
        v[2] = Vertex2D{l, b, z, 1.0f, c, u0, v1};
        v[3] = Vertex2D{r, b, z, 1.0f, c, u1, v1};
        v[4] = v[2];
        v[5] = v[1];
        return 0;
    }
    for (int i = 0; i < pieces; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        Graphics_QuadStretchedPiece(q, d, 1.0f, 1.0f, fx, fy);
        if (g_D3D11VertexBatch.Kind == 2 && blendGraph != nullptr)
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        if (!inside)
            ClampQuad(q, static_cast<float>(area.left), static_cast<float>(area.top), static_cast<float>(area.right),
                      static_cast<float>(area.bottom), 1.0f / static_cast<float>(d.Piece->TextureWidth),
                      1.0f / static_cast<float>(d.Piece->TextureHeight));
        EmitQuad(q);
    }
    return 0;
}

int Graphics_D3D11_DrawGraphTexturedQuad(const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph)
{
    if (D3D11API_Device_IsCreated() == 0 || !Usable(graph) || quad == nullptr) return -1;
    if (graph->Original->PieceCount != 1 || graph->DrawInfoCount != 1) return -1;
    // The record: four vertices of x, y, u, v, then the graph handle and the flags word.
    float corners[16];
    int tail[2];
    std::memcpy(corners, quad, sizeof corners);
    std::memcpy(tail, static_cast<const uint8_t*>(quad) + sizeof corners, sizeof tail);
    GraphPrologue(graph, tail[1] | GraphFlags(graph));
    const int kind = g_D3D11VertexBatch.Kind;
    if (kind == 0) return 0;
    Quad q{};
    for (int k = 0; k < 4; ++k) {
        q.X[k] = corners[k * 4];
        q.Y[k] = corners[k * 4 + 1];
        q.U[k] = corners[k * 4 + 2];
        q.V[k] = corners[k * 4 + 3];
    }
    if (kind == 2 && blendGraph != nullptr) {
        SetPieceTexture(graph->DrawInfo[0].Piece);
        SetBlendPieceTexture(blendGraph->DrawInfo[0]);
        if (Cache().Draw.TextureChanged != 0) Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
        BlendCoordinates(q, graph->DrawInfo[0], blendGraph->DrawInfo[0]);
    }
    EmitQuad(q);
    return 0;
}

// ---- Rectangles ----------------------------------------------------------------------------------

int Graphics_D3D11_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    Math_ClipRect(&r, &g_DrawState.DrawArea);
    if (r.right == r.left || r.bottom == r.top) return 0;
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    PrepareIfNeeded(0x20);
    const uint32_t c = RectangleColor(color);
    auto* v = reinterpret_cast<VertexNoTex2D*>(Graphics_D3D11_VertexBatch_Append(6));
    EmitRectangle(v, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                  static_cast<float>(r.bottom), g_DrawState.Depth2DValue, c);
    return 0;
}

int Graphics_D3D11_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    PrepareIfNeeded(0x20);
    const uint32_t c = RectangleColor(color);
    const float l = static_cast<float>(std::min(x1, x2)), t = static_cast<float>(std::min(y1, y2));
    const float r = static_cast<float>(std::max(x1, x2)), b = static_cast<float>(std::max(y1, y2));
    const float z = g_DrawState.Depth2DValue;
    auto* v = reinterpret_cast<VertexNoTex2D*>(Graphics_D3D11_VertexBatch_Append(24));
    EmitRectangle(v, l, t, r, t + 1, z, c);               // top
    EmitRectangle(v + 6, r - 1, t + 1, r, b, z, c);       // right
    EmitRectangle(v + 12, l, t + 1, l + 1, b, z, c);      // left
    EmitRectangle(v + 18, l + 1, b - 1, r - 1, b, z, c);  // bottom
    return 0;
}

// ---- User vertices -------------------------------------------------------------------------------

int Graphics_D3D11_DrawUserPrimitive2D(const VERTEX2D* vertices, int count, int primitiveType, GRAPH_HANDLE_DATA* graph,
                                       int transparent, int, int, int)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    if (vertices == nullptr || count <= 0 || primitiveType < 1 || primitiveType > 5) return -1;
    if (count > 0x7FFFFFFF / static_cast<int>(sizeof(Vertex2D))) return -1;
    Graphics_Hardware_VertexBatch_Flush(0);
    int flags = (transparent != 0 ? 1 : 0) | 0x1000 | 0x4000;
    if (graph != nullptr && Usable(graph)) {
        flags |= GraphFlags(graph);
        SetPieceTexture(graph->DrawInfo[0].Piece);
    } else {
        Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    }
    PrepareIfNeeded(flags);
    // The caller's array stays as it is: colours are put in the device's order in a scratch copy.
    const void* data = vertices;
    void* scratch = nullptr;
    if (g_GraphicsSettings.BgraVertexColors == 0) {
        const size_t bytes = static_cast<size_t>(count) * sizeof(Vertex2D);
        scratch = VQ_ALLOC(bytes);
        if (scratch == nullptr) return -1;
        std::memcpy(scratch, vertices, bytes);
        auto* v = static_cast<Vertex2D*>(scratch);
        for (int i = 0; i < count; ++i) {
            const uint32_t c = v[i].Diffuse;
            v[i].Diffuse = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
        }
        data = scratch;
    }
    const int result = Graphics_D3D11_GeneralBuffer_Draw(1, primitiveType, data, count, 1);
    if (scratch != nullptr) VQ_FREE(scratch);
    return result;
}

// ---- Rotated graphs --------------------------------------------------------------------------------

int Graphics_D3D11_DrawGraphRotated(int x, int y, float fx, float fy, double scale, double angle,
                                    GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn,
                                    int)
{
    if (D3D11API_Device_IsCreated() == 0 || scale == 0.0 || !Usable(graph)) return -1;
    (void)x;
    (void)y;
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | GraphFlags(graph));
    const int kind = g_D3D11VertexBatch.Kind;
    if (kind == 0) return 0;
    GRAPH_ROTATION r = Graphics_RotationStart(graph, scale, angle, turn);
    r.CenterX = fx;
    r.CenterY = fy;
    bool symmetric = true;
    if (scale == 1.0) {
        if (r.OddWidth && r.OddHeight) {
            r.CenterX -= 0.5f;
            r.CenterY -= 0.5f;
        } else {
            symmetric = false;
            if (r.OddWidth != r.OddHeight) {
                if (r.OddWidth) r.HalfWidth -= 0.5f;
                if (r.OddHeight) r.HalfHeight -= 0.5f;
            }
        }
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
VERTEX2D g_VertexGrid[64];

}  // namespace

void Graphics_D3D11_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                       const GRAPH_TEXTURE_DRAW_INFO* info)
{
    const GRAPH_TEXTURE_DRAW_INFO& d = *info;
    SetPieceTexture(d.Piece);
    if (Cache().Draw.TextureChanged != 0) Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
    if (g_D3D11VertexBatch.Kind != 1) return;
    const uint32_t color = g_D3D11VertexBatch.DrawColor;
    const float z = g_DrawState.Depth2DValue;
    if (Graphics_QuadIsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4)) {
        Quad q{};
        const bool reversed = Graphics_QuadParallelogramPiece(q, d, x1, y1, x2, y2, x3, y3, x4, y4);
        EmitQuad(q, reversed ? GRAPH_QUAD_ORDER_REVERSED : kQuadOrder);
        return;
    }
    Graphics_QuadPieceGrid(g_VertexGrid, d, x1, y1, x2, y2, x3, y3, x4, y4, z, color);
    Graphics_D3D11_DrawVertexGrid2D(g_VertexGrid, 8, 8);
}

int Graphics_D3D11_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int)
{
    if (D3D11API_Device_IsCreated() == 0 || !Usable(graph)) return -1;
    if (blendGraph != nullptr)
        return Graphics_D3D11_DrawGraphQuadSplit(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                                 static_cast<int>(y2), static_cast<int>(x3), static_cast<int>(y3),
                                                 static_cast<int>(x4), static_cast<int>(y4), graph, blendGraph,
                                                 transparent);
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | GraphFlags(graph));
    if (graph->DrawInfoCount == 1) {
        Graphics_D3D11_DrawGraphQuadPiece(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawInfo[0]);
        return 0;
    }
    const float iw = 1.0f / static_cast<float>(graph->Width), ih = 1.0f / static_cast<float>(graph->Height);
    const auto map = [&](float px, float py, float& ox, float& oy) {
        Graphics_QuadMapPoint(px, py, iw, ih, x1, y1, x2, y2, x3, y3, x4, y4, ox, oy);
    };
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        float p[4][2];
        for (int k = 0; k < 4; ++k) map(d.Corners[k][0], d.Corners[k][1], p[k][0], p[k][1]);
        Graphics_D3D11_DrawGraphQuadPiece(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], &d);
    }
    return 0;
}

int Graphics_D3D11_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                      GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return Graphics_D3D11_DrawGraphStretched(x1, y1, x4, y4, static_cast<float>(x1), static_cast<float>(y1),
                                                 static_cast<float>(x4), static_cast<float>(y4), graph, blendGraph,
                                                 transparent, 1);
    if (D3D11API_Device_IsCreated() == 0 || !Usable(graph)) return -1;
    Graphics_Hardware_VertexBatch_Flush(0);
    GraphPrologue(graph, (transparent != 0 ? 1 : 0) | 0x2 | GraphFlags(graph));
    const float W = static_cast<float>(graph->Width), H = static_cast<float>(graph->Height);
    const float X1 = static_cast<float>(x1), Y1 = static_cast<float>(y1), X2 = static_cast<float>(x2),
                Y2 = static_cast<float>(y2), X3 = static_cast<float>(x3), Y3 = static_cast<float>(y3),
                X4 = static_cast<float>(x4), Y4 = static_cast<float>(y4);
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        SetPieceTexture(d.Piece);
        if (g_D3D11VertexBatch.Kind == 2 && blendGraph != nullptr)
            SetBlendPieceTexture(BlendPiece(graph, blendGraph, i));
        Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
        if (g_D3D11VertexBatch.Kind == 0) return 0;
        Quad q{};
        Graphics_QuadSplitPiece(d, W, H, X1, Y1, X2, Y2, X3, Y3, X4, Y4, q);
        if (g_D3D11VertexBatch.Kind == 2 && blendGraph != nullptr)
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        EmitQuad(q, Graphics_QuadSplitReversed(q) ? GRAPH_QUAD_ORDER_REVERSED : kQuadOrder);
    }
    return 0;
}

}  // namespace ViRez
