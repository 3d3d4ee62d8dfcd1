// The graph-filter engine's front: entry functions, validation and clipping, parameter
// conversion, the pass loop, and the CPU path's work images.
#include "graphics/filter/VqGraphFilter.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"

namespace ViRez {

// The table starts in the same state that Graphics_Filter_ResetCache restores, apart from
// PrevGamma: filling with 0xff bytes makes each int slot -1, so no slot looks like a usable handle
// before it is filled.
GRAPH_FILTER_SHADER_HANDLE g_GraphFilterShaderHandle = [] {
    GRAPH_FILTER_SHADER_HANDLE table;
    std::memset(&table, 0xff, sizeof(table));
    // The fill leaves this float with every bit set, which is a NaN; an ordinary number replaces
    // it until a real gamma is recorded.
    table.PrevGamma = -10000000.0f;
    return table;
}();

namespace {

// A valid, fully loaded graph or shadow map and its size; false otherwise.
bool FilterTargetSize(int handle, int* width, int* height)
{
    // Graphs and shadow maps are different handle types, so both lookups must fail before the
    // handle is rejected. The size is asked for only after that, and a failure there also counts
    // as an unusable target.
    if (Handle_GetTypedData(handle, HANDLE_TYPE_GRAPH, 1) == nullptr &&
        Handle_GetTypedData(handle, HANDLE_TYPE_SHADOW_MAP, 1) == nullptr)
        return false;
    return GetDrawTargetSize(handle, width, height) == 0;
}

// A shadow map can pass FilterTargetSize and still have no graph record here, so code that needs
// the record has to test for null, as Graphics_Filter_ReadGraph does.
GRAPH_HANDLE_DATA* LoadedGraph(int handle)
{
    return reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLE_TYPE_GRAPH, 1));
}

// Components go from 0-255 to 0.0-1.0, so 51 becomes 0.2. Alpha comes from its own argument and is
// not clamped: a value outside 0-255 gives a component outside 0.0-1.0.
FLOAT_COLOR ScreenColorToFloat(int value, int alpha)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(static_cast<unsigned int>(value), &r, &g, &b);
    return FLOAT_COLOR{r / 255.0f, g / 255.0f, b / 255.0f, alpha / 255.0f};
}

// Picks the kernel for the current pass. The handles in the context must already be the pass's
// own, which RunFilterPasses sees to; the parameters stay the same for every pass of a run.
int RunKernel(GRAPH_FILTER_CONTEXT* c, GRAPH_FILTER_PARAMS* p)
{
    if (c->IsBlend != 0) {
        if (c->KindOrType == GRAPH_BLEND_RGBA_SELECT_MIX)
            return Graphics_Filter_ChannelMix(c, p->RgbaMixRed, p->RgbaMixGreen, p->RgbaMixBlue, p->RgbaMixAlpha);
        return Graphics_Filter_Blend(c);
    }
    switch (c->KindOrType) {
    case GRAPH_FILTER_MONO: return Graphics_Filter_Monotone(c, p->MonoCb, p->MonoCr);
    case GRAPH_FILTER_GAUSS: return Graphics_Filter_GaussBlur(c, p->GaussWidth, p->GaussStrength);
    // The divisor comes from the context and not from the parameter record, because
    // Graphics_Filter_RunV needs it before the parameters are converted.
    case GRAPH_FILTER_DOWN_SCALE: return Graphics_Filter_Shrink(c, c->SrcDivNum);
    // The fill colour is passed as null when filling is off, since ReadFilterParams then leaves
    // that member zero and no colour was supplied.
    case GRAPH_FILTER_BRIGHT_CLIP:
        return Graphics_Filter_BrightnessClip(c, p->BrightClipCompare, p->BrightClipThreshold, p->BrightClipFill,
                                              p->BrightClipFill != 0 ? &p->BrightClipFillColor : nullptr);
    case GRAPH_FILTER_HSB:
        return Graphics_Filter_HueSatBright(c, p->HsbHueMode, p->HsbHue, p->HsbSaturation, p->HsbBright);
    case GRAPH_FILTER_INVERT: return Graphics_Filter_Negate(c);
    case GRAPH_FILTER_LEVEL:
        return Graphics_Filter_Levels(c, p->LevelMin, p->LevelMax, p->LevelGamma, p->LevelAfterMin, p->LevelAfterMax);
    case GRAPH_FILTER_TWO_COLOR:
        return Graphics_Filter_TwoColor(c, p->TwoColorThreshold, &p->TwoColorFirst, &p->TwoColorSecond);
    case GRAPH_FILTER_GRADIENT_MAP: return Graphics_Filter_GradientMap(c, p->GradientMapGraph, p->GradientMapReverse);
    case GRAPH_FILTER_PREMUL_ALPHA: return Graphics_Filter_ToPremultiplied(c);
    case GRAPH_FILTER_INTERP_ALPHA: return Graphics_Filter_FromPremultiplied(c);
    default: return -1;
    }
}

}  // namespace

