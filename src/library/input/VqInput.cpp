// Keyboard, pad and mouse input. Not built yet: stand-ins (see VqInput.h).
#include "input/VqInput.h"

#include "PlatformWin32.h"

namespace ViRez {

int Input_Initialize() { return 0; }
int Input_Terminate() { return 0; }
int Input_RefreshKeyboard(int) { return 0; }
int Input_UpdateVibrationTimers() { return 0; }
int Input_ApplyVibration() { return 0; }
int Input_IsDirectInputMouseUsed() { return 0; }

int IsKeyPressed(int keyCode)
{
    if (keyCode <= 0 || keyCode > 0xFF) return 0;
    const UINT virtualKey = MapVirtualKeyW(static_cast<UINT>(keyCode), MAPVK_VSC_TO_VK);
    if (virtualKey == 0) return 0;
    return (GetKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0 ? 1 : 0;
}

}  // namespace ViRez
