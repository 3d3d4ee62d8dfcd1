// The Direct3D 9 call layer: the only code of the back end that calls Direct3D 9. One thin wrapper
// per interface method (D3D9API_Interface_Method), "d3d9.dll" loaded at run time, the Direct3D
// object and the device, and the _AnyThread forms through which a loading worker has a call run on
// the main thread (handle/VqMainThreadCall.h). Unlike the Direct3D 11 layer it keeps no object
// counts.
//
// Wrappers do not test their pointers unless said: call them only while the device or the object
// exists (D3D9API_Device_IsCreated, D3D9API_Direct3D_IsCreated). Results are the method's HRESULT
// unless said.
#pragma once

#include "PlatformD3D9.h"
#include "PlatformWin32.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// The layer's global record; only the layer and D3D9API_CreateDevice assign it.
struct D3D9API_STATE {
    HMODULE D3D9Module;               // "d3d9.dll", null when not loaded
    IDirect3D9* Direct3D;             // the same pointer as Direct3DEx when that was obtained
    IDirect3D9Ex* Direct3DEx;         // null without Direct3DCreate9Ex or after a failed Ex device
    IDirect3DDevice9* Device;         // every device wrapper calls this one
    IDirect3DDevice9Ex* DeviceEx;     // written by the extended creation; used only there
    IDirect3DSwapChain9* SwapChain0;  // the device's swap chain 0
    int ExtendedCreationFailed;       // from then on D3D9API_CreateDirect3D skips the Ex object
    int Multithreaded;                // adds D3DCREATE_MULTITHREADED (nothing sets it)
    int SoftwareVertexProcessing;     // 1 forces software vertex processing (nothing sets it)
};

extern D3D9API_STATE g_D3D9Api;

// ---- Loading, the Direct3D object and the device ---------------------------------------------
int D3D9API_LoadDLL();  // 0 or -1
int D3D9API_FreeDLL();  // always 0
// The Direct3D object: the extended one first unless an extended device failed before, else the
// plain one (SDK version 32). 0 or -1, each step logged.
int D3D9API_CreateDirect3D();
// 0 without an object, else the object's remaining reference count; the field is cleared.
int D3D9API_ReleaseDirect3D();
int D3D9API_Direct3D_IsCreated();
int D3D9API_Direct3DEx_IsCreated();
int D3D9API_Device_IsCreated();
// The device for the graphics settings, with its present parameters, vertex processing and swap
// chain 0: 0; -1 (unsupported colour depth, both plain attempts failed); -2 (both extended
// attempts failed: the next D3D9API_CreateDirect3D gives a plain object).
int D3D9API_CreateDevice();
// Swap chain 0 and the device; 0.
int D3D9API_ReleaseDevice();
// The largest multisample type up to *type that the colour format and D16 both support on adapter
// 0, and the quality clamped to what both allow. With noFallback the first refused check gives -1
// (quality 0, type unchanged).
int D3D9API_FindSupportedMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int noFallback);
int D3D9API_FindSupportedMultiSample_AnyThread(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality,
                                               int noFallback, int loadingThread);
int D3D9API_FindSupportedMultiSample_RunRequest(MAIN_THREAD_CALL* call);
// With a non-zero flag: the front-screen timer (id 0x7fff, 32 ms) on the main window. 0.
int D3D9API_FrontScreenTimer_Start(int flag);

// ---- Direct3D object ------------------------------------------------------------------------------
HRESULT D3D9API_Direct3D_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                D3DFORMAT targetFormat, D3DFORMAT depthFormat);
HRESULT D3D9API_Direct3D_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                           D3DRESOURCETYPE resourceType, D3DFORMAT format);
HRESULT D3D9API_Direct3D_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
HMONITOR D3D9API_Direct3D_GetAdapterMonitor(UINT adapter);
HRESULT D3D9API_Direct3D_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

