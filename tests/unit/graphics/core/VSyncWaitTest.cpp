// The software path's vertical-blank wait on the layer's steered clock: 600 waits after a frame's
// work take 600 periods within 1 %, whether sleeps return late, come in a coarse timer's steps, or
// the machine stalls now and then; frames that run late catch up instead of losing blanks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "system/VqSystem.h"

using namespace ViRez;

namespace {

constexpr double kPeriodUs = 1000000.0 / 60.0;  // the layer's displays refresh at 60 Hz

struct PacingCase {
    std::string name;
    PlatformTest::SteeredClockSettings clock;
    long long workUs;       // a frame's work between two waits
    long long longWorkUs;   // every 50th frame's work instead (0: like the others)
};

// Periods taken by 600 waits, each after a frame's work, from a wait's return onward. `beside`:
// the period measured as the set-up measures it, on a thread of its own (on the real clock: it is
// waited for in real time, at most 61 blanks), whose period lands in `measured`.
double PeriodsFor600Waits(const PacingCase& c, bool beside = false, int64_t* measured = nullptr)
{
    PlatformTest::SetSteeredClock(true, c.clock);
    System_InitPerformanceCounter();
    EXPECT_EQ(DDrawAPI_Create(), 0);
    if (beside) {
        EXPECT_EQ(DDrawAPI_StartVSyncMeasurement(), 0);
        for (int i = 0; i < 1000 && DDrawAPI_GetVSyncPeriod(measured) != 0; ++i)
            usleep(10000);  // real time: the steered clock moves the frames' thread alone
        EXPECT_EQ(DDrawAPI_GetVSyncPeriod(measured), 0);
    } else {
        DDrawAPI_MeasureVSyncPeriod();
    }
    const long long start = PlatformTest::SteeredClockMicroseconds();
    for (int i = 1; i <= 600; ++i) {
        PlatformTest::AdvanceSteeredClock(c.longWorkUs > 0 && i % 50 == 0 ? c.longWorkUs : c.workUs);
        DDrawAPI_WaitVSync();
    }
    const double periods = (PlatformTest::SteeredClockMicroseconds() - start) / kPeriodUs;
    DDrawAPI_Release();
    PlatformTest::SetSteeredClock(false);
    return periods;
}

class VSyncWaitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override
    {
        PlatformTest::SetSteeredClock(false);
        System_InitPerformanceCounter();
        CoUninitialize();
    }
};

}  // namespace

TEST_F(VSyncWaitTest, SixHundredWaitsTakeSixHundredPeriods)
{
    using Settings = PlatformTest::SteeredClockSettings;
    const PacingCase cases[] = {
        {"an idle machine, no work", Settings{1000, 60, 50, 0, 0}, 0, 0},
        {"an idle machine, half a period of work", Settings{1000, 60, 50, 0, 0}, 8000, 0},
        {"work up to 1 ms before the blank", Settings{1000, 60, 50, 0, 0}, 15600, 0},
        {"sleeps in 2 ms steps, 1 ms late", Settings{2000, 1000, 100, 0, 0}, 4000, 0},
        {"a coarse timer: sleeps in 15.625 ms steps", Settings{15625, 0, 50, 0, 0}, 2000, 0},
        {"every 7th sleep and wake-up 5 ms late", Settings{1000, 150, 100, 5000, 7}, 6000, 0},
        {"every 3rd wake-up 9 ms late", Settings{1000, 100, 200, 9000, 3}, 7000, 0},
        {"a stall of 40 ms every 50 frames", Settings{1000, 100, 100, 0, 0}, 5000, 40000},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double periods = PeriodsFor600Waits(c);
        EXPECT_GE(periods, 594.0);
        EXPECT_LE(periods, 606.0);
    }
}

TEST_F(VSyncWaitTest, FramesLongerThanAPeriodTakeWholePeriodsAndNeverRunAhead)
{
    // 20 ms of work: no schedule presents every blank. Late frames catch up until they are four
    // periods behind, and then the next blank starts a new schedule: about 1.25 periods a frame
    // where the work alone needs 1.2, and the 1 of every blank is out of reach.
    const PacingCase slow{"20 ms frames", PlatformTest::SteeredClockSettings{1000, 60, 50, 0, 0}, 20000, 0};
    const double periods = PeriodsFor600Waits(slow);
    EXPECT_GE(periods, 600 * 20000 / kPeriodUs);
    EXPECT_LE(periods, 600 * 1.27);
    // Without work the waits hold the blanks exactly: never two presents in one period.
    const PacingCase idle{"no work", PlatformTest::SteeredClockSettings{1000, 0, 0, 0, 0}, 0, 0};
    EXPECT_NEAR(PeriodsFor600Waits(idle), 600.0, 0.5);
}

// The measurement the set-up starts runs on a thread of its own: released at once, the object
// ends it first and no thread is left; run to its end, its period is taken by the waits, whose own
// thread (on the steered clock here) places the blanks: 600 waits still take 600 periods.
TEST_F(VSyncWaitTest, AMeasurementBesideTheStartUpEndsWithTheObjectAndGivesTheWaitsItsPeriod)
{
    ASSERT_EQ(DDrawAPI_Create(), 0);
    ASSERT_EQ(DDrawAPI_StartVSyncMeasurement(), 0);
    DDrawAPI_Release();
    int64_t period = 0;
    EXPECT_EQ(DDrawAPI_GetVSyncPeriod(&period), 0);
    const PacingCase work{"half a period of work", PlatformTest::SteeredClockSettings{1000, 60, 50, 0, 0}, 8000, 0};
    const double periods = PeriodsFor600Waits(work, true, &period);
    EXPECT_GE(periods, 594.0);
    EXPECT_LE(periods, 606.0);
    // The display's period (60 Hz), or none where a busy machine let no ten intervals agree.
    EXPECT_TRUE(period == -1 || (period > 16000 && period < 17400)) << period;
}
