// The layered window's picture: a 640 x 480 ARGB frame premultiplied into the window's 32-bit
// picture, with and without a colour key, against SDL's SDL_PremultiplyAlpha doing the same
// premultiplication; and a window region cut from a 640 x 480 mask.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "PlatformWin32.h"
#include "system/VqWindowExtras.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::vector<uint32_t> Frame()
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    return pixels;
}

void LibraryPremultiply(benchmark::State& state)
{
    const std::vector<uint32_t> source = Frame();
    std::vector<uint32_t> out(source.size());
    const int64_t key = state.range(0) != 0 ? 0xFF00FF : -1;
    for (auto _ : state) {
        ViRez::Window_FillLayeredPixels(out.data(), kWidth * 4, source.data(), kWidth * 4, kWidth, kHeight,
                                        ViRez::LAYERED_SOURCE_ARGB8888, 1, 0, key);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(LibraryPremultiply)->Arg(0)->Arg(1);

void SdlPremultiply(benchmark::State& state)
{
    const std::vector<uint32_t> source = Frame();
    std::vector<uint32_t> out(source.size());
    for (auto _ : state) {
        SDL_PremultiplyAlpha(kWidth, kHeight, SDL_PIXELFORMAT_ARGB8888, source.data(), kWidth * 4,
                             SDL_PIXELFORMAT_ARGB8888, out.data(), kWidth * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(SdlPremultiply);

void RegionFromMask(benchmark::State& state)
{
    // A disc with a ragged edge: a few runs per row, as a window shape has.
    std::vector<uint8_t> mask(static_cast<size_t>(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - kWidth / 2;
            const int dy = y - kHeight / 2;
            if (dx * dx + dy * dy < 230 * 230 && (x / 8 + y / 8) % 5 != 0) mask[static_cast<size_t>(y) * kWidth + x] = 1;
        }
    for (auto _ : state) {
        const HRGN region = ViRez::Window_BuildRegionFromPixels(kWidth, kHeight, mask.data(), kWidth, 1);
        benchmark::DoNotOptimize(region);
        DeleteObject(region);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(RegionFromMask);

} // namespace
