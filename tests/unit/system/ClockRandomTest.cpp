// Clocks, local date and time, and the library's Mersenne Twister.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PlatformTest.h"
#include "SystemTestSupport.h"
#include "system/VqSystem.h"
#include "system/VqSystemWinFunctions.h"

using namespace ViRez;
using SystemTestSupport::FakeClock;

namespace {

// ---- Clocks -----------------------------------------------------------------------------------

TEST(ClockTest, MillisecondsAreTheMultimediaClockMaskedTo31Bits)
{
    FakeClock clock(0);
    // The top bit of the raw value is dropped: 0x80000005 & 0x7FFFFFFF = 5, and 0xFFFFFFFF becomes
    // 0x7FFFFFFF, so the result fits a non-negative int.
    const struct {
        DWORD raw;
        int expected;
    } cases[] = {{1234, 1234}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000005, 5}, {0xFFFFFFFF, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        clock.Set(c.raw);
        EXPECT_EQ(System_GetTimeMs(), c.expected) << std::hex << c.raw;
    }
}

TEST(ClockTest, RealMillisecondClockIsNeverNegative)
{
    WinAPI_LoadFunctions();
    // A negative reading must stay impossible here, because -1 is what the clock returns when its
    // library is missing.
    for (int i = 0; i < 1000; ++i) ASSERT_GE(System_GetTimeMs(), 0);
}

TEST(ClockTest, MicrosecondsFromThePerformanceCounter)
{
    // Asserted, since the bounds below are in counter units and mean nothing if the microseconds
    // come from another clock.
    ASSERT_EQ(System_InitPerformanceCounter(), 1);
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    // Two direct counter reads bracket the call. Converted the same way as the bounds, the result
    // must lie between them.
    QueryPerformanceCounter(&before);
    const uint64_t microseconds = System_GetTimeUs();
    QueryPerformanceCounter(&after);
    // Whole ticks per microsecond divide the count: at 10 MHz that is 10, so 12345 ticks give
    // 1234. Rounding down keeps the order of the three readings.
    EXPECT_GE(microseconds, static_cast<uint64_t>(before.QuadPart) / (static_cast<uint64_t>(frequency.QuadPart) / 1000000));
    EXPECT_LE(microseconds, static_cast<uint64_t>(after.QuadPart) / (static_cast<uint64_t>(frequency.QuadPart) / 1000000));
}

TEST(ClockTest, MicrosecondsFromTheMultimediaClockWithoutTheCounter)
{
    FakeClock clock(5);
    System_InitPerformanceCounter();
    // With the counter switched off, microseconds are the multimedia milliseconds times 1000: 5
    // gives 5000.
    System_SetPerformanceCounterUse(0);
    EXPECT_EQ(System_GetTimeUs(), 5000u);
    clock.Set(0xFFFFFFFF);  // unmasked here
    // The product, 4294967295000, needs more than 32 bits, so this also catches a multiplication
    // done in DWORD.
    EXPECT_EQ(System_GetTimeUs(), 0xFFFFFFFFull * 1000);
    // The switch outlives the test, so it goes back on. The changed reading shows that the fake
    // clock is no longer the source.
    System_SetPerformanceCounterUse(1);
    EXPECT_NE(System_GetTimeUs(), 0xFFFFFFFFull * 1000);
}

TEST(ClockTest, WithoutTheMultimediaLibraryTheClocksReportNoTime)
{
    // Functions already loaded would keep working, so they are dropped before the library is
    // disabled.
    WinAPI_UnloadFunctions();
    PlatformTest::SetModuleDisabled("winmm.dll", true);
    // The performance counter would still give microseconds without the multimedia library, so it
    // is taken out of the way.
    System_SetPerformanceCounterUse(0);
    EXPECT_EQ(System_GetTimeMs(), -1);
    // The failure value is all 64 bits set, not the millisecond clock's -1 multiplied by 1000.
    EXPECT_EQ(System_GetTimeUs(), ~uint64_t(0));
    EXPECT_EQ(g_WinAPI.Winmm, nullptr);

    // Back again, the millisecond clock loads the library by itself.
    PlatformTest::SetModuleDisabled("winmm.dll", false);
    WinAPI_UnloadFunctions();
    EXPECT_GE(System_GetTimeMs(), 0);
    EXPECT_NE(g_WinAPI.Winmm, nullptr);
    System_SetPerformanceCounterUse(1);
}

// ---- Date and time ----------------------------------------------------------------------------

class TimeZone {
public:
    // Sets TZ for the lifetime of the object, so that each case of a loop gets its own zone and
    // the process gets its old one back.
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // Copied, because the setenv below may invalidate the pointer that getenv returned.
        if (hadOld_) old_ = old;
        setenv("TZ", zone, 1);
    }
    ~TimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    // Tells a variable that was not set from one set to an empty string; the destructor unsets the
    // first and restores the second.
    bool hadOld_ = false;
    std::string old_;
};

