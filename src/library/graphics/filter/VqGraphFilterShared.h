// What both device back ends' filter passes share: the filter resource table's slots and shader
// member names, the channel-mix shader choice, the cached power-of-two work textures, the shader
// of a named slot created on first use, the pass targets, rectangles and final copy of a run.
#pragma once

#include "PlatformWin32.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterPixels.h"

namespace ViRez {

struct ARCHIVE;
struct GRAPH_HANDLE_DATA;
struct SHADOWMAP_HANDLE_DATA;

// Work textures: entry = colour-format index x 32 + size exponent x 2 + slot; each -1 or a live
// graph (registered for delete notification).
constexpr int GRAPH_FILTER_WORK_FORMATS = 32;
constexpr int GRAPH_FILTER_WORK_EXPONENTS = 16;
extern int g_GraphFilterWorkTexture[GRAPH_FILTER_WORK_FORMATS * 32];
// The gather textures of second images (blend graphs, gradient graphs) made of several pieces:
// entry = colour-format index x 16 + size exponent, each -1 or a live graph (delete notified).
extern int g_GraphFilterSecondTexture[GRAPH_FILTER_WORK_FORMATS * GRAPH_FILTER_WORK_EXPONENTS];

// Slots of the filter resource table (g_GraphFilterShaderHandle.Shaders): the named shaders, the
// sixteen fixed channel-mix members, the 256 precompiled channel mixes, and the two colour-space
// halves of hue-saturation-brightness that the Direct3D 9 shaders take in two passes.
enum GRAPH_FILTER_SHADER_SLOT {
    GRAPH_FILTER_SLOT_MONO = 0,
    GRAPH_FILTER_SLOT_GAUSS = 1,        // 8, 16, 32 pixels
    GRAPH_FILTER_SLOT_DOWN_SCALE = 4,   // x2, x4, x8
    GRAPH_FILTER_SLOT_BRIGHT_CLIP = 7,  // less, fill less, greater, fill greater
    GRAPH_FILTER_SLOT_HSB = 11,         // base, hue lock
    GRAPH_FILTER_SLOT_INVERT = 13,
    GRAPH_FILTER_SLOT_LEVEL = 14,
    GRAPH_FILTER_SLOT_TWO_COLOR = 15,
    GRAPH_FILTER_SLOT_GRADIENT_MAP = 16,  // normal, reversed
    GRAPH_FILTER_SLOT_PREMUL_ALPHA = 18,
    GRAPH_FILTER_SLOT_INTERP_ALPHA = 19,
    GRAPH_FILTER_SLOT_BLEND = 20,  // blend types 0, 2-17 in order
    GRAPH_FILTER_SLOT_RGBA_MIX_BASE = 37,
    GRAPH_FILTER_SLOT_HSB_TO_HSB = 38,  // RGB to HSB, then HSB to RGB
    GRAPH_FILTER_SLOT_NAMED_COUNT = 40,
    GRAPH_FILTER_SLOT_RGBA_MIX_FIXED = 40,  // 16: colour channel x 4 + blend alpha, then 12 + blend alpha
    GRAPH_FILTER_SLOT_RGBA_MIX_TABLE = 56,  // 256
    GRAPH_FILTER_SLOT_COUNT = 312,
};
static_assert(GRAPH_FILTER_SLOT_COUNT <= GRAPH_FILTER_SHADER_SLOTS, "filter resource table too small");
// The slots of the kinds' choices: the blur of a width class (16, 32; any other takes 8) and its
// number of weights, the shrink of a factor (4, 8; any other takes 2) and its divisor, the
// brightness clip (compare 5 greater, any other less; with or without fill), a blend type (0, 2-17).
constexpr int Graphics_Filter_GaussSlot(int widthClass)
{
    return GRAPH_FILTER_SLOT_GAUSS + (widthClass == 16 ? 1 : widthClass == 32 ? 2 : 0);
}
constexpr int Graphics_Filter_GaussTaps(int widthClass) { return widthClass == 16 ? 8 : widthClass == 32 ? 16 : 4; }
constexpr int Graphics_Filter_ShrinkSlot(int factor)
{
    return GRAPH_FILTER_SLOT_DOWN_SCALE + (factor == 4 ? 1 : factor == 8 ? 2 : 0);
}
constexpr int Graphics_Filter_ShrinkDivisor(int factor) { return factor == 4 || factor == 8 ? factor : 2; }
constexpr int Graphics_Filter_BrightClipSlot(int compare, int withFill)
{
    return GRAPH_FILTER_SLOT_BRIGHT_CLIP + (compare == 5 ? 2 : 0) + (withFill != 0 ? 1 : 0);
}
constexpr int Graphics_Filter_BlendSlot(int type) { return GRAPH_FILTER_SLOT_BLEND + (type == 0 ? 0 : type - 1); }
// The member names of the named slots (code page 1252, all ASCII).
extern const char* const GRAPH_FILTER_SHADER_NAMES[GRAPH_FILTER_SLOT_NAMED_COUNT];

// The channel-mix shader choice for four selectors 0-7: the member name (or the table index for
// shaders of the precompiled table, name empty), the resource slot, whether the source and blend
// graph trade places, and the selectors the shader then sees. 0, or -1 for a selector outside 0-7.
struct GRAPH_CHANNEL_MIX_CHOICE {
    char Name[32];
    int TableIndex;  // -1 unless the precompiled table serves
    int Slot;
    int Swap;
    int Selectors[4];
};
int Graphics_Filter_ChooseChannelMix(int red, int green, int blue, int alpha, GRAPH_CHANNEL_MIX_CHOICE* out);

// The size exponent of a 2^e square work texture for width x height; -1 (logged) past the
// table's sizes or the device's limit.
int Graphics_Filter_WorkExponent(int width, int height);
// The live graph of a work-texture table entry, or a new draw-valid 2^e square one of the
// colour-format index registered there; -1 (logged) when it cannot be made.
int Graphics_Filter_WorkTextureAt(int& entry, int formatIndex, int e);
// A draw-valid 2^e x 2^e graph (e the smallest with 2^e >= width and height) of the colour-format
// index, cached per slot 0/1; -1 when it cannot be made or exceeds the device's texture size.
int Graphics_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot);

