// Direct3D 9 textures: the device objects behind each texture piece of a hardware graph, their
// creation and release, the transfer of images into them (directly into lockable textures, through
// system-memory staging otherwise), the two pools of reusable system-memory surfaces and textures,
// the screen colour format, the maximum-brightness volume, movie frames and multisample resolve.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

// The objects of one texture piece (its back-end area; zero when the piece is made).
struct D3D9_TEXTURE_OBJECTS {
    IDirect3DBaseTexture9* Texture;         // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
    IDirect3DSurface9* Surfaces[6];         // level 0 of the texture (entry 0) or of each cube face
    IDirect3DSurface9* MultisampleSurface;  // write-only multisampled render target
    IDirect3DSurface9* DepthSurface;        // the piece's own depth-stencil surface
    void* Unused;
};
static_assert(sizeof(D3D9_TEXTURE_OBJECTS) <= GRAPH_PIECE_BACKEND_AREA_SIZE, "piece area too small");

inline D3D9_TEXTURE_OBJECTS* Graphics_D3D9_PieceObjects(const GRAPH_TEXTURE_PIECE* piece)
{
    return static_cast<D3D9_TEXTURE_OBJECTS*>(piece->BackEnd);
}
// The first piece's objects of a hardware graph, null for anything else.
D3D9_TEXTURE_OBJECTS* Graphics_D3D9_GraphObjects(const GRAPH_HANDLE_DATA* graph);
// The texture of the graphics core's white graph (untextured draws that modulate by 4), or null.
IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();

// The system-memory pools: objects reused by exact size and format, 16 in use at most per size and
// format, released after two seconds of idleness. Main-thread data.
constexpr int D3D9_SYSMEM_POOL_ENTRIES = 2048;
constexpr int D3D9_SYSMEM_POOL_MAX_IN_USE = 16;  // per size and format
constexpr int D3D9_SYSMEM_POOL_IDLE_MS = 2000;

struct D3D9_SYSMEM_SURFACE_ENTRY {
    uint8_t Valid, InUse;
    int16_t Width, Height;
    D3DFORMAT Format;
    int UseCount;
    int ReturnTime;              // System_GetTimeMs at the last return
    IDirect3DSurface9* Surface;  // off-screen plain, SYSTEMMEM
};
struct D3D9_SYSMEM_SURFACE_POOL {
    D3D9_SYSMEM_SURFACE_ENTRY Entries[D3D9_SYSMEM_POOL_ENTRIES];
    int Count;  // entries 0 to Count-1 may be valid
    int DumpWritten;
};
struct D3D9_SYSMEM_TEXTURE_ENTRY {
    uint8_t Valid, InUse, CubeMap, MipLevels;
    int16_t Width, Height;
    D3DFORMAT Format;
    int UseCount;
    int ReturnTime;
    IDirect3DBaseTexture9* Texture;  // DYNAMIC, SYSTEMMEM; a cube texture when CubeMap
};
struct D3D9_SYSMEM_TEXTURE_POOL {
    D3D9_SYSMEM_TEXTURE_ENTRY Entries[D3D9_SYSMEM_POOL_ENTRIES];
    int Count;
    int DumpWritten;
};
extern D3D9_SYSMEM_SURFACE_POOL g_D3D9SysMemSurfacePool;
extern D3D9_SYSMEM_TEXTURE_POOL g_D3D9SysMemTexturePool;

// An entry index whose object is in use by the caller until returned; -1 when the pool is full
// with every entry in use or the object cannot be made. From a loading thread the call runs on the
// main thread.
int Graphics_D3D9_SysMemSurfacePool_Acquire(int width, int height, D3DFORMAT format, int loadingThreadFlag);
int Graphics_D3D9_SysMemTexturePool_Acquire(int cubeFlag, int width, int height, int mipLevels, D3DFORMAT format,
                                            int loadingThreadFlag);
int Graphics_D3D9_SysMemTexturePool_AcquireForPiece(GRAPH_ORIGINAL* original, int piece, int loadingThreadFlag);
// Waits (pumping messages, 1 ms sleeps) for an entry; -1 when the message pump reports the end.
int Graphics_D3D9_SysMemSurfacePool_AcquireWait(int width, int height, D3DFORMAT format, int loadingThreadFlag);
int Graphics_D3D9_SysMemTexturePool_AcquireWait(int cubeFlag, int width, int height, int mipLevels, D3DFORMAT format,
                                                int loadingThreadFlag);
// Marks the entry free with the time stamp of the return. 0 (also for a bad index).
int Graphics_D3D9_SysMemSurfacePool_Return(int index, int loadingThreadFlag);
int Graphics_D3D9_SysMemTexturePool_Return(int index, int loadingThreadFlag);
// Releases all entries' objects (onlyUnused: those not in use). 0.
int Graphics_D3D9_SysMemSurfacePool_Release(int onlyUnused);
int Graphics_D3D9_SysMemTexturePool_Release(int onlyUnused);
// Makes the entry's object (also after a device rebuild). 0 or -1.
int Graphics_D3D9_SysMemSurfacePool_CreateEntry(D3D9_SYSMEM_SURFACE_ENTRY* entry);
int Graphics_D3D9_SysMemTexturePool_CreateEntry(D3D9_SYSMEM_TEXTURE_ENTRY* entry);
// The entries' objects released, the entries kept (device discard). 0.
int Graphics_D3D9_Pools_ReleaseObjects();

// One piece of a transfer into a graph that is not a render target: a managed texture is locked
// directly; the whole of another goes through a pooled system-memory texture and UpdateTexture, a
// part of it through pooled surfaces and UpdateSurface. 0, or -1 (a rectangle outside the texture
// is refused before any lock).
int Graphics_D3D9_TransferToPiece(GRAPH_ORIGINAL* original, GRAPH_TEXTURE_PIECE* piece, const RECT* pieceRect,
                                  const RECT* sourceRect, RASTER_IMAGE* color, RASTER_IMAGE* alpha, int blendGraphFlag,
                                  int transparentFlag, int loadingThreadFlag);
// The transfer workers: useSurfacePool 1 stages every level through the surface pool, 0 locks
// `texture` directly. 0, or -1 with the log line.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                      const RECT* destRect, int useSurfacePool,
                                                      IDirect3DBaseTexture9* texture, int textureWidth,
                                                      int textureHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                      const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                      int transparentFlag, int loadingThreadFlag);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                        const RECT* destRect, int useSurfacePool,
                                                        IDirect3DBaseTexture9* texture, int textureWidth,
                                                        int textureHeight, int pieceWidth, int pieceHeight,
                                                        RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                        const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                        int transparentFlag, int loadingThreadFlag);

// StretchRect of the multisample surface into the texture's surface of that face. 0.
int Graphics_D3D9_Graph_ResolveMultiSample(D3D9_TEXTURE_OBJECTS* objects, int face);
// After a device rebuild: pool objects, graph textures, shadow maps, buffers and shaders again. 0.
int Graphics_D3D9_Device_RestoreHandleObjects();

// The maximum-brightness lookup volume (128 x 128 x 128, A8R8G8B8), made by the device's set-up
// when it has programmable shaders (_Get: null without it, or when that failed).
extern IDirect3DVolumeTexture9* g_D3D9RgbToMaxBrightnessVolume;
int Graphics_D3D9_RgbToMaxBrightnessVolume_Create();
int Graphics_D3D9_RgbToMaxBrightnessVolume_Release();  // 0
IDirect3DVolumeTexture9* Graphics_D3D9_RgbToMaxBrightnessVolume_Get();

}  // namespace ViRez
