// What both start-up probes share: the monotonic clock and the report of the first presented
// frame to the benchmark through the pipe it names, after which the probe ends at once.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace startup_probe {

constexpr const char* kPipeVariable = "VQ_STARTUP_PIPE";

inline int64_t NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes `count` times (the first frame's first, then what else the probe marks) and ends the process.
[[noreturn]] inline void ReportMarks(const int64_t* marks, size_t count)
{
    const char* pipe = std::getenv(kPipeVariable);
    const auto bytes = static_cast<ssize_t>(count * sizeof *marks);
    if (pipe != nullptr && write(std::atoi(pipe), marks, static_cast<size_t>(bytes)) != bytes) _exit(2);
    _exit(marks[0] >= 0 ? 0 : 1);
}

// Writes the time of the first frame (or -1) and ends the process.
[[noreturn]] inline void Report(bool ok)
{
    const int64_t now = ok ? NowNs() : -1;
    ReportMarks(&now, 1);
}

}  // namespace startup_probe