// ---- Device -----------------------------------------------------------------------------------------
HRESULT D3D9API_Device_BeginScene();
HRESULT D3D9API_Device_EndScene();
HRESULT D3D9API_Device_Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
HRESULT D3D9API_Device_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);
HRESULT D3D9API_Device_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** texture, HANDLE* shared);
HRESULT D3D9API_Device_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                 IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9API_Device_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                   IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9API_Device_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader);
HRESULT D3D9API_Device_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared);
HRESULT D3D9API_Device_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DTexture9** texture, HANDLE* shared);
HRESULT D3D9API_Device_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                               IDirect3DVertexDeclaration9** declaration);
HRESULT D3D9API_Device_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader);
HRESULT D3D9API_Device_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                           HANDLE* shared);
HRESULT D3D9API_Device_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                            UINT startIndex, UINT primitiveCount);
HRESULT D3D9API_Device_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                              UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                              const void* vertices, UINT stride);
HRESULT D3D9API_Device_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
HRESULT D3D9API_Device_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
HRESULT D3D9API_Device_GetDepthStencilSurface(IDirect3DSurface9** surface);
HRESULT D3D9API_Device_GetDeviceCaps(D3DCAPS9* caps);
HRESULT D3D9API_Device_GetMaterial(D3DMATERIAL9* material);
HRESULT D3D9API_Device_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination);
HRESULT D3D9API_Device_LightEnable(DWORD index, BOOL enable);
HRESULT D3D9API_Device_SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT D3D9API_Device_SetDialogBoxMode(BOOL enable);
HRESULT D3D9API_Device_SetFVF(DWORD fvf);
HRESULT D3D9API_Device_SetIndices(IDirect3DIndexBuffer9* buffer);
HRESULT D3D9API_Device_SetLight(DWORD index, const D3DLIGHT9* light);
HRESULT D3D9API_Device_SetMaterial(const D3DMATERIAL9* material);
HRESULT D3D9API_Device_SetPixelShader(IDirect3DPixelShader9* shader);
HRESULT D3D9API_Device_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9API_Device_SetPixelShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9API_Device_SetPixelShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9API_Device_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT D3D9API_Device_SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT D3D9API_Device_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT D3D9API_Device_SetScissorRect(const RECT* rect);
HRESULT D3D9API_Device_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT D3D9API_Device_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT D3D9API_Device_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT D3D9API_Device_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT D3D9API_Device_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT D3D9API_Device_SetVertexShader(IDirect3DVertexShader9* shader);
HRESULT D3D9API_Device_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9API_Device_SetVertexShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9API_Device_SetVertexShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9API_Device_SetViewport(const D3DVIEWPORT9* viewport);
HRESULT D3D9API_Device_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                   const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter);
// 1 while the device is lost (or lost and ready to be reset), 0 when it is usable.
int D3D9API_Device_TestCooperativeLevel();
HRESULT D3D9API_Device_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);
// Present of swap chain 0 (flags 0); D3DERR_INVALIDCALL without one.
HRESULT D3D9API_SwapChain_Present(const RECT* source, const RECT* destination, HWND window);

// ---- Resources ------------------------------------------------------------------------------------
HRESULT D3D9API_Texture_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface);
HRESULT D3D9API_Surface_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
HRESULT D3D9API_Surface_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT D3D9API_Surface_UnlockRect(IDirect3DSurface9* surface);
HRESULT D3D9API_VolumeTexture_LockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked,
                                      const D3DBOX* box, DWORD flags);
HRESULT D3D9API_VolumeTexture_UnlockBox(IDirect3DVolumeTexture9* texture, UINT level);
// A vertex or an index buffer (told apart by its resource type).
HRESULT D3D9API_Buffer_Lock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9API_Buffer_Unlock(IDirect3DResource9* buffer);
// The remaining reference count of any Direct3D 9 object (null: 0).
ULONG D3D9API_Object_Release(IUnknown* object);

