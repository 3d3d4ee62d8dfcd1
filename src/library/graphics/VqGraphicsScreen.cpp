// Screens, draw targets and presentation. Not built yet: stand-ins (see VqGraphics.h). The
// present paces the caller's loop at about 60 frames a second, as waiting for the vertical
// blank would.
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"

namespace ViRez {

namespace {
constexpr int kFrameMs = 16;
int g_lastPresentMs = -1;
int g_drawTarget = SCREEN_BACK;
}  // namespace

int SelectDrawTarget(int target)
{
    g_drawTarget = target;
    return 0;
}

int Graphics_GetDrawTarget() { return g_drawTarget; }

int PresentScreen()
{
    if (System_IsInitialized() == 0 || System_IsEndRequested() != 0) return -1;
    g_GraphicsSettings.InPresent = 1;
    const int now = System_GetTimeMs();
    if (g_lastPresentMs >= 0 && now >= g_lastPresentMs && now - g_lastPresentMs < kFrameMs)
        Sleep(static_cast<DWORD>(kFrameMs - (now - g_lastPresentMs)));
    g_lastPresentMs = System_GetTimeMs();
    g_GraphicsSettings.InPresent = 0;
    return 0;
}

int Graphics_RefreshWindow() { return 0; }

}  // namespace ViRez
