// Direct3D 11 graph and primitive drawing: stretched, at a point, textured quad, rectangles,
// outlines and user vertices; rotated graphs and free quadrilaterals.
#include "graphics/d3d11/VqD3D11Draw.h"

#include <cmath>
#include <cstring>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawPath.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "math/VqMath.h"
#include "memory/VqMemory.h"
#include "model/VqModel.h"

namespace ViRez {

namespace {

// The back end's operations of the shared draw path (graphics/VqGraphicsDrawPath.h).
struct D3D11_DRAW_PATH_OPS {
    static constexpr float kPixelOffset = 0.0f;
    static constexpr bool kColorEveryVertex = true;
    static D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }
    static bool HasDevice() { return D3D11API_Device_IsCreated() != 0; }
    static void OpenScene() {}
    static void FlushBeforeSplit() { Graphics_FlushPendingDraws(); }
    static int Kind() { return g_D3D11VertexBatch.Kind; }
    static uint32_t DrawColor() { return g_D3D11VertexBatch.DrawColor; }
    static unsigned char* Append(int n) { return Graphics_D3D11_VertexBatch_Append(n); }
    static void Prepare(int flags) { Graphics_D3D11_PrepareDrawState(flags); }
    static void SetPieceTexture(const GRAPH_TEXTURE_PIECE* piece)
    {
        const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(piece);
        Graphics_D3D11_DrawState_SetTexture(o->Texture, o->ShaderResourceView);
    }
    static void SetNoTexture() { Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr); }
    static void SetBlendPieceTexture(const GRAPH_TEXTURE_DRAW_INFO& info)
    {
        const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(info.Piece);
        Graphics_D3D11_DrawState_SetBlendTexture(o->Texture, o->ShaderResourceView, info.Piece->TextureWidth,
                                                 info.Piece->TextureHeight);
    }
    static void ApplyTextureAndBlend() { Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend(); }
    static void ApplyQuadPieceTexture()
    {
        if (Cache().Draw.TextureChanged != 0) ApplyTextureAndBlend();
    }
    static bool BgraColors() { return g_GraphicsSettings.BgraVertexColors != 0; }
    // The centring table: odd sides centre on whole coordinates; one even side breaks symmetry.
    static bool CenterRotation(GRAPH_ROTATION& r, double scale)
    {
        if (scale != 1.0) return true;
        if (r.OddWidth && r.OddHeight) {
            r.CenterX -= 0.5f;
            r.CenterY -= 0.5f;
            return true;
        }
        if (r.OddWidth != r.OddHeight) {
            if (r.OddWidth) r.HalfWidth -= 0.5f;
            if (r.OddHeight) r.HalfHeight -= 0.5f;
        }
        return false;
    }
    static void DrawVertexGrid2D(const VERTEX2D* grid, int columns, int rows)
    {
        Graphics_D3D11_DrawVertexGrid2D(grid, columns, rows);
    }
    static void EmitSplitQuad(const GRAPH_QUAD& q, bool reversed, int, int*)
    {
        Graphics_DrawPath_EmitQuad<D3D11_DRAW_PATH_OPS>(q, reversed ? GRAPH_QUAD_ORDER_REVERSED : GRAPH_QUAD_ORDER);
    }
};
using Ops = D3D11_DRAW_PATH_OPS;

}  // namespace

unsigned char* Graphics_D3D11_VertexBatch_Append(int n)
{
    if (Model_IsDrawPending() != 0) Model_FlushPendingDraw();
    D3D11_VERTEX_BATCH& b = g_D3D11VertexBatch;
    const int stride = g_D3D11VertexKindLayouts[b.Kind].Size;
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
    return Graphics_DrawPath_GraphStretched<Ops>(x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blendGraph, transparent,
                                                 intCoordinates);
}

