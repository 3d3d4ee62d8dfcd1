// The graphics core's settings, start and end. Not built yet: start and end only settle the
// screen settings (see VqGraphics.h).
#include "graphics/VqGraphics.h"

#include "graphics/image/VqMemImg.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

GRAPHICS_SETTINGS g_GraphicsSettings = {
    0, 0, 0, 0, 640, 480, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
};

int Graphics_SetScreenSize(int width, int height)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.SetWidth = width;
    g.SetHeight = height;
    g.EffectiveWidth = width > 0 ? width : 640;
    g.EffectiveHeight = height > 0 ? height : 480;
    return 0;
}

int Graphics_Initialize()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Initialised != 0) return 0;
    if (g.SetWidth == 0 || g.SetHeight == 0) Graphics_SetScreenSize(640, 480);
    if (g.ColorBits == 0) {
        g.ColorBits = 16;
        MemImg_SetDefaultFormatType(0);
    }
    MemImg_BuildBlendTables();
    g.Initialised = 1;
    return 0;
}

int Graphics_Terminate()
{
    g_GraphicsSettings.Initialised = 0;
    return 0;
}

int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.InModeChange = 1;
    if (width == -1) width = g.SetWidth;
    if (height == -1) height = g.SetHeight;
    if (colorBits == -1) colorBits = g.ColorBits;
    if (refreshRate == -1) refreshRate = g.RefreshRate;
    const bool same =
        width == g.SetWidth && height == g.SetHeight && colorBits == g.ColorBits && refreshRate == g.RefreshRate;
    if ((same && force == 0) || (System_IsInitialising() == 0 && System_IsInitialized() == 0)) {
        g.InModeChange = 0;
        return 0;
    }
    Graphics_SetScreenSize(width, height);
    g.RefreshRate = refreshRate;
    g.ColorBits = colorBits;
    MemImg_SetDefaultFormatType(colorBits == 32 ? 1 : 0);
    if (Window_IsWindowed() != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    g.InModeChange = 0;
    return 0;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (colorBits == 0) colorBits = 16;
    if (g.Emulation320x240 != 0) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    if (System_IsInitialized() == 0) {
        Graphics_SetScreenSize(width, height);
        g.RefreshRate = refreshRate;
        g.ColorBits = colorBits;
        MemImg_SetDefaultFormatType(colorBits == 32 ? 1 : 0);
        return 0;
    }
    return Graphics_ChangeScreenMode(width, height, colorBits, 0, refreshRate);
}

int GetMainScreenSize(int* width, int* height)
{
    if (width != nullptr) *width = g_GraphicsSettings.EffectiveWidth;
    if (height != nullptr) *height = g_GraphicsSettings.EffectiveHeight;
    return 0;
}

int Graphics_RecreateDevice() { return 0; }
int Graphics_Hardware_Device_DiscardAll() { return 0; }
int Graphics_Hardware_Device_CheckLost() { return 0; }
int Graphics_Hardware_ReleaseIdlePools() { return 0; }
// Stand-in until the device back ends: the standard format of the screen depth.
const PIXEL_FORMAT* Graphics_Hardware_GetScreenColorFormat()
{
    const int bits = g_GraphicsSettings.ColorBits;
    return BaseImage_GetStandardFormat(bits == 16 || bits == 0 ? STANDARD_FORMAT_RGB565 : STANDARD_FORMAT_XRGB8);
}

void* Graphics_GetDirectDrawObject() { return nullptr; }

int Graphics_HasRestoreCallback() { return g_GraphicsSettings.ReloadCallback != nullptr ? 1 : 0; }

}  // namespace ViRez
