// The Direct3D 9 render-state cache on the recording fake: what the setters send and cache, the
// mended fog and light cases, the viewport failure, the restore after a rebuild, and the vertex
// declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "D3D9BackEndTestSupport.h"
#include "FogWords.h"
#include "SpotConeWords.h"
#include "graphics/VqGraphicsDrawState.h"

using namespace ViRez;

namespace {

// Each case drives the state setters and then checks two records: the calls the fake device logged
// in FakeD3D9::g_Log, and the values held in g_D3D9StateCache and in the device copy of
// g_D3D9ShaderConst. The fixture first makes a device, then activates shader-constant layer 0,
// then empties the log, so a case starts with none of the setup calls in its counts. Many cases
// empty the log again between steps, so that a count or an exact list covers the last step alone.
// Failures are staged through FakeD3D9::g_Results or by releasing the device.
class D3D9RenderStateCacheTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        // Needs the device from UseDevice, since activating layers without one returns -1. Mask 1
        // makes layer 0 active; a write to an inactive layer is stored but does not reach the
        // Device copy that the cases read back.
        ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, 1), 0);
        FakeD3D9::g_Log.clear();
    }
    // The render states sent, as (state, value).
    static std::vector<std::pair<int, long long>> States()
    {
        std::vector<std::pair<int, long long>> states;
        // The log keeps arguments as decimal text. The value is parsed as long long because a
        // colour such as 0xFF7F7F7F is 4286545791, too large for the int that std::stoi returns.
        for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetRenderState"))
            states.emplace_back(std::stoi(c.Args[0]), std::stoll(c.Args[1]));
        return states;
    }
    static float VertexRegister(int reg, int component)
    {
        float v;
        // Values is addressed in bytes: 16 for a register of four floats, 4 for a component, so
        // component 1 of register 10 lies at byte 164. This reads the cache's picture of the
        // device, not the call log.
        std::memcpy(&v, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_VS_FLOAT].Values + 16 * reg + 4 * component, 4);
        return v;
    }
};

using StateList = std::vector<std::pair<int, long long>>;

TEST_F(D3D9RenderStateCacheTest, SettersSendTheDeviceValueOnceAndCacheTheLibraryValue)
{
    // The library's 7 goes out as D3DCULL_CCW while the cache keeps 7. The repeat is recognised by
    // that cached number and sends nothing, so the six cull and depth calls below leave five
    // entries in the list.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(7), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(7), 0);
    EXPECT_EQ(g_D3D9StateCache.CullMode, 7);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(2), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(0), 0);
    // 2 reaches the device as FALSE, yet the cache must hold 2 and not the translated value.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetZEnable(2), 0);
    EXPECT_EQ(g_D3D9StateCache.ZEnable, 2);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetZEnable(1), 0);
    EXPECT_EQ(States(), (StateList{{D3DRS_CULLMODE, D3DCULL_CCW},
                                {D3DRS_CULLMODE, D3DCULL_CW},
                                {D3DRS_CULLMODE, D3DCULL_NONE},
                                {D3DRS_ZENABLE, FALSE},
                                {D3DRS_ZENABLE, TRUE}}));
    // The ambient colour and FVF are sent every time.
    FakeD3D9::g_Log.clear();
    Graphics_D3D9_DeviceState_SetAmbientColor(0x80402010u);
    Graphics_D3D9_DeviceState_SetAmbientColor(0x80402010u);
    Graphics_D3D9_DeviceState_SetFVF(0x144);
    Graphics_D3D9_DeviceState_SetFVF(0x144);
    EXPECT_EQ(FakeD3D9::Count("SetRenderState"), 2);
    EXPECT_EQ(FakeD3D9::Count("SetFVF"), 2);
}

TEST_F(D3D9RenderStateCacheTest, WithoutADeviceSettersSendNothing)
{
    D3D9API_ReleaseDevice();
    FakeD3D9::g_Log.clear();
    // The return codes differ without a device: some setters report 0 and others -1. What they
    // share is the empty log checked below.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(1), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetZEnable(1), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetFillMode(D3DFILL_WIREFRAME), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetShadeMode(D3DSHADE_FLAT), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetSampleFilterMode(1), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 10, 10), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(0, 1), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_ResetBasicStates(), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_RefreshAll(), 0);
    Graphics_D3D9_Device_RestoreDrawSettings();
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    // The 1 asked for above was not cached. Had it been, the cache would claim a state that no
    // device ever received, and a later request for 1 would look unchanged.
    EXPECT_EQ(g_D3D9StateCache.CullMode, 0);
}

