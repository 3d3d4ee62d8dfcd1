// Display modes and full-screen output. Not built yet: the monitor rectangle and the mode test
// ask the platform directly, without the monitor table (see VqGraphics.h).
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"

namespace ViRez {

namespace {

struct MONITOR_SEARCH {
    int Wanted;
    int Index;
    RECT Rect;
    int Found;
};

BOOL CALLBACK FindMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* search = reinterpret_cast<MONITOR_SEARCH*>(data);
    if (search->Index++ != search->Wanted) return TRUE;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        search->Rect = info.rcMonitor;
        search->Found = 1;
    }
    return FALSE;
}

}  // namespace

int Graphics_GetMonitorRect(int monitor, RECT* rect)
{
    MONITOR_SEARCH search = {monitor, 0, {}, 0};
    EnumDisplayMonitors(nullptr, nullptr, &FindMonitor, reinterpret_cast<LPARAM>(&search));
    if (search.Found == 0) return -1;
    *rect = search.Rect;
    return 0;
}

int Graphics_HasDisplayMode(int width, int height, int colorBits)
{
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        if (static_cast<int>(mode.dmPelsWidth) == width && static_cast<int>(mode.dmPelsHeight) == height &&
            static_cast<int>(mode.dmBitsPerPel) == colorBits)
            return 1;
    }
    return 0;
}

int Graphics_ClientToScreenPos(int, int, int*, int*) { return -1; }

}  // namespace ViRez
