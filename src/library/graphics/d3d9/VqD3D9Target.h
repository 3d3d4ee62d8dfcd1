// Direct3D 9 draw targets and depth: the Z buffer, the screen surfaces drawing goes to, the
// read-back state of a target lock, the depth-format check and the projection upload.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"

namespace ViRez {

struct D3D9_ZBUFFER {
    IDirect3DSurface9* Surface;
    int Width, Height;
    int RequestedBits;  // 16 until the graphics core asks for 24 or 32
};
extern D3D9_ZBUFFER g_D3D9ZBuffer;

// The sub back buffer (a screen-sized render target drawn into instead of the back buffer when
// the picture cannot go there one to one): its texture and level-0 surface, null when there is
// none. Made and released by the presentation code.
struct D3D9_SUB_BACK_BUFFER {
    IDirect3DTexture9* Texture;
    IDirect3DSurface9* Surface;
};
extern D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer;

// The surface of the current target lock: a pooled system-memory surface (PoolIndex >= 0) or the
// surface locked directly; none outside a lock.
struct D3D9_READ_BACK {
    int PoolIndex;
    IDirect3DSurface9* PoolSurface;
    IDirect3DSurface9* LockedSurface;
};
extern D3D9_READ_BACK g_D3D9ReadBack;

// The screen surface drawing goes to: the sub back buffer when it exists, else the back buffer.
IDirect3DSurface9* Graphics_D3D9_ScreenSource_GetSurface();
// Ends an open scene (EndScene, in-scene flag cleared) after drawing what is pending; every target
// change, copy, clear and lock starts with it.
void Graphics_D3D9_Device_EndSceneForTargets();

// The Z buffer (power-of-two size unless the graphics core set one), bound and cleared. 0 or -1.
int Graphics_D3D9_ZBuffer_Create();
int Graphics_D3D9_ZBuffer_Release();  // 0
// 0 when the depth format is usable with the render-target format, else -1.
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);
// Projection x camera viewport x inverse draw-area viewport: the projection transform and its
// transpose in vertex-shader float registers 2-5 (layer 0).
int Graphics_D3D9_SetProjectionMatrix();
// The vertex diffuse word of the tint and blend parameter (D3DCOLOR order).
uint32_t Graphics_D3D9_ComputeDrawColor();

}  // namespace ViRez
