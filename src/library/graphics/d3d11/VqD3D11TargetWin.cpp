// Direct3D 11 draw targets: the screen's default depth buffer, clearing the bound targets, the
// screen source and the front screen's refresh timer.
#include "graphics/d3d11/VqD3D11Target.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

// Creates the default depth buffer, picks the textures that stand for the screen, and clears
// whatever colour and depth targets are in use. A clear resolves each slot's handle to a texture
// and view, then either clears the whole view or draws over just the rectangle. The rectangle
// fills talk to the device context directly, past the shared state cache, while the depth buffer
// is bound through the cache. Output window 0 should exist before the depth buffer is created,
// since its sample description is copied. Pending draws are flushed before a clear so that the
// order of drawing is kept.
D3D11_DEPTH_BUFFER g_D3D11DepthBuffer;

// Forgets the depth entries in the state cache when they name this view, so that the cache does
// not keep pointers to released objects. Another depth target in the cache is left alone.
// RequestedBits survives, so the next creation uses the same depth.
int Graphics_D3D11_DepthBuffer_Release()
{
    D3D11_DEPTH_BUFFER& b = g_D3D11DepthBuffer;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (c.DepthView == b.View && b.View != nullptr) {
        c.DepthView = nullptr;
        c.DepthTexture = nullptr;
        c.DepthDesc = D3D11_TEXTURE2D_DESC{};
    }
    if (b.View != nullptr) D3D11API_DepthStencilView_Release(b.View);
    if (b.Texture != nullptr) D3D11API_Texture2D_Release(b.Texture);
    b.View = nullptr;
    b.Texture = nullptr;
    return 0;
}

