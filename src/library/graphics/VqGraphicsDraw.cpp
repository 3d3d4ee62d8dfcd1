// The public drawing functions: graphs at a point, stretched, turned, rotated and on four corners,
// rectangles of graphs, user vertex lists, rectangles, clearing and copying the draw target; the
// subtractive emulation and the masking around a draw; the software path's entries into the
// software kernels.
#include "graphics/VqGraphicsDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqMemImg.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "graphics/soft/VqMemImgRaster.h"
#include "math/VqMath.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "movie/VqMovie.h"
#include "system/VqSystemWin.h"

namespace ViRez {

namespace {

// The growing copy of DrawVertexList2D's vertices.
VERTEX2D* g_vertexCopy = nullptr;
// Capacity of g_vertexCopy in bytes. It only grows, so lists of similar length reuse the same
// block, until Graphics_Draw_Terminate sets it back to 0.
size_t g_vertexCopyBytes = 0;

// The tint that leaves colours unchanged; code compares against it to skip work.
constexpr uint32_t kWhite = 0xFFFFFF;

// Packs the tint as red, green, blue from the high byte down: 255, 128, 0 gives 0xFF8000.
uint32_t TintWord()
{
    const DRAW_STATE& d = g_DrawState;
    return (static_cast<uint32_t>(d.TintRed) << 16) | (static_cast<uint32_t>(d.TintGreen) << 8) | d.TintBlue;
}

// The graph itself decides between the device draw and the software draw, not the general path
// setting. A graph without an Original counts as a software graph.
bool IsDeviceGraph(const GRAPH_HANDLE_DATA* graph)
{
    return graph->Original != nullptr && graph->Original->Format.Hardware != 0;
}

// Handles below 1 mean that no blend graph is set, and the device draws are then given null.
GRAPH_HANDLE_DATA* BlendRecord()
{
    const int blend = g_DrawState.BlendGraph;
    return blend >= 1 ? Graphics_GetGraphRecord(blend, 1) : nullptr;
}

// Subtractive blending must be emulated for this draw.
bool NeedsEmulation(bool device)
{
    return device && g_DrawState.BlendMode == 3 && g_GraphicsSettings.SubtractSupported == 0;
}

// a + b in 64 bits, narrowed to -0x7FFFFFFF .. 0x7FFFFFFF: an edge computed from a caller's extreme
// coordinate and a size (or a negated offset) never wraps.
LONG SaturatedSum(long long a, long long b)
{
    const long long s = a + b;
    // With x at 2147483647 and a width of 100 the edge stays at 2147483647, where int arithmetic
    // would overflow.
    return static_cast<LONG>(s > 0x7FFFFFFF ? 0x7FFFFFFF : (s < -0x7FFFFFFF ? -0x7FFFFFFF : s));
}

// Clamps each edge into the draw area when the rectangle is not wholly inside it.
RECT ClampToArea(RECT r)
{
    const RECT& a = g_DrawState.DrawArea;
    if (r.left >= a.left && r.top >= a.top && r.right <= a.right && r.bottom <= a.bottom) return r;
    auto clamp = [](LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // A rectangle wholly outside collapses onto the nearest edge: in an area from 0 to 640, left
    // 700 and right 800 both become 640.
    return RECT{clamp(r.left, a.left, a.right), clamp(r.top, a.top, a.bottom), clamp(r.right, a.left, a.right),
                clamp(r.bottom, a.top, a.bottom)};
}

// Stretched draws may be given their corners the wrong way round to mirror the graph, but the
// rectangle for the mask and the emulation needs left before right and top before bottom.
RECT OrderedRect(int x1, int y1, int x2, int y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return RECT{x1, y1, x2, y2};
}

// The rectangle a rotated graph may touch: its corners rotated (single precision), bounded,
// widened by 5 on every side.
RECT RotatedRect(int x, int y, double scale, double angle, const GRAPH_HANDLE_DATA* graph)
{
    const int w = graph->Width, h = graph->Height;
    // The far side is w - w / 2 and not w / 2, so an odd size keeps its full extent: a width of 5
    // runs from -2 to 3.
    const int cx[4] = {-(w / 2), w - w / 2, -(w / 2), w - w / 2};
    const int cy[4] = {-(h / 2), -(h / 2), h - h / 2, h - h / 2};
    float s = 0.0f, c = 0.0f;
    Math_SinCosF(static_cast<float>(angle), &s, &c);
    const float k = static_cast<float>(scale);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        // Rotates about the graph's centre, scales, then moves to the draw position. At angle 0
        // and scale 2, a graph 4 wide at x 100 reaches from 96 to 104, which the margin widens to
        // 91 and 109.
        const float px = (cx[i] * c - cy[i] * s) * k + static_cast<float>(x);
        const float py = (cy[i] * c + cx[i] * s) * k + static_cast<float>(y);
        if (i == 0 || px < minX) minX = px;
        if (i == 0 || px > maxX) maxX = px;
        if (i == 0 || py < minY) minY = py;
        if (i == 0 || py > maxY) maxY = py;
    }
    return RECT{Math_FloatToInt(minX - 5.0f), Math_FloatToInt(minY - 5.0f), Math_FloatToInt(maxX + 5.0f),
                Math_FloatToInt(maxY + 5.0f)};
}

// Bounds of four truncated corners, from 0x0FFFFFFF down and from 0 up; not clamped.
RECT QuadRect(const float (&xy)[8])
{
    // The starting values take part in the result. Corners at x -50 and -10 give left -50 but
    // right 0, because right never drops below its start.
    RECT r{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const int x = Math_FloatToInt(xy[i * 2]), y = Math_FloatToInt(xy[i * 2 + 1]);
        if (x < r.left) r.left = x;
        if (y < r.top) r.top = y;
        if (x > r.right) r.right = x;
        if (y > r.bottom) r.bottom = y;
    }
    return r;
}

// May be null. The software entries then draw nothing and still return 0.
MEMIMG* SoftwareTarget() { return g_GraphicsSettings.DrawTargetImage; }
const MEMIMG* SoftwareBlendImage() { return g_GraphicsSettings.BlendGraphImage; }

// Steps 3 to 6 of every graph draw: the window, the graph, the blend graph, the movie. Null when
// the draw must return -1.
GRAPH_HANDLE_DATA* PrepareGraph(int graph)
{
    Graphics_WaitForWindow(nullptr);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr) return nullptr;
    // A blend graph that is set must exist and be at least as large as the graph drawn, otherwise
    // the draw is refused.
    if (g_DrawState.BlendGraph >= 1 && Graphics_CheckBlendGraphSize(record) != 0) return nullptr;
    // The movie is brought up to date last, so a draw refused by the checks above does not touch
    // it. A negative Movie means that the graph has none.
    if (record->Movie >= 0) Movie_UpdateFrame(record->Movie, 0);
    return record;
}

// Steps 7 to 9: straight to the device or software draw, or through the mask and the subtractive
// emulation over the affected rectangle (computed only then).
template <class Device, class Software, class Rect>
int RunDraw(bool device, const Device& deviceDraw, const Software& softwareDraw, const Rect& affected)
{
    // The common end of the graph, vertex and rectangle draws. The mask encloses the emulation, so
    // the inversions fall inside the masked pass as well. All begin and end calls get the same
    // rectangle, and the result is that of the draw itself.
    const bool emulate = NeedsEmulation(device);
    const bool masked = g_MaskScreen.Active != 0;
    if (!emulate && !masked) return device ? deviceDraw() : softwareDraw();
    const RECT rect = affected();
    if (masked) Mask_BeginMaskedDraw(rect);
    int result;
    if (emulate) {
        Graphics_SubtractEmulation_Begin(rect);
        // Emulation is only asked for on device draws, so the software callable needs no place
        // here.
        result = deviceDraw();
        Graphics_SubtractEmulation_End(rect);
    } else {
        result = device ? deviceDraw() : softwareDraw();
    }
    if (masked) Mask_EndMaskedDraw(rect);
    return result;
}

// Sets the tint as the emulation does: state, software brightness, changed flag, device colour.
void EmulationSetTint(uint32_t rgb)
{
    DRAW_STATE& d = g_DrawState;
    d.TintRed = static_cast<uint8_t>(rgb >> 16);
    d.TintGreen = static_cast<uint8_t>(rgb >> 8);
    d.TintBlue = static_cast<uint8_t>(rgb);
    MemImg_SetDrawBrightness(rgb);
    d.Changed = 1;
    // The software brightness is set on either path, but the device colour only exists on the
    // hardware path.
    if (g_GraphicsSettings.HardwarePath != 0) Graphics_Hardware_DrawColor_Update(0);
}

// Steps 1 to 5 of either half: the rectangle inverted by a white fill in blend mode 3 (255).
int EmulationInvert(RECT rect)
{
    DRAW_STATE& d = g_DrawState;
    const unsigned int white = PackScreenColor(255, 255, 255);
    const uint32_t tint = TintWord();
    const int param = d.BlendParam;
    // Any other tint would darken the white fill, and the rectangle would not be fully inverted.
    if (tint != kWhite) EmulationSetTint(kWhite);
    if (d.BlendMode != 3 || d.BlendParam != 255) {
        Graphics_WaitForWindow(nullptr);
        if (d.BlendMode != 3) d.Changed = 1;
        d.BlendMode = 3;
        d.BlendParam = 255;
        MemImg_SetBlendMode(3, 255);
        if (g_GraphicsSettings.HardwarePath != 0) Graphics_Hardware_DrawColor_Update(0);
    }
    // Calls the back end directly. Graphics_DrawFilledRectangle would go through RunDraw, find
    // mode 3 still in need of emulation and start the emulation again from inside itself.
    Graphics_Hardware_DrawFilledRectangle(rect.left, rect.top, rect.right, rect.bottom, white);
    if (tint != kWhite) EmulationSetTint(tint);
    return param;
}

int Initialised() { return System_IsInitialized() != 0 ? 1 : 0; }

}  // namespace

