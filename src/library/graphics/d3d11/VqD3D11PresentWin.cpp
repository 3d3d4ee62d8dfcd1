// Direct3D 11 presentation: the sub back buffer and the present of the current output window.
#include "graphics/d3d11/VqD3D11Present.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqWindow.h"

namespace ViRez {

D3D11_SUB_BACK_BUFFER g_D3D11SubBackBuffer;

int Graphics_D3D11_SubBackBuffer_Create()
{
    D3D11_SUB_BACK_BUFFER& b = g_D3D11SubBackBuffer;
    if (b.Texture != nullptr) return 0;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(g_GraphicsSettings.EffectiveWidth);
    desc.Height = static_cast<UINT>(g_GraphicsSettings.EffectiveHeight);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &b.Texture) != S_OK ||
        D3D11API_Device_CreateRenderTargetView(b.Texture, nullptr, &b.RenderTargetView) != S_OK ||
        D3D11API_Device_CreateShaderResourceView(b.Texture, nullptr, &b.ShaderResourceView) != S_OK) {
        Graphics_D3D11_SubBackBuffer_Release();
        return -1;
    }
    b.Width = static_cast<int>(desc.Width);
    b.Height = static_cast<int>(desc.Height);
    return 0;
}

int Graphics_D3D11_SubBackBuffer_Release()
{
    D3D11_SUB_BACK_BUFFER& b = g_D3D11SubBackBuffer;
    if (b.ShaderResourceView != nullptr) D3D11API_ShaderResourceView_Release(b.ShaderResourceView);
    if (b.RenderTargetView != nullptr) D3D11API_RenderTargetView_Release(b.RenderTargetView);
    if (b.Texture != nullptr) D3D11API_Texture2D_Release(b.Texture);
    b = D3D11_SUB_BACK_BUFFER{};
    return 0;
}

int Graphics_D3D11_PresentFrame()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[g_D3D11OutputWindows.Current];
    if (w.Used == 0) return -1;
    RECT client{};
    GetClientRect(w.Desc.OutputWindow, &client);
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    if (clientWidth > 0 && clientHeight > 0 &&
        (static_cast<UINT>(clientWidth) != w.BackBufferDesc.Width ||
         static_cast<UINT>(clientHeight) != w.BackBufferDesc.Height)) {
        Graphics_D3D11_SubBackBuffer_Create();
        // A failed resize keeps the old buffers with their views: this frame is lost, the next one shows.
        if (Graphics_D3D11_OutputWindow_ResizeBuffers(g_D3D11OutputWindows.Current, clientWidth, clientHeight) != 0)
            return -1;
    }
    const D3D11_SUB_BACK_BUFFER& sub = g_D3D11SubBackBuffer;
    if (sub.Texture != nullptr && w.BackBuffer != nullptr) {
        double scaleX = 1.0, scaleY = 1.0;
        Window_GetDrawScale(&scaleX, &scaleY);
        RECT source = {0, 0, sub.Width, sub.Height};
        RECT destination = {0, 0, static_cast<LONG>(sub.Width * scaleX), static_cast<LONG>(sub.Height * scaleY)};
        const LONG width = static_cast<LONG>(w.BackBufferDesc.Width),
                   height = static_cast<LONG>(w.BackBufferDesc.Height);
        if (destination.right > width && destination.right > 0) {
            source.right -=
                static_cast<LONG>(static_cast<unsigned>(destination.right - width) *
                                  static_cast<unsigned>(source.right) / static_cast<unsigned>(destination.right));
            destination.right = width;
        }
        if (destination.bottom > height && destination.bottom > 0) {
            source.bottom -=
                static_cast<LONG>(static_cast<unsigned>(destination.bottom - height) *
                                  static_cast<unsigned>(source.bottom) / static_cast<unsigned>(destination.bottom));
            destination.bottom = height;
        }
        Graphics_D3D11_SimpleTransfer_Draw(sub.Texture, sub.ShaderResourceView, &source, w.BackBuffer,
                                           w.RenderTargetView, &destination, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr);
    }
    Graphics_Hardware_VertexBatch_Flush(0);
    if (FAILED(D3D11API_DXGISwapChain_Present(w.SwapChain, GetVSyncWait() != 0 ? 1 : 0, 0))) return -1;
    return 0;
}

}  // namespace ViRez
