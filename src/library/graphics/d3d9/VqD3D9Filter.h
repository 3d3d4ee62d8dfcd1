// Direct3D 9 graph filters: the framing of a filter run (pass count and work flag, the draw
// settings a pass disturbs saved at the start and restored at the end, the pass targets) and the
// pass-count table. Without programmable shaders the graphics core runs every kind on the CPU
// between this framing, one pass into the destination.
#pragma once

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/filter/VqGraphFilter.h"

namespace ViRez {

// The draw settings of the filter in progress, kept by its start and put back by its end.
struct D3D9_FILTER_DRAW_SETTINGS {
    int Saved;                                                     // a start kept them and no end restored them yet
    IDirect3DSurface9* RenderTargets[DEVICE_RENDER_TARGET_SLOTS];  // not referenced
    IDirect3DSurface9* DepthStencil;                               // referenced, released by the restore
    int DepthBuffer3D;
    int BlendMode, BlendParam;
    int Interpolation;
    int AlphaTestMode, AlphaTestRef;
    int Fog;
    int Lighting;
};
extern D3D9_FILTER_DRAW_SETTINGS g_D3D9FilterDrawSettings;

// Passes of a filter kind (0-10) or blend (isBlend): 2 for the Gaussian blur and for
// hue-saturation-brightness without hue lock (hueMode 0), else 1.
int Graphics_D3D9_Filter_PassCount(int isBlend, int kind, int hueMode);
// Keeps the render targets (slots 1 and up unbound), the depth-stencil surface (none set), the 3D
// depth switch, blend mode and parameter, interpolation, alpha test, fog and lighting, then sets
// what a pass draws with: no 3D depth, blend mode 14 at 255, bilinear sampling, the alpha test
// always passing, no fog, no lighting. 0, -1 without a device.
int Graphics_D3D9_Filter_SaveDrawSettings(D3D9_FILTER_DRAW_SETTINGS* saved);
// The kept settings back: depth-stencil surface, render targets, the draw area's viewport, then
// lighting, fog, alpha test, interpolation, blend mode and the 3D depth switch. 0 (nothing to do
// when nothing is kept).
int Graphics_D3D9_Filter_RestoreDrawSettings(D3D9_FILTER_DRAW_SETTINGS* saved);

// The user shader bindings a kind disturbs, kept around its pass: the vertex and pixel shaders and
// the first shader textures (4, or 8 for kinds with a second image).
struct GRAPHICS_FILTER_SHADER_SAVE {
    int VertexShader, PixelShader;
    int Textures[8];
    int Count;
};
// The kept shader textures (none for an empty slot), vertex shader and pixel shader back. 0.
int Graphics_D3D9_Filter_RestoreShaderBindings(const GRAPHICS_FILTER_SHADER_SAVE* save);

// The framing operations (Begin, also called Prepare by the graphics core; PreparePass, also called
// GetPassTargets; End, Finish) and the kind operations (Monotone ... ChannelMix) are the core's
// Direct3D 9 filter operations, declared with the others in graphics/VqGraphicsHardware.h.

// A draw-valid 2^e x 2^e work graph of the colour-format index (shared table, slot 0/1), or -1.
int Graphics_D3D9_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot);
// A pixel Shader handle from the filter package's member, or -1.
int Graphics_D3D9_Filter_CreateShaderByName(const char* name, int option);
// One pass of the context's source into its destination with the selected user pixel shader
// (the source as shader texture 0, the blend graph as 1 for blends); the output rectangle is the
// source's divided by the divisor. 0 / -1.
int Graphics_D3D9_Filter_DrawPass(GRAPH_FILTER_CONTEXT* context, int divisor);

}  // namespace ViRez
