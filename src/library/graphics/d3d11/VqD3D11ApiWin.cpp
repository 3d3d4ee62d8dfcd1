// The Direct3D 11 call layer's plain wrappers: DLL loading, factory and device creation, the
// multisample search, the object-count dump and one wrapper per interface method.
#include "graphics/d3d11/VqD3D11Api.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

D3D11API_STATE g_D3D11Api;
int g_D3D11MinimumFeatureLevel = 0;

namespace {

using CreateFactoryFunction = HRESULT (*)(REFIID, void**);
using CreateDeviceFunction = HRESULT (*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                         UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);

constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                                D3D_FEATURE_LEVEL_9_1};

template <typename T> void ReleaseField(T*& field)
{
    if (field == nullptr) return;
    field->Release();
    field = nullptr;
}

// Raises a counter when a creation returned exactly S_OK.
HRESULT Counted(HRESULT result, int& counter)
{
    if (result == S_OK) ++counter;
    return result;
}

D3D11API_OBJECT_COUNT& Counts() { return g_D3D11Api.ObjectCount; }

// A library loaded into `module`, `announce` logged before and "成功" or "失敗" after; true when
// loaded.
bool LoadLogged(HMODULE* module, const char16_t* file, const char16_t* announce)
{
    Log_WriteTextUtf16(announce);
    *module = LoadLibraryW(file);
    Log_WriteTextUtf16(*module != nullptr ? u"成功\n" : u"失敗\n");
    return *module != nullptr;
}

}  // namespace

// ---- Loading and the device -------------------------------------------------------------------

int D3D11API_LoadDLL()
{
    return LoadLogged(&g_D3D11Api.D3D11Module, u"d3d11.dll", u"d3d11.dll の読み込み.... ") ? 0 : -1;
}

int D3D11API_LoadDXGIDLL()
{
    if (LoadLogged(&g_D3D11Api.DxgiModule, u"dxgi.dll", u"dxgi.dll の読み込み.... ")) return 0;
    // Without DXGI the device library is of no use either.
    if (g_D3D11Api.D3D11Module != nullptr) FreeLibrary(g_D3D11Api.D3D11Module);
    g_D3D11Api.D3D11Module = nullptr;
    return -1;
}

int D3D11API_FreeDLL()
{
    Graphics_FreeDeviceLibrary(&g_D3D11Api.D3D11Module, u"d3d11.dll の解放 1\n");
    return 0;
}

int D3D11API_FreeDXGIDLL()
{
    Graphics_FreeDeviceLibrary(&g_D3D11Api.DxgiModule, u"dxgi.dll の解放 1\n");
    return 0;
}

