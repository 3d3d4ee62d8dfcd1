// Start-up time: from exec to the first presented frame, the library started as the game starts
// it (window mode, 640x480 in 16 bits, one cleared back screen presented) against a bare SDL GL
// window doing the same (a 3.3 core context, one cleared frame swapped). Each iteration runs
// this program again with VQ_STARTUP_PROBE set; the child reports the monotonic clock at its
// first presented frame through a pipe and ends at once. Needs a display (xvfb-run). By hand, to
// see where the time goes: VQ_STARTUP_PROBE=library VQ_STARTUP_LOG=1 startup_bench writes the
// library's log (each line stamped with the milliseconds since start-up began) to "Log.txt".
//   build/tests/bench/startup_bench --benchmark_counters_tabular=true
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ViRez.h"

namespace {

constexpr const char* kProbeVariable = "VQ_STARTUP_PROBE";
constexpr const char* kPipeVariable = "VQ_STARTUP_PIPE";

int64_t NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void Report(bool ok)
{
    const int64_t now = ok ? NowNs() : -1;
    const char* pipe = std::getenv(kPipeVariable);
    if (pipe != nullptr && write(std::atoi(pipe), &now, sizeof now) != sizeof now) _exit(2);
    _exit(ok ? 0 : 1);
}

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

void SdlProbe()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) Report(false);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("startup", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) Report(false);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) Report(false);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();
    Report(true);
}


// Runs this program as the probe; nanoseconds from just before exec to its first frame, or -1.
int64_t RunChild(const char* probe)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const int64_t start = NowNs();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv(kProbeVariable, probe, 1);
        setenv(kPipeVariable, std::to_string(fds[1]).c_str(), 1);
        execl("/proc/self/exe", "startup_probe", static_cast<char*>(nullptr));
        _exit(3);
    }
    close(fds[1]);
    int64_t at = -1;
    if (read(fds[0], &at, sizeof at) != sizeof at) at = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return at < 0 ? -1 : at - start;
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

BENCHMARK(Library_ExecToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSdlGl_ExecToFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);

}  // namespace

// The probe's work when the variable is set, else the benchmarks.
int main(int argc, char** argv)
{
    if (const char* probe = std::getenv(kProbeVariable)) {
        if (std::strcmp(probe, "library") == 0) LibraryProbe();
        if (std::strcmp(probe, "sdl") == 0) SdlProbe();
        Report(false);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
