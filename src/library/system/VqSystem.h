// Time, the timer resolution, random numbers and the fatal-error exit.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

struct HANDLE_HEADER;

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

// Milliseconds of the multimedia clock masked to 31 bits (never negative; wraps to 0 after
// 2^31 - 1), or -1 when the multimedia library is missing. Subtract two readings.
int System_GetTimeMs();
// Microseconds from the performance counter when its use is on, else from the multimedia clock;
// all bits set when neither is available.
uint64_t System_GetTimeUs();
// Reads the performance-counter frequency; the counter is used when it is non-zero. Returns 1
// when the counter is used.
int System_InitPerformanceCounter();
// Switches the use of the performance counter off (flag 0) or back on when it has a frequency.
void System_SetPerformanceCounterUse(int flag);
// Raises the timer resolution to the device's finest period; the period, or 0 when it could not.
UINT System_BeginTimerPeriod();
// Lowers a resolution System_BeginTimerPeriod raised (nothing for 0) and sets *period to 0.
void System_EndTimerPeriod(UINT* period);
// Raises the timer resolution, then, when the performance counter is used, counts for up to a
// second how often each clock changes and keeps the finer one. Returns the raised period (0 =
// none), which the caller lowers again with System_EndTimerPeriod.
UINT System_TestTimerPrecision();

// The library's Mersenne Twister (MT19937 with the 1998 initialisation).
void System_RandomSeed(uint32_t seed);
uint32_t System_RandomNext();
void System_RandomRegenerate();
// A number from 0 to max inclusive (max from 0 to 0x7FFFFFFF); max = -1 gives 0.
int GetRandomNumber(int max);

// 1 on the main thread: the loader's main thread while the loader is up, else the thread that
// loaded the program.
int System_IsMainThread();

// The shared empty function: does nothing and returns 0. The second form is the create callback
// of the handle types whose fresh records need nothing.
int System_ReturnZero();
int System_ReturnZero(HANDLE_HEADER* record);

// Log the message, shut the library down and end the process with -1; they do not return.
// Called on another thread than the main thread, the process ends without the shutdown, which
// touches the window and the devices and waits for the loading threads. The message is in
// UTF-16 (FatalError, FatalErrorF) or in the wide code (FatalErrorCore); null logs no text.
int System_FatalError(const char16_t* message);
int System_FatalErrorF(const char16_t* format, ...);
int System_FatalErrorCore(const char16_t* message);

// Library shutdown: stops every module in order; 0 at once when the library is down.
int System_Terminate();

}  // namespace ViRez
