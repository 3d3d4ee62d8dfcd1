// Direct3D 9 graph and primitive drawing: stretched, at a point, textured quad, rectangles,
// outlines and user vertices; rotated graphs, free quadrilaterals and the filter path's vertices.
#include "graphics/d3d9/VqD3D9Draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawPath.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "math/VqMath.h"

namespace ViRez {

namespace {

// Draws the pending batch and any held-back model draw, then opens the scene.
void FlushAndOpenScene()
{
    Graphics_FlushPendingDraws();
    Graphics_D3D9_Device_BeginScene();
}

IDirect3DBaseTexture9* PieceTexture(const GRAPH_TEXTURE_PIECE* piece)
{
    const D3D9_TEXTURE_OBJECTS* o = piece != nullptr ? Graphics_D3D9_PieceObjects(piece) : nullptr;
    return o != nullptr ? o->Texture : nullptr;
}

// The back end's operations of the shared draw path (graphics/VqGraphicsDrawPath.h). rhw and the
// blend kind's specular word of the batch hold 1.0 and 0xFFFFFFFF from the slot buffers' pre-fill.
struct D3D9_DRAW_PATH_OPS {
    static constexpr float kPixelOffset = 0.5f;
    static constexpr bool kColorEveryVertex = false;
    static D3D9_RENDER_STATE_CACHE& Cache() { return g_D3D9StateCache; }
    static bool HasDevice() { return D3D9API_Device_IsCreated() != 0; }
    static void OpenScene() { Graphics_D3D9_Device_BeginScene(); }
    static void FlushBeforeSplit() { FlushAndOpenScene(); }
    static int Kind() { return g_D3D9DrawVertexSetup.Kind; }
    static uint32_t DrawColor() { return g_D3D9DrawVertexSetup.DrawColor; }
    static unsigned char* Append(int n) { return Graphics_D3D9_VertexBatch_Append(n); }
    static void Prepare(int flags) { Graphics_D3D9_PrepareDrawState(flags); }
    static void SetPieceTexture(const GRAPH_TEXTURE_PIECE* piece)
    {
        Graphics_D3D9_DrawState_SetTexture(PieceTexture(piece));
    }
    static void SetNoTexture() { Graphics_D3D9_DrawState_SetTexture(nullptr); }
    static void SetBlendPieceTexture(const GRAPH_TEXTURE_DRAW_INFO& info)
    {
        Graphics_D3D9_DrawState_SetBlendTexture(PieceTexture(info.Piece), info.Piece->TextureWidth,
                                                info.Piece->TextureHeight);
    }
    static void ApplyTextureAndBlend() { Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1); }
    static void ApplyQuadPieceTexture() { ApplyTextureAndBlend(); }
    static bool BgraColors() { return true; }
    // The centring table: pixel centres lie on whole coordinates.
    static bool CenterRotation(GRAPH_ROTATION& r, double scale)
    {
        if (scale != 1.0) {
            r.CenterX -= 0.5f;
            r.CenterY -= 0.5f;
            return true;
        }
        if (!r.OddWidth && !r.OddHeight) {
            r.CenterX -= 0.5f;
            r.CenterY -= 0.5f;
            return false;
        }
        if (r.OddWidth != r.OddHeight) {
            if (!r.OddWidth) r.HalfWidth -= 0.5f;
            if (!r.OddHeight) r.HalfHeight -= 0.5f;
            return false;
        }
        return true;
    }
    static void DrawVertexGrid2D(const VERTEX2D* grid, int columns, int rows)
    {
        Graphics_D3D9_DrawVertexGrid2D(grid, columns, rows);
    }
    // A piece of a split free quadrilateral drawn at once as a strip (0, 1, 2, 3; 1 and 2 trade
    // places when the winding is reversed), the vertex type set when the kind changes.
    static void EmitSplitQuad(const GRAPH_QUAD& q, bool reversed, int kind, int* drawnKind)
    {
        if (kind != *drawnKind) {
            Graphics_D3D9_SetVertexTypeFVF(kind);
            *drawnKind = kind;
        }
        int order[4] = {0, 1, 2, 3};
        if (reversed) std::swap(order[1], order[2]);
        const uint32_t color = DrawColor();
        const float z = g_DrawState.Depth2DValue;
        if (kind == 2) {
            DRAW_VERTEX_BLEND_2D v[4];
            for (int n = 0; n < 4; ++n) {
                const int k = order[n];
                v[n] = DRAW_VERTEX_BLEND_2D{q.X[k],      q.Y[k],      z,           1.0f,   color,
                                            0xFFFFFFFFu, q.BlendU[k], q.BlendV[k], q.U[k], q.V[k]};
            }
            D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        } else {
            DRAW_VERTEX_2D v[4];
            for (int n = 0; n < 4; ++n) {
                const int k = order[n];
                v[n] = DRAW_VERTEX_2D{q.X[k], q.Y[k], z, 1.0f, color, q.U[k], q.V[k]};
            }
            D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        }
    }
};
using Ops = D3D9_DRAW_PATH_OPS;

}  // namespace

