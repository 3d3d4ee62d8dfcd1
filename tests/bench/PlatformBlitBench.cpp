// The software screen's way to the display: a 640 x 480 DIB drawn into a 32-bit surface, 1:1
// (SetDIBitsToDevice) and doubled (StretchDIBits), from 32-bit and 16-bit (5-6-5) pixels,
// against SDL's own blits doing the same job.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "PlatformWin32.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Source {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    std::vector<uint8_t> pixels;

    explicit Source(int bpp)
    {
        info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, static_cast<WORD>(bpp),
                                       bpp == 16 ? BI_BITFIELDS : BI_RGB, 0, 0, 0, 0, 0};
        info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
        pixels.resize(static_cast<size_t>(kWidth * kHeight * bpp / 8));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&info); }
};

struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    explicit Target(int scale)
    {
        BITMAPINFO info{{sizeof(BITMAPINFOHEADER), kWidth * scale, -kHeight * scale, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous = SelectObject(dc, bitmap);
    }
    ~Target()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void PlatformSetDIBits(benchmark::State& state)
{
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
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 4);
}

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
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    for (auto _ : state) benchmark::DoNotOptimize(SDL_BlitSurface(from, nullptr, to, nullptr));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    SDL_FreeSurface(to);
    SDL_FreeSurface(from);
}

void SdlStretch(benchmark::State& state)
{
    const int bpp = static_cast<int>(state.range(0));
    const Source source(bpp);
    SDL_Surface* from = SdlSource(source, bpp);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, kWidth * 2, kHeight * 2, 32, SDL_PIXELFORMAT_RGB888);
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    for (auto _ : state) benchmark::DoNotOptimize(SDL_BlitScaled(from, nullptr, to, nullptr));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight * 4);
    SDL_FreeSurface(to);
    SDL_FreeSurface(from);
}

BENCHMARK(PlatformSetDIBits)->Arg(32)->Arg(16);
BENCHMARK(SdlBlit)->Arg(32)->Arg(16);
BENCHMARK(PlatformStretchDIBits)->Arg(32)->Arg(16);
BENCHMARK(SdlStretch)->Arg(32)->Arg(16);

} // namespace
