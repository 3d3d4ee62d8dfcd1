/*
 * Checks a recursive lock that records its latest entry, and a library thread that starts
 * suspended and has to be woken. The lock tests enter and leave from the test's thread or a
 * short-lived helper, then read file, line and thread id straight from the lock. The thread tests
 * pass a Job on the test's stack to the spawned thread as an integer, and the two sides talk
 * through its atomics. A test ends by setting release and waiting on the thread handle, because
 * the Job must outlive the thread that uses it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "PlatformWin32.h"
#include "handle/VqThread.h"

using namespace ViRez;

namespace {

// Polls until the condition holds; fails after a long time (only reached when something hangs).
template <typename Condition>
bool WaitFor(Condition condition)
{
    // The condition is tested before the clock, so one that already holds returns at once without
    // sleeping. The limit is 10000 ms.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(1);
    }
    return true;
}

// The question has to be put from a second thread: a critical section lets its owner enter again,
// so a try on the calling thread would succeed even while the lock is held. A successful try is
// left at once, and because it goes past Thread_EnterLock the recorded file and line stay as they
// were.
bool HeldByAnotherThread(TRACED_LOCK* lock)
{
    bool entered = false;
    std::thread([&] {
        entered = TryEnterCriticalSection(&lock->CriticalSection) != FALSE;
        if (entered) LeaveCriticalSection(&lock->CriticalSection);
    }).join();
    return !entered;
}

TEST(TracedLock, RecordsTheLatestEntryAndIsRecursive)
{
    TRACED_LOCK lock;
    Thread_InitLock(&lock);
    EXPECT_STREQ(lock.File, "");
    Thread_EnterLock(&lock, "first.cpp", 10);
    Thread_EnterLock(&lock, "second.cpp", 20);
    EXPECT_STREQ(lock.File, "second.cpp");
    EXPECT_EQ(lock.Line, 20);
    EXPECT_EQ(lock.ThreadId, GetCurrentThreadId());
    // This undoes one of the two entries, so the thread still owns the lock until the second
    // leave.
    Thread_LeaveLock(&lock);
    EXPECT_TRUE(HeldByAnotherThread(&lock));
    Thread_LeaveLock(&lock);
    EXPECT_FALSE(HeldByAnotherThread(&lock));
    // The record describes the most recent entry after the lock is left.
    EXPECT_STREQ(lock.File, "second.cpp");
    EXPECT_EQ(lock.Line, 20);

    // A path of 600 characters is kept as its first 511; a null path as an empty one.
    const std::string longPath(600, 'p');
    // The macro supplies the place of its use, so the recorded path must equal __FILE__ of this
    // test.
    VQ_LOCK(&lock);
    EXPECT_STREQ(lock.File, __FILE__);
    VQ_UNLOCK(&lock);
    Thread_EnterLock(&lock, longPath.c_str(), 7);
    EXPECT_EQ(std::string(lock.File), longPath.substr(0, 511));
    Thread_LeaveLock(&lock);
    Thread_EnterLock(&lock, nullptr, 8);
    EXPECT_STREQ(lock.File, "");
    Thread_LeaveLock(&lock);
    // The path is copied at every entry: a caller's buffer that now holds another path is read anew.
    char path[32] = "built/first/path.cpp";
    Thread_EnterLock(&lock, path, 9);
    Thread_LeaveLock(&lock);
    std::snprintf(path, sizeof path, "other.cpp");
    Thread_EnterLock(&lock, path, 10);
    EXPECT_STREQ(lock.File, "other.cpp");
    Thread_LeaveLock(&lock);
    Thread_DeleteLock(&lock);
}

TEST(TracedLock, EntryFromAnotherThreadIsRecorded)
{
    TRACED_LOCK lock;
    Thread_InitLock(&lock);
    std::atomic<DWORD> otherId{0};
    std::thread([&] {
        otherId = GetCurrentThreadId();
        Thread_EnterLock(&lock, "worker.cpp", 99);
        Thread_LeaveLock(&lock);
    }).join();
    // The join comes first, so the record is read when the worker has finished, and its id must
    // outlast both the leave and the thread.
    EXPECT_EQ(lock.ThreadId, otherId.load());
    EXPECT_NE(lock.ThreadId, GetCurrentThreadId());
    EXPECT_STREQ(lock.File, "worker.cpp");
    Thread_DeleteLock(&lock);
}

// Shared by the test and the spawned thread, hence the atomics. runs marks progress: 1 once the
// entry function has started, 2 once it has come back from suspending itself.
struct Job {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    std::atomic<bool> suspendAgain{false};
    std::atomic<bool> done{false};
};

// suspendAgain is read once, right after the first count, so a test must set it before the first
// wake. The thread then loops until release is set, which keeps it alive and running while the
// test looks at it.
void JobEntry(THREAD_RECORD*, intptr_t data)
{
    auto* job = reinterpret_cast<Job*>(data);
    job->runs++;
    if (job->suspendAgain) {
        Thread_SuspendSelf();
        job->runs++;
    }
    while (!job->release) Thread_SleepMs(1);
    job->done = true;
}

// Wakes a spawned thread the way its owner does: again until it reports the thread was suspended.
bool WakeWhenSuspended(THREAD_RECORD* record)
{
    // A single wake is not enough: the thread may have raised runs to 1 and not yet reached its
    // own suspension. A wake that comes too early returns 0, and the thread would then suspend
    // with nobody left to wake it.
    return WaitFor([&] { return Thread_Wake(record) == 1; });
}

TEST(LibraryThread, StartsSuspendedAndRunsOnceWoken)
{
    Job job;
    THREAD_RECORD record{};
    ASSERT_EQ(Thread_Spawn(&record, JobEntry, reinterpret_cast<intptr_t>(&job)), 0);
    EXPECT_EQ(Thread_HasHandle(&record), 1);
    EXPECT_NE(record.ThreadId, 0u);
    // Gives a thread that was wrongly started running the time to show itself in runs.
    Sleep(20);
    EXPECT_EQ(job.runs, 0) << "the entry ran before the thread was woken";

    ASSERT_TRUE(WakeWhenSuspended(&record));
    ASSERT_TRUE(WaitFor([&] { return job.runs == 1; }));
    EXPECT_EQ(Thread_Wake(&record), 0) << "a running thread was reported as suspended";

    job.release = true;
    ASSERT_EQ(WaitForSingleObject(record.ThreadHandle, 10000), WAIT_OBJECT_0);
    // Starts at 1 so that the 0 expected below must come from the call.
    DWORD exitCode = 1;
    ASSERT_TRUE(GetExitCodeThread(record.ThreadHandle, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(job.done);
    EXPECT_NE(Thread_CloseHandle(&record), 0);
    EXPECT_EQ(Thread_HasHandle(&record), 0);
}

TEST(LibraryThread, SuspendsItselfAgainAndPriorityCodes)
{
    Job job;
    job.suspendAgain = true;
    THREAD_RECORD record{};
    ASSERT_EQ(Thread_Spawn(&record, JobEntry, reinterpret_cast<intptr_t>(&job)), 0);

    struct Case {
        int code, expected;
    } const cases[] = {{0, THREAD_PRIORITY_LOWEST}, {3, THREAD_PRIORITY_HIGHEST}, {2, THREAD_PRIORITY_NORMAL},
                       {1, THREAD_PRIORITY_BELOW_NORMAL}, {4, THREAD_PRIORITY_BELOW_NORMAL}, {-1, THREAD_PRIORITY_BELOW_NORMAL}};
    // The thread is still suspended here, so its priority is set before its entry function runs.
    // Codes 0, 2 and 3 have levels of their own; 1 and the values outside 0 to 3 end up below
    // normal.
    for (const Case& c : cases) {
        Thread_ApplyPriorityCode(&record, c.code);
        EXPECT_EQ(GetThreadPriority(record.ThreadHandle), c.expected) << "code " << c.code;
    }

    ASSERT_TRUE(WakeWhenSuspended(&record));
    ASSERT_TRUE(WaitFor([&] { return job.runs == 1; }));
    ASSERT_TRUE(WakeWhenSuspended(&record));  // suspended by its entry function
    ASSERT_TRUE(WaitFor([&] { return job.runs == 2; }));
    job.release = true;
    ASSERT_EQ(WaitForSingleObject(record.ThreadHandle, 10000), WAIT_OBJECT_0);
    Thread_CloseHandle(&record);
}

} // namespace
