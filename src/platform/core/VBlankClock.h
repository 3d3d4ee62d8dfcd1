// The vertical-blank clock: one clock per refresh rate, ticking at whole multiples of the period
// on the steady clock, so that every waiter (DirectDraw's wait, the swap chains' pacing) sees the
// same blanks.
#pragma once

namespace platform {

// The primary display's refresh rate in Hz, 60 when unknown.
int PrimaryRefreshRate();
// Returns at the next tick of the clock of this rate (60 Hz for 0 or less).
void WaitForVerticalBlankTick(int refreshRate);

} // namespace platform
