// Graph filters and blends: the engine's front (validation, clipping, parameter conversion, the
// pass loop the back ends frame), the CPU path's work images, and the kernels of the eleven
// filter kinds and eighteen blend types.
#pragma once

#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

struct GRAPH_HANDLE_DATA;

enum GRAPH_FILTER_KIND {
    GRAPH_FILTER_MONO = 0,
    GRAPH_FILTER_GAUSS = 1,
    GRAPH_FILTER_DOWN_SCALE = 2,
    GRAPH_FILTER_BRIGHT_CLIP = 3,
    GRAPH_FILTER_HSB = 4,
    GRAPH_FILTER_INVERT = 5,
    GRAPH_FILTER_LEVEL = 6,
    GRAPH_FILTER_TWO_COLOR = 7,
    GRAPH_FILTER_GRADIENT_MAP = 8,
    GRAPH_FILTER_PREMUL_ALPHA = 9,
    GRAPH_FILTER_INTERP_ALPHA = 10,
    GRAPH_FILTER_KIND_COUNT = 11,
};

enum GRAPH_BLEND_TYPE {
    GRAPH_BLEND_NORMAL = 0,
    GRAPH_BLEND_RGBA_SELECT_MIX = 1,
    GRAPH_BLEND_MULTIPLE = 2,
    GRAPH_BLEND_DIFFERENCE = 3,
    GRAPH_BLEND_ADD = 4,
    GRAPH_BLEND_SCREEN = 5,
    GRAPH_BLEND_OVERLAY = 6,
    GRAPH_BLEND_DODGE = 7,
    GRAPH_BLEND_BURN = 8,
    GRAPH_BLEND_DARKEN = 9,
    GRAPH_BLEND_LIGHTEN = 10,
    GRAPH_BLEND_SOFT_LIGHT = 11,
    GRAPH_BLEND_HARD_LIGHT = 12,
    GRAPH_BLEND_EXCLUSION = 13,
    GRAPH_BLEND_NORMAL_ALPHACH = 14,
    GRAPH_BLEND_ADD_ALPHACH = 15,
    GRAPH_BLEND_MULTIPLE_A_ONLY = 16,
    GRAPH_BLEND_PMA_MULTIPLE_A_ONLY = 17,
    GRAPH_BLEND_TYPE_COUNT = 18,
};

// The converted parameters of one run; zero-filled at the start of every run, only the member of
// the run's kind is set.
struct GRAPH_FILTER_PARAMS {
    int GaussWidth;
    float GaussStrength;
    int BrightClipCompare;
    float BrightClipThreshold;
    int BrightClipFill;
    FLOAT_COLOR BrightClipFillColor;
    int HsbHueMode;
    float HsbHue, HsbSaturation, HsbBright;
    float MonoCb, MonoCr;
    float LevelMin, LevelMax, LevelGamma, LevelAfterMin, LevelAfterMax;
    float TwoColorThreshold;
    FLOAT_COLOR TwoColorFirst, TwoColorSecond;
    int GradientMapGraph;
    int GradientMapReverse;
    int RgbaMixRed, RgbaMixGreen, RgbaMixBlue, RgbaMixAlpha;
};

// The record of one run, handed to every kernel and back-end operation.
struct GRAPH_FILTER_CONTEXT {
    int IsBlend;      // 0 filter run, 1 blend run
    int KindOrType;   // filter kind or blend type
    int SrcGrHandle;  // during a pass: the pass source
    int BlendGrHandle;
    int DestGrHandle;                // during a pass: the pass destination
    float BlendRatio;                // 0.0-1.0
    int Pass;                        // from 0
    int SrcX1, SrcY1, SrcX2, SrcY2;  // after clipping; right and bottom exclusive
    int SrcDivNum;                   // the down-scale divisor, 1 for every other kind
    int BlendX, BlendY;
    int BlendPosEnable;
    int DestX, DestY;
    int PassNum;         // set by the back end's preparation
    int UseWorkTexture;  // set by the back end's preparation
    int KernelsOnCpu;    // set by the back end's preparation: the CPU kernels run this run's passes
    int WorkWidth, WorkHeight;
    RASTER_IMAGE SrcBaseImage;  // work images; a null pixel pointer means absent
    RASTER_IMAGE BlendBaseImage;
    RASTER_IMAGE DestBaseImage;
    GRAPH_HANDLE_DATA* SrcGraph;   // records of the source, destination and blend graph, and of
    GRAPH_HANDLE_DATA* DestGraph;  // the draw target when it is a multisampled graph
    GRAPH_HANDLE_DATA* BlendGraph;
    GRAPH_HANDLE_DATA* TargetMultiSampleGraph;
};

// The filter resource table: the back ends' filter shaders (created on first use) and the levels
// gamma-table graph with the gamma it was built for. Every handle in it is registered for delete
// notification; a reset makes each one -1.
constexpr int GRAPH_FILTER_SHADER_SLOTS = 512;
struct GRAPH_FILTER_SHADER_HANDLE {
    int Shaders[GRAPH_FILTER_SHADER_SLOTS];  // the back ends' slots
    int GammaTex;                            // the levels gamma table, a 256 x 1 graph
    float PrevGamma;                         // the gamma that table was built for
};
extern GRAPH_FILTER_SHADER_HANDLE g_GraphFilterShaderHandle;