int D3D11API_CreateDXGIFactory()
{
    ReleaseField(g_D3D11Api.Factory);
    Log_WriteTextUtf16(u"API CreateDXGIFactory のアドレスを取得します.... ");
    const auto create = g_D3D11Api.DxgiModule == nullptr
                            ? nullptr
                            : reinterpret_cast<CreateFactoryFunction>(
                                  reinterpret_cast<void*>(GetProcAddress(g_D3D11Api.DxgiModule, "CreateDXGIFactory")));
    if (create == nullptr) {
        Log_WriteTextUtf16(u"失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    Log_WriteTextUtf16(u"IDXGIFactory を作成します.... ");
    if (FAILED(create(IID_IDXGIFactory, reinterpret_cast<void**>(&g_D3D11Api.Factory)))) {
        g_D3D11Api.Factory = nullptr;
        Log_WriteTextUtf16(u"失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

int D3D11API_ReleaseDXGIFactory()
{
    ReleaseField(g_D3D11Api.Factory);
    return 0;
}

int D3D11API_DXGIFactory_IsCreated() { return g_D3D11Api.Factory != nullptr ? 1 : 0; }

namespace {

int CreateDeviceFailed()
{
    Log_WriteTextUtf16(u"失敗\n");
    ReleaseField(g_D3D11Api.Context);
    ReleaseField(g_D3D11Api.Device);
    ReleaseField(g_D3D11Api.Adapter);
    ReleaseField(g_D3D11Api.DxgiDevice);
    return -1;
}

}  // namespace

int D3D11API_CreateDevice()
{
    if (g_D3D11Api.D3D11Module == nullptr) return -1;
    if (Window_IsWindowed() == 1) Window_EnableDwmComposition(g_GraphicsSettings.DesktopCompositionMode == 2 ? 0 : 1);

    Log_WriteTextUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
    const auto create = reinterpret_cast<CreateDeviceFunction>(
        reinterpret_cast<void*>(GetProcAddress(g_D3D11Api.D3D11Module, "D3D11CreateDevice")));
    if (create == nullptr) {
        Log_WriteTextUtf16(u"失敗\n");
        return -1;
    }
    Log_WriteTextUtf16(u"成功\n");
    Log_WriteTextUtf16(u"IDXGIAdapter を取得します.... ");
    if (g_D3D11Api.Factory == nullptr || FAILED(g_D3D11Api.Factory->EnumAdapters(0, &g_D3D11Api.Adapter))) {
        g_D3D11Api.Adapter = nullptr;
        return CreateDeviceFailed();
    }
    Log_WriteTextUtf16(u"成功\n");

    D3D_FEATURE_LEVEL levels[7];
    UINT levelCount = 0;
    if (g_D3D11MinimumFeatureLevel > 0) {
        Log_WriteTextUtf16(u"指定の Direct3D 11 FeatureLevel 以上を対象とします\n");
        for (D3D_FEATURE_LEVEL level : kFeatureLevels)
            if (static_cast<int>(level) >= g_D3D11MinimumFeatureLevel) levels[levelCount++] = level;
    } else {
        Log_WriteTextUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
        levels[levelCount++] = D3D_FEATURE_LEVEL_11_1;
        levels[levelCount++] = D3D_FEATURE_LEVEL_11_0;
    }

    Log_WriteTextUtf16(u"ID3D11Device オブジェクトを取得します.... ");
    D3D_FEATURE_LEVEL obtained = static_cast<D3D_FEATURE_LEVEL>(0);
    const HRESULT created =
        create(g_D3D11Api.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels,
               levelCount, D3D11_SDK_VERSION, &g_D3D11Api.Device, &obtained, &g_D3D11Api.Context);
    g_D3D11DeviceCaps.FeatureLevel = static_cast<int>(obtained);
    if (created != S_OK) return CreateDeviceFailed();
    Log_WriteTextUtf16(u"成功\n");

    Log_WriteTextUtf16(u"IDXGIDevice1 を取得します.... ");
    if (FAILED(g_D3D11Api.Device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&g_D3D11Api.DxgiDevice)))) {
        g_D3D11Api.DxgiDevice = nullptr;
        Log_WriteTextUtf16(u"失敗\n");
    } else {
        Log_WriteTextUtf16(u"成功\n");
    }
    if (g_D3D11Api.DxgiDevice != nullptr) {
        g_D3D11Api.DxgiDevice->SetMaximumFrameLatency(1);
        Log_WriteTextUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    }
    return 0;
}

int D3D11API_ReleaseDevice()
{
    if (g_D3D11Api.Context != nullptr) {
        g_D3D11Api.Context->ClearState();
        g_D3D11Api.Context->Flush();
        ReleaseField(g_D3D11Api.Context);
    }
    ReleaseField(g_D3D11Api.DxgiDevice);
    ReleaseField(g_D3D11Api.Device);
    ReleaseField(g_D3D11Api.Adapter);
    ReleaseField(g_D3D11Api.Factory);
    return 0;
}

int D3D11API_Device_IsCreated() { return g_D3D11Api.Device != nullptr ? 1 : 0; }

int D3D11API_FindSupportedMultiSample(DXGI_FORMAT format, UINT* count, UINT* quality, int noFallback)
{
    if (*count <= 1) {
        *quality = 0;
        return 0;
    }
    UINT levels = 0;
    for (;;) {
        levels = 0;
        if (g_D3D11Api.Device->CheckMultisampleQualityLevels(format, *count, &levels) == S_OK && levels > 0) break;
        if (noFallback != 0) {
            *quality = 0;
            return -1;
        }
        if (--*count <= 1) {
            *quality = 0;
            return 0;
        }
    }
    UINT depthLevels = 0;
    for (;;) {
        depthLevels = 0;
        if (g_D3D11Api.Device->CheckMultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, *count, &depthLevels) == S_OK &&
            depthLevels != 0)
            break;
        if (noFallback != 0) {
            *quality = 0;
            return -1;
        }
        if (--*count <= 1) {
            *quality = 0;
            return 0;
        }
    }
    const UINT limit = (levels < depthLevels ? levels : depthLevels) - 1;
    if (*quality > limit) *quality = limit;
    return 0;
}

int D3D11API_DumpObjectCount()
{
    static const char16_t* const kLines[D3D11API_OBJECT_COUNT_FIELDS] = {
        u"ID3D11Buffer : %d",           u"ID3D11Texture1D : %d",          u"ID3D11Texture2D : %d",
        u"ID3D11Texture3D : %d",        u"ID3D11ShaderResourceView : %d", u"ID3D11RenderTargetView : %d",
        u"ID3D11DepthStencilView : %d", u"ID3D11InputLayout : %d",        u"ID3D11VertexShader : %d",
        u"ID3D11PixelShader : %d",      u"ID3D11BlendState : %d",         u"ID3D11DepthStencilState : %d",
        u"ID3D11RasterizerState : %d",  u"ID3D11SamplerState : %d"};
    const D3D11API_OBJECT_COUNT& c = Counts();
    const int values[D3D11API_OBJECT_COUNT_FIELDS] = {
        c.Buffer,           c.Texture1D,         c.Texture2D,       c.Texture3D,    c.ShaderResourceView,
        c.RenderTargetView, c.DepthStencilView,  c.InputLayout,     c.VertexShader, c.PixelShader,
        c.BlendState,       c.DepthStencilState, c.RasterizerState, c.SamplerState};
    Log_WriteTextUtf16(u"Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    for (int i = 0; i < D3D11API_OBJECT_COUNT_FIELDS; ++i) {
        if (values[i] <= 0) continue;
        Log_Printf(kLines[i], values[i]);
        total += values[i];
    }
    Log_Printf(u"Direct3D11 のオブジェクト合計数 : %d", total);
    return 0;
}

// ---- Immediate context ----------------------------------------------------------------------

void D3D11API_DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil)
{
    g_D3D11Api.Context->ClearDepthStencilView(view, flags, depth, stencil);
}
void D3D11API_DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT* color)
{
    g_D3D11Api.Context->ClearRenderTargetView(view, color);
}
void D3D11API_DeviceContext_CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    g_D3D11Api.Context->CopyResource(destination, source);
}
void D3D11API_DeviceContext_Draw(UINT vertexCount, UINT startVertex)
{
    g_D3D11Api.Context->Draw(vertexCount, startVertex);
}
void D3D11API_DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    g_D3D11Api.Context->DrawIndexed(indexCount, startIndex, baseVertex);
}
void D3D11API_DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    g_D3D11Api.Context->IASetIndexBuffer(buffer, format, offset);
}
void D3D11API_DeviceContext_IASetInputLayout(ID3D11InputLayout* layout)
{
    g_D3D11Api.Context->IASetInputLayout(layout);
}
void D3D11API_DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    g_D3D11Api.Context->IASetPrimitiveTopology(topology);
}
void D3D11API_DeviceContext_IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                               const UINT* strides, const UINT* offsets)
{
    g_D3D11Api.Context->IASetVertexBuffers(start, count, buffers, strides, offsets);
}
HRESULT D3D11API_DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                   D3D11_MAPPED_SUBRESOURCE* mapped)
{
    return g_D3D11Api.Context->Map(resource, subresource, type, flags, mapped);
}
void D3D11API_DeviceContext_Unmap(ID3D11Resource* resource, UINT subresource)
{
    g_D3D11Api.Context->Unmap(resource, subresource);
}
void D3D11API_DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT* factor, UINT sampleMask)
{
    g_D3D11Api.Context->OMSetBlendState(state, factor, sampleMask);
}
void D3D11API_DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef)
{
    g_D3D11Api.Context->OMSetDepthStencilState(state, stencilRef);
}
void D3D11API_DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                               ID3D11DepthStencilView* depthView)
{
    g_D3D11Api.Context->OMSetRenderTargets(count, views, depthView);
}
void D3D11API_DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    g_D3D11Api.Context->PSSetConstantBuffers(start, count, buffers);
}
void D3D11API_DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    g_D3D11Api.Context->PSSetSamplers(start, count, samplers);
}
void D3D11API_DeviceContext_PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count)
{
    g_D3D11Api.Context->PSSetShader(shader, instances, count);
}
void D3D11API_DeviceContext_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    g_D3D11Api.Context->PSSetShaderResources(start, count, views);
}
void D3D11API_DeviceContext_RSSetState(ID3D11RasterizerState* state) { g_D3D11Api.Context->RSSetState(state); }
void D3D11API_DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    g_D3D11Api.Context->RSSetViewports(count, viewports);
}
void D3D11API_DeviceContext_UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                              const void* data, UINT rowPitch, UINT depthPitch)
{
    g_D3D11Api.Context->UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch);
}
void D3D11API_DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    g_D3D11Api.Context->VSSetConstantBuffers(start, count, buffers);
}
void D3D11API_DeviceContext_VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count)
{
    g_D3D11Api.Context->VSSetShader(shader, instances, count);
}