// The same handle serves as source and destination, with the whole graph as the rectangle. The
// blend arguments are placeholders that a filter run does not use. The variable arguments go on
// unread, so the kind is checked and its parameters taken in Graphics_Filter_RunV.
int ApplyGraphFilter(int handle, int kind, ...)
{
    int width = 0, height = 0;
    if (GetDrawTargetSize(handle, &width, &height) != 0) return -1;
    va_list params;
    va_start(params, kind);
    const int result = Graphics_Filter_RunV(0, handle, -1, handle, 0, kind, 0, 0, width, height, 0, 0, 0, 0, 0, params);
    va_end(params);
    return result;
}

// Only wraps the variable arguments for Graphics_Filter_RunV. The callee reads as many ints as the
// kind or type needs, so a caller must pass them all, in order and as int; a float or a missing
// argument gives undefined behaviour.
int Graphics_Filter_Run(int isBlend, int source, int blendGraph, int destination, int ratio, int kindOrType, int x1,
                        int y1, int x2, int y2, int blendX, int blendY, int blendPosEnable, int destX, int destY, ...)
{
    va_list params;
    va_start(params, destY);
    const int result = Graphics_Filter_RunV(isBlend, source, blendGraph, destination, ratio, kindOrType, x1, y1, x2, y2,
                                            blendX, blendY, blendPosEnable, destX, destY, params);
    va_end(params);
    return result;
}