// The shader of a named slot, made by the back end's `create` (member name, option) on first use
// and registered for delete notification; -1 after logging `failure` with the name.
int Graphics_Filter_NamedShader(int slot, int (*create)(const char* name, int option),
                                const char16_t* failure = u"フィルター用シェーダーの作成に失敗しました %s");
// The shader of a channel-mix choice, made on first use: from the precompiled table's code (tableCode,
// tableSize) or by the back end's `create` by name; -1 after logging.
int Graphics_Filter_ChannelMixShader(const GRAPH_CHANNEL_MIX_CHOICE& choice, const void* tableCode, int tableSize,
                                     int (*create)(const char* name, int option));
// A pixel shader made from a member of an open filter package (names in code page 1252); -1 when
// the package has no such member or its image cannot be read.
int Graphics_Filter_PackageShader(ARCHIVE* package, const char* name, int option);
// Logs a failure text whose %s is an ASCII member name.
void Graphics_Filter_LogShaderFailure(const char16_t* failure, const char* name);

// Deletes the filter shaders and the levels table graph of the resource table, then resets it
// (a device rebuild: the next run makes them again). 0.
int Graphics_Filter_ReleaseShaders();

// The pass's source rectangle in the source's graph coordinates: a later pass reads what the
// earlier one (whose output was prevOutput) wrote at the destination point.
RECT Graphics_Filter_PassSourceRect(const GRAPH_FILTER_CONTEXT* context, int prevOutput);
// The end of a run with shaders: the last output's rectangle at the destination point copied into
// the destination, unless the last pass drew nothing, failed, or wrote the destination itself
// (a run in place that went through a work texture still copies). 0.
int Graphics_Filter_FinishCopy(GRAPH_FILTER_CONTEXT* context, int passDest, int kernelResult, bool drawn);
// After a filter wrote `written` of a graph that a device restore reloads from its picture: the
// pass target's pixels there, over the rest of the picture (a file or encoded picture decoded as the
// restore decodes it), become its picture. When the picture cannot be read again the graph keeps it,
// and the log says that a restore will lose the filter's result.
void Graphics_Filter_KeepPixels(int graph, int passDest, const RECT& written);

