// The graphics core: settings, start and end, device re-creation, screens and draw targets,
// presentation, display modes, and the graph-reload callback.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqHandle.h"

namespace ViRez {

// GRAPH_RELOAD_CALLBACK and DISPLAY_MODE are public (ViRez.h).

struct MONITOR_INFO {
    RECT DesktopRect;
    int Width;  // of the device context: HORZRES, VERTRES, PLANES x BITSPIXEL, VREFRESH
    int Height;
    int ColorBits;
    int RefreshRate;
    char16_t DeviceName[128];
    int ModeCount;
    DISPLAY_MODE* Modes;  // modes of 16 bits or more, in the system's order
};

struct GRAPHICS_SETTINGS {
    int Initialised;
    int HardwarePath;             // 1 while a device is used
    int SoftwareOnly;             // forces the software path
    int SubtractSupported;        // the device blends with reverse subtraction
    int SquareTexturesOnly;       //
    int RenderTargetSlots;        // at most 8
    int NonPow2Conditional;       //
    int Pow2Required;             //
    int MaxTextureSize;           // the smaller of the two limits below
    int MaxTextureWidth;          // 0 is taken as 256
    int MaxTextureHeight;         //
    int MaxPrimitiveCount;        //
    int MaxVertexIndex;           //
    int ProgrammableShaders;      // the back end's shader package is loaded
    int BgraVertexColors;         // vertex colours are 0xAARRGGBB words
    int ExactPixelCenter;         // 1 under Direct3D 11
    int D3D11RuledOut;            // Direct3D 11 is not tried
    int NoVSync;                  // presenting does not wait for the vertical blank
    int RequestedFullScreenMode;  // 0 integer multiple, 1 desktop, 2 largest
    int EffectiveFullScreenMode;  // after fall-backs
    DISPLAY_MODE FullScreenMode;  // chosen for full screen
    RECT FitRect;                 // the picture inside the display
    RECT OutputMonitorRect;       // desktop rectangle of the device's monitor
    MONITOR_INFO* Monitors;       // the monitor table, built on first use
    int MonitorCount;
    int DialogBoxMode;
    int DisplayChanged;       // a full-screen display mode was set
    int BlackClearCount;      // software presents that first paint the display black
    MEMIMG Screen;            // software path: the back screen
    MEMIMG AuxScreen;         // required to present
    MEMIMG StringWork[2];     // the string drawing's work images (the second with alpha)
    MEMIMG* DrawTargetImage;  // the current draw target's image
    MEMIMG* BlendGraphImage;  // the blend graph's image or null
    int SetWidth;             // the screen size asked for, 0 = unset
    int SetHeight;
    int EffectiveWidth;  // the set size, or 640 x 480 while unset
    int EffectiveHeight;
    int ColorBits;         // 8, 16 or 32; 0 = unset (16)
    int RefreshRate;       // Hz, 0 = any
    int Emulation320x240;  // a 320 x 240 screen shown at 640 x 480
    int MultiSampleCount;  // of the back buffer, 0 = none; device creation writes what the device takes
    int MultiSampleQuality;
    int PresentAreaSet;  // only the present area of the screen is shown
    RECT PresentArea;
    int PointScaling;      // a stretched picture is point sampled
    int UserDisplaySet;    // full screen goes to the display of the index below
    int UserDisplayIndex;  // 0 = the first display
    int InPresent;         // the present runs
    int InModeChange;      // a screen-mode change runs
    uint8_t BackgroundRed, BackgroundGreen, BackgroundBlue;
    GRAPH_RELOAD_CALLBACK ReloadCallback;  // null: none installed
    int DesktopCompositionMode;            // 1 kept in full screen, 2 off in a window, else on in a window
    int BlendParamAsVertexAlpha;           // the blend parameter is the vertex alpha also in blend mode 0
};

extern GRAPHICS_SETTINGS g_GraphicsSettings;

// Screen ids of the draw target.
constexpr int SCREEN_BACK = -2;
constexpr int SCREEN_FRONT = -4;

// ---- Start and end ---------------------------------------------------------------------------
// 0, or -1 after undoing itself with Graphics_Terminate; 0 at once when initialised.
int Graphics_Initialize();
// Always 0; shuts fonts down even when graphics never came up.
int Graphics_Terminate();
// Re-creates the device for the current mode; 0 whatever happened.
int Graphics_Hardware_Device_Rebuild(int newMode, int width, int height, int colorBits, int refreshRate);
// Called by the back ends' rebuild once the device is back; 0.
int Graphics_RunRestoreCallbacks();
// Only while the library is down: 0, else -1 and nothing changes.
int EnableHardwareRendering(int flag);
int SetVSyncWait(int flag);
int GetVSyncWait();
int Graphics_IsHardwareAllowed();
int Graphics_GetPixelCenterExactFlag();
int Graphics_IsFullScreen();
// The creation-option word of a graph record: non-zero graphs outlive the first deletion pass of
// Graphics_Terminate. 0 deletes.
int Graphics_GraphDeleteFilter(HANDLE_HEADER* record);
int Graphics_SetScreenSize(int width, int height);
// Each of width, height, bits, refresh may be GRAPHICS_KEEP_VALUE (-1) to keep the current value.
constexpr int GRAPHICS_KEEP_VALUE = -1;
int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int GetMainScreenSize(int* width, int* height);

// ---- Device entry points of the window module -------------------------------------------------
int Graphics_RecreateDevice();
// 1 when a graph-reload callback is installed.
int Graphics_HasRestoreCallback();
// The DirectDraw object of the vertical-blank wait, or null.
void* Graphics_GetDirectDrawObject();
// The DirectDraw object of the software path and the Direct3D 9 back end: created, released, the
// vertical-blank period measured (a dozen blanks or more: up to ten intervals in a row that agree
// within a millisecond, at most 61 blanks), and the wait for the next vertical blank, which sleeps
// in 1 ms steps until 3 ms before the expected blank (4 ms after the last one while the period is
// unknown) and then blocks. 0 or -1.
int DDrawAPI_Create();
int DDrawAPI_Release();
int DDrawAPI_MeasureVSyncPeriod();
// The measured period in microseconds, -1 while unknown.
int64_t DDrawAPI_GetVSyncPeriod();
int DDrawAPI_WaitVSync();

// ---- Presentation rules both device back ends share ---------------------------------------------
// 1 when the window is layered (whole or per pixel): the present hands the back screen's pixels to
// the window instead of presenting the device's buffer.
int Graphics_IsLayeredWindow();
// The layered present: the back screen read as the draw target of the moment (without selecting
// it, which would present the front screen and come back here) and handed to the window. 0, or -1
// when the read fails.
int Graphics_PresentLayeredBackScreen();
// The rectangles of a window-mode present into the main window, whose client area is
// `clientHeight` high: the whole screen, or (0, 0, 320, 240) under the 320 x 240 emulation, onto
// the screen size times the draw scale, or (0, 0, 640, 480), set below the tool bar when there is
// one.
void Graphics_WindowPresentRects(int clientHeight, RECT* source, RECT* destination);

// ---- Screens, draw targets and presentation ---------------------------------------------------
// A screen code (-2 back, -4 front), a draw-valid graph or a shadow map being drawn; 0, or -1 with
// target, area and screen untouched.
int SelectDrawTarget(int target);
int Graphics_GetDrawTarget();
int GetDrawTarget();
// -2 and -4: the screen size as set (0 x 0 while none is); a graph (also one still loading) or a
// loaded shadow map: its size. 0, or -1 for any other target. Null out-pointers are skipped.
int GetDrawTargetSize(int target, int* width, int* height);
// One of the simultaneous render targets (slot 0 with surface 0 is SelectDrawTarget); 0 or -1.
int BindRenderTarget(int slot, int graph, int surface);
int GetScreenColorBits();
int Graphics_GetScreenModeSettings(int* width, int* height, int* bits);
// Presents the back screen; non-zero once the library is ending or down.
int PresentScreen();
int Graphics_Present();
int Graphics_PresentFrame();
// Repaints the window from the back screen.
int Graphics_RefreshWindow();
// The window-timer procedure of the front screen (timer 0x7fff, 32 ms, on the main window) that
// both device back ends start: repaints the window while the front screen is the draw target.
void CALLBACK Graphics_FrontScreenTimer_Proc(HWND window, UINT message, UINT_PTR id, DWORD time);
int Graphics_CreateSoftwareScreen();
int Graphics_ReleaseSoftwareScreens();
// Read access to a rectangle of a draw target (-1: the current one); 0 or -1.
int Graphics_LockDrawTargetRect(const RECT* rect, RASTER_IMAGE* out, int target, int surface, int flagA, int flagB);
int Graphics_UnlockDrawTarget();
// Binds the depth buffer that fits the current draw target again (Graphics_Hardware_DepthTarget_Apply);
// its result.
int Graphics_ApplyDepthTarget();

// ---- Display modes --------------------------------------------------------------------------
// The desktop rectangle of a monitor (0 = the primary one); 0, or -1 when there is no such monitor.
int Graphics_GetMonitorRect(int monitor, RECT* rect);
// 1 when the primary monitor offers a display mode of exactly this size and colour depth.
int Graphics_HasDisplayMode(int width, int height, int colorBits);
// Window client coordinates to screen coordinates in full screen; 0 or -1.
int Graphics_ClientToScreenPos(int clientX, int clientY, int* x, int* y);
int Graphics_SetupDisplayInfo();
void Graphics_FreeDisplayInfo();
int GetDisplayModeCount(int monitor);
DISPLAY_MODE* GetDisplayModeInfo(DISPLAY_MODE* out, int mode, int monitor);
int Graphics_ChooseFullScreenDisplayMode();
int Graphics_ApplyFullScreenDisplayMode();
int Graphics_UpdateFullScreenFitRect();
int EnableDialogBoxMode(int flag);
int IsDialogBoxModeEnabled();

// ---- Graph reload ---------------------------------------------------------------------------
// Installs the callback that brings graphs back after the device was re-created (null: the
// default, which reloads every graph from its source). Returns 0.
int SetGraphReloadCallback(GRAPH_RELOAD_CALLBACK callback);
void Graphics_ReloadAllGraphs();

}  // namespace ViRez
