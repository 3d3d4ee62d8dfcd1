// Start-up time: from exec to the first presented frame, the library started as the game starts
// it (window mode, 640x480 in 16 bits, one cleared back screen presented) against a bare SDL GL
// window doing the same (startup_peer_probe, a program that links only SDL and libepoxy, so that
// loading the library's own dependencies counts against the library). Each iteration runs the
// probe afresh; the child reports the monotonic clock at its first presented frame through a pipe
// and ends at once. Needs a display (xvfb-run). By hand, to see where the time goes:
// VQ_STARTUP_PROBE=library VQ_STARTUP_LOG=1 startup_bench writes the library's log (each line
// stamped with the milliseconds since start-up began) to "Log.txt".
//
// The game's start: TOLVAN β as its program starts it (its entry function in its own folder, the
// freed heap kept), once on each device layer (Direct3D 11; Direct3D 9 with "d3d11.dll" switched
// off; the software path with "d3d9.dll" too), timed from exec to its first picture that is not all
// black on the screen. The frame loop's calls are watched: before each present the back screen is
// read, and the first present of a picture ends the probe. The first read, before the game has
// drawn anything, sets up what reading the screen needs (the read-back resources of the device
// layer), which the game never does: its time is left out of every mark after it (the peer reads
// nothing either). The later reads stay in the time: they wait for the frame's drawing, which is
// the game's, and copy the screen, which is not (a few ms too many for the game, never too few).
// Counters: "init ms" (exec until the library has started: window and device), "load ms" (from
// there until the frame of the first picture begins: the title's files, the first black present)
// and "first frame ms" (that frame from its clear to the end of its present; the frame loop's later
// frames are not timed).
// VQ_STARTUP_LOG=1 writes the library's log into the game's folder here too.
//   build/tests/bench/startup_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GameCalls.h"
#include "GameMain.h"
#include "StartupProbe.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsHardware.h"

