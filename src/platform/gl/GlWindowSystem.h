// What the GL helpers need of the window layer: its lock over SDL, the display, and the SDL
// window, client size and display behind a window handle.
#pragma once

#include <mutex>
#include <vector>

#include "PlatformTypes.h"
#include "core/WindowSurface.h"

struct SDL_Window;

namespace platform::gl {

// Holds the window layer's lock over SDL for its lifetime.
class WindowSystemLock {
public:
    WindowSystemLock();
    ~WindowSystemLock();
    WindowSystemLock(const WindowSystemLock&) = delete;
    WindowSystemLock& operator=(const WindowSystemLock&) = delete;
    // Starts SDL's video when needed; false when there is no display at all.
    bool VideoAvailable();

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// Ends the display once it has no user left (call under the lock).
void EndDisplay();

// The SDL window of a top-level window of this process, or null (call under the lock).
SDL_Window* DisplayWindowOf(HWND window);
// The window's client size; false for an unknown window.
bool ClientSizeOf(HWND window, int& width, int& height);
// The displays of the window side (its monitors); none without a window side.
std::vector<DisplayInfo> Displays();
// The display that shows most of a window; 0 when there is no window side.
int DisplayIndexOf(HWND window);
// A display's refresh rate, 60 when unknown; the refresh rate of the display showing a window.
int RefreshRate(const DisplayInfo& display);
int RefreshRateOf(HWND window);

} // namespace platform::gl
