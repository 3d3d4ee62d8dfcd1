// The keyboard table: SDL scancode -> virtual key -> DirectInput key code.
#include "core/PlatformKeys.h"

#include <SDL_scancode.h>

#include "PlatformUser32.h"

namespace platform {

namespace {

// Virtual keys follow the US layout for the key positions SDL names; the keys of Japanese
// keyboards (Ro, Yen, Henkan, Muhenkan, Katakana/Hiragana) have their own rows.
const KeyMapping kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E}, {SDL_SCANCODE_B, 'B', 0x30}, {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20}, {SDL_SCANCODE_E, 'E', 0x12}, {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22}, {SDL_SCANCODE_H, 'H', 0x23}, {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24}, {SDL_SCANCODE_K, 'K', 0x25}, {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32}, {SDL_SCANCODE_N, 'N', 0x31}, {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19}, {SDL_SCANCODE_Q, 'Q', 0x10}, {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F}, {SDL_SCANCODE_T, 'T', 0x14}, {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F}, {SDL_SCANCODE_W, 'W', 0x11}, {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15}, {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02}, {SDL_SCANCODE_2, '2', 0x03}, {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05}, {SDL_SCANCODE_5, '5', 0x06}, {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08}, {SDL_SCANCODE_8, '8', 0x09}, {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E}, {SDL_SCANCODE_TAB, VK_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B}, {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28}, {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A},
    {SDL_SCANCODE_F1, VK_F1, 0x3B}, {SDL_SCANCODE_F2, VK_F2, 0x3C}, {SDL_SCANCODE_F3, VK_F3, 0x3D},
    {SDL_SCANCODE_F4, VK_F4, 0x3E}, {SDL_SCANCODE_F5, VK_F5, 0x3F}, {SDL_SCANCODE_F6, VK_F6, 0x40},
    {SDL_SCANCODE_F7, VK_F7, 0x41}, {SDL_SCANCODE_F8, VK_F8, 0x42}, {SDL_SCANCODE_F9, VK_F9, 0x43},
    {SDL_SCANCODE_F10, VK_F10, 0x44}, {SDL_SCANCODE_F11, VK_F11, 0x57}, {SDL_SCANCODE_F12, VK_F12, 0x58},
    {SDL_SCANCODE_F13, VK_F13, 0x64}, {SDL_SCANCODE_F14, VK_F14, 0x65}, {SDL_SCANCODE_F15, VK_F15, 0x66},
    {SDL_SCANCODE_F16, VK_F16, 0}, {SDL_SCANCODE_F17, VK_F17, 0}, {SDL_SCANCODE_F18, VK_F18, 0},
    {SDL_SCANCODE_F19, VK_F19, 0}, {SDL_SCANCODE_F20, VK_F20, 0}, {SDL_SCANCODE_F21, VK_F21, 0},
    {SDL_SCANCODE_F22, VK_F22, 0}, {SDL_SCANCODE_F23, VK_F23, 0}, {SDL_SCANCODE_F24, VK_F24, 0},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0xB7}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0xC5}, {SDL_SCANCODE_INSERT, VK_INSERT, 0xD2},
    {SDL_SCANCODE_HOME, VK_HOME, 0xC7}, {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0xC9},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0xD3}, {SDL_SCANCODE_END, VK_END, 0xCF},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0xD1}, {SDL_SCANCODE_RIGHT, VK_RIGHT, 0xCD},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0xCB}, {SDL_SCANCODE_DOWN, VK_DOWN, 0xD0}, {SDL_SCANCODE_UP, VK_UP, 0xC8},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0xB5},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x9C},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F}, {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51}, {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C}, {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47}, {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53}, {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR, 0xB3},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56}, {SDL_SCANCODE_APPLICATION, VK_APPS, 0xDD},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, 0x73},  // Ro
    {SDL_SCANCODE_INTERNATIONAL2, VK_OEM_COPY, 0x70},  // Katakana/Hiragana
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, 0x7D},     // Yen
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, 0x79},   // Henkan
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, 0x7B}, // Muhenkan
    {SDL_SCANCODE_LANG1, VK_KANA, 0}, {SDL_SCANCODE_LANG2, VK_HANJA, 0},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL, 0x1D}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 0x2A},
    {SDL_SCANCODE_LALT, VK_LMENU, 0x38}, {SDL_SCANCODE_LGUI, VK_LWIN, 0xDB},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x9D}, {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, VK_RMENU, 0xB8}, {SDL_SCANCODE_RGUI, VK_RWIN, 0xDC},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, 0xA0}, {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, 0xB0},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, 0xAE},
};

} // namespace

