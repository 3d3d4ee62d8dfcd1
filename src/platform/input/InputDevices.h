// Game controllers and joysticks as the input interfaces see them: SDL's devices in order, each
// read into one record of DirectInput's axes, buttons and points of view, the Xbox-style
// controller record of XInput, and rumble that holds until it is changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _SDL_Haptic;

namespace platform {

// Starts SDL's joystick, game-controller and haptic subsystems once (input while no window of
// ours has the focus counts too). False when they cannot start.
bool EnsureJoysticks();

// The users of the pads (DirectInput objects and devices, the modules that read pads, virtual
// pads): the last one to go closes the devices and ends the subsystems EnsureJoysticks started,
// giving back what it set, so that a program that had them up itself keeps them.
void AddPadUser();
void RemovePadUser();
// A module's load hook (core/PlatformModule.h): loaded, it is a user of the pads.
void PadUsersOfModule(bool loaded);
// A user for as long as the object lives.
class PadUser {
public:
    PadUser() { AddPadUser(); }
    ~PadUser() { RemovePadUser(); }
    PadUser(const PadUser&) = delete;
    PadUser& operator=(const PadUser&) = delete;
};

struct PadInfo {
    int32_t id = -1;          // SDL's instance id
    bool controller = false;  // a game controller (read as an Xbox-style pad)
    std::string name;         // SDL's name
};
// The attached devices in SDL's order.
std::vector<PadInfo> AttachedPads();
// The device of an XInput user (0-3), -1 when there is none. Controllers take the lowest free
// user in SDL's order and keep it while they stay attached.
int32_t ControllerOfUser(int user);
bool PadAttached(int32_t id);

// Axes on SDL's scale (-32768..32767): X, Y, Z, Rx, Ry, Rz, then two sliders. A controller
// gives the left stick as X/Y, the triggers as Z (left positive, right negative), the right
// stick as Rx/Ry and the XInput buttons in order (A, B, X, Y, LB, RB, Back, Start, left stick,
// right stick), the d-pad as POV 0.
struct PadReading {
    int32_t axis[8] = {};
    int axisCount = 0;
    int32_t pov[4] = {-1, -1, -1, -1};  // hundredths of a degree, -1 centred
    int povCount = 0;
    uint8_t button[32] = {};
    int buttonCount = 0;
};
bool ReadPad(int32_t id, PadReading& reading);

// The Xbox-style record of a controller (XInput's own scale and button bits).
struct ControllerReading {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;  // Y positive up
};
bool ReadController(int32_t id, ControllerReading& reading);

// POV angle of a d-pad or hat (bits up 1, right 2, down 4, left 8), -1 when centred.
int HatAngle(int bits);

// Rumble motors (0-65535) held until changed; false when the device cannot rumble or is gone.
bool PadCanRumble(int32_t id);
bool SetPadRumble(int32_t id, uint16_t low, uint16_t high);
// Haptic effects of a device that offers constant force and sine (null: none).
_SDL_Haptic* PadHaptic(int32_t id);

}  // namespace platform
