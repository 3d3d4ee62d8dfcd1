// Direct3D 9 graph and primitive drawing: the targets of the graphics core's hardware draw
// dispatchers. Batched draws append to the vertex batch with flat shading (the colour word on the
// first vertex of each triangle); user vertices, split quads and the filter path's vertices are
// drawn at once with DrawPrimitiveUP. Positions that name pixels are shifted by -0.5, as Direct3D 9
// samples pixel centres at whole coordinates.
#pragma once

#include "ViRez.h"
#include "graphics/VqGraphicsRecords.h"

namespace ViRez {

// A free quadrilateral from integer corners, each piece drawn at once as a triangle strip (an
// axis-aligned rectangle is drawn stretched). -1 without a device.
int Graphics_D3D9_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                     GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent);
// One piece onto the quadrilateral P1 (top-left), P2 (top-right), P3 (bottom-left), P4: two
// triangles for a parallelogram, else an 8 x 8 vertex grid drawn at once.
void Graphics_D3D9_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      const GRAPH_TEXTURE_DRAW_INFO* info);
// `count` VERTEX2D drawn at once as `primitiveType` with the texture of the graph's piece
// `pieceIndex` and the draw flags `flags` (the filter path's four pre-shifted vertices as a strip).
// -1 without a device, for a null array, a negative count or a piece the graph lacks; 0 otherwise,
// also when the vertices make no primitive (nothing drawn).
int Graphics_D3D9_DrawTexturedVerticesDirect(const VERTEX2D* vertices, int count, int primitiveType,
                                             GRAPH_HANDLE_DATA* graph, int flags, int pieceIndex);

}  // namespace ViRez
