// The vertical-blank clock over the steady clock, and the steered time line of tests.
#include "core/VBlankClock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "PlatformTest.h"
#include "core/WindowSurface.h"

namespace platform {

namespace {

// Places vertical blanks at multiples of the refresh period on the steady clock and waits for
// them. A test can put its own thread on a steered time line instead, a counter that sleeps and
// waits push forward without real delay, while other threads stay on the real clock. The counter,
// its settings and the sleep and wake counts are changed under one mutex; the on flag is read
// without it and stored last when the steered clock is set.
struct SteeredClockState {
    std::mutex mutex;
    std::atomic<bool> on{false};
    std::thread::id thread;
    int64_t now = 0;  // nanoseconds
    PlatformTest::SteeredClockSettings settings;
    uint64_t sleeps = 0, wakes = 0;
};

SteeredClockState& Steered()
{
    static SteeredClockState state;
    return state;
}

int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The extra lateness of the count-th sleep or wake-up (1-based).
int64_t SpikeNanoseconds(uint64_t count, const PlatformTest::SteeredClockSettings& s)
{
    // With spikeEvery 3 the third, sixth and ninth are late; zero or less turns spikes off.
    return s.spikeEvery > 0 && count % static_cast<uint64_t>(s.spikeEvery) == 0 ? s.spikeUs * 1000 : 0;
}

} // namespace

int PrimaryRefreshRate()
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    if (surfaces == nullptr) return 60;
    const std::vector<DisplayInfo> displays = surfaces->Displays();
    // The first display listed stands for the primary one; 60 is used when it reports no rate.
    if (displays.empty() || displays[0].refresh <= 0) return 60;
    return displays[0].refresh;
}

std::chrono::nanoseconds VerticalBlankPeriod(int refreshRate)
{
    // The division truncates: 60 Hz gives 16666666 ns.
    return std::chrono::nanoseconds(1000000000LL / (refreshRate > 0 ? refreshRate : 60));
}

VBlankClock::time_point VerticalBlankTickAtOrBefore(VBlankClock::time_point time, int refreshRate)
{
    const long long period = VerticalBlankPeriod(refreshRate).count();
    const long long at = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Integer division drops the part since the last tick: at 60 Hz, 50000000 becomes 3 * 16666666
    // = 49999998. Counting from the clock's epoch gives all callers with the same rate the same
    // ticks.
    return VBlankClock::time_point{std::chrono::nanoseconds(at / period * period)};
}

VBlankClock::time_point VerticalBlankNow()
{
    if (!ClockIsSteeredHere()) return VBlankClock::now();
    return VBlankClock::time_point{std::chrono::nanoseconds(PacingClockNanoseconds())};
}

void SleepUntilVerticalBlank(VBlankClock::time_point due)
{
    if (ClockIsSteeredHere()) {
        SteeredClockState& s = Steered();
        std::lock_guard<std::mutex> lock(s.mutex);
        const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        // A due time already reached changes neither the time nor the wake count, so it does not
        // use up a spike.
        if (s.now < at) s.now = at + s.settings.wakeLateUs * 1000 + SpikeNanoseconds(++s.wakes, s.settings);
        return;
    }
    std::this_thread::sleep_until(due);
    while (VBlankClock::now() < due) std::this_thread::yield();
}

void WaitForVerticalBlankTick(int refreshRate)
{
    if (ClockIsSteeredHere()) {
        SteeredClockState& s = Steered();
        std::lock_guard<std::mutex> lock(s.mutex);
        const int64_t period = VerticalBlankPeriod(refreshRate).count();
        // Moves to the tick strictly after now: with a period of 10, both 20 and 29 lead to 30.
        // The lateness is added on top.
        s.now = (s.now / period + 1) * period + s.settings.wakeLateUs * 1000 + SpikeNanoseconds(++s.wakes, s.settings);
        return;
    }
    SleepUntilVerticalBlank(VerticalBlankTickAtOrBefore(VBlankClock::now(), refreshRate) +
                            VerticalBlankPeriod(refreshRate));
}

bool ClockIsSteeredHere()
{
    SteeredClockState& s = Steered();
    // The acquire pairs with the release store in SetSteeredClock, so the thread id is read only
    // after the flag is seen set.
    return s.on.load(std::memory_order_acquire) && s.thread == std::this_thread::get_id();
}

int64_t PacingClockNanoseconds()
{
    if (!ClockIsSteeredHere()) return MonotonicNanoseconds();
    SteeredClockState& s = Steered();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.now;
}

bool SteeredSleep(uint32_t milliseconds)
{
    // False means that no time has passed here, steered or real.
    if (!ClockIsSteeredHere()) return false;
    SteeredClockState& s = Steered();
    if (milliseconds == 0) return true;  // a yield: no time passes
    std::lock_guard<std::mutex> lock(s.mutex);
    const int64_t granularity = s.settings.sleepGranularityUs > 0 ? s.settings.sleepGranularityUs * 1000 : 1;
    const int64_t due = s.now + static_cast<int64_t>(milliseconds) * 1000000;
    // Rounds the due time up to the timer's step before adding lateness. With a step of 15625 us,
    // 1 ms slept from 1000000000 is due at 1001000000 and ends at 1015625000.
    s.now = (due + granularity - 1) / granularity * granularity + s.settings.sleepLateUs * 1000 +
            SpikeNanoseconds(++s.sleeps, s.settings);
    return true;
}

} // namespace platform

void PlatformTest::SetSteeredClock(bool steered, const SteeredClockSettings& settings)
{
    platform::SteeredClockState& s = platform::Steered();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
    s.thread = std::this_thread::get_id();
    // Every call restarts the time line at one second and clears the counts, so spikes fall at the
    // same places in each run.
    s.now = 1000000000;
    s.sleeps = s.wakes = 0;
    s.on.store(steered, std::memory_order_release);
}

void PlatformTest::AdvanceSteeredClock(long long microseconds)
{
    platform::SteeredClockState& s = platform::Steered();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Zero and negative steps are ignored, so this call cannot turn time back.
    if (microseconds > 0) s.now += microseconds * 1000;
}

long long PlatformTest::SteeredClockMicroseconds()
{
    platform::SteeredClockState& s = platform::Steered();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.now / 1000;
}
