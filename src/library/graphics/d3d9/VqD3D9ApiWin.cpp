// The Direct3D 9 call layer's plain wrappers: DLL loading, the Direct3D object, the device's
// release, the multisample search, the front-screen timer and one wrapper per interface method.
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

// Holds the shared state of the Direct3D 9 layer and the functions that fill, use and clear it.
// D3D9API_LoadDLL must come first, because D3D9API_CreateDirect3D looks up its entry points in the
// loaded module; the device creation then stores its device in the same state. Teardown has to run
// the other way: device, Direct3D object, DLL. The interface wrappers fetch the current pointer on
// each call and mostly just forward to it, without testing the Direct3D or device pointer, so
// those objects must exist while they are used.
D3D9API_STATE g_D3D9Api;

namespace {

using Direct3DCreate9Function = IDirect3D9* (*)(UINT);
using Direct3DCreate9ExFunction = HRESULT (*)(UINT, IDirect3D9Ex**);

constexpr UINT kSdkVersion = 32;

IDirect3D9* D3D() { return g_D3D9Api.Direct3D; }
IDirect3DDevice9* Device() { return g_D3D9Api.Device; }

// Looks up one entry point of the loaded d3d9.dll and casts it to the caller's function type,
// which must match the real signature because nothing checks it. A missing module and a missing
// export both give null, so one test covers both.
template <typename Function> Function Export(const char* name)
{
    if (g_D3D9Api.D3D9Module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(g_D3D9Api.D3D9Module, name)));
}

}  // namespace

// ---- Loading, the Direct3D object and the device ---------------------------------------------

