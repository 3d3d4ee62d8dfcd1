// The window side as the GL helpers see it, through core's window-surface interface: the SDL
// lock, the display, and the SDL window and client size behind a window handle.
#include "gl/GlWindowSystem.h"

#include "core/UserLock.h"
#include "core/WindowSurface.h"

namespace platform::gl {

// The functions here forward to the current window surfaces, looked up at the time of the call,
// and fall back to false, null, an empty list, index 0 or 60 Hz when there are none. ClientSizeOf
// and Displays take the user mutex themselves; it is recursive, so a thread already holding a
// WindowSystemLock can call them.
WindowSystemLock::WindowSystemLock() : lock_(platform::UserMutex()) {}
WindowSystemLock::~WindowSystemLock() = default;

bool WindowSystemLock::VideoAvailable()
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    return surfaces != nullptr && surfaces->StartDisplay();
}

void EndDisplay()
{
    if (WindowSurfaces* surfaces = CurrentWindowSurfaces()) surfaces->EndDisplay();
}

SDL_Window* DisplayWindowOf(HWND window)
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    return window != nullptr && surfaces != nullptr ? surfaces->DisplayWindow(window) : nullptr;
}

bool ClientSizeOf(HWND window, int& width, int& height)
{
    UserLock lock(UserMutex());
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    return surfaces != nullptr && surfaces->ClientSize(window, width, height);
}

std::vector<DisplayInfo> Displays()
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    if (surfaces == nullptr) return {};
    UserLock lock(UserMutex());
    return surfaces->Displays();
}

int DisplayIndexOf(HWND window)
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    return surfaces != nullptr ? surfaces->DisplayOf(window) : 0;
}

int RefreshRate(const DisplayInfo& display) { return display.refresh > 0 ? display.refresh : 60; }

int RefreshRateOf(HWND window)
{
    // The list and the index come from separate calls, so the index is checked against the list.
    // With no displays, 0 < 0 fails and the answer is 60; a negative index wraps to a huge size_t
    // and fails too.
    const std::vector<DisplayInfo> displays = Displays();
    const size_t index = static_cast<size_t>(DisplayIndexOf(window));
    return index < displays.size() ? RefreshRate(displays[index]) : 60;
}

} // namespace platform::gl
