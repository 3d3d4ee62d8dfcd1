// What both start-up probes share: the monotonic clock and the report of the first presented
// frame to the benchmark through the pipe it names, after which the probe ends at once.
#pragma once

#include <unistd.h>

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

// Writes the time of the first frame (or -1) and ends the process.
[[noreturn]] inline void Report(bool ok)
{
    const int64_t now = ok ? NowNs() : -1;
    const char* pipe = std::getenv(kPipeVariable);
    if (pipe != nullptr && write(std::atoi(pipe), &now, sizeof now) != sizeof now) _exit(2);
    _exit(ok ? 0 : 1);
}

}  // namespace startup_probe
