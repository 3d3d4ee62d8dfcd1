// Direct3D 9 graph filters: each kind and blend type as one or two passes drawn through the user
// shader path (the filter's pixel shader as the user pixel shader, its constants in layer 1 of the
// shader-constant cache), with the draw settings a pass disturbs kept at the start of a run and
// restored at its end. A pass whose shader cannot be made is skipped.
#include "graphics/d3d9/VqD3D9Filter.h"

#include <algorithm>

#include "file/VqArchive_Reader.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Draw.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Mask.h"
#include "graphics/d3d9/VqD3D9Present.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "graphics/filter/VqGraphFilterShared.h"
#include "handle/VqHandle.h"

namespace ViRez {

D3D9_FILTER_DRAW_SETTINGS g_D3D9FilterDrawSettings;

namespace {

constexpr int kPassCount[GRAPH_FILTER_KIND_COUNT] = {1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1};
constexpr int kAlphaTestAlways = 8;
constexpr int kBilinear = 1;

constexpr int kPoint = 0;
constexpr int kTransparent = 1;  // draw flag: the texture's alpha is drawn

// A pass's image: a graph's first texture piece or a shadow map's texture.
struct FILTER_SURFACE : GRAPH_FILTER_IMAGE {
    IDirect3DSurface9* Target;      // what a pass draws into: the multisample surface or level 0
    D3D9_TEXTURE_OBJECTS* Objects;  // a graph's first piece, else null
};

// What the run's preparation found, for the passes and the finish.
struct D3D9_FILTER_RUN {
    int PrevOutput;  // the last pass's output (a work texture or the destination), -1 before
    int FinalDest;   // the run's destination
    int Passes;      // passes drawn with shaders this run
};
D3D9_FILTER_RUN g_Run{-1, -1, 0};

bool GetSurface(int handle, FILTER_SURFACE* out)
{
    *out = FILTER_SURFACE{};
    if (GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(handle, 0)) {
        if (!Graphics_Filter_GraphImage(graph, out)) return false;
        D3D9_TEXTURE_OBJECTS* objects = Graphics_D3D9_PieceObjects(&graph->Original->Pieces[0]);
        if (objects == nullptr || objects->Texture == nullptr) return false;
        out->Objects = objects;
        out->Target = objects->MultisampleSurface != nullptr ? objects->MultisampleSurface : objects->Surfaces[0];
        out->DrawValid = out->DrawValid != 0 && out->Target != nullptr ? 1 : 0;
        return true;
    }
    if (SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0)) {
        const D3D9_SHADOWMAP_OBJECTS* objects = map->Data != nullptr ? Graphics_D3D9_ShadowMapObjects(map) : nullptr;
        if (objects == nullptr || objects->Texture == nullptr) return false;
        Graphics_Filter_MapImage(map, objects->ColorFormatIndex, out);
        out->Target = objects->Surface;
        out->DrawValid = out->Target != nullptr ? 1 : 0;
        return true;
    }
    return false;
}

// Binds the surface as render target 0 with a viewport over the whole of it.
void BindTarget(const FILTER_SURFACE& target)
{
    Graphics_FlushPendingDraws();
    Graphics_D3D9_DeviceState_SetRenderTarget(target.Target, 0);
    Graphics_D3D9_DeviceState_SetViewportRect(0, 0, target.TextureWidth, target.TextureHeight);
}

// After drawing into the surface: a multisampled graph's picture resolved into its texture, so
// that it can be sampled and read.
void ResolveTarget(const FILTER_SURFACE& target)
{
    Graphics_FlushPendingDraws();
    if (target.Objects == nullptr || target.Objects->MultisampleSurface == nullptr) return;
    Graphics_D3D9_Device_EndSceneForTargets();
    Graphics_D3D9_Graph_ResolveMultiSample(target.Objects, 0);
}

// Copies an image into the work texture at its own coordinates; out: the work texture as the
// surface to read, sized as the image. A graph's pieces are drawn at their places in the graph,
// each from its own texture as a textured strip with its alpha (the run's copy blend), so that
// every byte arrives as it is; a shadow map's texture is copied on the device into the work
// texture of its own format. False when there is no work texture or it is too small.
bool CopyToWork(int handle, int work, FILTER_SURFACE* out)
{
    FILTER_SURFACE image{}, target{};
    if (work < 0 || !GetSurface(handle, &image) || !GetSurface(work, &target) || target.IsGraph == 0 ||
        target.Target == nullptr || image.Width > target.TextureWidth || image.Height > target.TextureHeight)
        return false;
    if (GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(handle, 0)) {
        BindTarget(target);
        for (int i = 0; i < graph->DrawInfoCount; ++i) {
            const GRAPH_TEXTURE_DRAW_INFO& piece = graph->DrawInfo[i];
            if (piece.Piece == nullptr) continue;
            const RECT from{piece.TextureX, piece.TextureY, piece.TextureX + piece.Width,
                            piece.TextureY + piece.Height};
            const RECT to{piece.GraphX, piece.GraphY, piece.GraphX + piece.Width, piece.GraphY + piece.Height};
            VERTEX2D v[4];
            Graphics_D3D9_RectStripVertices(from, piece.Piece->TextureWidth, piece.Piece->TextureHeight, to, v);
            if (Graphics_D3D9_DrawTexturedVerticesDirect(v, 4, D3DPT_TRIANGLESTRIP, graph, kTransparent, i) != 0)
                return false;
        }
    } else {
        const RECT whole{0, 0, image.Width, image.Height};
        if (image.Target == nullptr || image.FormatIndex != target.FormatIndex) return false;
        Graphics_FlushPendingDraws();
        if (FAILED(D3D9API_Device_StretchRect(image.Target, &whole, target.Target, &whole, D3DTEXF_POINT)))
            return false;
    }
    ResolveTarget(target);
    target.Width = image.Width;
    target.Height = image.Height;
    *out = target;
    return true;
}

int SecondImage(int handle, FILTER_SURFACE* out)
{
    return Graphics_Filter_SecondImage<FILTER_SURFACE, GetSurface, CopyToWork>(handle, out);
}

void SaveShaderBindings(GRAPHICS_FILTER_SHADER_SAVE* save, int count)
{
    const DRAW_STATE& d = g_DrawState;
    save->VertexShader = d.VertexShader;
    save->PixelShader = d.PixelShader;
    save->Count = std::clamp(count, 0, 8);
    for (int i = 0; i < save->Count; ++i) save->Textures[i] = d.ShaderTextures[i];
}

}  // namespace

