// Direct3D 9 textures, pools and targets on the platform's own d3d9.dll (a real device under the
// X display): the system-memory pools (in-use limit, full pool, idle release on the steered
// clock), transfers into unmanaged and managed textures (staging, edge replication, mip levels of a
// rectangle, conversion of a 24-bit image), the Z buffer size, a clear of a rectangle and the
// read-back of a back buffer that cannot be locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11LibraryTestSupport.h"
#include "D3D9BackEndTestSupport.h"
#include "PlatformD3D9Test.h"
#include "PlatformTest.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

class D3D9TexturePlatformTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        D3D9Test::Reset();
        window_ = std::make_unique<TestWindow>(640, 480);
        savedWindow_ = g_Window;
        savedDraw_ = g_DrawState;
        g_Window.Run.MainWindow = window_->Handle();
        g_Window.Settings.WindowMode = 1;
        g_Window.Settings.UserWindowMode = 0;
        g_GraphicsSettings.ColorBits = 32;
        ASSERT_EQ(D3D9API_LoadDLL(), 0);
        ASSERT_EQ(D3D9API_CreateDirect3D(), 0);
        ASSERT_EQ(D3D9API_CreateDevice(), 0);
        D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
        caps.TextureStageCount = 8;
        caps.BackBufferFormat = D3DFMT_X8R8G8B8;
        caps.ColorFormat[STANDARD_FORMAT_XRGB8] = D3DFMT_X8R8G8B8;
        caps.ColorFormat[STANDARD_FORMAT_ARGB8] = D3DFMT_A8R8G8B8;
        caps.DepthFormat[0] = D3DFMT_D16;
        caps.DepthFormat[1] = caps.DepthFormat[2] = D3DFMT_D24X8;
        ASSERT_EQ(D3D9API_Device_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer), D3D_OK);
        g_D3D9SysMemSurfacePool = D3D9_SYSMEM_SURFACE_POOL{};
        g_D3D9SysMemTexturePool = D3D9_SYSMEM_TEXTURE_POOL{};
        D3D9Test::Reset();
    }
    void TearDown() override
    {
        PlatformTest::SetSteeredClock(false);
        Graphics_D3D9_DrawTarget_UnlockRect();
        for (auto& o : objects_) {
            GRAPH_ORIGINAL original{};
            original.Format.Hardware = 1;
            original.PieceCount = 1;
            original.Pieces = &o->Piece;
            Graphics_D3D9_Texture_Release(&original);
        }
        Graphics_D3D9_Pools_Release();
        Graphics_D3D9_ZBuffer_Release();
        if (g_D3D9BackBuffer != nullptr) D3D9API_Object_Release(g_D3D9BackBuffer);
        g_D3D9BackBuffer = nullptr;
        g_D3D9StateCache = D3D9_RENDER_STATE_CACHE{};
        D3D9API_ReleaseDevice();
        D3D9API_ReleaseDirect3D();
        D3D9API_FreeDLL();
        g_Window = savedWindow_;
        g_DrawState = savedDraw_;
        window_.reset();
        D3D9Test::Reset();
        D3D9FakeTest::TearDown();
    }

    // A one-piece image record with its objects: a texture of texW x texH of which used x used
    // pixels belong to the graph.
    using Piece = D3D9TestPiece;
    Piece* MakePiece(int texW, int texH, int usedW, int usedH, int levels, bool managed)
    {
        auto p = std::make_unique<Piece>();
        p->Init(STANDARD_FORMAT_ARGB8, texW, texH, usedW, usedH);
        p->Original.Format.TextureOption = managed ? 1 : 0;
        p->Original.MipLevels = levels;
        EXPECT_EQ(Graphics_D3D9_Texture_Create(&p->Original, nullptr), 0);
        objects_.push_back(std::move(p));
        return objects_.back().get();
    }
    // An image of A8R8G8B8 (or 24-bit) pixels, levels stored one after another.
    RASTER_IMAGE Image(int w, int h, int bits, std::vector<uint8_t>& store, uint32_t (*pixel)(int x, int y, int level),
                       int levels = 1)
    {
        RASTER_IMAGE image{};
        if (bits == 32) BaseImage_BuildPixelFormat(&image.Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
        else BaseImage_BuildPixelFormat(&image.Format, 24, 0xFF0000u, 0xFF00u, 0xFFu, 0);
        const int bpp = bits / 8;
        store.clear();
        int lw = w, lh = h;
        for (int k = 0; k < levels; ++k) {
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x) {
                    const uint32_t v = pixel(x, y, k);
                    for (int b = 0; b < bpp; ++b) store.push_back(static_cast<uint8_t>(v >> (8 * b)));
                }
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        image.Width = w;
        image.Height = h;
        image.Pitch = w * bpp;
        image.Pixels = store.data();
        image.MipCount = levels;
        return image;
    }
    // Level `level` of a managed texture, w x h pixels.
    static std::vector<uint32_t> ReadLevel(IDirect3DBaseTexture9* texture, int level, int w, int h)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
        D3DLOCKED_RECT locked{};
        auto* t = static_cast<IDirect3DTexture9*>(texture);
        EXPECT_EQ(t->LockRect(static_cast<UINT>(level), &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        if (locked.pBits == nullptr) return pixels;
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y * w)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        static_cast<size_t>(w) * 4);
        t->UnlockRect(static_cast<UINT>(level));
        return pixels;
    }
    static void FillLevel(IDirect3DBaseTexture9* texture, int level, int w, int h, uint32_t value)
    {
        D3DLOCKED_RECT locked{};
        auto* t = static_cast<IDirect3DTexture9*>(texture);
        ASSERT_EQ(t->LockRect(static_cast<UINT>(level), &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
        t->UnlockRect(static_cast<UINT>(level));
    }

    std::unique_ptr<TestWindow> window_;
    WINDOW_STATE savedWindow_{};
    DRAW_STATE savedDraw_{};
    std::vector<std::unique_ptr<Piece>> objects_;
};

TEST_F(D3D9TexturePlatformTest, PoolsServeSixteenOfAKindRefuseWhenFullAndReleaseAfterTwoIdleSeconds)
{
    std::vector<int> served;
    for (int i = 0; i < 17; ++i) served.push_back(Graphics_D3D9_SysMemSurfacePool_Acquire(32, 32, D3DFMT_A8R8G8B8, 0));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(served[static_cast<size_t>(i)], i);
    EXPECT_EQ(served[16], -1);  // the seventeenth waits for a return
    EXPECT_EQ(D3D9Test::CallCount("CreateOffscreenPlainSurface"), 16);
    // Another size is not held back by the sixteen.
    const int other = Graphics_D3D9_SysMemSurfacePool_Acquire(16, 32, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(other, 16);

    // A returned entry is served again without a new surface.
    PlatformTest::SetSteeredClock(true);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Return(5, 0), 0);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(32, 32, D3DFMT_A8R8G8B8, 0), 5);
    EXPECT_EQ(D3D9Test::CallCount("CreateOffscreenPlainSurface"), 17);
    // Returned at t: kept by an idle pass at t + 1999 ms, released at t + 2000 ms.
    Graphics_D3D9_SysMemSurfacePool_Return(5, 0);
    PlatformTest::AdvanceSteeredClock(1999 * 1000);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_ReleaseIdle(), 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[5].Valid, 1);
    PlatformTest::AdvanceSteeredClock(1000);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_ReleaseIdle(), 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[5].Valid, 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[5].Surface, nullptr);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[4].Valid, 1);  // still in use
    Graphics_D3D9_SysMemSurfacePool_Release(0);

    // A full pool whose every entry is in use refuses without creating anything.
    D3D9_SYSMEM_SURFACE_POOL& pool = g_D3D9SysMemSurfacePool;
    for (int i = 0; i < D3D9_SYSMEM_POOL_ENTRIES; ++i) {
        pool.Entries[i].Valid = pool.Entries[i].InUse = 1;
        pool.Entries[i].Width = static_cast<int16_t>(1 + i);
        pool.Entries[i].Height = 1;
        pool.Entries[i].Format = D3DFMT_A8R8G8B8;
    }
    pool.Count = D3D9_SYSMEM_POOL_ENTRIES;
    const long created = D3D9Test::CallCount("CreateOffscreenPlainSurface");
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(8, 8, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(D3D9Test::CallCount("CreateOffscreenPlainSurface"), created);
    pool = D3D9_SYSMEM_SURFACE_POOL{};
    // Hostile sizes and indexes.
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(0, 8, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Acquire(1 << 20, 8, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Return(-1, 0), 0);
    EXPECT_EQ(Graphics_D3D9_SysMemSurfacePool_Return(D3D9_SYSMEM_POOL_ENTRIES, 0), 0);
}

uint32_t Gradient(int x, int y, int level)
{
    return 0xFF000000u | static_cast<uint32_t>(x * 16 << 16 | y * 16 << 8 | level * 64);
}

TEST_F(D3D9TexturePlatformTest, UnmanagedTransfersStageThroughThePools)
{
    Piece* p = MakePiece(256, 256, 256, 256, 1, false);
    std::vector<uint8_t> store;
    RASTER_IMAGE image = Image(256, 256, 32, store, Gradient);
    const RECT whole{0, 0, 256, 256};
    ASSERT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &whole, &whole, &image, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(D3D9Test::CallCount("UpdateTexture"), 1);
    EXPECT_EQ(D3D9Test::CallCount("UpdateSurface"), 0);
    EXPECT_EQ(g_D3D9SysMemTexturePool.Count, 1);
    EXPECT_EQ(g_D3D9SysMemTexturePool.Entries[0].InUse, 0);  // returned
    const RECT part{16, 16, 48, 40};
    const RECT source{0, 0, 32, 24};
    ASSERT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &part, &source, &image, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(D3D9Test::CallCount("UpdateTexture"), 1);
    EXPECT_EQ(D3D9Test::CallCount("UpdateSurface"), 1);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Count, 1);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[0].InUse, 0);
    // A destination outside the texture is refused before any lock.
    const long locks = D3D9Test::CallCount("LockRect");
    const RECT outside{250, 250, 260, 260};
    EXPECT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &outside, &source, &image, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(D3D9Test::CallCount("LockRect"), locks);
}

