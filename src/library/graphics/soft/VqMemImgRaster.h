// The software rasteriser's primitives: textured and filled triangles, the rotated and scaled blit,
// the textured quad, the filled box and lines, drawn into software images under the software draw
// state (draw area, blend mode and parameter, brightness, blend graph table). None of them reports
// a result: refused input and empty draws leave the destination untouched.
#pragma once

#include <cstdint>

#include "graphics/image/VqMemImg.h"

namespace ViRez {

// Scratch palette of the rotated blit's plain copy of a palette source, refilled with all 256
// entries at every draw.
extern uint32_t MemImg_RotatePaletteCopy[256];

// One triangle corner: destination pixel (X, Y) and source texel (U, V). Coordinates and their
// differences between corners must lie in -8192 .. 8191; a triangle outside that range draws
// nothing. A fill (no source) reads X and Y only.
struct TRIANGLE_VERTEX {
    int32_t X, Y, U, V;
};

// A line for MemImg_DrawLines: from (X1, Y1) towards (X2, Y2), the end pixel excluded, in the raw
// pixel value Color; Param is carried along and not read.
struct MEMIMG_LINE_RECORD {
    int32_t X1, Y1, X2, Y2;
    uint32_t Color;
    int32_t Param;
};

// Draws the triangle of the three vertices. With a source the source is mapped onto it affinely
// through the vertices' (U, V); texels outside the source leave their pixels alone. Without a
// source the triangle is filled with color (a raw destination pixel; on 16-bit images bits 0-15).
// Nothing is drawn for invalid views, a source of another format type, a destination with palette
// or alpha, collinear vertices, blend modes 5-9 and above 11, the parameter shortcuts, or an
// invalid blend graph. transparent: non-zero skips the source's transparent colour (or, for
// sources with alpha, treats alpha 0 and 255 specially). blendGraph: one byte per pixel, read at
// the texel, or null; texels beyond its right or bottom edge leave their pixels alone.
void MemImg_DrawTriangle(MEMIMG* destination, const MEMIMG* source, const TRIANGLE_VERTEX* vertices, int transparent,
                         const MEMIMG* blendGraph, uint32_t color);

// Draws the whole source centred on destination pixel (x, y), turned by angle (radians, clockwise
// on screen) and scaled by scale (negative turns by half a turn). turn: non-zero mirrors the
// source left to right and draws it through MemImg_DrawQuad. Refusals as MemImg_DrawTriangle's.
void MemImg_DrawRotated(MEMIMG* destination, const MEMIMG* source, int x, int y, float angle, float scale,
                        int transparent, int turn, const MEMIMG* blendGraph);

// Maps the whole source onto the four-cornered shape whose corners are the destination positions
// of the source's top-left, top-right, bottom-left and bottom-right corners: corners[0..7] =
// x0, y0, x1, y1, x2, y2, x3, y3. Drawn as two triangles sharing the edge corner 1 - corner 2: the
// first leaves out the pixels the second draws, so that each pixel is drawn once.
void MemImg_DrawQuad(MEMIMG* destination, const MEMIMG* source, const int* corners, int transparent,
                     const MEMIMG* blendGraph);

// Fills box (corners in any order, right and bottom exclusive; null = the whole image) with color
// (the raw pixel value) in the current blend mode. Palette and alpha targets are left alone.
void MemImg_FillBox(MEMIMG* target, const RECT* box, uint32_t color);

// Draws a one-pixel line from (x1, y1) towards (x2, y2), the end pixel excluded, clipped to the
// draw area. Palette and alpha targets are left alone.
void MemImg_DrawLine(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t color);
// Draws count records with MemImg_DrawLine, in order; null or count <= 0 draws nothing.
void MemImg_DrawLines(MEMIMG* target, const MEMIMG_LINE_RECORD* records, int count);

// Draws the outline of the box (x1, y1) - (x2, y2) (right and bottom exclusive) as the four lines
// (x1, y1)-(x2 - 1, y1), (x2 - 1, y1)-(x2 - 1, y2 - 1), (x2 - 1, y2 - 1)-(x1, y2 - 1) and
// (x1, y2 - 1)-(x1, y1), corners in the order given, every border pixel exactly once, a box one pixel
// wide or high included. param is stored in the line records' Param.
void MemImg_DrawBoxOutline(MEMIMG* target, int x1, int y1, int x2, int y2, uint32_t color, int param);

}  // namespace ViRez