// ---- Entry ----------------------------------------------------------------------------------------
// Filters a whole graph or shadow map in place: ApplyGraphFilter(handle, kind, kind's params...).
int ApplyGraphFilter(int handle, int kind, ...);
// The engine: the source rectangle of source, filtered by a kind (blend flag 0) or blended with
// the blend graph by a type (blend flag 1), into destination at (destX, destY); the kind's or
// type's int parameters follow. 0 when every pass ran or nothing was left after clipping, else -1.
int Graphics_Filter_Run(int isBlend, int source, int blendGraph, int destination, int ratio, int kindOrType, int x1,
                        int y1, int x2, int y2, int blendX, int blendY, int blendPosEnable, int destX, int destY, ...);
int Graphics_Filter_RunV(int isBlend, int source, int blendGraph, int destination, int ratio, int kindOrType, int x1,
                         int y1, int x2, int y2, int blendX, int blendY, int blendPosEnable, int destX, int destY,
                         va_list params);
int Graphics_Filter_SetupWork(GRAPH_FILTER_CONTEXT* context, int blankDestination, int width, int height);
int Graphics_Filter_TeardownWork(GRAPH_FILTER_CONTEXT* context);
int Graphics_Filter_ReadGraph(int graph, RASTER_IMAGE* out, const RECT* area);
int Graphics_Filter_ResetCache();

// ---- Colour kernels ---------------------------------------------------------------------------
int Graphics_Filter_Monotone(GRAPH_FILTER_CONTEXT* context, float cb, float cr);
int Graphics_Filter_BrightnessClip(GRAPH_FILTER_CONTEXT* context, int compare, float threshold, int fill,
                                   const FLOAT_COLOR* fillColor);
int Graphics_Filter_HueSatBright(GRAPH_FILTER_CONTEXT* context, int hueMode, float hue, float saturation, float bright);
int Graphics_Filter_Negate(GRAPH_FILTER_CONTEXT* context);
int Graphics_Filter_Levels(GRAPH_FILTER_CONTEXT* context, float min, float max, float gamma, float afterMin,
                           float afterMax);
int Graphics_Filter_TwoColor(GRAPH_FILTER_CONTEXT* context, float threshold, const FLOAT_COLOR* first,
                             const FLOAT_COLOR* second);
int Graphics_Filter_GradientMap(GRAPH_FILTER_CONTEXT* context, int gradientGraph, int reverse);
int Graphics_Filter_ToPremultiplied(GRAPH_FILTER_CONTEXT* context);
int Graphics_Filter_FromPremultiplied(GRAPH_FILTER_CONTEXT* context);

// ---- Blur and down-scale --------------------------------------------------------------------------
int Graphics_Filter_GaussBlur(GRAPH_FILTER_CONTEXT* context, int width, float strength);
int Graphics_Filter_Shrink(GRAPH_FILTER_CONTEXT* context, int divisor);
// The blur's width class (8, 16 or 32) for a caller's width.
int Graphics_Filter_GaussWidthClass(int width);
// The cached normalised weights (width class / 2 of them) for a strength, rebuilt when needed.
const float* Graphics_Filter_GetGaussWeights(int widthClass, float strength);

// ---- Blends -------------------------------------------------------------------------------------
int Graphics_Filter_Blend(GRAPH_FILTER_CONTEXT* context);
int Graphics_Filter_ChannelMix(GRAPH_FILTER_CONTEXT* context, int red, int green, int blue, int alpha);

// ---- Pixel loops of the CPU path (over 32-bit B, G, R, A images of one size) -----------------------
// Each takes the converted, normalised values its kernel works out; tests call them directly.
void Graphics_Filter_MonotonePixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float cb, float cr);
void Graphics_Filter_BrightnessClipPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int compare, float threshold,
                                          int fill, uint32_t fillPixel);
void Graphics_Filter_HueSatBrightPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int hueMode, float h6,
                                        float saturation, float bright);
void Graphics_Filter_NegatePixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest);
void Graphics_Filter_LevelsPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float min, float max, float gamma,
                                  float afterMin, float afterMax);
void Graphics_Filter_TwoColorPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, float threshold, uint32_t first,
                                    uint32_t second);
void Graphics_Filter_GradientMapPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, const uint32_t* table);
void Graphics_Filter_ToPremultipliedPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest);
void Graphics_Filter_FromPremultipliedPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest);
void Graphics_Filter_GaussBlurPixels(const RASTER_IMAGE* source, RASTER_IMAGE* temp, RASTER_IMAGE* dest, int widthClass,
                                     const float* weights);
void Graphics_Filter_ShrinkPixels(const RASTER_IMAGE* source, RASTER_IMAGE* dest, int divisor);
void Graphics_Filter_BlendPixels(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest, int type,
                                 float ratio);
void Graphics_Filter_ChannelMixPixels(const RASTER_IMAGE* source, const RASTER_IMAGE* blend, RASTER_IMAGE* dest,
                                      int red, int green, int blue, int alpha);
// A FLOAT_COLOR as a pixel: each component x 255, truncated, clamped; bytes B, G, R, A.
uint32_t Graphics_Filter_PackFloatColor(const FLOAT_COLOR* color);

}  // namespace ViRez