TEST_F(D3D9TexturePlatformTest, ANarrowPieceRepeatsItsLastColumnRowAndCorner)
{
    Piece* p = MakePiece(8, 4, 5, 3, 1, true);
    FillLevel(p->Objects.Texture, 0, 8, 4, 0x12345678u);
    std::vector<uint8_t> store;
    RASTER_IMAGE image = Image(5, 3, 32, store, Gradient);
    const RECT rect{0, 0, 5, 3};
    ASSERT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &rect, &rect, &image, nullptr, 0, 0, 0), 0);
    const std::vector<uint32_t> px = ReadLevel(p->Objects.Texture, 0, 8, 4);
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 8 + x)]; };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(x, y), Gradient(x, y, 0)) << x << "," << y;
        EXPECT_EQ(at(5, y), at(4, y)) << y;
        EXPECT_EQ(at(6, y), 0x12345678u) << y;
    }
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(x, 3), at(x, 2)) << x;  // the row and the corner
    EXPECT_EQ(at(7, 3), 0x12345678u);
}

TEST_F(D3D9TexturePlatformTest, MipLevelsOfARectangleAndATwentyFourBitImageAreConverted)
{
    Piece* p = MakePiece(16, 16, 16, 16, 3, true);
    for (int k = 0; k < 3; ++k) FillLevel(p->Objects.Texture, k, 16 >> k, 16 >> k, 0x11111111u);
    std::vector<uint8_t> store;
    RASTER_IMAGE image = Image(16, 16, 32, store, [](int, int, int) { return 0xFF8040C0u; });
    const RECT rect{2, 2, 7, 7};
    const RECT source{0, 0, 5, 5};
    ASSERT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &rect, &source, &image, nullptr, 0, 0, 0), 0);
    for (int k = 0; k < 3; ++k) {
        const int size = 16 >> k;
        const int left = 2 >> k, top = 2 >> k;
        const int right = std::max(7 >> k, left + 1), bottom = std::max(7 >> k, top + 1);
        const std::vector<uint32_t> px = ReadLevel(p->Objects.Texture, k, size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                const uint32_t v = px[static_cast<size_t>(y * size + x)];
                if (inside) EXPECT_NE(v, 0x11111111u) << "level " << k << " " << x << "," << y;
                else EXPECT_EQ(v, 0x11111111u) << "level " << k << " " << x << "," << y;
            }
    }
    // A 24-bit image with every level, filling the texture: converted, never copied raw.
    Piece* q = MakePiece(4, 4, 4, 4, 2, true);
    RASTER_IMAGE rgb = Image(
        4, 4, 24, store, [](int x, int, int level) { return 0x102030u + x + 0x100u * level; }, 2);
    const RECT all{0, 0, 4, 4};
    ASSERT_EQ(Graphics_D3D9_TransferToPiece(&q->Original, &q->Piece, &all, &all, &rgb, nullptr, 0, 0, 0), 0);
    const std::vector<uint32_t> px = ReadLevel(q->Objects.Texture, 0, 4, 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[static_cast<size_t>(4 + x)], 0xFF102030u + x) << x;
}

