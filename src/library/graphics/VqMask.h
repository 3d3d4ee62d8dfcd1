// Mask screens: an 8-bit buffer of the draw target's size that decides pixel by pixel where
// drawing reaches the target. While masking is active every draw goes into a mask draw screen
// first, and the end of the draw puts on the real target only the pixels the mask lets through.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqHandle.h"

namespace ViRez {

constexpr int MASK_HANDLE_TYPE = 7;
constexpr int MASK_HANDLE_MAX = 512;

struct MASK_SCREEN_STATE {
    int Initialised;    // the Mask handle type is registered
    int Width;          // of the mask buffer
    int Height;         //
    uint8_t* Buffer;    // Pitch x Height bytes, one a pixel (0 or not 0)
    int Pitch;          // the width rounded up to a multiple of 4
    int Reverse;        // 1: drawing shows where the byte is not 0; else where it is 0
    int Pending;        // a masked pass over the whole draw area is still open
    int Created;        // a mask screen exists (and is made again after device resets)
    int UseRequested;   // the last Mask_EnableScreen setting
    int Active;         // use requested and created
    int Nesting;        // begun masked draws
    int ImageCreated;   // the software draw screen exists
    MEMIMG DrawScreen;  // software path: where masked draws go
};
extern MASK_SCREEN_STATE g_MaskScreen;

struct MASK_HANDLE_DATA {
    HANDLE_HEADER Header;
    uint8_t* Pixels;  // freed by the delete callback
};

// Registers the Mask type; -1 when already done.
int Mask_Startup();
// -1 when not started; releases the screen, deletes every Mask handle, unregisters the type; 0.
int Mask_Shutdown();
int Mask_DeleteCallback(HANDLE_HEADER* record);
// flag 0: 0, nothing done. Otherwise creates the screen, or grows it to the larger size on each
// axis keeping the old rows; 0, or -1 (a buffer that cannot be allocated changes nothing).
int Mask_CreateScreen(int flag, int width, int height);
int Mask_RecreateScreen();
int Mask_ReleaseScreen();
// Before a device reset: buffer, draw screen and device surfaces freed; size, created and
// request kept.
int Mask_FreeScreenSurfaces();
// -1 when not started or no buffer exists.
int Mask_EnableScreen(int flag);
int Mask_IsScreenRequested();
int Mask_BeginMaskedDraw(RECT rect);
int Mask_EndMaskedDraw(RECT rect);
// The device back ends' mask texture size for a mask side: the side rounded up to a power of two
// (1 stays 1).
inline int Mask_TextureSize(int side)
{
    int size = 1;
    while (size < side && size < (1 << 30)) size <<= 1;
    return size;
}
// The device formats a device back end's mask surfaces need (0: none): a missing one ends the
// process with its message.
void Mask_CheckDeviceFormats(int screenTargetFormat, int maskFormat);
// Closes a pending pass (ending it over the draw area when active); for ClearDrawTarget, the
// present and SetDrawClipRect.
void Mask_ClosePendingPass();

}  // namespace ViRez