int Graphics_D3D9_Filter_RestoreShaderBindings(const GRAPHICS_FILTER_SHADER_SAVE* save)
{
    if (save == nullptr) return -1;
    for (int i = 0; i < save->Count; ++i)
        if (SelectShaderTexture(i, save->Textures[i] != 0 ? save->Textures[i] : -1) != 0) SelectShaderTexture(i, -1);
    SelectVertexShader(save->VertexShader);
    SelectPixelShader(save->PixelShader);
    return 0;
}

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
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot) saved->RenderTargets[slot] = c.RenderTargets[slot];
    for (int slot = 1; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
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
        for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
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

// ---- Work textures and shaders ------------------------------------------------------------------

int Graphics_D3D9_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot)
{
    return Graphics_Filter_GetWorkTexture(formatIndex, width, height, slot);
}

int Graphics_D3D9_Filter_CreateShaderByName(const char* name, int option)
{
    D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    if (name == nullptr || code.Open.load() == 0) return -1;
    return Graphics_Filter_PackageShader(&code.FilterArchive, name, option);
}

// ---- The run ----------------------------------------------------------------------------------------

// Also called Graphics_D3D9_Filter_Prepare by the graphics core.
int Graphics_D3D9_Filter_Begin(GRAPH_FILTER_CONTEXT* context, GRAPH_FILTER_PARAMS* params)
{
    if (context == nullptr) return -1;
    g_Run = D3D9_FILTER_RUN{-1, -1, 0};
    const int hueMode = params != nullptr ? params->HsbHueMode : 0;
    context->PassNum = Graphics_D3D9_Filter_PassCount(context->IsBlend, context->KindOrType, hueMode);
    context->UseWorkTexture = 1;
    if (D3D9API_Device_IsCreated() == 0) return 0;
    // A gradient graph that is the draw target is sampled: its multisampled picture goes into its texture.
    if (context->IsBlend == 0 && context->KindOrType == GRAPH_FILTER_GRADIENT_MAP && params != nullptr &&
        params->GradientMapGraph == GetDrawTarget()) {
        GRAPH_HANDLE_DATA* gradient = Graphics_GetGraphRecord(params->GradientMapGraph, 0);
        D3D9_TEXTURE_OBJECTS* objects = gradient != nullptr ? Graphics_D3D9_GraphObjects(gradient) : nullptr;
        if (objects != nullptr && objects->MultisampleSurface != nullptr) {
            Graphics_D3D9_Device_EndSceneForTargets();
            Graphics_D3D9_Graph_ResolveMultiSample(objects, 0);
        }
    }
    // Without programmable shaders the CPU kernels run the one pass into the destination.
    if (g_GraphicsSettings.ProgrammableShaders != 1) {
        context->PassNum = 1;
        context->KernelsOnCpu = 1;
    }
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_Filter_SaveDrawSettings(&g_D3D9FilterDrawSettings);
    return 0;
}

