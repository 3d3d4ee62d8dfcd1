// What the window layer's display pump shares with the input devices: a hook run after every
// pump of the display's events, and the wheel's running total. user32 feeds it; input reads it.
#pragma once

namespace platform {

// Called after every pump of the display's events (input devices look for changes there).
void SetDisplayPumpHook(void (*hook)());
// Runs the hook, if one is set (the display pump calls it).
void RunDisplayPumpHook();
// The wheel turned since the display started, in WHEEL_DELTA units (positive away from the user).
long MouseWheelTotal();
// Adds a turn of the wheel to the total (the display pump calls it).
void AddMouseWheel(long delta);

} // namespace platform
