// The display pump's hook and the wheel total, shared by user32 and the input devices.
#include "core/DisplayFeed.h"

#include <atomic>

namespace {

std::atomic<void (*)()> g_pumpHook{nullptr};
std::atomic<long> g_wheelTotal{0};

} // namespace

namespace platform {

void SetDisplayPumpHook(void (*hook)())
{
    g_pumpHook = hook;
}

void RunDisplayPumpHook()
{
    if (void (*hook)() = g_pumpHook.load()) hook();
}

long MouseWheelTotal()
{
    return g_wheelTotal.load();
}

void AddMouseWheel(long delta)
{
    g_wheelTotal += delta;
}

} // namespace platform
