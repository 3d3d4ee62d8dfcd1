// The Direct3D 11 call layer: loading and device creation with their log lines, balanced object
// counts, the count dump, the multisample search and calls from a loading worker.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "D3D11LibraryTestSupport.h"
#include "PlatformD3D11Test.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "handle/VqASyncLoad.h"

using namespace ViRez;

namespace {

// Exercises the calls that load the Direct3D 11 and DXGI libraries, make the device and create or
// release objects, and holds the results against the shared state in g_D3D11Api and the text of
// the log. A test that needs a device gets it from StartLayer, or loads d3d11.dll, then dxgi.dll,
// and makes the factory before the device; EndLayer takes it all down. The object counters are
// global, so tests that create objects compare them with a value read beforehand. In the last test
// a loading worker makes the calls and passes its outcome back through file-level variables.
class D3D11ApiTest : public D3D11LayerTest {};

TEST_F(D3D11ApiTest, StartLogsEachStepAndEndLeavesNothingCounted)
{
    ASSERT_EQ(StartLayer(), 0);
    EXPECT_EQ(D3D11API_Device_IsCreated(), 1);
    EXPECT_EQ(g_D3D11DeviceCaps.FeatureLevel, D3D_FEATURE_LEVEL_11_0);
    EXPECT_NE(g_D3D11Api.DxgiDevice, nullptr);
    const std::u16string log = Log();
    for (const char16_t* line : {u"d3d11.dll の読み込み.... 成功", u"dxgi.dll の読み込み.... 成功",
                                 u"API CreateDXGIFactory のアドレスを取得します.... 成功",
                                 u"IDXGIFactory を作成します.... 成功", u"IDXGIAdapter を取得します.... 成功",
                                 u"Direct3D 11 FeatureLevel 11_0 以上を対象とします",
                                 u"ID3D11Device オブジェクトを取得します.... 成功",
                                 u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました"})
        EXPECT_NE(log.find(line), std::u16string::npos);

    // Taken after the start, so whatever the start itself counted drops out of the comparisons
    // below.
    const D3D11API_OBJECT_COUNT before = g_D3D11Api.ObjectCount;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &texture), S_OK);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before.Texture2D + 1);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateShaderResourceView(texture, nullptr, &view), S_OK);
    EXPECT_EQ(g_D3D11Api.ObjectCount.ShaderResourceView, before.ShaderResourceView + 1);
    // A failed creation counts nothing.
    D3D11Test::FailNextCreation();
    ID3D11Texture2D* failed = nullptr;
    EXPECT_NE(D3D11API_Device_CreateTexture2D(&desc, nullptr, &failed), S_OK);
    // Still one more than before: the first texture is alive and counted, the refused one added
    // nothing.
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before.Texture2D + 1);
    // The counts go down inside these release calls. A plain COM Release on the object would free
    // it but leave its counter one too high.
    D3D11API_ShaderResourceView_Release(view);
    D3D11API_Texture2D_Release(texture);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before.Texture2D);
    EXPECT_EQ(g_D3D11Api.ObjectCount.ShaderResourceView, before.ShaderResourceView);

    EndLayer();
    EXPECT_EQ(g_D3D11Api.Device, nullptr);
    EXPECT_EQ(g_D3D11Api.Factory, nullptr);
    EXPECT_EQ(g_D3D11Api.D3D11Module, nullptr);
    EXPECT_EQ(g_D3D11Api.DxgiModule, nullptr);
    // Asks the test device rather than the layer's own counters, so a texture that was never
    // counted would show up here too.
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D"), 0);
}

// The buffer comes from the swap chain and not from a texture creation call, yet it is given back
// with the ordinary texture release, which counts down. GetBuffer therefore has to count it up, or
// the counter would end one below its start.
TEST_F(D3D11ApiTest, SwapChainBufferBalancesTheTextureCounter)
{
    ASSERT_EQ(StartLayer(), 0);
    TestWindow window(320, 240);
    ASSERT_NE(window.Handle(), nullptr);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = 320;
    desc.BufferDesc.Height = 240;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window.Handle();
    desc.Windowed = TRUE;
    IDXGISwapChain* swapChain = nullptr;
    ASSERT_EQ(D3D11API_DXGIFactory_CreateSwapChain(&desc, &swapChain), S_OK);
    // Read after the swap chain exists, so only the GetBuffer call can make the difference of one.
    const int before = g_D3D11Api.ObjectCount.Texture2D;
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(D3D11API_DXGISwapChain_GetBuffer(swapChain, 0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)),
              S_OK);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before + 1);
    D3D11API_Texture2D_Release(buffer);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before);
    D3D11API_Object_Release(swapChain);
    EndLayer();
}

