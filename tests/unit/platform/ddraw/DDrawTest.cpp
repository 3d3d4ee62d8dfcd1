// DirectDraw 7 through COM: creation, initialisation rules and the vertical-blank wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/VBlankClock.h"
#include "gl/GlPresent.h"

namespace {

class DDrawTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override
    {
        PlatformTest::SetSteeredClock(false);
        PlatformTest::ResetModuleSwitches();
        CoUninitialize();
    }
    static IDirectDraw7* Create()
    {
        void* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object))) return nullptr;
        return static_cast<IDirectDraw7*>(object);
    }
};

}  // namespace

TEST_F(DDrawTest, TheObjectMustBeInitialisedOnceBeforeItWaits)
{
    IDirectDraw7* ddraw = Create();
    ASSERT_NE(ddraw, nullptr);
    DWORD rate = 0;
    EXPECT_EQ(ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOTINITIALIZED);
    EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_NOTINITIALIZED);
    GUID driver{};
    EXPECT_EQ(ddraw->Initialize(&driver), E_INVALIDARG);
    EXPECT_EQ(ddraw->Initialize(nullptr), S_OK);
    EXPECT_EQ(ddraw->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
    EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL | DDSCL_FPUPRESERVE), S_OK);
    EXPECT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_FPUPRESERVE), E_INVALIDARG);
    EXPECT_EQ(ddraw->WaitForVerticalBlank(2, nullptr), DDERR_UNSUPPORTED);
    EXPECT_EQ(ddraw->GetMonitorFrequency(&rate), S_OK);
    EXPECT_GT(rate, 0u);
    void* other = nullptr;
    EXPECT_EQ(ddraw->QueryInterface(IID_IUnknown, &other), S_OK);
    static_cast<IUnknown*>(other)->Release();
    EXPECT_EQ(ddraw->Release(), 0u);
}

TEST_F(DDrawTest, WaitsReturnAtSuccessiveTicksOfOneClock)
{
    IDirectDraw7* ddraw = Create();
    ASSERT_NE(ddraw, nullptr);
    ASSERT_EQ(ddraw->Initialize(nullptr), S_OK);
    DWORD rate = 0;
    ASSERT_EQ(ddraw->GetMonitorFrequency(&rate), S_OK);
    const long long period = platform::VerticalBlankPeriod(static_cast<int>(rate)).count();
    // On the steered clock (it moves only as this thread waits or is moved on): a wait ends at the
    // next tick, whatever work came before it within the period.
    PlatformTest::SetSteeredClock(true, PlatformTest::SteeredClockSettings{1000, 0, 0, 0, 0});
    long long previous = 0;
    for (const long long workUs : {0LL, 0LL, 3000LL, 16000LL, 100LL}) {
        PlatformTest::AdvanceSteeredClock(workUs);
        ASSERT_EQ(ddraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), S_OK);
        const long long now = PlatformTest::SteeredClockMicroseconds() * 1000;
        EXPECT_LT(std::min(now % period, period - now % period), 1000) << "at a tick";  // to the microsecond
        if (previous != 0) {
            EXPECT_NEAR(static_cast<double>(now - previous), static_cast<double>(period), 1000.0);
        }
        previous = now;
    }
    PlatformTest::SetSteeredClock(false);
    ddraw->Release();
}

TEST_F(DDrawTest, SwitchedOffTheClassIsNotThere)
{
    PlatformTest::SetModuleDisabled("ddraw.dll", true);
    EXPECT_EQ(Create(), nullptr);
    PlatformTest::SetModuleDisabled("ddraw.dll", false);
    IDirectDraw7* ddraw = Create();
    ASSERT_NE(ddraw, nullptr);
    ddraw->Release();
    HMODULE module = LoadLibraryW(u"ddraw.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

TEST(VBlankClockTest, PacedPresentsAndDirectDrawWaitsShareTheTicksOfOneClock)
{
    using platform::VBlankClock;
    // Ticks are whole multiples of the period on the steady clock, for any rate.
    for (const int rate : {60, 75, 144, 0}) {
        const auto period = platform::VerticalBlankPeriod(rate);
        EXPECT_EQ(period.count(), 1000000000LL / (rate > 0 ? rate : 60));
        const VBlankClock::time_point t{std::chrono::nanoseconds(123456789012345LL)};
        const auto tick = platform::VerticalBlankTickAtOrBefore(t, rate);
        EXPECT_LE(tick, t);
        EXPECT_GT(tick + period, t);
        EXPECT_EQ(tick.time_since_epoch() % period, std::chrono::nanoseconds(0));
        EXPECT_EQ(platform::VerticalBlankTickAtOrBefore(tick, rate), tick);
    }
    // A paced present is due at a tick, at least the intervals after the one before, and does not
    // return before it. The same holds after the rate changes (the schedule moves to its ticks).
    platform::gl::FramePacer pacer;
    pacer.Wait(1, 60);
    VBlankClock::time_point previous = pacer.LastDue();
    for (const auto& [intervals, rate] : {std::pair{1u, 60}, {2u, 60}, {1u, 75}, {1u, 75}}) {
        pacer.Wait(intervals, rate);
        const auto period = platform::VerticalBlankPeriod(rate);
        EXPECT_EQ(pacer.LastDue().time_since_epoch() % period, std::chrono::nanoseconds(0)) << rate;
        EXPECT_GE(pacer.LastDue() - previous, period * intervals - platform::VerticalBlankPeriod(60));
        EXPECT_GE(VBlankClock::now(), pacer.LastDue());
        previous = pacer.LastDue();
    }
    // Work given to a wait runs once, after the blank waited for is fixed: work that outlasts a
    // period does not move the present to a later blank (a new schedule and a running one alike).
    for (const bool running : {false, true}) {
        platform::gl::FramePacer fresh;
        if (running) fresh.Wait(1, 60);
        int calls = 0;
        VBlankClock::time_point workBegan{};
        fresh.Wait(1, 60, [&] {
            ++calls;
            workBegan = VBlankClock::now();
            std::this_thread::sleep_for(platform::VerticalBlankPeriod(60) * 2);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_LE(fresh.LastDue(),
                  platform::VerticalBlankTickAtOrBefore(workBegan, 60) + platform::VerticalBlankPeriod(60));
        fresh.Wait(0, 60, [&] { ++calls; });  // no wait, no work
        EXPECT_EQ(calls, 1);
    }
    // DirectDraw's wait returns at a tick of the same clock: never before the next one.
    const auto before = VBlankClock::now();
    platform::WaitForVerticalBlankTick(60);
    EXPECT_GE(VBlankClock::now(), platform::VerticalBlankTickAtOrBefore(before, 60) + platform::VerticalBlankPeriod(60));
}