// Inverts the rectangle and switches to blend mode 5 with the caller's parameter for the draw that
// follows. Graphics_SubtractEmulation_End must follow with the same rectangle, or the picture
// stays inverted and the blend mode changed.
int Graphics_SubtractEmulation_Begin(RECT rect)
{
    const int param = EmulationInvert(rect);
    SetBlendMode(5, param);
    return 0;
}

// Inverts the rectangle a second time, which brings back pixels that the draw left alone: 200
// became 55 and becomes 200 again. The parameter read here is the one that Begin set for mode 5,
// so mode 3 returns with the caller's value.
int Graphics_SubtractEmulation_End(RECT rect)
{
    const int param = EmulationInvert(rect);
    SetBlendMode(3, param);
    return 0;
}

// Returns 0 only when both records exist and the blend graph covers the graph in both directions.
// A 64x64 blend graph serves a graph of 64x32, but not one of 65x10.
int Graphics_CheckBlendGraphSize(const GRAPH_HANDLE_DATA* graph)
{
    const GRAPH_HANDLE_DATA* blend = Graphics_GetGraphRecord(g_DrawState.BlendGraph, 0);
    if (blend == nullptr || graph == nullptr) return -1;
    return blend->Width >= graph->Width && blend->Height >= graph->Height ? 0 : -1;
}

