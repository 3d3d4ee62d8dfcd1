// The CPU filter kernels on a 1024 x 1024 32-bit picture, in bytes per second beside memcpy of the
// same picture; the down-scale by 2 against SDL_SoftStretchLinear to half size in the same run; and
// the same filters as Direct3D 11 passes (llvmpipe under a real or virtual display), each run
// followed by the read-back of the result, beside the read-back alone (wall time: llvmpipe draws
// on threads of its own).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/filter/VqGraphFilter.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kSide = 1024;
// One full picture, 1024 x 1024 x 4 = 4,194,304 bytes. It is both the length Memcpy copies and the
// amount Run and RunDevice credit to each iteration; the braces make the product 64-bit from the
// first factor on.
constexpr int64_t kBytes = int64_t{kSide} * kSide * 4;

// Owns the pixels the CPU benchmarks share and the device graphs are filled from. Source and Blend
// are inputs and keep their contents; Temp, Dest and Half are overwritten by whichever benchmark
// runs.
struct Pictures {
    RASTER_IMAGE Source{}, Blend{}, Temp{}, Dest{}, Half{};
    Pictures()
    {
        for (RASTER_IMAGE* image : {&Source, &Blend, &Temp, &Dest}) BaseImage_CreateARGB8(kSide, kSide, image);
        BaseImage_CreateARGB8(kSide / 2, kSide / 2, &Half);
        // The fixed seed gives the same noise in every process, so runs can be compared. Noise
        // also fills the alpha byte, so pixels of all degrees of transparency occur.
        std::mt19937 random(7);
        for (RASTER_IMAGE* image : {&Source, &Blend}) {
            // Indexing the picture as one flat array, like the single memcpy in Memcpy, relies on
            // rows without padding: a pitch of 4 x 1024 = 4,096 bytes.
            uint32_t* words = static_cast<uint32_t*>(image->Pixels);
            for (int i = 0; i < kSide * kSide; ++i) words[i] = random();
        }
    }
    ~Pictures()
    {
        for (RASTER_IMAGE* image : {&Source, &Blend, &Temp, &Dest, &Half}) BaseImage_Release(image);
    }
};

// Built on the first call rather than during static initialisation, then kept until exit, so every
// benchmark works on the same buffers.
Pictures& P()
{
    static Pictures pictures;
    return pictures;
}

template <class F> void Run(benchmark::State& state, F f)
{
    for (auto _ : state) {
        f();
        // Makes the compiler treat the pixels just written as read, so it cannot drop the stores
        // of a result nobody looks at.
        benchmark::ClobberMemory();
    }
    // Counts source bytes whatever the output size: DownScale2 and SdlStretchLinearHalf write only
    // a quarter as much but are credited with the full 4 MiB, which keeps their rates comparable
    // with each other and with Memcpy.
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void Memcpy(benchmark::State& s)
{
    Run(s, [] { std::memcpy(P().Dest.Pixels, P().Source.Pixels, kBytes); });
}
void Mono(benchmark::State& s)
{
    Run(s, [] { Graphics_Filter_MonotonePixels(&P().Source, &P().Dest, 0.2f, -0.1f); });
}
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
    // Fetched before Run, so the time covers the blur and not the making of the weights.
    const float* weights = Graphics_Filter_GetGaussWeights(width, 4.0f);
    Run(s, [&] { Graphics_Filter_GaussBlurPixels(&P().Source, &P().Temp, &P().Dest, width, weights); });
}
void DownScale2(benchmark::State& s)
{
    Run(s, [] { Graphics_Filter_ShrinkPixels(&P().Source, &P().Half, 2); });
}

void SdlStretchLinearHalf(benchmark::State& s)
{
    // Both surfaces borrow the pictures' pixels without a copy. SDL_FreeSurface therefore frees
    // only the surface, and Pictures stays the owner.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(P().Source.Pixels, kSide, kSide, 32, P().Source.Pitch,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(P().Half.Pixels, kSide / 2, kSide / 2, 32, P().Half.Pitch,
                                                          SDL_PIXELFORMAT_ARGB8888);
    Run(s, [&] { SDL_SoftStretchLinear(src, nullptr, dst, nullptr); });
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// ---- Direct3D 11 passes ------------------------------------------------------------------------

