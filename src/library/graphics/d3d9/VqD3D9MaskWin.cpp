// Direct3D 9 mask back end: the mask image (the core's 8-bit buffer in the alpha of a dynamic
// texture) and the mask screen all masked drawing goes to, copied from the real target by
// StretchRect when a masked draw begins and drawn back through the alpha test where the mask
// allows it when the draw ends.
#include "graphics/d3d9/VqD3D9Mask.h"

#include <algorithm>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Present.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "system/VqSystem.h"

namespace ViRez {

D3D9_MASK_SURFACES g_D3D9MaskSurfaces;

namespace {

template <typename T> void ReleaseSlot(T*& slot)
{
    if (slot == nullptr) return;
    D3D9API_Object_Release(slot);
    slot = nullptr;
}

int BytesPerTexel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
    }
}

// The surface drawing goes to when no mask is in between. forDrawing: a multisampled graph's
// render surface (where drawing lands) instead of its texture's surface.
IDirect3DSurface9* RealTarget(bool forDrawing)
{
    const GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0);
    if (graph == nullptr) return Graphics_D3D9_ScreenSource_GetSurface();
    const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(graph);
    if (o == nullptr) return nullptr;
    if (forDrawing && o->MultisampleSurface != nullptr) return o->MultisampleSurface;
    const int face = g_DrawState.SurfaceIndex[0];
    return o->Surfaces[face >= 0 && face < 6 ? face : 0];
}

void BeginSceneIfClosed()
{
    if (g_D3D9InScene != 0) return;
    D3D9API_Device_BeginScene();
    g_D3D9InScene = 1;
}

}  // namespace

int Graphics_D3D9_Mask_SetDrawAreaViewport()
{
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    const RECT& area = g_DrawState.DrawArea;
    const int force = c.Force;
    c.Force = 1;
    const int result = Graphics_D3D9_DeviceState_SetViewportRect(area.left, area.top, area.right, area.bottom);
    c.Force = force;
    return result;
}

int Graphics_D3D9_Mask_UpdateTextureRect(const RECT* rect)
{
    const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    const MASK_SCREEN_STATE& s = g_MaskScreen;
    if (rect == nullptr || m.ImageTexture == nullptr || s.Buffer == nullptr || D3D9API_Device_IsCreated() == 0)
        return -1;
    RECT r{std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0),
           std::min<LONG>(rect->right, std::min(s.Width, m.TextureWidth)),
           std::min<LONG>(rect->bottom, std::min(s.Height, m.TextureHeight))};
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    const int bytes = BytesPerTexel(g_D3D9DeviceCaps.ColorFormat[DEVICE_COLOR_FORMAT_MASK]);
    D3DLOCKED_RECT locked{};
    if (FAILED(D3D9API_Texture_LockRect_AnyThread(m.ImageTexture, 0, &locked, &r, 0, 0)) || locked.pBits == nullptr)
        return -1;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const uint8_t* in = s.Buffer + static_cast<size_t>(y) * static_cast<size_t>(s.Pitch) + r.left;
        uint8_t* out = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y - r.top) * locked.Pitch;
        if (bytes == 4) {
            for (LONG x = 0; x < r.right - r.left; ++x) out[4 * x + 3] = in[x];
        } else if (bytes == 2) {
            // The high byte holds the alpha in its top bits only: any non-zero mask byte is full
            // alpha, so that a small byte keeps the target as on the other back ends instead of
            // counting as 0 (below 0x80 in A1R5G5B5, below 0x10 in A4R4G4B4).
            for (LONG x = 0; x < r.right - r.left; ++x) out[2 * x + 1] = in[x] != 0 ? 0xFF : 0x00;
        }
    }
    D3D9API_Texture_UnlockRect_AnyThread(m.ImageTexture, 0, 0);
    return 0;
}

// Also called Graphics_D3D9_Mask_DetachSurfaces by the graphics core.
int Graphics_D3D9_Mask_DetachScreen()
{
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    const auto release = [](auto* object) { D3D9API_Object_Release(object); };
    Graphics_Mask_MoveToOld(m.OldImageTexture, m.ImageTexture, release);
    Graphics_Mask_MoveToOld(m.OldScreenSurface, m.ScreenSurface, release);
    Graphics_Mask_MoveToOld(m.OldScreenTexture, m.ScreenTexture, release);
    return 0;
}