int Graphics_D3D11_DepthBuffer_Create()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Makes creation repeatable: a second call, for example after a size change, replaces the old
    // buffer. Without a device the function has already returned and the old buffer is untouched.
    Graphics_D3D11_DepthBuffer_Release();
    D3D11_DEPTH_BUFFER& b = g_D3D11DepthBuffer;
    Log_WriteTextUtf16(u"深度バッファを作成します.... ");
    // Picks the entry of DepthViewFormat: 24 bits gives 1, 32 gives 2, and 16 or any other value
    // gives 0.
    const int index = b.RequestedBits == 24 ? 1 : b.RequestedBits == 32 ? 2 : 0;
    if (b.RequestedBits == 0) b.RequestedBits = 16;
    const D3D11_OUTPUT_WINDOW& screen = g_D3D11OutputWindows.Windows[0];
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(g_GraphicsSettings.EffectiveWidth);
    desc.Height = static_cast<UINT>(g_GraphicsSettings.EffectiveHeight);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.DepthViewFormat[index]);
    // Direct3D 11 needs colour and depth targets that are bound together to have the same sample
    // count, so the screen's is copied. A count of 0 means that record 0 is empty, and a single
    // sample is used.
    desc.SampleDesc = screen.Desc.SampleDesc.Count != 0 ? screen.Desc.SampleDesc : DXGI_SAMPLE_DESC{1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &b.Texture) != S_OK) {
        b.Texture = nullptr;
        Log_WriteTextUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = desc.Format;
    // The view's dimension has to match the texture: a count of 4 needs the multisample kind, a
    // count of 1 the plain one.
    view.ViewDimension = desc.SampleDesc.Count <= 1 ? D3D11_DSV_DIMENSION_TEXTURE2D : D3D11_DSV_DIMENSION_TEXTURE2DMS;
    if (D3D11API_Device_CreateDepthStencilView(b.Texture, &view, &b.View) != S_OK) {
        b.View = nullptr;
        Log_WriteTextUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    b.Width = static_cast<int>(desc.Width);
    b.Height = static_cast<int>(desc.Height);
    // Bound through the cache so that it knows the new view; ClearDrawTarget later takes the depth
    // target from there. The clear to 1.0, the far end of the depth range, follows directly on the
    // context.
    Graphics_D3D11_DeviceState_SetDepthTarget(b.Texture, b.View);
    D3D11API_DeviceContext_ClearDepthStencilView(b.View, D3D11_CLEAR_DEPTH, 1.0f, 0);
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

// This and the two functions below test the same pointer, the sub back buffer's Texture, so the
// texture and the views they return belong to the same surface.
ID3D11Texture2D* Graphics_D3D11_ScreenSource_GetTexture()
{
    if (g_D3D11SubBackBuffer.Texture != nullptr) return g_D3D11SubBackBuffer.Texture;
    return g_D3D11OutputWindows.Windows[0].BackBuffer;
}

ID3D11RenderTargetView* Graphics_D3D11_ScreenSource_GetTargetView()
{
    if (g_D3D11SubBackBuffer.Texture != nullptr) return g_D3D11SubBackBuffer.RenderTargetView;
    return g_D3D11OutputWindows.Windows[0].RenderTargetView;
}

ID3D11ShaderResourceView* Graphics_D3D11_ScreenSource_GetResourceView()
{
    if (g_D3D11SubBackBuffer.Texture != nullptr) return g_D3D11SubBackBuffer.ShaderResourceView;
    return g_D3D11OutputWindows.Windows[0].ShaderResourceView;
}

namespace {

// Fills the rectangle of one target with the background colour (alpha 0): a 1 x 1 texture of the
// colour stretched over it by the simple transfer, which draws past the cache.
void FillTargetRect(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, const RECT& rect, const FLOAT* color)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 1;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Adding 0.5 rounds to the nearest byte. A background of 128 arrives as 128/255; should the
    // product come out just under 128, plain truncation would give 127.
    const uint8_t texel[4] = {static_cast<uint8_t>(color[0] * 255.0f + 0.5f),
                              static_cast<uint8_t>(color[1] * 255.0f + 0.5f),
                              static_cast<uint8_t>(color[2] * 255.0f + 0.5f), 0};
    const D3D11_SUBRESOURCE_DATA data{texel, 4, 0};
    ID3D11Texture2D* source = nullptr;
    ID3D11ShaderResourceView* sourceView = nullptr;
    // The transfer runs only if both objects were made. The releases below test each pointer
    // because the texture can exist without its view; on failure the rectangle is left unfilled.
    if (D3D11API_Device_CreateTexture2D(&desc, &data, &source) == S_OK &&
        D3D11API_Device_CreateShaderResourceView(source, nullptr, &sourceView) == S_OK)
        Graphics_D3D11_SimpleTransfer_Draw(source, sourceView, nullptr, texture, view, &rect, 0, 0, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
    if (sourceView != nullptr) D3D11API_ShaderResourceView_Release(sourceView);
    if (source != nullptr) D3D11API_Texture2D_Release(source);
}

// Sets the depth of the rectangle of a depth buffer to 1.0: a quad drawn past the cache with no
// colour target, the depth test always passing and the viewport's depth range pinned at 1.0. The
// bindings the cache believes in are put back afterwards.
void FillDepthRect(ID3D11Texture2D* depthTexture, ID3D11DepthStencilView* depthView, const RECT& rect)
{
    const D3D11_SIMPLE_TRANSFER& t = g_D3D11SimpleTransfer;
    ID3D11InputLayout* layout = g_D3D11VertexObjects.SimpleTransferLayout;
    // The quad borrows the simple transfer's input layout, so without it the depth is left as it
    // was.
    if (depthTexture == nullptr || depthView == nullptr || layout == nullptr) return;
    D3D11_TEXTURE2D_DESC target{};
    D3D11API_Texture2D_GetDesc(depthTexture, &target);
    if (target.Width == 0 || target.Height == 0) return;
    D3D11_DEPTH_STENCIL_DESC desc{};
    // Direct3D 11 writes no depth while the depth test is disabled, so the test is enabled and
    // made to pass everywhere.
    desc.DepthEnable = TRUE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
    desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
    desc.FrontFace =
        desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    ID3D11DepthStencilState* state = nullptr;
    if (D3D11API_Device_CreateDepthStencilState(&desc, &state) != S_OK) return;
    // Four vertices of six floats, 24 bytes each: 96 bytes, matching the stride given below.
    constexpr UINT kQuadBytes = 4 * 24;
    if (Graphics_D3D11_GeneralVertexBuffer_Reserve(kQuadBytes) != 0) {
        D3D11API_DepthStencilState_Release(state);
        return;
    }
    const float dw = static_cast<float>(target.Width), dh = static_cast<float>(target.Height);
    // Pixels become clip coordinates from -1 to 1. On a 640 wide target, left 160 gives 160 / 640
    // * 2 - 1 = -0.5 and right 480 gives 0.5. The vertical axis is flipped because clip space
    // points up: on a height of 480, top 120 gives 0.5.
    const float x0 = static_cast<float>(rect.left) / dw * 2.0f - 1.0f,
                x1 = static_cast<float>(rect.right) / dw * 2.0f - 1.0f;
    const float y0 = 1.0f - static_cast<float>(rect.top) / dh * 2.0f,
                y1 = 1.0f - static_cast<float>(rect.bottom) / dh * 2.0f;
    // Top left, top right, bottom left, bottom right: the order in which a triangle strip covers
    // the rectangle with two triangles.
    const float vertices[4][6] = {
        {x0, y0, 0, 0, 0, 0}, {x1, y0, 1, 0, 0, 0}, {x0, y1, 0, 1, 0, 0}, {x1, y1, 1, 1, 0, 0}};
    ID3D11Buffer* buffer = g_D3D11GeneralBuffers.VertexBuffer;
    // For a buffer the box counts bytes from left to right, so just the first 96 bytes are
    // replaced.
    const D3D11_BOX box = {0, 0, 0, kQuadBytes, 1, 1};
    D3D11API_DeviceContext_UpdateSubresource(buffer, 0, &box, vertices, 0, 0);

    D3D11API_DeviceContext_OMSetRenderTargets(0, nullptr, depthView);
    // Spans the whole target, as the clip coordinates above assume. With both depth limits at 1.0,
    // the depth written is 1.0 whatever the vertices give.
    const D3D11_VIEWPORT viewport = {0.0f, 0.0f, dw, dh, 1.0f, 1.0f};
    D3D11API_DeviceContext_RSSetViewports(1, &viewport);
    D3D11API_DeviceContext_RSSetState(t.Rasterizer);
    D3D11API_DeviceContext_OMSetDepthStencilState(state, 0);
    const FLOAT zero[4] = {0, 0, 0, 0};
    // The full sample mask lets the quad reach all samples of a multisampled depth buffer.
    D3D11API_DeviceContext_OMSetBlendState(t.OpaqueBlend, zero, 0xFFFFFFFFu);
    D3D11API_DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11API_DeviceContext_IASetInputLayout(layout);
    D3D11API_DeviceContext_VSSetShader(g_D3D11Shaders.TransferVertex, nullptr, 0);
    D3D11API_DeviceContext_PSSetShader(g_D3D11Shaders.TransferPixel, nullptr, 0);
    const UINT stride = 24, offset = 0;
    D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    D3D11API_DeviceContext_Draw(4, 0);

    Graphics_D3D11_SimpleTransfer_RestoreCache(1);
    D3D11API_DepthStencilState_Release(state);
}

}  // namespace

namespace {

// The texture and render-target view a clear of a slot's entry reaches: a shadow map's, a graph's
// first piece's of the slot's surface, or (a screen code or an unknown handle) the screen source's.
// The target itself, not what the cache has bound: while the mask screen is on, that is the mask's.
void EntryTarget(int entry, int surface, ID3D11Texture2D** texture, ID3D11RenderTargetView** view)
{
    if (SHADOWMAP_HANDLE_DATA* shadow = Graphics_GetShadowMapRecord(entry, 0)) {
        if (shadow->Data != nullptr) {
            const D3D11_SHADOWMAP_OBJECTS* s = Graphics_D3D11_ShadowMapObjects(shadow);
            *texture = s->Texture;
            *view = s->RenderTargetView;
            return;
        }
    }
    const GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(entry, 0);
    if (graph != nullptr && graph->Original != nullptr && graph->Original->Format.Hardware != 0 &&
        graph->Original->PieceCount > 0) {
        // A surface outside 0 to 5 has no view here; the null makes ClearDrawTarget skip the slot.
        const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&graph->Original->Pieces[0]);
        *texture = o->Texture;
        *view = surface >= 0 && surface < 6 ? o->RenderTargetViews[surface] : nullptr;
        return;
    }
    *texture = Graphics_D3D11_ScreenSource_GetTexture();
    *view = Graphics_D3D11_ScreenSource_GetTargetView();
}

}  // namespace

// Clears the colour target of each slot in use to the background colour with alpha 0, then the
// bound depth target to 1.0. It returns 0 on every path, including without a device.
int Graphics_D3D11_ClearDrawTarget(const RECT* rect)
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const FLOAT color[4] = {g.BackgroundRed / 255.0f, g.BackgroundGreen / 255.0f, g.BackgroundBlue / 255.0f, 0.0f};
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // A rectangle clears only its part of the draw area, as the software screen's clear does; none
    // (or one covering the whole target) clears whole targets. Clearing the whole target for any
    // rectangle would wipe what the caller kept around it.
    RECT part{};
    bool partial = false;
    if (rect != nullptr) {
        part = *rect;
        // Clipping to the draw area can leave nothing, in which case neither colour nor depth is
        // touched. On a 640 x 480 target with a full draw area, 0, 0, 640, 480 counts as whole and
        // 0, 0, 640, 240 as partial.
        Math_ClipRect(&part, &g_DrawState.DrawArea);
        if (part.right <= part.left || part.bottom <= part.top) return 0;
        partial = part.left > 0 || part.top > 0 || part.right < g_DrawState.TargetWidth ||
                  part.bottom < g_DrawState.TargetHeight;
    }
    // Holds the slot count within 1 to 8: a setting of 0 still clears slot 0, and 12 is cut to 8.
    const int slots = g.RenderTargetSlots < 1 ? 1 : g.RenderTargetSlots > 8 ? 8 : g.RenderTargetSlots;
    for (int slot = 0; slot < slots; ++slot) {
        // Slot 0's handle is kept in DrawTarget, the others' in RenderTargets; a handle of 0 marks
        // a slot with nothing to clear.
        const int entry = slot == 0 ? g_DrawState.DrawTarget : g_DrawState.RenderTargets[slot];
        if (entry == 0) continue;
        // Draws issued before the clear must reach the target first, or they would appear on top
        // of the cleared area.
        Graphics_FlushPendingDraws();
        ID3D11Texture2D* texture = nullptr;
        ID3D11RenderTargetView* view = nullptr;
        EntryTarget(entry, g_DrawState.SurfaceIndex[slot], &texture, &view);
        if (view == nullptr) continue;
        if (partial) FillTargetRect(texture, view, part, color);
        else D3D11API_DeviceContext_ClearRenderTargetView_AnyThread(view, color, 0);
    }
    if (c.DepthView == nullptr) return 0;
    // Flushed again because the loop may have skipped every slot and so never flushed.
    Graphics_FlushPendingDraws();
    if (partial) FillDepthRect(c.DepthTexture, c.DepthView, part);
    else D3D11API_DeviceContext_ClearDepthStencilView_AnyThread(c.DepthView, D3D11_CLEAR_DEPTH, 1.0f, 0, 0);
    return 0;
}

// Asks Windows to call the refresh procedure about every 32 milliseconds, roughly 31 times a
// second, through the main window's message loop. Setting it again replaces the timer with the
// same window and number instead of adding another. Other targets change nothing.
int Graphics_D3D11_FrontScreenTimer_Set(int target)
{
    if (target == SCREEN_FRONT) SetTimer(Window_GetMainHandle(), 0x7fff, 32, Graphics_FrontScreenTimer_Proc);
    return 0;
}

}  // namespace ViRez
