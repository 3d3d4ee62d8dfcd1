// Graph filters and blends on Direct3D 9 ("d3d11.dll" switched off) in a real window: the back end
// has no filter shaders, so every kind and blend type runs the CPU kernels on a device that has
// programmable shaders, and gives what the same run with shaders switched off gives; the draw
// settings a run changes are put back.

#include "FilterTestSupport.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"

using namespace ViRez;
using namespace filter_test;

namespace {

class D3D9FilterTest : public FilterTestBase {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D9Test::Reset();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
        ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
    }

    void TearDown() override
    {
        g_GraphicsSettings.ProgrammableShaders = 1;
        SpineTest::TearDown();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }
};

}  // namespace

TEST_F(D3D9FilterTest, EveryKindAndBlendTypeGivesTheCpuKernelsResult)
{
    std::vector<Case> cases = Cases();
    cases.push_back({"GradientMap", 0, GRAPH_FILTER_GRADIENT_MAP, {0}, 0});
    for (Case& c : cases) {
        c.tolerance = 0;  // the same kernels both times
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 0, "whole");
        Compare(c, 61, 47, 80, 70, 5, 3, 50, 40, 17, 21, false, 0, "sub-rectangle at an offset");
        Compare(c, 61, 47, 61, 47, 4, 6, 57, 41, 4, 6, true, 0, "in place");
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 32, "pieces", 32);
    }
}

TEST_F(D3D9FilterTest, TheDrawSettingsAreAsBeforeAfterARun)
{
    ASSERT_EQ(SetBlendMode(3, 77), 0);
    ASSERT_EQ(SetDrawInterpolation(0), 0);
    const DRAW_STATE before = g_DrawState;
    const int source = MakeGraph(61, 47, Random(61, 47, 3));
    const int dest = MakeGraph(61, 47, Random(61, 47, 4));
    ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_GAUSS, 0, 0, 61, 47, 0, 0, 0, 0, 0, 16, 400, 0,
                                  0, 0),
              0);
    EXPECT_EQ(g_DrawState.BlendMode, before.BlendMode);
    EXPECT_EQ(g_DrawState.BlendParam, before.BlendParam);
    EXPECT_EQ(g_DrawState.Interpolation, before.Interpolation);
    EXPECT_EQ(g_DrawState.AlphaTestMode, before.AlphaTestMode);
    EXPECT_EQ(g_DrawState.AlphaTestRef, before.AlphaTestRef);
    EXPECT_EQ(g_DrawState.FogEnable, before.FogEnable);
    EXPECT_EQ(g_DrawState.LightingOff, before.LightingOff);
    Handle_Delete(source);
    Handle_Delete(dest);
}