namespace {

// The rectangle of a filter run: source (X1, Y1)-(X2, Y2), destination (DX, DY), blend-graph
// position (BX, BY). Mend: in 64 bits, so that extreme coordinates cannot overflow the clipping's
// sums and differences (the blend position is held to 32 bits afterwards).
struct FILTER_REGION {
    // X2 and Y2 are exclusive. The blend position moves along with the other corners but is never
    // limited to the blend graph.
    int64_t X1, Y1, X2, Y2, DX, DY, BX, BY;
};

// The region clipped to the source (sw x sh) and the destination (dw x dh), a negative corner
// moving the others; the blend graph's size bounds nothing. False when nothing is left.
bool ClipFilterRegion(FILTER_REGION& g, int sw, int sh, int dw, int dh)
{
    // A negative start moves the two coordinates that go with it by as much and becomes 0.
    const auto moveStart = [](int64_t& start, int64_t& first, int64_t& second) {
        // With start -10 and a companion at 0, the companion becomes 10 and start 0: the pixels
        // cut from one side are skipped on the others too.
        if (start >= 0) return;
        first -= start;
        second -= start;
        start = 0;
    };
    // The source start is corrected before the destination start. Correcting the destination can
    // only raise X1 and Y1, so no start is negative afterwards. For X1 = -10 and DX = -30, the
    // first step gives DX = -20 and X1 = 0, the later one DX = 0 and X1 = 20.
    moveStart(g.X1, g.DX, g.BX);
    moveStart(g.Y1, g.DY, g.BY);
    moveStart(g.DX, g.BX, g.X1);
    moveStart(g.DY, g.BY, g.Y1);
    // Tested after the moves, because a raised X1 or Y1 may have passed the far edge.
    if (g.X2 <= g.X1 || g.Y2 <= g.Y1) return false;
    g.X2 = std::min<int64_t>(g.X2, sw);
    g.Y2 = std::min<int64_t>(g.Y2, sh);
    if (g.X1 >= sw || g.Y1 >= sh || g.X2 <= 0 || g.Y2 <= 0 || g.DX >= dw || g.DY >= dh) return false;
    return g.X2 > g.X1 && g.Y2 > g.Y1;
}

// The source cut so that its result (reduced by `divisor`) fits the destination
// (dw x dh). False when nothing is left.
bool CutFilterRegionToDestination(FILTER_REGION& g, int divisor, int dw, int dh)
{
    // Relies on ClipFilterRegion having succeeded, so that DX and DY lie inside the destination
    // and the remaining room is positive.
    int64_t w = g.X2 - g.X1, h = g.Y2 - g.Y1;
    // With dw = 100, DX = 90, divisor 4 and w = 50, the result would be 12 wide and end at 102, so
    // w is cut to (100 - 90) * 4 = 40. The room is in destination pixels and must be multiplied
    // back to source pixels.
    if (w / divisor + g.DX > dw) {
        w = (dw - g.DX) * divisor;
        g.X2 = g.X1 + w;
    }
    if (h / divisor + g.DY > dh) {
        h = (dh - g.DY) * divisor;
        g.Y2 = g.Y1 + h;
    }
    return w > 0 && h > 0;
}

// The blend type's or filter kind's arguments read from `params` and converted.
void ReadFilterParams(int isBlend, int kindOrType, va_list* params, GRAPH_FILTER_PARAMS& p)
{
    // Each call consumes one int, so the order of the statements below is the order of the
    // caller's arguments. Two calls must not share one argument list, where C++ leaves the
    // evaluation order open.
    const auto next = [&] { return va_arg(*params, int); };
    if (isBlend != 0) {
        if (kindOrType == GRAPH_BLEND_RGBA_SELECT_MIX) {
            p.RgbaMixRed = next();
            p.RgbaMixGreen = next();
            p.RgbaMixBlue = next();
            p.RgbaMixAlpha = next();
        }
    } else {
        switch (kindOrType) {
        case GRAPH_FILTER_MONO:
            // Maps 0-255 onto 0-100: 255 gives 100 and 51 gives 20. The saturation and brightness
            // of the HSB kind use the same scale.
            p.MonoCb = static_cast<float>(next() * 100.0 / 255.0);
            p.MonoCr = static_cast<float>(next() * 100.0 / 255.0);
            break;
        case GRAPH_FILTER_GAUSS:
            p.GaussWidth = next();
            // The strength arrives in hundredths, so 150 means 1.5; the levels gamma is scaled in
            // the same way.
            p.GaussStrength = static_cast<float>(next() / 100.0);
            break;
        // Nothing is read here: Graphics_Filter_RunV has already taken the divisor from the list.
        case GRAPH_FILTER_DOWN_SCALE: break;
        case GRAPH_FILTER_BRIGHT_CLIP:
            p.BrightClipCompare = next();
            p.BrightClipThreshold = static_cast<float>(next());
            p.BrightClipFill = next();
            // The colour and its alpha are read only when filling is on, so a caller may leave
            // them out otherwise.
            if (p.BrightClipFill != 0) {
                const int color = next();
                p.BrightClipFillColor = ScreenColorToFloat(color, next());
            }
            break;
        case GRAPH_FILTER_HSB:
            p.HsbHueMode = next();
            p.HsbHue = static_cast<float>(next());
            p.HsbSaturation = static_cast<float>(next() * 100.0 / 255.0);
            p.HsbBright = static_cast<float>(next() * 100.0 / 255.0);
            break;
        case GRAPH_FILTER_LEVEL:
            p.LevelMin = static_cast<float>(next());
            p.LevelMax = static_cast<float>(next());
            p.LevelGamma = static_cast<float>(next() / 100.0);
            p.LevelAfterMin = static_cast<float>(next());
            p.LevelAfterMax = static_cast<float>(next());
            break;
        case GRAPH_FILTER_TWO_COLOR: {
            p.TwoColorThreshold = static_cast<float>(next());
            // The four values are read into locals first, which fixes their order as colour,
            // alpha, colour, alpha.
            const int c1 = next();
            const int a1 = next();
            const int c2 = next();
            const int a2 = next();
            p.TwoColorFirst = ScreenColorToFloat(c1, a1);
            p.TwoColorSecond = ScreenColorToFloat(c2, a2);
            break;
        }
        case GRAPH_FILTER_GRADIENT_MAP:
            p.GradientMapGraph = next();
            p.GradientMapReverse = next();
            break;
        // The remaining kinds take no parameters, so the list is left untouched.
        default: break;
        }
    }
}

// Each pass of the plan run from its source to its destination, then the back end's
// end and finish. 0 when every pass ran; -1 when one could not, or when none ran (the software
// path did nothing).
int RunFilterPasses(GRAPH_FILTER_CONTEXT& context, GRAPH_FILTER_PARAMS& p, int source, int destination)
{
    // Carries the image from pass to pass: it starts as the run's source and becomes each pass's
    // destination, so the next pass reads what the last one wrote.
    int current = source;
    int passDest = -1;
    int lastDest = -1;
    int lastResult = -1;
    int pass = 0;
    for (; pass < context.PassNum; ++pass) {
        context.Pass = pass;
        // The previous pass left its own handles in the context, so the run's are put back before
        // the back end chooses this pass's targets.
        context.SrcGrHandle = source;
        context.DestGrHandle = destination;
        // Both handles are passed by address, so the back end can redirect the pass's source as
        // well as name its destination.
        if (Graphics_Hardware_Filter_GetPassTargets(&context, &current, &passDest) < 0) break;
        int pw = 0, ph = 0;
        if (!FilterTargetSize(passDest, &pw, &ph)) break;
        context.SrcGrHandle = current;
        context.DestGrHandle = passDest;
        // The kernel's result does not steer the loop; only the last one is kept, for the back
        // end's finish.
        lastResult = RunKernel(&context, &p);
        lastDest = passDest;
        current = passDest;
    }
    // Reached after an early break as well, so end and finish are called once for every run. If no
    // pass got as far as its kernel, finish receives -1 for both the destination and the result.
    Graphics_Hardware_Filter_End();
    context.SrcGrHandle = source;
    context.DestGrHandle = destination;
    Graphics_Hardware_Filter_Finish(&context, lastDest, lastResult);
    // With no passes the two counts are equal at 0, so PassNum is tested separately to report -1.
    return context.PassNum > 0 && pass == context.PassNum ? 0 : -1;
}

}  // namespace

