// Direct3D 9 presentation: the sub back buffer, its transfer in the full-screen fit modes and the
// present through swap chain 0 with the DirectDraw vertical-blank wait.
#include "graphics/d3d9/VqD3D9Present.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"
#include "system/VqWindowExtras.h"

namespace ViRez {

namespace {

// Brings the finished picture to the screen, either straight from the back buffer or by way of a
// sub back buffer that takes its place as draw target. Graphics_D3D9_Present is the entry: it
// skips frames that must not be shown, makes the sub back buffer where a full-screen mode or a
// present area needs one, and goes on to D3D9API_PresentBackBuffer. That draws the pending batch
// and ends the scene before it copies and presents. In the fit modes the copy is a textured draw
// if the sub back buffer has a texture, otherwise a stretch. The draw goes through the shared
// state cache and puts back the targets, filters, viewport and depth switch it changed.
int NextPowerOfTwo(int value)
{
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

// The filter for StretchRect only. Linear needs its own device capability there, so without it the
// copy falls back to point; the textured draw filters through the sampler instead and does not ask
// for it.
D3DTEXTUREFILTERTYPE FitFilter()
{
    if (g_GraphicsSettings.PointScaling == 1) return D3DTEXF_POINT;
    return (g_D3D9DeviceCaps.Caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 ? D3DTEXF_LINEAR
                                                                                           : D3DTEXF_POINT;
}

// The sampler kinds of the cache's single-filter setter.
constexpr int kMagFilterKind = 16;
constexpr int kMinFilterKind = 17;

bool IsLoss(HRESULT result) { return result == D3DERR_DEVICELOST || result == D3DERR_DEVICENOTRESET; }

// The sub back buffer texture's `source` drawn into the back buffer's fit rectangle, stage 0
// sampling it unchanged (point or linear), no depth test, no shader, no buffers.
void DrawSubBackBufferTexture(const RECT& source)
{
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    const D3D9_SUB_BACK_BUFFER& sub = g_D3D9SubBackBuffer;
    IDirect3DSurface9* targets[DEVICE_RENDER_TARGET_SLOTS];
    // The cache is a reference and the setters below change it, so whatever is to be restored is
    // copied out first.
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot) targets[slot] = c.RenderTargets[slot];
    const int magFilter = c.Samplers[0].MagFilter, minFilter = c.Samplers[0].MinFilter;
    const D3DVIEWPORT9 viewport = c.Viewport;
    const int zEnable = c.ZEnable;

    // The back buffer must take slot 0 before the draw: the sub back buffer's surface is usually
    // bound there, and Direct3D 9 does not allow sampling a texture that is also the render
    // target.
    Graphics_D3D9_DeviceState_SetRenderTarget(g_D3D9BackBuffer, 0);
    for (int slot = 1; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
    Graphics_D3D9_Device_BeginScene();
    const int filter = g_GraphicsSettings.PointScaling == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    Graphics_D3D9_DeviceState_SetSampleFilter(0, kMagFilterKind, filter);
    Graphics_D3D9_DeviceState_SetSampleFilter(0, kMinFilterKind, filter);
    Graphics_D3D9_DeviceState_SetZEnable(0);
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    // DrawPrimitiveUP leaves stream 0 unset on the device, so unbinding the buffer through the
    // cache first keeps the cache's record in step with it.
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    D3D9_TEXTURE_SET set = Graphics_D3D9_UnblendedTextureSet(0, D3DCMP_ALWAYS);
    set.TextureCount = 2;
    set.Stages[0] =
        Graphics_D3D9_SelectStage(sub.Texture, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    // A disabled stage 1 ends the texture cascade, so stages left over from earlier draws cannot
    // alter the picture.
    set.Stages[1] = Graphics_D3D9_SelectStage(nullptr, D3DTOP_DISABLE, -1, D3DTOP_DISABLE, -1);
    Graphics_D3D9_DeviceState_SetDrawTextures(&set, 0, 0, 0);
    // The depth buffer is sized for the screen, smaller than a back buffer the picture is fitted
    // into: bound, it would cut the draw to its own size.
    IDirect3DSurface9* depth = nullptr;
    // The getter adds a reference, which is given back after the surface is bound again. It fails
    // when no depth buffer is bound, and then there is nothing to take off or restore.
    if (FAILED(D3D9API_Device_GetDepthStencilSurface(&depth))) depth = nullptr;
    if (depth != nullptr) D3D9API_Device_SetDepthStencilSurface(nullptr);
    Graphics_D3D9_DrawRectStrip(source, sub.TextureWidth, sub.TextureHeight, g_GraphicsSettings.FitRect);
    Graphics_D3D9_Device_EndScene();
    if (depth != nullptr) {
        D3D9API_Device_SetDepthStencilSurface(depth);
        D3D9API_Object_Release(depth);
    }

    // Slot 0 may not be null in Direct3D 9, so an empty record for it is skipped and the back
    // buffer stays bound; for the other slots null means unbound and is set.
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        if (slot != 0 || targets[0] != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(targets[slot], slot);
    Graphics_D3D9_DeviceState_SetSampleFilter(0, kMagFilterKind, magFilter);
    Graphics_D3D9_DeviceState_SetSampleFilter(0, kMinFilterKind, minFilter);
    Graphics_D3D9_DeviceState_SetZEnable(zEnable);
    // Setting render target 0 resets the device's viewport to the whole target, so this must come
    // after the targets. It is forced because the cache may still hold the same value and would
    // otherwise skip the call.
    Graphics_WithCacheForced(c, [&] { Graphics_D3D9_DeviceState_SetViewport(&viewport); });
}

}  // namespace

int Graphics_D3D9_SubBackBuffer_Create()
{
    D3D9_SUB_BACK_BUFFER& b = g_D3D9SubBackBuffer;
    // Makes repeated calls cheap: Graphics_D3D9_Present calls this for every frame in the modes
    // that need it.
    if (b.Surface != nullptr) return 0;
    if (D3D9API_Device_IsCreated() == 0) return -1;
    // Pending draws must reach the back buffer before its picture is copied, or they would be
    // missing from the sub back buffer.
    Graphics_FlushPendingDraws();
    Graphics_D3D9_Device_EndScene();
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const D3DFORMAT format = g_D3D9DeviceCaps.BackBufferFormat;
    // Direct3D 9 textures cannot be multisampled, so with multisampling this step is skipped and
    // the plain render-target surface below is made.
    if (g.MultiSampleCount == 0 && g.MultiSampleQuality == 0) {
        int width = g.EffectiveWidth, height = g.EffectiveHeight;
        // Only the texture grows, not the picture in it: 640 x 480 gets a 1024 x 512 texture, and
        // the transfer divides by that size, so the right edge lies at 640 / 1024 = 0.625.
        if (g.Pow2Required != 0) {
            width = NextPowerOfTwo(width);
            height = NextPowerOfTwo(height);
        }
        if (D3D9API_Device_CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                                         format, D3DPOOL_DEFAULT, &b.Texture, nullptr) != D3D_OK) {
            // A null texture has two effects: the surface is made below instead, and
            // D3D9API_TransferSubBackBuffer later chooses the stretch.
            b.Texture = nullptr;
            Log_WriteFormat(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                            static_cast<int>(format), width, height);
        } else {
            b.TextureWidth = width;
            b.TextureHeight = height;
            if (D3D9API_Texture_GetSurfaceLevel(b.Texture, 0, &b.Surface) != D3D_OK) {
                b.Surface = nullptr;
                Log_WriteTextUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
        }
    }
    // Reached with multisampling or after a failed texture creation. The surface takes the screen
    // size without rounding, and the multisample type and quality from the settings.
    if (b.Surface == nullptr) {
        if (D3D9API_Device_CreateRenderTarget(static_cast<UINT>(g.EffectiveWidth), static_cast<UINT>(g.EffectiveHeight),
                                              format, static_cast<D3DMULTISAMPLE_TYPE>(g.MultiSampleCount),
                                              static_cast<DWORD>(g.MultiSampleQuality), FALSE, &b.Surface,
                                              nullptr) != D3D_OK) {
            b.Surface = nullptr;
            Log_WriteTextUtf16(u"サブバックバッファの作成に失敗しました\n");
            return -1;
        }
    }
    if (g_D3D9BackBuffer != nullptr) {
        D3D9API_Device_StretchRect(g_D3D9BackBuffer, nullptr, b.Surface, nullptr, D3DTEXF_NONE);
        D3D9API_Device_ColorFill(g_D3D9BackBuffer, nullptr, 0);
    }
    // Drawing to the screen goes to the sub back buffer from now on; a graph that is the draw
    // target stays bound (made by a present while a graph is drawn into, the sub back buffer
    // would otherwise take that graph's drawing).
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    if (c.RenderTargets[0] == g_D3D9BackBuffer || c.RenderTargets[0] == nullptr) {
        Graphics_WithCacheForced(c, [&] { Graphics_D3D9_DeviceState_SetRenderTarget(b.Surface, 0); });
    }
    return 0;
}

// The surface taken from the texture holds a reference of its own, so both are released. Resetting
// the record lets the next Create start afresh and makes a second Release harmless.
int Graphics_D3D9_SubBackBuffer_Release()
{
    D3D9_SUB_BACK_BUFFER& b = g_D3D9SubBackBuffer;
    if (b.Surface != nullptr) D3D9API_Object_Release(b.Surface);
    if (b.Texture != nullptr) D3D9API_Object_Release(b.Texture);
    b = D3D9_SUB_BACK_BUFFER{};
    return 0;
}

int Graphics_D3D9_SubBackBuffer_Setup(int /*unused*/)
{
    return Graphics_SubBackBuffer_SetupWith(Graphics_D3D9_SubBackBuffer_Create);
}

void Graphics_D3D9_RectStripVertices(const RECT& from, int tw, int th, const RECT& to, VERTEX2D* v)
{
    // Direct3D 9 puts pixel centres at whole coordinates, so without the half-pixel shift texels
    // would fall between pixels and an unscaled picture would blur. A rectangle from 0 to 640
    // becomes -0.5 to 639.5.
    const float x[2] = {static_cast<float>(to.left) - 0.5f, static_cast<float>(to.right) - 0.5f};
    const float y[2] = {static_cast<float>(to.top) - 0.5f, static_cast<float>(to.bottom) - 0.5f};
    const float u[2] = {static_cast<float>(from.left) / static_cast<float>(tw),
                        static_cast<float>(from.right) / static_cast<float>(tw)};
    const float t[2] = {static_cast<float>(from.top) / static_cast<float>(th),
                        static_cast<float>(from.bottom) / static_cast<float>(th)};
    // Bit 0 of i picks left or right and bit 1 top or bottom: i = 2 gives x[0] and y[1], the
    // bottom-left corner.
    for (int i = 0; i < 4; ++i) v[i] = VERTEX2D{x[i & 1], y[i >> 1], 0.0f, 1.0f, 0xFFFFFFFFu, u[i & 1], t[i >> 1]};
}

D3D9_TEXTURE_SET Graphics_D3D9_UnblendedTextureSet(int alphaTestEnable, int alphaFunc)
{
    D3D9_TEXTURE_SET set{};
    set.AlphaTestEnable = alphaTestEnable;
    set.AlphaRef = 0;
    set.AlphaFunc = alphaFunc;
    set.AlphaBlendEnable = 0;
    set.SeparateAlphaBlendEnable = 0;
    set.TextureFactor = -1;
    set.SrcBlend = set.DestBlend = set.BlendOp = -1;
    set.SrcBlendAlpha = set.DestBlendAlpha = set.BlendOpAlpha = -1;
    return set;
}

D3D9_TEXTURE_SET_STAGE Graphics_D3D9_SelectStage(IDirect3DBaseTexture9* texture, int colorOp, int colorArg1,
                                                 int alphaOp, int alphaArg1)
{
    D3D9_TEXTURE_SET_STAGE s{};
    s.Texture = texture;
    s.Handle = 0;
    s.TexCoordIndex = 0;
    // Set to -1 rather than left at zero, because zero is a real texture argument (D3DTA_DIFFUSE)
    // and would not read as unchanged.
    s.ResultArg = -1;
    s.AlphaArg1 = alphaArg1;
    s.AlphaArg2 = -1;
    s.AlphaOp = alphaOp;
    s.ColorArg1 = colorArg1;
    s.ColorArg2 = -1;
    s.ColorOp = colorOp;
    return s;
}

HRESULT Graphics_D3D9_DrawRectStrip(const RECT& from, int tw, int th, const RECT& to)
{
    VERTEX2D v[4];
    Graphics_D3D9_RectStripVertices(from, tw, th, to, v);
    // The vertex format must describe VERTEX2D exactly: position with rhw, colour and one
    // coordinate pair, 28 bytes. Four vertices in a strip give the two triangles passed as the
    // count.
    Graphics_D3D9_DeviceState_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    return D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(VERTEX2D));
}

int D3D9API_TransferSubBackBuffer(const RECT* source)
{
    // Both ways below read FitRect, so it is brought up to date before either runs.
    Graphics_UpdateFullScreenFitRect();
    const D3D9_SUB_BACK_BUFFER& sub = g_D3D9SubBackBuffer;
    if (sub.Texture != nullptr) {
        DrawSubBackBufferTexture(*source);
        return 0;
    }
    const HRESULT result =
        D3D9API_Device_StretchRect(sub.Surface, source, g_D3D9BackBuffer, &g_GraphicsSettings.FitRect, FitFilter());
    if (result != D3D_OK) {
        Log_Printf(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned int>(result));
        return -1;
    }
    return 0;
}

int D3D9API_PresentBackBuffer()
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const bool windowed = Window_IsWindowed() != 0;
    RECT source = {0, 0, g.EffectiveWidth, g.EffectiveHeight};
    RECT destination = source;
    if (windowed) {
        // With an output window of its own the picture is scaled by the window settings: 640 x 480
        // at a scale of 1.5 goes to 960 x 720. In the main window the rectangles are worked out
        // from the client area's height.
        if (Window_GetOutputWindow() != Window_GetMainHandle()) {
            destination = {0, 0, static_cast<LONG>(g.EffectiveWidth * g_Window.Settings.ScaleX),
                           static_cast<LONG>(g.EffectiveHeight * g_Window.Settings.ScaleY)};
        } else {
            RECT client{};
            GetClientRect(Window_GetMainHandle(), &client);
            Graphics_WindowPresentRects(client.bottom - client.top, &source, &destination);
        }
    }
    // Batched draws belong to the current scene, so they are drawn before it ends, and both steps
    // must precede the copies and Present, which Direct3D 9 refuses inside a scene.
    Graphics_FlushPendingDraws();
    Graphics_D3D9_Device_EndScene();
    // A layered window is shown by its own routine and never reaches swap chain 0, so the
    // vertical-blank wait is done here.
    if (Graphics_IsLayeredWindow() != 0) {
        if (GetVSyncWait() != 0) DDrawAPI_WaitVSync();
        return Graphics_PresentLayeredBackScreen();
    }
    const D3D9_SUB_BACK_BUFFER& sub = g_D3D9SubBackBuffer;
    // Without a sub back buffer, for example after a failed creation, the copy is skipped and the
    // back buffer is presented as it is.
    if (sub.Surface != nullptr && g_D3D9BackBuffer != nullptr) {
        RECT area = {0, 0, g.EffectiveWidth, g.EffectiveHeight};
        if (g.PresentAreaSet != 0) {
            const RECT& p = g.PresentArea;
            // The area is cut to the screen: (-10, 0, 700, 480) on a 640 x 480 screen becomes (0,
            // 0, 640, 480). If nothing is left, the function answers -1 without copying or
            // presenting.
            area = {p.left > 0 ? p.left : 0, p.top > 0 ? p.top : 0,
                    p.right < g.EffectiveWidth ? p.right : g.EffectiveWidth,
                    p.bottom < g.EffectiveHeight ? p.bottom : g.EffectiveHeight};
            if (area.left >= area.right || area.top >= area.bottom) return -1;
        }
        // A present area is usually enlarged to the whole back buffer, so it asks for point
        // sampling. The fit-mode transfer ignores this value and chooses its own filter.
        const D3DTEXTUREFILTERTYPE filter = g.PresentAreaSet != 0 ? D3DTEXF_POINT : D3DTEXF_NONE;
        // In window mode and full-screen mode 0 the copy fills the whole back buffer; the other
        // modes fill only the fit rectangle.
        if (windowed || g.EffectiveFullScreenMode == 0) {
            const HRESULT result = D3D9API_Device_StretchRect(sub.Surface, &area, g_D3D9BackBuffer, nullptr, filter);
            if (result != D3D_OK) {
                Log_Printf(windowed ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                    : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                           static_cast<unsigned int>(result));
                return -1;
            }
        } else if (D3D9API_TransferSubBackBuffer(&area) != 0) {
            Log_WriteTextUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
            return -1;
        }
    }
    if (g_D3D9Api.SwapChain0 == nullptr) return 0;
    // Taken just before Present, so that the time it blocked can be judged afterwards.
    const uint64_t start = System_GetTimeUs();
    if (g_Window.Run.Minimised == 0) {
        // Rectangles are given only in window mode; in full screen the whole back buffer goes to
        // the whole screen.
        const HRESULT result = windowed ? D3D9API_SwapChain_Present(&source, &destination, Window_GetOutputWindow())
                                        : D3D9API_SwapChain_Present(nullptr, nullptr, Window_GetOutputWindow());
        // A lost device is no failure of the present: answered -1, it would end a game's loop
        // (PresentScreen's result); the loss check rebuilds it and only this frame is dropped.
        if (IsLoss(result)) {
            Graphics_D3D9_Device_CheckLost();
            return 0;
        }
        if (FAILED(result)) return -1;
    }
    // A Present that came back in under 500 microseconds did not wait for the vertical blank, so
    // the wait is done here: 200 triggers it, 16000 does not. When minimised no Present ran, and
    // this wait keeps the loop from spinning. It applies only if the program runs while inactive
    // and vertical sync is on.
    if (Window_IsRunWhileInactive() != 0 && GetVSyncWait() != 0 && System_GetTimeUs() - start < 500)
        DDrawAPI_WaitVSync();
    return 0;
}

int Graphics_D3D9_Present()
{
    // Without a device (a rebuild failed) the device counts as lost: the loop goes on and the next
    // activation's loss check tries again.
    if (D3D9API_Device_IsCreated() == 0) return 0;
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    // While the window is inactive and has an image to show in its place, normal presents are
    // dropped, except those made while that image itself is being drawn.
    if (Window_IsActive() == 0 && Window_HasInactiveImage() != 0 && g_Window.Run.Extras.InactiveImageDrawing == 0)
        return 0;
    // The result is not needed: if creation fails, the present finds no surface and shows the back
    // buffer directly.
    if (Window_IsWindowed() == 0 && (g.EffectiveFullScreenMode != 0 || g.PresentAreaSet != 0))
        Graphics_D3D9_SubBackBuffer_Create();
    return D3D9API_PresentBackBuffer();
}

}  // namespace ViRez