int Graphics_D3D9_Mask_CreateSurfaces(int width, int height)
{
    const D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    if (!Graphics_Mask_BeginSurfaces(caps.ColorFormat, D3D9API_Device_IsCreated() != 0, width, height, m)) return -1;
    const UINT w = static_cast<UINT>(m.TextureWidth), h = static_cast<UINT>(m.TextureHeight);
    if (m.ImageTexture == nullptr) {
        const D3DFORMAT format = caps.ColorFormat[DEVICE_COLOR_FORMAT_MASK];
        if (FAILED(D3D9API_Device_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &m.ImageTexture,
                                                nullptr)) ||
            m.ImageTexture == nullptr) {
            m.ImageTexture = nullptr;
            System_FatalError(u"マスク用イメージテクスチャの作成に失敗しました");
            return -1;
        }
        // Mend: a lock that fails gives no memory to clear: the clear is left out then (the mask
        // image goes on as made, and the mask bytes reach it by the uploads that follow), where
        // clearing anyway would write through the failed lock's pointer.
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(D3D9API_Texture_LockRect_AnyThread(m.ImageTexture, 0, &locked, nullptr, 0, 0))) {
            const size_t row =
                static_cast<size_t>(w) * static_cast<size_t>(BytesPerTexel(format) > 0 ? BytesPerTexel(format) : 4);
            if (locked.pBits != nullptr)
                for (UINT y = 0; y < h; ++y)
                    std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0, row);
            D3D9API_Texture_UnlockRect_AnyThread(m.ImageTexture, 0, 0);
        }
    }
    if (m.ScreenTexture == nullptr) {
        if (FAILED(D3D9API_Device_CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, caps.BackBufferFormat, D3DPOOL_DEFAULT,
                                                &m.ScreenTexture, nullptr)) ||
            m.ScreenTexture == nullptr ||
            FAILED(D3D9API_Texture_GetSurfaceLevel(m.ScreenTexture, 0, &m.ScreenSurface)) ||
            m.ScreenSurface == nullptr) {
            m.ScreenSurface = nullptr;
            ReleaseSlot(m.ScreenTexture);
            System_FatalError(u"マスク用スクリーンテクスチャの作成に失敗しました");
            return -1;
        }
    }
    return 0;
}

// Also called Graphics_D3D9_Mask_CopyOldSurfaces by the graphics core.
int Graphics_D3D9_Mask_CompleteResize(int oldWidth, int oldHeight)
{
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    const RECT whole{0, 0, g_MaskScreen.Width, g_MaskScreen.Height};
    Graphics_D3D9_Mask_UpdateTextureRect(&whole);
    ReleaseSlot(m.OldImageTexture);
    if (m.OldScreenSurface != nullptr && m.ScreenSurface != nullptr && oldWidth > 0 && oldHeight > 0 &&
        D3D9API_Device_IsCreated() != 0) {
        Graphics_FlushPendingDraws();
        const RECT rect{0, 0, oldWidth, oldHeight};
        D3D9API_Device_StretchRect(m.OldScreenSurface, &rect, m.ScreenSurface, &rect, D3DTEXF_NONE);
        for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
            if (g_D3D9StateCache.RenderTargets[slot] == m.OldScreenSurface)
                Graphics_D3D9_DeviceState_SetRenderTarget(m.ScreenSurface, slot);
    }
    ReleaseSlot(m.OldScreenSurface);
    ReleaseSlot(m.OldScreenTexture);
    return 0;
}

int Graphics_D3D9_Mask_BeginDraw(const RECT* rect)
{
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    m.SavedTarget = nullptr;
    if (g_MaskScreen.Active == 0 || m.ScreenSurface == nullptr || rect == nullptr || D3D9API_Device_IsCreated() == 0)
        return 0;
    Graphics_FlushPendingDraws();
    m.SavedTarget = RealTarget(false);
    if (m.SavedTarget == nullptr) return 0;
    D3D9API_Device_StretchRect(m.SavedTarget, rect, m.ScreenSurface, rect, D3DTEXF_NONE);
    return 0;
}