// ---- Graph draws ---------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent,
                                     int intCoordinates)
{
    return Graphics_DrawPath_GraphStretched<Ops>(x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blendGraph, transparent,
                                                 intCoordinates);
}

int Graphics_D3D9_DrawGraphAt(int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph,
                              int transparent, int intCoordinates)
{
    return Graphics_DrawPath_GraphAt<Ops>(x, y, fx, fy, graph, blendGraph, transparent, intCoordinates);
}

int Graphics_D3D9_DrawGraphTexturedQuad(const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph)
{
    return Graphics_DrawPath_GraphTexturedQuad<Ops>(quad, graph, blendGraph);
}

// ---- Rectangles ----------------------------------------------------------------------------------

int Graphics_D3D9_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    return Graphics_DrawPath_FilledRectangle<Ops>(x1, y1, x2, y2, color);
}

int Graphics_D3D9_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    return Graphics_DrawPath_RectangleOutline<Ops>(x1, y1, x2, y2, color);
}

// ---- Vertices drawn at once ------------------------------------------------------------------------

namespace {

// Caller's VERTEX2D drawn with DrawPrimitiveUP (the primitive count by the batch's rule, which
// never goes below 0; the device draws nothing for 0).
int DrawVerticesNow(const VERTEX2D* vertices, int count, int primitiveType, const GRAPH_TEXTURE_PIECE* piece, int flags)
{
    FlushAndOpenScene();
    Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_DrawState_SetTexture(PieceTexture(piece));
    Graphics_DrawPath_PrepareIfNeeded<Ops>(flags);
    const int primitives = Graphics_D3D9_VertexBatch_PrimitiveCount(primitiveType, count);
    Graphics_D3D9_SetVertexTypeFVF(1);
    D3D9API_Device_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType), static_cast<UINT>(primitives),
                                   vertices, sizeof(VERTEX2D));
    return 0;
}

// Mend: a primitive type the device does not know (outside point list .. triangle fan) would
// count 0 primitives and the call would answer 0 for a draw that never happens; it is refused, as
// the Direct3D 11 side refuses its unknown topologies. A negative count would reach the device as
// a huge primitive count (the strip's and fan's n - 2 of a few vertices as well, which the
// batch's rule keeps at 0), and primitives to draw from no array would be read from nowhere. Too
// few vertices for a primitive are no error: they go the whole way and draw nothing.
bool ValidVertices(const VERTEX2D* vertices, int count, int primitiveType)
{
    if (count < 0 || primitiveType < D3DPT_POINTLIST || primitiveType > D3DPT_TRIANGLEFAN) return false;
    return vertices != nullptr || Graphics_D3D9_VertexBatch_PrimitiveCount(primitiveType, count) == 0;
}

}  // namespace

int Graphics_D3D9_DrawUserPrimitive2D(const VERTEX2D* vertices, int count, int primitiveType, GRAPH_HANDLE_DATA* graph,
                                      int transparent, int, int, int)
{
    if (!Ops::HasDevice()) return -1;
    if (!ValidVertices(vertices, count, primitiveType)) return -1;
    const int trans = transparent != 0 ? 1 : 0;
    if (graph != nullptr && Graphics_DrawPath_Usable(graph))
        return DrawVerticesNow(vertices, count, primitiveType, graph->DrawInfo[0].Piece,
                               trans | 0xd078 | Graphics_DrawPath_GraphFlags(graph));
    return DrawVerticesNow(vertices, count, primitiveType, nullptr, trans | 0x5078);
}

int Graphics_D3D9_DrawTexturedVerticesDirect(const VERTEX2D* vertices, int count, int primitiveType,
                                             GRAPH_HANDLE_DATA* graph, int flags, int pieceIndex)
{
    if (!Ops::HasDevice()) return -1;
    if (!ValidVertices(vertices, count, primitiveType) || !Graphics_DrawPath_Usable(graph)) return -1;
    // Mend: a piece the graph does not have would be read past its draw records.
    if (pieceIndex < 0 || pieceIndex >= graph->DrawInfoCount) return -1;
    return DrawVerticesNow(vertices, count, primitiveType, graph->DrawInfo[pieceIndex].Piece,
                           flags | 0x5078 | Graphics_DrawPath_GraphFlags(graph));
}

// ---- Rotated graphs --------------------------------------------------------------------------------

int Graphics_D3D9_DrawGraphRotated(int, int, float fx, float fy, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                   GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn, int)
{
    return Graphics_DrawPath_GraphRotated<Ops>(fx, fy, scale, angle, graph, blendGraph, transparent, turn);
}

// ---- Free quadrilaterals -----------------------------------------------------------------------------

void Graphics_D3D9_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      const GRAPH_TEXTURE_DRAW_INFO* info)
{
    Graphics_DrawPath_GraphQuadPiece<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, info);
}

int Graphics_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int)
{
    return Graphics_DrawPath_GraphQuad<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent);
}

int Graphics_D3D9_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent)
{
    return Graphics_DrawPath_GraphQuadSplit<Ops>(x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent);
}

}  // namespace ViRez
