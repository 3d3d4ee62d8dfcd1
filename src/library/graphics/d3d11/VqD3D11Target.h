// Direct3D 11 draw targets and depth: the screen's default depth buffer, clearing targets and the
// front screen's refresh timer.
#pragma once

#include "PlatformD3D11.h"
#include "graphics/image/VqBaseImage.h"
#include "math/VqMath.h"

namespace ViRez {

struct D3D11_DEPTH_BUFFER {
    ID3D11Texture2D* Texture;
    ID3D11DepthStencilView* View;
    int Width;
    int Height;
    int RequestedBits;  // 16 until the graphics core asks for 24 or 32
};
extern D3D11_DEPTH_BUFFER g_D3D11DepthBuffer;

// The screen-sized default depth buffer, bound as the depth target and cleared to 1.0; 0, or -1
// with its log line (also without a device).
int Graphics_D3D11_DepthBuffer_Create();
int Graphics_D3D11_DepthBuffer_Release();
// The texture and views of the screen drawing goes to: the sub back buffer when it exists, else
// output window 0's back buffer.
ID3D11Texture2D* Graphics_D3D11_ScreenSource_GetTexture();
ID3D11RenderTargetView* Graphics_D3D11_ScreenSource_GetTargetView();
ID3D11ShaderResourceView* Graphics_D3D11_ScreenSource_GetResourceView();

// The staging texture of the current lock (none outside a lock).
struct D3D11_READ_BACK {
    ID3D11Texture2D* Texture;
};
extern D3D11_READ_BACK g_D3D11ReadBack;

// Projection x camera viewport x inverse draw-area viewport to the device-state cache.
void Graphics_D3D11_UploadProjection();
// Copies the source (a multisampled or mipmapped one through a plain render target first) into a
// new staging texture, maps it and describes the rectangle (null: all) in out at the mapped pitch.
// 0, or -1 with what was made released.
int Graphics_D3D11_ReadBack_Create(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* rect,
                                   RASTER_IMAGE* out, ID3D11Texture2D** readBack);
// The vertex diffuse word of the tint and blend parameter in the device's byte order.
uint32_t Graphics_D3D11_ComputeDrawColor();

}  // namespace ViRez