// Scans the table from the top. The returned row lies in static storage, so callers may keep the
// pointer and must not free it. SDL_SCANCODE_UNKNOWN (0) has no row and gives null.
const KeyMapping* KeyFromScancode(int scancode)
{
    for (const KeyMapping& key : kKeys)
        if (key.scancode == scancode) return &key;
    return nullptr;
}

// Several rows share a virtual key, and the table's order decides which is found: VK_RETURN gives
// the main Enter key before the keypad's, VK_OEM_5 the backslash before Yen, and VK_OEM_102 the
// non-US backslash before Ro. Reordering those rows changes the results.
const KeyMapping* KeyFromVirtualKey(int vk)
{
    // The table holds only the left and right codes, so without these three lines a generic code
    // would match no row. The right-hand keys are reached only through their own codes, such as
    // VK_RSHIFT.
    if (vk == VK_SHIFT) vk = VK_LSHIFT;
    if (vk == VK_CONTROL) vk = VK_LCONTROL;
    if (vk == VK_MENU) vk = VK_LMENU;
    for (const KeyMapping& key : kKeys)
        if (key.vk == vk) return &key;
    return nullptr;
}

int ScancodeFromDik(int dik)
{
    // A dik of 0 in the table means that the key has no DirectInput code. Without this check, 0
    // would match the first such row and return F16.
    if (dik <= 0) return 0;
    // Code 0x2B stands in two rows, and the first one, SDL_SCANCODE_BACKSLASH, is returned;
    // SDL_SCANCODE_NONUSHASH is never the answer.
    for (const KeyMapping& key : kKeys)
        if (key.dik == dik) return key.scancode;
    // 0 is SDL_SCANCODE_UNKNOWN, so it cannot be mistaken for a real key.
    return 0;
}

int VirtualKeyOfDik(int dik)
{
    // Two lookups in a row: 0x9C gives SDL_SCANCODE_KP_ENTER and then VK_RETURN. An unknown code
    // becomes scancode 0, which has no row, so the failure passes through as null and ends as 0.
    // Modifiers keep their side: 0x9D gives VK_RCONTROL.
    const KeyMapping* key = KeyFromScancode(ScancodeFromDik(dik));
    return key != nullptr ? key->vk : 0;
}

// Works on the code alone and does not look at the Num Lock state, so the caller decides when to
// apply it. The result no longer tells the keypad from the separate keys: keypad 4 and the left
// arrow both give VK_LEFT, and only their DirectInput codes, 0x4B and 0xCB, still differ.
uint8_t NumLockOffVirtualKey(uint8_t vk)
{
    switch (vk) {
    case VK_NUMPAD0: return VK_INSERT;
    case VK_NUMPAD1: return VK_END;
    case VK_NUMPAD2: return VK_DOWN;
    case VK_NUMPAD3: return VK_NEXT;
    case VK_NUMPAD4: return VK_LEFT;
    // VK_CLEAR has no row in the table, so KeyFromVirtualKey returns null for this result, unlike
    // for the other navigation codes here.
    case VK_NUMPAD5: return VK_CLEAR;
    case VK_NUMPAD6: return VK_RIGHT;
    case VK_NUMPAD7: return VK_HOME;
    case VK_NUMPAD8: return VK_UP;
    case VK_NUMPAD9: return VK_PRIOR;
    case VK_DECIMAL: return VK_DELETE;
    // Keypad operators such as VK_ADD and VK_DIVIDE also come here, as Num Lock does not change
    // them.
    default: return vk;
    }
}

// The side is lost for good: VK_RSHIFT becomes VK_SHIFT, and KeyFromVirtualKey turns that into the
// left Shift row. Code that needs the side must keep the original value.
uint8_t GenericVirtualKey(uint8_t vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    // Codes that are already generic pass through here, so applying the function twice gives the
    // same result as once.
    default: return vk;
    }
}

} // namespace platform
