// Direct3D 9 presentation: making the sub back buffer (its record is the draw targets', VqD3D9Target.h)
// and the present through swap chain 0.
#pragma once

#include "PlatformD3D9.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Target.h"

namespace ViRez {

// Creates the sub back buffer when missing (the batch drawn and the scene ended first): a render-
// target texture of the screen size (powers of two where required) or, with multisampling or when
// the texture fails, a render-target surface; the back buffer's picture is copied into it, the
// back buffer filled black, and drawing to the screen goes to it. 0 (also when it exists), or -1
// without a device or when no surface could be made (logged).
int Graphics_D3D9_SubBackBuffer_Create();
int Graphics_D3D9_SubBackBuffer_Release();
// Brings the sub back buffer's `source` into the back buffer's fit rectangle (full-screen fit
// modes): a sub back buffer texture is drawn as a textured rectangle (the render-state cache's
// targets, stage-0 filters, viewport and z switch put back afterwards), a surface alone is
// stretched. 0, or -1 when the stretch fails (logged).
int D3D9API_TransferSubBackBuffer(const RECT* source);

// Four corners of a rectangle as a triangle strip (top-left, top-right, bottom-left,
// bottom-right): positions `to` shifted by half a pixel, z 0.0, rhw 1.0, white, texture
// coordinates `from` in a texture of tw x th.
void Graphics_D3D9_RectStripVertices(const RECT& from, int tw, int th, const RECT& to, VERTEX2D* v);
// A texture-set record (VqD3D9DrawState.h) that draws without blending: the alpha test on or off
// with the function (reference 0), the texture factor and the blend factors and operations left
// as they are; no stages yet.
D3D9_TEXTURE_SET Graphics_D3D9_UnblendedTextureSet(int alphaTestEnable, int alphaFunc);
// One stage of such a record: the texture on coordinate set 0 and one operation each for colour and
// alpha, on their first argument (the result argument and the second arguments left).
D3D9_TEXTURE_SET_STAGE Graphics_D3D9_SelectStage(IDirect3DBaseTexture9* texture, int colorOp, int colorArg1,
                                                 int alphaOp, int alphaArg1);
// Those four vertices drawn at once (XYZRHW | DIFFUSE | TEX1) with the device's current state:
// DrawPrimitiveUP's result.
HRESULT Graphics_D3D9_DrawRectStrip(const RECT& from, int tw, int th, const RECT& to);
// The present of the back buffer: the batch drawn, the scene ended, the sub back buffer stretched
// into the back buffer, then swap chain 0's Present (rectangles in window mode). A device that is
// lost or not reset is not a failure: 0, and the loss check runs. -1 when a copy or Present fails
// otherwise.
int D3D9API_PresentBackBuffer();

}  // namespace ViRez
