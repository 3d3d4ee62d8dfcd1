// Direct3D 11 graph filters: each filter kind and blend type as one or two pixel-shader passes
// drawn with the simple transfer, through cached power-of-two work textures.
#pragma once

#include "graphics/VqGraphicsHardware.h"
#include "graphics/filter/VqGraphFilter.h"

namespace ViRez {

// Work textures: entry = colour-format index x 32 + size exponent x 2 + slot; each -1 or a live
// graph (registered for delete notification).
constexpr int D3D11_FILTER_WORK_FORMATS = 32;
constexpr int D3D11_FILTER_WORK_EXPONENTS = 16;
extern int g_D3D11FilterWorkTexture[D3D11_FILTER_WORK_FORMATS * 32];
// The gather textures of second images (blend graphs, gradient graphs) made of several pieces:
// entry = colour-format index x 16 + size exponent, each -1 or a live graph (delete notified).
extern int g_D3D11FilterSecondTexture[D3D11_FILTER_WORK_FORMATS * D3D11_FILTER_WORK_EXPONENTS];

// Slots of the filter resource table (g_GraphFilterShaderHandle.Shaders) used by this back end:
// the named shaders, the sixteen fixed channel-mix members and the 256 precompiled channel mixes.
enum D3D11_FILTER_SHADER_SLOT {
    D3D11_FILTER_SLOT_MONO = 0,
    D3D11_FILTER_SLOT_GAUSS = 1,        // 8, 16, 32 pixels
    D3D11_FILTER_SLOT_DOWN_SCALE = 4,   // x2, x4, x8
    D3D11_FILTER_SLOT_BRIGHT_CLIP = 7,  // less, fill less, greater, fill greater
    D3D11_FILTER_SLOT_HSB = 11,         // base, hue lock
    D3D11_FILTER_SLOT_INVERT = 13,
    D3D11_FILTER_SLOT_LEVEL = 14,
    D3D11_FILTER_SLOT_TWO_COLOR = 15,
    D3D11_FILTER_SLOT_GRADIENT_MAP = 16,  // normal, reversed
    D3D11_FILTER_SLOT_PREMUL_ALPHA = 18,
    D3D11_FILTER_SLOT_INTERP_ALPHA = 19,
    D3D11_FILTER_SLOT_BLEND = 20,  // blend types 0, 2-17 in order
    D3D11_FILTER_SLOT_RGBA_MIX_BASE = 37,
    D3D11_FILTER_SLOT_NAMED_COUNT = 38,
    D3D11_FILTER_SLOT_RGBA_MIX_FIXED = 38,  // 16: colour channel x 4 + blend alpha, then 12 + blend alpha
    D3D11_FILTER_SLOT_RGBA_MIX_TABLE = 54,  // 256
    D3D11_FILTER_SLOT_COUNT = 310,
};
// The member names of the named slots (code page 1252, all ASCII).
extern const char* const D3D11_FILTER_SHADER_NAMES[D3D11_FILTER_SLOT_NAMED_COUNT];

// The channel-mix shader choice for four selectors 0-7: the member name (or the table index for
// shaders of the precompiled table, name empty), the resource slot, whether the source and blend
// graph trade places, and the selectors the shader then sees. 0, or -1 for a selector outside 0-7.
struct D3D11_CHANNEL_MIX_CHOICE {
    char Name[32];
    int TableIndex;  // -1 unless the precompiled table serves
    int Slot;
    int Swap;
    int Selectors[4];
};
int Graphics_D3D11_Filter_ChooseChannelMix(int red, int green, int blue, int alpha, D3D11_CHANNEL_MIX_CHOICE* out);

// Deletes the filter shaders and the levels table graph of the resource table, then resets it
// (a device rebuild: the next run makes them again). 0.
int Graphics_D3D11_Filter_ReleaseShaders();

// The framing operations and the kind operations (Prepare, GetPassTargets, End, Finish, Monotone ...
// ChannelMix) are the core's Direct3D 11 filter operations, declared with the others in
// graphics/VqGraphicsHardware.h.

// A draw-valid 2^e x 2^e graph (e the smallest with 2^e >= width and height) of the colour-format
// index, cached per slot 0/1; -1 when it cannot be made or exceeds the device's texture size.
int Graphics_D3D11_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot);
// A pixel Shader handle from the filter package's member, or -1.
int Graphics_D3D11_Filter_CreateShaderByName(const char* name, int option);
// One pass of the context's source into its destination with the pixel shader; secondGraph: a
// second image other than the blend graph, or -1. 0 / -1.
int Graphics_D3D11_Filter_DrawPass(int pixelShader, GRAPH_FILTER_CONTEXT* context, int divisor, int secondGraph);

}  // namespace ViRez
