// winmm: the multimedia clock and timer resolution. The library reaches these through
// GetProcAddress on "winmm.dll"; they are declared here for the platform's own use and tests.
#pragma once

#include "PlatformTypes.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_INVALPARAM 11u

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS;

// Milliseconds since an arbitrary start (system start on the platform); wraps at 2^32.
DWORD timeGetTime();
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Requests nest: every timeBeginPeriod(p) must be paired with a timeEndPeriod(p).
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
