// The run-time function table: loading once, emptying, missing libraries, and CoCreateInstance on
// the calling thread or, for a loading worker, on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "PlatformTest.h"
#include "SystemTestSupport.h"
#include "handle/VqASyncLoad.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"

using namespace ViRez;

namespace {

// Checks g_WinAPI, the process-wide table of Windows functions found at run time, and the calls
// made through it. Each test starts with the table unloaded, and the teardown loads it again for
// whatever runs next. The COM tests put a fake into the table's CoCreateInstance slot, which
// records its arguments and thread in g_lastCall. They reach it directly, through a prepared
// main-thread call, and from a loading worker whose call the main thread serves.
class WinApiTest : public testing::Test {
protected:
    void SetUp() override { WinAPI_UnloadFunctions(); }
    void TearDown() override
    {
        // The switches are reset first; otherwise the load below would still miss a library that
        // the test had disabled.
        PlatformTest::ResetModuleSwitches();
        WinAPI_UnloadFunctions();
        WinAPI_LoadFunctions();
    }
};

bool TableIsEmpty()
{
    // Static storage starts zeroed, so the byte comparison holds when every handle and pointer in
    // the table is null.
    static const WINAPI_FUNCTION_TABLE empty = {};
    return std::memcmp(&g_WinAPI, &empty, sizeof empty) == 0;
}

TEST_F(WinApiTest, LoadingTwiceLoadsEachLibraryOnce)
{
    WinAPI_LoadFunctions();
    HMODULE winmm = g_WinAPI.Winmm;
    // Without this check the comparison after the second load would also pass on two null handles.
    ASSERT_NE(winmm, nullptr);
    // A second load must not take another reference to the library, since the single unload below
    // would then leave winmm.dll in the process.
    WinAPI_LoadFunctions();
    EXPECT_EQ(g_WinAPI.Winmm, winmm);
    WinAPI_UnloadFunctions();
    // One load, one free: the library is gone and a second free is refused.
    EXPECT_EQ(GetModuleHandleW(u"winmm.dll"), nullptr);
    EXPECT_EQ(FreeLibrary(winmm), FALSE);
}

TEST_F(WinApiTest, UnloadingEmptiesTheTableAndLoadingFillsItAgain)
{
    WinAPI_LoadFunctions();
    ASSERT_FALSE(TableIsEmpty());
    WinAPI_UnloadFunctions();
    EXPECT_TRUE(TableIsEmpty());

    WinAPI_LoadFunctions();
    ASSERT_NE(g_WinAPI.Winmm, nullptr);
    ASSERT_NE(g_WinAPI.timeGetTimeFunc, nullptr);
    EXPECT_NE(g_WinAPI.timeBeginPeriodFunc, nullptr);
    EXPECT_NE(g_WinAPI.timeEndPeriodFunc, nullptr);
    EXPECT_NE(g_WinAPI.timeGetDevCapsFunc, nullptr);
    ASSERT_NE(g_WinAPI.GetModuleHandleWFunc, nullptr);
    // Calls through the loaded pointer, which shows that it works and is not merely non-null.
    EXPECT_EQ(g_WinAPI.GetModuleHandleWFunc(u"winmm.dll"), g_WinAPI.Winmm);
}

TEST_F(WinApiTest, AMissingLibraryLeavesItsHandleAndPointersNull)
{
    // The library has to be disabled before the load; the table is already empty from the setup.
    PlatformTest::SetModuleDisabled("winmm.dll", true);
    WinAPI_LoadFunctions();
    EXPECT_EQ(g_WinAPI.Winmm, nullptr);
    EXPECT_EQ(g_WinAPI.timeGetTimeFunc, nullptr);
    EXPECT_EQ(g_WinAPI.timeBeginPeriodFunc, nullptr);
    EXPECT_EQ(g_WinAPI.mciSendCommandWFunc, nullptr);
    EXPECT_NE(g_WinAPI.Kernel32, nullptr);
    EXPECT_EQ(WinAPI_EnsureWinmm(), 0);

    // Switched on again, a later load fills only what is missing.
    PlatformTest::SetModuleDisabled("winmm.dll", false);
    // Kept to show that filling in winmm leaves the libraries already loaded alone.
    HMODULE kernel32 = g_WinAPI.Kernel32;
    EXPECT_EQ(WinAPI_EnsureWinmm(), 1);
    EXPECT_NE(g_WinAPI.timeGetTimeFunc, nullptr);
    EXPECT_EQ(g_WinAPI.Kernel32, kernel32);
}

// ---- CoCreateInstance -------------------------------------------------------------------------

struct FakeComCall {
    GUID classId;
    GUID interfaceId;
    void* outer;
    DWORD context;
    void** object;
    DWORD threadId;
};
FakeComCall g_lastCall;
std::atomic<int> g_comCalls{0};

// Runs on whichever thread makes the call and notes its id. The result 0x00012345 is a success
// code other than 0, so a caller that reduced success to 0 would be noticed. The object handed out
// is the address of g_lastCall, which the tests can recognise.
HRESULT FakeCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, void** object)
{
    g_lastCall = {classId, interfaceId, static_cast<void*>(outer), context, object, GetCurrentThreadId()};
    ++g_comCalls;
    if (object != nullptr) *object = &g_lastCall;
    return 0x00012345;
}

