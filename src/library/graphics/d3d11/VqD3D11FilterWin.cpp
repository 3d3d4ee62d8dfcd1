// Direct3D 11 graph filters: passes drawn with the simple transfer, shaders from the filter
// package (and the precompiled channel-mix table), power-of-two work textures.
#include "graphics/d3d11/VqD3D11Filter.h"

#include <algorithm>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "handle/VqHandle.h"

namespace ViRez {

namespace {

// A pass's image: a graph's first texture piece or a shadow map's texture.
struct FILTER_SURFACE : GRAPH_FILTER_IMAGE {
    ID3D11Texture2D* Texture;
    ID3D11ShaderResourceView* View;
    ID3D11RenderTargetView* Target;
};

// What the run's preparation found, for the passes and the finish.
struct D3D11_FILTER_RUN {
    int PrevOutput;  // the last pass's output (a work texture or the destination), -1 before
    int FinalDest;   // the run's destination
};
D3D11_FILTER_RUN g_Run{-1, -1};

bool GetSurface(int handle, FILTER_SURFACE* out)
{
    *out = FILTER_SURFACE{};
    if (GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(handle, 0)) {
        if (!Graphics_Filter_GraphImage(graph, out)) return false;
        const D3D11_TEXTURE_OBJECTS* objects = Graphics_D3D11_PieceObjects(&graph->Original->Pieces[0]);
        if (objects == nullptr || objects->Texture == nullptr) return false;
        out->Texture = objects->Texture;
        out->View = objects->ShaderResourceView;
        out->Target = objects->RenderTargetViews[0];
        out->DrawValid = out->DrawValid != 0 && out->Target != nullptr ? 1 : 0;
        return true;
    }
    if (SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0)) {
        const D3D11_SHADOWMAP_OBJECTS* objects = Graphics_D3D11_ShadowMapObjects(map);
        if (objects == nullptr || objects->Texture == nullptr) return false;
        Graphics_Filter_MapImage(map, objects->ColorFormatIndex, out);
        out->Texture = objects->Texture;
        out->View = objects->ShaderResourceView;
        out->Target = objects->RenderTargetView;
        out->DrawValid = out->Target != nullptr ? 1 : 0;
        return true;
    }
    return false;
}

// Writes the float4 groups into the filter constant buffer (pixel slot 3) and uploads it.
void SetConstants(const float* values, int count)
{
    D3D11_CONSTANT_BUFFER* buffer = g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL3];
    if (buffer == nullptr) return;
    const int bytes = std::min(count * 4, buffer->Size);
    std::memset(buffer->Image, 0, static_cast<size_t>(buffer->Size));
    std::memcpy(buffer->Image, values, static_cast<size_t>(bytes));
    buffer->Dirty = 1;
    Graphics_D3D11_ConstantBuffer_Update(buffer);
}

