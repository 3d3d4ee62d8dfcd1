// Direct3D 9 graph-filter framing on the recording fake: the pass counts, the draw settings a run
// keeps at its start and gives back at its end, the pass targets of a run on the CPU kernels, and
// the log lines of channel-mix shaders that cannot be made.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "D3D9BackEndTestSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d9/VqD3D9Filter.h"
#include "graphics/d3d9/VqD3D9Shader.h"

using namespace ViRez;

namespace {

class D3D9FilterTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        Graphics_D3D9_ShaderPackage_Close();  // the runs here find no shader in it
        savedDrawState_ = g_DrawState;
        g_D3D9FilterDrawSettings = D3D9_FILTER_DRAW_SETTINGS{};
    }
    void TearDown() override
    {
        Graphics_D3D9_Filter_RestoreDrawSettings(&g_D3D9FilterDrawSettings);
        for (IDirect3DSurface9*& s : surfaces_) D3D9API_Object_Release(s);
        g_D3D9StateCache = D3D9_RENDER_STATE_CACHE{};
        g_DrawState = savedDrawState_;
        g_D3D9InScene = 0;
        D3D9FakeTest::TearDown();
    }
    IDirect3DSurface9* Surface()
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(
            D3D9API_Device_CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr),
            D3D_OK);
        surfaces_.push_back(s);
        return s;
    }
    struct Settings {
        int Depth3D, BlendMode, BlendParam, Interpolation, AlphaTestMode, AlphaTestRef, Fog, LightingOff;
        bool operator==(const Settings&) const = default;
    };
    static Settings Current()
    {
        const DRAW_STATE& d = g_DrawState;
        return Settings{d.Depth3D[0],    d.BlendMode,    d.BlendParam, d.Interpolation,
                        d.AlphaTestMode, d.AlphaTestRef, d.FogEnable,  d.LightingOff};
    }
    std::vector<IDirect3DSurface9*> surfaces_;
    DRAW_STATE savedDrawState_{};
};

TEST_F(D3D9FilterTest, PassCountsByKind)
{
    const int expected[GRAPH_FILTER_KIND_COUNT] = {1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1};
    for (int kind = 0; kind < GRAPH_FILTER_KIND_COUNT; ++kind)
        EXPECT_EQ(Graphics_D3D9_Filter_PassCount(0, kind, 0), expected[kind]) << kind;
    EXPECT_EQ(Graphics_D3D9_Filter_PassCount(0, GRAPH_FILTER_HSB, 1), 1);  // hue lock: one shader
    for (int type = 0; type < GRAPH_BLEND_TYPE_COUNT; ++type) EXPECT_EQ(Graphics_D3D9_Filter_PassCount(1, type, 0), 1);
    EXPECT_EQ(Graphics_D3D9_Filter_PassCount(0, -1, 0), 1);
    EXPECT_EQ(Graphics_D3D9_Filter_PassCount(0, 99, 0), 1);

    GRAPH_FILTER_CONTEXT context{};
    GRAPH_FILTER_PARAMS params{};
    context.KindOrType = GRAPH_FILTER_GAUSS;
    g_GraphicsSettings.ProgrammableShaders = 0;
    ASSERT_EQ(Graphics_D3D9_Filter_Begin(&context, &params), 0);
    EXPECT_EQ(context.PassNum, 1);  // the CPU kernels: one pass into the destination
    EXPECT_EQ(context.UseWorkTexture, 1);
    ASSERT_EQ(Graphics_D3D9_Filter_End(), 0);
    g_GraphicsSettings.ProgrammableShaders = 1;
    context.KernelsOnCpu = 0;
    ASSERT_EQ(Graphics_D3D9_Filter_Begin(&context, &params), 0);
    EXPECT_EQ(context.PassNum, 2);  // with shaders: both passes, whether or not their shaders can be made
    EXPECT_EQ(context.KernelsOnCpu, 0);
    ASSERT_EQ(Graphics_D3D9_Filter_End(), 0);
    EXPECT_EQ(Graphics_D3D9_Filter_Begin(nullptr, &params), -1);
}