// Needs no device, since the dump works from the counters alone. The test writes its own numbers
// into the global record and puts the saved ones back at the end; only EXPECTs stand in between,
// so a failed check does not skip the restore.
TEST_F(D3D11ApiTest, DumpPrintsPositiveCountersAndTheirSum)
{
    const D3D11API_OBJECT_COUNT saved = g_D3D11Api.ObjectCount;
    g_D3D11Api.ObjectCount = D3D11API_OBJECT_COUNT{};
    EXPECT_EQ(D3D11API_DumpObjectCount(), 0);
    std::u16string log = Log();
    EXPECT_NE(log.find(u"Direct3D11 のオブジェクト数を出力"), std::u16string::npos);
    EXPECT_NE(log.find(u"Direct3D11 のオブジェクト合計数 : 0"), std::u16string::npos);
    // No line for a counter at 0. The heading and the total say "Direct3D11", which does not
    // contain "ID3D11", so this search can only hit an object's line. It has to come before the
    // second dump writes such lines.
    EXPECT_EQ(log.find(u"ID3D11"), std::u16string::npos);

    // A counter below 0 (released without being counted) is neither shown nor summed.
    g_D3D11Api.ObjectCount.Buffer = 2;
    g_D3D11Api.ObjectCount.SamplerState = 3;
    g_D3D11Api.ObjectCount.PixelShader = -1;
    EXPECT_EQ(D3D11API_DumpObjectCount(), 0);
    log = Log();
    EXPECT_NE(log.find(u"ID3D11Buffer : 2"), std::u16string::npos);
    EXPECT_NE(log.find(u"ID3D11SamplerState : 3"), std::u16string::npos);
    EXPECT_EQ(log.find(u"ID3D11PixelShader"), std::u16string::npos);
    // 2 + 3 = 5; with the -1 summed as well it would read 4.
    EXPECT_NE(log.find(u"Direct3D11 のオブジェクト合計数 : 5"), std::u16string::npos);
    g_D3D11Api.ObjectCount = saved;
}

// The libraries load in the order d3d11.dll, dxgi.dll, and a failure of the second undoes the
// first, so a caller that gets -1 has no module left to free.
TEST_F(D3D11ApiTest, MissingDxgiUnloadsD3D11Too)
{
    PlatformTest::SetModuleDisabled("dxgi.dll", true);
    EXPECT_EQ(D3D11API_LoadDLL(), 0);
    EXPECT_EQ(D3D11API_LoadDXGIDLL(), -1);
    PlatformTest::ResetModuleSwitches();
    EXPECT_EQ(g_D3D11Api.D3D11Module, nullptr);
    EXPECT_EQ(g_D3D11Api.DxgiModule, nullptr);
    EXPECT_NE(Log().find(u"dxgi.dll の読み込み.... 失敗"), std::u16string::npos);
    EXPECT_EQ(D3D11API_CreateDevice(), -1);  // nothing loaded: no device, no log line
}

// Loads the libraries and makes the factory by hand, because StartLayer would create the device as
// well. The one factory then serves both cases: the failed creation must leave it in place for the
// next attempt.
TEST_F(D3D11ApiTest, DeviceFailuresReleaseWhatWasObtainedButKeepTheFactory)
{
    ASSERT_EQ(D3D11API_LoadDLL(), 0);
    ASSERT_EQ(D3D11API_LoadDXGIDLL(), 0);
    ASSERT_EQ(D3D11API_CreateDXGIFactory(), 0);
    // A failed creation; then a minimum at 10_0, which takes four levels.
    struct Case {
        int minimum;
        bool fails;
        bool injectFailure;
    } cases[] = {{0, true, true}, {D3D_FEATURE_LEVEL_10_0, false, false}};
    for (const Case& c : cases) {
        g_D3D11MinimumFeatureLevel = c.minimum;
        if (c.injectFailure) D3D11Test::FailNextCreation();
        EXPECT_EQ(D3D11API_CreateDevice(), c.fails ? -1 : 0) << c.minimum;
        // Device and adapter go together: both null after a failure, both set after a success.
        EXPECT_EQ(g_D3D11Api.Device == nullptr, c.fails);
        EXPECT_EQ(g_D3D11Api.Adapter == nullptr, c.fails);
        EXPECT_NE(g_D3D11Api.Factory, nullptr);
        if (!c.fails) { EXPECT_NE(Log().find(u"指定の Direct3D 11 FeatureLevel 以上を対象とします"), std::u16string::npos); }
    }
    // The minimum is a global that later device creations read, so it goes back to 0 here.
    g_D3D11MinimumFeatureLevel = 0;
    EndLayer();
}