// ---- Graphs -------------------------------------------------------------------------------------

namespace {

// Steps 2 to 9 of a graph draw; the three callables take the graph's record.
template <class Device, class Software, class Rect>
int DrawGraphCommon(int graph, const Device& deviceDraw, const Software& softwareDraw, const Rect& affected)
{
    // Comes before the graph is looked up, so with an empty draw area even a bad handle gives 0
    // and not -1.
    if (g_DrawState.EmptyArea != 0) return 0;
    GRAPH_HANDLE_DATA* record = PrepareGraph(graph);
    if (record == nullptr) return -1;
    // The three callables are wrapped to carry the record, which RunDraw itself does not know. The
    // rectangle stays a callable so that an ordinary draw never pays for it.
    return RunDraw(
        IsDeviceGraph(record), [&] { return deviceDraw(record); }, [&] { return softwareDraw(record); },
        [&] { return affected(record); });
}

// Common to the int and float versions. The device gets the position both ways, with
// intCoordinates telling which one the caller gave. The software draw and the affected rectangle
// use the ints.
int DrawAt(int x, int y, float fx, float fy, int graph, int transparent, int intCoordinates)
{
    return DrawGraphCommon(
        graph,
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Hardware_DrawGraphAt(x, y, fx, fy, r, BlendRecord(), transparent, intCoordinates);
        },
        [&](GRAPH_HANDLE_DATA* r) { return Graphics_Software_DrawGraph(x, y, r, transparent); },
        [&](GRAPH_HANDLE_DATA* r) {
            return ClampToArea(RECT{x, y, SaturatedSum(x, r->Width), SaturatedSum(y, r->Height)});
        });
}

