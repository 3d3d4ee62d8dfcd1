// Presentation: the present with its re-entry guard, and the software path's transfer of the
// screen image to the window through GDI (one SetDIBitsToDevice or StretchDIBits, no copy).
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqMask.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"
#include "system/VqWindowExtras.h"

namespace ViRez {

namespace {

// A BITMAPINFOHEADER followed by the three channel masks.
struct BITFIELDS_INFO {
    // GDI reads the three mask DWORDs straight after the 40-byte header when the compression is
    // BI_BITFIELDS, so the two members must stay adjacent and in this order.
    BITMAPINFOHEADER Header;
    DWORD Masks[3];
};

}  // namespace

int PresentScreen() { return Graphics_Present(); }

// Acts as a one-shot timer that arms itself again: each tick kills the timer, checks that the
// front screen is still the draw target, and only then sets it for another 32 ms.
void CALLBACK Graphics_FrontScreenTimer_Proc(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/)
{
    constexpr UINT_PTR kFrontScreenTimer = 0x7fff;
    HWND main = Window_GetMainHandle();
    KillTimer(main, kFrontScreenTimer);
    const WINDOW_EXTRA_SETTINGS& e = g_Window.Settings.Extras;
    const bool layered = e.LayeredWindow != 0 || e.LayeredPerPixel != 0;
    // Returning here leaves the timer killed, so the periodic refresh ends once drawing leaves the
    // front screen, surface 0 is not the target, or the window is layered.
    if (g_DrawState.DrawTarget != SCREEN_FRONT || g_DrawState.SurfaceIndex[0] != 0 || layered) return;
    // An inactive window skips the refresh but keeps the timer, so refreshing resumes by itself
    // when the window is active again.
    if (Window_IsActive() != 0) Graphics_RefreshWindow();
    SetTimer(main, kFrontScreenTimer, 32, Graphics_FrontScreenTimer_Proc);
}

namespace {

// 1 while the present draws the on-screen log (a present from within returns at once).
int g_drawingScreenLog = 0;

// The on-screen log over the picture, drawn with neutral settings that are put back afterwards.
void DrawScreenLog()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    // The clip rectangle, blend mode and tint are copied before the setters below change them; the
    // copies are what the end of the function restores.
    const RECT area = d.DrawArea;
    const int mode = d.BlendMode, parameter = d.BlendParam;
    const int red = d.TintRed, green = d.TintGreen, blue = d.TintBlue;
    SetDrawClipRect(0, 0, g.EffectiveWidth, g.EffectiveHeight);
    SetBlendMode(0, parameter);
    SetDrawTint(255, 255, 255);
    // Raised only around the log drawing, so that a Graphics_Present reached from inside it
    // returns 0 instead of recursing.
    g_drawingScreenLog = 1;
    Log_DrawScreenLog();
    g_drawingScreenLog = 0;
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SetBlendMode(mode, parameter);
    SetDrawTint(red, green, blue);
}

}  // namespace

int Graphics_Present()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.InPresent = 1;
    // A nested call leaves InPresent at 1, because the outer present is still running and clears
    // it when it finishes.
    if (g_drawingScreenLog != 0) return 0;
    // Mend: also while graphics are down (a window repaint between the end and the new start of
    // graphics in a screen-mode change) nothing can be shown, and -1 says so; going on, the present
    // would end a masked draw and draw the on-screen log through modules that are shut down, and
    // answer 0 for a frame it never showed.
    if (System_IsInitialized() == 0 || System_IsEndRequested() != 0 || g.Initialised == 0) {
        g.InPresent = 0;
        return -1;
    }
    // The pending mask pass is closed before the log is drawn and the frame goes out, so both come
    // after it.
    Mask_ClosePendingPass();
    if (Log_IsScreenLogEnabled() != 0) DrawScreenLog();
    const int result = Graphics_PresentFrame();
    g.InPresent = 0;
    return result;
}