TEST_F(D3D9RenderStateCacheTest, SampleFilterModeWalksTheStagesInUseAndAtLeastFour)
{
    g_D3D9StateCache.StagesInUse = 6;
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetSampleFilterMode(2), 0);
    // A set, because a stage appears once for each filter sent to it and only the stage numbers
    // matter here.
    std::set<int> stages;
    for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetSamplerState")) stages.insert(std::stoi(c.Args[0]));
    EXPECT_EQ(stages, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(g_D3D9StateCache.Samplers[5].MinFilter, D3DTEXF_ANISOTROPIC);
    // Stage 6 is the first one past the six in use, so mode 2 leaves its cache entry untouched.
    EXPECT_EQ(g_D3D9StateCache.Samplers[6].MinFilter, 0);

    // With one stage in use the walk still covers four, 0 to 3. Stages 4 and 5 get no call, so the
    // device keeps their mode 2 filters.
    g_D3D9StateCache.StagesInUse = 1;
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetSampleFilterMode(0), 0);
    stages.clear();
    for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetSamplerState")) stages.insert(std::stoi(c.Args[0]));
    EXPECT_EQ(stages, (std::set<int>{0, 1, 2, 3}));
    // Mode 2 to mode 0 changes all three filters of each stage.
    EXPECT_EQ(FakeD3D9::Count("SetSamplerState"), 12);
    // An unknown mode is refused as a whole: -1, and FilterMode stays at the last accepted mode.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetSampleFilterMode(5), -1);
    EXPECT_EQ(g_D3D9StateCache.FilterMode, 0);
    // A single filter: mode 3, stages above 15 ignored.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetSampleFilter(16, 16, D3DTEXF_LINEAR), 0);
    EXPECT_EQ(g_D3D9StateCache.FilterMode, 0);
    // The out-of-range call above also returned 0, so the return code does not tell the two apart;
    // FilterMode does, turning to 3 only when a stage was really addressed.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetSampleFilter(2, 16, D3DTEXF_LINEAR), 0);
    EXPECT_EQ(g_D3D9StateCache.FilterMode, 3);
}

TEST_F(D3D9RenderStateCacheTest, AFailingViewportIsLoggedInLowerCaseHexAndKeepsTheCache)
{
    // Gives the cache a known rectangle, so that the failing call below can be seen to leave it
    // alone.
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 320, 240), 0);
    FakeD3D9::g_Results["SetViewport"] = D3DERR_INVALIDCALL;
    // The cache takes a rectangle only once the device has accepted it; after a failure it still
    // describes the 320 x 240 viewport the device is using.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(10, 10, 20, 20), -1);
    EXPECT_TRUE(Logged(u"ビューポートのセットに失敗しました ErrorCode 8876086c\n"));
    EXPECT_EQ(g_D3D9StateCache.Viewport.Width, 320u);
    EXPECT_EQ(g_D3D9StateCache.Viewport.X, 0u);
    // An open scene is ended first.
    FakeD3D9::g_Results.clear();
    // The flag is set by hand, with no BeginScene in the log. The setter ends the scene, clears
    // the flag and does not open a new scene, as the exact list of two calls shows.
    g_D3D9InScene = 1;
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(10, 10, 20, 20), 0);
    EXPECT_EQ(FakeD3D9::Names(), (std::vector<std::string>{"EndScene", "SetViewport"}));
    EXPECT_EQ(g_D3D9InScene, 0);
}

TEST_F(D3D9RenderStateCacheTest, FogConstantsWithEqualStartAndEndApplyFogFullyFromTheStart)
{
    ExpectFogWords([](float start, float end) { Graphics_D3D9_DeviceState_SetFogStartEnd(start, end); },
                   [](float* words) {
                       words[0] = VertexRegister(10, 0);
                       words[1] = VertexRegister(10, 1);
                   });
    EXPECT_FLOAT_EQ(VertexRegister(10, 3), 2.7182817f);
}

