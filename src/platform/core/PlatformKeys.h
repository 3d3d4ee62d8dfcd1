// One table for the keyboard: SDL scancodes (physical key positions) to the platform's
// virtual-key codes and to DirectInput key codes (set-1 scan codes, 0x80 for the E0-prefixed
// keys). Used by the window messages (WM_KEYDOWN's VK and lParam scan code) and by the input
// devices (DirectInput's keyboard state).
#pragma once

#include <cstdint>

namespace platform {

struct KeyMapping {
    int scancode;    // SDL_Scancode
    uint8_t vk;      // virtual key (left/right-specific for Shift, Ctrl, Alt)
    uint8_t dik;     // DirectInput key code; 0 when DirectInput has none
};

// The row of an SDL scancode, or null for a key the platform does not know.
const KeyMapping* KeyFromScancode(int scancode);
// The first row whose virtual key is vk (VK_SHIFT, VK_CONTROL, VK_MENU find the left keys), or
// null.
const KeyMapping* KeyFromVirtualKey(int vk);
// The SDL scancode of a DirectInput key code, or 0.
int ScancodeFromDik(int dik);

// The virtual key of a DirectInput key code (its key's position), or 0.
int VirtualKeyOfDik(int dik);

// The virtual key a numeric-keypad key gives with Num Lock off (VK_LEFT for keypad 4 ...);
// other keys keep their own.
uint8_t NumLockOffVirtualKey(uint8_t vk);

// VK_LSHIFT/VK_RSHIFT -> VK_SHIFT, VK_LCONTROL/VK_RCONTROL -> VK_CONTROL, VK_LMENU/VK_RMENU ->
// VK_MENU; other keys unchanged. Window messages carry the generic codes.
uint8_t GenericVirtualKey(uint8_t vk);

// Scan code and extended-key flag as WM_KEYDOWN's lParam carries them (bits 16-23 and 24).
inline uint32_t KeyMessageScanBits(uint8_t dik)
{
    return (static_cast<uint32_t>(dik & 0x7F) << 16) | ((dik & 0x80) ? (1u << 24) : 0u);
}

} // namespace platform
