// What the GL helpers need of the window layer: its lock over SDL, the display, and the SDL
// window and client size behind a window handle.
#pragma once

#include <mutex>

#include "PlatformTypes.h"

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

// The SDL window of a top-level window of this process, or null (call under the lock).
SDL_Window* DisplayWindowOf(HWND window);
// The window's client size; false for an unknown window.
bool ClientSizeOf(HWND window, int& width, int& height);

} // namespace platform::gl
