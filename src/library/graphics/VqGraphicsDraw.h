// The drawing functions' internal half: rectangles, the target-to-graph copy, the subtractive
// emulation, the blend-graph size check, and the software path's thin entries into the kernels.
// The public drawing functions are declared in ViRez.h.
#pragma once

#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphicsRecords.h"

namespace ViRez {

// x1, y1, x2, y2 with right and bottom excluded; colour in the screen's format. Return 0 for an
// empty draw area, else the draw's result (0 on the software path).
int Graphics_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color);
int Graphics_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color);
// Copies (x1, y1)-(x2, y2) of the source target (a graph, or a screen code) at surface index into
// the destination graph at (x, y); 0 or -1.
int Graphics_CopyTargetRectToGraph(int sourceTarget, int surface, int x1, int y1, int x2, int y2, int x, int y,
                                   int destGraph);
// The two halves of subtractive blending on a device without it, around a device draw.
int Graphics_SubtractEmulation_Begin(RECT rect);
int Graphics_SubtractEmulation_End(RECT rect);
// 0 when the blend graph is valid, loaded and at least the graph's size; -1 otherwise.
int Graphics_CheckBlendGraphSize(const GRAPH_HANDLE_DATA* graph);
// Frees the vertex copy of DrawVertexList2D (graphics shutdown).
void Graphics_Draw_Terminate();

// ---- Software entries: into the current software target, with the blend graph's image; 0 ----
int Graphics_Software_DrawGraph(int x, int y, GRAPH_HANDLE_DATA* graph, int transparent);
int Graphics_Software_DrawStretchedGraph(int x1, int y1, int x2, int y2, GRAPH_HANDLE_DATA* graph, int transparent);
int Graphics_Software_DrawRotatedGraph(float x, float y, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                       int transparent, int turn);
// Corners top-left, top-right, bottom-left, bottom-right.
int Graphics_Software_DrawFourCornerGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                          GRAPH_HANDLE_DATA* graph, int transparent);
int Graphics_Software_DrawFourCornerGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                           float y4, GRAPH_HANDLE_DATA* graph, int transparent);
int Graphics_Software_FillBox(int x1, int y1, int x2, int y2, unsigned int color);
int Graphics_Software_DrawBoxOutline(int x1, int y1, int x2, int y2, unsigned int color);

}  // namespace ViRez