// Also called Graphics_D3D9_Filter_GetPassTargets by the graphics core.
int Graphics_D3D9_Filter_PreparePass(GRAPH_FILTER_CONTEXT* context, int* source, int* passDest)
{
    const int result = Graphics_Filter_ApplyPassPlan<FILTER_SURFACE, GetSurface, CopyToWork>(context, source, passDest);
    if (result == 0) g_Run.FinalDest = context->DestGrHandle;
    return result;
}

int Graphics_D3D9_Filter_End() { return Graphics_D3D9_Filter_RestoreDrawSettings(&g_D3D9FilterDrawSettings); }

int Graphics_D3D9_Filter_Finish(GRAPH_FILTER_CONTEXT* context, int passDest, int kernelResult)
{
    if (context == nullptr) return 0;
    const bool drawn = g_Run.Passes > 0 && g_Run.PrevOutput == passDest;
    g_Run = D3D9_FILTER_RUN{-1, -1, 0};
    if (g_GraphicsSettings.ProgrammableShaders != 1 || context->KernelsOnCpu != 0) return 0;
    return Graphics_Filter_FinishCopy(context, passDest, kernelResult, drawn);
}

namespace {

// A vertex of a pass: transformed position, two colours, two texture coordinates (FVF 0x2C4).
struct PASS_VERTEX {
    float x, y, z, rhw;
    DWORD Diffuse, Specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(PASS_VERTEX) == 40, "pass vertex layout");
constexpr DWORD kPassFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(kPassFvf == 0x2C4, "pass vertex format");

// One pass; secondGraph: a second image other than the blend graph, or -1; swap: the source and
// the second image trade places (with their rectangles).
int DrawPassWith(GRAPH_FILTER_CONTEXT* context, int divisor, int secondGraph, int swap)
{
    FILTER_SURFACE source{}, dest{}, second{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source) || !GetSurface(context->DestGrHandle, &dest))
        return -1;
    if (dest.Target == nullptr || D3D9API_Device_IsCreated() == 0) return -1;
    RECT sourceRect{}, destRect{};
    Graphics_Filter_PassRects(context, g_Run.PrevOutput, divisor, source, dest, &sourceRect, &destRect);
    int sourceHandle = context->SrcGrHandle;
    const int secondHandle = Graphics_Filter_SecondHandle(context, secondGraph);
    int secondImage = -1;
    RECT secondRect = sourceRect;
    if (secondHandle >= 0) {
        secondImage = SecondImage(secondHandle, &second);
        if (secondImage < 0) return -1;
        secondRect = Graphics_Filter_SecondRect(context, secondGraph, second);
    } else {
        second = source;
    }
    if (swap != 0 && secondImage >= 0) {
        // Mend: the rectangles trade places with the images, as on Direct3D 11 (the blend graph is
        // not read at the source rectangle, nor the whole source spread over the drawn rectangle).
        std::swap(source, second);
        std::swap(sourceRect, secondRect);
        std::swap(sourceHandle, secondImage);
    }
    const float sx[2] = {static_cast<float>(destRect.left) - 0.5f, static_cast<float>(destRect.right) - 0.5f};
    const float sy[2] = {static_cast<float>(destRect.top) - 0.5f, static_cast<float>(destRect.bottom) - 0.5f};
    const float tw = static_cast<float>(source.TextureWidth), th = static_cast<float>(source.TextureHeight);
    const float bw = static_cast<float>(second.TextureWidth), bh = static_cast<float>(second.TextureHeight);
    const float u0[2] = {static_cast<float>(sourceRect.left) / tw, static_cast<float>(sourceRect.right) / tw};
    const float v0[2] = {static_cast<float>(sourceRect.top) / th, static_cast<float>(sourceRect.bottom) / th};
    const float u1[2] = {static_cast<float>(secondRect.left) / bw, static_cast<float>(secondRect.right) / bw};
    const float v1[2] = {static_cast<float>(secondRect.top) / bh, static_cast<float>(secondRect.bottom) / bh};
    PASS_VERTEX v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = PASS_VERTEX{sx[i & 1], sy[i >> 1], 0.0f,       1.0f,      0xffffffffu,
                           0,         u0[i & 1],  v0[i >> 1], u1[i & 1], v1[i >> 1]};

