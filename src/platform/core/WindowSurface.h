// What the drawing side (GDI32) needs of the window side (USER32) without knowing it: a window's
// client picture and how it reaches the display, the displays, and an interface the window side
// puts in place to hand out its windows' pictures. USER32 depends on GDI32, never the reverse.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformWin32.h"

namespace platform {

// A window's client-area picture as GDI drew it (0x00RRGGBB, rows top to bottom), and how it
// reaches the display.
struct Picture {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    bool dirty = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    std::vector<uint32_t> presented;
    int presentedWidth = 0;
    int presentedHeight = 0;
    long presentCount = 0;
};

// Called with UserMutex held (core/UserLock.h).
void ResizePicture(Picture& picture, int width, int height);
// Shows the picture in its display window (none: only marks it clean).
void PresentPicture(Picture& picture, SDL_Window* display);
void ReleasePicture(Picture& picture);

struct DisplayInfo {
    RECT bounds{};
    RECT work{};
    int bits = 32;
    int refresh = 60;
    std::u16string name;  // "\\.\DISPLAY1"
    std::u16string description;
    struct Mode {
        int width;
        int height;
        int bits;
        int refresh;
    };
    std::vector<Mode> modes;
};

// Where a window's DC draws: the top-level window's picture, the display window that shows it,
// and the window's own client area in it.
struct WindowSurface {
    Picture* picture = nullptr;
    SDL_Window* display = nullptr;
    POINT origin{0, 0};
    RECT clip{};
};

// The window side as drawing sees it. USER32 puts its own in place as the program starts
// (user32/User32Paint.cpp); until then, and in a program without windows, there is none.
class WindowSurfaces {
public:
    // With UserMutex held: the surface of a window's DC; false for a window without a picture.
    virtual bool Surface(HWND window, WindowSurface& surface) = 0;
    // Presents the dirty pictures of the thread's windows.
    virtual void Flush(DWORD thread) = 0;
    // The index of the display that shows most of the window.
    virtual int DisplayOf(HWND window) = 0;
    // The displays as the program sees them (display modes changed included).
    virtual std::vector<DisplayInfo> Displays() = 0;
    // For GL drawing into windows: starts the display when needed (false: there is none); with
    // UserMutex held, the display window of a top-level window (null for an unknown one) and a
    // window's client size.
    virtual bool StartDisplay() { return false; }
    // With UserMutex held, after the display's last user went (core/DisplayLibraries.h): ends the
    // display, so that nothing of it (connection, GL driver threads) outlives its users.
    virtual void EndDisplay() {}
    virtual SDL_Window* DisplayWindow(HWND window)
    {
        (void)window;
        return nullptr;
    }
    virtual bool ClientSize(HWND window, int& width, int& height)
    {
        (void)window;
        width = height = 0;
        return false;
    }

protected:
    ~WindowSurfaces() = default;
};

void SetWindowSurfaces(WindowSurfaces* surfaces);
WindowSurfaces* CurrentWindowSurfaces();

} // namespace platform
