// The message pump and the API lock: five messages per call, waiting while minimised until the
// window is closed, the character ring, and the lock's arrival order.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "SpineTest.h"
#include "system/VqInputString.h"

namespace {

using namespace ViRez;

constexpr UINT kCounted = WM_APP + 7;
std::atomic<int> g_counted{0};

LRESULT CountingHook(HWND, UINT message, WPARAM, LPARAM, int* handled)
{
    if (message != kCounted) return 0;
    ++g_counted;
    *handled = 1;
    return 0;
}

std::u16string TakeRing()
{
    std::u16string text;
    uint16_t units[2];
    while (int count = InputString_GetChar(units, 1)) text.append(units, units + count);
    return text;
}

} // namespace

TEST_F(SpineTest, SixPostedMessagesTakeTwoCalls)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    g_counted = 0;
    g_Window.Settings.UserMessageHook = &CountingHook;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(PostMessageW(MainWindow(), kCounted, i, 0));
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(g_counted.load(), 5);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(g_counted.load(), 6);
    g_Window.Settings.UserMessageHook = nullptr;
}

TEST_F(SpineTest, RestoringTheWindowEndsTheWait)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const HWND window = MainWindow();
    PlatformTest::InjectMinimize(window);
    for (int i = 0; i < 20 && Window_IsActive() != 0; ++i) ASSERT_EQ(ProcessWindowMessages(), 0);
    ASSERT_EQ(Window_IsActive(), 0);

    std::atomic<bool> back{false};
    std::thread restorer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PlatformTest::InjectRestore(window);
        // Should the restore not reach the window, a close ends the wait, and the test fails.
        if (!WaitUntil([&] { return back.load(); }, 10000)) PlatformTest::InjectClose(window);
    });
    int result = 0;
    for (int i = 0; i < 20 && result == 0 && (Window_IsActive() == 0 || g_Window.Run.Minimised != 0); ++i)
        result = ProcessWindowMessages();
    back = true;
    restorer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Window_IsActive(), 1);
    EXPECT_EQ(g_Window.Run.Minimised, 0);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(SpineTest, MinimisedWindowHoldsThePumpUntilItIsClosed)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const HWND window = MainWindow();
    ASSERT_EQ(Window_IsActive(), 1);

    PlatformTest::InjectMinimize(window);
    // The minimise arrives and the deactivation is replayed at the end of the call that saw it.
    for (int i = 0; i < 20 && Window_IsActive() != 0; ++i) ASSERT_EQ(ProcessWindowMessages(), 0);
    ASSERT_EQ(Window_IsActive(), 0);
    ASSERT_EQ(g_Window.Run.Minimised, 1);
    ASSERT_EQ(Window_NeedsInactiveWait(), 1);

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closed = true;
        PlatformTest::InjectClose(window);
    });
    const int result = ProcessWindowMessages();
    const bool returnedAfterClose = closed.load();
    closer.join();
    EXPECT_TRUE(returnedAfterClose) << "the pump returned while the window was minimised";
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(System_IsEndRequested(), 1);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(PresentScreen(), -1);
}

// A pump call nested in another one (a wait inside a handler the outer call runs) hands the
// in-pump flag back as it found it: an activation that arrives afterwards in the outer call is
// still queued for that call's replay. Cleared instead, the outer call would handle it at once
// wherever it arrives, here inside the activation being replayed: its callback (and with it the
// device's release or re-creation) would be entered again before it returned.
namespace {

std::vector<std::string> g_activationEvents;

void NestingActivationCallback(int active, void*)
{
    g_activationEvents.push_back(active ? "+1" : "+0");
    if (active == 0) {
        System_ProcessMessages();  // a wait that pumps
        SendMessageW(Window_GetMainHandle(), WM_ACTIVATE, WA_ACTIVE, 0);  // activated again meanwhile
    }
    g_activationEvents.push_back(active ? "-1" : "-0");
}

} // namespace

TEST_F(SpineTest, AnActivationAfterANestedPumpWaitsForTheReplay)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    ASSERT_EQ(Window_IsActive(), 1);
    g_Window.Settings.RunWhileInactive = 1;  // the nested pump makes one pass while inactive
    g_activationEvents.clear();
    g_Window.Settings.ActivationCallback = &NestingActivationCallback;
    ASSERT_TRUE(PostMessageW(MainWindow(), WM_ACTIVATE, WA_INACTIVE, 0));
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(g_activationEvents, (std::vector<std::string>{"+0", "-0", "+1", "-1"}));
    EXPECT_EQ(Window_IsActive(), 1);
    g_Window.Settings.ActivationCallback = nullptr;
}

TEST_F(SpineTest, CloseButtonEndsTheLoop)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    PlatformTest::InjectClose(MainWindow());
    int result = 0;
    for (int i = 0; i < 20 && result == 0; ++i) result = ProcessWindowMessages();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST_F(SpineTest, TypedTextReachesTheCharacterRing)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    TakeRing();
    const HWND window = MainWindow();
    for (WPARAM unit : {WPARAM('a'), WPARAM(10), WPARAM(2), WPARAM(0x1B), WPARAM(0x3042)})
        SendMessageW(window, WM_CHAR, unit, 0);
    SendMessageW(window, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(window, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(TakeRing(), std::u16string(u"a\r\x1b\x3042\x1d"));
}

TEST_F(SpineTest, ApiLockServesWaitersInArrivalOrder)
{
    Window_EnterApiLock();
    Window_EnterApiLock();  // the owner enters again without waiting

    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            Window_EnterApiLock();
            {
                std::lock_guard<std::mutex> hold(orderLock);
                order.push_back(i);
            }
            Window_LeaveApiLock();
        });
        ASSERT_TRUE(WaitUntil([&] { return Window_GetApiLockWaiterCount() == i + 1; })) << "thread " << i;
    }

    Window_LeaveApiLock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> hold(orderLock);
        EXPECT_TRUE(order.empty()) << "a waiter ran while the owner still held the lock";
    }
    Window_LeaveApiLock();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Window_GetApiLockWaiterCount(), 0);
}