// An image holding every level is copied level by level unchanged only when it is in the texture's
// own format, of the texture's size, and fills it; otherwise level 0 is converted from the source
// rectangle into the destination rectangle and each further level is built from the one before
// (this image's own level k has a blue of 64 x k, a built one keeps level 0's blue of 0).
TEST_F(D3D9TexturePlatformTest, MipLevelsAreCopiedUnchangedOnlyFromAWholeTextureSizedImageOfItsFormat)
{
    struct Case {
        const char* Name;
        int ImageSize;
        RECT Dest, Source;
        bool Unchanged;
    };
    const Case cases[] = {
        {"whole, same size", 16, {0, 0, 16, 16}, {0, 0, 16, 16}, true},
        {"a rectangle", 16, {2, 2, 7, 7}, {0, 0, 5, 5}, false},
        {"whole, from a larger image", 32, {0, 0, 16, 16}, {8, 4, 24, 20}, false},
    };
    constexpr uint32_t kFill = 0x11111111u;
    std::vector<uint8_t> store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Piece* p = MakePiece(16, 16, 16, 16, 3, true);
        for (int k = 0; k < 3; ++k) FillLevel(p->Objects.Texture, k, 16 >> k, 16 >> k, kFill);
        RASTER_IMAGE image = Image(c.ImageSize, c.ImageSize, 32, store, Gradient, 3);
        ASSERT_EQ(Graphics_D3D9_TransferToPiece(&p->Original, &p->Piece, &c.Dest, &c.Source, &image, nullptr, 0, 0, 0),
                  0);
        for (int k = 0; k < 3; ++k) {
            const int size = 16 >> k;
            const int left = c.Dest.left >> k, top = c.Dest.top >> k;
            const int right = std::max(c.Dest.right >> k, left + 1), bottom = std::max(c.Dest.bottom >> k, top + 1);
            const std::vector<uint32_t> px = ReadLevel(p->Objects.Texture, k, size, size);
            int wrong = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const uint32_t v = px[static_cast<size_t>(y * size + x)];
                    bool good;
                    if (x < left || x >= right || y < top || y >= bottom) good = v == kFill;
                    else if (c.Unchanged) good = v == Gradient(x, y, k);
                    else if (k == 0)
                        good = v == Gradient(x - c.Dest.left + c.Source.left, y - c.Dest.top + c.Source.top, 0);
                    else good = v != kFill && (v & 0xFFu) == 0;
                    if (!good && wrong++ < 4)
                        ADD_FAILURE() << "level " << k << " (" << x << ", " << y << "): " << std::hex << v;
                }
        }
    }
}

