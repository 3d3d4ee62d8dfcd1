// XInput over SDL's game controllers: users 0-3 are the first four controllers.
#include "PlatformXInput.h"

#include <cstring>
#include <map>
#include <mutex>

#include "input/InputDevices.h"

namespace {

// One controller's last reported reading and the count of changes to it. Both start at zero, so a
// controller first read at rest reports packet 0, and its first differing reading reports 1.
struct Packet {
    DWORD number = 0;
    XINPUT_GAMEPAD last{};
};

std::mutex g_packetMutex;
// Keyed by controller id, not by user number, so the count stays with the controller. Guarded by
// g_packetMutex.
std::map<int32_t, Packet> g_packets;

}  // namespace

DWORD XInputGetState(DWORD user, XINPUT_STATE* state)
{
    if (user >= XUSER_MAX_COUNT || state == nullptr) return ERROR_BAD_ARGUMENTS;
    const int32_t id = platform::ControllerOfUser(static_cast<int>(user));
    platform::ControllerReading reading;
    if (id < 0 || !platform::ReadController(id, reading)) return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_GAMEPAD pad{};
    pad.wButtons = reading.buttons;
    pad.bLeftTrigger = reading.leftTrigger;
    pad.bRightTrigger = reading.rightTrigger;
    pad.sThumbLX = reading.thumbLX;
    pad.sThumbLY = reading.thumbLY;
    pad.sThumbRX = reading.thumbRX;
    pad.sThumbRY = reading.thumbRY;
    // Held from the comparison to the copy of the number, so two threads reading one controller
    // cannot count the same change twice.
    std::lock_guard<std::mutex> lock(g_packetMutex);
    Packet& packet = g_packets[id];
    // The number moves only when some button, trigger or stick value differs; a caller may skip a
    // state whose number it has seen.
    if (std::memcmp(&packet.last, &pad, sizeof pad) != 0) {
        packet.last = pad;
        ++packet.number;
    }
    state->dwPacketNumber = packet.number;
    state->Gamepad = pad;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD user, XINPUT_VIBRATION* vibration)
{
    if (user >= XUSER_MAX_COUNT || vibration == nullptr) return ERROR_BAD_ARGUMENTS;
    const int32_t id = platform::ControllerOfUser(static_cast<int>(user));
    if (id < 0 || !platform::PadAttached(id)) return ERROR_DEVICE_NOT_CONNECTED;
    // A controller without motors takes the request as one that has them would.
    platform::SetPadRumble(id, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed);
    return ERROR_SUCCESS;
}