namespace {

constexpr const char* kProbeVariable = "VQ_STARTUP_PROBE";

using startup_probe::NowNs;
using startup_probe::Report;

void LibraryProbe()
{
    ViRez::EnableLogFile(std::getenv("VQ_STARTUP_LOG") != nullptr ? 1 : 0);
    ViRez::SetWindowTitle("startup");
    ViRez::SetWindowResizable(1, 1);
    ViRez::ChangeWindowMode(1);
    ViRez::SetScreenMode(640, 480, 16, 60);
    if (ViRez::InitLibrary() != 0) Report(false);
    ViRez::SelectDrawTarget(-2);
    ViRez::ClearDrawTarget(nullptr);
    Report(ViRez::PresentScreen() == 0);
}

// The game's probe: the layer it names and the "VQ_PLATFORM_DISABLE" list that makes the library
// take it.
struct GameLayer {
    const char* probe;
    int api;  // g_GraphicsApi once the library has started
    const char* disabled;
};
constexpr GameLayer kGameLayers[] = {{"game-d3d11", ViRez::GRAPHICS_API_D3D11, nullptr},
                                     {"game-d3d9", ViRez::GRAPHICS_API_D3D9, "d3d11.dll"},
                                     {"game-software", ViRez::GRAPHICS_API_NONE, "d3d11.dll,d3d9.dll"}};

const GameLayer* GameLayerOf(const char* probe)
{
    for (const GameLayer& layer : kGameLayers)
        if (std::strcmp(layer.probe, probe) == 0) return &layer;
    return nullptr;
}

// What the game's probe reports besides its first picture (monotonic nanoseconds).
struct GameMarks {
    const GameLayer* layer = nullptr;
    GAME_CALLS library{};     // the calls the watchers pass on to
    int64_t started = -1;     // the library's start returned
    int64_t frameBegun = -1;  // the last clear of the whole draw target began
    bool read = false;        // the back screen was read once
    int64_t readSetUp = 0;    // how long that first read took, left out of the later marks
};
GameMarks g_game;

// Whether the back screen holds a pixel that is not black.
bool BackScreenShowsAPicture()
{
    const RECT whole{0, 0, 640, 480};
    ViRez::RASTER_IMAGE image{};
    if (ViRez::Graphics_LockDrawTargetRect(&whole, &image, -1, -1, 1, 0) != 0) return false;
    bool picture = false;
    for (int y = 0; y < image.Height && !picture; ++y)
        for (int x = 0; x < image.Width && !picture; ++x)
            picture = (ViRez::BaseImage_ReadPixelXRGB(&image, x, y) & 0xFFFFFFu) != 0;
    ViRez::Graphics_UnlockDrawTarget();
    return picture;
}

int WatchedInitLibrary()
{
    if (std::getenv("VQ_STARTUP_LOG") != nullptr) ViRez::EnableLogFile(1);  // the game turned it off
    const int result = g_game.library.InitLibrary();
    g_game.started = NowNs();
    if (result == 0 && ViRez::g_GraphicsApi != g_game.layer->api) Report(false);  // not the layer asked for
    return result;
}

int WatchedClearDrawTarget()
{
    g_game.frameBegun = NowNs() - g_game.readSetUp;
    return g_game.library.ClearDrawTarget();
}

int WatchedPresentScreen()
{
    const int64_t readBegun = NowNs();
    const bool picture = BackScreenShowsAPicture();
    if (!g_game.read) {
        g_game.read = true;
        g_game.readSetUp = NowNs() - readBegun;
    }
    const int result = g_game.library.PresentScreen();
    if (picture && result == 0) {
        const int64_t marks[3] = {NowNs() - g_game.readSetUp, g_game.started, g_game.frameBegun};
        startup_probe::ReportMarks(marks, 3);
    }
    return result;
}

void GameProbe(const GameLayer& layer)
{
    if (chdir(VQ_GAME_DIR) != 0) Report(false);
    setenv("VQ_PLATFORM_KEEP_FREED_HEAP", "1", 0);  // as the game's program does
    g_game.layer = &layer;
    g_game.library = g_GameCalls;
    g_GameCalls.InitLibrary = WatchedInitLibrary;
    g_GameCalls.ClearDrawTarget = WatchedClearDrawTarget;
    g_GameCalls.PresentScreen = WatchedPresentScreen;
    WinMain(nullptr, nullptr, nullptr, 0);
    Report(false);  // the loop ended without a picture
}

// Runs the probe (this program as the library's or the game's probe, or the peer's program);
// nanoseconds from just before exec to its first frame, or -1. The game's probe also reports its
// other marks, as nanoseconds from exec (-1: not reached).
int64_t RunChild(const char* probe, int64_t* started = nullptr, int64_t* frameBegun = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const int64_t start = NowNs();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv(kProbeVariable, probe, 1);
        setenv(startup_probe::kPipeVariable, std::to_string(fds[1]).c_str(), 1);
        // Without a session bus SDL has libdbus start one for every process (some hundred ms);
        // a desktop session's bus answers at once, so the probes go without one instead.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
        if (const GameLayer* layer = GameLayerOf(probe)) {
            if (layer->disabled != nullptr) setenv("VQ_PLATFORM_DISABLE", layer->disabled, 1);
            else unsetenv("VQ_PLATFORM_DISABLE");
        }
        if (std::strcmp(probe, "sdl") != 0) execl("/proc/self/exe", "startup_probe", static_cast<char*>(nullptr));
        else
            execl(VQ_STARTUP_PEER_PROBE, "startup_peer_probe", static_cast<char*>(nullptr));
        _exit(3);
    }
    close(fds[1]);
    int64_t marks[3] = {-1, -1, -1};
    size_t got = 0;
    for (ssize_t n = 1; n > 0 && got < sizeof marks; got += static_cast<size_t>(n))
        n = read(fds[0], reinterpret_cast<char*>(marks) + got, sizeof marks - got);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    auto since = [&](int64_t at) { return at < 0 ? -1 : at - start; };
    if (started != nullptr) *started = since(marks[1]);
    if (frameBegun != nullptr) *frameBegun = since(marks[2]);
    return got < sizeof marks[0] ? -1 : since(marks[0]);
}

void Startup(benchmark::State& state, const char* probe)
{
    for (auto _ : state) {
        const int64_t ns = RunChild(probe);
        if (ns < 0) {
            state.SkipWithError("the probe did not present a frame");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    }
}

void Library_ExecToFirstFrame(benchmark::State& state) { Startup(state, "library"); }
void BareSdlGl_ExecToFirstFrame(benchmark::State& state) { Startup(state, "sdl"); }

void Game_ExecToFirstPicture(benchmark::State& state)
{
    const GameLayer& layer = kGameLayers[state.range(0)];
    state.SetLabel(layer.probe + 5);
    double started = 0.0, load = 0.0, frame = 0.0;
    for (auto _ : state) {
        int64_t initDone = -1, frameBegun = -1;
        const int64_t ns = RunChild(layer.probe, &initDone, &frameBegun);
        if (ns < 0 || initDone < 0 || frameBegun < initDone || ns < frameBegun) {
            state.SkipWithError("the game showed no picture on the layer");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
        started += static_cast<double>(initDone) * 1e-6;
        load += static_cast<double>(frameBegun - initDone) * 1e-6;
        frame += static_cast<double>(ns - frameBegun) * 1e-6;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["init ms"] = started / runs;
    state.counters["load ms"] = load / runs;
    state.counters["first frame ms"] = frame / runs;
}

BENCHMARK(Library_ExecToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSdlGl_ExecToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Game_ExecToFirstPicture)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The probe's work when the variable is set, else the benchmarks.
int main(int argc, char** argv)
{
    if (const char* probe = std::getenv(kProbeVariable)) {
        if (std::strcmp(probe, "library") == 0) LibraryProbe();
        if (const GameLayer* layer = GameLayerOf(probe)) GameProbe(*layer);
        Report(false);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