// ---- Device ------------------------------------------------------------------------------------

HRESULT D3D11API_Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    return g_D3D11Api.Device->CheckFormatSupport(format, support);
}
HRESULT D3D11API_Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state)
{
    return Counted(g_D3D11Api.Device->CreateBlendState(desc, state), Counts().BlendState);
}
HRESULT D3D11API_Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                     ID3D11Buffer** buffer)
{
    return Counted(g_D3D11Api.Device->CreateBuffer(desc, data, buffer), Counts().Buffer);
}
HRESULT D3D11API_Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state)
{
    return Counted(g_D3D11Api.Device->CreateDepthStencilState(desc, state), Counts().DepthStencilState);
}
HRESULT D3D11API_Device_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               ID3D11DepthStencilView** view)
{
    return Counted(g_D3D11Api.Device->CreateDepthStencilView(resource, desc, view), Counts().DepthStencilView);
}
HRESULT D3D11API_Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                          SIZE_T codeSize, ID3D11InputLayout** layout)
{
    return Counted(g_D3D11Api.Device->CreateInputLayout(elements, count, code, codeSize, layout), Counts().InputLayout);
}
HRESULT D3D11API_Device_CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                          ID3D11PixelShader** shader)
{
    return Counted(g_D3D11Api.Device->CreatePixelShader(code, size, linkage, shader), Counts().PixelShader);
}
HRESULT D3D11API_Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state)
{
    return Counted(g_D3D11Api.Device->CreateRasterizerState(desc, state), Counts().RasterizerState);
}
HRESULT D3D11API_Device_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               ID3D11RenderTargetView** view)
{
    return Counted(g_D3D11Api.Device->CreateRenderTargetView(resource, desc, view), Counts().RenderTargetView);
}
HRESULT D3D11API_Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state)
{
    return Counted(g_D3D11Api.Device->CreateSamplerState(desc, state), Counts().SamplerState);
}
HRESULT D3D11API_Device_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 ID3D11ShaderResourceView** view)
{
    return Counted(g_D3D11Api.Device->CreateShaderResourceView(resource, desc, view), Counts().ShaderResourceView);
}
HRESULT D3D11API_Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Texture2D** texture)
{
    return Counted(g_D3D11Api.Device->CreateTexture2D(desc, data, texture), Counts().Texture2D);
}
HRESULT D3D11API_Device_CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                           ID3D11VertexShader** shader)
{
    return Counted(g_D3D11Api.Device->CreateVertexShader(code, size, linkage, shader), Counts().VertexShader);
}

