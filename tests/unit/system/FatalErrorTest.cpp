// The fatal-error exit: the message reaches the log and the process ends with -1, also when it is
// raised on another thread than the main thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "SystemTestSupport.h"
#include "memory/VqHeap.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"

using namespace ViRez;
using SystemTestSupport::LogText;

namespace {

// ExitProcess(0xFFFFFFFF) as the platform reports it.
const auto kFatalExit = testing::ExitedWithCode(255);

// The child is forked where the test stands, so that it writes its log into this test's folder.
class FatalErrorTest : public SystemTestSupport::LogFolderTest {
protected:
    FatalErrorTest() : LogFolderTest(100) {}
    SystemTestSupport::DeathTestStyle style_{"fast"};
};

TEST_F(FatalErrorTest, LogsTheMessageAndEndsTheProcess)
{
    EXPECT_EXIT(System_FatalError(u"cannot go on"), kFatalExit, "");
    EXPECT_EQ(LogText(), u"0:cannot go on\r\n");
}

TEST_F(FatalErrorTest, MessagesOfAnyLengthAreLoggedWhole)
{
    // 400 units fit the stack buffer, 600 and 5000 take a heap block.
    for (int length : {400, 600, 5000}) {
        SCOPED_TRACE(length);
        Log_CloseFile();
        const std::u16string message(length, u'm');
        EXPECT_EXIT(System_FatalError(message.c_str()), kFatalExit, "");
        EXPECT_EQ(LogText(), u"0:" + message + u"\r\n");
    }
}

// A message whose length and 16 more units pass the 512 units of the stack buffer takes a heap
// block of twice its length and 32 bytes; one unit less stays on the stack. An allocation of that
// size is logged with the file that made it.
TEST_F(FatalErrorTest, AMessageTakesAHeapBlockOnlyPastTheStackBuffer)
{
    const struct {
        int length;
        bool heap;
    } cases[] = {{496, false}, {497, true}, {600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Log_CloseFile();
        const std::u16string message(static_cast<size_t>(c.length), u'h');
        const int blockSize = c.length * 2 + 32;
        EXPECT_EXIT(
            {
                Memory_SetDebugSwitches(0, 0, 0, blockSize);
                System_FatalError(message.c_str());
            },
            kFatalExit, "");
        const std::u16string log = LogText();
        EXPECT_EQ(log.find(u"mem alloc") != std::u16string::npos && log.find(u"SystemWinTime.cpp") != std::u16string::npos,
                  c.heap);
        EXPECT_NE(log.find(message), std::u16string::npos);
    }
}

// A message past the stack buffer whose heap block cannot be had still ends the process: callers
// raise the exit where they cannot go on (a mask screen's image or a texture that was not made is
// used right after it), so it must not come back to them. The failed allocation dumps the heaps.
TEST_F(FatalErrorTest, EndsTheProcessWhenItsTextBlockCannotBeAllocated)
{
    const std::u16string message(600, u'o');
    EXPECT_EXIT(
        {
            Memory_Terminate();
            Memory_Initialize();
            Memory_GetHeap(0)->SystemAlloc = [](void*, HEAP_SYSTEM_MEMORY*, size_t) { return -1; };
            System_FatalError(message.c_str());
        },
        kFatalExit, "");
    EXPECT_NE(LogText().find(u"Alloc memory dump"), std::u16string::npos);
}

TEST_F(FatalErrorTest, FormattedAndEmptyMessages)
{
    EXPECT_EXIT(System_FatalErrorF(u"code %d at %s", 42, u"here"), kFatalExit, "");
    EXPECT_EQ(LogText(), u"0:code 42 at here\r\n");
    Log_CloseFile();
    EXPECT_EXIT(System_FatalError(nullptr), kFatalExit, "");
    EXPECT_EQ(LogText(), u"0:\r\n");
}

TEST_F(FatalErrorTest, EndsTheProcessWithTheLogSwitchedOff)
{
    EnableLogFile(0);
    EXPECT_EXIT(System_FatalError(u"quiet"), kFatalExit, "");
    EXPECT_FALSE(std::filesystem::exists("Log.txt"));
}

TEST_F(FatalErrorTest, OnAWorkerThreadEndsTheProcessAtOnce)
{
    // The worker's fatal error must end the process by itself; the main thread gives it ten
    // seconds and would then end with another code.
    EXPECT_EXIT(
        {
            std::thread worker([] { System_FatalError(u"worker failed"); });
            worker.detach();
            for (int i = 0; i < 1000; ++i) Sleep(10);
            std::_Exit(99);
        },
        kFatalExit, "");
    EXPECT_EQ(LogText(), u"0:worker failed\r\n");
}

TEST(MainThreadTest, OnlyTheLoadingThreadIsTheMainThreadWhileTheLoaderIsDown)
{
    EXPECT_EQ(System_IsMainThread(), 1);
    int onWorker = -1;
    std::thread([&] { onWorker = System_IsMainThread(); }).join();
    EXPECT_EQ(onWorker, 0);
}

} // namespace
