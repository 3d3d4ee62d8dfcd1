// Direct3D 9 draw targets and depth: the Z buffer, the screen surfaces drawing goes to, the
// read-back state of a target lock, the depth-format check and the projection upload.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"

namespace ViRez {

struct D3D9_ZBUFFER {
    IDirect3DSurface9* Surface;
    int Width, Height;  // as made
    int RequestedBits;  // 16 until asked for 24 or 32
    // What the graphics core asked for: a size (else powers of two covering the screen) and bits.
    int SizeSet, SetWidth, SetHeight;
    int BitsSet, SetBits;
};
extern D3D9_ZBUFFER g_D3D9ZBuffer;

// The sub back buffer (a screen-sized render target drawn into instead of the back buffer when
// the picture cannot go there one to one): its texture (with its size) and level-0 surface, or,
// with multisampling or when the texture could not be made, a render-target surface alone; null
// when there is none. Made and released by the presentation code.
struct D3D9_SUB_BACK_BUFFER {
    IDirect3DTexture9* Texture;
    IDirect3DSurface9* Surface;
    int TextureWidth, TextureHeight;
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
// (Graphics_D3D9_SetProjectionMatrix, an operation of the hardware list, uploads projection x
// camera viewport x inverse draw-area viewport: the transform and its transpose in VS c2-c5.)
// The vertex diffuse word of the tint and blend parameter (D3DCOLOR order).
uint32_t Graphics_D3D9_ComputeDrawColor();

}  // namespace ViRez