int Graphics_Filter_RunV(int isBlend, int source, int blendGraph, int destination, int ratio, int kindOrType, int x1,
                         int y1, int x2, int y2, int blendX, int blendY, int blendPosEnable, int destX, int destY,
                         va_list params)
{
    // The whole record is zeroed: the back ends and kernels never see an unset field.
    GRAPH_FILTER_CONTEXT context{};
    GRAPH_FILTER_PARAMS p{};

    // The handles.
    int sw = 0, sh = 0, dw = 0, dh = 0;
    // Sizes are fetched along with the check because the clipping below needs them.
    if (!FilterTargetSize(source, &sw, &sh) || !FilterTargetSize(destination, &dw, &dh)) return -1;
    const int target = GetDrawTarget();
    // Stays null when the current draw target is not multisampled.
    if (Graphics_IsMultiSampleGraph(target) == 1) context.TargetMultiSampleGraph = LoadedGraph(target);

    // The rectangle, the blend graph, the kind or type.
    if (x2 <= x1 || y2 <= y1) return -1;
    GRAPH_HANDLE_DATA* blendRecord = nullptr;
    if (isBlend != 0) {
        blendRecord = LoadedGraph(blendGraph);
        // The cast turns a negative type into a huge number, so one comparison rejects both ends
        // of the range; filter kinds are checked in the same way.
        if (blendRecord == nullptr || static_cast<unsigned>(kindOrType) >= GRAPH_BLEND_TYPE_COUNT) return -1;
    } else if (static_cast<unsigned>(kindOrType) >= GRAPH_FILTER_KIND_COUNT) {
        return -1;
    }

    // The ratio.
    const float blendRatio = static_cast<float>(std::clamp(ratio, 0, 255)) / 255.0f;

    // Clipping.
    FILTER_REGION g{x1, y1, x2, y2, destX, destY, blendX, blendY};
    // Nothing left after clipping counts as success, while a rectangle that was empty or inverted
    // on entry has already returned -1.
    if (!ClipFilterRegion(g, sw, sh, dw, dh)) return 0;

    // The divisor and the cut to the destination.
    int divisor = 1;
    if (isBlend == 0 && kindOrType == GRAPH_FILTER_DOWN_SCALE) {
        // Read before the other parameters because the cut to the destination depends on it. The
        // request is rounded up to 2, 4 or 8, with 8 as the limit: 0 gives 2, 3 gives 4, and 5 or
        // 100 gives 8.
        const int asked = va_arg(params, int);
        divisor = asked <= 2 ? 2 : asked <= 4 ? 4 : 8;
    }
    if (!CutFilterRegionToDestination(g, divisor, dw, dh)) return 0;

    // The context and the converted parameters.
    context.IsBlend = isBlend != 0 ? 1 : 0;
    context.KindOrType = kindOrType;
    context.SrcGrHandle = source;
    context.BlendGrHandle = isBlend != 0 ? blendGraph : -1;
    context.DestGrHandle = destination;
    context.BlendRatio = blendRatio;
    context.SrcX1 = static_cast<int>(g.X1);
    context.SrcY1 = static_cast<int>(g.Y1);
    context.SrcX2 = static_cast<int>(g.X2);
    context.SrcY2 = static_cast<int>(g.Y2);
    context.SrcDivNum = divisor;
    // The other coordinates fit an int once clipped to the graph sizes. The blend position has no
    // such bound and may have been pushed past 32 bits by the moves.
    context.BlendX = static_cast<int>(std::clamp<int64_t>(g.BX, INT32_MIN, INT32_MAX));
    context.BlendY = static_cast<int>(std::clamp<int64_t>(g.BY, INT32_MIN, INT32_MAX));
    context.BlendPosEnable = blendPosEnable;
    context.DestX = static_cast<int>(g.DX);
    context.DestY = static_cast<int>(g.DY);
    context.SrcGraph = LoadedGraph(source);
    context.DestGraph = LoadedGraph(destination);
    context.BlendGraph = blendRecord;
    va_list rest;
    // A va_list parameter may really be a pointer on platforms where va_list is an array type, so
    // its address would have the wrong type for ReadFilterParams. A local copy has the right one,
    // and continues after the divisor if that was read.
    va_copy(rest, params);
    ReadFilterParams(isBlend, kindOrType, &rest, p);
    va_end(rest);

    // The back end's preparation.
    Graphics_Hardware_Filter_Prepare(&context, &p);

    // The passes, the end and the finish.
    return RunFilterPasses(context, p, source, destination);
}

