// Direct3D 11 graph and primitive drawing: stretched, at a point, textured quad, rectangles,
// outlines and user vertices; rotated graphs and free quadrilaterals.
#include "graphics/d3d11/VqD3D11Draw.h"

#include <cmath>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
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

// Four corners: top-left, top-right, bottom-left, bottom-right.
struct Quad {
    float X[4], Y[4], U[4], V[4], BlendU[4], BlendV[4];
};

// Corners 0-3 become the six vertices 0, 1, 2, 3, 2, 1.
constexpr int kQuadOrder[6] = {0, 1, 2, 3, 2, 1};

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

// Blend-texture coordinates of a point of the drawn piece (graph pixels).
void BlendCoordinates(Quad& q, const GRAPH_TEXTURE_DRAW_INFO& piece, const GRAPH_TEXTURE_DRAW_INFO& blend)
{
    const float bx0 = blend.Corners[0][0], by0 = blend.Corners[0][1];
    const float iw = Cache().Draw.BlendInvWidth, ih = Cache().Draw.BlendInvHeight;
    for (int k = 0; k < 4; ++k) {
        q.BlendU[k] = (piece.Corners[k][0] - bx0) * iw;
        q.BlendV[k] = (piece.Corners[k][1] - by0) * ih;
    }
}

// The piece's texture coordinates: u of corner 0 on the left corners, of corner 1 on the right;
// v of corner 0 on the top corners, of corner 2 on the bottom.
void PieceCoordinates(Quad& q, const GRAPH_TEXTURE_DRAW_INFO& d)
{
    q.U[0] = q.U[2] = d.Corners[0][2];
    q.U[1] = q.U[3] = d.Corners[1][2];
    q.V[0] = q.V[1] = d.Corners[0][3];
    q.V[2] = q.V[3] = d.Corners[2][3];
}

