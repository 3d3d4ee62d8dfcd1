// Presenting a 640x480 frame through the library's Direct3D 11 back end, straight into a 640x480
// window and stretched into an 800x600 one through the sub back buffer (Present with sync interval
// 0), against a raw GL framebuffer blit and SDL_GL_SwapWindow doing the same. Each frame ends when
// the GPU has finished it. Needs a display (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "FrameTiming.h"
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

// Each side follows the same course: make a window, set up a device or context, clear a 640x480
// target to one fixed colour per timed frame, present it, wait with glFinish, then tear everything
// down. FrameTiming::Run calls the frame lambda, whose bool says whether the present succeeded.
// Setup stays outside that lambda, so window creation, resizing and object creation are not part
// of the frame being timed. Both sides use the same colour and sizes, which keeps the pairs
// comparable.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Empties the thread's message queue and returns at once when nothing is waiting, since
// PeekMessageW does not block as GetMessageW would.
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Returns a visible window whose client area, not its outer frame, has the given size, or null on
// failure. Google Benchmark may call a benchmark function several times, so the class may already
// be registered; RegisterClassExW then fails, and CreateWindowExW uses the existing class.
HWND MakeWindow(int width, int height)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"VqPresentBench";
    RegisterClassExW(&wc);
    RECT r{0, 0, width, height};
    // Moves left and top below zero to make room for the frame, so the outer size is right - left
    // and bottom - top, not right and bottom alone.
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExW(0, u"VqPresentBench", u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The library presenting a 640x480 screen into a window of the given client size.
void LibraryPresent(benchmark::State& state, int width, int height)
{
    HWND window = MakeWindow(kWidth, kHeight);
    g_Window.Run.MainWindow = window;
    g_Window.Settings.WindowMode = 1;
    // The cast keeps the fraction: 800 / 640 gives 1.25, where integer division would give 1.
    g_Window.Settings.ScaleX = static_cast<double>(width) / kWidth;
    g_Window.Settings.ScaleY = static_cast<double>(height) / kHeight;
    g_GraphicsSettings.EffectiveWidth = kWidth;
    g_GraphicsSettings.EffectiveHeight = kHeight;
    g_GraphicsSettings.ColorBits = 32;
    SetVSyncWait(0);
    if (window == nullptr || Graphics_D3D11_Device_Setup() != 0) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    // Width alone decides whether the stretched path runs, so a size that differs only in height
    // would skip the resize.
    if (width != kWidth) {
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        Graphics_D3D11_Present();  // makes the sub back buffer and resizes the buffers
    }
    // Looked up only after the resizing present above, because the views used for the timed frames
    // must be those that exist once the buffers have their final size.
    const D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    ID3D11RenderTargetView* target =
        g_D3D11SubBackBuffer.RenderTargetView != nullptr ? g_D3D11SubBackBuffer.RenderTargetView : w.RenderTargetView;
    const FLOAT color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    FrameTiming::Run(state, "", [&] {
        D3D11API_DeviceContext_ClearRenderTargetView(target, color);
        // The result is kept so that glFinish still runs before it is returned, counting the GPU's
        // work in the frame.
        const bool presented = Graphics_D3D11_Present() == 0;
        glFinish();
        return presented;
    });
    Graphics_D3D11_Device_Destroy();
    D3D11API_FreeDLL();
    D3D11API_FreeDXGIDLL();
    DestroyWindow(window);
}

void LibraryDirect(benchmark::State& state) { LibraryPresent(state, kWidth, kHeight); }
void LibraryStretched(benchmark::State& state) { LibraryPresent(state, 800, 600); }

// Raw GL: a 640x480 colour buffer cleared and blitted into the window, then swapped.
void RawGl(benchmark::State& state, int width, int height)
{
    SDL_Init(SDL_INIT_VIDEO);
    // SDL reads these attributes when the window and context are created, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        state.SkipWithError("no GL 3.3 context");
        return;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(0);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    FrameTiming::Run(state, "", [&] {
        // The previous frame left the window bound for drawing; without this the clear would hit
        // the window instead of the texture.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // At equal size each pixel maps to one pixel, so nearest is exact; at 800x600 linear
        // filtering blends neighbours.
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          width == kWidth ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(window);
        glFinish();
        return true;
    });
    // GL objects are deleted while their context is still current, then the context goes before
    // its window.
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
}

void RawGlDirect(benchmark::State& state) { RawGl(state, kWidth, kHeight); }
void RawGlStretched(benchmark::State& state) { RawGl(state, 800, 600); }

}  // namespace

BENCHMARK(LibraryDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawGlDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryStretched)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawGlStretched)->Unit(benchmark::kMicrosecond);
