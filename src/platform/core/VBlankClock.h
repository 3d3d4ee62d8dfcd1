// The vertical-blank clock: one clock per refresh rate, ticking at whole multiples of the period
// on the steady clock, so that every waiter (DirectDraw's wait, the swap chains' pacing) sees the
// same blanks. A test can steer the time line that paces frames (PlatformTest::SetSteeredClock):
// then the performance counter, the tick counts, Sleep, DirectDraw's wait and the paced presents of
// the steering thread run on a time line of their own that moves only when that thread sleeps, waits or is
// moved on by the test.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using VBlankClock = std::chrono::steady_clock;

// The primary display's refresh rate in Hz, 60 when unknown.
int PrimaryRefreshRate();
// The period of the clock of this rate (60 Hz for 0 or less).
std::chrono::nanoseconds VerticalBlankPeriod(int refreshRate);
// The last tick of the clock of this rate at or before the time.
VBlankClock::time_point VerticalBlankTickAtOrBefore(VBlankClock::time_point time, int refreshRate);
// The clock's time: the steady clock's, or on the thread steering the clock its steered time.
VBlankClock::time_point VerticalBlankNow();
// Returns once the clock (VerticalBlankNow) has reached the time (never before it); on the steered
// clock the time moves to it (plus the steered wake-up lateness) at once.
void SleepUntilVerticalBlank(VBlankClock::time_point due);
// Returns at the next tick of the clock of this rate (60 Hz for 0 or less); on the steered clock
// the time moves to that tick (plus the steered wake-up lateness) at once.
void WaitForVerticalBlankTick(int refreshRate);

// ---- The steered clock ---------------------------------------------------------------------
// True when the calling thread is the one steering the clock.
bool ClockIsSteeredHere();
// The calling thread's pacing time in nanoseconds: the steered time on the steering thread, the
// monotonic clock (CLOCK_MONOTONIC) everywhere else.
int64_t PacingClockNanoseconds();
// Sleep(milliseconds) on the steering thread: the time moves to the first multiple of the
// steered granularity at or after the due time, plus the steered lateness (Sleep(0) moves
// nothing). False (nothing done) on any other thread.
bool SteeredSleep(uint32_t milliseconds);

} // namespace platform
