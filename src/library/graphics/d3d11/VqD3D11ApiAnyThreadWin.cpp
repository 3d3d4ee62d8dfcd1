// The call layer's _AnyThread forms: on a loading worker the call is packed into a
// MAIN_THREAD_CALL (handle/VqMainThreadCall.h) and run by the matching _RunRequest on the main
// thread; flag 0 calls the plain wrapper directly.
#include <cstring>

#include "graphics/d3d11/VqD3D11Api.h"
#include "handle/VqMainThreadCall.h"

namespace ViRez {

namespace {

// The plain wrapper; only the _AnyThread form and its _RunRequest call it.
HRESULT D3D11API_Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Texture3D** texture)
{
    const HRESULT result = g_D3D11Api.Device->CreateTexture3D(desc, data, texture);
    if (result == S_OK) ++g_D3D11Api.ObjectCount.Texture3D;
    return result;
}

}  // namespace

// ---- Context ------------------------------------------------------------------------------------

void D3D11API_DeviceContext_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                            UINT8 stencil, int loadingThread)
{
    if (loadingThread == 0) return D3D11API_DeviceContext_ClearDepthStencilView(view, flags, depth, stencil);
    MainThreadCall_Run(&D3D11API_DeviceContext_ClearDepthStencilView_RunRequest, view, flags, depth,
                       static_cast<UINT>(stencil));
}
int D3D11API_DeviceContext_ClearDepthStencilView_RunRequest(MAIN_THREAD_CALL* call)
{
    D3D11API_DeviceContext_ClearDepthStencilView(
        MainThreadCall_FromSlot<ID3D11DepthStencilView*>(call, 0), MainThreadCall_FromSlot<UINT>(call, 1),
        MainThreadCall_FromSlot<float>(call, 2), static_cast<UINT8>(MainThreadCall_FromSlot<UINT>(call, 3)));
    return 0;
}

void D3D11API_DeviceContext_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view, const FLOAT* color,
                                                            int loadingThread)
{
    if (loadingThread == 0) return D3D11API_DeviceContext_ClearRenderTargetView(view, color);
    MainThreadCall_Run(&D3D11API_DeviceContext_ClearRenderTargetView_RunRequest, view, color);
}
int D3D11API_DeviceContext_ClearRenderTargetView_RunRequest(MAIN_THREAD_CALL* call)
{
    FLOAT color[4];
    std::memcpy(color, MainThreadCall_FromSlot<const FLOAT*>(call, 1), sizeof color);
    D3D11API_DeviceContext_ClearRenderTargetView(MainThreadCall_FromSlot<ID3D11RenderTargetView*>(call, 0), color);
    return 0;
}

void D3D11API_DeviceContext_UpdateSubresource_AnyThread(ID3D11Resource* destination, UINT subresource,
                                                        const D3D11_BOX* box, const void* data, UINT rowPitch,
                                                        UINT depthPitch, int loadingThread)
{
    if (loadingThread == 0)
        return D3D11API_DeviceContext_UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch);
    MainThreadCall_Run(&D3D11API_DeviceContext_UpdateSubresource_RunRequest, destination, subresource, box, data,
                       rowPitch, depthPitch);
}
int D3D11API_DeviceContext_UpdateSubresource_RunRequest(MAIN_THREAD_CALL* call)
{
    D3D11API_DeviceContext_UpdateSubresource(
        MainThreadCall_FromSlot<ID3D11Resource*>(call, 0), MainThreadCall_FromSlot<UINT>(call, 1),
        MainThreadCall_FromSlot<const D3D11_BOX*>(call, 2), MainThreadCall_FromSlot<const void*>(call, 3),
        MainThreadCall_FromSlot<UINT>(call, 4), MainThreadCall_FromSlot<UINT>(call, 5));
    return 0;
}

// ---- Creations ------------------------------------------------------------------------------------

// A creation with (first, second, out) arguments: the _AnyThread and _RunRequest pair.
#define VQ_D3D11_ANY_THREAD_CREATE3(Name, A, B, C)                                                       \
    HRESULT D3D11API_##Name##_AnyThread(A a, B b, C c, int loadingThread)                                \
    {                                                                                                    \
        if (loadingThread == 0) return D3D11API_##Name(a, b, c);                                         \
        return MainThreadCall_Run(&D3D11API_##Name##_RunRequest, a, b, c);                               \
    }                                                                                                    \
    int D3D11API_##Name##_RunRequest(MAIN_THREAD_CALL* call)                                             \
    {                                                                                                    \
        return D3D11API_##Name(MainThreadCall_FromSlot<A>(call, 0), MainThreadCall_FromSlot<B>(call, 1), \
                               MainThreadCall_FromSlot<C>(call, 2));                                     \
    }

VQ_D3D11_ANY_THREAD_CREATE3(Device_CreateBuffer, const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*,
                            ID3D11Buffer**)
