// Direct3D 9 presentation: making the sub back buffer (its record is the draw targets', VqD3D9Target.h)
// and the present through swap chain 0.
#pragma once

#include "PlatformD3D9.h"
#include "PlatformWin32.h"
#include "graphics/d3d9/VqD3D9Target.h"

namespace ViRez {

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
