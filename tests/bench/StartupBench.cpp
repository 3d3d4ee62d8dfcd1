// Start-up time: from exec to the first presented frame, the library started as the game starts
// it (window mode, 640x480 in 16 bits, one cleared back screen presented) against a bare SDL GL
// window doing the same (startup_peer_probe, a program that links only SDL and libepoxy, so that
// loading the library's own dependencies counts against the library). Each iteration runs the
// probe afresh; the child reports the monotonic clock at its first presented frame through a pipe
// and ends at once. Needs a display (xvfb-run). By hand, to see where the time goes:
// VQ_STARTUP_PROBE=library VQ_STARTUP_LOG=1 startup_bench writes the library's log (each line
// stamped with the milliseconds since start-up began) to "Log.txt".
//   build/tests/bench/startup_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StartupProbe.h"
#include "ViRez.h"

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

// Runs the probe (this program as the library's probe, or the peer's program); nanoseconds from
// just before exec to its first frame, or -1.
int64_t RunChild(const char* probe)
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
        if (std::strcmp(probe, "library") == 0)
            execl("/proc/self/exe", "startup_probe", static_cast<char*>(nullptr));
        else
            execl(VQ_STARTUP_PEER_PROBE, "startup_peer_probe", static_cast<char*>(nullptr));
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
        Report(false);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
