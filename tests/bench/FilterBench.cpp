// The CPU filter kernels on a 1024 x 1024 32-bit picture, in bytes per second beside memcpy of the
// same picture; the down-scale by 2 against SDL_SoftStretchLinear to half size in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/filter/VqGraphFilter.h"

using namespace ViRez;

namespace {

constexpr int kSide = 1024;
constexpr int64_t kBytes = int64_t{kSide} * kSide * 4;

struct Pictures {
    RASTER_IMAGE Source{}, Blend{}, Temp{}, Dest{}, Half{};
    Pictures()
    {
        for (RASTER_IMAGE* image : {&Source, &Blend, &Temp, &Dest}) BaseImage_CreateARGB8(kSide, kSide, image);
        BaseImage_CreateARGB8(kSide / 2, kSide / 2, &Half);
        std::mt19937 random(7);
        for (RASTER_IMAGE* image : {&Source, &Blend}) {
            uint32_t* words = static_cast<uint32_t*>(image->Pixels);
            for (int i = 0; i < kSide * kSide; ++i) words[i] = random();
        }
    }
    ~Pictures()
    {
        for (RASTER_IMAGE* image : {&Source, &Blend, &Temp, &Dest, &Half}) BaseImage_Release(image);
    }
};

Pictures& P()
{
    static Pictures pictures;
    return pictures;
}

template <class F> void Run(benchmark::State& state, F f)
{
    for (auto _ : state) {
        f();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void Memcpy(benchmark::State& s) { Run(s, [] { std::memcpy(P().Dest.Pixels, P().Source.Pixels, kBytes); }); }
void Mono(benchmark::State& s) { Run(s, [] { Graphics_Filter_MonotonePixels(&P().Source, &P().Dest, 0.2f, -0.1f); }); }
void Hsb(benchmark::State& s)
{
    Run(s, [] { Graphics_Filter_HueSatBrightPixels(&P().Source, &P().Dest, 0, 1.5f, 0.3f, 0.1f); });
}
void Level(benchmark::State& s)
{
    Run(s, [] { Graphics_Filter_LevelsPixels(&P().Source, &P().Dest, 0.1f, 0.9f, 1.5f, 0.0f, 1.0f); });
}
void Overlay(benchmark::State& s)
{
    Run(s, [] { Graphics_Filter_BlendPixels(&P().Source, &P().Blend, &P().Dest, GRAPH_BLEND_OVERLAY, 0.75f); });
}
void Gauss(benchmark::State& s)
{
    const int width = static_cast<int>(s.range(0));
    const float* weights = Graphics_Filter_GetGaussWeights(width, 4.0f);
    Run(s, [&] { Graphics_Filter_GaussBlurPixels(&P().Source, &P().Temp, &P().Dest, width, weights); });
}
void DownScale2(benchmark::State& s) { Run(s, [] { Graphics_Filter_ShrinkPixels(&P().Source, &P().Half, 2); }); }

void SdlStretchLinearHalf(benchmark::State& s)
{
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(P().Source.Pixels, kSide, kSide, 32, P().Source.Pitch,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(P().Half.Pixels, kSide / 2, kSide / 2, 32, P().Half.Pitch,
                                                          SDL_PIXELFORMAT_ARGB8888);
    Run(s, [&] { SDL_SoftStretchLinear(src, nullptr, dst, nullptr); });
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

}  // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(Hsb)->Unit(benchmark::kMillisecond);
BENCHMARK(Level)->Unit(benchmark::kMillisecond);
BENCHMARK(Overlay)->Unit(benchmark::kMillisecond);
BENCHMARK(Gauss)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(DownScale2)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlStretchLinearHalf)->Unit(benchmark::kMillisecond);
