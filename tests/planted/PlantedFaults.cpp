// Faults planted on purpose, one per case, for check-planted-faults.py: races of the program's own
// threads on its own lock, condition variable and variable (reported by ThreadSanitizer under the
// project's suppressions), and children that end with a sanitizer's report where their parent
// expects them to fail, so that only the report shows the fault. Never run by themselves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <thread>

#include "PlatformWin32.h"
#include "SelfRunSupport.h"
#include "core/DisplayLibraries.h"

namespace {

// The first thread's work is done before the second one acts, in time but with nothing that
// orders the two for the sanitizer (a relaxed flag): each race is reported on every run.
template <typename First, typename Second>
void OneAfterTheOther(First first, Second second)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        first();
        done.store(true, std::memory_order_relaxed);
    });
    while (!done.load(std::memory_order_relaxed)) std::this_thread::yield();
    second();
    thread.join();
}

int g_shared = 0;

void WriteShared(int value) { g_shared = value; }

// A read 8 bytes past a block of 8.
int ReadPastABlock()
{
    volatile int past = 8;
    char* block = new char[8]();
    const int value = block[past];
    delete[] block;
    return value;
}

// A shift of a 32-bit value by 40.
int ShiftTooFar()
{
    volatile int by = 40;
    volatile int one = 1;
    return one << by;
}

}  // namespace

TEST(PlantedFault, ALockIsDestroyedRightAfterAnotherThreadReleasedIt)
{
    // The suppressions in force are the platform's own (they are linked with this object).
    EXPECT_FALSE(platform::DisplayDriverThreadRunning());
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    OneAfterTheOther(
        [&] {
            EnterCriticalSection(&section);
            LeaveCriticalSection(&section);
        },
        [&] { DeleteCriticalSection(&section); });
}

TEST(PlantedFault, AConditionVariableIsDestroyedRightAfterAnotherThreadSignalledIt)
{
    auto* condition = new std::condition_variable;
    OneAfterTheOther([&] { condition->notify_one(); }, [&] { delete condition; });
}

TEST(PlantedFault, TwoThreadsWriteOneVariable)
{
    OneAfterTheOther([] { WriteShared(1); }, [] { WriteShared(2); });
}

// A child that ends in error, as its parent expects; the error is a sanitizer's report.
TEST(PlantedFault, AStartedChildReadsPastABlock)
{
    const SelfRunEnded ended = RunSelf("PlantedChild.ReadsPastABlock", "VQ_PLANTED_CHILD=1");
    EXPECT_NE(ended.code, 0);
}

TEST(PlantedFault, ADeathTestsChildReadsPastABlock)
{
    EXPECT_DEATH(ReadPastABlock(), "");
}

TEST(PlantedFault, AProgramAScriptStartsShiftsTooFar)
{
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string("sh -c '\"") + self +
                                "\" --gtest_filter=PlantedChild.ShiftsTooFar >/dev/null 2>&1; exit 0'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// The children's own faults.
TEST(PlantedChild, ReadsPastABlock) { EXPECT_GE(ReadPastABlock(), 0); }

TEST(PlantedChild, ShiftsTooFar) { EXPECT_NE(ShiftTooFar(), 12345); }
