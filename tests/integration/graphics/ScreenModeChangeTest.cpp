// What a screen-mode change leaves of the draw state, on each device back end in a real window:
// a draw-valid graph with alpha is still drawn into as an alpha target (blend mode 0 writes the
// source alpha through the replacing blend row).

#include <cstdint>
#include <string>

#include "../spine/SpineTest.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

class ScreenModeChangeTest : public SpineTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::ResetModuleSwitches();
    }

    // The library on the parameter's back end, then a change of the screen size.
    void StartAndChangeMode()
    {
        PlatformTest::SetModuleDisabled("d3d11.dll", GetParam() != GRAPHICS_API_D3D11);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GetParam());
        ASSERT_EQ(SetScreenMode(800, 600, GetScreenColorBits(), 0), 0);
        ASSERT_EQ(g_GraphicsApi, GetParam());
        int width = 0, height = 0;
        GetDrawTargetSize(SCREEN_BACK, &width, &height);
        ASSERT_EQ(width, 800);
    }

    // The alpha of pixel (x, y) of a 32-bit draw-valid graph, or -1.
    static int AlphaAt(int graph, int x, int y)
    {
        RASTER_IMAGE image{};
        const RECT pixel{x, y, x + 1, y + 1};
        if (Graphics_LockDrawTargetRect(&pixel, &image, graph, 0, 1, 0) != 0 || image.Pixels == nullptr) return -1;
        int r = 0, g = 0, b = 0, a = -1;
        BaseImage_UnpackColor(&image.Format, *static_cast<const uint32_t*>(image.Pixels), &r, &g, &b, &a);
        Graphics_UnlockDrawTarget();
        return a;
    }

    // Blend mode 0 reached the device as the replacing row (14), not as "no blending" (0).
    static bool DrawsWithTheReplacingRow()
    {
        if (GetParam() == GRAPHICS_API_D3D11) return g_D3D11StateCache.BlendMode == 14;
        const D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
        return c.AlphaBlendEnable == 1 && c.SrcBlend == D3DBLEND_ONE && c.DestBlend == D3DBLEND_ZERO;
    }
};

}  // namespace

// A screen-mode change releases render-target slots 1-7 (they hold -1 afterwards); a graph with
// alpha selected next is still an alpha target, and a vertex list drawn in blend mode 0 leaves its
// own alpha in it.
TEST_P(ScreenModeChangeTest, AnAlphaGraphIsStillAnAlphaTargetAfterTheModeChange)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChangeMode());
    GRAPH_CREATE_SETTINGS s{};
    s.TransparentColor = 0xFF00FF;
    s.ColorBits = 32;
    s.Alpha = s.DrawValidAlpha = 1;
    s.DrawValid = 1;
    s.MipLevels = 1;
    s.NoAlphaCompanion = 1;
    const int target = CreateBlankGraph(&s, 16, 16, 0, 0, nullptr);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    EXPECT_EQ(g_DrawState.AlphaTarget, 1);

    // An opaque box (alpha blending), then in blend mode 0 a vertex list whose alpha replaces the
    // box's on the left half.
    ASSERT_EQ(SetBlendMode(1, 255), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 16, 16, PackScreenColor(0, 0, 255), 1), 0);
    Graphics_FlushPendingDraws();
    EXPECT_EQ(AlphaAt(target, 3, 3), 255);
    ASSERT_EQ(SetBlendMode(0, 0), 0);
    const unsigned int quarter = 0x40FF8000u;
    const VERTEX2D quad[4] = {{0, 0, 0, 1, quarter, 0, 0},
                              {8, 0, 0, 1, quarter, 0, 0},
                              {0, 16, 0, 1, quarter, 0, 0},
                              {8, 16, 0, 1, quarter, 0, 0}};
    ASSERT_EQ(DrawVertexList2D(quad, 4, 5, -5, 0), 0);
    Graphics_FlushPendingDraws();
    EXPECT_TRUE(DrawsWithTheReplacingRow());
    EXPECT_EQ(AlphaAt(target, 3, 3), 0x40);
    EXPECT_EQ(AlphaAt(target, 12, 3), 255);

    // The back screen is no alpha target.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(g_DrawState.AlphaTarget, 0);
    EXPECT_EQ(DeleteAnyHandle(target), 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ScreenModeChangeTest, ::testing::Values(GRAPHICS_API_D3D9, GRAPHICS_API_D3D11),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == GRAPHICS_API_D3D9 ? std::string("Direct3D9")
                                                                    : std::string("Direct3D11");
                         });
