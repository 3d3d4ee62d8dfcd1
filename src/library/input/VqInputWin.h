// Input devices on the platform: XInput, DirectInput 8 (or 7), the multimedia joystick functions
// and the platform keyboard state, which fill INPUT_STATE; vibration; activation changes.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

// A row of VK_KEYCODE_TABLE: platform virtual key to key code (the flag is not read).
struct VK_KEYCODE_ENTRY {
    uint16_t VirtualKey;
    uint16_t KeyCode;
    uint16_t Flag;
};
// 109 rows, ended by a row whose virtual key is 0xFFFF.
extern const VK_KEYCODE_ENTRY VK_KEYCODE_TABLE[];

// Brings every device up: 0, -1; keyboard-device failures end the program.
int Input_Platform_Initialize();
// Finds the pads (XInput users, then DirectInput's game controllers): 0, -1 without DirectInput.
int Input_Platform_InitializePads();
// DirectInput's enumeration callback: adds the device as a pad; continues until 16 pads exist.
BOOL CALLBACK Input_Platform_EnumPadCallback(LPCDIDEVICEINSTANCEW instance, LPVOID reference);
// Refreshes the key table: 1 when refreshed, 0 when skipped.
int Input_Platform_UpdateKeyboard(int pumpFlag);
// Refreshes one pad (0-15): 0, or -1 when the window is gone or DirectInput went away.
int Input_Platform_UpdatePad(int pad);
int Input_Platform_GetMouseButtons();
// The DirectInput mouse's wheel notches (reset: keep only the remainder).
int Input_Platform_GetWheelNotches(int reset);
// 1 when the mouse is read through DirectInput (its wheel count then replaces the window's).
int Input_IsDirectInputMouseUsed();
int Input_Platform_UpdateVibration();
// Re-applies the devices' cooperative levels after the window's activation changed.
int Input_Platform_ReacquireDevices();
int Input_Platform_ReleasePads();
int Input_Platform_Terminate();

// Conversions of raw device values to -1000..1000 (dead zone of 65536).
int Input_ConvertWinmmAxis(unsigned int value, int deadZone);
int Input_ConvertThumbX(int value, int deadZone);
int Input_ConvertThumbY(int value, int deadZone);
int Input_ConvertTriggers(int left, int right, int deadZone);
// The POV angle of XInput's d-pad bits (1 up, 2 down, 4 left, 8 right), -1 when centred.
int Input_ConvertDpad(int buttons);

}  // namespace ViRez