// Draws every texture piece of the graph to its place in the target (point sampling, no blending).
void DrawPieces(GRAPH_HANDLE_DATA* graph, const FILTER_SURFACE& target)
{
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& info = graph->DrawInfo[i];
        const D3D11_TEXTURE_OBJECTS* piece = Graphics_D3D11_PieceObjects(info.Piece);
        if (piece == nullptr || piece->Texture == nullptr) continue;
        const RECT from{info.TextureX, info.TextureY, info.TextureX + info.Width, info.TextureY + info.Height};
        const RECT to = Graphics_Filter_OffsetRect(
            RECT{info.GraphX, info.GraphY, info.GraphX + info.Width, info.GraphY + info.Height}, target.OffsetX,
            target.OffsetY);
        Graphics_D3D11_SimpleTransfer_Draw(piece->Texture, piece->ShaderResourceView, &from, target.Texture,
                                           target.Target, &to, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// Copies an image into the work texture at its own coordinates: every piece of a graph (several,
// or one at an offset in its texture), or a shadow map's texture; out: the work texture as the
// surface to read, sized as the image. False when there is no work texture or no image.
bool CopyToWork(int handle, int work, FILTER_SURFACE* out)
{
    FILTER_SURFACE image{}, target{};
    if (work < 0 || !GetSurface(handle, &image) || !GetSurface(work, &target)) return false;
    if (GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(handle, 0)) {
        DrawPieces(graph, target);
    } else {
        const RECT whole{0, 0, image.Width, image.Height};
        Graphics_D3D11_SimpleTransfer_Draw(image.Texture, image.View, &whole, target.Texture, target.Target, &whole, 0,
                                           0, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    target.Width = image.Width;
    target.Height = image.Height;
    *out = target;
    return true;
}

int SecondImage(int handle, FILTER_SURFACE* out)
{
    return Graphics_Filter_SecondImage<FILTER_SURFACE, GetSurface, CopyToWork>(handle, out);
}

int PixelShaderOf(int handle, ID3D11PixelShader** out)
{
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(handle, 0);
    if (record == nullptr) return -1;
    const D3D11_SHADER_HANDLE_OBJECTS* objects = Graphics_D3D11_ShaderObjects(record);
    if (objects == nullptr || objects->Shader == nullptr) return -1;
    *out = reinterpret_cast<ID3D11PixelShader*>(objects->Shader);
    return 0;
}

// One pass; swap: the source and the blend graph trade places (with their rectangles).
int DrawPass(int pixelShader, GRAPH_FILTER_CONTEXT* context, int divisor, int secondGraph, int swap)
{
    FILTER_SURFACE source{}, dest{}, second{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source) || !GetSurface(context->DestGrHandle, &dest))
        return -1;
    if (dest.Target == nullptr) return -1;
    ID3D11PixelShader* shader = nullptr;
    if (PixelShaderOf(pixelShader, &shader) != 0) return -1;
    RECT sourceRect{}, destRect{};
    Graphics_Filter_PassRects(context, g_Run.PrevOutput, divisor, source, dest, &sourceRect, &destRect);
    const int secondHandle = Graphics_Filter_SecondHandle(context, secondGraph);
    if (secondHandle < 0)
        return Graphics_D3D11_SimpleTransfer_Draw(source.Texture, source.View, &sourceRect, dest.Texture, dest.Target,
                                                  &destRect, 1, 0, nullptr, shader, nullptr, nullptr, nullptr);
    if (SecondImage(secondHandle, &second) < 0) return -1;
    RECT secondRect = Graphics_Filter_SecondRect(context, secondGraph, second);
    if (swap != 0) {
        // Mend: the rectangles trade places with the images. Swapped alone, the blend graph would be
        // read at the source rectangle and the whole source spread over the drawn rectangle, so a
        // channel mix of a part of a graph would take its pixels from the wrong places.
        std::swap(source, second);
        std::swap(sourceRect, secondRect);
    }
    return Graphics_D3D11_SimpleTransfer_Draw(source.Texture, source.View, &sourceRect, dest.Texture, dest.Target,
                                              &destRect, 1, 0, nullptr, shader, second.Texture, second.View,
                                              &secondRect);
}

// The common frame of a kind: its shader, its constants, one pass.
int RunPass(GRAPH_FILTER_CONTEXT* context, int slot, const float* constants, int count, int secondGraph = -1)
{
    const int shader = Graphics_Filter_NamedShader(slot, Graphics_D3D11_Filter_CreateShaderByName);
    if (shader < 0) return -1;
    if (count > 0) SetConstants(constants, count);
    return Graphics_D3D11_Filter_DrawPass(shader, context, 1, secondGraph);
}

}  // namespace

// ---- Work textures and shaders ------------------------------------------------------------------

int Graphics_D3D11_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot)
{
    return Graphics_Filter_GetWorkTexture(formatIndex, width, height, slot);
}

int Graphics_D3D11_Filter_CreateShaderByName(const char* name, int option)
{
    D3D11_SHADER_CODE& code = g_D3D11ShaderCode;
    if (name == nullptr || code.FilterPackage.Open.load() == 0) return -1;
    return Graphics_Filter_PackageShader(&code.FilterArchive, name, option);
}

// ---- The run ----------------------------------------------------------------------------------------

// Also called Graphics_D3D11_Filter_Prepare by the graphics core.
int Graphics_D3D11_Filter_Begin(GRAPH_FILTER_CONTEXT* context, GRAPH_FILTER_PARAMS*)
{
    if (context == nullptr) return -1;
    g_Run = D3D11_FILTER_RUN{-1, -1};
    const bool gauss = context->IsBlend == 0 && context->KindOrType == GRAPH_FILTER_GAUSS;
    context->PassNum = gauss ? 2 : 1;
    context->UseWorkTexture = gauss ? 1 : 0;
    // Without programmable shaders the kernels work on the CPU: one pass into the destination.
    if (g_GraphicsSettings.ProgrammableShaders != 1) {
        context->PassNum = 1;
        context->UseWorkTexture = 0;
        return 0;
    }
    if (context->SrcX1 != context->DestX || context->SrcY1 != context->DestY) context->UseWorkTexture = 1;
    return 0;
}

// Also called Graphics_D3D11_Filter_GetPassTargets by the graphics core.
int Graphics_D3D11_Filter_PreparePass(GRAPH_FILTER_CONTEXT* context, int* source, int* passDest)
{
    const int result = Graphics_Filter_ApplyPassPlan<FILTER_SURFACE, GetSurface, CopyToWork>(context, source, passDest);
    if (result == 0) g_Run.FinalDest = context->DestGrHandle;
    return result;
}

int Graphics_D3D11_Filter_End() { return 0; }

int Graphics_D3D11_Filter_Finish(GRAPH_FILTER_CONTEXT* context, int passDest, int kernelResult)
{
    if (context == nullptr) return 0;
    // A last pass that drew nothing (its shader could not be made) leaves its output stale.
    const bool drawn = g_Run.PrevOutput == passDest;
    g_Run = D3D11_FILTER_RUN{-1, -1};
    return Graphics_Filter_FinishCopy(context, passDest, kernelResult, drawn);
}

int Graphics_D3D11_Filter_DrawPass(int pixelShader, GRAPH_FILTER_CONTEXT* context, int divisor, int secondGraph)
{
    const int result = DrawPass(pixelShader, context, divisor, secondGraph, 0);
    g_Run.PrevOutput = result == 0 ? context->DestGrHandle : -1;
    return result;
}

// ---- The kinds ------------------------------------------------------------------------------------

int Graphics_D3D11_Filter_Monotone(GRAPH_FILTER_CONTEXT* context, float cb, float cr)
{
    float c[8];
    Graphics_Filter_MonotoneConstants(cb, cr, c);
    return RunPass(context, GRAPH_FILTER_SLOT_MONO, c, 8);
}

int Graphics_D3D11_Filter_GaussBlur(GRAPH_FILTER_CONTEXT* context, int widthClass, float, const float* weights)
{
    const int taps = Graphics_Filter_GaussTaps(widthClass);
    const int shader =
        Graphics_Filter_NamedShader(Graphics_Filter_GaussSlot(widthClass), Graphics_D3D11_Filter_CreateShaderByName);
    if (shader < 0) return -1;
    FILTER_SURFACE source{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source)) return -1;
    Graphics_Filter_SurfaceSize(context->SrcGrHandle, &source);
    const int tw = source.TextureWidth, th = source.TextureHeight;
    float c[52] = {};
    for (int i = 0; i < taps && weights != nullptr; ++i) c[i] = weights[i];
    Graphics_Filter_GaussOffsets(context->Pass, tw, th, c + 16, 2);
    // Mend: floats 48-51 hold the picture's texel-centre bounds, at which the shader holds every
    // tap. Beyond the picture a tap would read texels that are none of its pixels: the rest of a
    // texture larger than the graph, another graph's part of a shared texture, or rows of the work
    // texture above the first pass's result that an earlier run left there. Inside the picture the
    // taps read on past the source rectangle.
    Graphics_Filter_CentreBounds(source, Graphics_Filter_PassPicture(context, g_Run.PrevOutput, source), c + 48);
    SetConstants(c, 52);
    const int result = Graphics_D3D11_Filter_DrawPass(shader, context, 1, -1);
    if (result == 0 && context->Pass == 0) {
        // The edge fill: the source's last row stretched below the result, for the second pass.
        FILTER_SURFACE dest{};
        if (GetSurface(context->DestGrHandle, &dest)) {
            const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
            const int bottom = context->DestY + h + dest.OffsetY;
            if (bottom < dest.TextureHeight && dest.Target != nullptr) {
                const RECT from = Graphics_Filter_PassSourceRect(context, g_Run.PrevOutput);
                const RECT row = Graphics_Filter_OffsetRect(RECT{from.left, from.bottom - 1, from.right, from.bottom},
                                                            source.OffsetX, source.OffsetY);
                const RECT to{context->DestX + dest.OffsetX, bottom, context->DestX + dest.OffsetX + w,
                              dest.TextureHeight};
                Graphics_D3D11_SimpleTransfer_Draw(source.Texture, source.View, &row, dest.Texture, dest.Target, &to, 0,
                                                   0, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    return result;
}

int Graphics_D3D11_Filter_Shrink(GRAPH_FILTER_CONTEXT* context, int divisor)
{
    const int shader =
        Graphics_Filter_NamedShader(Graphics_Filter_ShrinkSlot(divisor), Graphics_D3D11_Filter_CreateShaderByName);
    if (shader < 0) return -1;
    FILTER_SURFACE source{};
    if (context == nullptr || !GetSurface(context->SrcGrHandle, &source)) return -1;
    // The offset pairs only: every sample lies inside the source rectangle, which the pass spreads
    // over the divided size.
    float c[32] = {};
    Graphics_Filter_ShrinkOffsets(divisor, source.TextureWidth, source.TextureHeight, c, 2);
    SetConstants(c, 32);
    return Graphics_D3D11_Filter_DrawPass(shader, context, Graphics_Filter_ShrinkDivisor(divisor), -1);
}

int Graphics_D3D11_Filter_BrightnessClip(GRAPH_FILTER_CONTEXT* context, int compare, float threshold, int fill,
                                         const FLOAT_COLOR* fillColor)
{
    if (context == nullptr) return -1;
    const int withFill = fill == 1 && fillColor != nullptr ? 1 : 0;
    const int slot = Graphics_Filter_BrightClipSlot(compare, withFill);
    float c[12];
    Graphics_Filter_BrightnessClipConstants(threshold, withFill != 0 ? fillColor : nullptr, c);
    if (withFill == 0 && g_Run.FinalDest >= 0 && context->DestGrHandle != g_Run.FinalDest) {
        // Clipped pixels keep the destination's colour: the work texture first takes it over.
        FILTER_SURFACE work{}, final{};
        GRAPH_HANDLE_DATA* finalGraph = Graphics_GetGraphRecord(g_Run.FinalDest, 0);
        if (GetSurface(context->DestGrHandle, &work) && GetSurface(g_Run.FinalDest, &final) && work.Target != nullptr) {
            if (final.Gather != 0 && finalGraph != nullptr) {
                DrawPieces(finalGraph, work);
            } else {
                const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
                const RECT r{context->DestX, context->DestY, context->DestX + w, context->DestY + h};
                const RECT from = Graphics_Filter_OffsetRect(r, final.OffsetX, final.OffsetY);
                const RECT to = Graphics_Filter_OffsetRect(r, work.OffsetX, work.OffsetY);
                Graphics_D3D11_SimpleTransfer_Draw(final.Texture, final.View, &from, work.Texture, work.Target, &to, 0,
                                                   0, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    return RunPass(context, slot, c, 12);
}

int Graphics_D3D11_Filter_HueSatBright(GRAPH_FILTER_CONTEXT* context, int hueMode, float hue6, float saturation,
                                       float bright)
{
    float c[12];
    Graphics_Filter_HueSatBrightConstants(hue6, saturation, bright, c);
    return RunPass(context, GRAPH_FILTER_SLOT_HSB + (hueMode == 1 ? 1 : 0), c, 12);
}

int Graphics_D3D11_Filter_Negate(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_INVERT, nullptr, 0);
}

int Graphics_D3D11_Filter_Levels(GRAPH_FILTER_CONTEXT* context, float min, float max, float, float afterMin,
                                 float afterMax)
{
    float c[8];
    Graphics_Filter_LevelsConstants(min, max, afterMin, afterMax, c);
    const int gamma = g_GraphFilterShaderHandle.GammaTex;
    if (gamma < 0) return -1;
    return RunPass(context, GRAPH_FILTER_SLOT_LEVEL, c, 8, gamma);
}

int Graphics_D3D11_Filter_TwoColor(GRAPH_FILTER_CONTEXT* context, float threshold, const FLOAT_COLOR* first,
                                   const FLOAT_COLOR* second)
{
    if (first == nullptr || second == nullptr) return -1;
    float c[12];
    Graphics_Filter_TwoColorConstants(threshold, first, second, c);
    return RunPass(context, GRAPH_FILTER_SLOT_TWO_COLOR, c, 12);
}

int Graphics_D3D11_Filter_GradientMap(GRAPH_FILTER_CONTEXT* context, int gradientGraph, int reverse)
{
    FILTER_SURFACE gradient{};
    const int image = SecondImage(gradientGraph, &gradient);
    if (image < 0) return -1;
    float c[12];
    Graphics_Filter_GradientMapConstants(gradient, c);
    return RunPass(context, GRAPH_FILTER_SLOT_GRADIENT_MAP + (reverse != 0 ? 1 : 0), c, 8, image);
}

int Graphics_D3D11_Filter_ToPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_PREMUL_ALPHA, nullptr, 0);
}

int Graphics_D3D11_Filter_FromPremultiplied(GRAPH_FILTER_CONTEXT* context)
{
    return RunPass(context, GRAPH_FILTER_SLOT_INTERP_ALPHA, nullptr, 0);
}

int Graphics_D3D11_Filter_Blend(GRAPH_FILTER_CONTEXT* context)
{
    if (context == nullptr) return -1;
    const int type = context->KindOrType;
    if (type < 0 || type >= GRAPH_BLEND_TYPE_COUNT || type == GRAPH_BLEND_RGBA_SELECT_MIX) return -1;
    const float r = context->BlendRatio;
    const float c[4] = {r, r, r, r};
    return RunPass(context, Graphics_Filter_BlendSlot(type), c, 4);
}

int Graphics_D3D11_Filter_ChannelMix(GRAPH_FILTER_CONTEXT* context, int red, int green, int blue, int alpha)
{
    GRAPH_CHANNEL_MIX_CHOICE choice;
    if (context == nullptr || Graphics_Filter_ChooseChannelMix(red, green, blue, alpha, &choice) != 0) return -1;
    const void* tableCode = nullptr;
    int tableSize = 0;
    if (choice.TableIndex >= 0) {
        tableCode = g_D3D11ShaderCode.RgbaMix[choice.TableIndex].Code;
        tableSize = g_D3D11ShaderCode.RgbaMix[choice.TableIndex].Size;
    }
    const int entry =
        Graphics_Filter_ChannelMixShader(choice, tableCode, tableSize, Graphics_D3D11_Filter_CreateShaderByName);
    if (entry < 0) return -1;
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(choice.Selectors[i]) + 0.5f;
    SetConstants(c, 4);
    // The swap lasts for this pass only.
    const int result = DrawPass(entry, context, 1, -1, choice.Swap);
    g_Run.PrevOutput = result == 0 ? context->DestGrHandle : -1;
    return result;
}

}  // namespace ViRez
