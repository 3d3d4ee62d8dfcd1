// The software path's frame pacing on the real clock: runs of 600 presents of a 640 x 480 screen
// with the vertical-blank wait on, after a given amount of frame work (a busy loop standing for a
// game's drawing), reported as frames per second and as vertical-blank periods per present (the
// goal: 600 presents take 600 periods, within 1 %). The peer is an SDL program's own pacing of
// the same loop: the same picture put on an SDL window surface, SDL_Delay up to each period's
// deadline. Needs a display (xvfb-run) or SDL's offscreen driver:
//   build/tests/bench/vsync_bench --benchmark_counters_tabular=true
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "PlatformTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPresents = 600;
constexpr double kPeriodSeconds = 1.0 / 60.0;  // the layer's displays refresh at 60 Hz

void StartLibrary()
{
    static bool running = false;
    if (running) return;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", true);
    PlatformTest::SetModuleDisabled("d3d9.dll", true);
    ViRez::ChangeWindowMode(1);
    ViRez::SetVSyncWait(1);
    ViRez::SetScreenMode(640, 480, 16, 60);
    if (ViRez::InitLibrary() != 0) std::abort();
    running = true;
}

void Work(std::chrono::microseconds amount)
{
    const Clock::time_point end = Clock::now() + amount;
    while (Clock::now() < end) {
    }
}

void Report(benchmark::State& state, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["fps"] = kPresents / seconds;
    state.counters["periods/present"] = seconds / (kPresents * kPeriodSeconds);
}

// The library: PresentScreen, ProcessWindowMessages, the clear and the frame's work, as the game's
// loop runs them.
void LibraryPresents(benchmark::State& state)
{
    StartLibrary();
    const std::chrono::microseconds work(state.range(0));
    for (auto _ : state) {
        ViRez::PresentScreen();  // the first wait starts the run at a blank
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kPresents; ++i) {
            ViRez::ProcessWindowMessages();
            ViRez::ClearDrawTarget(nullptr);
            Work(work);
            ViRez::PresentScreen();
        }
        Report(state, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// SDL: the same picture size on a window surface, each frame held to its deadline with SDL_Delay.
void SdlPacedPresents(benchmark::State& state)
{
    StartLibrary();
    static SDL_Window* window = nullptr;
    if (window == nullptr) {
        window = SDL_CreateWindow("peer", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        if (window == nullptr) std::abort();
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    const std::chrono::microseconds work(state.range(0));
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kPeriodSeconds));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Clock::time_point deadline = start;
        for (int i = 0; i < kPresents; ++i) {
            SDL_PumpEvents();
            SDL_FillRect(picture, nullptr, 0);
            Work(work);
            deadline += period;
            const Clock::time_point now = Clock::now();
            if (now < deadline)
                SDL_Delay(static_cast<Uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()));
            while (Clock::now() < deadline) {
            }
            if (surface != nullptr) {
                SDL_BlitSurface(picture, nullptr, surface, nullptr);
                SDL_UpdateWindowSurface(window);
            }
        }
        Report(state, std::chrono::duration<double>(Clock::now() - start).count());
    }
    SDL_FreeSurface(picture);
}

// Frame work of 0, 8 and 14 ms: none, half a period, and all but the last 2.7 ms of one.
BENCHMARK(LibraryPresents)->Arg(0)->Arg(8000)->Arg(14000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(SdlPacedPresents)->Arg(0)->Arg(8000)->Arg(14000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