// ---- DXGI and resources -------------------------------------------------------------------------

HRESULT D3D11API_DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output)
{
    return adapter->EnumOutputs(index, output);
}
HRESULT D3D11API_DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) { return adapter->GetDesc(desc); }
HRESULT D3D11API_DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)
{
    return g_D3D11Api.Factory->CreateSwapChain(g_D3D11Api.Device, desc, swapChain);
}
HRESULT D3D11API_DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter)
{
    return g_D3D11Api.Factory->EnumAdapters(index, adapter);
}
HRESULT D3D11API_DXGIFactory_MakeWindowAssociation(HWND window, UINT flags)
{
    return g_D3D11Api.Factory->MakeWindowAssociation(window, flags);
}
HRESULT D3D11API_DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); }
HRESULT D3D11API_DXGIOutput_WaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }
HRESULT D3D11API_DXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT index, REFIID iid, void** surface)
{
    return Counted(swapChain->GetBuffer(index, iid, surface), Counts().Texture2D);
}
HRESULT D3D11API_DXGISwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output)
{
    return swapChain->GetContainingOutput(output);
}
HRESULT D3D11API_DXGISwapChain_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc)
{
    return swapChain->GetDesc(desc);
}
HRESULT D3D11API_DXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags)
{
    return swapChain->Present(syncInterval, flags);
}
HRESULT D3D11API_DXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                             DXGI_FORMAT format, UINT flags)
{
    return swapChain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT D3D11API_DXGISwapChain_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* output)
{
    return swapChain->SetFullscreenState(fullscreen, output);
}
void D3D11API_Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }

