// The Direct3D 9 memory pools on the recording fake: the system-memory pools when full (with every
// entry in use an acquire fails without creating anything; otherwise the least used entry not in
// use, the highest index among equals, makes room; both pools, one table), and the pool of graph
// textures on an extended device, which has no managed pool.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "D3D9BackEndTestSupport.h"
#include "graphics/d3d9/VqD3D9Texture.h"

using namespace ViRez;

namespace {

class D3D9PoolTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        FakeD3D9::g_MakeTextures = true;
        UseDevice();
        g_D3D9SysMemSurfacePool = D3D9_SYSMEM_SURFACE_POOL{};
        g_D3D9SysMemTexturePool = D3D9_SYSMEM_TEXTURE_POOL{};
    }
    void TearDown() override
    {
        Graphics_D3D9_Pools_Release();
        D3D9FakeTest::TearDown();
    }
};

// Every entry valid and in use, of sizes 1 x 1 to 2048 x 1, each used five times.
template <class Pool> void Fill(Pool& pool)
{
    pool = Pool{};
    for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
        auto& e = pool.Entries[i];
        e = {};
        e.Valid = e.InUse = 1;
        e.Width = static_cast<int16_t>(1 + i);
        e.Height = 1;
        e.Format = D3DFMT_A8R8G8B8;
        e.UseCount = 5;
    }
    pool.Count = D3D9_SYSMEM_POOL_ENTRIES;
}

template <class Pool>
void CheckFullPool(Pool& pool, const std::function<int()>& acquire, const char* creation,
                   const std::function<bool(int)>& hasObject)
{
    // Every entry in use: refused, nothing made.
    Fill(pool);
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(acquire(), -1);
    EXPECT_EQ(FakeD3D9::Count(creation), 0);
    EXPECT_EQ(pool.Count, D3D9_SYSMEM_POOL_ENTRIES);

    // Three given back, used 3, 1 and 1 times: the last of the two used once makes room.
    for (auto [index, uses] : {std::pair{7, 3}, std::pair{9, 1}, std::pair{11, 1}}) {
        pool.Entries[index].InUse = 0;
        pool.Entries[index].UseCount = uses;
    }
    EXPECT_EQ(acquire(), 11);
    EXPECT_EQ(FakeD3D9::Count(creation), 1);
    EXPECT_EQ(pool.Count, D3D9_SYSMEM_POOL_ENTRIES);
    const auto& made = pool.Entries[11];
    EXPECT_EQ(made.Valid, 1);
    EXPECT_EQ(made.InUse, 1);
    EXPECT_EQ(made.UseCount, 1);
    EXPECT_EQ(made.Width, 8);
    EXPECT_EQ(made.Height, 8);
    EXPECT_TRUE(hasObject(11));
    EXPECT_EQ(pool.Entries[9].Width, 10);  // kept
    EXPECT_EQ(pool.Entries[9].Valid, 1);
    // The filled entries had no objects; only the one made is released at the end.
    for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i)
        if (i != 11) pool.Entries[i].Valid = 0;
    pool.Count = 1;
}

TEST_F(D3D9PoolTest, AFullPoolRefusesWhenEveryEntryIsInUseAndOtherwiseReplacesTheLeastUsed)
{
    {
        SCOPED_TRACE("surfaces");
        CheckFullPool(
            g_D3D9SysMemSurfacePool, [] { return Graphics_D3D9_SysMemSurfacePool_Acquire(8, 8, D3DFMT_A8R8G8B8, 0); },
            "CreateOffscreenPlainSurface", [](int i) { return g_D3D9SysMemSurfacePool.Entries[i].Surface != nullptr; });
    }
    {
        SCOPED_TRACE("textures");
        CheckFullPool(
            g_D3D9SysMemTexturePool,
            [] { return Graphics_D3D9_SysMemTexturePool_Acquire(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0); }, "CreateTexture",
            [](int i) { return g_D3D9SysMemTexturePool.Entries[i].Texture != nullptr; });
    }
}

TEST_F(D3D9PoolTest, AnExtendedDeviceMakesManagedGraphTexturesInTheDefaultPoolAndSaysSo)
{
    g_D3D9DeviceCaps.ColorFormat[STANDARD_FORMAT_ARGB8] = D3DFMT_A8R8G8B8;
    struct Case {
        int Extended;
        long long Pool;
        int KeptOption;
    };
    for (const Case& k : {Case{0, D3DPOOL_MANAGED, 1}, Case{1, D3DPOOL_DEFAULT, 0}}) {
        SCOPED_TRACE(k.Extended);
        g_D3D9DeviceCaps.DeviceIsEx = k.Extended;
        D3D9TestPiece piece;
        piece.Init(STANDARD_FORMAT_ARGB8, 16, 16, 16, 16);
        piece.Original.Format.TextureOption = 1;  // the graph asks for the managed pool
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(Graphics_D3D9_Texture_Create(&piece.Original, nullptr), 0);
        const std::vector<FakeD3D9::Call> made = FakeD3D9::Calls("CreateTexture");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(std::stoll(made[0].Args[5]), k.Pool);
        // The graph's record no longer asks for what the device cannot give.
        EXPECT_EQ(piece.Original.Format.TextureOption, k.KeptOption);
        Graphics_D3D9_Texture_Release(&piece.Original);
    }
}

}  // namespace
