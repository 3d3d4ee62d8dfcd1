// The graphics core: settings, start and end, screens and draw targets, display modes, and the
// graph-reload callback.
//
// Not built yet: the screen settings are stored and read (SetScreenMode stores, GetMainScreenSize
// reads); start, end, draw-target selection, presentation and the device entry points the window
// module calls are stand-ins that succeed, until the graphics module is built.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

using GRAPH_RELOAD_CALLBACK = void (*)();

struct GRAPHICS_SETTINGS {
    int Initialised;
    int HardwarePath;  // 1 while a device is used
    int SetWidth;      // the screen size asked for, 0 = unset
    int SetHeight;
    int EffectiveWidth;  // the set size, or 640 x 480 while unset
    int EffectiveHeight;
    int ColorBits;         // 8, 16 or 32; 0 = unset (16)
    int RefreshRate;       // Hz, 0 = any
    int Emulation320x240;  // a 320 x 240 screen shown at 640 x 480
    int InPresent;         // the present runs
    int InModeChange;      // a screen-mode change runs
    uint8_t BackgroundRed, BackgroundGreen, BackgroundBlue;
    GRAPH_RELOAD_CALLBACK ReloadCallback;  // null: none installed
};

extern GRAPHICS_SETTINGS g_GraphicsSettings;

// Screen ids of the draw target.
constexpr int SCREEN_BACK = -2;
constexpr int SCREEN_FRONT = -4;

// ---- Start and end ---------------------------------------------------------------------------
int Graphics_Initialize();
int Graphics_Terminate();
int Graphics_SetScreenSize(int width, int height);
// Each of width, height, bits, refresh may be GRAPHICS_KEEP_VALUE (-1) to keep the current value.
constexpr int GRAPHICS_KEEP_VALUE = -1;
int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GetMainScreenSize(int* width, int* height);

// ---- Device entry points of the window module -------------------------------------------------
int Graphics_RecreateDevice();
int Graphics_Hardware_Device_DiscardAll();
int Graphics_Hardware_Device_CheckLost();
int Graphics_Hardware_ReleaseIdlePools();
// The pixel format of the device's screen (back buffer).
const PIXEL_FORMAT* Graphics_Hardware_GetScreenColorFormat();
// 1 when a graph-reload callback is installed.
int Graphics_HasRestoreCallback();
// The DirectDraw object of the vertical-blank wait, or null.
void* Graphics_GetDirectDrawObject();

// ---- Screens, draw targets and presentation ---------------------------------------------------
int SelectDrawTarget(int target);
int Graphics_GetDrawTarget();
// Presents the back screen; non-zero once the library is ending or down.
int PresentScreen();
// Repaints the window from the back screen.
int Graphics_RefreshWindow();

// ---- Display modes --------------------------------------------------------------------------
// The desktop rectangle of a monitor (0 = the primary one); 0, or -1 when there is no such monitor.
int Graphics_GetMonitorRect(int monitor, RECT* rect);
// 1 when the primary monitor offers a display mode of exactly this size and colour depth.
int Graphics_HasDisplayMode(int width, int height, int colorBits);
// Window client coordinates to screen coordinates in full screen; 0 or -1.
int Graphics_ClientToScreenPos(int clientX, int clientY, int* x, int* y);

// ---- Graph reload ---------------------------------------------------------------------------
// Installs the callback that brings graphs back after the device was re-created (null: the
// default, which reloads every graph from its source). Returns 0.
int SetGraphReloadCallback(GRAPH_RELOAD_CALLBACK callback);
void Graphics_ReloadAllGraphs();

}  // namespace ViRez
