// Sprite throughput of the Direct3D 9 back end against the Direct3D 11 one in the same run: 10,000
// 16x16 sprites of one graph at positions that change every frame, transparency on, DrawGraphAt for
// each and PresentScreen (vsync off) per frame, into a 640x480 window. The library is started on the
// device a benchmark needs ("d3d11.dll" switched off for Direct3D 9) and restarted when the next one
// needs the other. Needs a display (xvfb-run) or SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <cstring>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "system/VqWindow.h"

using namespace ViRez;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 10000;

int SpriteX(int i, int frame) { return (i * 37 + frame * 3) % (kWidth - 16); }
int SpriteY(int i, int frame) { return (i * 53 + frame * 5) % (kHeight - 16); }

// The library on `api` with a 16x16 sprite graph (transparent border, half-transparent inside);
// the graph, or -1.
int StartLibrary(int api)
{
    static int running = -1, graph = -1;
    if (running == api) return graph;
    if (running != -1) EndLibrary();
    running = api;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", api == GRAPHICS_API_D3D9);
    g_Window.Settings.WindowMode = 1;
    g_GraphicsSettings.EffectiveWidth = kWidth;
    g_GraphicsSettings.EffectiveHeight = kHeight;
    EnableLogFile(0);
    SetVSyncWait(0);
    graph = -1;
    if (InitLibrary() != 0 || g_GraphicsApi != api) return -1;
    RASTER_IMAGE image{};
    BaseImage_CreateARGB8(16, 16, &image);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
                (edge ? 0u : 0x80u) << 24 | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 |
                0x40u;
        }
    graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    BaseImage_Release(&image);
    SelectDrawTarget(SCREEN_BACK);
    return graph;
}

void Sprites(benchmark::State& state, int api)
{
    const int sprites = static_cast<int>(state.range(0));
    const int graph = StartLibrary(api);
    if (graph < 0) {
        state.SkipWithError("the device did not start");
        return;
    }
    static int frame = 0;
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        for (int i = 0; i < sprites; ++i) DrawGraphAt(SpriteX(i, frame), SpriteY(i, frame), graph, 1);
        PresentScreen();
        ++frame;
    }
    state.counters["sprites/s"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// 10,000 sprites and the frame alone (clear and present), Direct3D 11 first.
BENCHMARK_CAPTURE(Sprites, Direct3D11, GRAPHICS_API_D3D11)->Arg(kSprites)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sprites, Direct3D9, GRAPHICS_API_D3D9)->Arg(kSprites)->Arg(0)->Unit(benchmark::kMillisecond);
