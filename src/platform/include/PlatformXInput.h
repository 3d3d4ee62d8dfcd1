// XInput: up to four Xbox-style controllers (users 0-3) read as one record each, with two
// vibration motors. The library reaches these through GetProcAddress on "xinput1_4.dll",
// "xinput1_3.dll" or "xinput9_1_0.dll"; they are declared here for the platform's own use and tests.
#pragma once

#include "PlatformTypes.h"

#define XUSER_MAX_COUNT 4
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_BAD_ARGUMENTS 160u

#define XINPUT_GAMEPAD_DPAD_UP 0x0001
#define XINPUT_GAMEPAD_DPAD_DOWN 0x0002
#define XINPUT_GAMEPAD_DPAD_LEFT 0x0004
#define XINPUT_GAMEPAD_DPAD_RIGHT 0x0008
#define XINPUT_GAMEPAD_START 0x0010
#define XINPUT_GAMEPAD_BACK 0x0020
#define XINPUT_GAMEPAD_LEFT_THUMB 0x0040
#define XINPUT_GAMEPAD_RIGHT_THUMB 0x0080
#define XINPUT_GAMEPAD_LEFT_SHOULDER 0x0100
#define XINPUT_GAMEPAD_RIGHT_SHOULDER 0x0200
#define XINPUT_GAMEPAD_A 0x1000
#define XINPUT_GAMEPAD_B 0x2000
#define XINPUT_GAMEPAD_X 0x4000
#define XINPUT_GAMEPAD_Y 0x8000

typedef struct _XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger;  // 0-255
    BYTE bRightTrigger;
    SHORT sThumbLX;  // -32768..32767, positive right
    SHORT sThumbLY;  // positive up
    SHORT sThumbRX;
    SHORT sThumbRY;
} XINPUT_GAMEPAD;

typedef struct _XINPUT_STATE {
    DWORD dwPacketNumber;  // grows whenever the state changed
    XINPUT_GAMEPAD Gamepad;
} XINPUT_STATE;

typedef struct _XINPUT_VIBRATION {
    WORD wLeftMotorSpeed;   // the low-frequency motor, 0-65535
    WORD wRightMotorSpeed;  // the high-frequency motor
} XINPUT_VIBRATION;

// ERROR_SUCCESS, ERROR_DEVICE_NOT_CONNECTED, or ERROR_BAD_ARGUMENTS (user >= 4, null record);
// nothing is written on failure.
DWORD XInputGetState(DWORD user, XINPUT_STATE* state);
// The speeds hold until changed.
DWORD XInputSetState(DWORD user, XINPUT_VIBRATION* vibration);