int D3D9API_LoadDLL()
{
    g_D3D9Api.D3D9Module = LoadLibraryW(u"d3d9.dll");
    if (g_D3D9Api.D3D9Module == nullptr) {
        Log_WriteTextUtf16(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D9API_FreeDLL()
{
    // The device and the Direct3D object must be released before this, because the code behind
    // their methods lives in the DLL.
    Graphics_FreeDeviceLibrary(&g_D3D9Api.D3D9Module, u"d3d9.dll の解放 1\n");
    return 0;
}

int D3D9API_CreateDirect3D()
{
    // A repeated call replaces the object; without this Release the old reference would leak when
    // the pointer is overwritten.
    if (g_D3D9Api.Direct3D != nullptr) {
        g_D3D9Api.Direct3D->Release();
        g_D3D9Api.Direct3D = nullptr;
    }
    // Direct3DEx owns no reference of its own, so it is only cleared. Left set, it would send
    // D3D9API_CreateDevice down the extended path even when a plain object is made below.
    g_D3D9Api.Direct3DEx = nullptr;

    // D3D9API_CreateDevice sets ExtendedCreationFailed when no extended device could be made; the
    // next call here then goes straight to the plain object.
    if (g_D3D9Api.ExtendedCreationFailed == 0) {
        Log_WriteTextUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
        const auto createEx = Export<Direct3DCreate9ExFunction>("Direct3DCreate9Ex");
        if (createEx != nullptr) {
            IDirect3D9Ex* object = nullptr;
            if (createEx(kSdkVersion, &object) == S_OK && object != nullptr) {
                // IDirect3D9Ex derives from IDirect3D9, so one object serves both pointers and the
                // plain wrappers work on it unchanged.
                g_D3D9Api.Direct3DEx = object;
                g_D3D9Api.Direct3D = object;
            } else if (object != nullptr) {
                object->Release();
            }
        }
    }
    // Reached with null when the extended object was skipped, its export is absent or its creation
    // failed. Only a failure of the plain creation as well makes the function return -1.
    if (g_D3D9Api.Direct3D == nullptr) {
        Log_WriteTextUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
        const auto create = Export<Direct3DCreate9Function>("Direct3DCreate9");
        if (create == nullptr) {
            Log_WriteTextUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        g_D3D9Api.Direct3D = create(kSdkVersion);
        if (g_D3D9Api.Direct3D == nullptr) {
            Log_WriteTextUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

// Returns the reference count that Release reports: 0 when nothing was held or the object is gone,
// more when something else, such as a live device, still keeps it. Both pointers are cleared in
// either case.
int D3D9API_ReleaseDirect3D()
{
    if (g_D3D9Api.Direct3D == nullptr) return 0;
    const ULONG remaining = g_D3D9Api.Direct3D->Release();
    g_D3D9Api.Direct3D = nullptr;
    g_D3D9Api.Direct3DEx = nullptr;
    return static_cast<int>(remaining);
}

// With an extended object this test and the next one both give 1, since the two pointers then name
// the same object.
int D3D9API_Direct3D_IsCreated() { return g_D3D9Api.Direct3D != nullptr ? 1 : 0; }
int D3D9API_Direct3DEx_IsCreated() { return g_D3D9Api.Direct3DEx != nullptr ? 1 : 0; }
int D3D9API_Device_IsCreated() { return g_D3D9Api.Device != nullptr ? 1 : 0; }

int D3D9API_ReleaseDevice()
{
    // The swap chain reference was taken separately with GetSwapChain, so it needs its own
    // Release, and it goes first because the chain belongs to the device.
    if (g_D3D9Api.SwapChain0 != nullptr) {
        g_D3D9Api.SwapChain0->Release();
        g_D3D9Api.SwapChain0 = nullptr;
    }
    if (g_D3D9Api.Device != nullptr) {
        Log_WriteTextUtf16(u"Direct3DDevice9 の解放 2\n");
        // One Release is enough for both pointers: DeviceEx is the same object as Device and holds
        // no reference of its own. A second call of the function finds null and does nothing.
        g_D3D9Api.Device->Release();
        g_D3D9Api.Device = nullptr;
        g_D3D9Api.DeviceEx = nullptr;
    }
    return 0;
}

namespace {

// One multisample check on adapter 0 (HAL, the window mode as the Windowed argument), lowering
// the type while it fails: true when a type was found, false with the search ended (*result set).
bool CheckMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, DWORD* levels, int noFallback,
                      int* result)
{
    // Each failed check lowers the type by one and tries again. Asked for 4 where only 2 is
    // supported, it tries 4, 3 and 2 and returns true with *type 2. If 2 and 1 fail as well, *type
    // becomes D3DMULTISAMPLE_NONE without being checked itself, and the search ends with *result
    // 0.
    for (;;) {
        *levels = 0;
        if (SUCCEEDED(D3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format,
                                                        Window_IsWindowed() == 1 ? TRUE : FALSE, *type, levels)))
            return true;
        // With noFallback the first failure ends the search: *type keeps the value asked for and
        // *result is -1.
        if (noFallback != 0) {
            *quality = 0;
            *result = -1;
            return false;
        }
        const int lower = static_cast<int>(*type) - 1;  // below 0 is no value of the type
        *type = lower > 0 ? static_cast<D3DMULTISAMPLE_TYPE>(lower) : D3DMULTISAMPLE_NONE;
        if (lower <= 0) {
            *quality = 0;
            *result = 0;
            return false;
        }
    }
}

}  // namespace

int D3D9API_FindSupportedMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int noFallback)
{
    // A -1 from here leaves the caller's values unchanged, while the -1 of a failed search arrives
    // with *quality set to 0.
    if (D3D() == nullptr || type == nullptr || quality == nullptr) return -1;
    int result = 0;
    DWORD levels = 0;
    if (!CheckMultiSample(format, type, quality, &levels, noFallback, &result)) return result;
    if (*type == D3DMULTISAMPLE_NONE) {
        *quality = 0;
        return 0;
    }
    DWORD depthLevels = 0;
    // A depth surface must have the same sample type as the render target it is used with, so the
    // type found for the colour format is tried on D16 as well and may be lowered further.
    if (!CheckMultiSample(D3DFMT_D16, type, quality, &depthLevels, noFallback, &result)) return result;
    if (*type == D3DMULTISAMPLE_NONE) {
        *quality = 0;
        return 0;
    }
    // A check that succeeds with 0 levels allows quality 0 only (0 - 1 as an unsigned limit would
    // keep any quality asked for, which the device creation then refuses).
    const DWORD fewer = levels < depthLevels ? levels : depthLevels;
    // Levels count from 1 and quality from 0, so the highest quality is one below the smaller
    // count. With 4 levels for the colour format and 2 for depth the limit is 1, and a quality of
    // 3 becomes 1.
    const DWORD limit = fewer == 0 ? 0 : fewer - 1;
    if (*quality > limit) *quality = limit;
    return 0;
}

int D3D9API_FrontScreenTimer_Start(int flag)
{
    // The timer fires every 32 ms at best, about 31 times a second, and only while the window's
    // thread dispatches messages. Starting again replaces the timer with the same window and id;
    // flag 0 does nothing and does not stop a running one.
    if (flag != 0) SetTimer(Window_GetMainHandle(), 0x7fff, 32, Graphics_FrontScreenTimer_Proc);
    return 0;
}

// ---- Direct3D object ------------------------------------------------------------------------------

HRESULT D3D9API_Direct3D_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                D3DFORMAT targetFormat, D3DFORMAT depthFormat)
{
    return D3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}
HRESULT D3D9API_Direct3D_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                           D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    return D3D()->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}
HRESULT D3D9API_Direct3D_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    return D3D()->GetAdapterIdentifier(adapter, flags, identifier);
}
HMONITOR D3D9API_Direct3D_GetAdapterMonitor(UINT adapter) { return D3D()->GetAdapterMonitor(adapter); }
HRESULT D3D9API_Direct3D_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    return D3D()->GetDeviceCaps(adapter, type, caps);
}

