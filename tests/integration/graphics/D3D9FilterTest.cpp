// Graph filters and blends on Direct3D 9 ("d3d11.dll" switched off) in a real window: every kind and
// blend type gives what the same run on the CPU kernels gives (a run whose shaders the package lacks
// runs the kernels itself); a pass draws through the user-shader path; the draw settings a run
// changes are put back.

#include "D3D9ShaderAssembler.h"
#include "FilterTestSupport.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Filter.h"
#include "graphics/filter/VqGraphFilterShared.h"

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

namespace {

// A pass drawn through the user-shader path: a filter shader of the test's own (an invert written
// with the test assembler) stands in the resource table's slot; the pass reads the source
// rectangle, writes it at the destination point, and gives the user's shader bindings back.
TEST_F(D3D9FilterTest, AKindPassDrawsItsShaderThroughTheUserShaderPath)
{
    std::string error;
    const std::vector<uint32_t> invert = d3d9test::AssembleShader("ps_2_0\ndef c10, 1, 1, 1, 1\ndcl t0.xy\ndcl_2d s0\n"
                                                                  "texld r0, t0, s0\nadd r1.xyz, c10, -r0\n"
                                                                  "mov r1.w, r0.w\nmov oC0, r1\n",
                                                                  &error);
    ASSERT_FALSE(invert.empty()) << error;
    const int shader = CreateShaderFromCode(SHADER_KIND_PIXEL, invert.data(), static_cast<int>(invert.size() * 4), 0,
                                            0, nullptr);
    ASSERT_GE(shader, 0);
    const int userShader = CreateShaderFromCode(SHADER_KIND_PIXEL, invert.data(), static_cast<int>(invert.size() * 4),
                                                0, 0, nullptr);
    ASSERT_GE(userShader, 0);
    int& slot = g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT];
    const int savedSlot = slot;
    slot = shader;

    const std::vector<uint32_t> srcPixels = Random(61, 47, 21), destPixels = Random(80, 70, 22);
    const int source = MakeGraph(61, 47, srcPixels), dest = MakeGraph(80, 70, destPixels);
    const int other = MakeGraph(8, 8, Random(8, 8, 23));
    ASSERT_EQ(SelectPixelShader(userShader), 0);
    ASSERT_EQ(SelectShaderTexture(0, other), 0);
    ASSERT_EQ(SetDrawInterpolation(0), 0);

    GRAPH_FILTER_CONTEXT context{};
    context.KindOrType = GRAPH_FILTER_INVERT;
    context.SrcGrHandle = source;
    context.DestGrHandle = dest;
    context.SrcX1 = 5;
    context.SrcY1 = 3;
    context.SrcX2 = 50;
    context.SrcY2 = 40;
    context.SrcDivNum = 1;
    context.DestX = 17;
    context.DestY = 21;
    context.PassNum = 1;
    context.UseWorkTexture = 1;
    const long drawsBefore = D3D9Test::CallCount("DrawPrimitiveUP");
    ASSERT_EQ(Graphics_D3D9_Filter_SaveDrawSettings(&g_D3D9FilterDrawSettings), 0);
    int passSource = source, passDest = -1;
    ASSERT_EQ(Graphics_D3D9_Filter_GetPassTargets(&context, &passSource, &passDest), 0);
    EXPECT_EQ(passDest, dest);  // draw-valid, not the source: written directly
    context.SrcGrHandle = passSource;
    context.DestGrHandle = passDest;
    EXPECT_EQ(Graphics_D3D9_Filter_Negate(&context), 0);
    EXPECT_EQ(Graphics_D3D9_Filter_End(), 0);
    context.SrcGrHandle = source;
    context.DestGrHandle = dest;
    EXPECT_EQ(Graphics_D3D9_Filter_Finish(&context, passDest, 0), 0);
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), drawsBefore + 1);

    // The user's bindings and interpolation are as before.
    EXPECT_EQ(g_DrawState.PixelShader, userShader);
    EXPECT_EQ(g_DrawState.ShaderTextures[0], other);
    EXPECT_EQ(g_DrawState.ShaderTextures[1], 0);
    EXPECT_EQ(g_DrawState.Interpolation, 0);

    const std::vector<uint32_t> result = Read(dest);
    ASSERT_EQ(result.size(), destPixels.size());
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 80; ++x) {
            const int sx = x - 17 + 5, sy = y - 21 + 3;
            const bool inside = sx >= 5 && sx < 50 && sy >= 3 && sy < 40;
            const uint32_t want = inside ? srcPixels[static_cast<size_t>(sy) * 61 + sx] ^ 0x00ffffffu
                                         : destPixels[static_cast<size_t>(y) * 80 + x];
            ASSERT_EQ(result[static_cast<size_t>(y) * 80 + x], want) << x << "," << y;
        }
    slot = savedSlot;
    Handle_Delete(shader);
    Handle_Delete(userShader);
    Handle_Delete(source);
    Handle_Delete(dest);
    Handle_Delete(other);
}

}  // namespace