    BindTarget(dest);
    SelectShaderTexture(0, sourceHandle);
    if (secondImage >= 0) SelectShaderTexture(1, secondImage);
    Graphics_FlushPendingDraws();
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_PrepareUserShaderDraw(0, -1, 1, 1);
    const HRESULT hr = D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PASS_VERTEX));
    ResolveTarget(dest);
    if (FAILED(hr)) return -1;
    g_Run.PrevOutput = context->DestGrHandle;
    ++g_Run.Passes;
    return 0;
}

int RunShader(GRAPH_FILTER_CONTEXT* context, int shader, const float* constants, int registers, bool point,
              int secondGraph, int divisor, int swap)
{
    if (context == nullptr) return -1;
    GRAPHICS_FILTER_SHADER_SAVE save{};
    SaveShaderBindings(&save, secondGraph >= 0 || context->IsBlend != 0 ? 8 : 4);
    D3D9_SHADERCONST_CACHE* cache = &g_D3D9ShaderConst;
    Graphics_D3D9_ShaderConst_SetActiveLayers(cache, 0x3);
    if (registers > 0) Graphics_D3D9_ShaderConst_Set(cache, D3D9_SHADERCONST_PS_FLOAT, 1, 0, constants, registers, 1);
    if (point) SetDrawInterpolation(kPoint);
    SelectPixelShader(shader);
    const int result = DrawPassWith(context, divisor, secondGraph, swap);
    Graphics_D3D9_Filter_RestoreShaderBindings(&save);
    if (registers > 0) Graphics_D3D9_ShaderConst_Unset(cache, D3D9_SHADERCONST_PS_FLOAT, 1, 0, registers);
    return result;
}

// The common frame of a kind: its shader (created on first use), the user shader bindings kept,
// the constants in layer 1 from c0 (`registers` float4 registers), point sampling when asked, one
// pass, the bindings and layer 1 given back.
int RunPass(GRAPH_FILTER_CONTEXT* context, int slot, const float* constants, int registers, bool point,
            int secondGraph = -1, int divisor = 1)
{
    const int shader = Graphics_Filter_NamedShader(slot, Graphics_D3D9_Filter_CreateShaderByName);
    if (shader < 0) return -1;
    return RunShader(context, shader, constants, registers, point, secondGraph, divisor, 0);
}

}  // namespace

int Graphics_D3D9_Filter_DrawPass(GRAPH_FILTER_CONTEXT* context, int divisor)
{
    return DrawPassWith(context, divisor, -1, 0);
}

// ---- The kinds ------------------------------------------------------------------------------------

int Graphics_D3D9_Filter_Monotone(GRAPH_FILTER_CONTEXT* context, float cb, float cr)
{
    float c[8];
    Graphics_Filter_MonotoneConstants(cb, cr, c);
    return RunPass(context, GRAPH_FILTER_SLOT_MONO, c, 2, true);
}

