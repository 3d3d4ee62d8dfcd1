// The frame loop of the GPU benchmarks: the first frame of a scene is drawn and timed apart, before
// the steady frames the benchmark measures, and reported beside them (counters "first ms", "first
// faults" and "first/steady", the first frame against a steady frame on the wall clock). A scene is
// new the first time its name is seen in the process, and the runs Google Benchmark repeats report
// the first frame found then; a benchmark that makes its device for each run names no scene ("").
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <map>
#include <string>

namespace FrameTiming {

// The process's minor page faults so far.
inline long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The CPU time of all the process's threads so far (the GL driver's own threads included), ms.
inline double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const timeval& u = usage.ru_utime;
    const timeval& s = usage.ru_stime;
    return static_cast<double>(u.tv_sec + s.tv_sec) * 1e3 + static_cast<double>(u.tv_usec + s.tv_usec) / 1e3;
}

struct FirstFrame {
    double Ms = 0.0;
    long Faults = 0;
};

// The monotonic clock in milliseconds (not <chrono>: some benchmarks build in the library's narrow code
// page, which the header's literals do not convert to).
inline double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `frame` (one frame, returning false when the frame failed) for the benchmark's steady frames,
// the scene's first frame drawn and timed apart when `scene` is new; the steady frames' page faults
// are reported per frame ("faults/frame": a loop that takes fresh memory every frame pays for it), and
// so is the CPU time of all the process's threads ("all cpu ms": the GL driver's threads included). False when a frame failed (the
// benchmark is then skipped with an error).
template <class Frame> bool Run(benchmark::State& state, const std::string& scene, Frame&& frame)
{
    static std::map<std::string, FirstFrame> firsts;
    auto found = firsts.find(scene);
    if (scene.empty() || found == firsts.end()) {
        const long faults = PageFaults();
        const double start = NowMs();
        const bool drawn = frame();
        FirstFrame first{NowMs() - start, PageFaults() - faults};
        if (!drawn) {
            state.SkipWithError("the first frame failed");
            return false;
        }
        found = firsts.insert_or_assign(scene, first).first;
    }
    const long faults = PageFaults();
    const double cpu = ProcessCpuMs();
    const double start = NowMs();
    for (auto _ : state)
        if (!frame()) {
            state.SkipWithError("a frame failed");
            return false;
        }
    const double steady = state.iterations() > 0 ? (NowMs() - start) / static_cast<double>(state.iterations()) : 0.0;
    if (state.iterations() > 0) {
        const double frames = static_cast<double>(state.iterations());
        state.counters["faults/frame"] = static_cast<double>(PageFaults() - faults) / frames;
        state.counters["all cpu ms"] = (ProcessCpuMs() - cpu) / frames;
    }
    state.counters["first ms"] = found->second.Ms;
    state.counters["first faults"] = static_cast<double>(found->second.Faults);
    if (steady > 0.0) state.counters["first/steady"] = found->second.Ms / steady;
    return true;
}

}  // namespace FrameTiming