// The same split as in DrawAt: i and f hold the same two corners in the order x1, y1, x2, y2, and
// only the device sees the fractions.
int DrawStretched(const int (&i)[4], const float (&f)[4], int graph, int transparent, int intCoordinates)
{
    return DrawGraphCommon(
        graph,
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Hardware_DrawGraphStretched(i[0], i[1], i[2], i[3], f[0], f[1], f[2], f[3], r,
                                                        BlendRecord(), transparent, intCoordinates);
        },
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Software_DrawStretchedGraph(i[0], i[1], i[2], i[3], r, transparent);
        },
        [&](GRAPH_HANDLE_DATA*) { return ClampToArea(OrderedRect(i[0], i[1], i[2], i[3])); });
}

}  // namespace

// The test for an initialised library comes first, so without it the answer is -1 even when the
// draw area is empty.
int DrawGraphAt(int x, int y, int graph, int transparent)
{
    if (Initialised() == 0) return -1;
    return DrawAt(x, y, static_cast<float>(x), static_cast<float>(y), graph, transparent, 1);
}

int DrawGraphAtF(float x, float y, int graph, int transparent)
{
    return DrawAt(Math_FloatToInt(x), Math_FloatToInt(y), x, y, graph, transparent, 0);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent)
{
    const int i[4] = {x1, y1, x2, y2};
    const float f[4] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
    return DrawStretched(i, f, graph, transparent, 1);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparent)
{
    const int i[4] = {Math_FloatToInt(x1), Math_FloatToInt(y1), Math_FloatToInt(x2), Math_FloatToInt(y2)};
    const float f[4] = {x1, y1, x2, y2};
    return DrawStretched(i, f, graph, transparent, 0);
}

// Mirrors the graph by a stretched draw at its own size with left and right exchanged: a graph 32
// wide at x 100 is drawn from 132 to 100. The size is needed for that, so a bad handle gives -1
// here even when the draw area is empty.
int DrawGraphTurned(int x, int y, int graph, int transparent)
{
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    return DrawGraphStretched(SaturatedSum(x, record->Width), y, x, SaturatedSum(y, record->Height), graph,
                              transparent);
}

// Mirrors as DrawGraphTurned does but keeps fractions: x 10.5 and width 32 give the edges 42.5 and
// 10.5.
int DrawGraphTurnedF(float x, float y, int graph, int transparent)
{
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    return DrawGraphStretchedF(x + static_cast<float>(record->Width), y, x, y + static_cast<float>(record->Height),
                               graph, transparent);
}

// x and y are where the graph's centre lands, not its top-left corner; the affected rectangle is
// built around the same centre.
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn)
{
    return DrawGraphCommon(
        graph,
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Hardware_DrawGraphRotated(x, y, static_cast<float>(x), static_cast<float>(y), scale, angle,
                                                      r, BlendRecord(), transparent, turn, 1);
        },
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Software_DrawRotatedGraph(static_cast<float>(x), static_cast<float>(y), scale, angle, r,
                                                      transparent, turn);
        },
        [&](GRAPH_HANDLE_DATA* r) { return ClampToArea(RotatedRect(x, y, scale, angle, r)); });
}