int Graphics_D3D9_Filter_GaussBlur(GRAPH_FILTER_CONTEXT* context, int widthClass, float, const float* weights)
{
    const int taps = Graphics_Filter_GaussTaps(widthClass);
    FILTER_SURFACE source{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source)) return -1;
    Graphics_Filter_SurfaceSize(context->SrcGrHandle, &source);
    const int tw = source.TextureWidth, th = source.TextureHeight;
    // c0 the texture size, c1-c4 the weights, c5-c20 the offsets.
    float c[22 * 4] = {static_cast<float>(tw), static_cast<float>(th)};
    for (int i = 0; i < taps && weights != nullptr; ++i) c[4 + i] = weights[i];
    Graphics_Filter_GaussOffsets(context->Pass, tw, th, c + 20, 4);
    // Mend: c21 holds the picture's texel-centre bounds, at which the shader holds every tap.
    // Beyond the picture a tap would read texels that are none of its pixels: the rest of a
    // texture larger than the graph, another graph's part of a shared texture, or rows of the work
    // texture above the first pass's result that an earlier run left there. Inside the picture the
    // taps read on past the source rectangle.
    Graphics_Filter_CentreBounds(source, Graphics_Filter_PassPicture(context, g_Run.PrevOutput, source), c + 84);
    const int result = RunPass(context, Graphics_Filter_GaussSlot(widthClass), c, 22, false);
    if (result == 0 && context->Pass == 0) {
        // The edge fill: the result's last row stretched down to the output texture's bottom, so
        // that the second pass reads the edge colour below the image.
        FILTER_SURFACE out{};
        GRAPH_HANDLE_DATA* outGraph = Graphics_GetGraphRecord(context->DestGrHandle, 0);
        int ow = 0, oh = 0;
        if (outGraph != nullptr && GetSurface(context->DestGrHandle, &out) && out.Target != nullptr &&
            GetGraphSurfaceSize(context->DestGrHandle, &ow, &oh) == 0 && ow > 0 && oh > 0) {
            const int x = context->DestX + out.OffsetX, y = context->DestY + out.OffsetY;
            const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
            // Every corner reads v = (y + h - 1) / texture height, the upper edge of the last row.
            const RECT row{x, y + h - 1, x + w, y + h};
            VERTEX2D v[4];
            Graphics_D3D9_RectStripVertices(row, ow, oh, RECT{x, y + h, x + w, oh}, v);
            for (VERTEX2D& vertex : v) vertex.v = static_cast<float>(y + h - 1) / static_cast<float>(oh);
            BindTarget(out);
            Graphics_D3D9_DrawTexturedVerticesDirect(v, 4, D3DPT_TRIANGLESTRIP, outGraph, 0, 0);
            ResolveTarget(out);
        }
    }
    return result;
}

int Graphics_D3D9_Filter_Shrink(GRAPH_FILTER_CONTEXT* context, int divisor)
{
    FILTER_SURFACE source{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source)) return -1;
    // One offset per register from c0: 1, 4 or 16 (every sample lies inside the source rectangle,
    // which the pass spreads over the divided size, so no bounds).
    const int registers = divisor == 8 ? 16 : divisor == 4 ? 4 : 1;
    float c[16 * 4] = {};
    Graphics_Filter_ShrinkOffsets(divisor, source.TextureWidth, source.TextureHeight, c, 4);
    return RunPass(context, Graphics_Filter_ShrinkSlot(divisor), c, registers, false, -1,
                   Graphics_Filter_ShrinkDivisor(divisor));
}

int Graphics_D3D9_Filter_BrightnessClip(GRAPH_FILTER_CONTEXT* context, int compare, float threshold, int fill,
                                        const FLOAT_COLOR* fillColor)
{
    if (context == nullptr) return -1;
    const int withFill = fill == 1 && fillColor != nullptr ? 1 : 0;
    float c[12];
    Graphics_Filter_BrightnessClipConstants(threshold, withFill != 0 ? fillColor : nullptr, c);
    if (withFill == 0 && g_Run.FinalDest >= 0 && context->DestGrHandle != g_Run.FinalDest) {
        // Clipped pixels keep the destination's colour: the work texture first takes it over.
        FILTER_SURFACE work{};
        CopyToWork(g_Run.FinalDest, context->DestGrHandle, &work);
    }
    return RunPass(context, Graphics_Filter_BrightClipSlot(compare, withFill), c, withFill != 0 ? 3 : 2, true);
}

