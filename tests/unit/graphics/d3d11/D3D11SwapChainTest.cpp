// Output windows: a swap chain per window with its back buffer and views, resizing (minimised
// sizes skipped, a failed resize leaving working views), release with balanced counts.
#include <gtest/gtest.h>

#include "D3D11LibraryTestSupport.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"

using namespace ViRez;

namespace {

// Exercises the table of output windows, where each record holds a window's swap chain, back
// buffer and views and is addressed by index or window handle. The object counters are noted once
// the layer is up, so that a case can show that a release gives back what a creation took.
class D3D11OutputWindowTest : public D3D11LayerTest {
protected:
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        ASSERT_EQ(StartLayer(), 0);
        counts_ = g_D3D11Api.ObjectCount;
    }
    void TearDown() override
    {
        // Frees by index whatever a case left in use, also after an assertion stopped it early,
        // while the device still exists.
        for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
            if (g_D3D11OutputWindows.Windows[i].Used != 0) Graphics_D3D11_OutputWindow_Release(nullptr, i);
        D3D11LayerTest::TearDown();
    }
    D3D11API_OBJECT_COUNT counts_{};
};

TEST_F(D3D11OutputWindowTest, SwapChainPerWindowWithViewsAndBalancedRelease)
{
    TestWindow window(320, 240);
    const int index = Graphics_D3D11_OutputWindow_CreateSwapChain(window.Handle(), 0);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_CreateSwapChain(window.Handle(), 0), 0);  // the same record
    EXPECT_EQ(g_D3D11OutputWindows.Count, 1);
    const D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    EXPECT_EQ(w.BackBufferDesc.Width, 320u);
    EXPECT_EQ(w.BackBufferDesc.Height, 240u);
    EXPECT_NE(w.RenderTargetView, nullptr);
    EXPECT_NE(w.Output, nullptr);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, counts_.Texture2D + 1);
    EXPECT_NE(Log().find(u"[ウインドウモード] IDXGISwapChain を作成します.... 成功"), std::u16string::npos);

    TestWindow second(100, 80);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_CreateSwapChain(second.Handle(), 0), 1);
    // The handle decides and the index is ignored: window 1 goes although 0 is passed, and record
    // 0 can still be released by index below. A second release of either finds nothing and returns
    // -1.
    EXPECT_EQ(Graphics_D3D11_OutputWindow_Release(second.Handle(), 0), 0);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_Release(second.Handle(), 0), -1);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_Release(nullptr, 0), 0);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_Release(nullptr, 0), -1);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_Release(nullptr, 256), -1);
    EXPECT_EQ(g_D3D11OutputWindows.Count, 0);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, counts_.Texture2D);
    EXPECT_EQ(g_D3D11Api.ObjectCount.RenderTargetView, counts_.RenderTargetView);
    EXPECT_EQ(g_D3D11Api.ObjectCount.ShaderResourceView, counts_.ShaderResourceView);
}

TEST_F(D3D11OutputWindowTest, ResizeSkipsMinimisedSizesAndSurvivesAFailure)
{
    TestWindow window(320, 240);
    ASSERT_EQ(Graphics_D3D11_OutputWindow_CreateSwapChain(window.Handle(), 0), 0);
    D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    // Noted first, so that only calls made by the resizes below are compared.
    const long resizes = D3D11Test::CallCount("ResizeBuffers");
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 0, 0), 0);
    // One zero side is enough to skip the resize, which still counts as success.
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 640, 0), 0);
    EXPECT_EQ(D3D11Test::CallCount("ResizeBuffers"), resizes);
    EXPECT_EQ(w.BackBufferDesc.Width, 320u);

    // DXGI refuses to resize buffers that are still referenced, so the views cannot be kept
    // through the attempt. After a failure they have to be made again on the old 320 x 240 buffer.
    D3D11Test::FailNextResize();
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 800, 600), -1);
    EXPECT_NE(Log().find(u"バックバッファのサイズ変更に失敗しました"), std::u16string::npos);
    ASSERT_NE(w.RenderTargetView, nullptr);  // working views of the old size
    EXPECT_EQ(w.BackBufferDesc.Width, 320u);
    const FLOAT red[4] = {1, 0, 0, 1};
    D3D11API_DeviceContext_ClearRenderTargetView(w.RenderTargetView, red);
    EXPECT_EQ(D3D11API_DXGISwapChain_Present(w.SwapChain, 0, 0), S_OK);  // the next frame shows

    // The same request works now, because the failed attempt did not record 800 x 600 as the
    // current size.
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(0, 800, 600), 0);
    EXPECT_EQ(w.BackBufferDesc.Width, 800u);
    EXPECT_EQ(w.BackBufferDesc.Height, 600u);
    EXPECT_EQ(Graphics_D3D11_OutputWindow_ResizeBuffers(300, 800, 600), -1);
}

TEST_F(D3D11OutputWindowTest, AFullTableRefusesAndAFailedCreationLeavesNothing)
{
    TestWindow window(64, 64);
    // Only the count is raised, with no records filled, so the refusal rests on the count alone.
    // It is put back to 0 before the next creation.
    g_D3D11OutputWindows.Count = D3D11_OUTPUT_WINDOW_MAX;
    EXPECT_EQ(Graphics_D3D11_OutputWindow_CreateSwapChain(window.Handle(), 0), -1);
    g_D3D11OutputWindows.Count = 0;
    // A creation that fails must not take up a record: the count stays 0, the swap chain pointer
    // null and the texture counter unchanged.
    D3D11Test::FailNextCreation();
    EXPECT_EQ(Graphics_D3D11_OutputWindow_CreateSwapChain(window.Handle(), 0), -1);
    EXPECT_EQ(g_D3D11OutputWindows.Count, 0);
    EXPECT_EQ(g_D3D11OutputWindows.Windows[0].SwapChain, nullptr);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, counts_.Texture2D);
}

}  // namespace
