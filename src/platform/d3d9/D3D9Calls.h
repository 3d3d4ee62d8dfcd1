// The methods whose calls the layer counts for its test interface, one name each.
#pragma once

namespace platform::d3d9 {

// Lists method names once as an X-macro, so whatever is generated from it stays in step with the
// list. The caller passes a macro X, which is applied to each name in turn with no separator; X
// must supply its own comma or semicolon. The Call enumeration below is built that way, and its
// Count therefore follows the list without being maintained by hand.
#define VQ_D3D9_CALLS(X) \
    X(BeginScene) X(CheckDepthStencilMatch) X(CheckDeviceFormat) X(CheckDeviceMultiSampleType)        \
    X(Clear) X(ColorFill) X(CreateCubeTexture) X(CreateDepthStencilSurface) X(CreateDevice)           \
    X(CreateIndexBuffer) X(CreateOffscreenPlainSurface) X(CreateRenderTarget) X(CreateTexture)        \
    X(CreateVertexBuffer) X(CreateVolumeTexture) X(Direct3DCreate9) X(EndScene)                       \
    X(GetAdapterIdentifier) X(GetBackBuffer) X(GetDepthStencilSurface) X(GetDeviceCaps)               \
    X(GetRenderTargetData) X(GetSurfaceLevel) X(GetSwapChain) X(LightEnable) X(Lock) X(LockBox)       \
    X(LockRect) X(Present) X(Reset) X(SetDepthStencilSurface) X(SetDialogBoxMode) X(SetFVF)           \
    X(SetIndices) X(SetLight) X(SetMaterial) X(SetPixelShader) X(SetPixelShaderConstantF)             \
    X(SetRenderState) X(SetRenderTarget) X(SetSamplerState) X(SetScissorRect) X(SetStreamSource)      \
    X(SetTexture) X(SetTextureStageState) X(SetTransform) X(SetVertexDeclaration) X(SetVertexShader)  \
    X(SetVertexShaderConstantF) X(SetViewport) X(StretchRect) X(TestCooperativeLevel) X(UnlockRect)   \
    X(UpdateSurface) X(UpdateTexture) X(DrawPrimitive) X(DrawIndexedPrimitive) X(DrawPrimitiveUP)     \
    X(DrawIndexedPrimitiveUP) X(CreateVertexDeclaration) X(CreateVertexShader) X(CreatePixelShader)   \
    X(ProcessVertices)

// Enumerators are numbered by their place in the list: BeginScene is 0, CheckDepthStencilMatch 1.
// Count comes last and equals the number of names; a name listed twice would not compile.
enum class Call : int {
#define VQ_D3D9_CALL_ENUM(name) name,
    VQ_D3D9_CALLS(VQ_D3D9_CALL_ENUM)
#undef VQ_D3D9_CALL_ENUM
    Count
};

} // namespace platform::d3d9