TEST_F(D3D9RenderStateCacheTest, LightIndexesOutsideTheTablesAreNotCached)
{
    LIGHT_PARAM light{};
    light.Type = 1;
    light.Diffuse[0] = 1.0f;
    // Entry 255 is the last of the table. Comparing it afterwards shows that 256 and 100000 were
    // dropped and not clamped onto it.
    const LIGHT_PARAM before = g_D3D9StateCache.Lights[255];
    for (const int index : {-1, -300, 256, 100000}) {
        Graphics_D3D9_DeviceState_SetLightEnable(index, 1);
        Graphics_D3D9_DeviceState_SetLight(index, &light);
    }
    EXPECT_EQ(std::memcmp(&before, &g_D3D9StateCache.Lights[255], sizeof before), 0);
    EXPECT_EQ(g_D3D9StateCache.HighestLight, 0);
    // The device still answers them.
    EXPECT_EQ(FakeD3D9::Count("LightEnable"), 4);
    EXPECT_EQ(FakeD3D9::Count("SetLight"), 4);
    // 255 is the highest index still cached, and it moves HighestLight, which the rejected indexes
    // left at 0.
    Graphics_D3D9_DeviceState_SetLightEnable(255, 1);
    EXPECT_EQ(g_D3D9StateCache.HighestLight, 255);
}

TEST_F(D3D9RenderStateCacheTest, ARebuildRestoresAmbientAndEveryLightWithItsEnableFlag)
{
    LIGHT_PARAM light{};
    light.Type = 3;
    light.Direction[2] = 1.0f;
    // Light 2 is set but not enabled, light 40 is both. The restore must send an explicit enable
    // flag of 0 for light 2, and nothing for the indexes between them that were never set.
    Graphics_D3D9_DeviceState_SetLight(2, &light);
    Graphics_D3D9_DeviceState_SetLight(40, &light);
    Graphics_D3D9_DeviceState_SetLightEnable(40, 1);
    // Written straight into the cache, so no ambient call precedes the restore. 0.5 * 255 is
    // 127.5, cut to 127 (0x7F); the 1.0 in the fourth component gives the top byte 0xFF.
    g_D3D9StateCache.Ambient[0] = g_D3D9StateCache.Ambient[1] = g_D3D9StateCache.Ambient[2] = 0.5f;
    g_D3D9StateCache.Ambient[3] = 1.0f;
    FakeD3D9::g_Log.clear();
    Graphics_D3D9_Device_RestoreDrawSettings();
    bool ambient = false;
    // Each ambient entry overwrites the flag, so the last one sent decides, as it does on a
    // device.
    for (const auto& [state, value] : States())
        if (state == D3DRS_AMBIENT) ambient = value == 0xFF7F7F7F;
    EXPECT_TRUE(ambient);
    std::vector<std::string> lights;
    for (const FakeD3D9::Call& c : FakeD3D9::g_Log)
        if (c.Name == "SetLight" || c.Name == "LightEnable") lights.push_back(c.Name + " " + c.Args[0] + " " + c.Args[1]);
    EXPECT_EQ(lights, (std::vector<std::string>{"SetLight 2 ptr", "LightEnable 2 0", "SetLight 40 ptr",
                                                "LightEnable 40 1"}));
    EXPECT_EQ(g_D3D9StateCache.Force, 0);
    // The refresh at the end sends the six register files whole.
    const auto floats = FakeD3D9::Calls("SetVertexShaderConstantF");
    // Stops the case here when the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(floats.empty());
    EXPECT_EQ(floats.back().Args, (std::vector<std::string>{"0", "256"}));
    EXPECT_EQ(FakeD3D9::Calls("SetPixelShaderConstantF").back().Args, (std::vector<std::string>{"0", "224"}));
}