int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int transparent)
{
    return DrawGraphQuadFEx(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

int DrawGraphQuadFEx(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                     int transparent, int option)
{
    // Clockwise from the top-left corner in; top-left, top-right, bottom-left, bottom-right out.
    return DrawGraphCommon(
        graph,
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Hardware_DrawGraphQuad(x1, y1, x2, y2, x4, y4, x3, y3, r, BlendRecord(), transparent,
                                                   option);
        },
        [&](GRAPH_HANDLE_DATA* r) {
            return Graphics_Software_DrawFourCornerGraphF(x1, y1, x2, y2, x4, y4, x3, y3, r, transparent);
        },
        [&](GRAPH_HANDLE_DATA*) {
            // The order of the corners makes no difference to their bounds, so they are taken as
            // given. The rectangle is not clamped to the draw area.
            const float xy[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
            return QuadRect(xy);
        });
}

int DrawGraphTexturedQuad(const TEXTURED_QUAD* quad)
{
    if (Initialised() == 0) return -1;
    if (g_DrawState.EmptyArea != 0) return 0;
    // Must come before quad->Graph is read below. It stands after the test for an empty area, so
    // in that case a null quad gives 0. A quad with a software graph goes through the checks,
    // draws nothing and gives 0.
    if (quad == nullptr) return -1;
    return DrawGraphCommon(
        quad->Graph,
        [&](GRAPH_HANDLE_DATA* r) { return Graphics_Hardware_DrawGraphTexturedQuad(quad, r, BlendRecord()); },
        [](GRAPH_HANDLE_DATA*) { return 0; },
        [&](GRAPH_HANDLE_DATA*) {
            float xy[8];
            for (int i = 0; i < 4; ++i) {
                xy[i * 2] = quad->Corners[i].x;
                xy[i * 2 + 1] = quad->Corners[i].y;
            }
            return QuadRect(xy);
        });
}

// The two part draws answer what the draw of their temporary sub-graph answered (or -1 when it
// could not be made): answering 0 always would report a refused or failed draw as done.
int DrawGraphRectStretchedF(float x1, float y1, float x2, float y2, int sx, int sy, int width, int height, int graph,
                            int transparent)
{
    if (width <= 0 || height <= 0) return -1;
    const int sub = CreateSubGraph(sx, sy, width, height, graph);
    if (sub == -1) return -1;
    const int result = DrawGraphStretchedF(x1, y1, x2, y2, sub, transparent);
    // The sub-graph lives for this one draw. It is deleted whether or not the draw succeeded,
    // otherwise each call would leave a handle behind.
    Handle_Delete(sub);
    return result;
}

int DrawGraphRectAtF(float x, float y, int sx, int sy, int width, int height, int graph, int transparent, int turn)
{
    if (width <= 0 || height <= 0) return -1;
    const int sub = CreateSubGraph(sx, sy, width, height, graph);
    if (sub == -1) return -1;
    // The turned draw mirrors by the sub-graph's width, so the part stays in place: 16 wide at x
    // 100, it is drawn from 116 to 100.
    const int result = turn != 0 ? DrawGraphTurnedF(x, y, sub, transparent) : DrawGraphAtF(x, y, sub, transparent);
    Handle_Delete(sub);
    return result;
}

// Draws a part without making a sub-graph. The draw area is narrowed to where the part belongs,
// and the whole graph is drawn shifted so that the part lands there. With x 100, sx 32 and width
// 16 the area is 100 to 116 and the graph starts at 68, which puts its column 32 at 100. The draw
// area is put back before returning.
int DrawGraphRectClipped(int x, int y, int sx, int sy, int width, int height, int graph, int transparent, int turn)
{
    if (width <= 0 || height <= 0) return -1;
    DRAW_STATE& d = g_DrawState;
    const RECT saved = d.DrawArea;
    double savedFloat[4];
    std::memcpy(savedFloat, d.FrustumSource, sizeof savedFloat);
    // A huge width, height or offset narrows to the saved area, never wraps (the offsets are negated
    // in 64 bits: INT_MIN has no negation in an int).
    RECT area{x, y, SaturatedSum(x, width), SaturatedSum(y, height)};
    // Narrowing within the saved area keeps the part inside the limits that the caller had set.
    Math_ClipRect(&area, &saved);
    // The narrowed area is set as it is; the empty-area flag stays the caller's, so that a
    // rectangle outside the area still has its graph checked (and draws nothing: every path clips
    // to the area).
    d.DrawArea = area;
    MemImg_SetDrawArea(&d.DrawArea);
    d.FrustumSource[0] = area.left;
    d.FrustumSource[1] = area.top;
    d.FrustumSource[2] = area.right;
    d.FrustumSource[3] = area.bottom;
    int result;
    if (turn != 0) {
        const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
        // A mirrored graph counts its columns from the right. With a graph 64 wide, x 100, sx 32
        // and width 16 it starts at 100 + 32 + 16 - 64 = 84, so columns 32 to 47 appear from 115
        // down to 100, inside the narrowed area.
        result = record == nullptr ? -1
                                   : DrawGraphTurned(SaturatedSum(SaturatedSum(SaturatedSum(x, sx), width),
                                                                  -static_cast<long long>(record->Width)),
                                                     SaturatedSum(y, -static_cast<long long>(sy)), graph, transparent);
    } else {
        result = DrawGraphAt(SaturatedSum(x, -static_cast<long long>(sx)), SaturatedSum(y, -static_cast<long long>(sy)),
                             graph, transparent);
    }
    if (g_MaskScreen.Active != 0) {
        SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    } else {
        // The area is held in three places: the draw state, the software kernels and
        // FrustumSource. All three were narrowed and all three must go back, or later draws would
        // stay cut to this rectangle.
        d.DrawArea = saved;
        MemImg_SetDrawArea(&saved);
        std::memcpy(d.FrustumSource, savedFloat, sizeof savedFloat);
    }
    return result;
}

// ---- Vertex lists -------------------------------------------------------------------------------

int DrawVertexList2D(const VERTEX2D* vertices, int count, int primitiveType, int graph, int transparent)
{
    // Mend: a negative count would reach the back end as a huge vertex count, and vertices to draw
    // from no array would be read from nowhere (the tint copy and the device both read them). An
    // empty list goes the whole way (the graph is checked, the back end draws nothing).
    if (count < 0 || (count > 0 && vertices == nullptr)) return -1;
    Graphics_WaitForWindow(nullptr);
    const DRAW_STATE& d = g_DrawState;
    GRAPH_HANDLE_DATA* record = nullptr;
    bool device = g_GraphicsSettings.HardwarePath != 0;
    // With -5 the list is drawn without a graph: the record stays null and the general path
    // setting chooses the device. Any other value must be a valid graph, which then decides for
    // itself.
    if (graph != -5) {
        record = Graphics_GetGraphRecord(graph, 0);
        if (record == nullptr) return -1;
        if (record->Movie >= 0) Movie_UpdateFrame(record->Movie, 0);
        device = IsDeviceGraph(record);
    }
    const VERTEX2D* drawn = vertices;
    // The tint and the blend parameter are worked into the vertex colours. When neither would
    // change anything, the caller's own array is drawn and the copy is spared.
    if (TintWord() != kWhite || (d.BlendMode != 0 && d.BlendParam != 255)) {
        const size_t bytes = static_cast<size_t>(count) * sizeof(VERTEX2D);
        // An empty list needs 0 bytes and never grows the copy. The pointer and the size are
        // replaced only after the allocation succeeded, so they keep describing the same block.
        if (bytes > g_vertexCopyBytes) {
            void* grown = VQ_REALLOC(g_vertexCopy, bytes);
            if (grown == nullptr) return -1;
            g_vertexCopy = static_cast<VERTEX2D*>(grown);
            g_vertexCopyBytes = bytes;
        }
        // In mode 0 the blend parameter has no say, so alpha uses the row for 255, whatever value
        // is left in BlendParam.
        const int alphaParam = d.BlendMode == 0 ? 255 : d.BlendParam;
        // The row comes from the parameter and the entry from the channel's value. The mask keeps
        // the row between 0 and 255: a parameter of 260 would use row 4.
        const int* mulA = MemImg_ParamMulTable[alphaParam & 255];
        const int* mulR = MemImg_ParamMulTable[d.TintRed];
        const int* mulG = MemImg_ParamMulTable[d.TintGreen];
        const int* mulB = MemImg_ParamMulTable[d.TintBlue];
        for (int i = 0; i < count; ++i) {
            // Works on a copy, so the caller's vertices stay unchanged and everything but the
            // colour is carried over as it is.
            VERTEX2D v = vertices[i];
            // Alpha is the top byte, then red, green and blue: 0x80FF4020 has alpha 0x80, red
            // 0xFF, green 0x40 and blue 0x20.
            const uint32_t c = v.Color;
            v.Color = (static_cast<uint32_t>(mulA[c >> 24]) << 24) |
                      (static_cast<uint32_t>(mulR[(c >> 16) & 255]) << 16) |
                      (static_cast<uint32_t>(mulG[(c >> 8) & 255]) << 8) | static_cast<uint32_t>(mulB[c & 255]);
            g_vertexCopy[i] = v;
        }
        drawn = g_vertexCopy;
    }
    // On the software path a list draws nothing and gives 0. The bounds of the vertices are not
    // worked out, so masking and emulation cover the whole draw area.
    return RunDraw(
        device,
        [&] {
            return Graphics_Hardware_DrawUserPrimitive2D(drawn, count, primitiveType, record, transparent, 0, 0, 0);
        },
        [] { return 0; }, [] { return g_DrawState.DrawArea; });
}

void Graphics_Draw_Terminate()
{
    if (g_vertexCopy != nullptr) VQ_FREE(g_vertexCopy);
    g_vertexCopy = nullptr;
    // Must go back to 0 with the pointer. Otherwise the next list that fits the old size would
    // skip the allocation and be written through a null pointer.
    g_vertexCopyBytes = 0;
}

// ---- Rectangles ---------------------------------------------------------------------------------

namespace {

// The rectangle counterpart of DrawGraphCommon. There is no graph to check or to ask for its kind,
// so the general path setting chooses between device and software.
template <class Device, class Software>
int DrawRect(int x1, int y1, int x2, int y2, const Device& deviceDraw, const Software& softwareDraw)
{
    if (g_DrawState.EmptyArea != 0) return 0;
    Graphics_WaitForWindow(nullptr);
    return RunDraw(g_GraphicsSettings.HardwarePath != 0, deviceDraw, softwareDraw, [&] {
        return ClampToArea(RECT{x1, y1, x2, y2});
    });
}

}  // namespace

int Graphics_DrawFilledRectangle(int x1, int y1, int x2, int y2, unsigned int color)
{
    return DrawRect(
        x1, y1, x2, y2, [&] { return Graphics_Hardware_DrawFilledRectangle(x1, y1, x2, y2, color); },
        [&] { return Graphics_Software_FillBox(x1, y1, x2, y2, color); });
}

int Graphics_DrawRectangleOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    return DrawRect(
        x1, y1, x2, y2, [&] { return Graphics_Hardware_DrawRectangleOutline(x1, y1, x2, y2, color); },
        [&] { return Graphics_Software_DrawBoxOutline(x1, y1, x2, y2, color); });
}

int DrawRectangle(int x1, int y1, int x2, int y2, unsigned int color, int fill)
{
    return fill != 0 ? Graphics_DrawFilledRectangle(x1, y1, x2, y2, color)
                     : Graphics_DrawRectangleOutline(x1, y1, x2, y2, color);
}

// ---- Clearing and copying the draw target ---------------------------------------------------------

int ClearDrawTarget(const PIXEL_RECT* area)
{
    // Stops the build if the public rectangle and the Windows one ever differ in size or in the
    // place of bottom.
    static_assert(sizeof(PIXEL_RECT) == sizeof(RECT) && offsetof(PIXEL_RECT, bottom) == offsetof(RECT, bottom));
    RECT copy;
    const RECT* rect = nullptr;
    if (area != nullptr) {
        copy = {area->left, area->top, area->right, area->bottom};
        rect = &copy;
    }
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    Mask_ClosePendingPass();
    // A negative left or top does not clip the rectangle but drops it, so the whole target is
    // cleared: -1, 0, 10, 10 clears everything.
    if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (g.HardwarePath != 0) {
        Graphics_Hardware_ClearDrawTarget(rect);
        return 0;
    }
    GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0);
    // A draw target without a graph record is the screen.
    MEMIMG* target = graph != nullptr ? &graph->Image : &g.Screen;
    if (MemImg_IsValid(target) == 0) return 0;
    // The colour is packed for the target's own pixel format, since a graph used as target may
    // differ from the screen.
    const uint32_t value =
        BaseImage_PackColor(target->Storage->Format, g.BackgroundRed, g.BackgroundGreen, g.BackgroundBlue, 0);
    MemImg_FillRect(target, rect, value);
    return 0;
}

