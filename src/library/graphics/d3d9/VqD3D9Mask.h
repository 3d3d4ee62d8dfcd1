// Direct3D 9 mask surfaces: the mask image (the core's 8-bit buffer in a texture) and the mask
// screen (a screen-format render target all drawing goes to while masking is on).
#pragma once

#include "PlatformD3D9.h"

namespace ViRez {

struct D3D9_MASK_SURFACES {
    IDirect3DTexture9* ImageTexture;
    IDirect3DTexture9* ScreenTexture;
    IDirect3DSurface9* ScreenSurface;     // level 0 of ScreenTexture
    int TextureWidth, TextureHeight;      // the mask size, each rounded up to a power of two
    IDirect3DTexture9* OldScreenTexture;  // kept only while the mask screen is being enlarged
    IDirect3DSurface9* OldScreenSurface;
};
extern D3D9_MASK_SURFACES g_D3D9MaskSurfaces;

}  // namespace ViRez
