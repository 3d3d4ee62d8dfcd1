// Direct3D 11 textures: the device objects behind each texture piece of a hardware graph, their
// creation (only what is missing, so the same call restores them after a rebuild) and release, the
// transfer of decoded images into the pieces with pixel conversion, edge replication and mip levels,
// the common upload buffer, the colour format of DXGI formats, and the maximum-brightness colour rule
// with its lookup volume.
#pragma once

#include <cstdint>

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

// The objects of one texture piece (its back-end area; zero when the piece is made).
struct D3D11_TEXTURE_OBJECTS {
    ID3D11Texture2D* Texture;  // six slices for a cube map
    ID3D11ShaderResourceView* ShaderResourceView;
    ID3D11RenderTargetView* RenderTargetViews[6];  // draw-valid: slot 0, or one per cube face
    ID3D11Texture2D* DepthTexture;                 // a render target that cannot share the screen's depth
    ID3D11DepthStencilView* DepthStencilView;
};
static_assert(sizeof(D3D11_TEXTURE_OBJECTS) <= GRAPH_PIECE_BACKEND_AREA_SIZE, "piece area too small");

inline D3D11_TEXTURE_OBJECTS* Graphics_D3D11_PieceObjects(const GRAPH_TEXTURE_PIECE* piece)
{
    return static_cast<D3D11_TEXTURE_OBJECTS*>(piece->BackEnd);
}

// The grow-only conversion buffer of main-thread transfers.
struct D3D11_TEXTURE_COMMON_BUFFER {
    void* Pointer;
    int64_t Size;
};
extern D3D11_TEXTURE_COMMON_BUFFER g_D3D11TextureCommonBuffer;

// The maximum-brightness lookup volume (128 x 128 x 128, R8G8B8A8), made by the device's set-up
// (a view asked for before any set-up tried makes it then).
struct D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME {
    ID3D11Texture3D* Texture;
    ID3D11ShaderResourceView* ShaderResourceView;
    int CreateTried;  // made (or tried and failed) since the device's last set-up
};
extern D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME g_D3D11RgbToMaxBrightnessVolume;

int Graphics_D3D11_Texture_SetupCommonBuffer(int64_t size);
int Graphics_D3D11_Texture_ReleaseCommonBuffer();  // the device's destruction; 0

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                       const RECT* destRect, ID3D11Texture2D* texture, int textureWidth,
                                                       int textureHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                       const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                       int transparentFlag, int loadingThreadFlag);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                         const RECT* destRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int pieceWidth,
                                                         int pieceHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                         const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                         int transparentFlag, int loadingThreadFlag);

int Graphics_D3D11_RgbToMaxBrightnessVolume_Create();
int Graphics_D3D11_RgbToMaxBrightnessVolume_Release();  // 0
// The volume's view, made on the first call after each device set-up; null when that failed.
ID3D11ShaderResourceView* Graphics_D3D11_RgbToMaxBrightnessVolume_GetView();

}  // namespace ViRez