// ---- _AnyThread forms -------------------------------------------------------------------------------
// The plain wrapper's arguments plus the loading-thread flag: 0 calls the wrapper; non-zero has
// the matching _RunRequest run it on the main thread and returns its result. Rows: (result type,
// name, (parameters), (arguments)); "only" rows have no plain wrapper.
#define VQ_D3D9API_ANY_THREAD(X)                                                                                 \
    X(HRESULT, Device_ColorFill, (IDirect3DSurface9 * surface, const RECT* rect, D3DCOLOR color),                \
      (surface, rect, color))                                                                                    \
    X(HRESULT, Device_CreateCubeTexture,                                                                         \
      (UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9 * *texture,    \
       HANDLE * shared),                                                                                         \
      (edge, levels, usage, format, pool, texture, shared))                                                      \
    X(HRESULT, Device_CreateDepthStencilSurface,                                                                 \
      (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,  \
       IDirect3DSurface9 * *surface, HANDLE * shared),                                                           \
      (width, height, format, multiSample, quality, discard, surface, shared))                                   \
    X(HRESULT, Device_CreateOffscreenPlainSurface,                                                               \
      (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9 * *surface, HANDLE * shared),  \
      (width, height, format, pool, surface, shared))                                                            \
    X(HRESULT, Device_CreatePixelShader, (const DWORD* code, IDirect3DPixelShader9** shader), (code, shader))    \
    X(HRESULT, Device_CreateRenderTarget,                                                                        \
      (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable, \
       IDirect3DSurface9 * *surface, HANDLE * shared),                                                           \
      (width, height, format, multiSample, quality, lockable, surface, shared))                                  \
    X(HRESULT, Device_CreateTexture,                                                                             \
      (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,                        \
       IDirect3DTexture9 * *texture, HANDLE * shared),                                                           \
      (width, height, levels, usage, format, pool, texture, shared))                                             \
    X(HRESULT, Device_CreateVertexShader, (const DWORD* code, IDirect3DVertexShader9** shader), (code, shader))  \
    X(HRESULT, Device_UpdateTexture, (IDirect3DBaseTexture9 * source, IDirect3DBaseTexture9 * destination),      \
      (source, destination))                                                                                     \
    X(HRESULT, Texture_GetSurfaceLevel, (IDirect3DTexture9 * texture, UINT level, IDirect3DSurface9 * *surface), \
      (texture, level, surface))                                                                                 \
    X(HRESULT, Surface_LockRect,                                                                                 \
      (IDirect3DSurface9 * surface, D3DLOCKED_RECT * locked, const RECT* rect, DWORD flags),                     \
      (surface, locked, rect, flags))                                                                            \
    X(HRESULT, Surface_UnlockRect, (IDirect3DSurface9 * surface), (surface))                                     \
    X(HRESULT, Buffer_Lock, (IDirect3DResource9 * buffer, UINT offset, UINT size, void** data, DWORD flags),     \
      (buffer, offset, size, data, flags))                                                                       \
    X(HRESULT, Buffer_Unlock, (IDirect3DResource9 * buffer), (buffer))                                           \
    X(ULONG, Object_Release, (IUnknown * object), (object))
#define VQ_D3D9API_ANY_THREAD_ONLY(X)                                                                                 \
    X(int, Device_CreateIndexBuffer,                                                                                  \
      (UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9 * *buffer),                    \
      (length, usage, format, pool, buffer))                                                                          \
    X(int, Device_CreateVertexBuffer,                                                                                 \
      (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 * *buffer),                          \
      (length, usage, fvf, pool, buffer))                                                                             \
    X(HRESULT, Device_UpdateSurface,                                                                                  \
      (IDirect3DSurface9 * source, const RECT* sourceRect, IDirect3DSurface9* destination, const POINT* point),       \
      (source, sourceRect, destination, point))                                                                       \
    X(HRESULT, CubeTexture_GetCubeMapSurface,                                                                         \
      (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9 * *surface),             \
      (texture, face, level, surface))                                                                                \
    X(HRESULT, CubeTexture_LockRect,                                                                                  \
      (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT * locked, const RECT* rect, \
       DWORD flags),                                                                                                  \
      (texture, face, level, locked, rect, flags))                                                                    \
    X(HRESULT, CubeTexture_UnlockRect, (IDirect3DCubeTexture9 * texture, D3DCUBEMAP_FACES face, UINT level),          \
      (texture, face, level))                                                                                         \
    X(HRESULT, Texture_LockRect,                                                                                      \
      (IDirect3DTexture9 * texture, UINT level, D3DLOCKED_RECT * locked, const RECT* rect, DWORD flags),              \
      (texture, level, locked, rect, flags))                                                                          \
    X(HRESULT, Texture_UnlockRect, (IDirect3DTexture9 * texture, UINT level), (texture, level))

#define VQ_D3D9API_UNPAREN(...) __VA_ARGS__
#define VQ_D3D9API_DECLARE_ANY_THREAD(Result, Name, Params, Args)                    \
    Result D3D9API_##Name##_AnyThread(VQ_D3D9API_UNPAREN Params, int loadingThread); \
    int D3D9API_##Name##_RunRequest(MAIN_THREAD_CALL* call);
VQ_D3D9API_ANY_THREAD(VQ_D3D9API_DECLARE_ANY_THREAD)
// The buffer creations: -1 without a device (no call), else 0 for S_OK and -1 for any other
// result; no shared handle.
VQ_D3D9API_ANY_THREAD_ONLY(VQ_D3D9API_DECLARE_ANY_THREAD)
#undef VQ_D3D9API_DECLARE_ANY_THREAD

}  // namespace ViRez
