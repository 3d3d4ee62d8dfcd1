// Direct3D 11 draw targets and depth: the screen's default depth buffer, clearing targets and the
// front screen's refresh timer.
#pragma once

#include "PlatformD3D11.h"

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

}  // namespace ViRez
