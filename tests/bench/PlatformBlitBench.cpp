// The software screen's way to the display: a 640 x 480 DIB drawn into a 32-bit surface, 1:1
// (SetDIBitsToDevice) and doubled (StretchDIBits), from 32-bit and 16-bit (5-6-5) pixels,
// against SDL's own blits doing the same job; and the same DIB drawn to a window and shown,
// against SDL's renderers (OpenGL and software) showing a streaming texture of it. The window
// benchmarks need a display (xvfb-run) or fall back to SDL's offscreen driver.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Times the drawing of one generated 640 x 480 picture through the platform's GDI calls and
// through SDL. Source holds the picture with its bitmap header, Target an off-screen 32-bit bitmap
// selected into a device context. The blit benchmarks take the source depth as their argument and
// draw into memory, plain or doubled; the present benchmarks draw a 32-bit picture to a real
// window. Rates are in destination pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The three masks must directly follow the header, where a BI_BITFIELDS bitmap keeps them; Info()
// passes the pair off as a BITMAPINFO.
struct Source {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    std::vector<uint8_t> pixels;

    explicit Source(int bpp)
    {
        // The negative height makes the rows run from top to bottom, the order SDL also reads them
        // in.
        info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, static_cast<WORD>(bpp),
                                       bpp == 16 ? BI_BITFIELDS : BI_RGB, 0, 0, 0, 0, 0};
        // Red, green and blue of 5-6-5 pixels. They count only for 16 bits, since the 32-bit
        // header says BI_RGB.
        info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
        // 1228800 bytes at 32 bits, 614400 at 16. Both widths fill whole four-byte units, so the
        // rows need no padding.
        pixels.resize(static_cast<size_t>(kWidth * kHeight * bpp / 8));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&info); }
};

struct Target {
    // Created by its initializer before the constructor body runs, which needs it for the bitmap.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    explicit Target(int scale)
    {
        // Always 32-bit and top-down; a scale of 2 gives 1280 x 960.
        BITMAPINFO info{{sizeof(BITMAPINFOHEADER), kWidth * scale, -kHeight * scale, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The bitmap selected before is kept so that the destructor can put it back.
        previous = SelectObject(dc, bitmap);
    }
    ~Target()
    {
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void PlatformSetDIBits(benchmark::State& state)
{
    // The benchmark's argument is the source depth, 32 or 16 bits; the target is 32-bit either
    // way, so 16 adds a pixel conversion.
    const Source source(static_cast<int>(state.range(0)));
    Target target(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(SetDIBitsToDevice(target.dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight,
                                                   source.pixels.data(), source.Info(), DIB_RGB_COLORS));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void PlatformStretchDIBits(benchmark::State& state)
{
    const Source source(static_cast<int>(state.range(0)));
    Target target(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchDIBits(target.dc, 0, 0, kWidth * 2, kHeight * 2, 0, 0, kWidth, kHeight,
                                               source.pixels.data(), source.Info(), DIB_RGB_COLORS, SRCCOPY));
    // Counts the pixels written, four for each source pixel: 1280 x 960 = 1228800 per iteration.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 4);
}

// The surface borrows the pixels of the source without copying them, so the Source must outlive
// it. The pitch is 2560 bytes at 32 bits and 1280 at 16. SDL's RGB888 is a four-byte format with
// an unused top byte, like a 32-bit BI_RGB bitmap.
SDL_Surface* SdlSource(const Source& source, int bpp)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(source.pixels.data()), kWidth, kHeight, bpp,
                                              kWidth * bpp / 8, bpp == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
}

void SdlBlit(benchmark::State& state)
{
    const int bpp = static_cast<int>(state.range(0));
    const Source source(bpp);
    SDL_Surface* from = SdlSource(source, bpp);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    // Without blending the blit is a plain copy or conversion, the same job as SetDIBitsToDevice.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    for (auto _ : state) benchmark::DoNotOptimize(SDL_BlitSurface(from, nullptr, to, nullptr));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    SDL_FreeSurface(to);
    // Frees only the surface; the pixels still belong to the Source.
    SDL_FreeSurface(from);
}

void SdlStretch(benchmark::State& state)
{
    const int bpp = static_cast<int>(state.range(0));
    const Source source(bpp);
    SDL_Surface* from = SdlSource(source, bpp);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, kWidth * 2, kHeight * 2, 32, SDL_PIXELFORMAT_RGB888);
    // Blending is switched off here too, to match the SRCCOPY of the StretchDIBits benchmark.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    for (auto _ : state) benchmark::DoNotOptimize(SDL_BlitScaled(from, nullptr, to, nullptr));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 4);
    SDL_FreeSurface(to);
    SDL_FreeSurface(from);
}

LRESULT CALLBACK BenchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void PlatformPresent(benchmark::State& state)
{
    PlatformTest::SetNonInteractive(true);
    const Source source(32);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &BenchProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"VqPresentBench";
    RegisterClassExW(&wc);
    RECT r{0, 0, kWidth, kHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    // Grows the rectangle by the frame and caption, so that the client area itself is 640 x 480
    // and the whole picture is drawn.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"bench", style, 0, 0, r.right - r.left, r.bottom - r.top,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    HDC dc = GetDC(window);
    for (auto _ : state)
        benchmark::DoNotOptimize(SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, source.pixels.data(),
                                                   source.Info(), DIB_RGB_COLORS));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    // The label names the video driver in use, since times on a real display and on the offscreen
    // driver are not comparable.
    state.SetLabel(PlatformTest::VideoDriverName());
    ReleaseDC(window, dc);
    DestroyWindow(window);
    // Takes out the messages left over from the window before its class is unregistered, so that
    // they do not reach a later benchmark.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// SDL showing the same picture through the renderer named by the argument (0 OpenGL, 1 software)
// in a window made as the platform makes its windows.
void SdlPresent(benchmark::State& state)
{
    GetSystemMetrics(SM_CXSCREEN);  // the platform starts SDL's video as it does for its windows
    const char* wanted = state.range(0) == 0 ? "opengl" : "software";
    // Stays -1 when SDL was built without the wanted renderer; the benchmark is then skipped.
    int index = -1;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, wanted) == 0) index = i;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    // Each step yields null if the one before it failed, so the single check of the texture covers
    // window, driver and renderer. Flags of 0 do not ask for vertical sync, which would tie the
    // time to the display's refresh rate.
    SDL_Renderer* renderer = window != nullptr && index >= 0 ? SDL_CreateRenderer(window, index, 0) : nullptr;
    SDL_Texture* texture =
        renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                            : nullptr;
    if (texture == nullptr) {
        state.SkipWithError("no renderer");
    } else {
        const Source source(32);
        for (auto _ : state) {
            // Uploading the picture is part of each iteration, as SetDIBitsToDevice also starts
            // from the pixels in memory every time.
            SDL_UpdateTexture(texture, nullptr, source.pixels.data(), kWidth * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
        state.SetLabel(wanted);
    }
    // Released in reverse order of creation, each only if it was made, so the skipped case ends
    // here as well.
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
}

BENCHMARK(PlatformSetDIBits)->Arg(32)->Arg(16);
BENCHMARK(SdlBlit)->Arg(32)->Arg(16);
BENCHMARK(PlatformStretchDIBits)->Arg(32)->Arg(16);
BENCHMARK(SdlStretch)->Arg(32)->Arg(16);
BENCHMARK(PlatformPresent)->Unit(benchmark::kMicrosecond);
// Argument 0 runs the OpenGL renderer and 1 the software one.
BENCHMARK(SdlPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
