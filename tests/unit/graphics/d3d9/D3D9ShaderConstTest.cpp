// The layered shader-constant cache on the recording fake: what each operation sends, the owners,
// the used ranges and hostile register ranges.
#include <gtest/gtest.h>

#include <cstring>

#include "D3D9BackEndTestSupport.h"

using namespace ViRez;

namespace {

class D3D9ShaderConstCacheTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        cache_ = &g_D3D9ShaderConst;
        Graphics_D3D9_ShaderConst_Init(cache_);
        ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 1), 0);
        FakeD3D9::g_Log.clear();
    }
    // count registers of four floats, each (value, value, value, value).
    static std::vector<float> Values(float value, int count) { return std::vector<float>(4 * count, value); }
    void SetF(int layer, int first, float value, int count, int markUsed = 1)
    {
        const std::vector<float> v = Values(value, count);
        Graphics_D3D9_ShaderConst_Set(cache_, D3D9_SHADERCONST_VS_FLOAT, layer, first, v.data(), count, markUsed);
    }
    // The vertex float calls as (start, count, first value).
    static std::vector<std::tuple<int, int, float>> Sent()
    {
        std::vector<std::tuple<int, int, float>> sent;
        for (const FakeD3D9::Call& c : FakeD3D9::Calls("SetVertexShaderConstantF")) {
            float first = 0;
            if (c.Data.size() >= 4) std::memcpy(&first, c.Data.data(), 4);
            sent.emplace_back(std::stoi(c.Args[0]), std::stoi(c.Args[1]), first);
        }
        return sent;
    }
    float DeviceValue(int reg) const
    {
        float v;
        std::memcpy(&v, cache_->Device[0].Values + 16 * reg, 4);
        return v;
    }
    D3D9_SHADERCONST_CACHE* cache_ = nullptr;
};

using Runs = std::vector<std::tuple<int, int, float>>;

TEST_F(D3D9ShaderConstCacheTest, AnInactiveLayerStoresAndItsActivationSendsItsOwnedRegisters)
{
    SetF(0, 10, 1.0f, 4);  // layer 0: 10-13
    SetF(1, 12, 2.0f, 4);  // layer 1 (inactive): 12-15
    SetF(1, 40, 3.0f, 1, 0);  // stored, not marked used
    EXPECT_EQ(Sent(), (Runs{{10, 4, 1.0f}}));
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 3), 0);
    EXPECT_EQ(Sent(), (Runs{{12, 4, 2.0f}}));  // 40 was not marked used
    EXPECT_EQ(cache_->Owner[0][11], 0);
    EXPECT_EQ(cache_->Owner[0][12], 1);
    EXPECT_EQ(DeviceValue(15), 2.0f);
    // The same mask again sends nothing.
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 3), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(D3D9ShaderConstCacheTest, ALowerLayerUnderAnActiveHigherOwnerKeepsTheHigherValue)
{
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 1 | 8), 0);
    SetF(3, 20, 9.0f, 2);
    FakeD3D9::g_Log.clear();
    SetF(1, 20, 5.0f, 1);  // layer 1 is inactive: nothing sent
    EXPECT_TRUE(Sent().empty());
    SetF(0, 20, 4.0f, 3);  // 20-21 owned by layer 3, 22 by layer 0: gathered from the owners
    EXPECT_EQ(Sent(), (Runs{{20, 3, 9.0f}}));
    EXPECT_EQ(DeviceValue(21), 9.0f);
    EXPECT_EQ(DeviceValue(22), 4.0f);
    EXPECT_EQ(cache_->Owner[0][20], 3);
}

TEST_F(D3D9ShaderConstCacheTest, UnsetGivesRegistersBackOrLeavesTheDeviceValue)
{
    SetF(0, 5, 1.0f, 1);
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 1 | 4), 0);
    SetF(2, 5, 2.0f, 2);  // 5 over layer 0, 6 alone
    FakeD3D9::g_Log.clear();
    Graphics_D3D9_ShaderConst_Unset(cache_, D3D9_SHADERCONST_VS_FLOAT, 2, 6, 1);
    EXPECT_TRUE(Sent().empty());  // the only holder: the device keeps 2.0
    EXPECT_EQ(cache_->Owner[0][6], D3D9_SHADERCONST_NO_OWNER);
    EXPECT_EQ(DeviceValue(6), 2.0f);
    Graphics_D3D9_ShaderConst_Unset(cache_, D3D9_SHADERCONST_VS_FLOAT, 2, 5, 1);
    EXPECT_EQ(Sent(), (Runs{{5, 1, 1.0f}}));  // back to layer 0's value
    EXPECT_EQ(cache_->Owner[0][5], 0);
    EXPECT_EQ(cache_->Layers[0][2].UsedCount, 0);
}

