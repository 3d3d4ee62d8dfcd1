// Geometry the two device back ends share when they turn a graph draw into quads: the quad record
// with its texture and blend coordinates, clamping into the draw area, the rotation build with
// its near-axis snapping, and the two maps of a split free quadrilateral. Only the back ends'
// positions (Direct3D 9 shifts by half a pixel) and vertex layouts differ.
#pragma once

#include <cmath>

#include "ViRez.h"
#include "graphics/VqGraphicsRecords.h"

namespace ViRez {

// Four corners: top-left, top-right, bottom-left, bottom-right.
struct GRAPH_QUAD {
    float X[4], Y[4], U[4], V[4], BlendU[4], BlendV[4];
};

// Corners 0-3 as two triangles (0, 1, 2, 3, 2, 1), and with the winding reversed.
constexpr int GRAPH_QUAD_ORDER[6] = {0, 1, 2, 3, 2, 1};
constexpr int GRAPH_QUAD_ORDER_REVERSED[6] = {0, 2, 1, 3, 1, 2};

// The piece's texture coordinates: u of corner 0 on the left corners, of corner 1 on the right;
// v of corner 0 on the top corners, of corner 2 on the bottom.
inline void Graphics_QuadPieceCoordinates(GRAPH_QUAD& q, const GRAPH_TEXTURE_DRAW_INFO& d)
{
    q.U[0] = q.U[2] = d.Corners[0][2];
    q.U[1] = q.U[3] = d.Corners[1][2];
    q.V[0] = q.V[1] = d.Corners[0][3];
    q.V[2] = q.V[3] = d.Corners[2][3];
}

// Blend-texture coordinates of the drawn piece's corners: graph pixels from the blend piece's
// top-left corner, moved by the blend graph's position (x, y), times the blend texture's reciprocal
// size.
inline void Graphics_QuadBlendCoordinates(GRAPH_QUAD& q, const GRAPH_TEXTURE_DRAW_INFO& piece,
                                          const GRAPH_TEXTURE_DRAW_INFO& blend, int x, int y, float invWidth,
                                          float invHeight)
{
    const float bx0 = blend.Corners[0][0], by0 = blend.Corners[0][1];
    for (int k = 0; k < 4; ++k) {
        q.BlendU[k] = (piece.Corners[k][0] - bx0 + static_cast<float>(x)) * invWidth;
        q.BlendV[k] = (piece.Corners[k][1] - by0 + static_cast<float>(y)) * invHeight;
    }
}

// Clamps the corners into the box, moving the texture coordinates by the distance times du, dv
// and the blend coordinates by the distance times bu, bv.
inline void Graphics_QuadClamp(GRAPH_QUAD& q, float left, float top, float right, float bottom, float du, float dv,
                               float bu, float bv)
{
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

// A rotated graph: centre, half size, scales and angle, as each back end's centring table gives
// them.
struct GRAPH_ROTATION {
    float CenterX, CenterY, HalfWidth, HalfHeight;
    float ScaleX, ScaleY;  // ScaleX is negative for a turned graph
    float Sin, Cos;
    bool OddWidth, OddHeight;
    bool Snap;  // the angle lies within 4 degrees of an axis and a side is odd
};

// Angles within 4 degrees of an axis (and any outside -4 .. 364 degrees) snap.
inline bool Graphics_RotationInSnapWindow(double a)
{
    constexpr double kDeg4 = 0.06981317007977318, kDeg86 = 1.5009831567151235, kDeg94 = 1.6406094968746698,
                     kDeg176 = 3.07177948351002, kDeg184 = 3.2114058236695664, kDeg266 = 4.642575810304916,
                     kDeg274 = 4.782202150464463, kDeg356 = 6.213372137099813, kDeg364 = 6.3529984772593595;
    return (a > -kDeg4 && a < kDeg4) || (a > kDeg86 && a < kDeg94) || (a > kDeg176 && a < kDeg184) ||
           (a > kDeg266 && a < kDeg274) || (a > kDeg356 && a < kDeg364) || a < -kDeg4 || a > kDeg364;
}

// The rotation's trigonometry, scales and snap test (centre and half size are the caller's).
inline GRAPH_ROTATION Graphics_RotationStart(const GRAPH_HANDLE_DATA* graph, double scale, double angle, int turn)
{
    GRAPH_ROTATION r{};
    r.Sin = angle == 0.0 ? 0.0f : static_cast<float>(std::sin(angle));
    r.Cos = angle == 0.0 ? 1.0f : static_cast<float>(std::cos(angle));
    r.ScaleX = static_cast<float>(turn == 1 ? -scale : scale);
    r.ScaleY = static_cast<float>(scale);
    r.OddWidth = graph->Width % 2 == 1;
    r.OddHeight = graph->Height % 2 == 1;
    r.HalfWidth = static_cast<float>(graph->Width) / 2.0f;
    r.HalfHeight = static_cast<float>(graph->Height) / 2.0f;
    r.Snap = angle != 0.0 && (r.OddWidth || r.OddHeight) && Graphics_RotationInSnapWindow(angle);
    return r;
}

// The quad of one piece: `symmetric` builds corners 2 and 3 as reflections of 1 and 0 through the
// centre (one-piece graphs whose centring allows it), else every corner is rotated. With `snap`
// (no blend graph) a quad within 4 degrees of an axis moves half a pixel up and left where a side
// is odd, so its texels land on pixels.
inline void Graphics_RotationBuildQuad(const GRAPH_ROTATION& r, const GRAPH_TEXTURE_DRAW_INFO& d, bool symmetric,
                                       bool snap, GRAPH_QUAD& q)
{
    const auto rotate = [&](float px, float py, float& rx, float& ry) {
        const float ox = (px - r.HalfWidth) * r.ScaleX, oy = (py - r.HalfHeight) * r.ScaleY;
        rx = ox * r.Cos - oy * r.Sin;
        ry = oy * r.Cos + ox * r.Sin;
    };
    const auto close = [](float a, float b) { return a == b || std::fabs(a - b) < 0.01f; };
    const auto nearWhole = [](float v) {
        const float f = std::fabs(v - std::trunc(v));
        return f < 0.001f || f > 0.999f;
    };
    if (symmetric) {
        float r0x, r0y, r1x, r1y;
        rotate(d.Corners[0][0], d.Corners[0][1], r0x, r0y);
        rotate(d.Corners[1][0], d.Corners[1][1], r1x, r1y);
        q.X[0] = r.CenterX + r0x;
        q.Y[0] = r.CenterY + r0y;
        q.X[1] = r.CenterX + r1x;
        q.Y[1] = r.CenterY + r1y;
        q.X[2] = r.CenterX - r1x;
        q.Y[2] = r.CenterY - r1y;
        q.X[3] = r.CenterX - r0x;
        q.Y[3] = r.CenterY - r0y;
    } else {
        for (int k = 0; k < 4; ++k) {
            float rx, ry;
            rotate(d.Corners[k][0], d.Corners[k][1], rx, ry);
            q.X[k] = r.CenterX + rx;
            q.Y[k] = r.CenterY + ry;
        }
    }
    Graphics_QuadPieceCoordinates(q, d);
    if (!snap || !r.Snap) return;
    if (symmetric) {
        if (close(q.X[0], q.X[2]) || close(q.X[0], q.X[1]))
            for (float& v : q.X) v -= 0.5f;
        if (close(q.Y[0], q.Y[1]) || close(q.Y[0], q.Y[2]))
            for (float& v : q.Y) v -= 0.5f;
    } else {
        if (r.OddWidth && nearWhole(q.X[0]) && (close(q.X[0], q.X[2]) || close(q.X[0], q.X[1])))
            for (float& v : q.X) v -= 0.5f;
        if (r.OddHeight && nearWhole(q.Y[0]) && (close(q.Y[0], q.Y[2]) || close(q.Y[0], q.Y[1])))
            for (float& v : q.Y) v -= 0.5f;
    }
}

// A piece of a free quadrilateral split along its bottom-left to top-right diagonal: corners on or
// above the diagonal through the top-left map (origin x1, y1), the others through the
// bottom-right map (origin x4, y4); texture coordinates the piece's own.
inline void Graphics_QuadSplitPiece(const GRAPH_TEXTURE_DRAW_INFO& d, float W, float H, float X1, float Y1, float X2,
                                    float Y2, float X3, float Y3, float X4, float Y4, GRAPH_QUAD& q)
{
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
}

// The split piece's winding: true when its two triangles must be drawn reversed.
inline bool Graphics_QuadSplitReversed(const GRAPH_QUAD& q)
{
    const float a = (q.X[1] - q.X[0]) * (q.Y[2] - q.Y[0]) - (q.X[2] - q.X[0]) * (q.Y[1] - q.Y[0]);
    const float b = (q.Y[1] - q.Y[3]) * (q.X[2] - q.X[3]) - (q.Y[2] - q.Y[3]) * (q.X[1] - q.X[3]);
    return (a <= 0.0f && b <= 0.0f) || (a < 0.0f && 0.0f < b);
}

// A multi-piece free quad: the graph point (px, py) mapped bilinearly onto the corners.
inline void Graphics_QuadMapPoint(float px, float py, float iw, float ih, float x1, float y1, float x2, float y2,
                                  float x3, float y3, float x4, float y4, float& ox, float& oy)
{
    const float s = px * iw, t = py * ih;
    const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
    const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
    ox = lx + s * (rx - lx);
    oy = ly + s * (ry - ly);
}

// True when the four corners form a parallelogram within a pixel.
inline bool Graphics_QuadIsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    return std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
           std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
}

// A piece of a stretched draw: its corners scaled by (sx, sy) from the origin (ox, oy).
inline void Graphics_QuadStretchedPiece(GRAPH_QUAD& q, const GRAPH_TEXTURE_DRAW_INFO& d, float sx, float sy, float ox,
                                        float oy)
{
    q.X[0] = q.X[2] = d.Corners[0][0] * sx + ox;
    q.X[1] = q.X[3] = d.Corners[1][0] * sx + ox;
    q.Y[0] = q.Y[1] = d.Corners[0][1] * sy + oy;
    q.Y[2] = q.Y[3] = d.Corners[2][1] * sy + oy;
    Graphics_QuadPieceCoordinates(q, d);
}

// A free quad's piece as a parallelogram P1 (top-left), P2, P3, P4: texture coordinates pulled in
// by a sixteenth of a texel; true when its triangles must be wound the other way.
inline bool Graphics_QuadParallelogramPiece(GRAPH_QUAD& q, const GRAPH_TEXTURE_DRAW_INFO& d, float x1, float y1,
                                            float x2, float y2, float x3, float y3, float x4, float y4)
{
    const float tw = static_cast<float>(d.Piece->TextureWidth), th = static_cast<float>(d.Piece->TextureHeight);
    q.X[0] = x1, q.Y[0] = y1, q.X[1] = x2, q.Y[1] = y2, q.X[2] = x3, q.Y[2] = y3, q.X[3] = x4, q.Y[3] = y4;
    q.U[0] = q.U[2] = d.Corners[0][2] + 0.0625f / tw;
    q.U[1] = q.U[3] = d.Corners[1][2] - 0.0625f / tw;
    q.V[0] = q.V[1] = d.Corners[0][3] + 0.0625f / th;
    q.V[2] = q.V[3] = d.Corners[2][3] - 0.0625f / th;
    const float a = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
    const float b = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
    return a <= 0.0f && b <= 0.0f;
}

// A free quad's piece that is no parallelogram as an 8 x 8 grid of VERTEX2D (row r, column c at
// r x 8 + c), every vertex with the colour word, texture coordinates pulled in by a thousandth.
inline void Graphics_QuadPieceGrid(VERTEX2D* grid, const GRAPH_TEXTURE_DRAW_INFO& d, float x1, float y1, float x2,
                                   float y2, float x3, float y3, float x4, float y4, float z, unsigned int color)
{
    const float c0u = d.Corners[0][2], c3u = d.Corners[3][2], c0v = d.Corners[0][3], c3v = d.Corners[3][3];
    const float k = (c3u - c0u) / (d.Corners[3][0] - d.Corners[0][0]) * 0.001f;
    const float m = (c3v - c0v) / (d.Corners[3][1] - d.Corners[0][1]) * 0.001f;
    const float u0 = c0u + (c0u >= 0.000001f ? k : 0.0f), u1 = c3u - (c3u <= 0.99999f ? k : 0.0f);
    const float v0 = c0v + (c0v >= 0.000001f ? m : 0.0f), v1 = c3v - (c3v <= 0.99999f ? m : 0.0f);
    float lx = x1, ly = y1, rx = x2, ry = y2;
    const float dlx = (x3 - x1) / 7.0f, dly = (y3 - y1) / 7.0f, drx = (x4 - x2) / 7.0f, dry = (y4 - y2) / 7.0f;
    for (int row = 0; row < 8; ++row) {
        float px = lx, py = ly;
        const float sx = (rx - lx) / 7.0f, sy = (ry - ly) / 7.0f;
        for (int col = 0; col < 8; ++col) {
            grid[row * 8 + col] = VERTEX2D{px,
                                           py,
                                           z,
                                           1.0f,
                                           color,
                                           u0 + static_cast<float>(col) * (u1 - u0) / 7.0f,
                                           v0 + static_cast<float>(row) * (v1 - v0) / 7.0f};
            px += sx;
            py += sy;
        }
        lx += dlx;
        ly += dly;
        rx += drx;
        ry += dry;
    }
}

}  // namespace ViRez
