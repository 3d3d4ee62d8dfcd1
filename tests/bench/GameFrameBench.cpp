// The game's play frame: TOLVAN β started as its entry function starts it (640x480 window, 16-bit
// colour, vsync off) in the game's own folder, the play scene advanced a fixed number of updates,
// then every iteration draws that same frame as the frame loop does (clear, the scene's Draw,
// PresentScreen, window messages) on the
// library's Direct3D 9 back end ("d3d11.dll" switched off) against its Direct3D 11 back end.
// The random numbers start from one seed on both, so that both draw the same scene (the stage and
// the enemies' shots are drawn by lot: some thousand shots, each a draw of its own).
// Needs a display (xvfb-run) or SDL's offscreen driver.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "FrameTiming.h"
#include "GameCalls.h"
#include "HighScore.h"
#include "PlatformTest.h"
#include "SceneMgr.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "system/VqSystem.h"

namespace {

constexpr int kBackScreen = -2;
// Updates of the play scene before the measured frame: enemies, shots and the gauges are on.
constexpr int kPlayUpdates = 150;
constexpr uint32_t kSeed = 7;

struct Game {
    std::unique_ptr<SceneMgr> Scenes;
    int Api = -1;
};

void EndGame(Game& game)
{
    if (game.Scenes == nullptr) return;
    game.Scenes->Finalize();
    game.Scenes.reset();
    g_GameCalls.EndLibrary();
}

// The frame loop's pass without the scene's update; false when the loop would end.
bool DrawFrame(SceneMgr& scenes)
{
    const GAME_CALLS& g = g_GameCalls;
    g.ClearDrawTarget();
    scenes.Draw();
    return g.PresentScreen() == 0 && g.ProcessWindowMessages() == 0;
}

// The game started on `api` with its play scene ready (not yet drawn: its first frame makes the
// glyphs and device objects, and is reported apart), or null. It runs on for the next runs of the same benchmark; the
// game of the other device is ended first.
SceneMgr* StartGame(int api)
{
    static Game game;
    if (game.Scenes != nullptr && game.Api == api) return game.Scenes.get();
    EndGame(game);
    if (chdir(VQ_GAME_DIR) != 0) return nullptr;
    PlatformTest::SetNonInteractive(true);
    PlatformTest::SetModuleDisabled("d3d11.dll", api == ViRez::GRAPHICS_API_D3D9);
    const GAME_CALLS& g = g_GameCalls;
    ViRez::EnableLogFile(0);
    ViRez::SetWindowTitle("TOLVAN β");
    ViRez::ChangeWindowMode(1);
    ViRez::SetScreenMode(640, 480, 16, 60);
    ViRez::SetVSyncWait(0);
    if (g.InitLibrary() != 0) return nullptr;
    ViRez::System_RandomSeed(kSeed);
    if (ViRez::g_GraphicsApi != api) {
        g.EndLibrary();
        return nullptr;
    }
    g.SelectDrawTarget(kBackScreen);
    g.SetDefaultFontType(2);
    LoadHighScores();
    game.Scenes = std::make_unique<SceneMgr>();
    game.Scenes->Initialize();
    game.Scenes->ChangeScene(Scene_Game);
    for (int i = 0; i < kPlayUpdates; ++i) game.Scenes->Update();
    game.Api = api;
    return game.Scenes.get();
}

void PlayFrame(benchmark::State& state, int api)
{
    SceneMgr* scenes = StartGame(api);
    if (scenes == nullptr) {
        state.SkipWithError("the game did not start on the device");
        return;
    }
    FrameTiming::Run(state, api == ViRez::GRAPHICS_API_D3D9 ? "d3d9" : "d3d11", [&] { return DrawFrame(*scenes); });
}

void PlayFrameD3D9(benchmark::State& state) { PlayFrame(state, ViRez::GRAPHICS_API_D3D9); }
void PlayFrameD3D11(benchmark::State& state) { PlayFrame(state, ViRez::GRAPHICS_API_D3D11); }
BENCHMARK(PlayFrameD3D9)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlayFrameD3D11)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
