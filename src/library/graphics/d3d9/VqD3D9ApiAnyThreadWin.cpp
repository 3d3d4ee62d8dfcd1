// The Direct3D 9 call layer's _AnyThread forms: on a loading worker the call is packed into a
// MAIN_THREAD_CALL (handle/VqMainThreadCall.h) and run by the matching _RunRequest on the main
// thread; flag 0 calls the wrapper directly. The forms without a plain wrapper have their bodies
// here.
#include "graphics/d3d9/VqD3D9Api.h"
#include "handle/VqMainThreadCall.h"

namespace ViRez {

namespace {

// Gives Direct3D 9 calls a form that a loading worker can use. A loadingThread of 0 calls the
// wrapper at once on the current thread; any other value hands the arguments and the matching
// _RunRequest to MainThreadCall_Run, and _RunRequest passes them to the same wrapper through
// MainThreadCall_Invoke, so both routes end in one body. The device is read from the shared
// g_D3D9Api at call time and has to exist by then; only the two buffer creators here test for
// null.
IDirect3DDevice9* Device() { return g_D3D9Api.Device; }

// The bodies of the forms that exist only with a loading-thread flag.
int D3D9API_Device_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** buffer)
{
    // Without a device the result is -1, the same as for a failed creation, so the caller cannot
    // tell the two apart and never sees the HRESULT.
    if (Device() == nullptr) return -1;
    return Device()->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr) == D3D_OK ? 0 : -1;
}
int D3D9API_Device_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** buffer)
{
    if (Device() == nullptr) return -1;
    return Device()->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr) == D3D_OK ? 0 : -1;
}
HRESULT D3D9API_Device_UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                     const POINT* point)
{
    return Device()->UpdateSurface(source, sourceRect, destination, point);
}
HRESULT D3D9API_CubeTexture_GetCubeMapSurface(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                              IDirect3DSurface9** surface)
{
    return texture->GetCubeMapSurface(face, level, surface);
}
HRESULT D3D9API_CubeTexture_LockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                     D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // The lock stays open until UnlockRect is called with the same face and level.
    return texture->LockRect(face, level, locked, rect, flags);
}
HRESULT D3D9API_CubeTexture_UnlockRect(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level)
{
    return texture->UnlockRect(face, level);
}
HRESULT D3D9API_Texture_LockRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                 DWORD flags)
{
    return texture->LockRect(level, locked, rect, flags);
}
HRESULT D3D9API_Texture_UnlockRect(IDirect3DTexture9* texture, UINT level) { return texture->UnlockRect(level); }

}  // namespace

// Args arrives in parentheses: the direct call uses it as its argument list, while
// MainThreadCall_Run needs it bare behind the function pointer, hence VQ_D3D9API_UNPAREN. The cast
// turns the int that comes back into the wrapper's own result type, such as HRESULT.
#define VQ_D3D9API_DEFINE_ANY_THREAD(Result, Name, Params, Args)                                               \
    Result D3D9API_##Name##_AnyThread(VQ_D3D9API_UNPAREN Params, int loadingThread)                            \
    {                                                                                                          \
        if (loadingThread == 0) return D3D9API_##Name Args;                                                    \
        return static_cast<Result>(MainThreadCall_Run(&D3D9API_##Name##_RunRequest, VQ_D3D9API_UNPAREN Args)); \
    }                                                                                                          \
    int D3D9API_##Name##_RunRequest(MAIN_THREAD_CALL* call) { return MainThreadCall_Invoke<&D3D9API_##Name>(call); }
VQ_D3D9API_ANY_THREAD(VQ_D3D9API_DEFINE_ANY_THREAD)
VQ_D3D9API_ANY_THREAD_ONLY(VQ_D3D9API_DEFINE_ANY_THREAD)
#undef VQ_D3D9API_DEFINE_ANY_THREAD

int D3D9API_FindSupportedMultiSample_AnyThread(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality,
                                               int noFallback, int loadingThread)
{
    if (loadingThread == 0) return D3D9API_FindSupportedMultiSample(format, type, quality, noFallback);
    // The type and quality pointers travel as they are, so the main thread writes into the
    // caller's variables, which must stay alive until it has done so.
    return MainThreadCall_Run(&D3D9API_FindSupportedMultiSample_RunRequest, format, type, quality, noFallback);
}
int D3D9API_FindSupportedMultiSample_RunRequest(MAIN_THREAD_CALL* call)
{
    return MainThreadCall_Invoke<&D3D9API_FindSupportedMultiSample>(call);
}

}  // namespace ViRez
