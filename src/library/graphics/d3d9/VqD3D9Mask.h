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
    IDirect3DTexture9* OldImageTexture;
    IDirect3DSurface9* SavedTarget;  // the real target of the current masked draw (not referenced)
};
extern D3D9_MASK_SURFACES g_D3D9MaskSurfaces;

// Copies a rectangle of the core's mask buffer (clipped to the mask) into the mask image's alpha:
// the byte itself into an A8R8G8B8 texel's alpha, full or no alpha into the high byte of an
// A1R5G5B5 or A4R4G4B4 texel. 0 (also for an empty rectangle); -1 without the image or the buffer,
// or when the lock fails.
int Graphics_D3D9_Mask_UpdateTextureRect(const RECT* rect);

// The viewport of the draw area, sent even when the cache holds it (after a target change of the
// masks and the filters). The setter's result.
int Graphics_D3D9_Mask_SetDrawAreaViewport();

}  // namespace ViRez
