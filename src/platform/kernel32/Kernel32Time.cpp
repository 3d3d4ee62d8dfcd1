// KERNEL32 time: the performance counter and tick counts (CLOCK_MONOTONIC), the system and local
// clocks (CLOCK_REALTIME, the local time zone through localtime_r), and FILETIME / SYSTEMTIME
// conversions. FILETIME counts 100 ns units since 1601-01-01 00:00 UTC.
#include <time.h>

#include <cstdint>
#include <mutex>

#include "PlatformKernel32.h"
#include "core/PlatformTime.h"
#include "core/VBlankClock.h"

namespace {

// Reads the time-zone rules afresh and holds them for the caller's conversion: tzset is not
// safe to run while another thread converts with them.
std::unique_lock<std::mutex> LockTimeZone()
{
    // One mutex serves every caller and it is not recursive, so code holding the returned lock
    // must not call LockTimeZone again on the same thread.
    static std::mutex mutex;
    std::unique_lock<std::mutex> lock(mutex);
    tzset();
    // Ownership passes to the caller, who must keep the lock in a named variable until its last
    // localtime_r call; a discarded result would unlock at once.
    return lock;
}

constexpr int64_t kUnitsPerSecond = 10000000;                   // FILETIME units per second
constexpr int64_t kUnitsPerDay = kUnitsPerSecond * 86400;
constexpr int64_t kUnixEpochUnits = 116444736000000000;          // 1970-01-01 as a FILETIME

// CLOCK_MONOTONIC, or the steered time on a thread whose clock a test steers.
int64_t MonotonicNanoseconds() { return platform::PacingClockNanoseconds(); }

// Days from 1970-01-01 to the given proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years run from March, so January and February count with the year before and the leap day
    // falls at the year's end. 1970-01-01 gives year 1969, era 4, yearOfEra 369, dayOfYear 306 and
    // dayOfEra 135080; 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // March is month 0 here, and (153 * m + 2) / 5 is the number of days before month m: April, m
    // = 1, gives 31. The -3 is added in unsigned arithmetic and wraps to the right value.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    // C++ division truncates toward zero, so a negative day count is biased first to land in the
    // era below; yearOfEra and dayOfEra then stay non-negative.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. Without this the last day of a four-year
    // run, dayOfEra 1460, would divide to year 4; corrected to 1459 it stays in year 3.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthPart = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthPart + 2) / 5 + 1;
    // Undoes the March-based count: parts 10 and 11 are January and February, which is why the
    // next line adds a year for them.
    month = monthPart < 10 ? monthPart + 3 : monthPart - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table unchecked; SystemTimeToFileTime tests the
    // month earlier in the same condition.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t ToUnits(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FromUnits(int64_t units)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    return time;
}

bool FileTimeIsValid(const FILETIME& time)
{
    // A FILETIME with the top bit set would turn negative in ToUnits, and the divisions in
    // UnitsToSystemTime expect a count of zero or more.
    return (time.dwHighDateTime & 0x80000000u) == 0;
}

void UnitsToSystemTime(int64_t units, SYSTEMTIME& out)
{
    // Splits the count into whole days since 1601-01-01 and the rest of the day.
    // DaysFromCivil(1601, 1, 1) is -134774, so day 134774 becomes day 0 of the 1970-based
    // calendar, and its weekday is 134775 % 7 = 4, a Thursday.
    const int64_t days = units / kUnitsPerDay;
    const int64_t withinDay = units % kUnitsPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), year, month, day);
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day);
    out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    out.wHour = static_cast<WORD>(withinDay / (kUnitsPerSecond * 3600));
    out.wMinute = static_cast<WORD>(withinDay / (kUnitsPerSecond * 60) % 60);
    out.wSecond = static_cast<WORD>(withinDay / kUnitsPerSecond % 60);
    out.wMilliseconds = static_cast<WORD>(withinDay / 10000 % 1000);
}

int64_t RealtimeUnits()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return platform::FileTimeUnitsFromTimespec(now);
}

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    // Rounds toward minus infinity where plain division truncates: one unit before 1970 is -1 /
    // 10000000, which must be second -1 and not second 0.
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Seconds east of UTC in force at the given UTC instant (a FILETIME in units).
bool LocalOffsetAt(int64_t utcUnits, int64_t& offsetSeconds)
{
    // The caller must hold the lock from LockTimeZone, since localtime_r converts with the shared
    // zone rules. On failure offsetSeconds is left unset.
    const time_t seconds = static_cast<time_t>(FloorDiv(utcUnits - kUnixEpochUnits, kUnitsPerSecond));
    tm local;
    if (localtime_r(&seconds, &local) == nullptr) return false;
    offsetSeconds = local.tm_gmtoff;
    return true;
}

