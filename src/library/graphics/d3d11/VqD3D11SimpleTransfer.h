// Direct3D 11 simple transfer: one textured rectangle drawn straight through the context with the
// pass's own state objects (stretching copies, the sub back buffer, filters, masks), after which
// the bindings the render-state cache believes in are put back. Its input layout is one of the
// standard layouts (g_D3D11VertexObjects.SimpleTransferLayout).
#pragma once

#include "PlatformD3D11.h"

namespace ViRez {

struct D3D11_SIMPLE_TRANSFER {
    ID3D11BlendState* OpaqueBlend;
    ID3D11BlendState* AlphaBlend;
    ID3D11SamplerState* PointSampler;
    ID3D11SamplerState* LinearSampler;
    ID3D11RasterizerState* Rasterizer;
    ID3D11DepthStencilState* DepthStencil;
};

extern D3D11_SIMPLE_TRANSFER g_D3D11SimpleTransfer;

// Creates what is missing (after the standard input layouts); 0, or -1 after logging which object
// failed.
int Graphics_D3D11_SimpleTransfer_Setup();
// Releases the pass's objects. 0.
int Graphics_D3D11_SimpleTransfer_Release();
// Draws the source rectangle (null: all of it) onto the destination rectangle (null: all of it),
// point or linear sampled, opaque or alpha blended, with the given shaders or the pass's own, and
// an optional second source. 0, or -1 when the pass is not set up or its vertices cannot be written
// (nothing is drawn then).
int Graphics_D3D11_SimpleTransfer_Draw(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                       const RECT* sourceRect, ID3D11Texture2D* destination,
                                       ID3D11RenderTargetView* destinationView, const RECT* destinationRect, int linear,
                                       int blend, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                                       ID3D11Texture2D* second, ID3D11ShaderResourceView* secondView,
                                       const RECT* secondRect);
// Puts back on the device what the render-state cache believes bound, after a draw past the cache
// (sampler and shader-resource slots 0 .. slots - 1 of the pixel stage, 1 or 2).
void Graphics_D3D11_SimpleTransfer_RestoreCache(int slots);

}  // namespace ViRez