// The levels of a transfer into the largest texture of 16-byte texels need two halves of 4 GiB:
// more than a block can hold, so the transfer fails with the failure line of that buffer, before
// any texture is locked.
TEST_F(D3D9TexturePlatformTest, ALevelBufferTooLargeForABlockFailsWithItsLine)
{
    const PIXEL_FORMAT* format = Graphics_D3D9_Texture_GetColorFormat(D3DFMT_A32B32G32R32F);
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->BytesPerPixel, 16);
    Piece* p = MakePiece(2, 2, 2, 2, 2, false);
    std::vector<uint8_t> store;
    RASTER_IMAGE image = Image(1, 1, 32, store, Gradient, 1);
    p->Original.MipLevels = 2;
    const RECT source{0, 0, 1, 1}, whole{0, 0, 16384, 16384};
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(&p->Original, &source, &whole, 0, p->Objects.Texture,
                                                                16384, 16384, &image, nullptr, format, 0, 0, 0),
              -1);
    EXPECT_TRUE(Logged(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"));
    EXPECT_EQ(D3D9Test::CallCount("LockRect"), 0);
}

TEST_F(D3D9TexturePlatformTest, ZBufferClearOfARectangleAndReadBackThroughSystemMemory)
{
    ASSERT_EQ(Graphics_D3D9_ZBuffer_Create(), 0);
    EXPECT_EQ(g_D3D9ZBuffer.Width, 1024);
    EXPECT_EQ(g_D3D9ZBuffer.Height, 512);
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(Log(), u"Ｚバッファを作成します.... 成功"));

    g_DrawState.DrawTarget = -1;
    g_DrawState.DrawArea = RECT{10, 20, 300, 200};
    g_DrawState.TargetWidth = 640;
    g_DrawState.TargetHeight = 480;
    ASSERT_EQ(D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000u, 1.0f, 0), D3D_OK);
    g_GraphicsSettings.BackgroundRed = 0;
    g_GraphicsSettings.BackgroundGreen = 0;
    g_GraphicsSettings.BackgroundBlue = 255;
    const RECT rect{100, 100, 140, 120};
    ASSERT_EQ(Graphics_D3D9_ClearDrawTarget(&rect), 0);
    EXPECT_EQ(g_D3D9StateCache.Viewport.X, 10u);
    EXPECT_EQ(g_D3D9StateCache.Viewport.Y, 20u);
    EXPECT_EQ(g_D3D9StateCache.Viewport.Width, 290u);
    EXPECT_EQ(g_D3D9StateCache.Viewport.Height, 180u);

    // The back buffer cannot be locked: read through GetRenderTargetData into a pooled surface.
    g_D3D9DeviceCaps.BackBufferLock = 0;
    RASTER_IMAGE out{};
    const RECT read{90, 95, 150, 125};
    ASSERT_EQ(Graphics_D3D9_DrawTarget_LockRect(&read, &out, -1, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9Test::CallCount("GetRenderTargetData"), 1);
    ASSERT_NE(out.Pixels, nullptr);
    EXPECT_EQ(out.Width, 60);
    const auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(out.Pixels) + (y - read.top) * out.Pitch + (x - read.left) * 4, 4);
        return v & 0xFFFFFFu;
    };
    EXPECT_EQ(at(100, 100), 0x0000FFu);
    EXPECT_EQ(at(139, 119), 0x0000FFu);
    EXPECT_EQ(at(99, 100), 0xFF0000u);
    EXPECT_EQ(at(140, 119), 0xFF0000u);
    EXPECT_EQ(at(100, 120), 0xFF0000u);
    const int index = g_D3D9ReadBack.PoolIndex;
    ASSERT_GE(index, 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[index].InUse, 1);
    // The unlock gives the surface back stamped with its time (the steered clock, moved on).
    PlatformTest::SetSteeredClock(true);
    PlatformTest::AdvanceSteeredClock(5000 * 1000);
    EXPECT_EQ(Graphics_D3D9_DrawTarget_UnlockRect(), 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[index].InUse, 0);
    EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[index].ReturnTime, System_GetTimeMs());
    EXPECT_EQ(g_D3D9ReadBack.PoolIndex, -1);
    // A rectangle outside the target gives -1 and holds nothing.
    const RECT bad{600, 400, 700, 500};
    EXPECT_EQ(Graphics_D3D9_DrawTarget_LockRect(&bad, &out, -1, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(g_D3D9ReadBack.PoolIndex, -1);
}

// A clear of a rectangle sets the depth of that rectangle only: a quad drawn over the whole target
// at depth 0 with the test "less" lands inside the rectangle (depth 1 there) and nowhere else (the
// depth there was set to 0 before).
TEST_F(D3D9TexturePlatformTest, AClearOfARectangleSetsTheDepthOfThatRectangleOnly)
{
    ASSERT_EQ(Graphics_D3D9_ZBuffer_Create(), 0);
    g_DrawState.DrawTarget = -1;
    g_DrawState.DrawArea = RECT{0, 0, 640, 480};
    g_DrawState.TargetWidth = 640;
    g_DrawState.TargetHeight = 480;
    ASSERT_EQ(D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, 0.0f, 0), D3D_OK);
    g_GraphicsSettings.BackgroundRed = g_GraphicsSettings.BackgroundGreen = 0;
    g_GraphicsSettings.BackgroundBlue = 255;
    const RECT rect{100, 100, 140, 120};
    ASSERT_EQ(Graphics_D3D9_ClearDrawTarget(&rect), 0);

    for (const auto& [state, value] :
         std::initializer_list<std::pair<D3DRENDERSTATETYPE, DWORD>>{{D3DRS_ZENABLE, D3DZB_TRUE},
                                                                     {D3DRS_ZFUNC, D3DCMP_LESS},
                                                                     {D3DRS_ZWRITEENABLE, FALSE},
                                                                     {D3DRS_ALPHABLENDENABLE, FALSE},
                                                                     {D3DRS_ALPHATESTENABLE, FALSE},
                                                                     {D3DRS_LIGHTING, FALSE},
                                                                     {D3DRS_CULLMODE, D3DCULL_NONE}})
        ASSERT_EQ(D3D9API_Device_SetRenderState(state, value), D3D_OK);
    D3D9API_Device_SetTexture(0, nullptr);
    D3D9API_Device_SetPixelShader(nullptr);
    D3D9API_Device_SetVertexShader(nullptr);
    D3D9API_Device_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D9API_Device_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3D9API_Device_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3D9API_Device_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    D3D9API_Device_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3D9API_Device_BeginScene();
    ASSERT_EQ(D3D9TestDrawRectangle(0, 0, 640, 480, 0xFFFF0000u), D3D_OK);
    D3D9API_Device_EndScene();
    D3D9API_Device_SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    g_D3D9DeviceCaps.BackBufferLock = 0;
    RASTER_IMAGE out{};
    const RECT read{90, 95, 150, 125};
    ASSERT_EQ(Graphics_D3D9_DrawTarget_LockRect(&read, &out, -1, nullptr, 0, 1, 0), 0);
    ASSERT_NE(out.Pixels, nullptr);
    int wrong = 0;
    for (int y = read.top; y < read.bottom; ++y)
        for (int x = read.left; x < read.right; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<uint8_t*>(out.Pixels) + (y - read.top) * out.Pitch + (x - read.left) * 4, 4);
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            const uint32_t expected = inside ? 0xFF0000u : 0x000000u;
            if ((v & 0xFFFFFFu) != expected && wrong++ < 4)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << (v & 0xFFFFFFu);
        }
    EXPECT_EQ(Graphics_D3D9_DrawTarget_UnlockRect(), 0);
}