// Stores base + offsetSeconds when the sum is a valid FILETIME.
bool StoreShifted(int64_t base, int64_t offsetSeconds, LPFILETIME out)
{
    int64_t units;
    // A zone west of UTC can push an early time below zero: base 0 with -3600 seconds gives
    // -36000000000 units and is refused. The output is written on success only.
    if (__builtin_add_overflow(base, offsetSeconds * kUnitsPerSecond, &units) || units < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *out = FromUnits(units);
    return true;
}

} // namespace

int64_t platform::FileTimeUnitsFromTimespec(const struct timespec& time)
{
    // The division drops what is left below 100 ns, so 199 ns counts as one unit.
    return kUnixEpochUnits + static_cast<int64_t>(time.tv_sec) * kUnitsPerSecond + time.tv_nsec / 100;
}

FILETIME platform::FileTimeFromTimespec(const struct timespec& time)
{
    // Instants before 1601, below -11644473600 seconds, become 0. The test comes before the
    // conversion, as a negative count split into two unsigned halves would read as a huge time.
    const int64_t units = time.tv_sec < -kUnixEpochUnits / kUnitsPerSecond ? 0 : FileTimeUnitsFromTimespec(time);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(units));
    result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    return result;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = MonotonicNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must match the nanosecond count that QueryPerformanceCounter reports; change one and
    // callers' intervals are wrong unless the other follows.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days;
    // unsigned subtraction of two readings still gives the right interval across one wrap.
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64()
{
    return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1000000);
}

void GetSystemTime(LPSYSTEMTIME time)
{
    if (time == nullptr) return;
    UnitsToSystemTime(RealtimeUnits(), *time);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    if (time == nullptr) return;
    timespec now;
    // A single reading supplies both the calendar fields and the milliseconds, so they cannot come
    // from different seconds.
    clock_gettime(CLOCK_REALTIME, &now);
    const auto zoneLock = LockTimeZone();
    tm local;
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        // Falls back to UTC from a fresh clock reading. GetSystemTime takes no zone lock, so
        // calling it with the lock held cannot deadlock.
        GetSystemTime(time);
        return;
    }
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second (60) is folded into the last regular second.
    time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    if (time == nullptr) return;
    *time = FromUnits(RealtimeUnits());
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (fileTime == nullptr || systemTime == nullptr || !FileTimeIsValid(*fileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UnitsToSystemTime(ToUnits(*fileTime), *systemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    if (systemTime == nullptr || fileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    // wDayOfWeek is ignored, as on the platform.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both day counts are relative to 1970, so their difference counts from 1601; 1601-01-01
    // itself gives 0. The validated fields then build up through hours, minutes and seconds in 64
    // bits.
    const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) - DaysFromCivil(1601, 1, 1);
    const int64_t seconds = ((days * 24 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond;
    *fileTime = FromUnits(seconds * kUnitsPerSecond + static_cast<int64_t>(t.wMilliseconds) * 10000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (fileTime == nullptr || localFileTime == nullptr || !FileTimeIsValid(*fileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held to the end of the function, so the zone rules stay put while the offset is looked up.
    const auto zoneLock = LockTimeZone();
    const int64_t utc = ToUnits(*fileTime);
    int64_t offset;
    if (!LocalOffsetAt(utc, offset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StoreShifted(utc, offset, localFileTime) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    if (localFileTime == nullptr || fileTime == nullptr || !FileTimeIsValid(*localFileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto zoneLock = LockTimeZone();
    // The offset depends on the UTC instant being sought: start from the offset at the local
    // reading taken as UTC, then settle on the offset in force at the resulting instant.
    const int64_t local = ToUnits(*localFileTime);
    // Take a zone that moves from -5 h to -4 h at 07:00 UTC. Local 04:00 read as UTC gives first =
    // -5 h and guess = 09:00, where second = -4 h, so the result is 08:00 UTC; the first offset
    // alone would be an hour out.
    int64_t first, guess, second;
    if (!LocalOffsetAt(local, first) || __builtin_sub_overflow(local, first * kUnitsPerSecond, &guess) ||
        !LocalOffsetAt(guess, second)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StoreShifted(local, -second, fileTime) ? TRUE : FALSE;
}
