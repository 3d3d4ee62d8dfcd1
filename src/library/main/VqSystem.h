// Time, random numbers and the fatal-error exit.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

struct DATE_TIME {
    int Year;
    int Month;
    int Day;
    int Hour;
    int Minute;
    int Second;
};

int System_GetLocalDateTime(DATE_TIME* out);
void System_FileTimeToDateTime(const FILETIME* fileTime, DATE_TIME* out);
int System_GetTimeMs();
uint64_t System_GetTimeUs();
void System_RandomSeed(uint32_t seed);
uint32_t System_RandomNext();
void System_RandomRegenerate();
int System_CpuHasMmx();
int GetRandomNumber(int max);

// Log the message, shut the library down and end the process with -1.
int System_FatalError(const char16_t* message);
int System_FatalErrorF(const char16_t* format, ...);
int System_FatalErrorCore(const char16_t* message);

} // namespace ViRez
