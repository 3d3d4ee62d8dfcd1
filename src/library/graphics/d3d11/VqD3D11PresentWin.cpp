// Direct3D 11 presentation: the sub back buffer, the present of the current output window and the
// front screen's refresh timer.
#include "graphics/d3d11/VqD3D11Present.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"
#include "system/VqWindowExtras.h"

namespace ViRez {

// Brings each finished frame to the current output window. Drawing goes either straight into the
// window's back buffer or into a sub back buffer of the screen size, which Present then stretches
// across. Present creates the sub back buffer on demand, and creation also moves target slot 0 of
// the state cache to it when the screen was bound there. From then on frames pass through the
// stretch until the buffer is released. The last step is a layered copy, a wait for the vertical
// blank, or a swap chain present.
D3D11_SUB_BACK_BUFFER g_D3D11SubBackBuffer;

namespace {

int PresentLayered()
{
    const D3D11_OUTPUT_WINDOW& main = g_D3D11OutputWindows.Windows[0];
    // This path does not use the swap chain's sync interval, so the wait is made by hand, on the
    // output of window 0 whichever window is current.
    if (GetVSyncWait() != 0 && main.Output != nullptr) D3D11API_DXGIOutput_WaitForVBlank(main.Output);
    return Graphics_PresentLayeredBackScreen();
}

}  // namespace

int Graphics_D3D11_SubBackBuffer_Create()
{
    D3D11_SUB_BACK_BUFFER& b = g_D3D11SubBackBuffer;
    // An existing buffer is kept with its picture, so Present can call this on every frame.
    if (b.Texture != nullptr) return 0;
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Pending draws must land in the window's back buffer before it is copied below.
    Graphics_FlushPendingDraws();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(g_GraphicsSettings.EffectiveWidth);
    desc.Height = static_cast<UINT>(g_GraphicsSettings.EffectiveHeight);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = Graphics_D3D11_ScreenSampleDesc();
    desc.Usage = D3D11_USAGE_DEFAULT;
    // The buffer is drawn into as the screen and read as the source of the stretch in Present.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // Every message passed here needs three %d fields, filled in the order format, width, height.
    const auto fail = [&](const char16_t* message) {
        Log_WriteFormat(message, static_cast<int>(desc.Format), static_cast<int>(desc.Width),
                        static_cast<int>(desc.Height));
        return -1;
    };
    if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &b.Texture) != S_OK) {
        b.Texture = nullptr;
        return fail(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    // A null description gives the view the texture's own format and its whole extent.
    if (D3D11API_Device_CreateRenderTargetView(b.Texture, nullptr, &b.RenderTargetView) != S_OK) {
        b.RenderTargetView = nullptr;
        return fail(
            u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    if (D3D11API_Device_CreateShaderResourceView(b.Texture, nullptr, &b.ShaderResourceView) != S_OK) {
        b.ShaderResourceView = nullptr;
        return fail(
            u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    b.Width = static_cast<int>(desc.Width);
    b.Height = static_cast<int>(desc.Height);
    // What was drawn so far moves over; the window's buffer starts black; drawing goes here now.
    D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    if (w.BackBuffer != nullptr) {
        // Only the area both buffers have is copied, unscaled: a 1280x720 back buffer and a
        // 640x480 screen give 640x480.
        const LONG width = static_cast<LONG>(w.BackBufferDesc.Width < desc.Width ? w.BackBufferDesc.Width : desc.Width);
        const LONG height =
            static_cast<LONG>(w.BackBufferDesc.Height < desc.Height ? w.BackBufferDesc.Height : desc.Height);
        const RECT rect = {0, 0, width, height};
        Graphics_D3D11_SimpleTransfer_Draw(w.BackBuffer, w.ShaderResourceView, &rect, b.Texture, b.RenderTargetView,
                                           &rect, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        D3D11API_DeviceContext_ClearRenderTargetView(w.RenderTargetView, black);
    }
    // Drawing moves here only from the screen: when a graph is the draw target (the window resized
    // while the game draws into a graph) its draws would land on the screen instead.
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // An empty slot 0 counts as the screen as well.
    if (c.TargetTextures[0] == w.BackBuffer || c.TargetTextures[0] == nullptr) {
        Graphics_WithCacheForced(c,
                                 [&] { Graphics_D3D11_DeviceState_SetRenderTarget(b.Texture, b.RenderTargetView, 0); });
    }
    return 0;
}

int Graphics_D3D11_SubBackBuffer_Release()
{
    D3D11_SUB_BACK_BUFFER& b = g_D3D11SubBackBuffer;
    if (b.ShaderResourceView != nullptr) D3D11API_ShaderResourceView_Release(b.ShaderResourceView);
    if (b.RenderTargetView != nullptr) D3D11API_RenderTargetView_Release(b.RenderTargetView);
    if (b.Texture != nullptr) D3D11API_Texture2D_Release(b.Texture);
    // The null Texture lets Create build a new buffer and makes Present skip the stretch.
    b = D3D11_SUB_BACK_BUFFER{};
    return 0;
}

int Graphics_D3D11_SubBackBuffer_Setup(int /*unused*/)
{
    return Graphics_SubBackBuffer_SetupWith(Graphics_D3D11_SubBackBuffer_Create);
}

int Graphics_D3D11_Present()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const bool windowed = Window_IsWindowed() != 0;
    // While the inactive image stands in for the picture, the frame is dropped without any wait,
    // unless that image is itself being drawn.
    if (Window_IsActive() == 0 && Window_HasInactiveImage() != 0 && g_Window.Run.Extras.InactiveImageDrawing == 0)
        return 0;
    // The result is not checked: without a sub back buffer the stretch is skipped and the back
    // buffer is presented as it is.
    if (!windowed && (g.EffectiveFullScreenMode != 0 || g.PresentAreaSet != 0)) Graphics_D3D11_SubBackBuffer_Create();
    D3D11_OUTPUT_WINDOWS& windows = g_D3D11OutputWindows;
    const int current = windows.Current;
    D3D11_OUTPUT_WINDOW& w = windows.Windows[current];
    int clientHeight = 0;
    if (w.Used != 0) {
        RECT client{};
        // Window 0 is the main window, whose handle the window module holds; the others carry
        // their own.
        if (current == 0) GetClientRect(Window_GetMainHandle(), &client);
        else GetClientRect(w.Desc.OutputWindow, &client);
        const int clientWidth = client.right - client.left;
        clientHeight = client.bottom - client.top;
        if (static_cast<UINT>(clientWidth) != w.BackBufferDesc.Width ||
            static_cast<UINT>(clientHeight) != w.BackBufferDesc.Height) {
            // This must come before the resize, which discards the back buffer's contents:
            // creation copies the picture out first. A 640x480 window dragged to 800x600 keeps its
            // 640x480 drawing surface and is stretched from then on.
            Graphics_D3D11_SubBackBuffer_Create();
            // A failed resize keeps the old buffers with their views: the picture goes to them.
            Graphics_D3D11_OutputWindow_ResizeBuffers(current, clientWidth, clientHeight);
        }
    }
    const D3D11_SUB_BACK_BUFFER& sub = g_D3D11SubBackBuffer;
    if (sub.Texture != nullptr && w.BackBuffer != nullptr) {
        RECT source = {0, 0, g.EffectiveWidth, g.EffectiveHeight};
        // Taken before the clipping below, so a present area still fills the whole screen size
        // when no later case replaces the destination.
        RECT destination = source;
        if (g.PresentAreaSet != 0) {  // only the present area, clipped to the screen
            const RECT& area = g.PresentArea;
            source = {area.left > 0 ? area.left : 0, area.top > 0 ? area.top : 0,
                      area.right < g.EffectiveWidth ? area.right : g.EffectiveWidth,
                      area.bottom < g.EffectiveHeight ? area.bottom : g.EffectiveHeight};
            // An area wholly outside the screen ends here: on a 640-wide screen, 700 to 800 clips
            // to left 700 and right 640.
            if (source.left >= source.right || source.top >= source.bottom) return -1;
        }
        if (windowed && current != 0) {
            // The other windows take the whole screen at the window scale, with fractions cut off:
            // 640x480 at 1.5 becomes 960x720.
            destination = {0, 0, static_cast<LONG>(g.EffectiveWidth * g_Window.Settings.ScaleX),
                           static_cast<LONG>(g.EffectiveHeight * g_Window.Settings.ScaleY)};
        } else if (windowed) {
            if (g.Emulation320x240 != 0 || g.PresentAreaSet == 0) {
                Graphics_WindowPresentRects(clientHeight, &source, &destination);
            } else {
                // The source already holds the clipped present area, so the source computed by the
                // shared code goes into a throwaway rect and only its destination is used.
                RECT whole{};
                Graphics_WindowPresentRects(clientHeight, &whole, &destination);
            }
        } else if (g.EffectiveFullScreenMode == 1 || g.EffectiveFullScreenMode == 2) {
            // Modes 1 and 2 use a freshly computed fit rect; other full-screen modes keep the
            // screen-size destination.
            Graphics_UpdateFullScreenFitRect();
            destination = g.FitRect;
        }
        const LONG width = static_cast<LONG>(w.BackBufferDesc.Width),
                   height = static_cast<LONG>(w.BackBufferDesc.Height);
        // A destination past the buffer cuts the picture: the source narrows in proportion.
        if (destination.right > width && destination.right > 0) {
            // With an 800-wide buffer, a destination right of 1000 and a source from 0 to 640, the
            // cut is 200 * 640 / 1000 = 128. The source then ends at 512 and the destination at
            // 800, so the scale is unchanged.
            source.right -=
                static_cast<LONG>(static_cast<unsigned>(destination.right - width) *
                                  static_cast<unsigned>(source.right) / static_cast<unsigned>(destination.right));
            destination.right = width;
        }
        // The height is cut separately by the same rule, so a picture can lose its bottom and keep
        // its full width.
        if (destination.bottom > height && destination.bottom > 0) {
            source.bottom -=
                static_cast<LONG>(static_cast<unsigned>(destination.bottom - height) *
                                  static_cast<unsigned>(source.bottom) / static_cast<unsigned>(destination.bottom));
            destination.bottom = height;
        }
        Graphics_D3D11_SimpleTransfer_Draw(sub.Texture, sub.ShaderResourceView, &source, w.BackBuffer,
                                           w.RenderTargetView, &destination, g.PointScaling != 0 ? 0 : 1, 0, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    }
    Graphics_FlushPendingDraws();
    if (Graphics_IsLayeredWindow() != 0) return PresentLayered();
    // A window without a swap chain has nothing to present, which counts as success.
    if (w.SwapChain == nullptr) return 0;
    if (g_Window.Run.Minimised != 0) {
        // With no present to wait on, this keeps the frame loop at the display's pace while the
        // window is minimised.
        if (GetVSyncWait() != 0 && w.Output != nullptr) D3D11API_DXGIOutput_WaitForVBlank(w.Output);
        return 0;
    }
    // FAILED lets success codes other than S_OK pass, such as the one DXGI returns for a fully
    // covered window.
    if (FAILED(D3D11API_DXGISwapChain_Present(w.SwapChain, GetVSyncWait() != 0 ? 1 : 0, 0))) return -1;
    return 0;
}

}  // namespace ViRez
