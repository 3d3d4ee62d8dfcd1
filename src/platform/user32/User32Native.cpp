// The display's own window id (X11) of a window, for tools that talk to the X server. Alone in
// this file: the window-system headers bring names and macros of their own.
#include "user32/User32Internal.h"

#include <SDL_syswm.h>

unsigned long platform::NativeWindowId(HWND window)
{
    platform::UserLock lock(platform::UserMutex());
    auto w = platform::FindWindowObject(platform::TopLevelOf(window));
    if (!w || w->sdl == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w->sdl, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}