int Graphics_D3D9_Filter_HueSatBright(GRAPH_FILTER_CONTEXT* context, int hueMode, float hue6, float saturation,
                                      float bright)
{
    if (context == nullptr) return -1;
    float c[12];
    Graphics_Filter_HueSatBrightConstants(hue6, saturation, bright, c);
    const int slot =
        hueMode == 1 ? GRAPH_FILTER_SLOT_HSB + 1 : GRAPH_FILTER_SLOT_HSB_TO_HSB + (context->Pass == 0 ? 0 : 1);
    return RunPass(context, slot, c, 3, true);
}

int Graphics_D3D9_Filter_Negate(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_INVERT, nullptr, 0, true);
}

int Graphics_D3D9_Filter_Levels(GRAPH_FILTER_CONTEXT* context, float min, float max, float, float afterMin,
                                float afterMax)
{
    const int gamma = g_GraphFilterShaderHandle.GammaTex;
    FILTER_SURFACE table{};
    if (context == nullptr || gamma < 0 || !GetSurface(gamma, &table)) return -1;
    // c0-c1 as the kernel's bounds, c2 the gamma table's texel size.
    float c[12] = {};
    Graphics_Filter_LevelsConstants(min, max, afterMin, afterMax, c);
    c[8] = 1.0f / static_cast<float>(table.TextureWidth);
    c[9] = 1.0f / static_cast<float>(table.TextureHeight);
    return RunPass(context, GRAPH_FILTER_SLOT_LEVEL, c, 3, false, gamma);
}

int Graphics_D3D9_Filter_TwoColor(GRAPH_FILTER_CONTEXT* context, float threshold, const FLOAT_COLOR* first,
                                  const FLOAT_COLOR* second)
{
    if (first == nullptr || second == nullptr) return -1;
    float c[12];
    Graphics_Filter_TwoColorConstants(threshold, first, second, c);
    return RunPass(context, GRAPH_FILTER_SLOT_TWO_COLOR, c, 3, true);
}

int Graphics_D3D9_Filter_GradientMap(GRAPH_FILTER_CONTEXT* context, int gradientGraph, int reverse)
{
    FILTER_SURFACE gradient{};
    const int image = SecondImage(gradientGraph, &gradient);
    if (image < 0) return -1;
    float c[12];
    Graphics_Filter_GradientMapConstants(gradient, c);
    return RunPass(context, GRAPH_FILTER_SLOT_GRADIENT_MAP + (reverse != 0 ? 1 : 0), c, 3, true, image);
}

int Graphics_D3D9_Filter_ToPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_PREMUL_ALPHA, nullptr, 0, true);
}

int Graphics_D3D9_Filter_FromPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_INTERP_ALPHA, nullptr, 0, true);
}

int Graphics_D3D9_Filter_Blend(GRAPH_FILTER_CONTEXT* context)
{
    if (context == nullptr) return -1;
    const int type = context->KindOrType;
    if (type < 0 || type >= GRAPH_BLEND_TYPE_COUNT || type == GRAPH_BLEND_RGBA_SELECT_MIX) return -1;
    const float r = context->BlendRatio;
    const float c[8] = {r, r, r, r, 1.0f, 1.0f, 1.0f, 1.0f};
    return RunPass(context, Graphics_Filter_BlendSlot(type), c, 2, false);
}

int Graphics_D3D9_Filter_ChannelMix(GRAPH_FILTER_CONTEXT* context, int red, int green, int blue, int alpha)
{
    GRAPH_CHANNEL_MIX_CHOICE choice;
    if (context == nullptr || Graphics_Filter_ChooseChannelMix(red, green, blue, alpha, &choice) != 0) return -1;
    const void* tableCode = nullptr;
    int tableSize = 0;
    if (choice.TableIndex >= 0 && g_D3D9ShaderCode.Open.load() != 0) {
        tableCode = g_D3D9ShaderCode.RgbaMix[choice.TableIndex];
        tableSize = g_D3D9ShaderCode.RgbaMixSize[choice.TableIndex];
    }
    const int shader =
        Graphics_Filter_ChannelMixShader(choice, tableCode, tableSize, Graphics_D3D9_Filter_CreateShaderByName);
    if (shader < 0) return -1;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(choice.Selectors[i]) + 0.5f;
    // The swap lasts for this pass only.
    return RunShader(context, shader, c, 1, true, -1, 1, choice.Swap);
}

}  // namespace ViRez