int Graphics_CopyTargetRectToGraph(int sourceTarget, int surface, int x1, int y1, int x2, int y2, int x, int y,
                                   int destGraph)
{
    GRAPH_HANDLE_DATA* dest = Graphics_GetGraphRecord(destGraph, 0);
    if (dest == nullptr) return -1;
    GRAPH_HANDLE_DATA* source = Graphics_GetGraphRecord(sourceTarget, 0);
    int sourceWidth = 0, sourceHeight = 0;
    // A source that is no graph is measured by the size of the current draw target, and on the
    // software path it is read from the screen image.
    if (source != nullptr) {
        sourceWidth = source->Width;
        sourceHeight = source->Height;
    } else if (GetDrawTargetSize(g_DrawState.DrawTarget, &sourceWidth, &sourceHeight) != 0) {
        return -1;
    }
    // The rectangle must be non-empty and lie wholly within the source; it is not clipped. With a
    // source 640 wide, x2 may be 640 but not 641.
    if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || x2 > sourceWidth || y2 > sourceHeight) return -1;
    // The right and bottom ends must fit the destination: 64 columns placed at x 40 need 104, so a
    // graph 100 wide is refused. A negative x or y passes this test. The sums are made in 64 bits
    // so that extreme positions cannot wrap.
    if (static_cast<long long>(dest->Width) < static_cast<long long>(x2) - x1 + x ||
        static_cast<long long>(dest->Height) < static_cast<long long>(y2) - y1 + y)
        return -1;
    if (!IsDeviceGraph(dest)) {
        // The copy writes the part of the rectangle that lands in the graph. Mend: a rectangle that
        // lands wholly left of or above it copies nothing here: handed on, the copy would move the
        // rectangle's start by the destination's distance, which from that far out wraps.
        if (static_cast<long long>(x2) - x1 + x <= 0 || static_cast<long long>(y2) - y1 + y <= 0) return 0;
        MEMIMG* from = source != nullptr ? &source->Image : &g_GraphicsSettings.Screen;
        const RECT r{x1, y1, x2, y2};
        MemImg_CopyInto(&dest->Image, from, &r, x, y);
        return 0;
    }
    // Negative results of the back end become -1, and the others become 0.
    return Graphics_Hardware_CopyTargetRectToGraph(dest, source, sourceTarget, surface, sourceWidth, sourceHeight, x1,
                                                   y1, x2, y2, x, y) < 0
               ? -1
               : 0;
}

