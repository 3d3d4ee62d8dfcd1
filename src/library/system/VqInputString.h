// Text input and the IME: the ring of typed characters, input-string handles and the IME's
// window messages.
//
// Not built yet: the character ring works; start, end, the per-pump update and the IME message
// handling are stand-ins until the text-input module is built.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

constexpr int INPUT_STRING_RING_UNITS = 1024;

int InputString_Initialize();
int InputString_Terminate();
int InputString_Update();
LRESULT InputString_HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The character ring (1024 units). PushChar: 0, or -1 when the ring is full.
int InputString_PushChar(uint16_t unit);
int InputString_IsRingFull();
// Takes (take 1) or peeks (take 0) the next character: 0 when the ring is empty, else the units
// written to out (1, or 2 for a surrogate pair).
int InputString_GetChar(uint16_t out[2], int take);

// Whether the window's IME may be used (0 by default; no setter yet).
int InputString_GetImeEnableSetting();
// Called when the window is activated: arms the IME's restore sequence when the IME is enabled
// and open.
int InputString_OnWindowActivated();

}  // namespace ViRez
