// Input devices on the platform: DirectInput, XInput and the platform keyboard state.
//
// Not built yet: the calls the window module makes are stand-ins; the input-device module
// replaces them.
#pragma once

namespace ViRez {

// Re-applies the devices' cooperative levels after the window's activation changed.
int Input_Platform_ReacquireDevices();
// The DirectInput mouse's wheel notches (reset: keep only the remainder).
int Input_Platform_GetWheelNotches(int reset);

}  // namespace ViRez
