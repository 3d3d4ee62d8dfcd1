// Direct3D 11 graph filters: each filter kind and blend type as one or two pixel-shader passes
// drawn with the simple transfer, through cached power-of-two work textures.
#pragma once

#include "graphics/VqGraphicsHardware.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/filter/VqGraphFilterShared.h"

namespace ViRez {

// The framing operations (Begin, also called Prepare by the graphics core; PreparePass, also called
// GetPassTargets; End, Finish) and the kind operations (Monotone ... ChannelMix) are the core's
// Direct3D 11 filter operations, declared with the others in graphics/VqGraphicsHardware.h.

// A draw-valid 2^e x 2^e graph (e the smallest with 2^e >= width and height) of the colour-format
// index, cached per slot 0/1; -1 when it cannot be made or exceeds the device's texture size.
int Graphics_D3D11_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot);
// A pixel Shader handle from the filter package's member, or -1.
int Graphics_D3D11_Filter_CreateShaderByName(const char* name, int option);
// One pass of the context's source into its destination with the pixel shader; secondGraph: a
// second image other than the blend graph, or -1. 0 / -1.
int Graphics_D3D11_Filter_DrawPass(int pixelShader, GRAPH_FILTER_CONTEXT* context, int divisor, int secondGraph);

}  // namespace ViRez