int Graphics_D3D11_DrawGraphAt(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph,
                               GRAPH_HANDLE_DATA* blendGraph, int transparent, int intCoordinates)
{
    return Graphics_DrawPath_GraphAt<Ops>(x, y, fx, fy, graph, blendGraph, transparent, intCoordinates);
}

int Graphics_D3D11_DrawGraphTexturedQuad(const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph)
{
    return Graphics_DrawPath_GraphTexturedQuad<Ops>(quad, graph, blendGraph);
}

// ---- Rectangles ----------------------------------------------------------------------------------

int Graphics_D3D11_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    return Graphics_DrawPath_FilledRectangle<Ops>(x1, y1, x2, y2, color);
}

int Graphics_D3D11_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    return Graphics_DrawPath_RectangleOutline<Ops>(x1, y1, x2, y2, color);
}

// ---- User vertices -------------------------------------------------------------------------------

int Graphics_D3D11_DrawUserPrimitive2D(const VERTEX2D* vertices, int count, int primitiveType, GRAPH_HANDLE_DATA* graph,
                                       int transparent, int, int, int)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Mend: a primitive type that is no topology of the device (it has no fan) would be set as one
    // and the draw answered 0 though nothing is drawn; a negative count, or one whose bytes pass
    // 2 GiB, would reach the buffer upload as a huge size, and vertices to draw from no array would
    // be read from nowhere. An empty list goes the whole way and draws nothing.
    if (count < 0 || (count > 0 && vertices == nullptr) || primitiveType < 1 || primitiveType > 5) return -1;
    if (count > 0x7FFFFFFF / static_cast<int>(sizeof(DRAW_VERTEX_2D))) return -1;
    Graphics_FlushPendingDraws();
    int flags = (transparent != 0 ? 1 : 0) | 0x1000 | 0x4000;
    if (graph != nullptr && Graphics_DrawPath_Usable(graph)) {
        flags |= Graphics_DrawPath_GraphFlags(graph);
        Ops::SetPieceTexture(graph->DrawInfo[0].Piece);
    } else {
        Ops::SetNoTexture();
    }
    Graphics_DrawPath_PrepareIfNeeded<Ops>(flags);
    // Colours are put in the device's order in a scratch copy: swapping them in the caller's array
    // and back would write into memory the caller gave as constant (a table in read-only memory
    // crashes, another thread reading it sees the device's order).
    const void* data = vertices;
    void* scratch = nullptr;
    if (g_GraphicsSettings.BgraVertexColors == 0 && count > 0) {
        const size_t bytes = static_cast<size_t>(count) * sizeof(DRAW_VERTEX_2D);
        scratch = VQ_ALLOC(bytes);
        if (scratch == nullptr) return -1;
        std::memcpy(scratch, vertices, bytes);
        auto* v = static_cast<DRAW_VERTEX_2D*>(scratch);
        for (int i = 0; i < count; ++i) {
            const uint32_t c = v[i].Diffuse;
            v[i].Diffuse = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
        }
        data = scratch;
    }
    Graphics_D3D11_GeneralBuffer_Draw(1, primitiveType, data, count, 1);  // its result is not passed on
    if (scratch != nullptr) VQ_FREE(scratch);
    return 0;
}

// ---- Rotated graphs --------------------------------------------------------------------------------

int Graphics_D3D11_DrawGraphRotated(int, int, float fx, float fy, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                    GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn, int)
{
    return Graphics_DrawPath_GraphRotated<Ops>(fx, fy, scale, angle, graph, blendGraph, transparent, turn);
}

// ---- Free quadrilaterals -----------------------------------------------------------------------------

void Graphics_D3D11_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                       const GRAPH_TEXTURE_DRAW_INFO* info)
{
    Graphics_DrawPath_GraphQuadPiece<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, info);
}

int Graphics_D3D11_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int)
{
    return Graphics_DrawPath_GraphQuad<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent);
}

int Graphics_D3D11_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                      GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    return Graphics_DrawPath_GraphQuadSplit<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent);
}

}  // namespace ViRez