// Hands the frame to the active device back end, or on the software path transfers the screen
// image with GDI. The software path returns 0 even when it had no valid image or device context to
// work with.
int Graphics_PresentFrame()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.HardwarePath != 0) {
        switch (g_GraphicsApi) {
        case GRAPHICS_API_D3D9: return Graphics_D3D9_Present();
        case GRAPHICS_API_D3D11: return Graphics_D3D11_Present();
        default: return 0;
        }
    }
    const bool windowed = Window_IsWindowed() != 0;
    const int screenWidth = g.EffectiveWidth, screenHeight = g.EffectiveHeight;
    int pictureWidth = g.SetWidth, pictureHeight = g.SetHeight;
    if (windowed) {
        double scaleX = 1.0, scaleY = 1.0;
        Window_GetDrawScale(&scaleX, &scaleY);
        // The scaled size is truncated to whole pixels: 640 at a scale of 1.5 gives 960, and 325
        // gives 487.
        pictureWidth = static_cast<int>(screenWidth * scaleX);
        pictureHeight = static_cast<int>(screenHeight * scaleY);
    }
    if (MemImg_IsValid(&g.Screen) == 0 || MemImg_IsValid(&g.AuxScreen) == 0) return 0;
    if (g.NoVSync == 0) DDrawAPI_WaitVSync();
    const MEMIMG_STORAGE* storage = g.Screen.Storage;
    const PIXEL_FORMAT* format = storage->Format;
    BITFIELDS_INFO info{};
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    // The width is the row pitch in pixels, not the visible width, so GDI steps over row padding
    // correctly: a pitch of 2560 bytes at 4 bytes per pixel gives 640. The visible part is chosen
    // by the source sizes in the calls below.
    info.Header.biWidth = storage->Pitch / MemImg_BytesPerPixel(storage);
    // A negative height tells GDI that the rows run from the top down; a positive one would show
    // the picture upside down.
    info.Header.biHeight = -screenHeight;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = format->ColorBits;
    info.Header.biCompression = BI_BITFIELDS;
    info.Masks[0] = format->RedMask;
    info.Masks[1] = format->GreenMask;
    info.Masks[2] = format->BlueMask;
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(&info);
    const void* pixels = g.Screen.Pixels;
    HWND window = Window_GetOutputWindow();
    HDC dc = window != nullptr ? GetDC(window) : nullptr;
    if (dc == nullptr) return 0;
    if (windowed) {
        if (g.Emulation320x240 != 0) {
            // The 320 x 240 picture is always doubled to 640 x 480 here, whatever the window's
            // draw scale.
            StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, pixels, bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
        } else if (pictureWidth == screenWidth && pictureHeight == screenHeight) {
            SetDIBitsToDevice(dc, 0, 0, screenWidth, screenHeight, 0, 0, 0, screenHeight, pixels, bitmapInfo,
                              DIB_RGB_COLORS);
        } else {
            StretchDIBits(dc, 0, 0, pictureWidth, pictureHeight, 0, 0, screenWidth, screenHeight, pixels, bitmapInfo,
                          DIB_RGB_COLORS, SRCCOPY);
        }
    } else {
        // The whole count is used up within one present, each round moving the window to the
        // origin and blacking out the display before the picture is drawn over it.
        while (g.BlackClearCount > 0) {
            --g.BlackClearCount;
            Window_SetPosition(0, 0);
            const RECT display{0, 0, g.FullScreenMode.Width, g.FullScreenMode.Height};
            FillRect(dc, &display, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        switch (g.EffectiveFullScreenMode) {
        case 0:
            SetDIBitsToDevice(dc, 0, 0, screenWidth, screenHeight, 0, 0, 0, screenHeight, pixels, bitmapInfo,
                              DIB_RGB_COLORS);
            break;
        case 1:
        case 2: {
            // The fit rectangle is brought up to date before it is read, since it is the
            // destination of the stretch.
            Graphics_UpdateFullScreenFitRect();
            const RECT& r = g.FitRect;
            StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, screenWidth, screenHeight,
                          pixels, bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
            break;
        }
        default: break;
        }
    }
    ReleaseDC(window, dc);
    return 0;
}

int Graphics_RefreshWindow()
{
    if (g_GraphicsSettings.HardwarePath != 0) Graphics_Hardware_SubBackBuffer_Setup(0);
    return Graphics_Present();
}

int Graphics_IsLayeredWindow()
{
    const WINDOW_EXTRA_SETTINGS& e = g_Window.Settings.Extras;
    return e.LayeredWindow != 0 || e.LayeredPerPixel != 0 ? 1 : 0;
}

// Locks the back screen and passes its pixels to the layered window. Returns 0 only if the lock
// succeeded and gave pixels, otherwise -1.
int Graphics_PresentLayeredBackScreen()
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    const int targetWidth = d.TargetWidth, targetHeight = d.TargetHeight;
    // The target size is set to the full screen size for the lock and put back on every path, so a
    // smaller draw target in use is not disturbed.
    d.TargetWidth = g.EffectiveWidth;
    d.TargetHeight = g.EffectiveHeight;
    const RECT rect = {0, 0, g.EffectiveWidth, g.EffectiveHeight};
    RASTER_IMAGE image{};
    int result = -1;
    if (Graphics_LockDrawTargetRect(&rect, &image, SCREEN_BACK, 0, 1, 0) == 0) {
        if (image.Pixels != nullptr) {
            Window_PresentImage(&image, nullptr, nullptr, g_Window.Settings.Extras.LayeredPerPixel, 0);
            result = 0;
        }
        // Runs for every successful lock, including one that gave no pixels.
        Graphics_UnlockDrawTarget();
    }
    d.TargetWidth = targetWidth;
    d.TargetHeight = targetHeight;
    return result;
}

void Graphics_WindowPresentRects(int clientHeight, RECT* source, RECT* destination)
{
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Emulation320x240 != 0) {
        *source = {0, 0, 320, 240};
        *destination = {0, 0, 640, 480};
        return;
    }
    *source = {0, 0, g.EffectiveWidth, g.EffectiveHeight};
    double scaleX = 1.0, scaleY = 1.0;
    Window_GetDrawScale(&scaleX, &scaleY);
    *destination = {0, 0, static_cast<LONG>(g.EffectiveWidth * scaleX), static_cast<LONG>(g.EffectiveHeight * scaleY)};
    if (Window_GetToolbarHeight() > 0) {  // the picture sits below the tool bar
        // Top and bottom are counted from the client area's lower edge: a client height of 510 and
        // a picture height of 480 give 30 to 510. Left and right keep the scaled values.
        destination->top = clientHeight - g.EffectiveHeight;
        destination->bottom = clientHeight;
    }
}

}  // namespace ViRez
