// Direct3D 11 output windows: swap chains of the windows the back end presents to, their back
// buffers and views, resizing and release.
#include "graphics/d3d11/VqD3D11SwapChain.h"

#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

// Builds, resizes and drops DXGI swap chains in one fixed table that the functions here share.
// Creation returns the window's existing record or picks a free one, fills the description from
// the client area or the graphics settings, and then has SetupBufferViews fetch the back buffer
// and make its two views. A resize unbinds and releases those objects first and goes through
// SetupBufferViews again. Used and Count are set last in creation, so a half-built record is not
// found by later searches. Count has to equal the number of used records, because the search in
// creation stops on it.
D3D11_OUTPUT_WINDOWS g_D3D11OutputWindows;

namespace {

// An index in range may still name an empty record, so ResizeBuffers and Release test Used as
// well.
bool ValidIndex(int index) { return index >= 0 && index < D3D11_OUTPUT_WINDOW_MAX; }

// Each pointer is nulled after its release, so a repeated call, or one on a partly set up record,
// releases nothing twice.
void ReleaseViews(D3D11_OUTPUT_WINDOW& w)
{
    if (w.ShaderResourceView != nullptr) D3D11API_ShaderResourceView_Release(w.ShaderResourceView);
    if (w.RenderTargetView != nullptr) D3D11API_RenderTargetView_Release(w.RenderTargetView);
    if (w.BackBuffer != nullptr) D3D11API_Texture2D_Release(w.BackBuffer);
    w.ShaderResourceView = nullptr;
    w.RenderTargetView = nullptr;
    w.BackBuffer = nullptr;
}

// Lets the views and the buffer go before their swap chain, then zeroes the record, including Used
// and the window key. The table's Count is left alone: a caller releasing a counted record must
// lower it.
void ReleaseRecord(D3D11_OUTPUT_WINDOW& w)
{
    ReleaseViews(w);
    if (w.Output != nullptr) D3D11API_Object_Release(w.Output);
    if (w.SwapChain != nullptr) D3D11API_Object_Release(w.SwapChain);
    w = D3D11_OUTPUT_WINDOW{};
}

// Finishes the log line that the caller began and turns the HRESULT into 0 or -1.
int Step(HRESULT result)
{
    if (FAILED(result)) {
        Log_WriteTextUtf16(u"失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

}  // namespace

// Overwrites the record's three pointers without releasing them, so they must be null on entry;
// ResizeBuffers calls ReleaseViews for that. Objects made before a failing step stay in the
// record, and CreateSwapChain then releases them.
int Graphics_D3D11_OutputWindow_SetupBufferViews(int index)
{
    if (!ValidIndex(index)) return -1;
    D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[index];
    Log_WriteTextUtf16(u"スワップチェインのバッファの ID3D11Texture2D を取得します.... ");
    if (Step(D3D11API_DXGISwapChain_GetBuffer(w.SwapChain, 0, IID_ID3D11Texture2D,
                                              reinterpret_cast<void**>(&w.BackBuffer))) != 0) {
        w.BackBuffer = nullptr;
        return -1;
    }
    D3D11API_Texture2D_GetDesc(w.BackBuffer, &w.BackBufferDesc);
    Log_WriteTextUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView を作成します.... ");
    if (Step(D3D11API_Device_CreateShaderResourceView(w.BackBuffer, nullptr, &w.ShaderResourceView)) != 0) {
        w.ShaderResourceView = nullptr;
        return -1;
    }
    Log_WriteTextUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView を作成します.... ");
    if (Step(D3D11API_Device_CreateRenderTargetView(w.BackBuffer, nullptr, &w.RenderTargetView)) != 0) {
        w.RenderTargetView = nullptr;
        return -1;
    }
    return 0;
}

DXGI_SAMPLE_DESC Graphics_D3D11_ScreenSampleDesc()
{
    DXGI_SAMPLE_DESC samples = {1, 0};
    if (g_GraphicsSettings.MultiSampleCount > 1 && g_D3D11DeviceCaps.FeatureLevel >= D3D_FEATURE_LEVEL_10_0) {
        samples.Count = static_cast<UINT>(g_GraphicsSettings.MultiSampleCount);
        samples.Quality = static_cast<UINT>(g_GraphicsSettings.MultiSampleQuality);
        D3D11API_FindSupportedMultiSample(DXGI_FORMAT_R8G8B8A8_UNORM, &samples.Count, &samples.Quality, 0);
    }
    return samples;
}

int Graphics_D3D11_OutputWindow_CreateSwapChain(HWND window, int useScreenSize)
{
    D3D11_OUTPUT_WINDOWS& table = g_D3D11OutputWindows;
    int free = -1, seen = 0;
    // Ends once Count used records have been passed. With records 0 and 2 used, 1 is remembered as
    // free and the search stops after 2.
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX && seen < table.Count; ++i) {
        if (table.Windows[i].Used == 0) {
            free = i;
            continue;
        }
        ++seen;
        if (table.Windows[i].Desc.OutputWindow == window) return i;
    }
    if (table.Count >= D3D11_OUTPUT_WINDOW_MAX) return -1;
    // No gap lay before the last used record, or the table is empty. With 0 and 1 used this finds
    // 2; with none used it finds 0, the main output window. The Count test above guarantees a free
    // record, so the loop ends.
    if (free < 0)
        for (free = 0; table.Windows[free].Used != 0; ++free) {
        }
    D3D11_OUTPUT_WINDOW& w = table.Windows[free];

    const bool fullScreen = useScreenSize != 0 && Window_IsWindowed() == 0;
    DXGI_SWAP_CHAIN_DESC desc{};
    if (useScreenSize == 0) {
        RECT client{};
        GetClientRect(window, &client);
        desc.BufferDesc.Width = static_cast<UINT>(client.right - client.left);
        desc.BufferDesc.Height = static_cast<UINT>(client.bottom - client.top);
    } else if (!fullScreen) {
        desc.BufferDesc.Width = static_cast<UINT>(g_GraphicsSettings.EffectiveWidth);
        desc.BufferDesc.Height = static_cast<UINT>(g_GraphicsSettings.EffectiveHeight);
    } else {
        Graphics_ChooseFullScreenDisplayMode();
        desc.BufferDesc.Width = static_cast<UINT>(g_GraphicsSettings.FullScreenMode.Width);
        desc.BufferDesc.Height = static_cast<UINT>(g_GraphicsSettings.FullScreenMode.Height);
        table.FullScreen = 1;
    }
    const int refresh = g_GraphicsSettings.RefreshRate;
    // A rate of 0 in the settings becomes 60/1.
    desc.BufferDesc.RefreshRate.Numerator = static_cast<UINT>(refresh != 0 ? refresh : 60);
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = Graphics_D3D11_ScreenSampleDesc();
    // One sample is kept as "none" (0), as the other device kinds read the setting: a 1 left here
    // asked a Direct3D 9 device made after this one for its non-maskable multisampling.
    const bool multisampled = desc.SampleDesc.Count > 1;
    // The count the device took replaces the one asked for: if 8 was lowered to 4, later calls
    // start from 4.
    g_GraphicsSettings.MultiSampleCount = multisampled ? static_cast<int>(desc.SampleDesc.Count) : 0;
    g_GraphicsSettings.MultiSampleQuality = multisampled ? static_cast<int>(desc.SampleDesc.Quality) : 0;
    // Shader input is needed besides render target output because SetupBufferViews also makes a
    // shader-resource view of the buffer.
    desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = fullScreen ? FALSE : TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    Log_WriteTextUtf16(fullScreen ? u"[フルスクリーンモード] " : u"[ウインドウモード] ");
    Log_WriteTextUtf16(u"IDXGISwapChain を作成します.... ");
    if (FAILED(D3D11API_DXGIFactory_CreateSwapChain(&desc, &w.SwapChain))) {
        w.SwapChain = nullptr;
        Log_WriteTextUtf16(u"失敗\n");
        ReleaseRecord(w);
        return -1;
    }
    // Keeps DXGI from watching the window's messages and from switching to full screen on
    // Alt+Enter by itself.
    D3D11API_DXGIFactory_MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    Log_WriteTextUtf16(u"成功\n");
    // Later searches compare the OutputWindow read back here, and the depth buffer copies its
    // sample description from record 0.
    D3D11API_DXGISwapChain_GetDesc(w.SwapChain, &w.Desc);
    Log_WriteTextUtf16(u"IDXGIOutput を取得します.... ");
    if (Step(D3D11API_DXGISwapChain_GetContainingOutput(w.SwapChain, &w.Output)) != 0 ||
        Graphics_D3D11_OutputWindow_SetupBufferViews(free) != 0) {
        ReleaseRecord(w);
        return -1;
    }
    // Counted only now, so the failure paths above can clear the record without touching Count.
    w.Used = 1;
    ++table.Count;
    return free;
}

int Graphics_D3D11_OutputWindow_ResizeBuffers(int index, int width, int height)
{
    if (!ValidIndex(index)) return -1;
    D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[index];
    if (w.Used == 0) return -1;
    if (width <= 0 || height <= 0) return 0;  // minimised: keep the buffers as they are
    // The slots that hold the back buffer let it go first and take the new one afterwards.
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    bool bound[DEVICE_RENDER_TARGET_SLOTS] = {};
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot) {
        if (w.BackBuffer == nullptr || c.TargetTextures[slot] != w.BackBuffer) continue;
        bound[slot] = true;
        Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
    }
    // DXGI refuses to resize while references to the buffers are held, so the slots and the
    // record's own objects must let go before the call below.
    ReleaseViews(w);
    int result = 0;
    if (FAILED(D3D11API_DXGISwapChain_ResizeBuffers(w.SwapChain, 2, static_cast<UINT>(width), static_cast<UINT>(height),
                                                    DXGI_FORMAT_R8G8B8A8_UNORM, 0))) {
        Log_WriteTextUtf16(u"バックバッファのサイズ変更に失敗しました\n");
        // The buffers keep their old size: give the record its views back for the next frame.
        Graphics_D3D11_OutputWindow_SetupBufferViews(index);
        result = -1;
    } else {
        result = Graphics_D3D11_OutputWindow_SetupBufferViews(index);
    }
    // BackBuffer is a newly fetched pointer by now. If fetching it failed, the slots stay unbound.
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        if (bound[slot] && w.BackBuffer != nullptr)
            Graphics_D3D11_DeviceState_SetRenderTarget(w.BackBuffer, w.RenderTargetView, slot);
    return result;
}

int Graphics_D3D11_OutputWindow_Release(HWND window, int index)
{
    D3D11_OUTPUT_WINDOWS& table = g_D3D11OutputWindows;
    // A non-null window overrides the index argument, which is then replaced by the search result.
    if (window != nullptr) {
        index = -1;
        for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
            if (table.Windows[i].Used != 0 && table.Windows[i].Desc.OutputWindow == window) index = i;
        if (index < 0) return -1;
    } else if (!ValidIndex(index) || table.Windows[index].Used == 0) {
        return -1;
    }
    ReleaseRecord(table.Windows[index]);
    // Keeps Count equal to the used records; a wrong value would make the search in
    // CreateSwapChain stop too early or run on.
    --table.Count;
    return 0;
}

}  // namespace ViRez
