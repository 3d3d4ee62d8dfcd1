// Render-state cache and state objects: the setter convention, reuse tables against owned objects,
// sampler runs, failures and their log lines, releasing each kind, the blend table.
#include <gtest/gtest.h>

#include "D3D11LibraryTestSupport.h"
#include "graphics/d3d11/VqD3D11StateCache.h"

using namespace ViRez;

namespace {

// Checks the render-state cache on a real layer started by the fixture. Setters change a wanted
// description and raise a dirty flag; the apply functions then pick an object for it, either from
// a reuse table, where it stays for later use, or as an owned one that lives only while its
// description is in force. The cases read the outcome from the global cache, the per-kind object
// counters, the counted device calls and the log. Each fixture case starts from applied start-up
// states and releases them before the layer goes down.
class D3D11StateObjectTest : public D3D11LayerTest {
protected:
    void SetUp() override
    {
        D3D11LayerTest::SetUp();
        ASSERT_EQ(StartLayer(), 0);
        Graphics_D3D11_DeviceState_SetStartupDescriptions();
        ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyStateObjects(), 0);
        // The start-up apply has already created and bound objects. Clearing the call record here
        // lets the cases expect absolute numbers of calls, while the object counters keep running
        // and are compared with this snapshot.
        D3D11Test::Reset();
        counts_ = g_D3D11Api.ObjectCount;
    }
    void TearDown() override
    {
        // The states go before the base class takes the layer down. The cache is then zeroed as a
        // whole, because the release functions leave some wanted values, such as the blend mode,
        // in place.
        ReleaseAll();
        g_D3D11StateCache = D3D11_RENDER_STATE_CACHE{};
        D3D11LayerTest::TearDown();
    }
    // Also runs a second time in TearDown after the case that calls it itself, so each release
    // function has to accept a kind that is already empty.
    static void ReleaseAll()
    {
        Graphics_D3D11_DeviceState_ReleaseBlendStates();
        Graphics_D3D11_DeviceState_ReleaseDepthStencilStates();
        Graphics_D3D11_DeviceState_ReleaseRasterizerStates();
        Graphics_D3D11_DeviceState_ReleaseSamplerStates();
    }
    static long Calls(const char* method) { return D3D11Test::CallCount(method); }
    D3D11API_OBJECT_COUNT counts_{};
};

TEST_F(D3D11StateObjectTest, StartupDescriptionsAreAllSharedAndAnUnchangedApplyDoesNothing)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // An owned flag of 0 with a non-null object means that the object came from the reuse table.
    EXPECT_EQ(c.RasterizerOwned, 0);
    EXPECT_EQ(c.DepthStencilOwned, 0);
    EXPECT_EQ(c.BlendOwned, 0);
    for (int owned : c.SamplerOwned) EXPECT_EQ(owned, 0);
    EXPECT_NE(c.RasterizerObject, nullptr);
    EXPECT_EQ(c.SamplerObjects[0], c.SamplerObjects[15]);      // one shared object
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(0), 0);  // unchanged: no dirty flag
    EXPECT_EQ(c.BlendDirty, 0);
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyStateObjects(), 0);
    for (const char* method : {"CreateBlendState", "OMSetBlendState", "RSSetState", "PSSetSamplers",
                               "CreateSamplerState", "OMSetDepthStencilState"})
        EXPECT_EQ(Calls(method), 0) << method;
}

// Three rounds over two modes change the mode six times, so there are six binds, but only the
// first round creates objects; later rounds find them in the table.
TEST_F(D3D11StateObjectTest, BlendModesOneAndTwoMakeTwoObjectsAndTheCustomOneIsOwned)
{
    for (int round = 0; round < 3; ++round) {
        for (int mode : {1, 2}) {
            ASSERT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(mode), 0);
            ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyBlendState(), 0);
        }
    }
    EXPECT_EQ(Calls("CreateBlendState"), 2);
    EXPECT_EQ(Calls("OMSetBlendState"), 6);
    EXPECT_EQ(g_D3D11Api.ObjectCount.BlendState, counts_.BlendState + 2);

    // Mode -1 selects the custom description, here a copy of row 15. Its object is owned, although
    // the same values stand in the table.
    g_D3D11StateCache.CustomBlend.RenderTarget[0] = g_D3D11BlendTable[15].Desc;
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(-1), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyBlendState(), 0);
    EXPECT_EQ(g_D3D11StateCache.BlendOwned, 1);
    // Leaving the custom mode releases its object. The count went up by two for modes 1 and 2, up
    // by one for the custom blend, and is back at plus two here.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(1), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplyBlendState(), 0);
    EXPECT_EQ(g_D3D11StateCache.BlendOwned, 0);
    EXPECT_EQ(g_D3D11Api.ObjectCount.BlendState, counts_.BlendState + 2);  // the owned one is gone
}