// The graph must have exactly the size of the rectangle, so nothing is scaled or left over: a
// 64x64 graph takes only 64x64 pixels. The copy reads the current draw target and starts at the
// graph's top-left corner.
int CaptureDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph)
{
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    if (static_cast<long long>(record->Width) != static_cast<long long>(x2) - x1 ||
        static_cast<long long>(record->Height) != static_cast<long long>(y2) - y1)
        return -1;
    return Graphics_CopyTargetRectToGraph(g_DrawState.DrawTarget, g_DrawState.SurfaceIndex[0], x1, y1, x2, y2, 0, 0,
                                          graph);
}

// ---- Software entries ---------------------------------------------------------------------------

int Graphics_Software_DrawGraph(int x, int y, GRAPH_HANDLE_DATA* graph, int transparent)
{
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr) MemImg_DrawImage(target, &graph->Image, x, y, transparent, SoftwareBlendImage());
    return 0;
}

// The corners are handed on unsorted. DrawGraphTurned relies on that, because it passes a left
// edge greater than the right one.
int Graphics_Software_DrawStretchedGraph(int x1, int y1, int x2, int y2, GRAPH_HANDLE_DATA* graph, int transparent)
{
    MEMIMG* target = SoftwareTarget();
    const RECT rect{x1, y1, x2, y2};
    if (target != nullptr) MemImg_DrawStretched(target, &graph->Image, &rect, transparent, SoftwareBlendImage());
    return 0;
}

