// Keyboard, pad and mouse input: the public queries, the state they read, the keyboard-to-pad
// map with its default for pad 1, and the timers of pad vibration.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

constexpr int INPUT_PAD_MAX = 16;
constexpr int INPUT_PAD_BITS = 32;
constexpr int INPUT_KEYS_PER_BIT = 4;
constexpr int INPUT_DEAD_ZONE_DEFAULT = 22937;  // of 65536, about 35 %
constexpr int INPUT_MOTOR_POWER_MAX = 10000;
// GetPadInput's flag that merges the keyboard through the key map.
constexpr int INPUT_KEYBOARD_FLAG = 0x1000;

// For each pad and each bit of GetPadInput up to four key codes; 0 or below is an empty slot.
struct KEY_PAD_MAP {
    int Keys[INPUT_PAD_MAX][INPUT_PAD_BITS][INPUT_KEYS_PER_BIT];
};

struct PAD_MOTOR {
    int Active;
    int Power;     // 0-10000
    int Duration;  // ms, -1 endless
    int Elapsed;
    int LastTick;
    int AppliedActive;  // what the device was last told
    int AppliedPower;
    IDirectInputEffect* Effect;  // null when the pad has none for this motor
};

// Axes -1000..1000 (X negative left, Y negative up); POV hundredths of a degree clockwise from
// up, -1 centred; button bytes bit 7 down.
struct PAD_JOYSTICK_STATE {
    int X, Y, Z, Rx, Ry, Rz;
    int Slider[2];
    int Pov[4];
    uint8_t Button[32];
};

struct PAD_STATE {
    int LastTick;
    PAD_MOTOR Motor[2];
    int DeadZone;  // of 65536
    PAD_JOYSTICK_STATE State;
    XINPUT_STATE XInputState;  // last raw state of an XInput pad
    int XInputUser;            // 0-3, -1 for other pads
    IUnknown* Device;          // DirectInput device (version 8 or 7 interface)
    HANDLE Event;
    int ExtraAxes;  // multimedia pads: Z and R axes reported
    char16_t InstanceName[MAX_PATH];
    char16_t ProductName[MAX_PATH];
};

// The input settings: no public setters, all 0 by default.
struct INPUT_SETTINGS {
    int NoXInput;
    int NoDirectInput;
    int KeyboardWithoutDirectInput;
    int DirectInputMouseAlways;
    int NoForceFeedback;
};

typedef DWORD(WINAPI* XINPUT_GET_STATE_FUNC)(DWORD user, XINPUT_STATE* state);
typedef DWORD(WINAPI* XINPUT_SET_STATE_FUNC)(DWORD user, XINPUT_VIBRATION* vibration);

struct INPUT_STATE {
    int Initialised;
    INPUT_SETTINGS Settings;
    uint8_t KeyTable[256];  // by key code; bit 7 down
    int KeyMapInitialised;
    KEY_PAD_MAP KeyMap;
    uint8_t MouseLeft, MouseRight, MouseMiddle;  // from the key-state snapshot, 1 down
    int MouseButtonsValid;
    int WheelAccumulator;  // DirectInput mouse, 120 a notch
    int PadCount;
    PAD_STATE Pads[INPUT_PAD_MAX];
    int KeyboardLastTick;
    // The DirectInput object, or INPUT_WINMM_SIGN when the multimedia joystick functions serve
    // the pads; null while input is down.
    IUnknown* DirectInput;
    IUnknown* KeyboardDevice;
    IUnknown* MouseDevice;
    HANDLE KeyboardEvent;
    HMODULE XInputLibrary;
    XINPUT_GET_STATE_FUNC XInputGetStateFunc;
    XINPUT_SET_STATE_FUNC XInputSetStateFunc;
    int DirectInput8;
    int KeyboardRefreshGuard;
    int InitialisationGuard;
};

extern INPUT_STATE g_InputState;

// The sign value in place of a DirectInput object.
inline IUnknown* const INPUT_WINMM_SIGN = reinterpret_cast<IUnknown*>(~static_cast<uintptr_t>(0));

// ---- Public queries (ViRez.h) --------------------------------------------------------------------
// When input is not up, each brings it up and answers that instead of reading: "nothing pressed"
// (0, no bits, no buttons; GetAllKeyStates a zeroed buffer), with GetAllKeyStates and GetPadCount
// returning the start's result (0, or -1 when input could not be started). The next query reads.
int IsKeyPressed(int keyCode);
int GetAllKeyStates(uint8_t* buffer);
int GetPadInput(int padId);
int GetPadCount();
int GetMouseButtons();

// ---- Module -------------------------------------------------------------------------------------
// Once: 0, or -1 when the devices cannot be brought up (input stays down).
int Input_Initialize();
int Input_Terminate();
// Input_Initialize unless the library itself has posted WM_CLOSE (then -1).
int Input_EnsureInitialized();
// Refreshes the key table (the message pump passes 0); 0 when already inside a refresh.
int Input_RefreshKeyboard(int pumpFlag);
int Input_InitializePads();
int Input_ReleasePads();
// Once per pump pass: advances the motors' timers, stops those whose time is up, then pushes
// the motors to the devices.
int Input_UpdateVibrationTimers();
int Input_ApplyVibration();
// Pad id 1-based (the keyboard flag is ignored); motor 0 or 1, negative: both. Out-of-range
// pads and motors the pad cannot drive: 0 without effect.
int Input_StopPadVibration(int padId, int motor);
// Starts a motor: power 0-10000 (clamped), duration in ms or -1 endless; applied at once. 0, or
// -1 for a pad or motor that cannot vibrate.
int Input_StartPadVibration(int padId, int motor, int power, int durationMs);
// 1 for an XInput pad, or a DirectInput pad with that motor's effect; else 0 (pad 0-based).
int Input_PadHasMotor(int pad, int motor);
// Fills the default key map (pad 1's keys) when it was never filled.
void Input_FillDefaultKeyMap();

}  // namespace ViRez