TEST_F(D3D11StateObjectTest, OwnedAgainstSharedDescriptions)
{
    // Each row moves one kind of state away from what the reuse table covers and back again. The
    // stencil row writes the cache directly, so it has to raise the dirty flag itself, or the
    // apply would do nothing.
    struct Case {
        const char* name;
        void (*change)();
        void (*restore)();
        int (*apply)();
        int* owned;
        int* counter;
    } cases[] = {
        {"depth bias 1", [] { Graphics_D3D11_DeviceState_SetDepthBias(1); },
         [] { Graphics_D3D11_DeviceState_SetDepthBias(0); }, &Graphics_D3D11_DeviceState_ApplyRasterizerState,
         &g_D3D11StateCache.RasterizerOwned, &g_D3D11Api.ObjectCount.RasterizerState},
        {"stencil enabled",
         [] { g_D3D11StateCache.DepthStencil.StencilEnable = 1, g_D3D11StateCache.DepthStencilDirty = 1; },
         [] { g_D3D11StateCache.DepthStencil.StencilEnable = 0, g_D3D11StateCache.DepthStencilDirty = 1; },
         &Graphics_D3D11_DeviceState_ApplyDepthStencilState, &g_D3D11StateCache.DepthStencilOwned,
         &g_D3D11Api.ObjectCount.DepthStencilState},
        {"anisotropy 4", [] { Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, 2); },
         [] { Graphics_D3D11_DeviceState_SetMaxAnisotropy(16, 2); }, &Graphics_D3D11_DeviceState_ApplySamplerStates,
         &g_D3D11StateCache.SamplerOwned[2], &g_D3D11Api.ObjectCount.SamplerState},
    };
    for (const Case& c : cases) {
        // Read anew for each row, so that objects made by an earlier row do not count.
        const int before = *c.counter;
        c.change();
        EXPECT_EQ(c.apply(), 0) << c.name;
        EXPECT_EQ(*c.owned, 1) << c.name;
        EXPECT_EQ(*c.counter, before + 1) << c.name;
        c.restore();
        EXPECT_EQ(c.apply(), 0) << c.name;
        EXPECT_EQ(*c.owned, 0) << c.name;
        // Going back drops the owned object but may create a shared one in its place, so the count
        // is allowed to end at either the old value or one above it. Two above would mean that the
        // owned object leaked.
        EXPECT_LE(*c.counter, before + 1) << c.name;  // the owned object was released
    }
    // A filter outside the listed ones is not folded onto point filtering's shared object: it goes
    // the owned way (which the device refuses here, so the owned path's line is logged).
    EXPECT_EQ(Graphics_D3D11_DeviceState_FilterIndex(0x41), -1);
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetSampleFilter(0x41, 2), 0);
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplySamplerStates(), -1);
    EXPECT_NE(Log().find(u"ID3D11SamplerState の作成に失敗しました　箇所１"), std::u16string::npos);
    // The second place is the shared path's line, which the failed linear filter in a later case
    // logs. Its absence shows that the shared path was not tried.
    EXPECT_EQ(Log().find(u"箇所２"), std::u16string::npos);
    EXPECT_EQ(Graphics_D3D11_DeviceState_FilterIndex(D3D11_FILTER_ANISOTROPIC), 8);
    EXPECT_EQ(Graphics_D3D11_DeviceState_FilterIndex(0xD5), 17);
}

TEST_F(D3D11StateObjectTest, DirtySamplersAreBoundInRuns)
{
    // Sampler 2 stays clean and splits the dirty ones into two runs. The three changed samplers
    // have equal descriptions and so share one object, while sampler 2 keeps its start-up object.
    for (int sampler : {0, 1, 3})
        ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, sampler), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_ApplySamplerStates(), 0);
    EXPECT_EQ(Calls("PSSetSamplers"), 2);  // (0, 2) and (3, 1)
    EXPECT_EQ(g_D3D11StateCache.SamplerObjects[0], g_D3D11StateCache.SamplerObjects[3]);
    EXPECT_NE(g_D3D11StateCache.SamplerObjects[0], g_D3D11StateCache.SamplerObjects[2]);
    // The valid samplers are 0 to 15. For 16 the address setter reports an error, whereas the
    // anisotropy setter returns success and changes nothing.
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, 16), -1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, 16), 0);  // ignored
    // All samplers at once: unchanged only when every one holds the value.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, -1), 0);
    // Samplers 0, 1 and 3 already wrap and were cleaned by the apply, so only the other 16 - 3 =
    // 13 are flagged.
    int dirty = 0;
    for (int flag : g_D3D11StateCache.SamplerDirty) dirty += flag;
    EXPECT_EQ(dirty, 13);
}

