// The Direct3D 9 call layer on the recording fake: the Direct3D object, wrappers without a
// device, the special results, the multisample search and calls from a loading worker.
#include <gtest/gtest.h>

#include <atomic>

#include "D3D9BackEndTestSupport.h"
#include "LoadingWorkerSupport.h"
#include "PlatformTest.h"
#include "handle/VqASyncLoad.h"

using namespace ViRez;

namespace {

class D3D9LayerApiTest : public D3D9FakeTest {};

TEST_F(D3D9LayerApiTest, AMissingDllOrExportFailsWithItsLine)
{
    PlatformTest::SetModuleDisabled("d3d9.dll", true);
    EXPECT_EQ(D3D9API_LoadDLL(), -1);
    EXPECT_TRUE(Logged(u"d3d9.dll の読み込みに失敗しました\n"));
    PlatformTest::ResetModuleSwitches();
    // No module: the plain export cannot be found either.
    EXPECT_EQ(D3D9API_CreateDirect3D(), -1);
    EXPECT_TRUE(Logged(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n"));
}

TEST_F(D3D9LayerApiTest, BufferCreationsAnswerZeroOrMinusOneAndNeedADevice)
{
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    EXPECT_EQ(D3D9API_Device_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_MANAGED, &vertices, 0), -1);
    EXPECT_EQ(D3D9API_Device_CreateIndexBuffer_AnyThread(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, 0), -1);
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    UseDevice();
    EXPECT_EQ(D3D9API_Device_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_MANAGED, &vertices, 0), 0);
    FakeD3D9::g_Results["CreateVertexBuffer"] = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_EQ(D3D9API_Device_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_MANAGED, &vertices, 0), -1);
    FakeD3D9::g_Results["CreateVertexBuffer"] = 1;  // a success code other than S_OK is no success here
    EXPECT_EQ(D3D9API_Device_CreateVertexBuffer_AnyThread(64, 0, 0, D3DPOOL_MANAGED, &vertices, 0), -1);
    const auto calls = FakeD3D9::Calls("CreateVertexBuffer");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Args.back(), "null");  // no shared handle
}

TEST_F(D3D9LayerApiTest, TestCooperativeLevelAnswersOneForEitherLostState)
{
    UseDevice();
    EXPECT_EQ(D3D9API_Device_TestCooperativeLevel(), 0);
    FakeD3D9::g_NextResults["TestCooperativeLevel"] = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    EXPECT_EQ(D3D9API_Device_TestCooperativeLevel(), 1);
    EXPECT_EQ(D3D9API_Device_TestCooperativeLevel(), 1);
    EXPECT_EQ(D3D9API_Device_TestCooperativeLevel(), 0);
}

TEST_F(D3D9LayerApiTest, MultiSampleSearch)
{
    UseDirect3D(false);
    struct Case {
        int asked;
        DWORD quality;
        int noFallback;
        int maxType;
        DWORD levels;
        int result, type;
        DWORD resultQuality;
        int checks;
    };
    const Case cases[] = {
        {0, 5, 0, 8, 4, 0, 0, 0, 1},   // type 0: one colour check, quality 0
        {4, 9, 0, 8, 4, 0, 4, 3, 2},   // quality clamped to levels - 1
        {4, 1, 0, 8, 4, 0, 4, 1, 2},   // a quality below the limit stays
        {8, 2, 0, 2, 3, 0, 2, 2, 8},   // lowered until accepted (7 colour checks, 1 depth)
        {4, 3, 1, 2, 3, -1, 4, 0, 1},  // no fall-back: -1 at the first refusal
        {3, 7, 0, 8, 0, 0, 3, 0, 2},   // accepted with 0 levels: quality 0, not 0xFFFFFFFF
        {2, 1, 0, 0, 0, 0, 0, 0, 2},   // nothing accepted: type 0, quality 0
    };
    for (const Case& c : cases) {
        FakeD3D9::g_Log.clear();
        FakeD3D9::g_MaxMultiSample = c.maxType;
        FakeD3D9::g_MultiSampleLevels = c.levels;
        D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(c.asked);
        DWORD quality = c.quality;
        EXPECT_EQ(D3D9API_FindSupportedMultiSample(D3DFMT_X8R8G8B8, &type, &quality, c.noFallback), c.result)
            << c.asked;
        EXPECT_EQ(static_cast<int>(type), c.type) << c.asked;
        EXPECT_EQ(quality, c.resultQuality) << c.asked;
        EXPECT_EQ(FakeD3D9::Count("CheckDeviceMultiSampleType"), c.checks) << c.asked;
    }
}

// A loading worker's calls run on the main thread and return the method's result.
std::atomic<long> g_fillResult{0};
std::atomic<int> g_created{-2};
std::atomic<int> g_searched{-2};
std::atomic<int> g_workerDone{0};

int CallOnWorker(ASYNC_REQUEST*)
{
    g_fillResult = D3D9API_Device_ColorFill_AnyThread(nullptr, nullptr, 0xFF00FF00u, 1);
    IDirect3DVertexBuffer9* buffer = nullptr;
    g_created = D3D9API_Device_CreateVertexBuffer_AnyThread(32, 0, 0, D3DPOOL_MANAGED, &buffer, 1);
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_4_SAMPLES;
    DWORD quality = 9;
    g_searched = D3D9API_FindSupportedMultiSample_AnyThread(D3DFMT_X8R8G8B8, &type, &quality, 0, 1) == 0 &&
                         type == D3DMULTISAMPLE_2_SAMPLES && quality == 2
                     ? 0
                     : -1;
    g_workerDone = 1;
    return 0;
}

TEST_F(D3D9LayerApiTest, ALoadingWorkerCallRunsOnTheMainThreadWithItsResult)
{
    UseDevice();
    FakeD3D9::g_MaxMultiSample = 2;
    FakeD3D9::g_MultiSampleLevels = 3;
    FakeD3D9::g_Results["ColorFill"] = D3DERR_INVALIDCALL;
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    g_workerDone = 0;
    EXPECT_TRUE(RunOnLoadingWorker(&CallOnWorker, [] { return g_workerDone.load() == 1; }));
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    ASyncLoad_Terminate();
    EXPECT_EQ(g_fillResult.load(), D3DERR_INVALIDCALL);
    EXPECT_EQ(g_created.load(), 0);
    EXPECT_EQ(g_searched.load(), 0);
    const auto fills = FakeD3D9::Calls("ColorFill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Args[2], std::to_string(0xFF00FF00u));
    ASSERT_FALSE(FakeD3D9::g_Log.empty());
    for (const FakeD3D9::Call& call : FakeD3D9::g_Log) EXPECT_EQ(call.Thread, GetCurrentThreadId()) << call.Name;
}

}  // namespace
