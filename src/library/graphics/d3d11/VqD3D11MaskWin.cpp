// Direct3D 11 mask back end: the mask image (the core's 8-bit buffer in a one-channel texture) and
// the mask screen all masked drawing goes to, copied from the real target when a masked draw
// begins and blended back through the mask pixel shader when it ends.
#include "graphics/d3d11/VqD3D11Mask.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

namespace ViRez {

// Masked drawing goes to an offscreen copy of the real target and is then blended back under the
// mask image. The functions share one global set of surfaces and read the mask's size, buffer and
// flags from g_MaskScreen. SelectTarget binds the mask screen or the real target; BeginDraw copies
// the drawn rect in and remembers the real target, and EndDraw blends the same rect back onto it.
// Enlarging runs in a fixed order: DetachScreen parks the old screen, CreateSurfaces makes the new
// one, and CompleteResize carries the picture over.
D3D11_MASK_SURFACES g_D3D11MaskSurfaces;

namespace {

// Clearing the slot makes a second release harmless and lets the null tests in CreateSurfaces see
// the surface as missing.
template <typename T> void ReleaseSlot(T*& slot, ULONG (*release)(T*))
{
    if (slot == nullptr) return;
    release(slot);
    slot = nullptr;
}

// Sends the top-left part of the core's buffer to the image texture. The size is cut to the mask's
// own, so the read stays inside the buffer: a request for 800x600 on a 640x480 mask sends 640x480.
void UploadImage(int width, int height)
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    const MASK_SCREEN_STATE& s = g_MaskScreen;
    if (m.ImageTexture == nullptr || s.Buffer == nullptr) return;
    width = width < s.Width ? width : s.Width;
    height = height < s.Height ? height : s.Height;
    if (width <= 0 || height <= 0) return;
    // Right, bottom and back are exclusive, so a 2D texture needs a back of 1. Texels between the
    // mask size and the rounded-up texture size are not written.
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(width), static_cast<UINT>(height), 1};
    D3D11API_DeviceContext_UpdateSubresource(m.ImageTexture, 0, &box, s.Buffer, static_cast<UINT>(s.Pitch), 0);
}

}  // namespace

// Also called Graphics_D3D11_Mask_DetachSurfaces by the graphics core.
int Graphics_D3D11_Mask_DetachScreen()
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    // The screen is parked rather than released because CompleteResize still copies its picture
    // and looks for its pointer among the bound targets.
    Graphics_Mask_MoveToOld(m.OldScreenTargetView, m.ScreenTargetView, D3D11API_RenderTargetView_Release);
    Graphics_Mask_MoveToOld(m.OldScreenResourceView, m.ScreenResourceView, D3D11API_ShaderResourceView_Release);
    Graphics_Mask_MoveToOld(m.OldScreenTexture, m.ScreenTexture, D3D11API_Texture2D_Release);
    // The image needs no parking: its contents also live in the core's buffer, and UploadImage can
    // send them again.
    ReleaseSlot(m.ImageView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(m.ImageTexture, D3D11API_Texture2D_Release);
    return 0;
}

