/*
 * Checks the conversions between FILETIME, SYSTEMTIME and local time, the clocks and counters, and
 * the multimedia timer's period calls. Most conversions are compared with fixed 100-nanosecond
 * counts since 1601, through MakeFileTime and Units, which join and split the two halves.
 * Local-time tests choose their zone through the TZ variable, which the fixture saves and
 * restores, so the machine's own zone does not matter. Clock tests compare readings taken one
 * after another and allow for the time between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "PlatformKernel32.h"
#include "PlatformWinmm.h"

namespace {

// Splits a 64-bit count into the two DWORD halves; the cast to DWORD keeps the low 32 bits. For
// example 0x100000005 becomes high 1, low 5.
FILETIME MakeFileTime(ULONGLONG units)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(units);
    time.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return time;
}

ULONGLONG Units(const FILETIME& time)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// 3600 seconds times 10,000,000 units of 100 ns.
constexpr ULONGLONG kUnitsPerHour = 36000000000ULL;

// Sets TZ for one test and restores the previous zone afterwards.
class PlatformLocalZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("TZ");
        hadZone_ = old != nullptr;
        // Copied into a string, because the text getenv points to may change once setenv is
        // called.
        if (hadZone_) oldZone_ = old;
    }
    void TearDown() override
    {
        // An unset TZ and an empty one are different states, so a variable that did not exist is
        // removed again instead of being set to an empty string.
        if (hadZone_) {
            setenv("TZ", oldZone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps the zone it last read, so it has to be told that TZ changed.
        tzset();
    }
    static void Use(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

} // namespace

TEST(PlatformTime, FileTimeAndSystemTimeAgree)
{
    struct Case {
        SYSTEMTIME time;  // year, month, weekday, day, hour, minute, second, ms
        ULONGLONG units;
    };
    // The rows sit on calendar edges. 1 March 1900 is day 109266, which counts 28 days for
    // February because 1900 is no leap year, while 2000 and 2024 do have a 29 February. The 1970
    // row is 134774 days of 864,000,000,000 units, which gives 116444736000000000.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1900, 3, 4, 1, 0, 0, 0, 0}, 94405824000000000ULL},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2000, 2, 2, 29, 0, 0, 0, 0}, 125962560000000000ULL},
        {{2024, 2, 4, 29, 23, 59, 59, 999}, 133537247999990000ULL},
        {{2026, 12, 6, 12, 7, 30, 15, 250}, 134415342152500000ULL},
        {{9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay);
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &file));
        EXPECT_EQ(Units(file), c.units);

        SYSTEMTIME back{};
        const FILETIME source = MakeFileTime(c.units);
        ASSERT_TRUE(FileTimeToSystemTime(&source, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    }

    // Sub-millisecond units are dropped; the largest FILETIME is still a date.
    SYSTEMTIME time{};
    // 9999 units are 0.9999 ms, one unit short of the next millisecond, so rounding instead of
    // truncating would give 1.
    FILETIME file = MakeFileTime(116444736000000000ULL + 9999);
    ASSERT_TRUE(FileTimeToSystemTime(&file, &time));
    EXPECT_EQ(time.wMilliseconds, 0);
    file = MakeFileTime(0x7FFFFFFFFFFFFFFFULL);
    ASSERT_TRUE(FileTimeToSystemTime(&file, &time));
    EXPECT_EQ(time.wYear, 30828);
    EXPECT_EQ(time.wMonth, 9);
    EXPECT_EQ(time.wDay, 14);
}

TEST(PlatformTime, InvalidValuesAreRefused)
{
    const SYSTEMTIME valid = {2024, 2, 0, 29, 12, 30, 30, 500};
    struct Case {
        const char* name;
        SYSTEMTIME time;
    };
    // Apart from the weekday, a row breaks a single rule, so the failure can be tied to the name
    // in the trace. The last row is the day before 1601-01-01, where the count would have to be
    // negative.
    const Case cases[] = {
        {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}},
        {"month 0", {2024, 0, 0, 1, 0, 0, 0, 0}},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}},
        {"29 February of a common year", {2023, 2, 0, 29, 0, 0, 0, 0}},
        {"29 February 1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
        {"30 February of a leap year", {2024, 2, 0, 30, 0, 0, 0, 0}},
        {"31 April", {2024, 4, 0, 31, 0, 0, 0, 0}},
        {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}},
        {"minute 60", {2024, 1, 0, 1, 0, 60, 0, 0}},
        {"second 60", {2024, 1, 0, 1, 0, 0, 60, 0}},
        {"millisecond 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
        {"year 1600", {1600, 12, 0, 31, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILETIME file = MakeFileTime(12345);
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&c.time, &file));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The weekday is not checked.
    SYSTEMTIME anyWeekday = valid;
    // 29 February 2024 was a Thursday (4), so 6 contradicts the date and must still be accepted.
    anyWeekday.wDayOfWeek = 6;
    FILETIME file{};
    EXPECT_TRUE(SystemTimeToFileTime(&anyWeekday, &file));

    // One unit above the largest accepted value: as a signed 64-bit number it would be negative.
    const FILETIME topBitSet = MakeFileTime(0x8000000000000000ULL);
    SYSTEMTIME time{};
    FILETIME local{};
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&topBitSet, &time));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToLocalFileTime(&topBitSet, &local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(LocalFileTimeToFileTime(&topBitSet, &local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, &file));
    EXPECT_FALSE(FileTimeToSystemTime(&file, nullptr));
}

TEST_F(PlatformLocalZone, LocalFileTimeUsesTheZoneOffset)
{
    struct Case {
        const char* zone;
        ULONGLONG utc;    // units
        long offsetHours;  // local minus UTC at that instant
    };
    const ULONGLONG january = 133485408000000000ULL;  // 2024-01-01 00:00 UTC
    const ULONGLONG july = 133642656000000000ULL;     // 2024-07-01 00:00 UTC
    // In these POSIX zone strings the number is what must be added to local time to reach UTC, so
    // JST-9 lies nine hours ahead and EST5 five hours behind. The M rules give the start and end
    // of daylight time: July in the EST5EDT zone is -5 + 1 = -4, and in the CET zone 1 + 1 = 2.
    const Case cases[] = {
        {"UTC0", january, 0},
        {"JST-9", january, 9},
        {"JST-9", july, 9},
        {"EST5EDT,M3.2.0,M11.1.0", january, -5},
        {"EST5EDT,M3.2.0,M11.1.0", july, -4},
        {"CET-1CEST,M3.5.0,M10.5.0/3", july, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.utc);
        Use(c.zone);
        const FILETIME utc = MakeFileTime(c.utc);
        FILETIME local{}, back{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        // The unsigned subtraction wraps when local time is behind UTC; the cast to signed turns
        // it back into the negative offset, such as -180,000,000,000 units for -5 hours.
        EXPECT_EQ(static_cast<long long>(Units(local) - c.utc),
                  static_cast<long long>(c.offsetHours) * static_cast<long long>(kUnitsPerHour));
        // The way back must use the offset that applied at the converted instant, not the one in
        // force on the day the test runs.
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(Units(back), c.utc);
    }
}

TEST_F(PlatformLocalZone, LocalTimeIsSystemTimeInTheZone)
{
    Use("JST-9");
    SYSTEMTIME system{}, local{};
    GetSystemTime(&system);
    GetLocalTime(&local);
    FILETIME systemFile{}, localFile{};
    ASSERT_TRUE(SystemTimeToFileTime(&system, &systemFile));
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localFile));
    const long long difference = static_cast<long long>(Units(localFile) - Units(systemFile));
    // The two clocks are read one after the other, so the difference may miss nine hours slightly;
    // 0.01 hour allows 36 seconds.
    EXPECT_NEAR(static_cast<double>(difference) / kUnitsPerHour, 9.0, 0.01);

    // The weekday matches the date.
    SYSTEMTIME check{};
    // SystemTimeToFileTime ignores the weekday, so converting back computes it afresh from the
    // date and gives an independent value to compare with.
    ASSERT_TRUE(FileTimeToSystemTime(&localFile, &check));
    EXPECT_EQ(local.wDayOfWeek, check.wDayOfWeek);

    // The system clock as a FILETIME agrees with GetSystemTime.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Dividing by 10,000,000 turns the units into seconds, of which five may pass between the two
    // reads.
    EXPECT_NEAR(static_cast<double>(Units(now) - Units(systemFile)) / 10000000.0, 0.0, 5.0);
    EXPECT_GE(system.wYear, 2024);
}

TEST(PlatformTime, CountersAreMonotonic)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000000);

    LARGE_INTEGER previous{}, current{};
    ASSERT_TRUE(QueryPerformanceCounter(&previous));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(QueryPerformanceCounter(&current));
        ASSERT_GE(current.QuadPart, previous.QuadPart);
        previous = current;
    }

    const ULONGLONG ticks = GetTickCount64();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&current));
    // At 1,000,000,000 counts per second one count is a nanosecond, so 20 ms are 20,000,000
    // counts. The earlier reading dates from before the sleep.
    EXPECT_GE(current.QuadPart - previous.QuadPart, 20 * 1000000LL);
    EXPECT_GE(GetTickCount64() - ticks, 19u);  // whole milliseconds may round down

    // The 32-bit counts are the low part of the same millisecond clock: read between two reads of
    // the 64-bit count, they lie between their low parts.
    const ULONGLONG before = GetTickCount64();
    const DWORD count = GetTickCount();
    const DWORD multimedia = timeGetTime();
    const ULONGLONG after = GetTickCount64();
    // Subtracting in 32 bits stays right when the count wraps, about every 49.7 days: a low part
    // of 0xFFFFFFFF before and a count of 1 after differ by 2.
    EXPECT_LE(count - static_cast<DWORD>(before), static_cast<DWORD>(after - before));
    EXPECT_LE(multimedia - static_cast<DWORD>(before), static_cast<DWORD>(after - before));

    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformWinmm, DeviceCaps)
{
    TIMECAPS caps{};
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);
    // One byte short is enough for a refusal, so the size is really compared with the structure.
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps) - 1), MMSYSERR_INVALPARAM);
}

TEST(PlatformWinmm, PeriodRequestsPair)
{
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1000001), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(0), TIMERR_NOCANDO);

    // Requests are counted separately for a period value. 7 is begun twice and 1 once, so two ends
    // of 7 succeed and the third fails, while the request for 1 is still open and can be ended
    // once.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);  // never begun
    EXPECT_EQ(timeBeginPeriod(7), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(7), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);  // more ends than begins
    // Ends the last open request as well, so nothing the test began stays in force after it.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);  // counted per period
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
}