// One quad drawn with the draw state's stage program (shaders 0) or its built-in pixel shader: the
// centre pixel of the back buffer, black before.
uint32_t DrawQuad(int shaders, uint32_t diffuse, bool blendGraph = false)
{
    g_GraphicsSettings.ProgrammableShaders = shaders;
    g_D3D9StateCache.Draw.BlendDirty = 1;
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1);
    // x, y, z, rhw, diffuse, specular, then the blend graph's u, v and the drawn graph's u, v.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    const Vertex quad[4] = {{0, 0, 0, 1, diffuse, 0xFFFFFFFFu, 0, 0, 0, 0},
                            {64, 0, 0, 1, diffuse, 0xFFFFFFFFu, 1, 0, 1, 0},
                            {0, 64, 0, 1, diffuse, 0xFFFFFFFFu, 0, 1, 0, 1},
                            {64, 64, 0, 1, diffuse, 0xFFFFFFFFu, 1, 1, 1, 1}};
    D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    D3D9API_Device_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (blendGraph ? D3DFVF_TEX2 : D3DFVF_TEX1));
    D3D9API_Device_BeginScene();
    D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    D3D9API_Device_EndScene();
    RASTER_IMAGE out{};
    const RECT rect{32, 32, 33, 33};
    if (Graphics_D3D9_DrawTarget_LockRect(&rect, &out, -1, nullptr, 0, 1, 0) != 0) return 0xDEADBEEFu;
    uint32_t pixel;
    std::memcpy(&pixel, out.Pixels, 4);
    Graphics_D3D9_DrawTarget_UnlockRect();
    return pixel & 0xFFFFFFu;
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

