// The software present: PresentScreen of a 640 x 480 screen (16 and 32 bits) without waiting for
// the vertical blank, 1:1 and stretched to 1280 x 960, against the bare platform blit of the same
// DIB into the same window and SDL_BlitScaled to an SDL window surface. Needs a display
// (xvfb-run) or SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "system/VqWindow.h"

namespace {

using namespace ViRez;

// The library runs at one colour depth at a time; a change restarts it.
void StartLibrary(int bits)
{
    // Holds the depth of the running library, with 0 meaning not started. Google Benchmark may
    // call a benchmark function several times while it picks an iteration count, so repeated calls
    // at the same depth must return at once.
    static int running = 0;
    if (running == bits) return;
    // The running library ends before the settings below change, and they are all made before
    // InitLibrary starts it again.
    if (running != 0) EndLibrary();
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    PlatformTest::SetModuleDisabled("d3d9.dll", true);
    ChangeWindowMode(1);
    SetVSyncWait(0);
    SetScreenMode(640, 480, bits, 0);
    if (InitLibrary() != 0) std::abort();
    running = bits;
}

void SetScale(int scale)
{
    Window_SetScale(scale, scale);
    // The window messages that the new scale causes are handled here, before the caller's timed
    // loop.
    for (int i = 0; i < 5; ++i) ProcessWindowMessages();
}

void LibraryPresent(benchmark::State& state)
{
    StartLibrary(static_cast<int>(state.range(0)));
    SetScale(static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(PresentScreen());
    // Items are pixels of the 640 x 480 source at both scales, so at scale 2 one present counts
    // 307,200 items although it covers 1,228,800 window pixels.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

// The same DIB description the present makes, drawn straight through GDI.
void PlatformBlit(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    StartLibrary(bits);
    SetScale(scale);
    // This reads the library's own screen, so it must come after StartLibrary, which may have
    // restarted the library at another depth.
    const MEMIMG& screen = g_GraphicsSettings.Screen;
    const PIXEL_FORMAT* format = screen.Storage->Format;
    // BITMAPINFO declares room for one colour entry, but BI_BITFIELDS needs three masks right
    // behind the header.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    // The width comes from the pitch, so that rows padded in memory still line up: a pitch of 1280
    // bytes at 16 bits gives 1280 / 2 = 640. The negative height marks the rows as top-down.
    info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                   screen.Storage->Pitch / (bits / 8),
                                   -480,
                                   1,
                                   static_cast<WORD>(bits),
                                   BI_BITFIELDS,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0};
    info.masks[0] = format->RedMask, info.masks[1] = format->GreenMask, info.masks[2] = format->BlueMask;
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(&info);
    const HWND window = Window_GetOutputWindow();
    for (auto _ : state) {
        // Getting and releasing the window's DC is part of the timed work.
        HDC dc = GetDC(window);
        if (scale == 1) SetDIBitsToDevice(dc, 0, 0, 640, 480, 0, 0, 0, 480, screen.Pixels, bitmapInfo, DIB_RGB_COLORS);
        else
            StretchDIBits(dc, 0, 0, 640 * scale, 480 * scale, 0, 0, 640, 480, screen.Pixels, bitmapInfo, DIB_RGB_COLORS,
                          SRCCOPY);
        ReleaseDC(window, dc);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

void SdlBlitScaled(benchmark::State& state)
{
    const int bits = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 640 * scale, 480 * scale, SDL_WINDOW_SHOWN);
    // The window owns this surface, so it is not freed below and is gone after SDL_DestroyWindow.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormat(0, 640, 480, bits, bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
    std::memset(source->pixels, 0x5A, static_cast<size_t>(source->pitch) * 480);
    SDL_Rect to{0, 0, 640 * scale, 480 * scale};
    for (auto _ : state) {
        SDL_BlitScaled(source, nullptr, target, &to);
        // The blit only fills the surface, so the update that shows it is timed too.
        SDL_UpdateWindowSurface(window);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    SDL_FreeSurface(source);
    SDL_DestroyWindow(window);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    // Depth is the outer loop, so the library changes depth once within a benchmark's four runs,
    // not at every run.
    for (const int bits : {16, 32})
        for (const int scale : {1, 2}) b->Args({bits, scale});
}

BENCHMARK(LibraryPresent)->Apply(Arguments)->ArgNames({"bits", "scale"});
BENCHMARK(PlatformBlit)->Apply(Arguments)->ArgNames({"bits", "scale"});
BENCHMARK(SdlBlitScaled)->Apply(Arguments)->ArgNames({"bits", "scale"});

}  // namespace
