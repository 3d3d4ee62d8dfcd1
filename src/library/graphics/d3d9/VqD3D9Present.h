// Direct3D 9 presentation: the sub back buffer (a screen-sized target the library draws into when
// the back buffer cannot take the picture one to one) and the present through swap chain 0.
#pragma once

#include "PlatformD3D9.h"
#include "PlatformWin32.h"

namespace ViRez {

struct D3D9_SUB_BACK_BUFFER {
    IDirect3DTexture9* Texture;  // null with multisampling or when the texture could not be made
    IDirect3DSurface9* Surface;  // the texture's level 0, or a render-target surface of its own
    int TextureWidth, TextureHeight;
};

extern D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer;

// The surface the screen is drawn into: the sub back buffer when it exists, else the back buffer.
IDirect3DSurface9* Graphics_D3D9_ScreenSource_GetSurface();
// Creates the sub back buffer when missing (the batch drawn and the scene ended first): a render-
// target texture of the screen size (powers of two where required) or, with multisampling or when
// the texture fails, a render-target surface; the back buffer's picture is copied into it, the
// back buffer filled black, and drawing to the screen goes to it. 0 (also when it exists), or -1
// without a device or when no surface could be made (logged).
int Graphics_D3D9_SubBackBuffer_Create();
int Graphics_D3D9_SubBackBuffer_Release();
// Stretches the sub back buffer's `source` into the back buffer's fit rectangle (full-screen fit
// modes). 0 or -1 (logged).
int D3D9API_TransferSubBackBuffer(const RECT* source);
// The present of the back buffer: the batch drawn, the scene ended, the sub back buffer stretched
// into the back buffer, then swap chain 0's Present (rectangles in window mode). A device that is
// lost or not reset is not a failure: 0, and the loss check runs. -1 when a copy or Present fails
// otherwise.
int D3D9API_PresentBackBuffer();

}  // namespace ViRez
