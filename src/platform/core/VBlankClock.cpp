// The vertical-blank clock over the steady clock.
#include "core/VBlankClock.h"

#include <thread>

#include "core/WindowSurface.h"

namespace platform {

int PrimaryRefreshRate()
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    if (surfaces == nullptr) return 60;
    const std::vector<DisplayInfo> displays = surfaces->Displays();
    if (displays.empty() || displays[0].refresh <= 0) return 60;
    return displays[0].refresh;
}

std::chrono::nanoseconds VerticalBlankPeriod(int refreshRate)
{
    return std::chrono::nanoseconds(1000000000LL / (refreshRate > 0 ? refreshRate : 60));
}

VBlankClock::time_point VerticalBlankTickAtOrBefore(VBlankClock::time_point time, int refreshRate)
{
    const long long period = VerticalBlankPeriod(refreshRate).count();
    const long long at = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return VBlankClock::time_point{std::chrono::nanoseconds(at / period * period)};
}

void SleepUntilVerticalBlank(VBlankClock::time_point due)
{
    std::this_thread::sleep_until(due);
    while (VBlankClock::now() < due) std::this_thread::yield();
}

void WaitForVerticalBlankTick(int refreshRate)
{
    SleepUntilVerticalBlank(VerticalBlankTickAtOrBefore(VBlankClock::now(), refreshRate) +
                            VerticalBlankPeriod(refreshRate));
}

} // namespace platform
