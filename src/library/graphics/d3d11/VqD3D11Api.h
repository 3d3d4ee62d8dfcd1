// The Direct3D 11 call layer: the only code of the back end that calls Direct3D 11 and DXGI. One
// thin wrapper per interface method (D3D11API_Interface_Method), the two run-time-loaded DLLs,
// the global interface pointers, live counts of device objects per type, and the _AnyThread forms
// through which a loading worker has a call run on the main thread.
//
// Wrappers do not test their pointers: call them only while the device exists
// (D3D11API_Device_IsCreated). Results are the platform method's HRESULT, the new reference count
// for releases, nothing for methods without result.
#pragma once

#include <cstdint>

#include "PlatformD3D11.h"
#include "PlatformWin32.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// Live objects per type. A creation wrapper raises its counter when the call returns exactly
// S_OK; the release wrapper lowers it before calling Release. Never reset.
struct D3D11API_OBJECT_COUNT {
    int Buffer;
    int Texture1D;  // nothing creates these; shown by the dump only
    int Texture2D;
    int Texture3D;
    int ShaderResourceView;
    int RenderTargetView;
    int DepthStencilView;
    int InputLayout;
    int VertexShader;
    int PixelShader;
    int BlendState;
    int DepthStencilState;
    int RasterizerState;
    int SamplerState;
};
constexpr int D3D11API_OBJECT_COUNT_FIELDS = 14;

// The layer's global record; only the layer assigns it.
struct D3D11API_STATE {
    HMODULE D3D11Module;       // "d3d11.dll", null when not loaded
    HMODULE DxgiModule;        // "dxgi.dll", null when not loaded
    IDXGIDevice1* DxgiDevice;  // null when the query failed
    IDXGIAdapter* Adapter;     // adapter 0, on which the device is made
    IDXGIFactory* Factory;
    ID3D11Device* Device;
    ID3D11DeviceContext* Context;  // the immediate context
    D3D11API_OBJECT_COUNT ObjectCount;
};

extern D3D11API_STATE g_D3D11Api;

// The minimum feature level device creation asks for (0 = not set), kept beside the back end's
// device record (D3D11_DEVICE_CAPS), into which it writes the feature level obtained.
extern int g_D3D11MinimumFeatureLevel;

// ---- Loading and the device -------------------------------------------------------------------
int D3D11API_LoadDLL();             // 0 or -1
int D3D11API_LoadDXGIDLL();         // 0 or -1; on failure d3d11.dll is unloaded too
int D3D11API_FreeDLL();             // always 0
int D3D11API_FreeDXGIDLL();         // always 0
int D3D11API_CreateDXGIFactory();   // (re)creates the factory; 0 or -1
int D3D11API_ReleaseDXGIFactory();  // always 0
int D3D11API_DXGIFactory_IsCreated();
// Device and immediate context on adapter 0; on failure what was obtained is released (the
// factory stays) and -1 returned.
int D3D11API_CreateDevice();
// Context, DXGI device, device, adapter and factory; always 0.
int D3D11API_ReleaseDevice();
int D3D11API_Device_IsCreated();
// The largest sample count up to *count that the colour format and D16 depth both support, and
// the quality clamped to what both allow. Count 1: quality 0, no platform call. With noFallback
// the first unsupported check returns -1 (quality 0, count unchanged).
int D3D11API_FindSupportedMultiSample(DXGI_FORMAT format, UINT* count, UINT* quality, int noFallback);
int D3D11API_FindSupportedMultiSample_AnyThread(DXGI_FORMAT format, UINT* count, UINT* quality, int noFallback,
                                                int loadingThread);
int D3D11API_FindSupportedMultiSample_RunRequest(MAIN_THREAD_CALL* call);
// The live counts to the log (lines of counters above 0, then the sum of those).
int D3D11API_DumpObjectCount();

// ---- Immediate context ----------------------------------------------------------------------
void D3D11API_DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil);
void D3D11API_DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT* color);
void D3D11API_DeviceContext_CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
void D3D11API_DeviceContext_Draw(UINT vertexCount, UINT startVertex);
void D3D11API_DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
void D3D11API_DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
void D3D11API_DeviceContext_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11API_DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11API_DeviceContext_IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                               const UINT* strides, const UINT* offsets);
HRESULT D3D11API_DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                   D3D11_MAPPED_SUBRESOURCE* mapped);
void D3D11API_DeviceContext_Unmap(ID3D11Resource* resource, UINT subresource);
void D3D11API_DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT* factor, UINT sampleMask);
void D3D11API_DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef);
void D3D11API_DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                               ID3D11DepthStencilView* depthView);
void D3D11API_DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
void D3D11API_DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
void D3D11API_DeviceContext_PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count);
void D3D11API_DeviceContext_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11API_DeviceContext_RSSetState(ID3D11RasterizerState* state);
void D3D11API_DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
void D3D11API_DeviceContext_UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                              const void* data, UINT rowPitch, UINT depthPitch);
void D3D11API_DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
void D3D11API_DeviceContext_VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count);

// ---- Device (each returns the HRESULT; counted creations raise their type's counter on S_OK) ---
HRESULT D3D11API_Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
HRESULT D3D11API_Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
HRESULT D3D11API_Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                     ID3D11Buffer** buffer);
HRESULT D3D11API_Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
HRESULT D3D11API_Device_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                               ID3D11DepthStencilView** view);
HRESULT D3D11API_Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                          SIZE_T codeSize, ID3D11InputLayout** layout);
HRESULT D3D11API_Device_CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                          ID3D11PixelShader** shader);
HRESULT D3D11API_Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
HRESULT D3D11API_Device_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                               ID3D11RenderTargetView** view);
HRESULT D3D11API_Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
HRESULT D3D11API_Device_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 ID3D11ShaderResourceView** view);
HRESULT D3D11API_Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Texture2D** texture);
HRESULT D3D11API_Device_CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                           ID3D11VertexShader** shader);

