// The DirectDraw vertical-blank support on the layer's steered clock (a 60 Hz display): the
// period measured from ten intervals in a row that agree within a millisecond, or left unknown;
// the wait, which sleeps until 3 ms before the expected blank (4 ms after the last one while the
// period is unknown) and only then blocks, so that frames of less than a period take one period
// each and longer or late ones whole periods, never less.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "system/VqSystem.h"

using namespace ViRez;

namespace {

using Settings = PlatformTest::SteeredClockSettings;
constexpr double kPeriodUs = 1000000.0 / 60.0;  // the layer's displays refresh at 60 Hz
const Settings kSteady{1000, 0, 0, 0, 0};       // sleeps and wake-ups on time

class VSyncWaitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override
    {
        DDrawAPI_Release();
        PlatformTest::SetSteeredClock(false);
        System_InitPerformanceCounter();
        CoUninitialize();
    }
    // The calling thread on a new steered time line, with a DirectDraw object whose waits start
    // afresh (the measured period stays).
    static void Steer(const Settings& settings)
    {
        PlatformTest::SetSteeredClock(true, settings);
        System_InitPerformanceCounter();
        ASSERT_EQ(DDrawAPI_Create(), 0);
    }
    // The periods that n waits take, each after `workUs` of a frame's work (every 50th frame
    // `longWorkUs` instead when that is not 0), counted from the return of one wait before them.
    static double PeriodsOfWaits(int n, long long workUs, long long longWorkUs = 0)
    {
        DDrawAPI_WaitVSync();
        const long long start = PlatformTest::SteeredClockMicroseconds();
        for (int i = 1; i <= n; ++i) {
            PlatformTest::AdvanceSteeredClock(longWorkUs > 0 && i % 50 == 0 ? longWorkUs : workUs);
            DDrawAPI_WaitVSync();
        }
        return (PlatformTest::SteeredClockMicroseconds() - start) / kPeriodUs;
    }
};

}  // namespace

// The measurement ends once ten intervals in a row agree (the first interval is compared with 0),
// at most 60 waits after the first, and ends with one wait of its own.
TEST_F(VSyncWaitTest, TheMeasurementTakesTheDisplaysPeriodOrLeavesItUnknown)
{
    struct Case {
        std::string name;
        Settings clock;
        bool found;
        double minPeriods, maxPeriods;  // the measurement's own time
    };
    const Case cases[] = {
        {"a steady display", kSteady, true, 12, 14},
        {"every wake-up 3 ms late", Settings{1000, 0, 3000, 0, 0}, true, 12, 14},
        {"sleeps 2 ms late, in 2 ms steps", Settings{2000, 2000, 0, 0, 0}, true, 12, 14},
        {"every 13th wake-up 2 ms late: ten agree before the first", Settings{1000, 0, 0, 2000, 13}, true, 12, 14},
        {"every 12th wake-up 2 ms late: nine agree at most", Settings{1000, 0, 0, 2000, 12}, false, 61, 63},
        {"every 2nd wake-up 5 ms late", Settings{1000, 0, 0, 5000, 2}, false, 61, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Steer(c.clock));
        const long long start = PlatformTest::SteeredClockMicroseconds();
        DDrawAPI_MeasureVSyncPeriod();
        const double periods = (PlatformTest::SteeredClockMicroseconds() - start) / kPeriodUs;
        EXPECT_GE(periods, c.minPeriods);
        EXPECT_LE(periods, c.maxPeriods);
        const int64_t period = DDrawAPI_GetVSyncPeriod();
        if (c.found) {
            EXPECT_GE(period, 16666);
            EXPECT_LE(period, 16667);
        } else {
            EXPECT_EQ(period, -1);
        }
    }
    // Without an object nothing is measured: the period is unknown and nothing waits.
    DDrawAPI_Release();
    const long long before = PlatformTest::SteeredClockMicroseconds();
    DDrawAPI_MeasureVSyncPeriod();
    EXPECT_EQ(DDrawAPI_GetVSyncPeriod(), -1);
    EXPECT_EQ(DDrawAPI_WaitVSync(), 0);
    EXPECT_EQ(PlatformTest::SteeredClockMicroseconds(), before);
}

// Where the wait stops sleeping: every sleep here ends 15 ms late, past the next blank, so a frame
// whose wait still sleeps takes two periods and one that blocks at once takes one. The thresholds
// are 3 ms before the expected blank with the period known, 4 ms after the last blank without.
TEST_F(VSyncWaitTest, TheWaitSleepsUntilThreeMillisecondsBeforeTheBlankOrFourAfterTheLastOne)
{
    struct Case {
        bool known;
        long long workUs;
        double periods;
    };
    const Case cases[] = {{true, 13000, 2}, {true, 14000, 1}, {false, 3500, 2}, {false, 4500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.known ? "period known, " : "period unknown, ") << c.workUs << " us");
        ASSERT_NO_FATAL_FAILURE(Steer(c.known ? kSteady : Settings{1000, 0, 0, 5000, 2}));
        DDrawAPI_MeasureVSyncPeriod();
        ASSERT_EQ(DDrawAPI_GetVSyncPeriod() >= 0, c.known);
        ASSERT_NO_FATAL_FAILURE(Steer(Settings{1000, 15000, 0, 0, 0}));
        EXPECT_NEAR(PeriodsOfWaits(1, c.workUs), c.periods, 0.1);
    }
}

// 600 waits after frames of less than a period take 600 periods, to a blank, whatever the work,
// while sleeps and wake-ups come on time or a little late; never two presents in one period.
TEST_F(VSyncWaitTest, SixHundredShortFramesTakeSixHundredPeriods)
{
    struct Case {
        std::string name;
        Settings clock;
        long long workUs;
    };
    const Case cases[] = {
        {"an idle machine, no work", Settings{1000, 60, 50, 0, 0}, 0},
        {"an idle machine, half a period of work", Settings{1000, 60, 50, 0, 0}, 8000},
        {"work up to 1 ms before the blank", Settings{1000, 60, 50, 0, 0}, 15600},
        {"sleeps in 2 ms steps, 1 ms late", Settings{2000, 1000, 100, 0, 0}, 4000},
        {"every 7th sleep 1 ms late", Settings{1000, 150, 100, 1000, 7}, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Steer(c.clock));
        DDrawAPI_MeasureVSyncPeriod();
        EXPECT_NEAR(PeriodsOfWaits(600, c.workUs), 600.0, 0.5);
    }
}

// A frame that misses its blank (its work or a wake-up ran late) is not caught up: it takes whole
// periods, as many as its blank is late, and the frames after it one each again.
TEST_F(VSyncWaitTest, LateFramesTakeWholePeriods)
{
    struct Case {
        std::string name;
        Settings clock;
        long long workUs, longWorkUs;
        double periods;
    };
    const Case cases[] = {
        // 20 ms of work: the blank after the work, two periods from the last one.
        {"20 ms frames", Settings{1000, 60, 50, 0, 0}, 20000, 0, 1200},
        // The stalled frame's wait blocks for the blank after the stall: three periods.
        {"a stall of 40 ms every 50 frames", Settings{1000, 100, 100, 0, 0}, 5000, 40000, 624},
        // Waits that return 9 ms after the blank: the next wait counts from that return and sleeps
        // past the next blank, so every frame takes two.
        {"every wake-up 9 ms late", Settings{1000, 100, 9000, 0, 0}, 7000, 0, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Steer(c.clock));
        DDrawAPI_MeasureVSyncPeriod();
        EXPECT_NEAR(PeriodsOfWaits(600, c.workUs, c.longWorkUs), c.periods, 1.5);
    }
}