// Clamps the corners into the box, moving the texture coordinates by the distance times du, dv
// and the blend coordinates by the distance times the blend texture's reciprocal size.
void ClampQuad(Quad& q, float left, float top, float right, float bottom, float du, float dv)
{
    const float bu = Cache().Draw.BlendInvWidth, bv = Cache().Draw.BlendInvHeight;
    for (int k = 0; k < 4; ++k) {
        if (q.X[k] < left) {
            const float d = left - q.X[k];
            q.U[k] += d * du;
            q.BlendU[k] += d * bu;
            q.X[k] = left;
        } else if (q.X[k] > right) {
            const float d = q.X[k] - right;
            q.U[k] -= d * du;
            q.BlendU[k] -= d * bu;
            q.X[k] = right;
        }
        if (q.Y[k] < top) {
            const float d = top - q.Y[k];
            q.V[k] += d * dv;
            q.BlendV[k] += d * bv;
            q.Y[k] = top;
        } else if (q.Y[k] > bottom) {
            const float d = q.Y[k] - bottom;
            q.V[k] -= d * dv;
            q.BlendV[k] -= d * bv;
            q.Y[k] = bottom;
        }
    }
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
        const float left = d.Corners[0][0] * sx + fx1, right = d.Corners[1][0] * sx + fx1;
        const float top = d.Corners[0][1] * sy + fy1, bottom = d.Corners[2][1] * sy + fy1;
        q.X[0] = q.X[2] = left;
        q.X[1] = q.X[3] = right;
        q.Y[0] = q.Y[1] = top;
        q.Y[2] = q.Y[3] = bottom;
        PieceCoordinates(q, d);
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
        q.X[0] = q.X[2] = d.Corners[0][0] + fx;
        q.X[1] = q.X[3] = d.Corners[1][0] + fx;
        q.Y[0] = q.Y[1] = d.Corners[0][1] + fy;
        q.Y[2] = q.Y[3] = d.Corners[2][1] + fy;
        PieceCoordinates(q, d);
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

namespace {

constexpr double kDeg4 = 0.06981317007977318, kDeg86 = 1.5009831567151235, kDeg94 = 1.6406094968746698,
                 kDeg176 = 3.07177948351002, kDeg184 = 3.2114058236695664, kDeg266 = 4.642575810304916,
                 kDeg274 = 4.782202150464463, kDeg356 = 6.213372137099813, kDeg364 = 6.3529984772593595;

bool InSnapWindow(double a)
{
    return (a > -kDeg4 && a < kDeg4) || (a > kDeg86 && a < kDeg94) || (a > kDeg176 && a < kDeg184) ||
           (a > kDeg266 && a < kDeg274) || (a > kDeg356 && a < kDeg364) || a < -kDeg4 || a > kDeg364;
}

bool NearWhole(float v)
{
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
}

bool Close(float a, float b, float within) { return a == b || std::fabs(a - b) < within; }

}  // namespace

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
    const float sn = angle == 0.0 ? 0.0f : static_cast<float>(std::sin(angle));
    const float cs = angle == 0.0 ? 1.0f : static_cast<float>(std::cos(angle));
    const float hs = static_cast<float>(turn == 1 ? -scale : scale), vs = static_cast<float>(scale);
    const int W = graph->Width, H = graph->Height;
    const bool oddW = W % 2 == 1, oddH = H % 2 == 1;
    float cx = fx, cy = fy, hw = static_cast<float>(W) / 2.0f, hh = static_cast<float>(H) / 2.0f;
    bool symmetric = true;
    if (scale == 1.0) {
        if (oddW && oddH) {
            cx -= 0.5f;
            cy -= 0.5f;
        } else {
            symmetric = false;
            if (oddW != oddH) {
                if (oddW) hw -= 0.5f;
                if (oddH) hh -= 0.5f;
            }
        }
    }
    const bool snap = angle != 0.0 && (oddW || oddH) && InSnapWindow(angle);
    const auto rotate = [&](float px, float py, float& rx, float& ry) {
        const float ox = (px - hw) * hs, oy = (py - hh) * vs;
        rx = ox * cs - oy * sn;
        ry = oy * cs + ox * sn;
    };
    const int pieces = graph->DrawInfoCount;
    if (symmetric && pieces == 1) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[0];
        BindPiece(graph, blendGraph, 0);
        float r0x, r0y, r1x, r1y;
        rotate(d.Corners[0][0], d.Corners[0][1], r0x, r0y);
        rotate(d.Corners[1][0], d.Corners[1][1], r1x, r1y);
        Quad q{};
        q.X[0] = cx + r0x;
        q.Y[0] = cy + r0y;
        q.X[1] = cx + r1x;
        q.Y[1] = cy + r1y;
        q.X[2] = cx - r1x;
        q.Y[2] = cy - r1y;
        q.X[3] = cx - r0x;
        q.Y[3] = cy - r0y;
        PieceCoordinates(q, d);
        if (kind == 2 && blendGraph != nullptr) {
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, 0));
        } else if (snap) {
            if (Close(q.X[0], q.X[2], 0.01f) || Close(q.X[0], q.X[1], 0.01f))
                for (float& v : q.X) v -= 0.5f;
            if (Close(q.Y[0], q.Y[1], 0.01f) || Close(q.Y[0], q.Y[2], 0.01f))
                for (float& v : q.Y) v -= 0.5f;
        }
        EmitQuad(q);
        return 0;
    }
    for (int i = 0; i < pieces; ++i) {
        BindPiece(graph, blendGraph, i);
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        Quad q{};
        for (int k = 0; k < 4; ++k) {
            float rx, ry;
            rotate(d.Corners[k][0], d.Corners[k][1], rx, ry);
            q.X[k] = cx + rx;
            q.Y[k] = cy + ry;
        }
        PieceCoordinates(q, d);
        if (kind == 2 && blendGraph != nullptr) {
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        } else if (snap) {
            if (oddW && NearWhole(q.X[0]) && (Close(q.X[0], q.X[2], 0.01f) || Close(q.X[0], q.X[1], 0.01f)))
                for (float& v : q.X) v -= 0.5f;
            if (oddH && NearWhole(q.Y[0]) && (Close(q.Y[0], q.Y[2], 0.01f) || Close(q.Y[0], q.Y[1], 0.01f)))
                for (float& v : q.Y) v -= 0.5f;
        }
        EmitQuad(q);
    }
    return 0;
}

// ---- Free quadrilaterals -----------------------------------------------------------------------------

