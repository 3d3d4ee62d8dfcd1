// Asynchronous loads whose worker finishes before the loading call returns: every load function
// that queues a request must have counted the load step and recorded the request on its handle
// before a worker can take it, and must not touch the request once it is queued (a worker frees
// it when it is done). A queueing hook holds the loading call back until the worker has finished.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "../../unit/sound/SoundTestSupport.h"
#include "SpineTest.h"
#include "file/VqFile.h"
#include "graphics/VqGraphicsRecords.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqASyncLoadTestHooks.h"
#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

// What the queueing hook saw, for the type of handle the case loads.
struct HookRecord {
    int Type = 0;
    int Calls = 0;
    bool WorkerFinished = false;  // the queue was empty again before the loading call went on
    int NewestHandle = -1;        // the newest live handle of the type then
    int Loading = -2;             // Handle_IsAsyncLoading of it then
};
HookRecord g_hook;

// Serves the worker's main-thread calls until the queue is empty (the deadline only keeps a broken
// build from hanging), then notes the newest handle of the case's type and whether it still counts
// a pending load.
void WaitForTheWorker(int)
{
    if (!ASyncLoad_IsMainThread()) return;
    ++g_hook.Calls;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (ASyncLoad_GetRequestCount() != 0) {
        if (GetTickCount64() > deadline) return;
        ASyncLoad_ServeMainThreadCalls();
        Sleep(0);
    }
    g_hook.WorkerFinished = true;
    HANDLE_TYPE_MANAGER& manager = g_HandleTypeManagers[g_hook.Type];
    VQ_LOCK(&manager.Lock);
    g_hook.NewestHandle = manager.First.Next != &manager.Last ? manager.First.Next->Handle : -1;
    VQ_UNLOCK(&manager.Lock);
    g_hook.Loading = g_hook.NewestHandle >= 0 ? Handle_IsAsyncLoading(g_hook.NewestHandle) : -1;
}

void WriteFile(const char* name, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(name, "wb");
    ASSERT_NE(file, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// A 2x2 24-bit BMP.
std::vector<uint8_t> MakeBmp()
{
    std::vector<uint8_t> bmp(54 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bmp[at], &v, 2); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    put16(26, 1);
    put16(28, 24);
    put32(34, 16);
    for (size_t i = 54; i < bmp.size(); ++i) bmp[i] = static_cast<uint8_t>(i * 37);
    return bmp;
}

class AsyncLoadRaceTest : public SoftwareSpineTest {
protected:
    void SetUp() override
    {
        SoftwareSpineTest::SetUp();
        if (HasFatalFailure()) return;
        WriteFile("dot.bmp", MakeBmp());
        WriteFile("tone.wav", soundtest::PcmWave(1, 22050, std::vector<int16_t>(1100, 8000)));
        WriteFile("lines.txt", {'a', '\n', 'b', '\n'});
    }
    void TearDown() override
    {
        ASyncLoad_SetQueuedHookForTest(nullptr);
        System_SetAsyncLoadFlag(0);
        SoftwareSpineTest::TearDown();
    }
};

TEST_F(AsyncLoadRaceTest, EveryLoaderCountsItsStepBeforeAWorkerCanFinishIt)
{
    struct Case {
        const char* what;
        int type;
        std::function<int()> load;
        bool loads;  // false: the file is missing, the worker fails and deletes the handle
    };
    GRAPH_CREATE_SETTINGS blank{};
    blank.ColorBits = 32;
    blank.MipLevels = 1;
    const Case cases[] = {
        {"graph file", HANDLE_TYPE_GRAPH, [] { return LoadGraphFile("dot.bmp", 0); }, true},
        {"missing graph file", HANDLE_TYPE_GRAPH, [] { return LoadGraphFile("missing.bmp", 0); }, false},
        {"blank graph", HANDLE_TYPE_GRAPH, [&blank] { return CreateBlankGraph(&blank, 32, 16, 0, 1, nullptr); }, true},
        {"sound", HANDLETYPE_SOUND, [] { return LoadSoundFromFile("tone.wav", 1, -1); }, true},
        {"missing sound", HANDLETYPE_SOUND, [] { return LoadSoundFromFile("missing.wav", 1, -1); }, false},
        {"file", FILE_HANDLE_TYPE, [] { return OpenFileHandle("lines.txt", 0); }, true},
        {"missing file", FILE_HANDLE_TYPE, [] { return OpenFileHandle("missing.txt", 0); }, false},
        {"font", HANDLETYPE_FONT, [] { return CreateFontToHandle(nullptr, 20, -1, 2, -1, -1, 0, -1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_hook = HookRecord{};
        g_hook.Type = c.type;
        ASSERT_EQ(System_SetAsyncLoadFlag(1), 0);
        ASyncLoad_SetQueuedHookForTest(&WaitForTheWorker);
        const int handle = c.load();
        ASyncLoad_SetQueuedHookForTest(nullptr);
        System_SetAsyncLoadFlag(0);
        EXPECT_EQ(g_hook.Calls, 1) << "the load was not queued";
        if (!g_hook.WorkerFinished) {
            ADD_FAILURE() << "the worker never finished the request";
            continue;
        }
        if (!c.loads) {
            EXPECT_EQ(Handle_IsAsyncLoading(handle), -1) << "the failed load left a handle";
            continue;
        }
        EXPECT_EQ(g_hook.NewestHandle, handle);
        EXPECT_EQ(g_hook.Loading, 0) << "the finished load left the handle counted as loading";
        EXPECT_EQ(Handle_IsAsyncLoading(handle), 0);
        EXPECT_EQ(DeleteAnyHandle(handle), 0);
        EXPECT_EQ(ASyncLoad_GetRequestCount(), 0);
    }
}

}  // namespace
