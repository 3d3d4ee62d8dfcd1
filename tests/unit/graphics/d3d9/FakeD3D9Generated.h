// Generated from PlatformD3D9.h by fake_d3d9_gen.py: every method of the faked interfaces,
// each recording its call and answering the scripted default (see FakeD3D9.h). Do not edit.
#pragma once

#include "FakeD3D9Record.h"

namespace FakeD3D9 {

class FakeDirect3D9Base : public IDirect3D9Ex, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initializeFunction) override { return Default<HRESULT>("RegisterSoftwareDevice", initializeFunction); }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return Default<UINT>("GetAdapterCount"); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override { return Default<HRESULT>("GetAdapterIdentifier", adapter, flags, identifier); }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override { return Default<UINT>("GetAdapterModeCount", adapter, format); }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override { return Default<HRESULT>("EnumAdapterModes", adapter, format, mode, displayMode); }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override { return Default<HRESULT>("GetAdapterDisplayMode", adapter, mode); }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed) override { return Default<HRESULT>("CheckDeviceType", adapter, deviceType, adapterFormat, backBufferFormat, windowed); }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override { return Default<HRESULT>("CheckDeviceFormat", adapter, deviceType, adapterFormat, usage, resourceType, checkFormat); }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) override { return Default<HRESULT>("CheckDeviceMultiSampleType", adapter, deviceType, surfaceFormat, windowed, type, qualityLevels); }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override { return Default<HRESULT>("CheckDepthStencilMatch", adapter, deviceType, adapterFormat, renderTargetFormat, depthStencilFormat); }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat, D3DFORMAT targetFormat) override { return Default<HRESULT>("CheckDeviceFormatConversion", adapter, deviceType, sourceFormat, targetFormat); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override { return Default<HRESULT>("GetDeviceCaps", adapter, deviceType, caps); }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override { return Default<HMONITOR>("GetAdapterMonitor", adapter); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override { return Default<HRESULT>("CreateDevice", adapter, deviceType, focusWindow, behaviorFlags, parameters, device); }
    UINT STDMETHODCALLTYPE GetAdapterModeCountEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter) override { return Default<UINT>("GetAdapterModeCountEx", adapter, filter); }
    HRESULT STDMETHODCALLTYPE EnumAdapterModesEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter, UINT mode, D3DDISPLAYMODEEX* displayMode) override { return Default<HRESULT>("EnumAdapterModesEx", adapter, filter, mode, displayMode); }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode, D3DDISPLAYROTATION* rotation) override { return Default<HRESULT>("GetAdapterDisplayModeEx", adapter, mode, rotation); }
    HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenDisplayMode, IDirect3DDevice9Ex** device) override { return Default<HRESULT>("CreateDeviceEx", adapter, deviceType, focusWindow, behaviorFlags, parameters, fullscreenDisplayMode, device); }
    HRESULT STDMETHODCALLTYPE GetAdapterLUID(UINT adapter, LUID* luid) override { return Default<HRESULT>("GetAdapterLUID", adapter, luid); }
};