namespace {

// The 8 x 8 grid of a non-parallelogram piece (row r, column c at r x 8 + c).
Vertex2D g_VertexGrid[64];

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
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (parallelogram) {
        const float tw = static_cast<float>(d.Piece->TextureWidth), th = static_cast<float>(d.Piece->TextureHeight);
        Quad q{};
        q.X[0] = x1, q.Y[0] = y1, q.X[1] = x2, q.Y[1] = y2, q.X[2] = x3, q.Y[2] = y3, q.X[3] = x4, q.Y[3] = y4;
        q.U[0] = q.U[2] = d.Corners[0][2] + 0.0625f / tw;
        q.U[1] = q.U[3] = d.Corners[1][2] - 0.0625f / tw;
        q.V[0] = q.V[1] = d.Corners[0][3] + 0.0625f / th;
        q.V[2] = q.V[3] = d.Corners[2][3] - 0.0625f / th;
        const float a = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
        const float b = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
        static const int kReversed[6] = {0, 2, 1, 3, 1, 2};
        EmitQuad(q, a <= 0.0f && b <= 0.0f ? kReversed : kQuadOrder);
        return;
    }
    const float c0u = d.Corners[0][2], c3u = d.Corners[3][2], c0v = d.Corners[0][3], c3v = d.Corners[3][3];
    const float k = (c3u - c0u) / (d.Corners[3][0] - d.Corners[0][0]) * 0.001f;
    const float m = (c3v - c0v) / (d.Corners[3][1] - d.Corners[0][1]) * 0.001f;
    const float u0 = c0u + (c0u >= 0.000001f ? k : 0.0f), u1 = c3u - (c3u <= 0.99999f ? k : 0.0f);
    const float v0 = c0v + (c0v >= 0.000001f ? m : 0.0f), v1 = c3v - (c3v <= 0.99999f ? m : 0.0f);
    float lx = x1, ly = y1, rx = x2, ry = y2;
    const float dlx = (x3 - x1) / 7.0f, dly = (y3 - y1) / 7.0f, drx = (x4 - x2) / 7.0f, dry = (y4 - y2) / 7.0f;
    for (int r = 0; r < 8; ++r) {
        float px = lx, py = ly;
        const float sx = (rx - lx) / 7.0f, sy = (ry - ly) / 7.0f;
        for (int c = 0; c < 8; ++c) {
            g_VertexGrid[r * 8 + c] = Vertex2D{px,
                                               py,
                                               z,
                                               1.0f,
                                               color,
                                               u0 + static_cast<float>(c) * (u1 - u0) / 7.0f,
                                               v0 + static_cast<float>(r) * (v1 - v0) / 7.0f};
            px += sx;
            py += sy;
        }
        lx += dlx;
        ly += dly;
        rx += drx;
        ry += dry;
    }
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
        const float s = px * iw, t = py * ih;
        const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
        const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
        ox = lx + s * (rx - lx);
        oy = ly + s * (ry - ly);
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
        for (int k = 0; k < 4; ++k) {
            const float px = d.Corners[k][0], py = d.Corners[k][1];
            if (d.Diagonal[k] != 0) {
                q.X[k] = X1 + px * (X2 - X1) / W + py * (X3 - X1) / H;
                q.Y[k] = Y1 + px * (Y2 - Y1) / W + py * (Y3 - Y1) / H;
            } else {
                q.X[k] = X4 + (px - W) * (X4 - X3) / W + (py - H) * (X4 - X2) / H;
                q.Y[k] = Y4 + (px - W) * (Y4 - Y3) / W + (py - H) * (Y4 - Y2) / H;
            }
            q.U[k] = d.Corners[k][2];
            q.V[k] = d.Corners[k][3];
        }
        if (g_D3D11VertexBatch.Kind == 2 && blendGraph != nullptr)
            BlendCoordinates(q, d, BlendPiece(graph, blendGraph, i));
        const float a = (q.X[1] - q.X[0]) * (q.Y[2] - q.Y[0]) - (q.X[2] - q.X[0]) * (q.Y[1] - q.Y[0]);
        const float b = (q.Y[1] - q.Y[3]) * (q.X[2] - q.X[3]) - (q.Y[2] - q.Y[3]) * (q.X[1] - q.X[3]);
        static const int kReversed[6] = {0, 2, 1, 3, 1, 2};
        EmitQuad(q, (a <= 0.0f && b <= 0.0f) || (a < 0.0f && 0.0f < b) ? kReversed : kQuadOrder);
    }
    return 0;
}

}  // namespace ViRez
