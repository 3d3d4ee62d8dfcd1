// Direct3D 9 graph filters: the run's framing around the graphics core's passes (pass count and
// work flag, the pass targets) and the draw settings a pass disturbs, kept at the start of a run
// and restored at its end.
#include "graphics/d3d9/VqD3D9Filter.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Mask.h"

namespace ViRez {

D3D9_FILTER_DRAW_SETTINGS g_D3D9FilterDrawSettings;

namespace {

constexpr int kPassCount[GRAPH_FILTER_KIND_COUNT] = {1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1};
constexpr int kAlphaTestAlways = 8;
constexpr int kBilinear = 1;

bool LiveImage(int handle)
{
    return Graphics_GetGraphRecord(handle, 0) != nullptr || Graphics_GetShadowMapRecord(handle, 0) != nullptr;
}

}  // namespace

int Graphics_D3D9_Filter_PassCount(int isBlend, int kind, int hueMode)
{
    if (isBlend != 0 || kind < 0 || kind >= GRAPH_FILTER_KIND_COUNT) return 1;
    if (kind == GRAPH_FILTER_HSB && hueMode == 1) return 1;
    return kPassCount[kind];
}

int Graphics_D3D9_Filter_SaveDrawSettings(D3D9_FILTER_DRAW_SETTINGS* saved)
{
    if (saved == nullptr || D3D9API_Device_IsCreated() == 0) return -1;
    Graphics_D3D9_Filter_RestoreDrawSettings(saved);  // a run that never ended gives its settings back first
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    const DRAW_STATE& d = g_DrawState;
    Graphics_FlushPendingDraws();
    for (int slot = 0; slot < D3D9_RENDER_TARGET_SLOTS; ++slot) saved->RenderTargets[slot] = c.RenderTargets[slot];
    for (int slot = 1; slot < D3D9_RENDER_TARGET_SLOTS; ++slot)
        if (c.RenderTargets[slot] != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
    saved->DepthBuffer3D = d.Depth3D[0];
    saved->BlendMode = d.BlendMode;
    saved->BlendParam = d.BlendParam;
    saved->Interpolation = d.Interpolation;
    saved->AlphaTestMode = d.AlphaTestMode;
    saved->AlphaTestRef = d.AlphaTestRef;
    saved->Fog = d.FogEnable;
    saved->Lighting = d.LightingOff == 0 ? 1 : 0;
    saved->Saved = 1;
    EnableDepthBuffer3D(0);
    SetBlendMode(14, 255);
    SetDrawInterpolation(kBilinear);
    SetAlphaTestCompare(kAlphaTestAlways, 0);
    EnableFog(0);
    EnableLighting(0);
    saved->DepthStencil = nullptr;
    if (FAILED(D3D9API_Device_GetDepthStencilSurface(&saved->DepthStencil))) saved->DepthStencil = nullptr;
    D3D9API_Device_SetDepthStencilSurface(nullptr);
    return 0;
}

int Graphics_D3D9_Filter_RestoreDrawSettings(D3D9_FILTER_DRAW_SETTINGS* saved)
{
    if (saved == nullptr || saved->Saved == 0) return 0;
    saved->Saved = 0;
    if (D3D9API_Device_IsCreated() != 0) {
        Graphics_FlushPendingDraws();
        if (saved->DepthStencil != nullptr) D3D9API_Device_SetDepthStencilSurface(saved->DepthStencil);
        for (int slot = 0; slot < D3D9_RENDER_TARGET_SLOTS; ++slot)
            if (slot != 0 || saved->RenderTargets[0] != nullptr)
                Graphics_D3D9_DeviceState_SetRenderTarget(saved->RenderTargets[slot], slot);
        Graphics_D3D9_Mask_SetDrawAreaViewport();
    }
    if (saved->DepthStencil != nullptr) D3D9API_Object_Release(saved->DepthStencil);
    saved->DepthStencil = nullptr;
    EnableLighting(saved->Lighting);
    EnableFog(saved->Fog);
    SetAlphaTestCompare(saved->AlphaTestMode, saved->AlphaTestRef);
    SetDrawInterpolation(saved->Interpolation);
    SetBlendMode(saved->BlendMode, saved->BlendParam);
    EnableDepthBuffer3D(saved->DepthBuffer3D);
    return 0;
}

int Graphics_D3D9_Filter_Prepare(GRAPH_FILTER_CONTEXT* context, GRAPH_FILTER_PARAMS* params)
{
    if (context == nullptr) return -1;
    const int hueMode = params != nullptr ? params->HsbHueMode : 0;
    context->PassNum = Graphics_D3D9_Filter_PassCount(context->IsBlend, context->KindOrType, hueMode);
    context->UseWorkTexture = 1;
    // Filter passes in shaders need the filter shaders of the package, which holds none: every run
    // takes the CPU kernels, one pass into the destination, with or without programmable shaders.
    context->PassNum = 1;
    if (D3D9API_Device_IsCreated() == 0) return 0;
    if (g_D3D9InScene == 0) {
        D3D9API_Device_BeginScene();
        g_D3D9InScene = 1;
    }
    Graphics_D3D9_Filter_SaveDrawSettings(&g_D3D9FilterDrawSettings);
    return 0;
}

int Graphics_D3D9_Filter_GetPassTargets(GRAPH_FILTER_CONTEXT* context, int* source, int* passDest)
{
    if (context == nullptr || source == nullptr || passDest == nullptr) return -1;
    if (!LiveImage(*source) || !LiveImage(context->DestGrHandle)) return -1;
    // The core's kernels write the destination in one pass.
    *passDest = context->DestGrHandle;
    return 0;
}

int Graphics_D3D9_Filter_End() { return Graphics_D3D9_Filter_RestoreDrawSettings(&g_D3D9FilterDrawSettings); }

int Graphics_D3D9_Filter_Finish(GRAPH_FILTER_CONTEXT* /*context*/, int /*passDest*/, int /*kernelResult*/)
{
    // The copy of a work texture's result into the destination belongs to the shader passes.
    return 0;
}

}  // namespace ViRez