TEST(DateTimeTest, FileTimeBecomesLocalDateAndTime)
{
    // 2001-02-03 04:05:06 UTC.
    const uint64_t ticks = (981173106ull + 11644473600ull) * 10000000ull;
    // FILETIME counts 100 ns ticks from 1601, hence the Unix seconds plus 11644473600, times
    // 10000000. The low 32 bits are the first member.
    const FILETIME fileTime = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // POSIX zone strings count hours west of Greenwich as positive: JST-9 is nine hours ahead (4 +
    // 9 = 13), XST10 ten behind (18 o'clock on the day before).
    const struct {
        const char* zone;
        DATE_TIME expected;
    } cases[] = {{"UTC0", {2001, 2, 3, 4, 5, 6}}, {"JST-9", {2001, 2, 3, 13, 5, 6}}, {"XST10", {2001, 2, 2, 18, 5, 6}}};
    for (const auto& c : cases) {
        TimeZone zone(c.zone);
        DATE_TIME out = {};
        System_FileTimeToDateTime(&fileTime, &out);
        EXPECT_EQ(std::make_tuple(out.Year, out.Month, out.Day, out.Hour, out.Minute, out.Second),
                  std::make_tuple(c.expected.Year, c.expected.Month, c.expected.Day, c.expected.Hour,
                                  c.expected.Minute, c.expected.Second))
            << c.zone;
    }
}

TEST(DateTimeTest, LocalDateAndTimeAreInRange)
{
    DATE_TIME now = {};
    EXPECT_EQ(System_GetLocalDateTime(&now), 0);
    // Relies on the machine's clock being set; the other checks hold for any date. A second of 60
    // is let through for leap seconds.
    EXPECT_GE(now.Year, 2024);
    EXPECT_TRUE(now.Month >= 1 && now.Month <= 12 && now.Day >= 1 && now.Day <= 31);
    EXPECT_TRUE(now.Hour >= 0 && now.Hour <= 23 && now.Minute >= 0 && now.Minute <= 59 && now.Second >= 0 && now.Second <= 60);
}

// ---- Random numbers ---------------------------------------------------------------------------

// MT19937 seeded with 4357 under the 1998 initialisation (two LCG steps per state word): the
// published reference output lists these draws as 0.66757648 0.36908387 0.72483069 0.68775863
// 0.57364695 (each scaled by 2.3283064370807974e-10).
const uint32_t kReference4357[] = {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u,
                                   3482265796u, 1164297043u, 3598195569u, 589972756u,  4112233867u};
const char* const kPublished4357[] = {"0.66757648", "0.36908387", "0.72483069", "0.68775863", "0.57364695"};
// Draw 625, the first of the second block.
constexpr uint32_t kDraw625 = 1044672925u;

TEST(RandomTest, SeedGivesThePublishedReferenceSequence)
{
    System_RandomSeed(4357);
    for (int i = 0; i < 10; ++i) {
        const uint32_t value = System_RandomNext();
        EXPECT_EQ(value, kReference4357[i]) << "draw " << i + 1;
        if (i < 5) {
            char text[16];
            // The first draw, 2867219139, scales to 0.66757648. Comparing text checks exactly the
            // eight published decimals.
            std::snprintf(text, sizeof text, "%10.8f", value * 2.3283064370807974e-10);
            EXPECT_STREQ(text, kPublished4357[i]);
        }
    }
    // Ten draws are used, so 614 more finish the block of 624 and the next one is draw 625.
    for (int i = 10; i < 624; ++i) System_RandomNext();
    EXPECT_EQ(System_RandomNext(), kDraw625);
}

