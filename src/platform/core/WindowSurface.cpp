// Window pictures, what GDI draws into and how they reach the display (an SDL texture on the
// window's renderer), and the place of the window side's surfaces.
#include <algorithm>
#include <atomic>

#include "core/WindowSurface.h"

namespace platform {

namespace {

std::atomic<WindowSurfaces*> g_windowSurfaces{nullptr};

} // namespace

void SetWindowSurfaces(WindowSurfaces* surfaces)
{
    g_windowSurfaces = surfaces;
}

WindowSurfaces* CurrentWindowSurfaces()
{
    return g_windowSurfaces.load();
}

void ResizePicture(Picture& p, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (p.width == width && p.height == height) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const int keepWidth = std::min(width, p.width), keepHeight = std::min(height, p.height);
    for (int y = 0; y < keepHeight; ++y)
        std::copy_n(p.pixels.begin() + static_cast<long>(y) * p.width, keepWidth, pixels.begin() + static_cast<long>(y) * width);
    p.pixels = std::move(pixels);
    p.width = width;
    p.height = height;
    if (p.presentCount > 0) p.dirty = true;
}

void PresentPicture(Picture& p, SDL_Window* display)
{
    p.dirty = false;
    if (display == nullptr || p.width <= 0 || p.height <= 0) return;
    // The window may carry a GL context of its own; it is current again afterwards.
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    SDL_Window* contextWindow = SDL_GL_GetCurrentWindow();
    if (p.renderer == nullptr) {
        // SDL's software renderer straight to the display's framebuffer (no GL context just to
        // show a picture, and faster for this copy than the GL renderer); a GL renderer where the
        // display has no framebuffer of its own.
        p.renderer = SDL_CreateRenderer(display, -1, SDL_RENDERER_SOFTWARE);
        if (p.renderer == nullptr) p.renderer = SDL_CreateRenderer(display, -1, 0);
    }
    if (p.renderer != nullptr) {
        if (p.texture == nullptr || p.textureWidth != p.width || p.textureHeight != p.height) {
            if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
            p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
            p.textureWidth = p.width;
            p.textureHeight = p.height;
        }
        if (p.texture != nullptr) {
            SDL_UpdateTexture(p.texture, nullptr, p.pixels.data(), p.width * 4);
            SDL_RenderClear(p.renderer);
            SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
            SDL_RenderPresent(p.renderer);
        }
    }
    if (context != nullptr) SDL_GL_MakeCurrent(contextWindow, context);
    p.presented = p.pixels;
    p.presentedWidth = p.width;
    p.presentedHeight = p.height;
    ++p.presentCount;
}

void ReleasePicture(Picture& p)
{
    if (p.texture != nullptr) SDL_DestroyTexture(p.texture);
    if (p.renderer != nullptr) SDL_DestroyRenderer(p.renderer);
    p.texture = nullptr;
    p.renderer = nullptr;
}

} // namespace platform