// ---- Releases ---------------------------------------------------------------------------------

namespace {

// Null is nothing to release (a set-up that stopped early leaves its objects null): 0.
template <typename T> ULONG CountedRelease(T* object, int& counter)
{
    if (object == nullptr) return 0;
    --counter;
    return object->Release();
}

}  // namespace

ULONG D3D11API_BlendState_Release(ID3D11BlendState* object) { return CountedRelease(object, Counts().BlendState); }
ULONG D3D11API_Buffer_Release(ID3D11Buffer* object) { return CountedRelease(object, Counts().Buffer); }
ULONG D3D11API_DepthStencilState_Release(ID3D11DepthStencilState* object)
{
    return CountedRelease(object, Counts().DepthStencilState);
}
ULONG D3D11API_DepthStencilView_Release(ID3D11DepthStencilView* object)
{
    return CountedRelease(object, Counts().DepthStencilView);
}
ULONG D3D11API_InputLayout_Release(ID3D11InputLayout* object) { return CountedRelease(object, Counts().InputLayout); }
ULONG D3D11API_PixelShader_Release(ID3D11PixelShader* object) { return CountedRelease(object, Counts().PixelShader); }
ULONG D3D11API_RasterizerState_Release(ID3D11RasterizerState* object)
{
    return CountedRelease(object, Counts().RasterizerState);
}
ULONG D3D11API_RenderTargetView_Release(ID3D11RenderTargetView* object)
{
    return CountedRelease(object, Counts().RenderTargetView);
}
ULONG D3D11API_SamplerState_Release(ID3D11SamplerState* object)
{
    return CountedRelease(object, Counts().SamplerState);
}
ULONG D3D11API_ShaderResourceView_Release(ID3D11ShaderResourceView* object)
{
    return CountedRelease(object, Counts().ShaderResourceView);
}
ULONG D3D11API_Texture2D_Release(ID3D11Texture2D* object) { return CountedRelease(object, Counts().Texture2D); }
ULONG D3D11API_Texture3D_Release(ID3D11Texture3D* object) { return CountedRelease(object, Counts().Texture3D); }
ULONG D3D11API_VertexShader_Release(ID3D11VertexShader* object)
{
    return CountedRelease(object, Counts().VertexShader);
}
ULONG D3D11API_Object_Release(IUnknown* object) { return object != nullptr ? object->Release() : 0; }

}  // namespace ViRez