// The library started once on Direct3D 11 with three draw-valid 1024 x 1024 graphs (source, blend,
// destination); -1 when it cannot start there.
int StartLibrary(int* graphs)
{
    // -2 means not tried yet, -1 failed, 0 ready. A failure is remembered, so later benchmarks
    // skip at once instead of starting the library again.
    static int ready = -2;
    static int made[3] = {-1, -1, -1};
    if (ready == -2) {
        ready = -1;
        PlatformTest::SetNonInteractive(true);
        g_Window.Settings.WindowMode = 1;
        EnableLogFile(0);
        SetVSyncWait(0);
        if (InitLibrary() == 0 && g_GraphicsApi == GRAPHICS_API_D3D11 && g_GraphicsSettings.ProgrammableShaders == 1) {
            ready = 0;
            GRAPH_CREATE_SETTINGS settings;
            Graphics_InitDrawableGraphSettings(&settings, 32, 1);
            for (int i = 0; i < 3; ++i) {
                made[i] = CreateBlankGraph(&settings, kSide, kSide, 0, 0, nullptr);
                const RECT whole{0, 0, kSide, kSide};
                // Graph 1 gets Blend; graphs 0 and 2 get Source, so the destination has contents
                // before any filter runs. One failure marks the whole set unusable.
                if (made[i] < 0 || BltBmpOrBaseImageToGraph3(&whole, 0, 0, made[i], i == 1 ? &P().Blend : &P().Source,
                                                             nullptr, 0, 0, 0, nullptr) != 0)
                    ready = -1;
            }
        }
    }
    std::copy(made, made + 3, graphs);
    return ready;
}

// One run of the engine on the device, then the destination read back.
template <class F> void RunDevice(benchmark::State& state, F run)
{
    int g[3];
    if (StartLibrary(g) != 0) {
        state.SkipWithError("Direct3D 11 with shaders is not available");
        return;
    }
    for (auto _ : state) {
        // The callable gets source, blend and destination graphs and returns 0 on success. After
        // SkipWithError the loop must be left by hand, hence the return.
        if (run(g[0], g[1], g[2]) != 0) {
            state.SkipWithError("the filter failed");
            return;
        }
        // Reading back makes the processor wait until the device has finished the pass; without it
        // only the submission would be timed. The image is made and released each time, a cost
        // D3D11ReadBackOnly shares.
        RASTER_IMAGE image{};
        Graphics_Filter_ReadGraph(g[2], &image, nullptr);
        BaseImage_Release(&image);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// Runs a single-input filter over the whole picture: no blend graph (-1), and 255 where
// D3D11Overlay passes its 191. Parameters a filter does not use stay 0.
int Filter(int s, int d, int kind, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0)
{
    return Graphics_Filter_Run(0, s, -1, d, 255, kind, 0, 0, kSide, kSide, 0, 0, 0, 0, 0, p0, p1, p2, p3, p4);
}

void D3D11ReadBackOnly(benchmark::State& s)
{
    // The baseline: the callable does nothing and reports success, so the difference to another
    // device benchmark is about the cost of its filter.
    RunDevice(s, [](int, int, int) { return 0; });
}
void D3D11Mono(benchmark::State& s)
{
    RunDevice(s, [](int src, int, int d) { return Filter(src, d, GRAPH_FILTER_MONO, 40, -60); });
}
void D3D11Hsb(benchmark::State& s)
{
    RunDevice(s, [](int src, int, int d) { return Filter(src, d, GRAPH_FILTER_HSB, 0, 90, 30, 10); });
}
void D3D11Level(benchmark::State& s)
{
    RunDevice(s, [](int src, int, int d) { return Filter(src, d, GRAPH_FILTER_LEVEL, 25, 230, 150, 0, 255); });
}
void D3D11Overlay(benchmark::State& s)
{
    RunDevice(s, [](int src, int b, int d) {
        // Leads with 1 where Filter passes 0, and names a blend graph. 191 of 255 is 0.749, close
        // to the 0.75f of the CPU Overlay.
        return Graphics_Filter_Run(1, src, b, d, 191, GRAPH_BLEND_OVERLAY, 0, 0, kSide, kSide, 0, 0, 0, 0, 0);
    });
}
void D3D11Gauss(benchmark::State& s)
{
    const int width = static_cast<int>(s.range(0));
    RunDevice(s, [width](int src, int, int d) { return Filter(src, d, GRAPH_FILTER_GAUSS, width, 400); });
}
void D3D11DownScale2(benchmark::State& s)
{
    RunDevice(s, [](int src, int, int d) { return Filter(src, d, GRAPH_FILTER_DOWN_SCALE, 2); });
}

}  // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(Hsb)->Unit(benchmark::kMillisecond);
BENCHMARK(Level)->Unit(benchmark::kMillisecond);
BENCHMARK(Overlay)->Unit(benchmark::kMillisecond);
// Each Arg becomes range(0), the blur width, here and in D3D11Gauss.
BENCHMARK(Gauss)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(DownScale2)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlStretchLinearHalf)->Unit(benchmark::kMillisecond);
// UseRealTime bases the iteration count and the byte rate on the wall clock; processor time of the
// calling thread would leave out work done on other threads and make the rate look too high.
BENCHMARK(D3D11ReadBackOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11Mono)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11Hsb)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11Level)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11Overlay)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11Gauss)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(D3D11DownScale2)->UseRealTime()->Unit(benchmark::kMillisecond);