// Fills the work images for the handles now in the context. It clears the image fields without
// releasing them, so images from an earlier setup must go through Graphics_Filter_TeardownWork
// first. A negative width or height selects the source rectangle's size for both.
int Graphics_Filter_SetupWork(GRAPH_FILTER_CONTEXT* context, int blankDestination, int width, int height)
{
    if (width < 0 || height < 0) {
        width = context->SrcX2 - context->SrcX1;
        height = context->SrcY2 - context->SrcY1;
    }
    context->WorkWidth = width;
    context->WorkHeight = height;
    // Cleared before any read, so that the failure path can tell by the pixel pointers which
    // images exist.
    context->SrcBaseImage = RASTER_IMAGE{};
    context->BlendBaseImage = RASTER_IMAGE{};
    context->DestBaseImage = RASTER_IMAGE{};
    const RECT source{context->SrcX1, context->SrcY1, context->SrcX2, context->SrcY2};
    bool ok = Graphics_Filter_ReadGraph(context->SrcGrHandle, &context->SrcBaseImage, &source) == 0;
    if (ok && context->IsBlend != 0)
        ok = Graphics_Filter_ReadGraph(context->BlendGrHandle, &context->BlendBaseImage, &source) == 0;
    if (ok) {
        // A new image is enough when the kernel writes every pixel. Otherwise the destination's
        // present pixels are read, so that those the kernel leaves alone go back unchanged.
        if (blankDestination != 0) {
            ok = BaseImage_CreateARGB8(width, height, &context->DestBaseImage) == 0;
        } else {
            const RECT dest{context->DestX, context->DestY, context->DestX + width, context->DestY + height};
            ok = Graphics_Filter_ReadGraph(context->DestGrHandle, &context->DestBaseImage, &dest) == 0;
        }
    }
    if (ok) return 0;
    // A failure at any step releases the images already made, leaving the caller nothing to tear
    // down.
    for (RASTER_IMAGE* image : {&context->SrcBaseImage, &context->BlendBaseImage, &context->DestBaseImage}) {
        if (image->Pixels != nullptr) BaseImage_Release(image);
        *image = RASTER_IMAGE{};
    }
    return -1;
}