// The last argument picks the rule: 0 lets the sample count come down to one the device has, 1
// insists on the count asked for. Count and quality are in-out values.
TEST_F(D3D11ApiTest, MultisampleSearch)
{
    ASSERT_EQ(StartLayer(), 0);
    const long checksBefore = D3D11Test::CallCount("CheckMultisampleQualityLevels");
    // One sample is no multisampling: quality 5 becomes 0 without a question to the device, which
    // the unchanged call count below shows.
    UINT count = 1, quality = 5;
    EXPECT_EQ(D3D11API_FindSupportedMultiSample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(quality, 0u);
    EXPECT_EQ(D3D11Test::CallCount("CheckMultisampleQualityLevels"), checksBefore);
    // The layer offers four samples with one quality level (what the GL driver gives): a wish of 8
    // comes down to 4, quality to the last level; without the fall-back a count it lacks is refused.
    count = 8;
    quality = 3;
    EXPECT_EQ(D3D11API_FindSupportedMultiSample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(quality, 0u);
    // An exact wish the device can meet: the count stays, and quality 3 still comes down to 0, the
    // last of its one level.
    count = 4;
    quality = 3;
    EXPECT_EQ(D3D11API_FindSupportedMultiSample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(quality, 0u);
    count = 8;
    quality = 3;
    EXPECT_EQ(D3D11API_FindSupportedMultiSample(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    // A refused count is left as the caller gave it, but quality is set to 0 all the same.
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(quality, 0u);
    EndLayer();
}

// A loading worker's creations run on the main thread and are counted there.
std::atomic<int> g_workerResult{1};
std::atomic<int> g_workerDone{0};
// A plain pointer without a lock: it is filled before g_workerDone becomes 1, and the test reads
// it after waiting for that. The texture outlives the callback and is released by the test.
ID3D11Texture2D* g_workerTexture = nullptr;

// Runs on a loading worker. The 1 as last argument of the _AnyThread calls has them carried out on
// the main thread, so the test must keep serving while this runs. Outcomes go into g_workerResult
// instead of being asserted here.
int CreateOnWorker(ASYNC_REQUEST*)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 8;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    const HRESULT created = D3D11API_Device_CreateTexture2D_AnyThread(&desc, nullptr, &g_workerTexture, 1);
    ID3D11RenderTargetView* view = nullptr;
    const HRESULT viewed = D3D11API_Device_CreateRenderTargetView_AnyThread(g_workerTexture, nullptr, &view, 1);
    const FLOAT color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    D3D11API_DeviceContext_ClearRenderTargetView_AnyThread(view, color, 1);
    if (view != nullptr) D3D11API_RenderTargetView_Release(view);
    UINT count = 1, quality = 2;
    const int searched = D3D11API_FindSupportedMultiSample_AnyThread(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0, 1);
    // 0 when each call succeeded and quality came down from 2 to 0, otherwise -1. The variable
    // starts at 1, so a callback that never got here can be told from both.
    g_workerResult = (created == S_OK && viewed == S_OK && searched == 0 && quality == 0) ? 0 : -1;
    // Set last: the test takes this as the sign that the result and the texture are ready.
    g_workerDone = 1;
    return 0;
}

TEST_F(D3D11ApiTest, AnyThreadCallsFromALoadingWorkerRunOnTheMainThread)
{
    ASSERT_EQ(StartLayer(), 0);
    // Names the calling thread as the main thread, the one the workers' calls are carried out on.
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    D3D11Test::Reset();
    const int before = g_D3D11Api.ObjectCount.Texture2D;
    g_workerDone = 0;
    ASYNC_REQUEST* request = ASyncLoad_AllocRequest(0);
    ASSERT_NE(request, nullptr);
    request->Callback = &CreateOnWorker;
    ASSERT_GE(ASyncLoad_AddRequest(request), 0);
    // Serves the worker's calls while waiting. Merely blocking here would leave the worker waiting
    // for a thread that never answers.
    EXPECT_TRUE(ServeUntil([] { return g_workerDone.load() == 1; }));
    EXPECT_EQ(g_workerResult.load(), 0);
    // One more and not two: the texture is kept, while the view was released in the callback.
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before + 1);
    for (unsigned long thread : D3D11Test::CallingThreads()) EXPECT_EQ(thread, GetCurrentThreadId());
    // The done flag is set inside the callback, so the request may still be in the list at that
    // moment. The workers are stopped once the list is empty.
    EXPECT_TRUE(ServeUntil([] { return ASyncLoad_GetRequestCount() == 0; }));
    ASSERT_EQ(ASyncLoad_StopWorkers(), 0);
    ASyncLoad_Terminate();
    // Released from the main thread with flag 0: the plain path.
    EXPECT_EQ(D3D11API_Texture2D_Release_AnyThread(g_workerTexture, 0), 0u);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, before);
    EndLayer();
}

}  // namespace
