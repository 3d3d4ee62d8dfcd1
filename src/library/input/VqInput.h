// Keyboard, pad and mouse input: the public queries and the state they read.
//
// Not built yet: start, end and the per-pass upkeep are stand-ins that succeed, and IsKeyPressed
// reads the platform keyboard state directly; the input module replaces them.
#pragma once

namespace ViRez {

int Input_Initialize();
int Input_Terminate();
// Refreshes the key table (the message pump passes 0).
int Input_RefreshKeyboard(int pumpFlag);
int Input_UpdateVibrationTimers();
// Pushes the pads' vibration state to the devices.
int Input_ApplyVibration();
// 1 when the mouse is read through DirectInput (its wheel count then replaces the window's).
int Input_IsDirectInputMouseUsed();

// Public: 1 while the key (a DirectInput key code, 0x01 = Escape) is down, else 0.
int IsKeyPressed(int keyCode);

}  // namespace ViRez