TEST_F(D3D11StateObjectTest, FailedCreationsLogTheirKindAndBindNothing)
{
    // Two samplers are dirty but one creation fails. The apply returns -1 without any bind call,
    // so sampler 6 is not bound either.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetSampleFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 5), 0);
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetSampleFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 6), 0);
    D3D11Test::FailNextCreation();
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplySamplerStates(), -1);
    EXPECT_EQ(g_D3D11StateCache.SamplerObjects[5], nullptr);
    EXPECT_EQ(Calls("PSSetSamplers"), 0);
    EXPECT_NE(Log().find(u"ID3D11SamplerState の作成に失敗しました　箇所２"), std::u16string::npos);

    // A depth bias other than 0 takes the owned path, hence the line for the first place.
    ASSERT_EQ(Graphics_D3D11_DeviceState_SetDepthBias(3), 0);
    D3D11Test::FailNextCreation();
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyRasterizerState(), -1);
    EXPECT_EQ(g_D3D11StateCache.RasterizerObject, nullptr);
    EXPECT_NE(Log().find(u"ID3D11RasterizerState の作成に失敗しました　箇所１"), std::u16string::npos);
    // The dirty flag is cleared even when the creation fails, so the next apply has nothing to do
    // and returns 0.
    EXPECT_EQ(Graphics_D3D11_DeviceState_ApplyRasterizerState(), 0);  // clean: not retried
}

TEST_F(D3D11StateObjectTest, ReleasingEachKindLeavesNothingCounted)
{
    // Fills the reuse tables widely: all 23 blend modes, the eight comparison functions and three
    // cull modes in wireframe.
    for (int mode = 0; mode < 23; ++mode) {
        Graphics_D3D11_DeviceState_SetBlendMode(mode);
        Graphics_D3D11_DeviceState_ApplyBlendState();
    }
    for (int function = 1; function <= 8; ++function) {
        Graphics_D3D11_DeviceState_SetZEnable(1);
        Graphics_D3D11_DeviceState_SetZFunc(function);
        Graphics_D3D11_DeviceState_ApplyDepthStencilState();
    }
    for (int cull = 0; cull < 3; ++cull) {
        Graphics_D3D11_DeviceState_SetCullMode(cull);
        Graphics_D3D11_DeviceState_SetFillMode(D3D11_FILL_WIREFRAME);
        Graphics_D3D11_DeviceState_ApplyRasterizerState();
    }
    // Modes 1 to 22 each create an object of their own, even where two rows have the same blend
    // factors.
    EXPECT_EQ(Calls("CreateBlendState"), 22);  // mode 0 was made at start-up
    ReleaseAll();
    // Compared with zero and not with the snapshot, since the start-up objects must be gone as
    // well.
    for (int* counter : {&g_D3D11Api.ObjectCount.BlendState, &g_D3D11Api.ObjectCount.DepthStencilState,
                         &g_D3D11Api.ObjectCount.RasterizerState, &g_D3D11Api.ObjectCount.SamplerState})
        EXPECT_EQ(*counter, 0);
    // The wanted descriptions go with the objects (the custom blend one too); the wanted blend mode
    // stays.
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    EXPECT_EQ(c.Rasterizer.FillMode, 0);
    EXPECT_EQ(c.DepthStencil.DepthFunc, 0);
    EXPECT_EQ(c.Samplers[15].AddressU, 0);
    EXPECT_EQ(c.Samplers[0].MaxLOD, 0.0f);
    EXPECT_EQ(c.CustomBlend.RenderTarget[0].SrcBlend, 0);
    // The last mode set by the loop above.
    EXPECT_EQ(c.BlendMode, 22);
    EXPECT_EQ(c.RasterizerDirty + c.DepthStencilDirty + c.BlendDirty + c.AnySamplerDirty, 0);
}

// Runs without the fixture, so no device exists. Both calls have valid arguments, which leaves the
// missing device as the reason for -1, and a refused setter must not raise a dirty flag.
TEST(D3D11StateSetterTest, WithoutADeviceSettersRefuse)
{
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetBlendMode(2), -1);
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(1, 0), -1);
    EXPECT_EQ(g_D3D11StateCache.BlendDirty, 0);
}

// Needs no device, as it only reads the constant table, whose row index is the blend mode. Modes 4
// and 11 show why the factors alone are not enough: both multiply the destination by the source
// colour, but they differ in colour code and automatic alpha test.
TEST(D3D11BlendTableTest, RowsAsTheModesNeed)
{
    struct Case {
        int mode, code, enable, source, destination, op, autoTest;
    } cases[] = {
        {0, 0, 0, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 1},
        {1, 0, 1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 1},
        {4, 0, 1, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_OP_ADD, 0},
        {11, 1, 1, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_OP_ADD, 1},
        {14, 0, 1, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0},
        {16, 0, 1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, 1},
        {19, 4, 1, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, 1},
        {22, 6, 1, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 1},
    };
    for (const Case& c : cases) {
        const D3D11_BLEND_ROW& row = g_D3D11BlendTable[c.mode];
        EXPECT_EQ(row.ColorCode, c.code) << c.mode;
        EXPECT_EQ(row.Desc.BlendEnable, c.enable) << c.mode;
        EXPECT_EQ(row.Desc.SrcBlend, c.source) << c.mode;
        EXPECT_EQ(row.Desc.DestBlend, c.destination) << c.mode;
        EXPECT_EQ(row.Desc.BlendOp, c.op) << c.mode;
        // 15 enables writing to all four colour channels.
        EXPECT_EQ(row.Desc.RenderTargetWriteMask, 15) << c.mode;
        EXPECT_EQ(row.AutoAlphaTest, c.autoTest) << c.mode;
    }
}

}  // namespace