VQ_D3D11_ANY_THREAD_CREATE3(Device_CreateDepthStencilView, ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                            ID3D11DepthStencilView**)
VQ_D3D11_ANY_THREAD_CREATE3(Device_CreateRenderTargetView, ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                            ID3D11RenderTargetView**)
VQ_D3D11_ANY_THREAD_CREATE3(Device_CreateShaderResourceView, ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                            ID3D11ShaderResourceView**)
VQ_D3D11_ANY_THREAD_CREATE3(Device_CreateTexture2D, const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                            ID3D11Texture2D**)

HRESULT D3D11API_Device_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                                  ID3D11Texture3D** texture, int loadingThread)
{
    if (loadingThread == 0) return D3D11API_Device_CreateTexture3D(desc, data, texture);
    return MainThreadCall_Run(&D3D11API_Device_CreateTexture3D_RunRequest, desc, data, texture);
}
int D3D11API_Device_CreateTexture3D_RunRequest(MAIN_THREAD_CALL* call)
{
    return D3D11API_Device_CreateTexture3D(MainThreadCall_FromSlot<const D3D11_TEXTURE3D_DESC*>(call, 0),
                                           MainThreadCall_FromSlot<const D3D11_SUBRESOURCE_DATA*>(call, 1),
                                           MainThreadCall_FromSlot<ID3D11Texture3D**>(call, 2));
}

// Shader creations: (code, size, linkage, out).
#define VQ_D3D11_ANY_THREAD_CREATE_SHADER(Name, Shader)                                                              \
    HRESULT D3D11API_##Name##_AnyThread(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, Shader** shader, \
                                        int loadingThread)                                                           \
    {                                                                                                                \
        if (loadingThread == 0) return D3D11API_##Name(code, size, linkage, shader);                                 \
        return MainThreadCall_Run(&D3D11API_##Name##_RunRequest, code, size, linkage, shader);                       \
    }                                                                                                                \
    int D3D11API_##Name##_RunRequest(MAIN_THREAD_CALL* call)                                                         \
    {                                                                                                                \
        return D3D11API_##Name(                                                                                      \
            MainThreadCall_FromSlot<const void*>(call, 0), MainThreadCall_FromSlot<SIZE_T>(call, 1),                 \
            MainThreadCall_FromSlot<ID3D11ClassLinkage*>(call, 2), MainThreadCall_FromSlot<Shader**>(call, 3));      \
    }

VQ_D3D11_ANY_THREAD_CREATE_SHADER(Device_CreatePixelShader, ID3D11PixelShader)
VQ_D3D11_ANY_THREAD_CREATE_SHADER(Device_CreateVertexShader, ID3D11VertexShader)

// ---- Releases ---------------------------------------------------------------------------------

#define VQ_D3D11_ANY_THREAD_RELEASE(Type)                                                                    \
    ULONG D3D11API_##Type##_Release_AnyThread(ID3D11##Type* object, int loadingThread)                       \
    {                                                                                                        \
        if (loadingThread == 0) return D3D11API_##Type##_Release(object);                                    \
        return static_cast<ULONG>(MainThreadCall_Run(&D3D11API_##Type##_Release_RunRequest, object));        \
    }                                                                                                        \
    int D3D11API_##Type##_Release_RunRequest(MAIN_THREAD_CALL* call)                                         \
    {                                                                                                        \
        return static_cast<int>(D3D11API_##Type##_Release(MainThreadCall_FromSlot<ID3D11##Type*>(call, 0))); \
    }

VQ_D3D11_ANY_THREAD_RELEASE(Buffer)
VQ_D3D11_ANY_THREAD_RELEASE(DepthStencilView)
VQ_D3D11_ANY_THREAD_RELEASE(PixelShader)
VQ_D3D11_ANY_THREAD_RELEASE(Texture2D)
VQ_D3D11_ANY_THREAD_RELEASE(Texture3D)
VQ_D3D11_ANY_THREAD_RELEASE(VertexShader)

// ---- Multisample search ---------------------------------------------------------------------------

int D3D11API_FindSupportedMultiSample_AnyThread(DXGI_FORMAT format, UINT* count, UINT* quality, int noFallback,
                                                int loadingThread)
{
    if (loadingThread == 0) return D3D11API_FindSupportedMultiSample(format, count, quality, noFallback);
    return MainThreadCall_Run(&D3D11API_FindSupportedMultiSample_RunRequest, format, count, quality, noFallback);
}
int D3D11API_FindSupportedMultiSample_RunRequest(MAIN_THREAD_CALL* call)
{
    return D3D11API_FindSupportedMultiSample(
        MainThreadCall_FromSlot<DXGI_FORMAT>(call, 0), MainThreadCall_FromSlot<UINT*>(call, 1),
        MainThreadCall_FromSlot<UINT*>(call, 2), MainThreadCall_FromSlot<int>(call, 3));
}

}  // namespace ViRez