// The standard library's engine started from the state words of the 1998 initialisation.
std::mt19937 ReferenceEngine(uint32_t seed)
{
    // The engine is loaded through its text form: 624 state words in order, then the position that
    // libstdc++ stores after them.
    std::ostringstream state;
    uint32_t s = seed;
    for (int i = 0; i < 624; ++i) {
        // A word joins the upper half of s with the upper half of the next LCG value. Seed 1 gives
        // 0 and 69070 >> 16 = 1, so the first word is 1. The second step below moves on to the
        // next word.
        const uint32_t high = s & 0xFFFF0000u;
        s = s * 69069u + 1u;
        state << (high | (s >> 16)) << ' ';
        s = s * 69069u + 1u;
    }
    state << 624;  // the next draw makes a new block
    std::mt19937 engine;
    std::istringstream in(state.str());
    in >> engine;
    return engine;
}

TEST(RandomTest, BlocksAfterTheFirstMatchTheStandardEngine)
{
    // Zero and all ones are the ends of the seed range. Zero still gives a usable state, as the
    // LCG adds 1 in each step.
    for (uint32_t seed : {4357u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
        std::mt19937 reference = ReferenceEngine(seed);
        System_RandomSeed(seed);
        // Three blocks: draw 625 starts the second.
        for (int i = 0; i < 3 * 624; ++i) ASSERT_EQ(System_RandomNext(), reference()) << "seed " << seed << " draw " << i + 1;
    }
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence)
{
    // 700 draws run into the second block, so seeding again must reset the position as well as the
    // words.
    System_RandomSeed(777);
    std::vector<uint32_t> first;
    for (int i = 0; i < 700; ++i) first.push_back(System_RandomNext());
    System_RandomSeed(777);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(System_RandomNext(), first[i]);
}

TEST(RandomTest, AnUnseededGeneratorStartsWithSeed4357)
{
    SystemTestSupport::DeathTestStyle style("threadsafe");  // a fresh process, never seeded
    // The comparison runs in the child and comes back as its exit code. && evaluates left to
    // right, which keeps the two draws in order.
    EXPECT_EXIT(std::_Exit(System_RandomNext() == kReference4357[0] && System_RandomNext() == kReference4357[1] ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

TEST(RandomTest, GetRandomNumberScalesTheNextOutput)
{
    // The ends of the int range matter here: 0x7FFFFFFF + 1 overflows an int, and -1 makes the
    // factor 0.
    const int maxima[] = {0, 1, 5, 99, 0x7FFFFFFE, 0x7FFFFFFF, -1};
    for (int max : maxima) {
        std::mt19937 reference = ReferenceEngine(4357);
        System_RandomSeed(4357);
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int value = GetRandomNumber(max);
            // The upper 32 bits of draw * (max + 1): for max 5 the first draw gives 2867219139 * 6
            // >> 32 = 4. The 64-bit operands keep the product from overflowing.
            const int64_t expected = static_cast<int64_t>(reference()) * (static_cast<int64_t>(max) + 1) >> 32;
            ASSERT_EQ(value, expected) << "max " << max;
            if (max >= 0) {
                ASSERT_TRUE(value >= 0 && value <= max) << "max " << max << " gave " << value;
            }
            seen.insert(value);
        }
        // For these small ranges 2000 draws reach every value, which shows that max itself is
        // included; larger ranges rely on the formula above.
        if (max == -1 || max == 0) {
            EXPECT_EQ(seen, std::set<int>{0});
        } else if (max == 1) {
            EXPECT_EQ(seen, (std::set<int>{0, 1}));
        } else if (max == 5) {
            EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5}));
        }
    }
}

} // namespace
