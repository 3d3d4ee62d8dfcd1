// Direct3D 11 graph and primitive drawing: the targets of the graphics core's hardware draw
// dispatchers turn a request into vertices of the batch (quads per texture piece, rectangles,
// outlines, rotated and freely deformed graphs) or draw a caller's vertices at once.
#pragma once

#include "graphics/VqGraphicsRecords.h"

namespace ViRez {

// A free quadrilateral with a blend graph: two affine triangles from integer corners (an
// axis-aligned rectangle is drawn stretched). -1 without a device.
int Graphics_D3D11_DrawGraphQuadSplit(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                      GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent);
// One piece onto the quadrilateral P1 (top-left), P2 (top-right), P3 (bottom-left), P4: two
// triangles for a parallelogram, else an 8 x 8 vertex grid drawn at once.
void Graphics_D3D11_DrawGraphQuadPiece(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                       const GRAPH_TEXTURE_DRAW_INFO* info);

// The append rule before n vertices of the batch's kind (flushes when another group or topology
// is pending, or when count + n reaches the kind's capacity); where to write them.
unsigned char* Graphics_D3D11_VertexBatch_Append(int n);

}  // namespace ViRez
