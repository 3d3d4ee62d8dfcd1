// Conversion from Linux time to the platform's FILETIME (100 ns units since 1601-01-01 UTC).
#pragma once

#include <time.h>

#include <cstdint>

#include "PlatformTypes.h"

namespace platform {

// FILETIME units of a Linux time (seconds and nanoseconds since 1970-01-01 UTC).
int64_t FileTimeUnitsFromTimespec(const struct timespec& time);
// The same as a FILETIME; times before 1601 give 0.
FILETIME FileTimeFromTimespec(const struct timespec& time);

} // namespace platform
