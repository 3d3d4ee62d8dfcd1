// The vertical-blank clock over the steady clock.
#include "core/VBlankClock.h"

#include <chrono>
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

void WaitForVerticalBlankTick(int refreshRate)
{
    using Clock = std::chrono::steady_clock;
    const long long period = 1000000000LL / (refreshRate > 0 ? refreshRate : 60);
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    const Clock::time_point due{std::chrono::nanoseconds((now / period + 1) * period)};
    std::this_thread::sleep_until(due);
    while (Clock::now() < due) std::this_thread::yield();
}

} // namespace platform