// ---- Device -----------------------------------------------------------------------------------------

HRESULT D3D9API_Device_BeginScene() { return Device()->BeginScene(); }
HRESULT D3D9API_Device_EndScene() { return Device()->EndScene(); }
HRESULT D3D9API_Device_Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    return Device()->Clear(count, rects, flags, color, z, stencil);
}
HRESULT D3D9API_Device_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    return Device()->ColorFill(surface, rect, color);
}
HRESULT D3D9API_Device_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    return Device()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9API_Device_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                 IDirect3DSurface9** surface, HANDLE* shared)
{
    return Device()->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}
HRESULT D3D9API_Device_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                   IDirect3DSurface9** surface, HANDLE* shared)
{
    return Device()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}
HRESULT D3D9API_Device_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader)
{
    return Device()->CreatePixelShader(code, shader);
}
HRESULT D3D9API_Device_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared)
{
    return Device()->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}
HRESULT D3D9API_Device_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DTexture9** texture, HANDLE* shared)
{
    return Device()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9API_Device_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                               IDirect3DVertexDeclaration9** declaration)
{
    return Device()->CreateVertexDeclaration(elements, declaration);
}
HRESULT D3D9API_Device_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader)
{
    return Device()->CreateVertexShader(code, shader);
}
HRESULT D3D9API_Device_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                           HANDLE* shared)
{
    return Device()->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9API_Device_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                            UINT startIndex, UINT primitiveCount)
{
    return Device()->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
}
HRESULT D3D9API_Device_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                              UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                              const void* vertices, UINT stride)
{
    // This draw reads from the caller's memory and leaves stream 0 and the index buffer unset, so
    // both have to be set again before the next draw from buffers.
    return Device()->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, indexFormat, vertices,
                                            stride);
}
HRESULT D3D9API_Device_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    return Device()->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}
HRESULT D3D9API_Device_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    // Direct3D adds a reference to the surface it hands out, so the caller must release it, for
    // example with D3D9API_Object_Release.
    return Device()->GetBackBuffer(swapChain, index, type, surface);
}
HRESULT D3D9API_Device_GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    // The surface comes with an added reference here too. The call fails while no depth surface is
    // set, which is how a device from D3D9API_CreateDevice starts out.
    return Device()->GetDepthStencilSurface(surface);
}
HRESULT D3D9API_Device_GetDeviceCaps(D3DCAPS9* caps) { return Device()->GetDeviceCaps(caps); }
HRESULT D3D9API_Device_GetMaterial(D3DMATERIAL9* material) { return Device()->GetMaterial(material); }
HRESULT D3D9API_Device_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination)
{
    return Device()->GetRenderTargetData(target, destination);
}
HRESULT D3D9API_Device_LightEnable(DWORD index, BOOL enable) { return Device()->LightEnable(index, enable); }
HRESULT D3D9API_Device_SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    return Device()->SetDepthStencilSurface(surface);
}
// Direct3D 9 wants a lockable back buffer without multisampling for this mode;
// D3D9API_CreateDevice asks for one only when MultiSampleCount is 0 on entry.
HRESULT D3D9API_Device_SetDialogBoxMode(BOOL enable) { return Device()->SetDialogBoxMode(enable); }
HRESULT D3D9API_Device_SetFVF(DWORD fvf) { return Device()->SetFVF(fvf); }
HRESULT D3D9API_Device_SetIndices(IDirect3DIndexBuffer9* buffer) { return Device()->SetIndices(buffer); }
HRESULT D3D9API_Device_SetLight(DWORD index, const D3DLIGHT9* light) { return Device()->SetLight(index, light); }
HRESULT D3D9API_Device_SetMaterial(const D3DMATERIAL9* material) { return Device()->SetMaterial(material); }
HRESULT D3D9API_Device_SetPixelShader(IDirect3DPixelShader9* shader) { return Device()->SetPixelShader(shader); }
HRESULT D3D9API_Device_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return Device()->SetPixelShaderConstantB(start, data, count);
}
HRESULT D3D9API_Device_SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return Device()->SetPixelShaderConstantF(start, data, count);
}
HRESULT D3D9API_Device_SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    return Device()->SetPixelShaderConstantI(start, data, count);
}
HRESULT D3D9API_Device_SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    return Device()->SetRenderState(state, value);
}
HRESULT D3D9API_Device_SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    // Setting target 0 also resets the viewport to the whole surface, so a custom viewport has to
    // be set after this call.
    return Device()->SetRenderTarget(index, surface);
}
HRESULT D3D9API_Device_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return Device()->SetSamplerState(sampler, type, value);
}
HRESULT D3D9API_Device_SetScissorRect(const RECT* rect) { return Device()->SetScissorRect(rect); }
HRESULT D3D9API_Device_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    return Device()->SetStreamSource(stream, buffer, offset, stride);
}
HRESULT D3D9API_Device_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    return Device()->SetTexture(stage, texture);
}
HRESULT D3D9API_Device_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    return Device()->SetTextureStageState(stage, type, value);
}
HRESULT D3D9API_Device_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    return Device()->SetTransform(state, matrix);
}
HRESULT D3D9API_Device_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    return Device()->SetVertexDeclaration(declaration);
}
HRESULT D3D9API_Device_SetVertexShader(IDirect3DVertexShader9* shader) { return Device()->SetVertexShader(shader); }
HRESULT D3D9API_Device_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return Device()->SetVertexShaderConstantB(start, data, count);
}
HRESULT D3D9API_Device_SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    return Device()->SetVertexShaderConstantF(start, data, count);
}
HRESULT D3D9API_Device_SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    return Device()->SetVertexShaderConstantI(start, data, count);
}
HRESULT D3D9API_Device_SetViewport(const D3DVIEWPORT9* viewport) { return Device()->SetViewport(viewport); }
HRESULT D3D9API_Device_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                   const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter)
{
    return Device()->StretchRect(source, sourceRect, destination, destinationRect, filter);
}
HRESULT D3D9API_SwapChain_Present(const RECT* source, const RECT* destination, HWND window)
{
    IDirect3DSwapChain9* chain = g_D3D9Api.SwapChain0;
    // Unlike the device wrappers, this one copes with a missing object: before the device creation
    // has stored a chain, or after D3D9API_ReleaseDevice, the caller gets an error code.
    return chain == nullptr ? D3DERR_INVALIDCALL : chain->Present(source, destination, window, nullptr, 0);
}