// The built-in pixel shaders draw what the stage programs draw, case by case.
TEST_F(D3D9TexturePlatformTest, BuiltInShadersDrawWhatTheStageProgramsDraw)
{
    g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = 1;
    ASSERT_EQ(Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, 1), 0);  // c0 and c5 reach the device
    ASSERT_EQ(Graphics_D3D9_Shader_CreateBaseShaders(), 1);
    ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
    EXPECT_TRUE(Logged(u"プログラマブルシェーダーを使用します\n"));
    ASSERT_NE(g_D3D9Shaders.NoTexture[0], nullptr);
    ASSERT_NE(g_D3D9Shaders.Texture[223], nullptr);
    // As device set-up does: every cached state on the device (its stage defaults are not the
    // cache's zeros).
    Graphics_D3D9_DeviceState_RefreshAll();
    Piece* p = MakePiece(2, 2, 2, 2, 1, true);
    FillLevel(p->Objects.Texture, 0, 2, 2, 0x80C06020u);  // alpha 0x80
    g_D3D9BackBuffer->Release();
    ASSERT_EQ(D3D9API_Device_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer), D3D_OK);
    g_D3D9DeviceCaps.BackBufferLock = 0;
    const D3DVIEWPORT9 viewport{0, 0, 640, 480, 0.0f, 1.0f};
    D3D9API_Device_SetViewport(&viewport);
    D3D9API_Device_SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3D9API_Device_SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    struct Case {
        int Mode;
        bool Texture;
        int IgnoreColor, AlphaBlend;
        uint32_t Diffuse;
        uint32_t Expected;  // 0: only compared between the paths
    };
    const Case cases[] = {
        {0, true, 0, 0, 0xFF808080u, 0x603010u},    // T x D
        {1, true, 1, 1, 0xFF4080C0u, 0x204060u},    // the vertex colour with the texture's alpha (0x80)
        {12, false, 0, 0, 0x80202020u, 0x404040u},  // 4 x D, blended by its alpha
        {10, true, 0, 0, 0xFFFFFFFFu, 0},           // inverted texture colour
        {17, true, 0, 0, 0x80FFFFFFu, 0},           // premultiplied by the vertex alpha
        {11, true, 0, 0, 0x80FFFFFFu, 0},           // towards white as the alpha falls
    };
    D3D9_DRAW_STATE_SECTION& s = g_D3D9StateCache.Draw;
    for (const Case& k : cases) {
        s.BlendMode = k.Mode;
        s.AlphaBlend = k.AlphaBlend;
        s.IgnoreColor = k.IgnoreColor;
        s.UseVertexColor = s.UseVertexAlpha = 1;
        s.AlphaTestMode = -1;
        s.Texture = k.Texture ? p->Objects.Texture : nullptr;
        const uint32_t fixed = DrawQuad(0, k.Diffuse);
        const uint32_t shaded = DrawQuad(1, k.Diffuse);
        EXPECT_TRUE(Near(fixed, shaded)) << "mode " << k.Mode << std::hex << ": stages " << fixed << ", shader "
                                         << shaded;
        if (k.Expected != 0) {
            EXPECT_TRUE(Near(shaded, k.Expected)) << "mode " << k.Mode << std::hex << ": " << shaded;
        }
    }
    // The three blend-graph kinds: cross-fade at 128, threshold at 64 over a range of 200, mask.
    Piece* b = MakePiece(2, 2, 2, 2, 1, true);
    FillLevel(b->Objects.Texture, 0, 2, 2, 0xC02040A0u);
    for (int i = 1; i < 4; ++i) {
        D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    s.BlendMode = 0;
    s.IgnoreColor = 0;
    s.Texture = p->Objects.Texture;
    s.BlendTexture = b->Objects.Texture;
    struct BlendCase {
        int Kind, P1, Range, AlphaBlend;
    };
    for (const BlendCase& k : {BlendCase{0, 128, 0, 0}, BlendCase{0, 128, 0, 1}, BlendCase{1, 64, 200, 1},
                               BlendCase{1, 200, 40, 1}, BlendCase{2, 0, 0, 1}}) {
        s.BlendKind = k.Kind;
        s.CrossFadeParam = k.P1;
        s.BorderParam = k.P1;
        s.BorderRange = k.Range;
        s.AlphaBlend = k.AlphaBlend;
        const uint32_t fixed = DrawQuad(0, 0xFFFFFFFFu, true);
        const uint32_t shaded = DrawQuad(1, 0xFFFFFFFFu, true);
        EXPECT_TRUE(Near(fixed, shaded)) << "kind " << k.Kind << " " << k.P1 << "/" << k.Range << std::hex
                                         << ": stages " << fixed << ", shader " << shaded;
    }
    s.BlendTexture = nullptr;
    Graphics_D3D9_Shader_ReleaseBaseShaders();
    Graphics_D3D9_ShaderPackage_Close();
}

// The volume's texels are written straight into its locked system-memory source: the creation takes
// no work block of its own (8 MiB, which a start-up short of memory could not have).
TEST_F(D3D9TexturePlatformTest, TheBrightnessVolumeHoldsAlphaTexelsAndTakesNoWorkBlock)
{
    Memory_ResetAllocPeakSize();
    const int64_t before = Memory_GetAllocTotalSize();
    ASSERT_EQ(Graphics_D3D9_RgbToMaxBrightnessVolume_Create(), 0);
    EXPECT_LT(Memory_GetAllocPeakSize() - before, 65536) << "no block of the library's allocator";
    EXPECT_EQ(D3D9Test::CallCount("LockBox"), 1);
    ASSERT_NE(g_D3D9RgbToMaxBrightnessVolume, nullptr);
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(g_D3D9RgbToMaxBrightnessVolume->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);  // the fourth byte of every texel is an alpha of 255
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(D3D9Test::CallCount("UpdateTexture"), 1);
    EXPECT_EQ(Graphics_D3D9_RgbToMaxBrightnessVolume_Release(), 0);
    EXPECT_EQ(g_D3D9RgbToMaxBrightnessVolume, nullptr);
}

}  // namespace
