// The vertical-blank clock: one clock per refresh rate, ticking at whole multiples of the period
// on the steady clock, so that every waiter (DirectDraw's wait, the swap chains' pacing) sees the
// same blanks.
#pragma once

#include <chrono>

namespace platform {

using VBlankClock = std::chrono::steady_clock;

// The primary display's refresh rate in Hz, 60 when unknown.
int PrimaryRefreshRate();
// The period of the clock of this rate (60 Hz for 0 or less).
std::chrono::nanoseconds VerticalBlankPeriod(int refreshRate);
// The last tick of the clock of this rate at or before the time.
VBlankClock::time_point VerticalBlankTickAtOrBefore(VBlankClock::time_point time, int refreshRate);
// Returns once the steady clock has reached the time (never before it).
void SleepUntilVerticalBlank(VBlankClock::time_point due);
// Returns at the next tick of the clock of this rate (60 Hz for 0 or less).
void WaitForVerticalBlankTick(int refreshRate);

} // namespace platform