// Makes only the surfaces that are missing, so an existing image or screen is kept with its
// contents. Returns -1 when the shared preparation refuses, for which it is told whether a device
// exists.
int Graphics_D3D11_Mask_CreateSurfaces(int width, int height)
{
    const D3D11_DEVICE_CAPS& caps = g_D3D11DeviceCaps;
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    if (!Graphics_Mask_BeginSurfaces(caps.ColorFormat, D3D11API_Device_IsCreated() != 0, width, height, m)) return -1;
    // One description serves both textures; only the format and the bind flags are changed between
    // them.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(m.TextureWidth);
    desc.Height = static_cast<UINT>(m.TextureHeight);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    if (m.ImageTexture == nullptr) {
        desc.Format = static_cast<DXGI_FORMAT>(caps.ColorFormat[DEVICE_COLOR_FORMAT_MASK]);
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &m.ImageTexture) != S_OK)
            System_FatalError(u"マスクイメージ用テクスチャの作成に失敗しました");
        D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        srv.Format = desc.Format;
        srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        srv.Texture2D.MipLevels = 1;
        if (D3D11API_Device_CreateShaderResourceView(m.ImageTexture, &srv, &m.ImageView) != S_OK)
            System_FatalError(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
        // The texture was created without initial data, so the mask is sent at once.
        UploadImage(width, height);
    }
    if (m.ScreenTexture == nullptr) {
        desc.Format = static_cast<DXGI_FORMAT>(caps.ScreenFormat);
        // The screen is a render target during the masked draw and a shader input when EndDraw
        // blends it back.
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &m.ScreenTexture) != S_OK) {
            m.ScreenTexture = nullptr;
            Log_WriteTextUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
            // Not treated as an error: with ScreenTexture null, BeginDraw and EndDraw do nothing
            // and SelectTarget binds the real target.
            return 0;
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        srv.Format = desc.Format;
        srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        srv.Texture2D.MipLevels = 1;
        if (D3D11API_Device_CreateShaderResourceView(m.ScreenTexture, &srv, &m.ScreenResourceView) != S_OK)
            System_FatalError(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
        D3D11_RENDER_TARGET_VIEW_DESC rtv{};
        rtv.Format = desc.Format;
        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (D3D11API_Device_CreateRenderTargetView(m.ScreenTexture, &rtv, &m.ScreenTargetView) != S_OK)
            System_FatalError(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
    }
    return 0;
}

// Also called Graphics_D3D11_Mask_CopyOldSurfaces by the graphics core.
int Graphics_D3D11_Mask_CompleteResize(int oldWidth, int oldHeight)
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    UploadImage(oldWidth, oldHeight);
    if (m.OldScreenTexture != nullptr && m.ScreenTexture != nullptr && oldWidth > 0 && oldHeight > 0) {
        // The same rect on both sides makes an unscaled copy. Growing from 640x480 to 1024x768
        // carries over 640x480 and leaves the rest of the new screen as it was.
        const RECT rect{0, 0, oldWidth, oldHeight};
        Graphics_D3D11_SimpleTransfer_Draw(m.OldScreenTexture, m.OldScreenResourceView, &rect, m.ScreenTexture,
                                           m.ScreenTargetView, &rect, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr);
        D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
        // Slots still bound to the old screen are moved to the new one before the release below;
        // otherwise drawing would go on into the parked texture.
        for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
            if (c.TargetTextures[slot] == m.OldScreenTexture)
                Graphics_D3D11_DeviceState_SetRenderTarget(m.ScreenTexture, m.ScreenTargetView, slot);
    }
    ReleaseSlot(m.OldScreenTargetView, D3D11API_RenderTargetView_Release);
    ReleaseSlot(m.OldScreenResourceView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(m.OldScreenTexture, D3D11API_Texture2D_Release);
    return 0;
}

int Graphics_D3D11_Mask_BeginDraw(const RECT* rect)
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    if (g_MaskScreen.Active == 0 || m.ScreenTexture == nullptr || rect == nullptr) return 0;
    // Batched vertices belong to earlier drawing, so they are sent before the copy replaces this
    // rect of the mask screen.
    Graphics_Hardware_VertexBatch_Flush(0);
    Graphics_D3D11_Mask_RealTarget(&m.SavedTexture, &m.SavedResourceView, &m.SavedTargetView);
    if (m.SavedTexture == nullptr) return 0;
    // Starting from the target's own pixels means that whatever the masked draw leaves untouched
    // blends back as the colour already there.
    Graphics_D3D11_SimpleTransfer_Draw(m.SavedTexture, m.SavedResourceView, rect, m.ScreenTexture, m.ScreenTargetView,
                                       rect, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int Graphics_D3D11_Mask_EndDraw(const RECT* rect)
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    if (g_MaskScreen.Active == 0 || m.ScreenTexture == nullptr || rect == nullptr || m.SavedTexture == nullptr)
        return 0;
    // The last vertices of the masked draw must reach the mask screen before it is read as a
    // texture.
    Graphics_Hardware_VertexBatch_Flush(0);
    ID3D11PixelShader* shader = g_MaskScreen.Reverse != 0 ? g_D3D11Shaders.MaskInverse : g_D3D11Shaders.Mask;
    // The one rect serves as source, destination and mask area, so each pixel is weighted by the
    // mask at its own position.
    Graphics_D3D11_SimpleTransfer_Draw(m.ScreenTexture, m.ScreenResourceView, rect, m.SavedTexture, m.SavedTargetView,
                                       rect, 0, 1, nullptr, shader, m.ImageTexture, m.ImageView, rect);
    return 0;
}

int Graphics_D3D11_Mask_ReleaseSurfaces()
{
    D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // The screen is unbound before its release so that the cache keeps no pointer to it. The null
    // test matters because an empty slot would otherwise compare equal to a missing screen.
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        if (m.ScreenTexture != nullptr && c.TargetTextures[slot] == m.ScreenTexture && D3D11API_Device_IsCreated() != 0)
            Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
    ReleaseSlot(m.ScreenTargetView, D3D11API_RenderTargetView_Release);
    ReleaseSlot(m.ScreenResourceView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(m.ScreenTexture, D3D11API_Texture2D_Release);
    ReleaseSlot(m.ImageView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(m.ImageTexture, D3D11API_Texture2D_Release);
    // These are only forgotten, not released: BeginDraw borrowed them from the real target. With
    // SavedTexture null, EndDraw does nothing until another BeginDraw.
    m.SavedTexture = nullptr;
    m.SavedResourceView = nullptr;
    m.SavedTargetView = nullptr;
    return 0;
}

// Also called Graphics_D3D11_Mask_ApplyTarget by the graphics core.
int Graphics_D3D11_Mask_SelectTarget()
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    // Draws still pending were meant for the target bound so far, so they go out before it
    // changes.
    Graphics_FlushPendingDraws();
    const D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    if (g_MaskScreen.Active != 0 && m.ScreenTexture != nullptr) {
        Graphics_D3D11_DeviceState_SetRenderTarget(m.ScreenTexture, m.ScreenTargetView, 0);
    } else {
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        ID3D11RenderTargetView* target = nullptr;
        Graphics_D3D11_Mask_RealTarget(&texture, &view, &target);
        Graphics_D3D11_DeviceState_SetRenderTarget(texture, target, 0);
    }
    Graphics_ApplyDepthTarget();
    const RECT& area = g_DrawState.DrawArea;
    // The viewport is set again from the draw area after the target change, with the cache forced
    // so that an unchanged rectangle is still sent.
    Graphics_WithCacheForced(g_D3D11StateCache, [&] {
        Graphics_D3D11_DeviceState_SetViewportRect(static_cast<float>(area.left), static_cast<float>(area.top),
                                                   static_cast<float>(area.right), static_cast<float>(area.bottom));
    });
    return 0;
}

}  // namespace ViRez
