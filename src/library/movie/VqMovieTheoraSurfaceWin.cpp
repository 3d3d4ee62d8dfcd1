// The Theora player's YUV surface: an off-screen plain surface in the first of YV12, YUY2 and UYVY
// the device takes, filled with the wanted picture and stretched into the graph's texture by the
// Direct3D 9 back end. Only Direct3D 9 has one; on Direct3D 11 and the software path there is none
// and graphs take the converted image.
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "handle/VqASyncLoad.h"
#include "movie/VqMovieTheora.h"

namespace ViRez {

namespace {

int Movie_Theora_RecreateYuvSurfaceMainThreadCall(MAIN_THREAD_CALL* call)
{
    Movie_Theora_RecreateYuvSurface(reinterpret_cast<MOVIE_THEORA_DECODER*>(call->Arguments[0]), 0);
    return 0;
}

IDirect3DSurface9* Surface(MOVIE_THEORA_DECODER* d) { return static_cast<IDirect3DSurface9*>(d->surface); }

}  // namespace

int Movie_Theora_CreateYuvSurface(MOVIE_THEORA_DECODER* d)
{
    if (g_GraphicsApi == GRAPHICS_API_D3D11) {
        d->surfaceFormat = 0;
        d->surfaceValid = 0;
        return 0;
    }
    if (g_GraphicsApi != GRAPHICS_API_D3D9 || d->noYuvSurface != 0 || g_GraphicsSettings.HardwarePath == 0 ||
        Graphics_Hardware_Device_IsCreated() == 0)
        return 0;
    d->surface = nullptr;
    d->surfaceFormat = 0;
    d->surfaceValid = 0;
    for (const uint32_t fourcc : {MOVIE_FOURCC_YV12, MOVIE_FOURCC_YUY2, MOVIE_FOURCC_UYVY}) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(D3D9API_Device_CreateOffscreenPlainSurface(
                d->info.width, d->info.height, static_cast<D3DFORMAT>(fourcc), D3DPOOL_DEFAULT, &surface, nullptr)) ||
            surface == nullptr)
            continue;
        d->surface = surface;
        d->surfaceFormat = fourcc;
        d->surfaceValid = 1;
        break;
    }
    return 0;
}

void Movie_Theora_ReleaseYuvSurface(MOVIE_THEORA_DECODER* d)
{
    if (g_GraphicsApi != GRAPHICS_API_D3D9) return;
    d->surfaceLost = 0;
    if (d->surface != nullptr) D3D9API_Object_Release(Surface(d));
    d->surface = nullptr;
}

void Movie_Theora_RecreateYuvSurface(MOVIE_THEORA_DECODER* d, int asyncFlag)
{
    if (asyncFlag != 0) {
        MAIN_THREAD_CALL call{};
        call.Function = &Movie_Theora_RecreateYuvSurfaceMainThreadCall;
        call.Arguments[0] = reinterpret_cast<intptr_t>(d);
        ASyncLoad_CallOnMainThread(&call);
        return;
    }
    Movie_Theora_ReleaseYuvSurface(d);
    Movie_Theora_CreateYuvSurface(d);
}

void* Movie_Theora_Platform_GetYuvSurface(MOVIE_THEORA_DECODER* d)
{
    return g_GraphicsApi == GRAPHICS_API_D3D9 && d->surfaceValid == 1 ? d->surface : nullptr;
}

void* Movie_Theora_GetYuvSurface(MOVIE_THEORA_DECODER* d) { return Movie_Theora_Platform_GetYuvSurface(d); }

int Movie_Theora_CopyToYuvSurface(MOVIE_THEORA_DECODER* d, MOVIE_THEORA_STOCK_FRAME* frame, int asyncFlag)
{
    if (g_GraphicsApi != GRAPHICS_API_D3D9) return 0;
    D3DLOCKED_RECT locked{};
    bool isLocked = false;
    for (int tries = 0; tries < 3 && !isLocked; ++tries) {
        if (d->surfaceValid == 1 && d->surfaceLost.load() == 0 && d->surface != nullptr &&
            SUCCEEDED(D3D9API_Surface_LockRect_AnyThread(Surface(d), &locked, nullptr, 0, asyncFlag))) {
            isLocked = true;
            break;
        }
        Movie_Theora_RecreateYuvSurface(d, asyncFlag);
    }
    if (!isLocked) return 0;
    // Mend: a lock that gives no bits or no positive pitch is not written (its rows would overlap
    // or run backwards out of the surface).
    if (locked.pBits != nullptr && locked.Pitch > 0 && frame != nullptr)
        Movie_Theora_PackYuv(frame, d->surfaceFormat, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
    D3D9API_Surface_UnlockRect_AnyThread(Surface(d), asyncFlag);
    d->surfaceFilled = 1;
    return 0;
}

int Movie_Theora_SetYuvSurfaceLost(MOVIE_THEORA_DECODER* d)
{
    d->surfaceLost = 1;
    return 0;
}

}  // namespace ViRez
