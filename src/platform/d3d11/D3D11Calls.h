// The methods whose calls the layer counts for its test interface, one name each.
#pragma once

namespace platform::d3d11 {

// A list macro: it applies the macro given as X to each name in turn, so whatever is generated
// from it shares one set of names in one order. A method added here gets its enumerator below
// without a second edit.
#define VQ_D3D11_CALLS(X)                                                                                   \
    X(D3D11CreateDevice) X(CreateDXGIFactory) X(CreateBuffer) X(CreateTexture2D) X(CreateTexture3D)         \
    X(CreateShaderResourceView) X(CreateRenderTargetView) X(CreateDepthStencilView) X(CreateInputLayout)    \
    X(CreateVertexShader) X(CreatePixelShader) X(CreateBlendState) X(CreateDepthStencilState)               \
    X(CreateRasterizerState) X(CreateSamplerState) X(CheckFormatSupport) X(CheckMultisampleQualityLevels)   \
    X(VSSetConstantBuffers) X(PSSetShaderResources) X(PSSetShader) X(PSSetSamplers) X(VSSetShader)           \
    X(DrawIndexed) X(Draw) X(Map) X(Unmap) X(PSSetConstantBuffers) X(IASetInputLayout) X(IASetVertexBuffers) \
    X(IASetIndexBuffer) X(IASetPrimitiveTopology) X(OMSetRenderTargets) X(OMSetBlendState)                   \
    X(OMSetDepthStencilState) X(RSSetState) X(RSSetViewports) X(RSSetScissorRects) X(CopyResource)          \
    X(UpdateSubresource) X(ClearRenderTargetView) X(ClearDepthStencilView) X(ClearState) X(Flush)            \
    X(EnumAdapters) X(EnumOutputs) X(MakeWindowAssociation) X(CreateSwapChain) X(Present) X(GetBuffer)      \
    X(ResizeBuffers) X(SetFullscreenState) X(GetContainingOutput) X(WaitForVBlank)

// The values run from 0 in list order, so Count, standing after the last name, equals the number
// of names and can size an array indexed by Call.
enum class Call : int {
#define VQ_D3D11_CALL_ENUM(name) name,
    // Expands to one enumerator with its comma per name.
    VQ_D3D11_CALLS(VQ_D3D11_CALL_ENUM)
#undef VQ_D3D11_CALL_ENUM
    Count
};

} // namespace platform::d3d11
