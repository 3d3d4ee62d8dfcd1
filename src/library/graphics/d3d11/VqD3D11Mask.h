// Direct3D 11 mask surfaces: the mask image (the core's 8-bit buffer in a one-channel texture) and
// the mask screen (a screen-format render target all drawing goes to while masking is on), blended
// onto the real target through the mask pixel shader when a masked draw ends.
#pragma once

#include "PlatformD3D11.h"

namespace ViRez {

struct D3D11_MASK_SURFACES {
    ID3D11Texture2D* ImageTexture;
    ID3D11ShaderResourceView* ImageView;
    ID3D11Texture2D* ScreenTexture;
    ID3D11ShaderResourceView* ScreenResourceView;
    ID3D11RenderTargetView* ScreenTargetView;
    int TextureWidth, TextureHeight;  // the mask size, each rounded up to a power of two
    // The previous mask screen, kept only while it is being enlarged.
    ID3D11Texture2D* OldScreenTexture;
    ID3D11ShaderResourceView* OldScreenResourceView;
    ID3D11RenderTargetView* OldScreenTargetView;
    // The real draw target of the current masked draw.
    ID3D11Texture2D* SavedTexture;
    ID3D11ShaderResourceView* SavedResourceView;
    ID3D11RenderTargetView* SavedTargetView;
};
extern D3D11_MASK_SURFACES g_D3D11MaskSurfaces;

// The target drawing goes to when no mask is in between: the screen source, or the draw target
// graph's first piece with the render-target view of its surface index.
void Graphics_D3D11_Mask_RealTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** resourceView,
                                    ID3D11RenderTargetView** targetView);

}  // namespace ViRez