int Graphics_D3D9_Mask_EndDraw(const RECT* rect)
{
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    if (g_MaskScreen.Active == 0 || m.ScreenSurface == nullptr || m.ImageTexture == nullptr || rect == nullptr ||
        m.SavedTarget == nullptr || D3D9API_Device_IsCreated() == 0)
        return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    Graphics_FlushPendingDraws();
    Graphics_D3D9_DeviceState_SetRenderTarget(m.SavedTarget, 0);
    BeginSceneIfClosed();
    const int zEnable = c.ZEnable;
    Graphics_D3D9_DeviceState_SetZEnable(0);
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    Graphics_D3D9_Mask_SetDrawAreaViewport();

    // The mask screen's pixel where the mask image's alpha (the mask byte) is 0, or not 0 reversed.
    D3D9_TEXTURE_SET set =
        Graphics_D3D9_UnblendedTextureSet(1, g_MaskScreen.Reverse != 0 ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL);
    set.TextureCount = 3;
    set.Stages[0] =
        Graphics_D3D9_SelectStage(m.ScreenTexture, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT);
    set.Stages[1] =
        Graphics_D3D9_SelectStage(m.ImageTexture, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    set.Stages[2] = Graphics_D3D9_SelectStage(nullptr, D3DTOP_DISABLE, -1, D3DTOP_DISABLE, -1);
    // Without the mask shader the stage program above draws: no built-in shader may replace it.
    const bool shader = g_GraphicsSettings.ProgrammableShaders == 1 && g_D3D9Shaders.MaskBlend != nullptr;
    Graphics_D3D9_DeviceState_SetDrawTextures(&set, 0, 0, shader ? 1 : 0);
    if (shader) Graphics_D3D9_DeviceState_SetPixelShader(g_D3D9Shaders.MaskBlend, 0);

    Graphics_D3D9_DrawRectStrip(*rect, m.TextureWidth, m.TextureHeight, *rect);
    D3D9API_Device_EndScene();
    D3D9API_Device_BeginScene();
    g_D3D9InScene = 1;

    if (shader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
    Graphics_D3D9_DeviceState_SetZEnable(zEnable);
    Graphics_D3D9_DeviceState_SetRenderTarget(m.ScreenSurface, 0);
    Graphics_D3D9_Mask_SetDrawAreaViewport();
    return 0;
}

int Graphics_D3D9_Mask_ReleaseSurfaces()
{
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    // The masked draw left the two textures on their stages: the device lets them go too.
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    for (int stage = 0; stage < D3D9_STAGE_COUNT; ++stage) {
        IDirect3DBaseTexture9* bound = c.Stages[stage].Texture;
        if (bound == nullptr || (bound != m.ImageTexture && bound != m.ScreenTexture)) continue;
        if (D3D9API_Device_IsCreated() != 0) D3D9API_Device_SetTexture(static_cast<DWORD>(stage), nullptr);
        c.Stages[stage].Texture = nullptr;
    }
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        if (m.ScreenSurface != nullptr && c.RenderTargets[slot] == m.ScreenSurface && D3D9API_Device_IsCreated() != 0)
            Graphics_D3D9_DeviceState_SetRenderTarget(slot == 0 ? RealTarget(true) : nullptr, slot);
    ReleaseSlot(m.ImageTexture);
    ReleaseSlot(m.ScreenSurface);
    ReleaseSlot(m.ScreenTexture);
    ReleaseSlot(m.OldImageTexture);
    ReleaseSlot(m.OldScreenSurface);
    ReleaseSlot(m.OldScreenTexture);
    m.SavedTarget = nullptr;
    return 0;
}

// Also called Graphics_D3D9_Mask_ApplyTarget by the graphics core.
int Graphics_D3D9_Mask_SelectTarget()
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    Graphics_FlushPendingDraws();
    const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    IDirect3DSurface9* target =
        g_MaskScreen.Active != 0 && m.ScreenSurface != nullptr ? m.ScreenSurface : RealTarget(true);
    Graphics_D3D9_DeviceState_SetRenderTarget(target, 0);
    Graphics_ApplyDepthTarget();
    Graphics_D3D9_Mask_SetDrawAreaViewport();
    return 0;
}

}  // namespace ViRez