class FakeDevice9Base : public IDirect3DDevice9Ex, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return Default<HRESULT>("TestCooperativeLevel"); }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return Default<UINT>("GetAvailableTextureMem"); }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return Default<HRESULT>("EvictManagedResources"); }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** direct3d) override { return Default<HRESULT>("GetDirect3D", direct3d); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override { return Default<HRESULT>("GetDeviceCaps", caps); }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override { return Default<HRESULT>("GetDisplayMode", swapChain, mode); }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override { return Default<HRESULT>("GetCreationParameters", parameters); }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface9* cursor) override { return Default<HRESULT>("SetCursorProperties", hotSpotX, hotSpotY, cursor); }
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override { Default<int>("SetCursorPosition", x, y, flags); }
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override { return Default<BOOL>("ShowCursor", show); }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) override { return Default<HRESULT>("CreateAdditionalSwapChain", parameters, swapChain); }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override { return Default<HRESULT>("GetSwapChain", index, swapChain); }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return Default<UINT>("GetNumberOfSwapChains"); }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override { return Default<HRESULT>("Reset", parameters); }
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion) override { return Default<HRESULT>("Present", sourceRect, destRect, destWindowOverride, dirtyRegion); }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override { return Default<HRESULT>("GetBackBuffer", swapChain, index, type, backBuffer); }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override { return Default<HRESULT>("GetRasterStatus", swapChain, status); }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) override { return Default<HRESULT>("SetDialogBoxMode", enable); }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override { Default<int>("SetGammaRamp", swapChain, flags, ramp); }
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override { Default<int>("GetGammaRamp", swapChain, ramp); }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateTexture", width, height, levels, usage, format, pool, texture, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateVolumeTexture", width, height, depth, levels, usage, format, pool, texture, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateCubeTexture", edgeLength, levels, usage, format, pool, texture, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateVertexBuffer", length, usage, fvf, pool, buffer, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateIndexBuffer", length, usage, format, pool, buffer, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateRenderTarget", width, height, format, multiSample, multisampleQuality, lockable, surface, sharedHandle); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateDepthStencilSurface", width, height, format, multiSample, multisampleQuality, discard, surface, sharedHandle); }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const POINT* destPoint) override { return Default<HRESULT>("UpdateSurface", source, sourceRect, destination, destPoint); }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override { return Default<HRESULT>("UpdateTexture", source, destination); }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override { return Default<HRESULT>("GetRenderTargetData", renderTarget, destination); }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override { return Default<HRESULT>("GetFrontBufferData", swapChain, destination); }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override { return Default<HRESULT>("StretchRect", source, sourceRect, destination, destRect, filter); }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override { return Default<HRESULT>("ColorFill", surface, rect, color); }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle) override { return Default<HRESULT>("CreateOffscreenPlainSurface", width, height, format, pool, surface, sharedHandle); }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override { return Default<HRESULT>("SetRenderTarget", index, renderTarget); }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override { return Default<HRESULT>("GetRenderTarget", index, renderTarget); }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override { return Default<HRESULT>("SetDepthStencilSurface", depthStencil); }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override { return Default<HRESULT>("GetDepthStencilSurface", depthStencil); }
    HRESULT STDMETHODCALLTYPE BeginScene() override { return Default<HRESULT>("BeginScene"); }
    HRESULT STDMETHODCALLTYPE EndScene() override { return Default<HRESULT>("EndScene"); }
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override { return Default<HRESULT>("Clear", count, rects, flags, color, z, stencil); }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return Default<HRESULT>("SetTransform", state, matrix); }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override { return Default<HRESULT>("GetTransform", state, matrix); }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return Default<HRESULT>("MultiplyTransform", state, matrix); }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override { return Default<HRESULT>("SetViewport", viewport); }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override { return Default<HRESULT>("GetViewport", viewport); }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override { return Default<HRESULT>("SetMaterial", material); }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override { return Default<HRESULT>("GetMaterial", material); }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override { return Default<HRESULT>("SetLight", index, light); }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override { return Default<HRESULT>("GetLight", index, light); }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override { return Default<HRESULT>("LightEnable", index, enable); }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override { return Default<HRESULT>("GetLightEnable", index, enable); }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override { return Default<HRESULT>("SetClipPlane", index, plane); }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override { return Default<HRESULT>("GetClipPlane", index, plane); }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return Default<HRESULT>("SetRenderState", state, value); }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { return Default<HRESULT>("GetRenderState", state, value); }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override { return Default<HRESULT>("CreateStateBlock", type, stateBlock); }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return Default<HRESULT>("BeginStateBlock"); }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** stateBlock) override { return Default<HRESULT>("EndStateBlock", stateBlock); }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* status) override { return Default<HRESULT>("SetClipStatus", status); }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* status) override { return Default<HRESULT>("GetClipStatus", status); }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override { return Default<HRESULT>("GetTexture", stage, texture); }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override { return Default<HRESULT>("SetTexture", stage, texture); }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override { return Default<HRESULT>("GetTextureStageState", stage, type, value); }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { return Default<HRESULT>("SetTextureStageState", stage, type, value); }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override { return Default<HRESULT>("GetSamplerState", sampler, type, value); }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override { return Default<HRESULT>("SetSamplerState", sampler, type, value); }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override { return Default<HRESULT>("ValidateDevice", passes); }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override { return Default<HRESULT>("SetPaletteEntries", palette, entries); }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override { return Default<HRESULT>("GetPaletteEntries", palette, entries); }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT palette) override { return Default<HRESULT>("SetCurrentTexturePalette", palette); }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* palette) override { return Default<HRESULT>("GetCurrentTexturePalette", palette); }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override { return Default<HRESULT>("SetScissorRect", rect); }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override { return Default<HRESULT>("GetScissorRect", rect); }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override { return Default<HRESULT>("SetSoftwareVertexProcessing", software); }
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return Default<BOOL>("GetSoftwareVertexProcessing"); }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override { return Default<HRESULT>("SetNPatchMode", segments); }
    float STDMETHODCALLTYPE GetNPatchMode() override { return Default<float>("GetNPatchMode"); }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override { return Default<HRESULT>("DrawPrimitive", type, startVertex, primitiveCount); }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount) override { return Default<HRESULT>("DrawIndexedPrimitive", type, baseVertexIndex, minVertexIndex, vertexCount, startIndex, primitiveCount); }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) override { return Default<HRESULT>("DrawPrimitiveUP", type, primitiveCount, vertexData, vertexStride); }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount, UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat, const void* vertexData, UINT vertexStride) override { return Default<HRESULT>("DrawIndexedPrimitiveUP", type, minVertexIndex, vertexCount, primitiveCount, indexData, indexFormat, vertexData, vertexStride); }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT sourceStart, UINT destIndex, UINT vertexCount, IDirect3DVertexBuffer9* destination, IDirect3DVertexDeclaration9* declaration, DWORD flags) override { return Default<HRESULT>("ProcessVertices", sourceStart, destIndex, vertexCount, destination, declaration, flags); }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override { return Default<HRESULT>("CreateVertexDeclaration", elements, declaration); }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override { return Default<HRESULT>("SetVertexDeclaration", declaration); }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override { return Default<HRESULT>("GetVertexDeclaration", declaration); }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override { return Default<HRESULT>("SetFVF", fvf); }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override { return Default<HRESULT>("GetFVF", fvf); }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override { return Default<HRESULT>("CreateVertexShader", function, shader); }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override { return Default<HRESULT>("SetVertexShader", shader); }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override { return Default<HRESULT>("GetVertexShader", shader); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override { return Default<HRESULT>("SetVertexShaderConstantF", startRegister, data, vector4fCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override { return Default<HRESULT>("GetVertexShaderConstantF", startRegister, data, vector4fCount); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override { return Default<HRESULT>("SetVertexShaderConstantI", startRegister, data, vector4iCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override { return Default<HRESULT>("GetVertexShaderConstantI", startRegister, data, vector4iCount); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override { return Default<HRESULT>("SetVertexShaderConstantB", startRegister, data, boolCount); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override { return Default<HRESULT>("GetVertexShaderConstantB", startRegister, data, boolCount); }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override { return Default<HRESULT>("SetStreamSource", stream, buffer, offsetInBytes, stride); }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) override { return Default<HRESULT>("GetStreamSource", stream, buffer, offsetInBytes, stride); }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override { return Default<HRESULT>("SetStreamSourceFreq", stream, setting); }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* setting) override { return Default<HRESULT>("GetStreamSourceFreq", stream, setting); }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override { return Default<HRESULT>("SetIndices", indexData); }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) override { return Default<HRESULT>("GetIndices", indexData); }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override { return Default<HRESULT>("CreatePixelShader", function, shader); }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override { return Default<HRESULT>("SetPixelShader", shader); }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override { return Default<HRESULT>("GetPixelShader", shader); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override { return Default<HRESULT>("SetPixelShaderConstantF", startRegister, data, vector4fCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override { return Default<HRESULT>("GetPixelShaderConstantF", startRegister, data, vector4fCount); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override { return Default<HRESULT>("SetPixelShaderConstantI", startRegister, data, vector4iCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override { return Default<HRESULT>("GetPixelShaderConstantI", startRegister, data, vector4iCount); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override { return Default<HRESULT>("SetPixelShaderConstantB", startRegister, data, boolCount); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override { return Default<HRESULT>("GetPixelShaderConstantB", startRegister, data, boolCount); }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segments, const D3DRECTPATCH_INFO* info) override { return Default<HRESULT>("DrawRectPatch", handle, segments, info); }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segments, const D3DTRIPATCH_INFO* info) override { return Default<HRESULT>("DrawTriPatch", handle, segments, info); }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override { return Default<HRESULT>("DeletePatch", handle); }
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override { return Default<HRESULT>("CreateQuery", type, query); }
    HRESULT STDMETHODCALLTYPE SetConvolutionMonoKernel(UINT width, UINT height, float* rows, float* columns) override { return Default<HRESULT>("SetConvolutionMonoKernel", width, height, rows, columns); }
    HRESULT STDMETHODCALLTYPE ComposeRects(IDirect3DSurface9* source, IDirect3DSurface9* destination, IDirect3DVertexBuffer9* sourceRects, UINT rectCount, IDirect3DVertexBuffer9* destinationRects, D3DCOMPOSERECTSOP op, int xOffset, int yOffset) override { return Default<HRESULT>("ComposeRects", source, destination, sourceRects, rectCount, destinationRects, op, xOffset, yOffset); }
    HRESULT STDMETHODCALLTYPE PresentEx(const RECT* sourceRect, const RECT* destinationRect, HWND destinationWindow, const RGNDATA* dirtyRegion, DWORD flags) override { return Default<HRESULT>("PresentEx", sourceRect, destinationRect, destinationWindow, dirtyRegion, flags); }
    HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* priority) override { return Default<HRESULT>("GetGPUThreadPriority", priority); }
    HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT priority) override { return Default<HRESULT>("SetGPUThreadPriority", priority); }
    HRESULT STDMETHODCALLTYPE WaitForVBlank(UINT swapChain) override { return Default<HRESULT>("WaitForVBlank", swapChain); }
    HRESULT STDMETHODCALLTYPE CheckResourceResidency(IDirect3DResource9** resources, UINT count) override { return Default<HRESULT>("CheckResourceResidency", resources, count); }
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT maxLatency) override { return Default<HRESULT>("SetMaximumFrameLatency", maxLatency); }
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* maxLatency) override { return Default<HRESULT>("GetMaximumFrameLatency", maxLatency); }
    HRESULT STDMETHODCALLTYPE CheckDeviceState(HWND destinationWindow) override { return Default<HRESULT>("CheckDeviceState", destinationWindow); }
    HRESULT STDMETHODCALLTYPE CreateRenderTargetEx(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle, DWORD usage) override { return Default<HRESULT>("CreateRenderTargetEx", width, height, format, multiSample, quality, lockable, surface, sharedHandle, usage); }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurfaceEx(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle, DWORD usage) override { return Default<HRESULT>("CreateOffscreenPlainSurfaceEx", width, height, format, pool, surface, sharedHandle, usage); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurfaceEx(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle, DWORD usage) override { return Default<HRESULT>("CreateDepthStencilSurfaceEx", width, height, format, multiSample, quality, discard, surface, sharedHandle, usage); }
    HRESULT STDMETHODCALLTYPE ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullscreenDisplayMode) override { return Default<HRESULT>("ResetEx", parameters, fullscreenDisplayMode); }
    HRESULT STDMETHODCALLTYPE GetDisplayModeEx(UINT swapChain, D3DDISPLAYMODEEX* mode, D3DDISPLAYROTATION* rotation) override { return Default<HRESULT>("GetDisplayModeEx", swapChain, mode, rotation); }
};

class FakeSurface9Base : public IDirect3DSurface9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return Default<HRESULT>("SetPrivateData", guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return Default<HRESULT>("GetPrivateData", guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return Default<HRESULT>("FreePrivateData", guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return Default<DWORD>("SetPriority", priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return Default<DWORD>("GetPriority"); }
    void STDMETHODCALLTYPE PreLoad() override { Default<int>("PreLoad"); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Default<D3DRESOURCETYPE>("GetType"); }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID iid, void** container) override { return Default<HRESULT>("GetContainer", iid, container); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override { return Default<HRESULT>("GetDesc", desc); }
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override { return Default<HRESULT>("LockRect", locked, rect, flags); }
    HRESULT STDMETHODCALLTYPE UnlockRect() override { return Default<HRESULT>("UnlockRect"); }
    HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) override { return Default<HRESULT>("GetDC", dc); }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) override { return Default<HRESULT>("ReleaseDC", dc); }
};

class FakeSwapChain9Base : public IDirect3DSwapChain9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags) override { return Default<HRESULT>("Present", sourceRect, destRect, destWindowOverride, dirtyRegion, flags); }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* destination) override { return Default<HRESULT>("GetFrontBufferData", destination); }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override { return Default<HRESULT>("GetBackBuffer", index, type, backBuffer); }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override { return Default<HRESULT>("GetRasterStatus", status); }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override { return Default<HRESULT>("GetDisplayMode", mode); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override { return Default<HRESULT>("GetPresentParameters", parameters); }
};

class FakeDeclaration9Base : public IDirect3DVertexDeclaration9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override { return Default<HRESULT>("GetDeclaration", elements, count); }
};

class FakeVertexBuffer9Base : public IDirect3DVertexBuffer9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return Default<HRESULT>("SetPrivateData", guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return Default<HRESULT>("GetPrivateData", guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return Default<HRESULT>("FreePrivateData", guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return Default<DWORD>("SetPriority", priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return Default<DWORD>("GetPriority"); }
    void STDMETHODCALLTYPE PreLoad() override { Default<int>("PreLoad"); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Default<D3DRESOURCETYPE>("GetType"); }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override { return Default<HRESULT>("Lock", offset, size, data, flags); }
    HRESULT STDMETHODCALLTYPE Unlock() override { return Default<HRESULT>("Unlock"); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return Default<HRESULT>("GetDesc", desc); }
};

class FakeIndexBuffer9Base : public IDirect3DIndexBuffer9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return Default<HRESULT>("SetPrivateData", guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return Default<HRESULT>("GetPrivateData", guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return Default<HRESULT>("FreePrivateData", guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return Default<DWORD>("SetPriority", priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return Default<DWORD>("GetPriority"); }
    void STDMETHODCALLTYPE PreLoad() override { Default<int>("PreLoad"); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Default<D3DRESOURCETYPE>("GetType"); }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override { return Default<HRESULT>("Lock", offset, size, data, flags); }
    HRESULT STDMETHODCALLTYPE Unlock() override { return Default<HRESULT>("Unlock"); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override { return Default<HRESULT>("GetDesc", desc); }
};

class FakeTexture9Base : public IDirect3DTexture9, public Counted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { if (object) *object = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return Default<HRESULT>("GetDevice", device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return Default<HRESULT>("SetPrivateData", guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return Default<HRESULT>("GetPrivateData", guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return Default<HRESULT>("FreePrivateData", guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return Default<DWORD>("SetPriority", priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return Default<DWORD>("GetPriority"); }
    void STDMETHODCALLTYPE PreLoad() override { Default<int>("PreLoad"); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Default<D3DRESOURCETYPE>("GetType"); }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override { return Default<DWORD>("SetLOD", lod); }
    DWORD STDMETHODCALLTYPE GetLOD() override { return Default<DWORD>("GetLOD"); }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return Default<DWORD>("GetLevelCount"); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override { return Default<HRESULT>("SetAutoGenFilterType", filter); }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return Default<D3DTEXTUREFILTERTYPE>("GetAutoGenFilterType"); }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { Default<int>("GenerateMipSubLevels"); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return Default<HRESULT>("GetLevelDesc", level, desc); }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override { return Default<HRESULT>("GetSurfaceLevel", level, surface); }
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override { return Default<HRESULT>("LockRect", level, locked, rect, flags); }
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override { return Default<HRESULT>("UnlockRect", level); }
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override { return Default<HRESULT>("AddDirtyRect", rect); }
};

}  // namespace FakeD3D9