TEST_F(D3D9RenderStateCacheTest, SettersWriteTheBuiltInShadersRegisters)
{
    MATERIAL_PARAM material{};
    // Diffuse becomes 0.25, 0.5, 0.75, 1.0, so each component can be told apart: the 1.0 expected
    // in register 11 is the fourth.
    for (int i = 0; i < 4; ++i) material.Diffuse[i] = 0.25f * static_cast<float>(i + 1);
    material.Specular[0] = 0.75f;
    material.Power = 8.0f;
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaterial(&material), 0);
    EXPECT_EQ(VertexRegister(11, 3), 1.0f);
    EXPECT_EQ(VertexRegister(12, 0), 0.75f);
    EXPECT_EQ(VertexRegister(13, 0), 8.0f);
    float pixel[12];
    // Copies pixel registers 2 to 4 in one go: index 0 is the first component of register 2, index
    // 8 that of register 4.
    std::memcpy(pixel, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_PS_FLOAT].Values + 16 * 2, sizeof pixel);
    EXPECT_EQ(pixel[0], 0.25f);
    EXPECT_EQ(pixel[8], 8.0f);
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaterial(&material), 0);  // unchanged: nothing sent
    EXPECT_TRUE(FakeD3D9::g_Log.empty());

    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(1);
    EXPECT_EQ(VertexRegister(43, 0), 1.0f);
    EXPECT_EQ(VertexRegister(43, 1), 0.0f);
    EXPECT_EQ(States().back(), (std::pair<int, long long>{D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}));

    MAT4F world{};
    // The value names its place: 10 * row + column. Register 94, component 1, must be 10 (row 1,
    // column 0), and register 95, component 0, must be 1 (row 0, column 1); a transposed upload
    // would swap them.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) world.m[i][j] = static_cast<float>(10 * i + j);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetWorldMatrix(&world), 0);
    EXPECT_EQ(VertexRegister(94, 1), 10.0f);  // register j holds column j
    EXPECT_EQ(VertexRegister(95, 0), 1.0f);

    // A point light at (1, 2, 3) under a view that moves everything by (10, 0, 0).
    MAT4F view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    view.m[3][0] = 10.0f;
    const MAT4F savedView = g_DrawState.ViewF;
    // SetLight takes the view from here when it computes the registers, so the matrix has to be in
    // place before the call. Position x becomes 1 + 10 = 11.
    g_DrawState.ViewF = view;
    LIGHT_PARAM light{};
    light.Type = 1;
    light.Position[0] = 1.0f;
    light.Position[1] = 2.0f;
    light.Position[2] = 3.0f;
    light.Direction[0] = 1.0f;
    light.Range = 3.0f;
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetLight(0, &light), 0);
    EXPECT_EQ(VertexRegister(14, 0), 11.0f);
    EXPECT_EQ(VertexRegister(14, 3), 1.0f);
    EXPECT_EQ(VertexRegister(15, 0), 1.0f);  // directions lose the translation
    EXPECT_EQ(VertexRegister(19, 0), 9.0f);  // range squared
    BOOL pointOrSpot = FALSE;
    // Boolean registers take 4 bytes, not 16, so register 5 starts at byte 20.
    std::memcpy(&pointOrSpot, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_VS_BOOL].Values + 4 * 5, sizeof(BOOL));
    EXPECT_EQ(pointOrSpot, TRUE);
    g_DrawState.ViewF = savedView;
}

// The spot-cone words of light n's seventh register (vertex 20 + 7n, pixel 38 + 7n): cos(phi / 2)
// and 1 / (cos(theta / 2) - cos(phi / 2)), +infinity for equal cones (the default light's 2.0 and
// 2.0 among them), the same words as Direct3D 11's constants.
TEST_F(D3D9RenderStateCacheTest, TheSpotConeWordIsTheQuotientAlsoForEqualCones)
{
    ExpectSpotConeWords([](int n, const LIGHT_PARAM& light) { return Graphics_D3D9_DeviceState_SetLight(n, &light); },
                        [](int n) {
                            float pixel[4];
                            std::memcpy(pixel,
                                        g_D3D9ShaderConst.Device[D3D9_SHADERCONST_PS_FLOAT].Values + 16 * (38 + 7 * n),
                                        sizeof pixel);
                            // The vertex pair comes first, then the pixel pair, each from
                            // components 1 and 2. A light takes seven registers, so light 1 is
                            // read from vertex register 27 and pixel register 45.
                            return std::vector<std::pair<float, float>>{
                                {VertexRegister(20 + 7 * n, 1), VertexRegister(20 + 7 * n, 2)}, {pixel[1], pixel[2]}};
                        });
}