// The two ids differ in every field, so swapping class and interface on the way cannot go
// unnoticed.
const GUID kClass = {0x89ABCDEF, 0x1234, 0xFEDC, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const GUID kInterface = {0xF0E1D2C3, 0xB4A5, 0x9687, {0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F}};

bool SameGuid(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Loads the real table before a test replaces its one slot, and clears that slot before the base
// teardown reloads the table, so the fake does not outlive the test.
class CoCreateTest : public WinApiTest {
protected:
    void SetUp() override
    {
        WinApiTest::SetUp();
        WinAPI_LoadFunctions();
        g_comCalls = 0;
    }
    void TearDown() override
    {
        g_WinAPI.CoCreateInstanceFunc = nullptr;
        WinApiTest::TearDown();
    }
};

TEST_F(CoCreateTest, WithoutComTheCallFailsAndClearsTheObject)
{
    g_WinAPI.CoCreateInstanceFunc = nullptr;
    // Points at itself to start out non-null; otherwise the clearing by the failed call could not
    // be seen.
    void* object = &object;
    EXPECT_EQ(WinAPI_CoCreateInstance(kClass, nullptr, 1, kInterface, &object, 0), E_FAIL);
    EXPECT_EQ(object, nullptr);
}

TEST_F(CoCreateTest, OnTheCallingThreadThroughTheTable)
{
    g_WinAPI.CoCreateInstanceFunc = &FakeCoCreateInstance;
    void* object = nullptr;
    // Just an address to pass along: the fake records the outer pointer and does not use it.
    int outer = 0;
    EXPECT_EQ(WinAPI_CoCreateInstance(kClass, &outer, 0x17, kInterface, &object, 0), 0x00012345);
    EXPECT_EQ(g_comCalls.load(), 1);
    EXPECT_TRUE(SameGuid(g_lastCall.classId, kClass));
    EXPECT_TRUE(SameGuid(g_lastCall.interfaceId, kInterface));
    EXPECT_EQ(g_lastCall.outer, &outer);
    EXPECT_EQ(g_lastCall.context, 0x17u);
    EXPECT_EQ(object, &g_lastCall);
}

TEST_F(CoCreateTest, MainThreadCallCarriesEveryArgument)
{
    g_WinAPI.CoCreateInstanceFunc = &FakeCoCreateInstance;
    MAIN_THREAD_CALL call;
    void* object = nullptr;
    int outer = 0;
    // All 32 bits of the context are set, so a narrower field in the stored call would lose some
    // of them.
    WinAPI_BuildCoCreateInstanceCall(&call, kClass, &outer, 0xFFFFFFFF, kInterface, &object);
    // Runs the prepared call right here, without a worker: the function gets the call itself and
    // takes its arguments from there.
    EXPECT_EQ(call.Function(&call), 0x00012345);
    EXPECT_TRUE(SameGuid(g_lastCall.classId, kClass));
    EXPECT_TRUE(SameGuid(g_lastCall.interfaceId, kInterface));
    EXPECT_EQ(g_lastCall.outer, &outer);
    EXPECT_EQ(g_lastCall.context, 0xFFFFFFFFu);
    EXPECT_EQ(object, &g_lastCall);
}

std::atomic<int> g_workerResult{0};
std::atomic<int> g_workerDone{0};
void* g_workerObject = nullptr;

// Runs on a loading worker; the final 1 asks for the creation to happen on the main thread. The
// done flag is set last, so a thread that sees it can read the result and the object.
int CreateOnMainThread(ASYNC_REQUEST*)
{
    g_workerResult = WinAPI_CoCreateInstance(kClass, nullptr, 4, kInterface, &g_workerObject, 1);
    g_workerDone = 1;
    return 0;
}

TEST_F(CoCreateTest, AWorkersCallRunsOnTheMainThread)
{
    g_WinAPI.CoCreateInstanceFunc = &FakeCoCreateInstance;
    // Names the test's own thread as the main thread, which is why it has to serve the calls in
    // the loop below.
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(4), 0);
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(0);
    ASSERT_NE(request, nullptr);
    request->Callback = &CreateOnMainThread;
    ASSERT_GE(ASyncLoad_AddRequest(request), 0);
    // The worker needs its call served before it can finish, so this thread keeps serving. The
    // limit of 10000 rounds, each with a 1 ms sleep, turns a call that never completes into a
    // failed check instead of a hang.
    for (int i = 0; i < 10000 && g_workerDone == 0; ++i) {
        ASyncLoad_ServeMainThreadCalls();
        Sleep(1);
    }
    ASyncLoad_StopWorkers();
    ASyncLoad_Terminate();
    ASSERT_EQ(g_workerDone.load(), 1);
    EXPECT_EQ(g_workerResult.load(), 0x00012345);
    // The proof that the creation ran here and not on the worker that asked for it.
    EXPECT_EQ(g_lastCall.threadId, GetCurrentThreadId());
    EXPECT_TRUE(SameGuid(g_lastCall.classId, kClass));
    EXPECT_EQ(g_workerObject, &g_lastCall);
}

TEST_F(CoCreateTest, AskingForTheMainThreadFromTheMainThreadIsFatal)
{
    // This style runs the test program anew for the child process, so the child does not inherit a
    // copy of threads already running.
    SystemTestSupport::DeathTestStyle style("threadsafe");
    // The child reaches the exit with 0 only if the call returns, and that code fails the test;
    // the fatal path has to end with 255.
    EXPECT_EXIT(
        {
            EnableLogFile(0);  // no log file in the test's folder
            ASyncLoad_Initialize(GetCurrentThreadId());
            void* object = nullptr;
            WinAPI_CoCreateInstance(kClass, nullptr, 1, kInterface, &object, 1);
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "");
}

} // namespace
