/*
 * Exercises thread creation, suspension, exit codes, ids and priorities through the Win32-style
 * calls. The start routines receive a Worker through the CreateThread parameter; they block on its
 * event where a test needs the thread held alive, and report back through its atomics. Tests
 * release a thread with SetEvent or ResumeThread, wait for its end, and then read the results. A
 * Worker lives on the test's stack, so its thread must be done with it before the test returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Kernel32TestSupport.h"
#include "PlatformKernel32.h"

namespace {

struct Worker {
    // Manual-reset and initially unset: once set it stays set, so it does not matter whether the
    // worker starts waiting before or after SetEvent.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A plain handle is enough because it is written before SetEvent and read after the wait on go
    // returns.
    HANDLE ownHandle = nullptr;  // set before go when the worker suspends itself through it
    std::atomic<bool> ran{false};
    std::atomic<DWORD> threadId{0};
    // Starts at a value that is neither 0 (the expected previous count) nor -1 (failure), so a
    // SuspendThread that has not returned can be told from both.
    std::atomic<DWORD> suspendResult{12345};
    DWORD result = 0;

    ~Worker() { CloseHandle(go); }
};

DWORD WINAPI RunAndReturn(LPVOID parameter)
{
    auto* worker = static_cast<Worker*>(parameter);
    worker->threadId = GetCurrentThreadId();
    worker->ran = true;
    return worker->result;
}

// Keeps the thread alive until go is set, which lets a test look at a thread that is certainly
// still running.
DWORD WINAPI WaitForGo(LPVOID parameter)
{
    auto* worker = static_cast<Worker*>(parameter);
    worker->ran = true;
    WaitForSingleObject(worker->go, kLongWait);
    return worker->result;
}

// Waits for go, then suspends itself as the library's workers do.
DWORD WINAPI SuspendSelfAfterGo(LPVOID parameter)
{
    auto* worker = static_cast<Worker*>(parameter);
    WaitForSingleObject(worker->go, kLongWait);
    worker->suspendResult = SuspendThread(worker->ownHandle ? worker->ownHandle : GetCurrentThread());
    // Set after SuspendThread returns, so ran stays false for as long as the worker is suspended.
    worker->ran = true;
    return worker->result;
}

// Its destructor is the proof of unwinding: the flag turns true only if the stack frame holding
// the guard is destroyed.
struct Unwound {
    std::atomic<bool>* flag;
    ~Unwound() { *flag = true; }
};

// A global because ExitThroughExitThread takes nothing from its parameter; the test resets it
// before starting the thread.
std::atomic<bool> g_unwound{false};

DWORD WINAPI ExitThroughExitThread(LPVOID)
{
    Unwound guard{&g_unwound};
    ExitThread(9);
}

} // namespace

TEST(PlatformThread, CreatedSuspendedRunsOnlyOnceResumed)
{
    Worker worker;
    worker.result = 42;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &RunAndReturn, &worker, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);

    // The short wait gives a thread that wrongly started time to show itself through ran.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(worker.ran);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread answers the suspend count from before the call: 1 for a thread created
    // suspended, which then drops to 0 and runs.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    EXPECT_TRUE(worker.ran);
    EXPECT_EQ(worker.threadId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(thread), 0u);  // ended: nothing to resume
    EXPECT_TRUE(CloseHandle(thread));
}

// The library's handshake: a worker suspends itself at start, and the owner calls ResumeThread
// until it answers 1. A resume that reaches the worker before it suspends itself answers 0 and
// must not be remembered: the worker's later SuspendThread still blocks.
TEST(PlatformThread, ResumeBeforeSelfSuspendIsNotRemembered)
{
    for (bool throughOwnHandle : {false, true}) {
        SCOPED_TRACE(throughOwnHandle ? "own handle" : "pseudo handle");
        Worker worker;
        worker.result = 7;
        HANDLE thread = CreateThread(nullptr, 0, &SuspendSelfAfterGo, &worker, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The thread is already running here, but it reads ownHandle only after go is set further
        // down.
        if (throughOwnHandle) worker.ownHandle = thread;

        EXPECT_EQ(ResumeThread(thread), 0u);  // still waiting for go: running
        SetEvent(worker.go);

        // Bounds the retry loop, so a worker that never suspends fails the check on previous
        // instead of hanging the run.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        DWORD previous = 0;
        // An answer of 0 means the worker was not suspended yet, so the owner tries again. An
        // answer of 1 means this call took the count from 1 to 0 and released it, and the loop
        // must stop there.
        while ((previous = ResumeThread(thread)) == 0 && std::chrono::steady_clock::now() < giveUp) {
            EXPECT_FALSE(worker.ran);  // answered 0 only while the worker has not suspended yet
            Sleep(1);
        }
        EXPECT_EQ(previous, 1u);
        ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
        EXPECT_TRUE(worker.ran);
        // SuspendThread also answers the earlier count: the resumes that came too early left it at
        // 0, not below.
        EXPECT_EQ(worker.suspendResult, 0u);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        CloseHandle(thread);
    }
}

TEST(PlatformThread, OnlyTheCallingThreadCanBeSuspended)
{
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, &WaitForGo, &worker, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    SetLastError(0);
    // The worker is alive and blocked on go, so the refusal comes from its being another thread
    // and not from its having ended.
    EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetEvent(worker.go);
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);

    SetLastError(0);
    EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // INVALID_HANDLE_VALUE has the value of the process pseudo handle, which does not name a
    // thread.
    EXPECT_EQ(SuspendThread(INVALID_HANDLE_VALUE), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A thread handle that was closed is no longer accepted.
    ASSERT_TRUE(CloseHandle(thread));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformThread, ExitCodeIsStillActiveThenTheResult)
{
    Worker worker;
    worker.result = 1234;
    HANDLE thread = CreateThread(nullptr, 0, &WaitForGo, &worker, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    // The worker cannot finish before go is set, so STILL_ACTIVE is certain here and not a matter
    // of timing.
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(worker.go);
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1234u);
    CloseHandle(thread);

    g_unwound = false;
    thread = CreateThread(nullptr, 0, &ExitThroughExitThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // ExitThread(9) supplies the exit code in place of a return value.
    EXPECT_EQ(code, 9u);
    EXPECT_TRUE(g_unwound);  // ExitThread unwound the stack
    CloseHandle(thread);
}

// A std::thread has no CreateThread start routine beneath it, yet ExitThread must still destroy
// the locals, skip the rest of the lambda and let join complete normally.
TEST(PlatformThread, ExitThreadFromAThreadThePlatformDidNotCreate)
{
    std::atomic<bool> unwound{false};
    std::atomic<bool> returned{false};
    std::thread foreign([&] {
        Unwound guard{&unwound};
        ExitThread(3);
        returned = true;
    });
    foreign.join();
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(returned);
}

// Closing the handle gives up the means to wait for the thread, not the thread itself. The done
// event therefore reports that it went on running.
TEST(PlatformThread, HandleMayBeClosedWhileTheThreadRuns)
{
    Worker worker;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Job {
        Worker* worker;
        HANDLE done;
    } job{&worker, done};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            auto* job = static_cast<Job*>(parameter);
            // Holds the thread until its handle has been closed, so the close surely happens while
            // it runs.
            WaitForSingleObject(job->worker->go, kLongWait);
            SetEvent(job->done);
            return 0;
        },
        &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(worker.go);
    EXPECT_EQ(WaitForSingleObject(done, kLongWait), WAIT_OBJECT_0);
    CloseHandle(done);
}

TEST(PlatformThread, CurrentThreadPseudoHandleAndIds)
{
    EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)));
    const DWORD mainId = GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), mainId);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(GetCurrentThread()), 0u);
    // Waiting on oneself can only time out.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);

    DWORD otherId = 0;
    std::thread other([&] { otherId = GetCurrentThreadId(); });
    other.join();
    EXPECT_NE(otherId, 0u);
    EXPECT_NE(otherId, mainId);
}

TEST(PlatformThread, PriorityIsStoredAndChecked)
{
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    for (int priority : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_ABOVE_NORMAL,
                         THREAD_PRIORITY_TIME_CRITICAL}) {
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), priority));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
    }
    SetLastError(0);
    // 5 falls in the gap between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL
    // (15), so it is no valid level.
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The calling thread also runs the tests that follow, and the first check here expects it at
    // normal priority.
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    Worker worker;
    // Created suspended so that the thread cannot end before its priority is set and read back.
    HANDLE thread = CreateThread(nullptr, 0, &RunAndReturn, &worker, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(PlatformThread, CreateThreadRefusesBadArguments)
{
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