// The layout of a pass's image, as both back ends see it: a graph's first texture piece or a
// shadow map's texture.
struct GRAPH_FILTER_IMAGE {
    int TextureWidth, TextureHeight;
    int OffsetX, OffsetY;  // graph (0, 0) in the texture
    int FormatIndex;
    int IsGraph;
    int DrawValid;      // set by the back end (its draw target must exist too)
    int Gather;         // a graph of several pieces, or whose first piece starts elsewhere
    int Width, Height;  // the graph's (or map's) size
};
// The layout of a hardware graph with pieces (DrawValid from its format); false for anything else.
bool Graphics_Filter_GraphImage(const GRAPH_HANDLE_DATA* graph, GRAPH_FILTER_IMAGE* out);
// The layout of a shadow map of the colour-format index.
void Graphics_Filter_MapImage(const SHADOWMAP_HANDLE_DATA* map, int formatIndex, GRAPH_FILTER_IMAGE* out);
// The image's texture size as the graph's surface reports it (kept as it is when the handle has none).
void Graphics_Filter_SurfaceSize(int handle, GRAPH_FILTER_IMAGE* image);
// The texel-centre bounds of a rectangle of the image (graph coordinates), in its texture's uv.
void Graphics_Filter_CentreBounds(const GRAPH_FILTER_IMAGE& image, const RECT& r, float* out);
RECT Graphics_Filter_OffsetRect(RECT r, int dx, int dy);
// The work texture into which a second image made of several pieces is gathered; -1 when none fits.
int Graphics_Filter_SecondWorkTexture(const GRAPH_FILTER_IMAGE& image);

// Where a pass reads and writes (the pass-target rules of both back ends): Gather, the source (a
// graph of several pieces on pass 0, or a shadow map filtered in place) is first drawn into a work
// texture of its full size at GatherSlot; WorkOutput, the pass writes a work texture of
// OutputWidth x OutputHeight at OutputSlot instead of the destination.
struct GRAPH_FILTER_PASS_PLAN {
    int Gather, GatherSlot;
    int WorkOutput, OutputSlot, OutputWidth, OutputHeight;
};
void Graphics_Filter_PlanPass(const GRAPH_FILTER_CONTEXT* context, int current, const GRAPH_FILTER_IMAGE& source,
                              const GRAPH_FILTER_IMAGE& dest, bool originalIsGraph, GRAPH_FILTER_PASS_PLAN* plan);

// A back end's pass images: SURFACE is its GRAPH_FILTER_IMAGE with the device objects a pass draws
// with; GetSurface finds a live graph's or shadow map's (false for anything else); CopyToWork
// brings an image whole into a work texture at its own coordinates (out: the work texture as the
// surface to read, sized as the image; false when it cannot). The back end's functions are
// template arguments, so that a pass calls them directly.

// The targets of one pass (the graphics core's context holds the run's source and destination):
// *source in and out, the image the pass reads (a gathered source becomes its work texture);
// *passDest out, the destination or a work texture. Without shaders for the run the pass writes
// the destination and nothing else is done. -1 for null arguments, a source or destination that
// is neither a live graph nor a shadow map, or a work texture that cannot be made or filled.
template <class SURFACE, bool (*GetSurface)(int, SURFACE*), bool (*CopyToWork)(int, int, SURFACE*)>
int Graphics_Filter_ApplyPassPlan(GRAPH_FILTER_CONTEXT* context, int* source, int* passDest)
{
    if (context == nullptr || source == nullptr || passDest == nullptr) return -1;
    SURFACE src{}, dest{};
    if (!GetSurface(*source, &src) || !GetSurface(context->DestGrHandle, &dest)) return -1;
    if (!Graphics_ShadersUsable(context)) {
        *passDest = context->DestGrHandle;
        return 0;
    }
    SURFACE original{};
    const bool originalIsGraph = GetSurface(context->SrcGrHandle, &original) && original.IsGraph != 0;
    GRAPH_FILTER_PASS_PLAN plan;
    Graphics_Filter_PlanPass(context, *source, src, dest, originalIsGraph, &plan);
    int current = *source;
    if (plan.Gather != 0) {
        // The image brought whole into one work texture of its full size.
        const int gather = Graphics_Filter_GetWorkTexture(dest.FormatIndex, src.Width, src.Height, plan.GatherSlot);
        SURFACE target{};
        if (!CopyToWork(current, gather, &target)) return -1;
        current = gather;
    }
    int output = context->DestGrHandle;
    if (plan.WorkOutput != 0) {
        output = Graphics_Filter_GetWorkTexture(dest.FormatIndex, plan.OutputWidth, plan.OutputHeight, plan.OutputSlot);
        if (output < 0) return -1;
    }
    *source = current;
    *passDest = output;
    return 0;
}