// Writes the destination image back, then frees it. The context must still hold the handle and
// position used at setup. Fields are cleared after release, so a second call does nothing, and the
// result is 0 whatever the write-back returned.
int Graphics_Filter_TeardownWork(GRAPH_FILTER_CONTEXT* context)
{
    for (RASTER_IMAGE* image : {&context->SrcBaseImage, &context->BlendBaseImage}) {
        if (image->Pixels != nullptr) BaseImage_Release(image);
        *image = RASTER_IMAGE{};
    }
    if (context->DestBaseImage.Pixels != nullptr) {
        const RECT whole{0, 0, context->WorkWidth, context->WorkHeight};
        BltBmpOrBaseImageToGraph3(&whole, context->DestX, context->DestY, context->DestGrHandle,
                                  &context->DestBaseImage, nullptr, 0, 0, 0, nullptr);
        BaseImage_Release(&context->DestBaseImage);
        context->DestBaseImage = RASTER_IMAGE{};
    }
    return 0;
}

// On success the caller owns the new image and must release it; on failure there is nothing to
// release. A null area means the whole graph, and an empty or inverted one fails.
int Graphics_Filter_ReadGraph(int graph, RASTER_IMAGE* out, const RECT* area)
{
    if (out == nullptr) return -1;
    GRAPH_HANDLE_DATA* record = LoadedGraph(graph);
    if (record == nullptr || record->Original == nullptr) return -1;
    RECT whole{0, 0, record->Width, record->Height};
    if (area == nullptr) area = &whole;
    const int width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0) return -1;
    if (BaseImage_CreateARGB8(width, height, out) != 0) return -1;
    RASTER_IMAGE locked{};
    if (record->Original->Format.Hardware != 0) {
        // Parts of the area no piece covers read as zero.
        std::memset(out->Pixels, 0, static_cast<size_t>(out->Pitch) * height);
        // A hardware graph may be spread over several texture pieces, so each one's overlap with
        // the area is copied separately.
        for (int i = 0; i < record->DrawInfoCount; ++i) {
            const GRAPH_TEXTURE_DRAW_INFO& d = record->DrawInfo[i];
            // For a piece at GraphX 256 with width 256 and an area from 200 to 300, the overlap
            // runs from 256 to 300. It is read from TextureX to TextureX + 44 and lands at x = 56
            // in the image.
            const int left = std::max<int>(d.GraphX, area->left), top = std::max<int>(d.GraphY, area->top);
            const int right = std::min<int>(d.GraphX + d.Width, area->right);
            const int bottom = std::min<int>(d.GraphY + d.Height, area->bottom);
            if (right <= left || bottom <= top) continue;
            const RECT texture{d.TextureX + (left - d.GraphX), d.TextureY + (top - d.GraphY),
                               d.TextureX + (right - d.GraphX), d.TextureY + (bottom - d.GraphY)};
            // The lock wants an index, which the pointer difference gives as long as the piece
            // belongs to this graph's own array.
            const int piece = static_cast<int>(d.Piece - record->Original->Pieces);
            // One piece is locked at a time and unlocked before the next. A failed lock discards
            // the whole image, including pieces already copied.
            if (Graphics_LockDrawTargetRect(&texture, &locked, graph, 0, 1, piece) != 0) {
                BaseImage_Release(out);
                *out = RASTER_IMAGE{};
                return -1;
            }
            BaseImage_TransferRect(0, 0, right - left, bottom - top, left - area->left, top - area->top, &locked, out);
            Graphics_UnlockDrawTarget();
        }
        return 0;
    }
    // A graph without hardware pieces is locked once, with the area given in graph coordinates.
    if (Graphics_LockDrawTargetRect(area, &locked, graph, 0, 1, 0) != 0) {
        BaseImage_Release(out);
        *out = RASTER_IMAGE{};
        return -1;
    }
    // The copy has to come before the unlock, while the locked pixels can still be read.
    BaseImage_TransferRect(0, 0, width, height, 0, 0, &locked, out);
    Graphics_UnlockDrawTarget();
    return 0;
}

// Forgets the handles without deleting what they refer to. PrevGamma becomes a NaN, which compares
// unequal to every gamma.
int Graphics_Filter_ResetCache()
{
    std::memset(&g_GraphFilterShaderHandle, 0xff, sizeof(g_GraphFilterShaderHandle));
    return 0;
}

}  // namespace ViRez