TEST_F(D3D9RenderStateCacheTest, ResetBasicStatesWritesTheBaseConstants)
{
    ASSERT_EQ(Graphics_D3D9_DeviceState_ResetBasicStates(), 0);
    EXPECT_EQ(VertexRegister(0, 1), 1.0f);
    float pixel[4];
    std::memcpy(pixel, g_D3D9ShaderConst.Device[D3D9_SHADERCONST_PS_FLOAT].Values, sizeof pixel);
    EXPECT_EQ(pixel[1], 0.5f);
    EXPECT_EQ(pixel[3], 2.0f);
    int coords[4];
    for (int i = 0; i < 4; ++i) coords[i] = g_D3D9StateCache.Stages[i].TexCoordIndex;
    // Stages 1 and 2 share coordinate set 1, and stage 3 goes back to set 0, so the index does not
    // simply follow the stage.
    EXPECT_EQ(std::vector<int>(coords, coords + 4), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(D3D9RenderStateCacheTest, RenderTargetAndAddressIndexesAreChecked)
{
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, 8), -1);
    // -1 is an error for a render target, whereas for the address setter below it means all
    // stages.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, -1), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressU(D3DTADDRESS_WRAP, 16), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclaration(2, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclaration(0, 0, 9), -1);
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    // All 16 stages at once, then unchanged.
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressU(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressU(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(FakeD3D9::Count("SetSamplerState"), 16);
}

// The declarations: 54 model declarations then 11 kind declarations, in order.
TEST_F(D3D9RenderStateCacheTest, VertexDeclarations)
{
    ASSERT_EQ(Graphics_D3D9_VertexDeclarations_Create(), 0);
    ASSERT_EQ(FakeD3D9::g_Declarations.size(), 65u);
    // Model declarations are ordered by tangent (0-1), skin (0-2) and coordinate count (0-8), 2 *
    // 3 * 9 = 54 in all. The index is 27 * tangent + 9 * skin + count: 27 + 9 + 4 = 40 here, and
    // 27 + 18 + 8 = 53 for the last.
    const auto& model40 = FakeD3D9::g_Declarations[40];  // tangent 1, skin 1, four coordinates
    ASSERT_EQ(model40.size(), 12u);
    for (int k = 0; k < 4; ++k) {
        const D3DVERTEXELEMENT9& e = model40[8 + k];
        EXPECT_EQ(e.Usage, D3DDECLUSAGE_TEXCOORD);
        EXPECT_EQ(e.UsageIndex, k);
        EXPECT_EQ(e.Type, D3DDECLTYPE_FLOAT4);
        // Four floats take 16 bytes, so the offsets are 76, 92, 108 and 124.
        EXPECT_EQ(e.Offset, 76 + 16 * k);
    }
    // Sizes are compared first so that memcmp never reads past the shorter list.
    const auto same = [](const std::vector<D3DVERTEXELEMENT9>& a, const std::vector<D3DVERTEXELEMENT9>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(D3DVERTEXELEMENT9)) == 0;
    };
    const auto kind = [](int n) { return FakeD3D9::g_Declarations[54 + n]; };
    EXPECT_TRUE(same(kind(2), kind(0)));
    EXPECT_TRUE(same(kind(9), kind(7)));
    EXPECT_FALSE(same(kind(1), kind(0)));
    EXPECT_EQ(kind(8).back().Offset, 80);
    EXPECT_EQ(FakeD3D9::g_Declarations[53].size(), 18u);  // tangent 1, skin 2, eight coordinates
    // Skin 2 puts two more elements, 20 bytes, ahead of the coordinates than skin 1: they start at
    // 96 instead of 76, and the eighth lies at 208.
    EXPECT_EQ(FakeD3D9::g_Declarations[53].back().Offset, 96 + 16 * 7);

    ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclaration(1, 1, 4), 0);
    EXPECT_EQ(g_D3D9StateCache.VertexDeclaration, g_D3D9ModelDeclarations[40]);
    FakeD3D9::g_Log.clear();
    // The declaration bound above must be unbound and dropped from the cache, or the cache would
    // go on holding a pointer to a released object.
    ASSERT_EQ(Graphics_D3D9_VertexDeclarations_Release(), 0);
    EXPECT_EQ(FakeD3D9::Count("SetVertexDeclaration"), 1);  // the bound one unbound
    EXPECT_EQ(g_D3D9StateCache.VertexDeclaration, nullptr);
    for (IDirect3DVertexDeclaration9* d : g_D3D9ModelDeclarations) EXPECT_EQ(d, nullptr);
}

}  // namespace