// ---- DXGI and resources -------------------------------------------------------------------------
HRESULT D3D11API_DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output);
HRESULT D3D11API_DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT D3D11API_DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
HRESULT D3D11API_DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter);
HRESULT D3D11API_DXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
HRESULT D3D11API_DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
HRESULT D3D11API_DXGIOutput_WaitForVBlank(IDXGIOutput* output);
// Raises the Texture2D counter on S_OK: release the buffer through D3D11API_Texture2D_Release.
HRESULT D3D11API_DXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT index, REFIID iid, void** surface);
HRESULT D3D11API_DXGISwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output);
HRESULT D3D11API_DXGISwapChain_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc);
HRESULT D3D11API_DXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
HRESULT D3D11API_DXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                             DXGI_FORMAT format, UINT flags);
HRESULT D3D11API_DXGISwapChain_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* output);
void D3D11API_Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);

// ---- Releases: lower the type's counter, then Release; the new reference count (null: 0) -------
ULONG D3D11API_BlendState_Release(ID3D11BlendState* object);
ULONG D3D11API_Buffer_Release(ID3D11Buffer* object);
ULONG D3D11API_DepthStencilState_Release(ID3D11DepthStencilState* object);
ULONG D3D11API_DepthStencilView_Release(ID3D11DepthStencilView* object);
ULONG D3D11API_InputLayout_Release(ID3D11InputLayout* object);
ULONG D3D11API_PixelShader_Release(ID3D11PixelShader* object);
ULONG D3D11API_RasterizerState_Release(ID3D11RasterizerState* object);
ULONG D3D11API_RenderTargetView_Release(ID3D11RenderTargetView* object);
ULONG D3D11API_SamplerState_Release(ID3D11SamplerState* object);
ULONG D3D11API_ShaderResourceView_Release(ID3D11ShaderResourceView* object);
ULONG D3D11API_Texture2D_Release(ID3D11Texture2D* object);
ULONG D3D11API_Texture3D_Release(ID3D11Texture3D* object);
ULONG D3D11API_VertexShader_Release(ID3D11VertexShader* object);
// Any interface, uncounted (adapters, outputs, swap chains).
ULONG D3D11API_Object_Release(IUnknown* object);

// ---- _AnyThread forms ---------------------------------------------------------------------------
// The plain wrapper's arguments plus the loading-thread flag: 0 does exactly what the plain
// wrapper does; non-zero has the matching _RunRequest run it on the main thread through
// ASyncLoad_CallOnMainThread (one pointer-sized slot per argument, floats by value) and returns its
// result. Methods without result give 0 from their _RunRequest.
void D3D11API_DeviceContext_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                            UINT8 stencil, int loadingThread);
void D3D11API_DeviceContext_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view, const FLOAT* color,
                                                            int loadingThread);
void D3D11API_DeviceContext_UpdateSubresource_AnyThread(ID3D11Resource* destination, UINT subresource,
                                                        const D3D11_BOX* box, const void* data, UINT rowPitch,
                                                        UINT depthPitch, int loadingThread);
HRESULT D3D11API_Device_CreateBuffer_AnyThread(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                               ID3D11Buffer** buffer, int loadingThread);
HRESULT D3D11API_Device_CreateDepthStencilView_AnyThread(ID3D11Resource* resource,
                                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                         ID3D11DepthStencilView** view, int loadingThread);
HRESULT D3D11API_Device_CreatePixelShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                    ID3D11PixelShader** shader, int loadingThread);
HRESULT D3D11API_Device_CreateRenderTargetView_AnyThread(ID3D11Resource* resource,
                                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                         ID3D11RenderTargetView** view, int loadingThread);
HRESULT D3D11API_Device_CreateShaderResourceView_AnyThread(ID3D11Resource* resource,
                                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                           ID3D11ShaderResourceView** view, int loadingThread);
HRESULT D3D11API_Device_CreateTexture2D_AnyThread(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                                  ID3D11Texture2D** texture, int loadingThread);
HRESULT D3D11API_Device_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                                  ID3D11Texture3D** texture, int loadingThread);
HRESULT D3D11API_Device_CreateVertexShader_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                     ID3D11VertexShader** shader, int loadingThread);
ULONG D3D11API_Buffer_Release_AnyThread(ID3D11Buffer* object, int loadingThread);
ULONG D3D11API_DepthStencilView_Release_AnyThread(ID3D11DepthStencilView* object, int loadingThread);
ULONG D3D11API_PixelShader_Release_AnyThread(ID3D11PixelShader* object, int loadingThread);
ULONG D3D11API_Texture2D_Release_AnyThread(ID3D11Texture2D* object, int loadingThread);
ULONG D3D11API_Texture3D_Release_AnyThread(ID3D11Texture3D* object, int loadingThread);
ULONG D3D11API_VertexShader_Release_AnyThread(ID3D11VertexShader* object, int loadingThread);

int D3D11API_DeviceContext_ClearDepthStencilView_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_DeviceContext_ClearRenderTargetView_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_DeviceContext_UpdateSubresource_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateBuffer_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateDepthStencilView_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreatePixelShader_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateRenderTargetView_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateShaderResourceView_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateTexture2D_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateTexture3D_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Device_CreateVertexShader_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Buffer_Release_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_DepthStencilView_Release_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_PixelShader_Release_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Texture2D_Release_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_Texture3D_Release_RunRequest(MAIN_THREAD_CALL* call);
int D3D11API_VertexShader_Release_RunRequest(MAIN_THREAD_CALL* call);

}  // namespace ViRez
