// Direct3D 11 presentation: the sub back buffer (a screen-sized target the library draws into when
// the window's back buffer cannot take the picture one to one) and the present of each frame.
#pragma once

#include "PlatformD3D11.h"
#include "PlatformWin32.h"

namespace ViRez {

struct D3D11_SUB_BACK_BUFFER {
    int Width;
    int Height;
    ID3D11Texture2D* Texture;
    ID3D11RenderTargetView* RenderTargetView;
    ID3D11ShaderResourceView* ShaderResourceView;
};

extern D3D11_SUB_BACK_BUFFER g_D3D11SubBackBuffer;

// Creates the sub back buffer of the screen size when missing: what the window's back buffer
// holds is copied into it, the back buffer cleared, and drawing to the screen goes to it. 0, or -1
// (logged; also without a device).
int Graphics_D3D11_SubBackBuffer_Create();
int Graphics_D3D11_SubBackBuffer_Release();
// Presents the current output window: when its client size differs from the back buffer the sub
// back buffer is made and the buffers resized; with a sub back buffer the picture is stretched
// into the back buffer first; a layered window gets the back screen's pixels instead. Present's
// sync interval is 1 when waiting for the vertical blank is on, else 0; while minimised only the
// vertical blank is waited for. A failed resize keeps the old buffers, which take the picture. 0, or
// -1 without a device, for an empty present area, when the layered read fails or when Present fails.
int Graphics_D3D11_Present();

}  // namespace ViRez