TEST_F(D3D9FilterTest, ARunKeepsAndGivesBackTheDrawSettingsAndTargets)
{
    DRAW_STATE& d = g_DrawState;
    d.Depth3D[0] = 1;
    d.BlendMode = 3;
    d.BlendParam = 77;
    d.Interpolation = 0;
    d.AlphaTestMode = 5;
    d.AlphaTestRef = 9;
    d.FogEnable = 1;
    d.LightingOff = 0;
    d.DrawArea = RECT{0, 0, 64, 64};
    IDirect3DSurface9* target = Surface();
    IDirect3DSurface9* second = Surface();
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(target, 0), 0);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(second, 2), 0);
    const Settings before = Current();
    FakeD3D9::g_Log.clear();

    GRAPH_FILTER_CONTEXT context{};
    GRAPH_FILTER_PARAMS params{};
    context.KindOrType = GRAPH_FILTER_MONO;
    g_GraphicsSettings.ProgrammableShaders = 0;
    ASSERT_EQ(Graphics_D3D9_Filter_Begin(&context, &params), 0);
    EXPECT_EQ(Current(), (Settings{0, 14, 255, 1, 8, 0, 0, 1}));
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], target);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[2], nullptr);
    ASSERT_EQ(FakeD3D9::Calls("SetDepthStencilSurface").size(), 1u);
    EXPECT_EQ(FakeD3D9::Calls("SetDepthStencilSurface")[0].Args[0], "null");
    EXPECT_EQ(g_D3D9InScene, 1);

    // What a pass might change meanwhile.
    SetBlendMode(0, 255);
    ASSERT_EQ(Graphics_D3D9_Filter_End(), 0);
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], target);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[2], second);
    // A second end gives back nothing more.
    SetBlendMode(5, 100);
    ASSERT_EQ(Graphics_D3D9_Filter_End(), 0);
    EXPECT_EQ(g_DrawState.BlendMode, 5);
}

TEST_F(D3D9FilterTest, ChannelMixShadersThatCannotBeMadeAreEachALineOfTheirOwn)
{
    // The package is closed: the precompiled table, a fixed member and the base member all fail,
    // one after the other, each with its line.
    GRAPH_FILTER_CONTEXT context{};
    context.IsBlend = 1;
    context.KindOrType = GRAPH_BLEND_RGBA_SELECT_MIX;
    using Selectors = std::array<int, 4>;
    for (const Selectors& s : {Selectors{2, 1, 0, 3}, Selectors{0, 0, 0, 7}, Selectors{0, 5, 2, 3}})
        EXPECT_EQ(Graphics_D3D9_Filter_ChannelMix(&context, s[0], s[1], s[2], s[3]), -1);
    EXPECT_NE(Log().find(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\r\n"), std::u16string::npos);
    EXPECT_NE(Log().find(u"RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SRSRSRBA.pso\r\n"),
              std::u16string::npos);
    EXPECT_NE(Log().find(u"フィルター用シェーダーの作成に失敗しました RGBAMix_Base.pso\r\n"), std::u16string::npos);
}

TEST_F(D3D9FilterTest, PassTargetsOfARunOnTheKernelsAreTheDestination)
{
    GRAPH_FILTER_CONTEXT context{};
    int source = 12345, dest = -1;
    context.DestGrHandle = 12345;
    // Handles that are no live graph or shadow map give no pass.
    EXPECT_EQ(Graphics_D3D9_Filter_PreparePass(&context, &source, &dest), -1);
    EXPECT_EQ(dest, -1);
    EXPECT_EQ(Graphics_D3D9_Filter_PreparePass(nullptr, &source, &dest), -1);
    EXPECT_EQ(Graphics_D3D9_Filter_PreparePass(&context, nullptr, &dest), -1);
    EXPECT_EQ(Graphics_D3D9_Filter_Finish(&context, dest, 0), 0);
}

}  // namespace
