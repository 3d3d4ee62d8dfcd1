// Resources: the three pools and their lock rules, memory layouts and pitches, round trips
// through the device bit for bit, buffers, and lifetimes (bound objects, stale pointers).
#include "D3D9TestSupport.h"

namespace d3d9test {
namespace {

// Drives a Direct3D 9 device through its resource calls and compares exact result codes, bytes,
// pitches, addresses and live object counts. Pixel tests share one path: a system memory texture
// is filled with a pattern, sent to the device with UpdateTexture, fetched with
// GetRenderTargetData and compared with its source. Tests that only need a resource to exist use
// the fixture's helpers or hand it to Keep, while tests about lifetimes or reused memory release
// by hand, because the moment of release is what they check. Refused calls are judged by their
// result code and, where they have an out pointer, often by that pointer ending up null.
class D3D9ResourceTest : public D3D9Fixture {
protected:
    // Fills a lockable level with a pattern of bytes that depends on position.
    static void FillPattern(IDirect3DTexture9* texture, UINT width, UINT height, UINT bytes, uint8_t seed)
    {
        // The ASSERT macros return from this helper only, which is why it returns void; the
        // calling test goes on after a failure here.
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        ASSERT_GE(static_cast<UINT>(locked.Pitch), width * bytes);
        // x counts bytes, not texels, and rows advance by Pitch, so padding after a row stays
        // unwritten. With seed 1, byte 3 of row 2 is 3 * 7 + 2 * 13 + 1 = 48. The different
        // factors for x and y make a shifted or swapped row show up in a comparison.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width * bytes; ++x) static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    }
};

TEST_F(D3D9ResourceTest, SystemTextureSentByUpdateTextureCopiedIntoATargetReadsBackTheSameBytes)
{
    IDirect3DTexture9* system = Texture(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    // UpdateTexture takes a system memory source and a default pool destination. The render target
    // usage lets the level take part in the StretchRect below.
    IDirect3DTexture9* device9 = Texture(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(device9, nullptr);
    FillPattern(system, 64, 64, 4, 1);
    ASSERT_EQ(device->UpdateTexture(system, device9), D3D_OK);
    IDirect3DSurface9* target = Target(64, 64, D3DFMT_A8R8G8B8);
    // Both surfaces have the same size and format and no filter is asked for, so this copy has no
    // reason to alter a byte.
    ASSERT_EQ(device->StretchRect(Level(device9), nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    IDirect3DSurface9* copy = SystemSurface(64, 64, D3DFMT_A8R8G8B8);
    // GetRenderTargetData needs a system memory surface of the target's own size and format, hence
    // the matching copy.
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    EXPECT_EQ(Read(copy, 4), Read(Level(system), 4));
    // A8R8G8B8 in memory is B, G, R, A.
    ASSERT_EQ(device->ColorFill(target, nullptr, 0x80FF4020u), D3D_OK);
    // The fill colour is written as ARGB, 0x80FF4020, and stored low byte first. So blue 0x20
    // comes at byte 0, then green 0x40, red 0xFF and alpha 0x80.
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    const std::vector<uint8_t> bytes = Read(copy, 4);
    EXPECT_EQ(bytes[0], 0x20);
    EXPECT_EQ(bytes[1], 0x40);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x80);
}

TEST_F(D3D9ResourceTest, SixteenBitFormatsRoundTripBitExact)
{
    struct Case {
        D3DFORMAT format;
        uint16_t red;  // the bits of full red
    };
    // The fill further down is opaque red, so the expected bits include full alpha where the
    // format has it. R5G6B5 gives 31 << 11 = 0xF800; A1R5G5B5 gives 0x8000 + 0x7C00 = 0xFC00;
    // A4R4G4B4 gives 0xF000 + 0x0F00 = 0xFF00.
    const Case cases[] = {{D3DFMT_R5G6B5, 0xF800}, {D3DFMT_A1R5G5B5, 0xFC00}, {D3DFMT_A4R4G4B4, 0xFF00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DTexture9* system = Texture(32, 16, c.format, D3DPOOL_SYSTEMMEM);
        IDirect3DTexture9* target = Texture(32, 16, c.format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
        ASSERT_NE(target, nullptr);
        // Two bytes a texel make rows of 64 pattern bytes. The pattern sets alpha bits as well as
        // colour bits, so a path that forces alpha to one or rounds a channel would fail the
        // comparison.
        FillPattern(system, 32, 16, 2, 5);
        ASSERT_EQ(device->UpdateTexture(system, target), D3D_OK);
        IDirect3DSurface9* copy = SystemSurface(32, 16, c.format);
        ASSERT_EQ(device->GetRenderTargetData(Level(target), copy), D3D_OK);
        EXPECT_EQ(Read(copy, 2), Read(Level(system), 2));
        ASSERT_EQ(device->ColorFill(Level(target), nullptr, 0xFFFF0000u), D3D_OK);
        ASSERT_EQ(device->GetRenderTargetData(Level(target), copy), D3D_OK);
        const std::vector<uint8_t> red = Read(copy, 2);
        // The texel is put together low byte first, as it lies in memory: bytes 0x00, 0xF8 become
        // 0xF800.
        EXPECT_EQ(static_cast<uint16_t>(red[0] | (red[1] << 8)), c.red);
    }
}

TEST_F(D3D9ResourceTest, LocksFollowThePoolRules)
{
    D3DLOCKED_RECT locked{};
    // A DEFAULT texture that is not dynamic cannot be locked; a dynamic one can, with DISCARD.
    IDirect3DTexture9* fixed = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(fixed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(locked.pBits, nullptr);
    IDirect3DTexture9* dynamic = Texture(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // A level holds one lock at a time. This refusal must leave the first lock in place, since the
    // UnlockRect after it still succeeds.
    EXPECT_EQ(dynamic->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // locked already
    EXPECT_EQ(dynamic->UnlockRect(0), D3D_OK);
    // The single lock is closed already, so there is nothing left for this call to end.
    EXPECT_EQ(dynamic->UnlockRect(0), D3DERR_INVALIDCALL);
    // A rectangle gives the address of its corner with the level's pitch.
    IDirect3DTexture9* managed = Texture(30, 10, D3DFMT_R5G6B5, D3DPOOL_MANAGED, 0, 0);
    // Zero levels asks for the full chain, halving and rounding down but never below 1: 30x10,
    // 15x5, 7x2, 3x1, 1x1, which is five.
    ASSERT_EQ(managed->GetLevelCount(), 5u);
    D3DLOCKED_RECT whole{};
    ASSERT_EQ(managed->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // 30 texels of 2 bytes each give 60.
    EXPECT_EQ(whole.Pitch, 60);
    const RECT part{3, 2, 10, 8};
    ASSERT_EQ(managed->LockRect(0, &locked, &part, 0), D3D_OK);
    // The rectangle is left 3, top 2, so its corner lies two rows and three texels in, at 126
    // bytes. The two addresses come from separate locks, so the managed texture's memory has to
    // stay in one place between them.
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits) - static_cast<uint8_t*>(whole.pBits), 2 * 60 + 3 * 2);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // The right edge 31 is one past the width of 30; the bottom edge 10 is still allowed because
    // right and bottom are exclusive.
    const RECT outside{0, 0, 31, 10};
    EXPECT_EQ(managed->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // Levels count from 0, so with five of them the last valid index is 4.
    EXPECT_EQ(managed->LockRect(5, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    D3DSURFACE_DESC desc{};
    // At level 4 the height 10 >> 4 would be 0, and the size must be held at 1.
    ASSERT_EQ(managed->GetLevelDesc(4, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    // DXT blocks: 8 bytes per 4x4 block; rectangles on block edges only.
    IDirect3DTexture9* blocks = Texture(16, 8, D3DFMT_DXT1, D3DPOOL_MANAGED);
    ASSERT_EQ(blocks->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // For block formats the pitch covers a row of blocks, not a row of texels: 16 / 4 = 4 blocks
    // of 8 bytes is 32.
    EXPECT_EQ(locked.Pitch, 32);
    ASSERT_EQ(blocks->UnlockRect(0), D3D_OK);
    // Only the left edge, 2, is off the 4 texel grid; the other edges are multiples of 4, so the
    // refusal comes from that edge alone.
    const RECT unaligned{2, 0, 8, 4};
    EXPECT_EQ(blocks->LockRect(0, &locked, &unaligned, 0), D3DERR_INVALIDCALL);
    // A render target made lockable reads what was cleared into it; one that is not refuses.
    IDirect3DSurface9* lockable = Target(8, 8, D3DFMT_X8R8G8B8, TRUE);
    ASSERT_EQ(device->ColorFill(lockable, nullptr, 0xFF123456u), D3D_OK);
    // Blue 0x56 is the lowest byte and red 0x12 the third. The fourth byte is not checked, as
    // X8R8G8B8 gives it no meaning.
    const std::vector<uint8_t> bytes = Read(lockable, 4);
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(Target(8, 8)->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    // The back buffer is lockable when asked for.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The clear colour is pure blue, and blue is the first byte of a texel in memory.
    EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], 0xFF);
    EXPECT_EQ(back->UnlockRect(), D3D_OK);
    // GetBackBuffer added a reference, which has to be given back here.
    back->Release();
}

TEST_F(D3D9ResourceTest, YuvSurfacesInTheDefaultPoolLockWithTheirLayout)
{
    struct Case {
        D3DFORMAT format;
        INT pitch;
    };
    // The width of 62 shows how each layout forms its pitch. YV12 reports the pitch of its luma
    // plane at one byte a texel, with 62 rounded up to 64; the packed formats take two bytes a
    // texel, 62 * 2 = 124.
    for (const Case& c : {Case{D3DFMT_YV12, 64}, Case{D3DFMT_YUY2, 124}, Case{D3DFMT_UYVY, 124}}) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(62, 32, c.format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
        Keep(surface);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, c.pitch) << c.format;
        // Writing pitch times 32 rows covers a whole packed surface, and for YV12 the luma plane,
        // whose chroma planes come after it.
        std::memset(locked.pBits, 0x80, static_cast<size_t>(locked.Pitch) * 32);
        EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    }
}

TEST_F(D3D9ResourceTest, CubeAndVolumeTexturesHaveEveryFaceAndLevel)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Keep(cube);
    // Edges of 8, 4, 2 and 1 make four levels, so level 3 used below is the last one.
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 3, &face), D3D_OK);
    IDirect3DCubeTexture9* container = nullptr;
    // GetContainer hands out a new reference to the cube, so the container is released separately
    // from the face.
    ASSERT_EQ(face->GetContainer(IID_IDirect3DCubeTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, cube);
    container->Release();
    face->Release();
    // The six faces are numbered 0 to 5, which makes 6 the first invalid value.
    EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, &face), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 1, &locked, nullptr, 0), D3D_OK);
    // Level 1 is 4 texels wide at 4 bytes each.
    EXPECT_EQ(locked.Pitch, 16);
    EXPECT_EQ(cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 1), D3D_OK);

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &volume, nullptr), D3D_OK);
    Keep(volume);
    D3DLOCKED_BOX box{};
    // The order is left, top, right, bottom, front, back, so this box starts one texel, one row
    // and one slice in.
    const D3DBOX part{1, 1, 3, 3, 1, 2};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    uint8_t* base = static_cast<uint8_t*>(box.pBits);
    EXPECT_EQ(box.RowPitch, 32);
    // A slice is 4 rows of 32 bytes.
    EXPECT_EQ(box.SlicePitch, 128);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    ASSERT_EQ(volume->LockBox(0, &box, &part, 0), D3D_OK);
    // One slice of 128, one row of 32 and one texel of 4 put the corner 164 bytes in.
    EXPECT_EQ(static_cast<uint8_t*>(box.pBits) - base, 128 + 32 + 4);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    IDirect3DVolumeTexture9* onDevice = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &onDevice, nullptr), D3D_OK);
    Keep(onDevice);
    EXPECT_EQ(onDevice->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL);
    // The default pool volume refuses a lock, so its contents arrive from the system memory one,
    // which has the same size, format and level count.
    EXPECT_EQ(device->UpdateTexture(volume, onDevice), D3D_OK);
}

TEST_F(D3D9ResourceTest, BuffersLockRangesOfTheirBytes)
{
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
    Keep(vertices);
    void* whole = nullptr;
    void* part = nullptr;
    // A size of 0 locks the whole buffer.
    ASSERT_EQ(vertices->Lock(0, 0, &whole, D3DLOCK_DISCARD), D3D_OK);
    ASSERT_EQ(vertices->Lock(40, 20, &part, D3DLOCK_NOOVERWRITE), D3D_OK);  // nested locks are allowed
    EXPECT_EQ(static_cast<uint8_t*>(part) - static_cast<uint8_t*>(whole), 40);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    // Each Unlock ends one of the two nested locks, so the third finds none. Unlike texture
    // levels, buffers count their locks.
    EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
    // The range ends at 260, past the 256 bytes of the buffer. part still holds the address of the
    // earlier lock, so the null check after this proves that a refused lock clears it.
    EXPECT_EQ(vertices->Lock(250, 10, &part, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(part, nullptr);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 256u);
    EXPECT_EQ(desc.FVF, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    IDirect3DIndexBuffer9* indices = nullptr;
    // An index buffer accepts only the two index formats, so a colour format is refused.
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &indices, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    Keep(indices);
    ASSERT_EQ(indices->Lock(0, 4, &part, 0), D3D_OK);
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    EXPECT_EQ(device->SetIndices(indices), D3D_OK);
    // The stride of 20 fits the vertex format: 16 bytes of XYZRHW position and 4 of diffuse
    // colour.
    EXPECT_EQ(device->SetStreamSource(0, vertices, 0, 20), D3D_OK);
}

TEST_F(D3D9ResourceTest, NewResourcesHoldZerosWhereReleasedOnesHeldOtherBytes)
{
    // Each resource is made, checked, filled and released twice over: the second one of a size
    // is likely to get the memory the first one left.
    const auto allZero = [](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    // At 4 bytes a texel these sides come to 256 bytes, 360000 bytes and 4 MiB, so small and large
    // allocations are both tried.
    for (const UINT side : {8u, 300u, 1024u}) {
        // The default pool is left out because its textures cannot be locked without dynamic
        // usage, and the check needs a lock.
        for (const D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM, D3DPOOL_SCRATCH}) {
            SCOPED_TRACE(testing::Message() << side << " texels square, pool " << pool);
            for (int round = 0; round < 2; ++round) {
                // Not handed to Keep: the texture must be gone before the next round so that its
                // memory can be used again.
                IDirect3DTexture9* texture = nullptr;
                ASSERT_EQ(device->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
                auto* rows = static_cast<uint8_t*>(locked.pBits);
                for (UINT y = 0; y < side; ++y) {
                    // Each row is checked before it is filled, and only over its texels. The 0xA5
                    // bytes written next are what the second round would find if new memory were
                    // not cleared.
                    ASSERT_TRUE(allZero(rows + static_cast<size_t>(y) * locked.Pitch, side * 4u)) << "row " << y;
                    std::memset(rows + static_cast<size_t>(y) * locked.Pitch, 0xA5, side * 4u);
                }
                ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
                texture->Release();
            }
        }
        SCOPED_TRACE(testing::Message() << side * side * 4 << " bytes of vertices");
        for (int round = 0; round < 2; ++round) {
            IDirect3DVertexBuffer9* vertices = nullptr;
            // The buffer has as many bytes as the textures of this size, and goes through the same
            // two rounds.
            ASSERT_EQ(device->CreateVertexBuffer(side * side * 4, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
            void* bytes = nullptr;
            ASSERT_EQ(vertices->Lock(0, 0, &bytes, 0), D3D_OK);
            ASSERT_TRUE(allZero(static_cast<uint8_t*>(bytes), side * side * 4u));
            std::memset(bytes, 0xA5, side * side * 4u);
            ASSERT_EQ(vertices->Unlock(), D3D_OK);
            vertices->Release();
        }
    }
}

TEST_F(D3D9ResourceTest, BadArgumentsAreRefusedAndMakeNothing)
{
    // The fixture's address serves only as a pointer that is not null. When a refused call leaves
    // null in its place, the method must have written it.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(this);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    struct Case {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // Each row breaks one rule: zero width, width over the cap, six levels where 16x16 has only
    // five, render target and dynamic usage outside the default pool, a compressed render target,
    // a YUV format for a managed texture, an unknown format and an unknown pool.
    const Case cases[] = {
        {0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {caps.MaxTextureWidth + 1, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT},
        {16, 16, 1, 0, D3DFMT_YV12, D3DPOOL_MANAGED},
        {16, 16, 1, 0, static_cast<D3DFORMAT>(12345), D3DPOOL_MANAGED},
        {16, 16, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(9)},
    };
    const long before = D3D9Test::LiveObjects(device);
    for (const Case& c : cases) {
        // Set again for every case, since the call before has left it null.
        texture = reinterpret_cast<IDirect3DTexture9*>(this);
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture, nullptr), D3DERR_INVALIDCALL) << c.width << " " << c.format;
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Sizes within the caps but beyond what one resource may take fail as out of memory.
    EXPECT_EQ(device->CreateTexture(caps.MaxTextureWidth, caps.MaxTextureHeight, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &texture, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(device->CreateTexture(caps.MaxTextureWidth, caps.MaxTextureHeight, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &texture, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer9* huge = reinterpret_cast<IDirect3DVertexBuffer9*>(this);
    // The size is the largest 32 bit value, so rounding it up in 32 bits would wrap to a tiny
    // allocation that succeeds.
    EXPECT_EQ(device->CreateVertexBuffer(0xFFFFFFFFu, 0, 0, D3DPOOL_SYSTEMMEM, &huge, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(huge, nullptr);
    // The arguments of the next call are valid; it fails only because of this switch. The switch
    // is used up by one creation, as the later CreateTexture succeeds.
    D3D9Test::FailNextCreation();
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3D9Test::LiveObjects(device), before);
    // A failure named for one method waits for that method; others go on.
    EXPECT_FALSE(D3D9Test::FailNextCreationOf("NoSuchMethod"));
    ASSERT_TRUE(D3D9Test::FailNextCreationOf("CreateVolumeTexture"));
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    IDirect3DVolumeTexture9* volume = nullptr;
    // The armed failure is spent here and not by the texture made in between. The same call
    // straight after succeeds, which shows it strikes once.
    EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(volume, nullptr);
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    EXPECT_EQ(volume->Release(), 0u);
    // The count has to be taken before the next lines, because Target creates an object of its
    // own.
    EXPECT_EQ(D3D9Test::LiveObjects(device), before);
    EXPECT_EQ(device->UpdateSurface(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The address belongs to the fixture and not to a surface of this device, so it has to be
    // refused.
    EXPECT_EQ(device->StretchRect(reinterpret_cast<IDirect3DSurface9*>(this), nullptr, Target(4, 4), nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth surface
    // One rectangle is announced but none is given.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(300, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(5000), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, nullptr), D3DERR_INVALIDCALL);
    // The refused calls must not leave an OpenGL error behind for later work to trip over.
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(D3D9ResourceTest, BoundObjectsLiveOnUntilUnboundAndStalePointersAreRefused)
{
    const long before = D3D9Test::LiveObjects(device);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::LiveObjects(device), before + 1);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // Release reports the caller's references only. It returns 0 here although the binding still
    // keeps the object alive.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(D3D9Test::LiveObjects(device), before + 1);  // the device's binding keeps it
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    // GetTexture gave the caller a reference again, and this ends it. The texture still lives, as
    // it stays bound until the next call.
    bound->Release();
    // With no caller's reference left, unbinding is what destroys the texture.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test::LiveObjects(device), before);
    EXPECT_EQ(device->SetTexture(0, texture), D3DERR_INVALIDCALL);  // released: refused, not touched
    // A level surface counts on its texture.
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // The level surface holds the remaining reference, so the texture outlives the caller's own
    // release.
    EXPECT_EQ(texture->Release(), 1u);
    // Letting go of the surface also ends the texture behind it, which the count below confirms.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(D3D9Test::LiveObjects(device), before);
}

TEST_F(D3D9ResourceTest, TheDevicesLastReleaseLeavesNothingAlive)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    // Exactly two: the device's own back buffer is not part of this count.
    EXPECT_EQ(D3D9Test::LiveObjects(device), 2);
    // Resources the caller still holds keep their device alive, so its count cannot reach zero
    // yet.
    EXPECT_GT(device->Release(), 0u);  // the texture and the target hold it
    // Bindings do not count as holders of the device. If they did, device and bound texture would
    // keep each other alive and neither would go after these two releases.
    texture->Release();
    target->Release();
    // Both were bound only: they went with the device.
    EXPECT_EQ(D3D9Test::LiveDevices(), 0);
    // The device is gone, so the fixture's pointer is cleared to keep it from being used or
    // released again.
    device = nullptr;
}

} // namespace
} // namespace d3d9test

namespace d3d9test {
namespace {

TEST_F(D3D9ResourceTest, ObjectsOfAnotherDeviceAreRefused)
{
    HWND other = MakeWindow(64, 64);
    D3DPRESENT_PARAMETERS p = Parameters(other, 64, 64);
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, other, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &second), D3D_OK);
    IDirect3DTexture9* foreign = nullptr;
    ASSERT_EQ(second->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &foreign, nullptr), D3D_OK);
    IDirect3DSurface9* foreignTarget = nullptr;
    ASSERT_EQ(second->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &foreignTarget, nullptr), D3D_OK);
    IDirect3DTexture9* mine = Texture(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device->SetTexture(0, foreign), D3DERR_INVALIDCALL);
    // Pools, sizes and formats suit UpdateTexture, which leaves the owning device as the reason
    // for the refusal.
    EXPECT_EQ(device->UpdateTexture(foreign, mine), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, foreignTarget), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(foreignTarget, nullptr, Target(8, 8), nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ColorFill(foreignTarget, nullptr, 0), D3DERR_INVALIDCALL);
    // A buffer handed over as a texture is no texture.
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    Keep(buffer);
    // The buffer belongs to this device and is alive, so the refusal has to rest on what kind of
    // object it is. The next call tries the reverse, a texture given as a vertex buffer.
    EXPECT_EQ(device->SetTexture(0, reinterpret_cast<IDirect3DBaseTexture9*>(buffer)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, reinterpret_cast<IDirect3DVertexBuffer9*>(mine), 0, 16), D3DERR_INVALIDCALL);
    foreign->Release();
    foreignTarget->Release();
    // The second device's resources must be released first, since each of them holds it; only then
    // can this return 0.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(TakeGlError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace d3d9test
