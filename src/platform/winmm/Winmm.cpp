// winmm: the multimedia clock and timer resolution requests.
//
// The clock is the tick count (CLOCK_MONOTONIC in milliseconds, wrapping at 2^32). Linux timers need no
// resolution request, so timeBeginPeriod/timeEndPeriod only keep the per-period request counts
// that make their pairing checkable.
#include <map>
#include <mutex>

#include "PlatformKernel32.h"
#include "PlatformWinmm.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

std::mutex& PeriodMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<UINT, unsigned long>& PeriodRequests()
{
    static std::map<UINT, unsigned long> requests;
    return requests;
}

bool IsValidPeriod(UINT period)
{
    return period >= kPeriodMin && period <= kPeriodMax;
}

} // namespace

DWORD timeGetTime()
{
    return GetTickCount();
}

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size)
{
    if (caps == nullptr || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period)
{
    if (!IsValidPeriod(period)) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(PeriodMutex());
    ++PeriodRequests()[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    if (!IsValidPeriod(period)) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> lock(PeriodMutex());
    auto found = PeriodRequests().find(period);
    if (found == PeriodRequests().end()) return TIMERR_NOCANDO;
    if (--found->second == 0) PeriodRequests().erase(found);
    return TIMERR_NOERROR;
}
