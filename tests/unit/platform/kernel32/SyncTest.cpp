/*
 * Exercises critical sections, events, waits on one or several handles, and the interlocked
 * operations, mostly with real threads racing each other. Events owns the event handles of a test
 * and passes them on as the array WaitForMultipleObjects takes, while IsSet polls a single handle.
 * Waits that should succeed across threads use kLongWait, so a fault ends in a failure and not in
 * a hang. Threads are joined before the shared counters are compared and before the events they
 * use are closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Kernel32TestSupport.h"
#include "PlatformKernel32.h"

namespace {

// Owns a row of unnamed events that all start unset, one for each flag: true makes a manual-reset
// event, false an auto-reset one. Indexes follow the order of the flags, so {false, true} gives an
// auto-reset event 0 and a manual-reset event 1. Do not copy an object of this type, as both
// copies would close the same handles.
class Events {
public:
    Events(std::initializer_list<bool> manualResets)
    {
        for (bool manual : manualResets) handles_.push_back(CreateEventW(nullptr, manual, FALSE, nullptr));
    }
    ~Events()
    {
        // Threads that still use the events must be joined before this runs.
        for (HANDLE handle : handles_) CloseHandle(handle);
    }
    HANDLE operator[](size_t i) const { return handles_[i]; }
    const HANDLE* data() const { return handles_.data(); }
    DWORD size() const { return static_cast<DWORD>(handles_.size()); }

private:
    std::vector<HANDLE> handles_;
};

// Polls without blocking, but it is a real wait: on an auto-reset event a true result also takes
// the signal, so asking twice gives true, then false.
bool IsSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

// ---- Critical sections ----------------------------------------------------------------------

class PlatformCriticalSection : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&section_); }
    void TearDown() override { DeleteCriticalSection(&section_); }

    // Tells whether the section is free as seen by others. It needs a thread of its own, since the
    // owner would simply enter once more. On success the section is left again, so the check
    // changes nothing for the test.
    bool TryEnterFromAnotherThread()
    {
        bool entered = false;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section_) != FALSE;
            if (entered) LeaveCriticalSection(&section_);
        });
        // The join comes before entered is read, so the write in the other thread is complete and
        // visible.
        other.join();
        return entered;
    }

    CRITICAL_SECTION section_;
};

TEST_F(PlatformCriticalSection, RecursiveOwnershipIsTracked)
{
    EnterCriticalSection(&section_);
    EXPECT_TRUE(TryEnterCriticalSection(&section_));
    EnterCriticalSection(&section_);
    EXPECT_EQ(section_.OwningThread, GetCurrentThreadId());
    // Enter, TryEnter and Enter by the same thread make three levels; each needs its own Leave.
    EXPECT_EQ(section_.RecursionCount, 3);
    EXPECT_FALSE(TryEnterFromAnotherThread());

    LeaveCriticalSection(&section_);
    LeaveCriticalSection(&section_);
    // Two of three levels are gone, 3 - 2 = 1, and one is enough to keep other threads out.
    EXPECT_EQ(section_.RecursionCount, 1);
    EXPECT_FALSE(TryEnterFromAnotherThread());
    LeaveCriticalSection(&section_);
    EXPECT_EQ(section_.RecursionCount, 0);
    // Owner 0 means that nobody holds the section.
    EXPECT_EQ(section_.OwningThread, 0u);
    EXPECT_TRUE(TryEnterFromAnotherThread());
}

TEST_F(PlatformCriticalSection, LeaveByANonOwnerIsIgnored)
{
    EnterCriticalSection(&section_);
    // The thread never entered, so its Leave must not lower the owner's count or free the section.
    std::thread intruder([&] { LeaveCriticalSection(&section_); });
    intruder.join();
    EXPECT_EQ(section_.OwningThread, GetCurrentThreadId());
    EXPECT_EQ(section_.RecursionCount, 1);
    EXPECT_FALSE(TryEnterFromAnotherThread());
    LeaveCriticalSection(&section_);
    EXPECT_TRUE(TryEnterFromAnotherThread());
}

TEST_F(PlatformCriticalSection, ExcludesOtherThreads)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long counter = 0;  // deliberately not atomic
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section_);
                // Read and write are kept apart with a yield between them. If two threads were
                // ever inside together, both could read the same value and one increment would be
                // lost.
                const long seen = counter;
                SwitchToThread();
                counter = seen + 1;
                LeaveCriticalSection(&section_);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads * 20000 rounds = 80000, reached only if no increment was lost.
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// ---- Events and waits -----------------------------------------------------------------------

TEST(PlatformEvent, ManualResetStaysSetForEveryWaiterUntilReset)
{
    Events events({true});
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(events[0], kLongWait) == WAIT_OBJECT_0) ++woken;
        });
    }
    // It does not matter whether the waiters are already waiting: the event stays set, so late
    // ones pass as well.
    EXPECT_TRUE(SetEvent(events[0]));
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken, 3);
    // Asked twice because a wait must not reset a manual-reset event.
    EXPECT_TRUE(IsSet(events[0]));
    EXPECT_TRUE(IsSet(events[0]));
    EXPECT_TRUE(ResetEvent(events[0]));
    EXPECT_FALSE(IsSet(events[0]));
}

TEST(PlatformEvent, InitialStateAndAutoResetByTheWait)
{
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, "named");
    // Both events get the same name and still act as two objects: this one is reset by a wait, the
    // other is not.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, u"named");
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(IsSet(manual));
    EXPECT_TRUE(IsSet(manual));
    EXPECT_TRUE(IsSet(automatic));
    EXPECT_FALSE(IsSet(automatic));  // the first wait took it
    SetEvent(automatic);
    SetEvent(automatic);  // a set event stays set once: no count
    EXPECT_TRUE(IsSet(automatic));
    EXPECT_FALSE(IsSet(automatic));
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(PlatformEvent, AutoResetReleasesOneWaiterPerSet)
{
    constexpr int kWaiters = 3;
    // Both reset themselves, so each acknowledgement is used up by the wait that sees it and
    // cannot count for the next round.
    Events events({false, false});  // the event under test, and the waiters' acknowledgement
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(events[0], kLongWait) == WAIT_OBJECT_0) {
                // Counted before the acknowledgement is sent, so the main thread finds the new
                // count once its wait returns.
                ++woken;
                SetEvent(events[1]);
            }
        });
    }
    for (int set = 1; set <= kWaiters; ++set) {
        EXPECT_TRUE(SetEvent(events[0]));
        ASSERT_EQ(WaitForSingleObject(events[1], kLongWait), WAIT_OBJECT_0);
        // No second waiter follows the same set.
        EXPECT_EQ(WaitForSingleObject(events[1], 50), WAIT_TIMEOUT);
        // After set number 2, for example, exactly 2 waiters have passed and the third is still
        // blocked.
        EXPECT_EQ(woken, set);
    }
    for (auto& waiter : waiters) waiter.join();
    // Three sets were used up by three waiters, so no signal is left over.
    EXPECT_FALSE(IsSet(events[0]));
}

TEST(PlatformWait, TimesOutAfterTheInterval)
{
    Events events({true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(events[0], 100), WAIT_TIMEOUT);
    // Only the lower bound is checked, as a busy machine may wake the thread later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    const auto again = std::chrono::steady_clock::now();
    // The same check for the form that takes several handles, here with a wait for all.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), TRUE, 100), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100));
}

TEST(PlatformWait, AnyReturnsTheLowestSignalledIndex)
{
    Events events({false, false, true});
    // Set from the highest index down, so that the result shows the index decides and not which
    // event was set first.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
    // Only the auto-reset event that satisfied the wait was reset.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_OBJECT_0 + 2);
    // Event 2 is manual-reset and still set, so the same answer comes again until ResetEvent.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_OBJECT_0 + 2);
    ResetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(PlatformWait, AllTakesEveryObjectAtOnceOrNone)
{
    Events events({false, true, false});
    SetEvent(events[0]);
    SetEvent(events[1]);
    // Event 2 is not set, so the wait for all fails although events 0 and 1 are ready.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), TRUE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(IsSet(events[0]));  // not taken by the unsatisfied wait-all
    // The IsSet above took the signal of this auto-reset event, so it has to be set again.
    SetEvent(events[0]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), TRUE, 0), WAIT_OBJECT_0);
    // The successful wait resets the auto-reset events 0 and 2 together and leaves the
    // manual-reset event 1 set.
    EXPECT_FALSE(IsSet(events[0]));
    EXPECT_TRUE(IsSet(events[1]));
    EXPECT_FALSE(IsSet(events[2]));
}

TEST(PlatformWait, AllIsSatisfiedByObjectsSignalledFromOtherThreads)
{
    Events events({false, true});
    // The lambda captures nothing, so that it converts to a plain function pointer; the event
    // reaches it through the parameter.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            SetEvent(static_cast<HANDLE>(parameter));
            return 0;
        },
        events[0], 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Three signals from different sources: event 0 is set by the new thread, event 1 by setter,
    // and the thread handle signals when its thread ends. The wait must hold out for the last of
    // them, whatever their order.
    const HANDLE all[] = {events[0], events[1], thread};
    std::thread setter([&] { SetEvent(events[1]); });
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, kLongWait), WAIT_OBJECT_0);
    setter.join();
    EXPECT_FALSE(IsSet(events[0]));
    EXPECT_TRUE(IsSet(thread));  // a thread that ended stays signalled
    CloseHandle(thread);
}

TEST(PlatformWait, BadArgumentsFail)
{
    Events events({true, false});
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // One handle more than a wait accepts. All of them are valid, so the count alone is the reason
    // to refuse.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, events[0]);

    struct Case {
        const char* name;
        DWORD count;
        std::vector<HANDLE> handles;
        BOOL waitAll;
        DWORD error;
    };
    // A bad handle must be refused even beside a good one, in both wait modes. A duplicate is an
    // error only when waiting for all; further down the same pair is accepted for any.
    const Case cases[] = {
        {"no handles", 0, {events[0]}, FALSE, ERROR_INVALID_PARAMETER},
        {"more than the maximum", MAXIMUM_WAIT_OBJECTS + 1, tooMany, FALSE, ERROR_INVALID_PARAMETER},
        {"null handle", 2, {events[0], nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {"invalid handle value", 1, {INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
        {"closed handle", 2, {events[0], closed}, FALSE, ERROR_INVALID_HANDLE},
        {"closed handle, wait all", 2, {closed, events[1]}, TRUE, ERROR_INVALID_HANDLE},
        {"the same object twice, wait all", 2, {events[1], events[1]}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that an error left by the row before cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Even with no time limit a closed handle must fail at once, otherwise the test would hang
    // here.
    EXPECT_EQ(WaitForSingleObject(closed, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The same object twice is fine when any one will do.
    const HANDLE twice[] = {events[0], events[0]};
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);

    SetLastError(0);
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ResetEvent(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformWait, EventFunctionsRefuseAThreadHandle)
{
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The refused SetEvent must leave the handle usable, so waiting for the end of the thread
    // still works.
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// ---- Interlocked operations -----------------------------------------------------------------

TEST(PlatformInterlocked, ReturnValues)
{
    // Increment and decrement return the new value, while exchange, add and compare-exchange
    // return the old one. So adding -3 to 20 returns 20 and leaves 17.
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 20), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, -3), 20);
    EXPECT_EQ(value, 17);
    // The new value comes before the value to compare with: 99 is stored only if the current value
    // is 16.
    EXPECT_EQ(InterlockedCompareExchange(&value, 99, 16), 17);  // no match: unchanged
    EXPECT_EQ(value, 17);
    EXPECT_EQ(InterlockedCompareExchange(&value, 99, 17), 17);
    EXPECT_EQ(value, 99);
    value = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&value), static_cast<LONG>(0x80000000u));  // wraps

    // Starts above 32 bits, so an operation that cut its operand to 32 bits would show.
    volatile LONGLONG wide = 1LL << 40;
    EXPECT_EQ(InterlockedIncrement64(&wide), (1LL << 40) + 1);
    EXPECT_EQ(InterlockedDecrement64(&wide), 1LL << 40);
    EXPECT_EQ(InterlockedExchangeAdd64(&wide, 5), 1LL << 40);
    EXPECT_EQ(InterlockedExchange64(&wide, -1), (1LL << 40) + 5);
    EXPECT_EQ(InterlockedCompareExchange64(&wide, 3, -1), -1);
    EXPECT_EQ(wide, 3);

    int a = 0, b = 0;
    // The volatile applies to the pointer itself, which is what the functions change, not to the
    // int it points to.
    PVOID volatile pointer = &a;
    EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
    // The pointer holds &b by now, so comparing with &a stores nothing and returns &b.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &a), &b);
    EXPECT_EQ(pointer, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, nullptr, &b), &b);
    EXPECT_EQ(pointer, nullptr);
}

TEST(PlatformInterlocked, ConcurrentUpdatesAreNotLost)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    // Being volatile does not make these atomic; only the interlocked calls keep updates from
    // being lost.
    volatile LONG count = 0;
    volatile LONGLONG sum = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                InterlockedIncrement(&count);
                InterlockedExchangeAdd64(&sum, 2);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 * 50000 = 200000 increments, and twice that, 400000, for the sum that grows by 2 each
    // time.
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_EQ(sum, 2LL * kThreads * kRounds);
}