// The kernel takes the angle before the scale, the reverse of this function's order, and whole
// pixels for the position.
int Graphics_Software_DrawRotatedGraph(float x, float y, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                                       int transparent, int turn)
{
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr)
        MemImg_DrawRotated(target, &graph->Image, Math_FloatToInt(x), Math_FloatToInt(y), static_cast<float>(angle),
                           static_cast<float>(scale), transparent, turn, SoftwareBlendImage());
    return 0;
}

int Graphics_Software_DrawFourCornerGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                          GRAPH_HANDLE_DATA* graph, int transparent)
{
    MEMIMG* target = SoftwareTarget();
    if (target == nullptr) return 0;
    // The source's corners (0, 0), (W, 0), (0, H), (W, H) onto these four.
    const int corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // The corners go row by row, not round the outline; DrawGraphQuadFEx has already exchanged its
    // last two for this.
    MemImg_DrawQuad(target, &graph->Image, corners, transparent, SoftwareBlendImage());
    return 0;
}

// Drops the fractions, since the software kernel works from whole-pixel corners: 10.9 becomes 10.
int Graphics_Software_DrawFourCornerGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                           float y4, GRAPH_HANDLE_DATA* graph, int transparent)
{
    return Graphics_Software_DrawFourCornerGraph(Math_FloatToInt(x1), Math_FloatToInt(y1), Math_FloatToInt(x2),
                                                 Math_FloatToInt(y2), Math_FloatToInt(x3), Math_FloatToInt(y3),
                                                 Math_FloatToInt(x4), Math_FloatToInt(y4), graph, transparent);
}

int Graphics_Software_FillBox(int x1, int y1, int x2, int y2, unsigned int color)
{
    MEMIMG* target = SoftwareTarget();
    const RECT rect{x1, y1, x2, y2};
    if (target != nullptr) MemImg_FillBox(target, &rect, color);
    return 0;
}

// Unlike the fill, the outline kernel is handed the blend parameter with the call.
int Graphics_Software_DrawBoxOutline(int x1, int y1, int x2, int y2, unsigned int color)
{
    MEMIMG* target = SoftwareTarget();
    // The four lines of the corners as they are given: (x1, y1) to (x2 - 1, y1) and round.
    if (target != nullptr) MemImg_DrawBoxOutline(target, x1, y1, x2, y2, color, g_DrawState.BlendParam);
    return 0;
}

}  // namespace ViRez