// The handle a pass reads a second image (blend graph, gradient graph, table) from, with its
// surface: the image itself, or, for a graph of several pieces or at an offset in its texture,
// its pieces brought into the second image's work texture. -1 when it is not live or cannot be
// brought together.
template <class SURFACE, bool (*GetSurface)(int, SURFACE*), bool (*CopyToWork)(int, int, SURFACE*)>
int Graphics_Filter_SecondImage(int handle, SURFACE* out)
{
    if (!GetSurface(handle, out)) return -1;
    if (out->IsGraph == 0 || out->Gather == 0) return handle;
    const int work = Graphics_Filter_SecondWorkTexture(*out);
    return CopyToWork(handle, work, out) ? work : -1;
}

// The rectangles of one pass in texels of the textures: where it reads the source (the pass's
// source rectangle, which a shrink spreads over the divided size) and where it writes the
// destination (at the destination point, the size divided).
void Graphics_Filter_PassRects(const GRAPH_FILTER_CONTEXT* context, int prevOutput, int divisor,
                               const GRAPH_FILTER_IMAGE& source, const GRAPH_FILTER_IMAGE& dest, RECT* sourceRect,
                               RECT* destRect);
// The picture a pass reads, in the source's graph coordinates: the run's source (a graph's or
// shadow map's own area; a graph gathered into a work texture at its corner), or, for a later
// pass, what the earlier one wrote at the destination point with the rows below it down to the
// texture's bottom.
RECT Graphics_Filter_PassPicture(const GRAPH_FILTER_CONTEXT* context, int prevOutput, const GRAPH_FILTER_IMAGE& source);
// The second image of a pass: secondGraph when given, else the blend graph of a blend, else -1.
int Graphics_Filter_SecondHandle(const GRAPH_FILTER_CONTEXT* context, int secondGraph);
// Where a pass reads its second image, in texels of its texture: the whole of it, spread over the
// drawn rectangle, or, for the blend graph with the blend-position flag set, the source
// rectangle's size at the blend position.
RECT Graphics_Filter_SecondRect(const GRAPH_FILTER_CONTEXT* context, int secondGraph, const GRAPH_FILTER_IMAGE& second);

// Constants both back ends send alike (float4 groups).
void Graphics_Filter_MonotoneConstants(float cb, float cr, float out[8]);
void Graphics_Filter_BrightnessClipConstants(float threshold, const FLOAT_COLOR* fillColor, float out[12]);
void Graphics_Filter_HueSatBrightConstants(float hue6, float saturation, float bright, float out[12]);
// (min, 1 / (max - min) or -1, output min, output max), then the same in whole bytes (min, range,
// output min, output range).
void Graphics_Filter_LevelsConstants(float min, float max, float afterMin, float afterMax, float out[8]);
void Graphics_Filter_TwoColorConstants(float threshold, const FLOAT_COLOR* first, const FLOAT_COLOR* second,
                                       float out[12]);
// The gradient map's constants: the luminance weights, (x, y, width, 0) of the gradient graph in
// its texture, (1 / texture width, 1 / texture height, 0, 0).
void Graphics_Filter_GradientMapConstants(const GRAPH_FILTER_IMAGE& gradient, float out[12]);
// The blur's 16 sample offsets of a pass in uv (x for pass 0, y for pass 1), written as pairs
// every `stride` floats.
void Graphics_Filter_GaussOffsets(int pass, int textureWidth, int textureHeight, float* out, int stride);
// The shrink's 1, 4 or 16 sample offsets in uv (none for factor 2), pairs every `stride` floats.
void Graphics_Filter_ShrinkOffsets(int divisor, int textureWidth, int textureHeight, float* out, int stride);

}  // namespace ViRez
