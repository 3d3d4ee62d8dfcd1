// Direct3D 11 simple transfer: the pass's state objects, the rectangle drawn
// through the context, and the cache's bindings put back afterwards.
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "system/VqLog.h"

namespace ViRez {

// Copies one textured rectangle to a render target by drawing it straight on the context, past the
// render-state cache. Setup creates the fixed state objects kept in this global, and must have run
// before a draw. Draw flushes pending work, turns the pixel rectangles into four vertices, binds
// everything it needs and draws. It then calls RestoreCache, which binds the cache's recorded
// objects again so that later cached drawing finds the context as the cache describes it.
D3D11_SIMPLE_TRANSFER g_D3D11SimpleTransfer;

namespace {

// Six floats of 4 bytes: position x, y, then u, v for the first source and u, v for the second.
// The vertex array in Draw and the input layout have to agree with this.
constexpr UINT kVertexBytes = 24;
constexpr UINT kQuadBytes = 4 * kVertexBytes;

D3D11_BLEND_DESC BlendDesc(bool alpha)
{
    // The zeroed descriptor leaves IndependentBlendEnable off, so Direct3D 11 applies target 0's
    // settings to all targets.
    D3D11_BLEND_DESC desc{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget)
        t = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
             D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    // Source over destination, with the same factors for the alpha channel. A source alpha of 0.25
    // gives 0.25 of the source colour plus 0.75 of the destination; over a destination alpha of 1
    // the stored alpha is 0.0625 + 0.75 = 0.8125.
    if (alpha)
        desc.RenderTarget[0] = {TRUE,
                                D3D11_BLEND_SRC_ALPHA,
                                D3D11_BLEND_INV_SRC_ALPHA,
                                D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_SRC_ALPHA,
                                D3D11_BLEND_INV_SRC_ALPHA,
                                D3D11_BLEND_OP_ADD,
                                D3D11_COLOR_WRITE_ENABLE_ALL};
    return desc;
}

int Failed(const char16_t* message)
{
    Log_Printf(message);
    return -1;
}

void TextureSize(ID3D11Texture2D* texture, float& width, float& height)
{
    D3D11_TEXTURE2D_DESC desc{};
    D3D11API_Texture2D_GetDesc(texture, &desc);
    width = static_cast<float>(desc.Width);
    height = static_cast<float>(desc.Height);
}

// Right and bottom are exclusive edges, so the whole of a 256 x 128 texture is {0, 0, 256, 128}.
RECT WholeOr(const RECT* rect, float width, float height)
{
    return rect != nullptr ? *rect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

}  // namespace

// Each object is made only when its slot is null. After a failure the earlier objects stay, and
// another call continues with those still missing.
int Graphics_D3D11_SimpleTransfer_Setup()
{
    D3D11_SIMPLE_TRANSFER& t = g_D3D11SimpleTransfer;
    Log_WriteTextUtf16(u"画像の単純転送処理の初期化... ");
    if (t.OpaqueBlend == nullptr) {
        const D3D11_BLEND_DESC desc = BlendDesc(false);
        // The comma expression in the failure return nulls the slot first, then returns the -1
        // from Failed, so the slot reads as missing next time.
        if (D3D11API_Device_CreateBlendState(&desc, &t.OpaqueBlend) != S_OK)
            return t.OpaqueBlend = nullptr, Failed(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
    }
    if (t.AlphaBlend == nullptr) {
        const D3D11_BLEND_DESC desc = BlendDesc(true);
        if (D3D11API_Device_CreateBlendState(&desc, &t.AlphaBlend) != S_OK)
            return t.AlphaBlend = nullptr,
                   Failed(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
    }
    if (t.PointSampler == nullptr) {
        const D3D11_SAMPLER_DESC desc = Graphics_D3D11_StandardSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT);
        if (D3D11API_Device_CreateSamplerState(&desc, &t.PointSampler) != S_OK)
            return t.PointSampler = nullptr,
                   Failed(u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    }
    if (t.LinearSampler == nullptr) {
        const D3D11_SAMPLER_DESC desc = Graphics_D3D11_StandardSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
        if (D3D11API_Device_CreateSamplerState(&desc, &t.LinearSampler) != S_OK)
            return t.LinearSampler = nullptr,
                   Failed(u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    }
    // Scissoring stays off, so no scissor rectangle cuts the copy. Back faces are culled and
    // clockwise is the front, which the vertex order in Draw has to respect.
    if (t.Rasterizer == nullptr) {
        D3D11_RASTERIZER_DESC desc{};
        desc.FillMode = D3D11_FILL_SOLID;
        desc.CullMode = D3D11_CULL_BACK;
        desc.DepthClipEnable = TRUE;
        if (D3D11API_Device_CreateRasterizerState(&desc, &t.Rasterizer) != S_OK)
            return t.Rasterizer = nullptr, Failed(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
    }
    // Depth and stencil tests both stay disabled from the zeroed descriptor, so every covered
    // pixel passes.
    if (t.DepthStencil == nullptr) {
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
        desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
        desc.FrontFace = desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
        if (D3D11API_Device_CreateDepthStencilState(&desc, &t.DepthStencil) != S_OK)
            return t.DepthStencil = nullptr, Failed(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_SimpleTransfer_Release()
{
    D3D11_SIMPLE_TRANSFER& t = g_D3D11SimpleTransfer;
    if (t.PointSampler != nullptr) D3D11API_SamplerState_Release(t.PointSampler);
    if (t.LinearSampler != nullptr) D3D11API_SamplerState_Release(t.LinearSampler);
    if (t.Rasterizer != nullptr) D3D11API_RasterizerState_Release(t.Rasterizer);
    if (t.DepthStencil != nullptr) D3D11API_DepthStencilState_Release(t.DepthStencil);
    if (t.OpaqueBlend != nullptr) D3D11API_BlendState_Release(t.OpaqueBlend);
    if (t.AlphaBlend != nullptr) D3D11API_BlendState_Release(t.AlphaBlend);
    // Nulls all slots, so Setup can build the objects afresh.
    t = D3D11_SIMPLE_TRANSFER{};
    return 0;
}

int Graphics_D3D11_SimpleTransfer_Draw(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                       const RECT* sourceRect, ID3D11Texture2D* destination,
                                       ID3D11RenderTargetView* destinationView, const RECT* destinationRect, int linear,
                                       int blend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                                       ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView,
                                       const RECT* secondRect)
{
    D3D11_SIMPLE_TRANSFER& t = g_D3D11SimpleTransfer;
    ID3D11InputLayout* layout = g_D3D11VertexObjects.SimpleTransferLayout;
    // Leaves before anything is flushed or bound.
    if (layout == nullptr || D3D11API_Device_IsCreated() == 0) return -1;
    // Draws still queued have to reach the context first, both to keep the drawing order and
    // because the bindings they depend on change below.
    Graphics_FlushPendingDraws();

    // The second size starts at 1 so that, without a second source, its coordinates come out as 0
    // and not as a division by zero.
    float sw, sh, dw, dh, tw = 1, th = 1;
    TextureSize(source, sw, sh);
    TextureSize(destination, dw, dh);
    if (second != nullptr) TextureSize(second, tw, th);
    const RECT s = WholeOr(sourceRect, sw, sh), d = WholeOr(destinationRect, dw, dh);
    const RECT s2 = second != nullptr ? WholeOr(secondRect, tw, th) : RECT{0, 0, 0, 0};
    // Pixels to clip space, 0..width to -1..1. On a 640 wide destination, left 160 gives 0.25 * 2
    // - 1 = -0.5 and right 480 gives 0.5.
    const float x0 = static_cast<float>(d.left) / dw * 2.0f - 1.0f, x1 = static_cast<float>(d.right) / dw * 2.0f - 1.0f;
    // Clip space y points up while pixel rows go down, hence the sign change: on a 480 high
    // destination, top 120 gives 0.5 and bottom 480 gives -1.
    const float y0 = -(static_cast<float>(d.top) / dh * 2.0f - 1.0f),
                y1 = -(static_cast<float>(d.bottom) / dh * 2.0f - 1.0f);
    // Texture coordinates are edges divided by the size, so left 64 in a 256 wide source gives
    // 0.25. Direct3D 11 needs no half-pixel shift.
    const float u0 = static_cast<float>(s.left) / sw, u1 = static_cast<float>(s.right) / sw;
    const float v0 = static_cast<float>(s.top) / sh, v1 = static_cast<float>(s.bottom) / sh;
    const float a0 = static_cast<float>(s2.left) / tw, a1 = static_cast<float>(s2.right) / tw;
    const float b0 = static_cast<float>(s2.top) / th, b1 = static_cast<float>(s2.bottom) / th;
    // Strip order: top left, top right, bottom left, bottom right. The first triangle is clockwise
    // on screen; a destination rectangle mirrored in one direction reverses that, and culling then
    // drops it.
    const float vertices[4][6] = {
        {x0, y0, u0, v0, a0, b0}, {x1, y0, u1, v0, a1, b0}, {x0, y1, u0, v1, a0, b1}, {x1, y1, u1, v1, a1, b1}};
    // Without room for the four vertices nothing is drawn: the copy fails.
    if (Graphics_D3D11_GeneralVertexBuffer_Reserve(kQuadBytes) != 0) return -1;
    ID3D11Buffer* buffer = g_D3D11GeneralBuffers.VertexBuffer;
    // For a buffer the box counts bytes from left to right, here 0 to 96; the other two extents
    // must be 0 to 1.
    const D3D11_BOX box = {0, 0, 0, kQuadBytes, 1, 1};
    D3D11API_DeviceContext_UpdateSubresource(buffer, 0, &box, vertices, 0, 0);

    // Bound before the source views: if the source is still the current render target, this takes
    // it off the output, and Direct3D 11 would otherwise bind null in place of its view. No depth
    // view is attached.
    D3D11API_DeviceContext_OMSetRenderTargets(1, &destinationView, nullptr);
    ID3D11ShaderResourceView* views[2] = {sourceView, secondView};
    D3D11API_DeviceContext_PSSetShaderResources(0, secondView != nullptr ? 2 : 1, views);
    // Covers the whole destination, which the clip-space conversion above assumes; the vertices
    // alone place the rectangle.
    const D3D11_VIEWPORT viewport = {0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
    D3D11API_DeviceContext_RSSetViewports(1, &viewport);
    ID3D11SamplerState* sampler = linear != 0 ? t.LinearSampler : t.PointSampler;
    ID3D11SamplerState* samplers[2] = {sampler, sampler};
    D3D11API_DeviceContext_PSSetSamplers(0, second != nullptr ? 2 : 1, samplers);
    D3D11API_DeviceContext_RSSetState(t.Rasterizer);
    D3D11API_DeviceContext_OMSetDepthStencilState(t.DepthStencil, 0);
    const FLOAT zero[4] = {0, 0, 0, 0};
    D3D11API_DeviceContext_OMSetBlendState(blend != 0 ? t.AlphaBlend : t.OpaqueBlend, zero, 0xFFFFFFFFu);
    D3D11API_DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11API_DeviceContext_IASetInputLayout(layout);
    // The fallback shaders come from the standard 2D set, so that set must exist when the caller
    // passes none.
    D3D11API_DeviceContext_PSSetShader(pixelShader != nullptr ? pixelShader : g_D3D11Shaders.TransferPixel, nullptr, 0);
    D3D11API_DeviceContext_VSSetShader(vertexShader != nullptr ? vertexShader : g_D3D11Shaders.TransferVertex, nullptr,
                                       0);
    const UINT stride = kVertexBytes, offset = 0;
    D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    D3D11API_DeviceContext_Draw(4, 0);

    // Views were bound by secondView and samplers by second, so either one being given means that
    // slot 1 has to be restored too.
    Graphics_D3D11_SimpleTransfer_RestoreCache(second != nullptr || secondView != nullptr ? 2 : 1);
    return 0;
}

// Sends the cache's recorded objects straight to the context and leaves the cache itself
// unchanged. The cache must therefore still hold what was bound before the direct draw.
void Graphics_D3D11_SimpleTransfer_RestoreCache(int slots)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Clamps the slot count to 1 or 2: 0 becomes 1 and 5 becomes 2.
    const UINT offset = 0, count = slots < 1 ? 1 : slots > 2 ? 2 : static_cast<UINT>(slots);
    const FLOAT zero[4] = {0, 0, 0, 0};
    D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &c.VertexBuffer, &c.VertexStride, &offset);
    D3D11API_DeviceContext_VSSetShader(c.VertexShader, nullptr, 0);
    D3D11API_DeviceContext_PSSetShader(c.PixelShader, nullptr, 0);
    D3D11API_DeviceContext_IASetInputLayout(c.InputLayout);
    D3D11API_DeviceContext_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(c.Topology));
    D3D11API_DeviceContext_OMSetBlendState(c.BlendObject, zero, 0xFFFFFFFFu);
    D3D11API_DeviceContext_OMSetDepthStencilState(c.DepthStencilObject, 0);
    D3D11API_DeviceContext_RSSetState(c.RasterizerObject);
    D3D11API_DeviceContext_PSSetSamplers(0, count, c.SamplerObjects);
    // Replaces the transfer's destination before the shader resources go back. If a cached
    // resource is that destination texture, Direct3D 11 would not accept it as an input while it
    // is still bound for output.
    D3D11API_DeviceContext_OMSetRenderTargets(DEVICE_RENDER_TARGET_SLOTS, c.TargetViews,
                                              Graphics_D3D11_DeviceState_FittingDepthView());
    D3D11API_DeviceContext_RSSetViewports(1, &c.Viewport);
    D3D11API_DeviceContext_PSSetShaderResources(0, count, c.ShaderResources);
}

}  // namespace ViRez