// Turns the HRESULT into a flag: 0 when the device can be used, 1 for every other state. A lost
// device and one that is ready to be reset look the same to the caller.
int D3D9API_Device_TestCooperativeLevel() { return Device()->TestCooperativeLevel() != D3D_OK ? 1 : 0; }
HRESULT D3D9API_Device_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    return Device()->UpdateTexture(source, destination);
}

// ---- Resources ------------------------------------------------------------------------------------

HRESULT D3D9API_Texture_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface)
{
    return texture->GetSurfaceLevel(level, surface);
}
HRESULT D3D9API_Surface_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) { return surface->GetDesc(desc); }
HRESULT D3D9API_VolumeTexture_LockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked,
                                      const D3DBOX* box, DWORD flags)
{
    return texture->LockBox(level, locked, box, flags);
}
HRESULT D3D9API_VolumeTexture_UnlockBox(IDirect3DVolumeTexture9* texture, UINT level)
{
    return texture->UnlockBox(level);
}
HRESULT D3D9API_Surface_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9API_Surface_UnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT D3D9API_Buffer_Lock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags)
{
    // Lock is declared on the two buffer interfaces and not on IDirect3DResource9, so the resource
    // type decides the cast. Whatever is not an index buffer is taken for a vertex buffer, so no
    // other kind of resource may be passed.
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER)
        return static_cast<IDirect3DIndexBuffer9*>(buffer)->Lock(offset, size, data, flags);
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Lock(offset, size, data, flags);
}
HRESULT D3D9API_Buffer_Unlock(IDirect3DResource9* buffer)
{
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER) return static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock();
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock();
}
// Null is accepted and gives 0, the same value as when the last reference goes. The caller's own
// pointer is not cleared and must not be used after the object is gone.
ULONG D3D9API_Object_Release(IUnknown* object) { return object != nullptr ? object->Release() : 0; }

}  // namespace ViRez