TEST_F(D3D9ShaderConstCacheTest, MaskNineAfterThreeMovesFilterRegistersBack)
{
    SetF(0, 30, 1.0f, 4);  // layer 0: 30-33
    SetF(3, 33, 3.0f, 2);  // layer 3 (inactive): 33-34
    SetF(1, 31, 2.0f, 6);  // layer 1 (inactive): 31-36
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 3), 0);
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 9), 0);
    // 31-32 back to layer 0, 33-34 to layer 3; 35-36 had only layer 1: no owner, nothing sent.
    EXPECT_EQ(Sent(), (Runs{{31, 4, 1.0f}}));
    EXPECT_EQ(DeviceValue(33), 3.0f);
    EXPECT_EQ(cache_->Owner[0][33], 3);
    EXPECT_EQ(cache_->Owner[0][35], D3D9_SHADERCONST_NO_OWNER);
    EXPECT_EQ(DeviceValue(35), 2.0f);
}

TEST_F(D3D9ShaderConstCacheTest, ARunEndingAtTheLastRegisterIsSentWholeAndHostileRangesAreClipped)
{
    SetF(1, 250, 7.0f, 6);
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 3), 0);
    EXPECT_EQ(Sent(), (Runs{{250, 6, 7.0f}}));
    EXPECT_EQ(DeviceValue(255), 7.0f);

    // Register 300, a range crossing the end, negative starts and counts: clipped to the file.
    FakeD3D9::g_Log.clear();
    const std::vector<float> many = Values(8.0f, 64);
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 0, 300, many.data(), 4, 1);
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 0, 2000000000, many.data(), 64, 1);
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 0, 0, many.data(), -5, 1);
    EXPECT_TRUE(Sent().empty());
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 0, 240, many.data(), 64, 1);  // 240-255 only
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 0, -2, many.data(), 4, 1);    // 0-1, from the third value
    EXPECT_EQ(Sent(), (Runs{{240, 16, 8.0f}, {0, 2, 8.0f}}));  // gathered: 250-255 stay layer 1's
    Graphics_D3D9_ShaderConst_Unset(cache_, 0, 0, 200, 1000);
    Graphics_D3D9_ShaderConst_Set(cache_, D3D9_SHADERCONST_PS_FLOAT, 0, 220, many.data(), 10, 1);
    EXPECT_EQ(FakeD3D9::Calls("SetPixelShaderConstantF").back().Args[1], "4");  // 220-223
    Graphics_D3D9_ShaderConst_Set(cache_, 9, 0, 0, many.data(), 1, 1);  // no such file
    Graphics_D3D9_ShaderConst_Set(cache_, 0, 7, 0, many.data(), 1, 1);  // no such layer
    EXPECT_EQ(Graphics_D3D9_ShaderConst_Upload(cache_, 0, 250, nullptr, 100), 0);
    EXPECT_EQ(FakeD3D9::Calls("SetVertexShaderConstantF").back().Args[1], "6");
}

TEST_F(D3D9ShaderConstCacheTest, UsedRangesMergeSplitAndStaySorted)
{
    D3D9_SHADERCONST_LAYER& layer = cache_->Layers[0][1];
    const auto ranges = [&] {
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < layer.UsedCount; ++i) r.emplace_back(layer.Used[i].First, layer.Used[i].End);
        return r;
    };
    using R = std::vector<std::pair<int, int>>;
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 10, 5);  // 10-15
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 0, 2);   // 0-2
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 20, 4);  // 20-24
    EXPECT_EQ(ranges(), (R{{0, 2}, {10, 15}, {20, 24}}));
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 15, 5);  // touches both neighbours
    EXPECT_EQ(ranges(), (R{{0, 2}, {10, 24}}));
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 0, 12, 3);  // split
    EXPECT_EQ(ranges(), (R{{0, 2}, {10, 12}, {15, 24}}));
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 0, 1, 12);  // cut one back, drop one, cut one
    EXPECT_EQ(ranges(), (R{{0, 1}, {15, 24}}));
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 0, 100, 5);  // meets nothing
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 50, 0);   // empty
    EXPECT_EQ(ranges(), (R{{0, 1}, {15, 24}}));
    // Every other register: one range each, except where they touch 15-24.
    for (int r = 0; r < 256; r += 2) Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, r, 1);
    EXPECT_EQ(layer.UsedCount, 123);
    Graphics_D3D9_ShaderConst_UpdateUsedRange(&layer, 1, 0, 256);
    EXPECT_EQ(ranges(), (R{{0, 256}}));
}

TEST_F(D3D9ShaderConstCacheTest, WithoutADeviceNothingIsSent)
{
    D3D9API_ReleaseDevice();
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(cache_, 3), -1);
    EXPECT_EQ(Graphics_D3D9_ShaderConst_Upload(cache_, 0, 0, nullptr, 4), -1);
    SetF(0, 0, 1.0f, 1);  // stored only
    EXPECT_TRUE(FakeD3D9::g_Log.empty());
    EXPECT_EQ(cache_->Set[0][0][0], 1);
}

}  // namespace
