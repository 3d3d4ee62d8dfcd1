// Direct3D 9 mask surfaces on the platform's own device: power-of-two textures in the mask formats
// on 16- and 32-bit screens, the mask buffer copied into the image's alpha (any non-zero byte is
// full alpha in 16-bit texels), clipping, enlargement keeping the mask screen, the copy from the
// target when a masked draw begins, the draw back through the stage program and through the mask
// shader, and the target selection; a new mask image that cannot be locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../../file/FileTestSupport.h"
#include "D3D9PlatformTestSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Mask.h"
#include "graphics/d3d9/VqD3D9Shader.h"

using namespace ViRez;

namespace {

// Every case here shares the globals g_MaskScreen, g_DrawState, g_D3D9MaskSurfaces and
// g_D3D9DeviceCaps, so the fixture is what keeps one case from leaking into the next. A case calls
// UseFormats and UseMask before Graphics_D3D9_Mask_CreateSurfaces, because the surfaces take their
// formats from the caps and their first contents from the mask buffer. ImageBytes and TargetPixel
// then read the results back from the device.
class D3D9MaskTest : public D3D9PlatformDeviceTest {
protected:
    void SetUp() override
    {
        D3D9PlatformDeviceTest::SetUp();
        // Saved before the device is made: TearDown runs even when SetUp stops early, and it
        // writes these copies back unconditionally.
        savedMask_ = g_MaskScreen;
        savedDrawState_ = g_DrawState;
        UsePlatformDevice();
        // A failed ASSERT inside UsePlatformDevice returns only from that function, so the failure
        // has to be checked here before the device is used.
        if (HasFatalFailure()) return;
        // GetBackBuffer hands out a reference of its own, which TearDown gives back.
        ASSERT_EQ(D3D9API_Device_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer), D3D_OK);
        g_DrawState.DrawTarget = SCREEN_BACK;
        g_DrawState.DrawArea = RECT{0, 0, 640, 480};
    }
    void TearDown() override
    {
        // The surfaces go before the live-object count below, which expects zero, and before
        // g_D3D9MaskSurfaces is cleared, since that record holds the only pointers to them.
        Graphics_D3D9_Mask_ReleaseSurfaces();
        Graphics_D3D9_ShaderPackage_Close();  // a package a case opened goes with it
        if (g_D3D9BackBuffer != nullptr) D3D9API_Object_Release(g_D3D9BackBuffer);
        g_D3D9BackBuffer = nullptr;
        if (g_D3D9Api.Device != nullptr) {
            EXPECT_EQ(D3D9Test::LiveObjects(g_D3D9Api.Device), 0);
        }
        g_MaskScreen = savedMask_;
        g_DrawState = savedDrawState_;
        g_D3D9MaskSurfaces = D3D9_MASK_SURFACES{};
        D3D9PlatformDeviceTest::TearDown();
    }
    // The core's side of a mask of that size: a zeroed buffer, masking on.
    void UseMask(int width, int height)
    {
        // The pitch is the width rounded up to a multiple of four: 640 stays 640, while 641 would
        // give 644. g_MaskScreen.Buffer points into buffer_, so a case that resizes the vector
        // must set the pointer again.
        buffer_.assign(static_cast<size_t>((width + 3) & ~3) * static_cast<size_t>(height), 0);
        g_MaskScreen.Width = width;
        g_MaskScreen.Height = height;
        g_MaskScreen.Pitch = (width + 3) & ~3;
        g_MaskScreen.Buffer = buffer_.data();
        g_MaskScreen.Created = 1;
        g_MaskScreen.Active = 1;
    }
    // Sets the screen format both as the back buffer's and as the screen target's, so the mask
    // screen is made in the same format as the target it exchanges pixels with.
    static void UseFormats(D3DFORMAT screen, D3DFORMAT mask)
    {
        g_D3D9DeviceCaps.BackBufferFormat = screen;
        g_D3D9DeviceCaps.ColorFormat[DEVICE_COLOR_FORMAT_SCREEN_TARGET] = screen;
        g_D3D9DeviceCaps.ColorFormat[DEVICE_COLOR_FORMAT_MASK] = mask;
    }
    static D3DSURFACE_DESC Desc(IDirect3DTexture9* texture)
    {
        // GetSurfaceLevel adds a reference, released here so that the live-object counts stay
        // right. On failure the description stays zeroed, which no size check accepts.
        IDirect3DSurface9* surface = nullptr;
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(D3D9API_Texture_GetSurfaceLevel(texture, 0, &surface))) {
            D3D9API_Surface_GetDesc(surface, &desc);
            D3D9API_Object_Release(surface);
        }
        return desc;
    }
    // The mask image's texels as bytes, row by row (texture width x bytes per texel).
    static std::vector<uint8_t> ImageBytes(int bytesPerTexel)
    {
        const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
        std::vector<uint8_t> bytes(static_cast<size_t>(m.TextureWidth) * m.TextureHeight * bytesPerTexel);
        D3DLOCKED_RECT locked{};
        if (FAILED(D3D9API_Texture_LockRect_AnyThread(m.ImageTexture, 0, &locked, nullptr, D3DLOCK_READONLY, 0)))
            return {};
        const size_t row = static_cast<size_t>(m.TextureWidth) * bytesPerTexel;
        // Copied row by row because the locked pitch may be wider than the texels of a row; the
        // result is tightly packed, so callers index it with TextureWidth * bytesPerTexel.
        for (int y = 0; y < m.TextureHeight; ++y)
            std::memcpy(bytes.data() + y * row, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, row);
        D3D9API_Texture_UnlockRect_AnyThread(m.ImageTexture, 0, 0);
        return bytes;
    }
    // A render-target surface's pixel (x, y) as 0xRRGGBB.
    static uint32_t TargetPixel(IDirect3DSurface9* target, int x, int y)
    {
        D3DSURFACE_DESC desc{};
        D3D9API_Surface_GetDesc(target, &desc);
        // The target is read through a system-memory copy, because GetRenderTargetData needs a
        // destination of the same size and format in that pool. If a step fails the result is
        // 0xDEAD, a colour that no case expects to find.
        IDirect3DSurface9* copy = nullptr;
        if (FAILED(D3D9API_Device_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                              &copy, nullptr)))
            return 0xDEADu;
        uint32_t value = 0xDEADu;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(D3D9API_Device_GetRenderTargetData(target, copy)) &&
            SUCCEEDED(D3D9API_Surface_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY))) {
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
            if (desc.Format == D3DFMT_R5G6B5) {
                uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                // Widens 5-6-5 channels to eight bits so that full and zero channels come out
                // exact: 0xF800 has red 31, 31 * 255 / 31 = 255, giving 0xFF0000. Values between
                // are rounded down, for example green 32 becomes 129.
                value = ((p >> 11) * 255 / 31) << 16 | (((p >> 5) & 63) * 255 / 63) << 8 | (p & 31) * 255 / 31;
            } else {
                std::memcpy(&value, row + 4 * x, 4);
                // Drops the top byte, which is alpha or unused, so only colour is compared.
                value &= 0xFFFFFFu;
            }
            D3D9API_Surface_UnlockRect(copy);
        }
        D3D9API_Object_Release(copy);
        return value;
    }
    std::vector<uint8_t> buffer_;
    MASK_SCREEN_STATE savedMask_{};
    DRAW_STATE savedDrawState_{};
};

TEST_F(D3D9MaskTest, MaskTexturesArePowerOfTwoAndTheImageTakesTheMaskBytesAsAlpha)
{
    struct Case {
        D3DFORMAT Screen, Mask;
        int Bytes;
    };
    // Bytes is the size of a mask texel, not of a screen texel; the last case pairs a 32-bit
    // screen with a 16-bit mask to show that the two are independent.
    for (const Case& c : {Case{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 4}, Case{D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, 2},
                          Case{D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, 2}, Case{D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5, 2}}) {
        SCOPED_TRACE(testing::Message() << "screen " << c.Screen << " mask " << c.Mask);
        UseFormats(c.Screen, c.Mask);
        UseMask(640, 480);
        ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(640, 480), 0);
        const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
        EXPECT_EQ(m.TextureWidth, 1024);
        EXPECT_EQ(m.TextureHeight, 512);
        const D3DSURFACE_DESC image = Desc(m.ImageTexture), screen = Desc(m.ScreenTexture);
        EXPECT_EQ(image.Width, 1024u);
        EXPECT_EQ(image.Height, 512u);
        EXPECT_EQ(image.Format, c.Mask);
        EXPECT_EQ(screen.Width, 1024u);
        EXPECT_EQ(screen.Height, 512u);
        EXPECT_EQ(screen.Format, c.Screen);
        EXPECT_EQ(screen.Usage & D3DUSAGE_RENDERTARGET, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
        ASSERT_NE(m.ScreenSurface, nullptr);
        std::vector<uint8_t> bytes = ImageBytes(c.Bytes);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size())) << "filled with 0";

        // Covers zero, the smallest non-zero byte, both sides of the half-way value and the
        // maximum. Writing it to row 3 also exercises the step from the buffer's pitch of 640 to
        // the texture's 1024 texels.
        const uint8_t row[6] = {0, 1, 127, 128, 255, 0};
        std::memcpy(buffer_.data() + 3 * g_MaskScreen.Pitch, row, sizeof row);
        // The last pixel of the mask, (639, 479), shows whether an upload reaches the far corner.
        buffer_[479 * static_cast<size_t>(g_MaskScreen.Pitch) + 639] = 9;
        const RECT whole{0, 0, 640, 480};
        ASSERT_EQ(Graphics_D3D9_Mask_UpdateTextureRect(&whole), 0);
        bytes = ImageBytes(c.Bytes);
        const size_t pitch = static_cast<size_t>(m.TextureWidth) * c.Bytes;
        for (int x = 0; x < 6; ++x) {
            // Texels are little-endian, so alpha sits in the last byte: byte 3 of A8R8G8B8, byte 1
            // of the 16-bit formats. That high byte also holds colour bits in 16-bit texels, and
            // the whole byte is expected to be 0xFF or 0, so a mask byte of 1 gives 0xFF there but
            // stays 1 in 32-bit texels.
            const uint8_t alphaByte = bytes[3 * pitch + static_cast<size_t>(x) * c.Bytes + (c.Bytes == 4 ? 3 : 1)];
            const uint8_t expected = c.Bytes == 4 ? row[x] : (row[x] != 0 ? 0xFF : 0x00);
            EXPECT_EQ(alphaByte, expected) << "x " << x;
        }
        // Colour bytes stay as they were.
        EXPECT_EQ(bytes[3 * pitch + static_cast<size_t>(2) * c.Bytes], 0);

        // Clipped to the mask; a rectangle outside it changes nothing.
        buffer_[479 * static_cast<size_t>(g_MaskScreen.Pitch) + 639] = 0;
        // In turn: right of the mask, below it, ending exactly at its origin, and inverted with
        // left 300 past right 200. Each is a successful no-op, not an error. The corner byte was
        // zeroed just before, so a stray upload would show as a cleared corner texel.
        for (RECT r : {RECT{640, 0, 2000, 480}, RECT{0, 480, 640, 900}, RECT{-50, -50, 0, 0}, RECT{300, 300, 200, 400}})
            EXPECT_EQ(Graphics_D3D9_Mask_UpdateTextureRect(&r), 0);
        EXPECT_NE(ImageBytes(c.Bytes)[479 * pitch + 639 * static_cast<size_t>(c.Bytes) + (c.Bytes == 4 ? 3 : 1)], 0);
        // Clipped to 640 x 480 this still covers the corner, so the zero written above now
        // arrives.
        const RECT past{600, 400, 5000, 5000};
        EXPECT_EQ(Graphics_D3D9_Mask_UpdateTextureRect(&past), 0);
        EXPECT_EQ(ImageBytes(c.Bytes)[479 * pitch + 639 * static_cast<size_t>(c.Bytes) + (c.Bytes == 4 ? 3 : 1)], 0);
        EXPECT_EQ(Graphics_D3D9_Mask_UpdateTextureRect(nullptr), -1);

        Graphics_D3D9_Mask_ReleaseSurfaces();
        // m refers to the global record, so it shows the pointers as the release left them.
        EXPECT_EQ(m.ImageTexture, nullptr);
        EXPECT_EQ(m.ScreenTexture, nullptr);
        EXPECT_EQ(D3D9Test::LiveObjects(g_D3D9Api.Device), 0);
    }
}

// Growing a mask is a fixed sequence: detach the old screen, install the new buffer and size,
// create the new surfaces, then complete the resize with the old size so that the old picture is
// carried over and the old surfaces are dropped.
TEST_F(D3D9MaskTest, EnlargingKeepsTheMaskScreenAndItsBinding)
{
    UseFormats(D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8);
    UseMask(640, 480);
    ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(640, 480), 0);
    D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    // Binds the mask screen as target 0 before the resize, so that the check after it can tell
    // whether the binding moved to the new surface.
    ASSERT_EQ(Graphics_D3D9_Mask_SelectTarget(), 0);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], m.ScreenSurface);
    const RECT painted{10, 10, 30, 20};
    ASSERT_EQ(D3D9API_Device_ColorFill(m.ScreenSurface, &painted, 0xFF336699u), D3D_OK);

    ASSERT_EQ(Graphics_D3D9_Mask_DetachScreen(), 0);
    EXPECT_EQ(m.ScreenSurface, nullptr);
    buffer_.assign(1100 * 600, 0);
    // Column 700 lies beyond the old width of 640, so this byte can reach the image only if the
    // upload covers the enlarged area.
    buffer_[5 * 1100 + 700] = 1;
    g_MaskScreen.Width = g_MaskScreen.Pitch = 1100;
    g_MaskScreen.Height = 600;
    g_MaskScreen.Buffer = buffer_.data();
    ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(1100, 600), 0);
    // Each side goes up to the next power of two on its own: 1100 to 2048 and 600 to 1024.
    EXPECT_EQ(m.TextureWidth, 2048);
    EXPECT_EQ(m.TextureHeight, 1024);
    ASSERT_EQ(Graphics_D3D9_Mask_CompleteResize(640, 480), 0);
    EXPECT_EQ(m.OldScreenSurface, nullptr);
    EXPECT_EQ(m.OldImageTexture, nullptr);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], m.ScreenSurface);
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 10, 10), 0x336699u);
    // Right and bottom edges are exclusive: (29, 19) is the last painted pixel and (30, 19) is
    // already outside.
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 29, 19), 0x336699u);
    EXPECT_NE(TargetPixel(m.ScreenSurface, 30, 19), 0x336699u);
    EXPECT_EQ(ImageBytes(4)[(5 * 2048 + 700) * 4 + 3], 1);  // the whole new mask uploaded

    // Masking off: the real target again, with the draw area's viewport.
    g_MaskScreen.Active = 0;
    g_DrawState.DrawArea = RECT{5, 6, 300, 200};
    ASSERT_EQ(Graphics_D3D9_Mask_SelectTarget(), 0);
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], g_D3D9BackBuffer);
    EXPECT_EQ(g_D3D9StateCache.Viewport.X, 5u);
    // The viewport takes the draw area's extent, not its edge: 200 - 6 = 194.
    EXPECT_EQ(g_D3D9StateCache.Viewport.Height, 194u);
}

TEST_F(D3D9MaskTest, AMaskedDrawStartsFromWhatTheTargetShows)
{
    UseFormats(D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8);
    UseMask(640, 480);
    ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(640, 480), 0);
    const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    // The target and the mask screen start in different colours, so each pixel read below tells
    // which surface it came from; only the rectangle may turn into the target's colour.
    ASSERT_EQ(D3D9API_Device_ColorFill(g_D3D9BackBuffer, nullptr, 0xFF20A040u), D3D_OK);
    ASSERT_EQ(D3D9API_Device_ColorFill(m.ScreenSurface, nullptr, 0xFF000000u), D3D_OK);
    const RECT rect{100, 50, 140, 60};
    ASSERT_EQ(Graphics_D3D9_Mask_BeginDraw(&rect), 0);
    EXPECT_EQ(m.SavedTarget, g_D3D9BackBuffer);
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 100, 50), 0x20A040u);
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 139, 59), 0x20A040u);
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 140, 59), 0u);
    EXPECT_EQ(TargetPixel(m.ScreenSurface, 100, 49), 0u);

    // Masking off: nothing is copied and nothing is drawn back.
    g_MaskScreen.Active = 0;
    // Compared with a count taken here, since the masked BeginDraw above may already have made
    // such calls.
    const long copies = D3D9Test::CallCount("StretchRect");
    EXPECT_EQ(Graphics_D3D9_Mask_BeginDraw(&rect), 0);
    EXPECT_EQ(Graphics_D3D9_Mask_EndDraw(&rect), 0);
    EXPECT_EQ(D3D9Test::CallCount("StretchRect"), copies);
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), 0);
}

// Each round fills the target blue, lets BeginDraw copy it, paints the rectangle red in the mask
// screen and has EndDraw bring it back. Red on the target therefore marks where the mask let the
// draw through, and blue where it held it off.
TEST_F(D3D9MaskTest, AMaskedDrawReachesTheTargetOnlyWhereTheMaskAllows)
{
    D3DSURFACE_DESC back{};
    // The device's real back buffer format is used for the screen, so the case holds for 16-bit
    // and 32-bit targets alike; TargetPixel reads both.
    ASSERT_EQ(D3D9API_Surface_GetDesc(g_D3D9BackBuffer, &back), D3D_OK);
    g_D3D9DeviceCaps.TextureStageCount = 8;
    g_D3D9DeviceCaps.TempRegister = 1;
    const RECT rect{100, 50, 140, 60};
    // Through the stage program alone, then with the built-in mask shader bound as well: the same pixels.
    for (const bool shader : {false, true}) {
        SCOPED_TRACE(shader ? "mask shader" : "stage program");
        // Cleared first so that the first round runs without shaders, and so that the 1 checked
        // below must come from the creation of the base shaders.
        g_GraphicsSettings.ProgrammableShaders = 0;
        if (shader) {
            g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = 1;
            ASSERT_EQ(Graphics_D3D9_Shader_CreateBaseShaders(), 1);
            ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
            ASSERT_NE(g_D3D9Shaders.MaskBlend, nullptr);
        }
        ASSERT_EQ(Graphics_D3D9_DeviceState_ResetBasicStates(), 0);  // as the device's set-up leaves it
        struct Case {
            D3DFORMAT Mask;
            uint8_t Value;  // the mask byte on the rectangle's right half (0 on its left half)
            int Reverse;
        };
        const long shadersBound = D3D9Test::CallCount("SetPixelShader");
        // Small bytes in 16-bit texels: they must keep the target as any other non-zero byte does.
        for (const Case& c :
             {Case{D3DFMT_A8R8G8B8, 200, 0}, Case{D3DFMT_A8R8G8B8, 200, 1}, Case{D3DFMT_A1R5G5B5, 1, 0},
              Case{D3DFMT_A1R5G5B5, 127, 1}, Case{D3DFMT_A4R4G4B4, 15, 0}, Case{D3DFMT_A4R4G4B4, 1, 1}}) {
            SCOPED_TRACE(testing::Message()
                         << "mask format " << c.Mask << " byte " << int{c.Value} << " reverse " << c.Reverse);
            UseFormats(back.Format, c.Mask);
            UseMask(640, 480);
            g_MaskScreen.Reverse = c.Reverse;
            // UseMask has just zeroed the buffer, so columns 100 to 119 of the rectangle keep byte
            // 0 and columns 120 to 139 get the case's value.
            for (int y = 0; y < 480; ++y)
                for (int x = 120; x < 640; ++x) buffer_[static_cast<size_t>(y) * g_MaskScreen.Pitch + x] = c.Value;
            ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(640, 480), 0);
            const RECT whole{0, 0, 640, 480};
            ASSERT_EQ(Graphics_D3D9_Mask_UpdateTextureRect(&whole), 0);
            const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
            ASSERT_EQ(Graphics_D3D9_Mask_SelectTarget(), 0);
            ASSERT_EQ(g_D3D9StateCache.RenderTargets[0], m.ScreenSurface);
            ASSERT_EQ(D3D9API_Device_ColorFill(g_D3D9BackBuffer, nullptr, 0xFF0000FFu), D3D_OK);
            ASSERT_EQ(Graphics_D3D9_Mask_BeginDraw(&rect), 0);
            // What a draw into the mask screen leaves there.
            ASSERT_EQ(D3D9API_Device_ColorFill(m.ScreenSurface, &rect, 0xFFFF0000u), D3D_OK);
            ASSERT_EQ(Graphics_D3D9_Mask_EndDraw(&rect), 0);
            // EndDraw draws to the real target but must leave the mask screen bound, ready for the
            // next masked draw.
            EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], m.ScreenSurface);
            D3D9API_Device_EndScene();
            // The scene is ended directly on the device, so the flag is cleared by hand to agree
            // with it before the next round draws.
            g_D3D9InScene = 0;
            // With Reverse 0 a zero mask byte lets the draw through and a non-zero byte keeps the
            // target: byte 200 on the right half leaves it blue while the left turns red. Reverse
            // 1 swaps the halves.
            const uint32_t left = c.Reverse == 0 ? 0xFF0000u : 0x0000FFu,
                           right = c.Reverse == 0 ? 0x0000FFu : 0xFF0000u;
            for (auto [x, y] : {std::pair{100, 50}, std::pair{119, 59}})
                EXPECT_EQ(TargetPixel(g_D3D9BackBuffer, x, y), left);
            for (auto [x, y] : {std::pair{120, 50}, std::pair{139, 59}})
                EXPECT_EQ(TargetPixel(g_D3D9BackBuffer, x, y), right);
            // One pixel beyond the left, top, right and bottom edges in turn: drawing back must
            // not spill outside the rectangle.
            for (auto [x, y] : {std::pair{99, 50}, std::pair{100, 49}, std::pair{140, 55}, std::pair{110, 60}})
                EXPECT_EQ(TargetPixel(g_D3D9BackBuffer, x, y), 0x0000FFu) << x << "," << y;
            Graphics_D3D9_Mask_ReleaseSurfaces();
        }
        // Without shaders the count must not move at all; with them it must grow. This proves that
        // the two rounds really took different paths to the same pixels.
        EXPECT_EQ(D3D9Test::CallCount("SetPixelShader") > shadersBound, shader);
        Graphics_D3D9_Shader_ReleaseBaseShaders();
    }
}

// The mask shader is a required member of the base package: without it the shaders are not used
// at all, while missing 2D shaders only leave their entries empty.
TEST_F(D3D9MaskTest, ABasePackageWithoutTheMaskShaderLeavesShadersUnused)
{
    g_D3D9DeviceCaps.VertexShader20 = g_D3D9DeviceCaps.PixelShader20 = 1;
    ASSERT_EQ(Graphics_D3D9_ShaderPackage_Open(), 1);
    D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    // The opened archive's record is set aside by value and put back below, so that closing the
    // package in TearDown acts on the archive that was opened.
    const ARCHIVE saved = code.BaseArchive;
    // A stand-alone archive in memory with a single four-byte member takes the place of the base
    // archive.
    std::vector<uint8_t> image = PackArchive({{"ps_mask_blend.ps", "abcd"}}, PackSettings{6, 0});
    Archive_InitRecord(&code.BaseArchive);
    const int opened = Archive_OpenMemoryImage(&code.BaseArchive, image.data(), image.size(), 1, 0, nullptr, nullptr);
    if (opened == 0) {
        // The call returns 1 here just as it does on success, so the return value does not tell
        // whether shaders are usable; ProgrammableShaders does.
        EXPECT_EQ(Graphics_D3D9_Shader_CreateBaseShaders(), 1);
    }
    Archive_CloseRecord(&code.BaseArchive);
    code.BaseArchive = saved;
    // Checked only after the record is restored: a failed ASSERT leaves the case at once and would
    // otherwise leave the replacement in the global.
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(g_GraphicsSettings.ProgrammableShaders, 0);
    EXPECT_EQ(g_D3D9Shaders.MaskBlend, nullptr);
    EXPECT_EQ(g_D3D9Shaders.NoTexture[0], nullptr);
    // Only the mask shader's failure line and the notice that shaders go unused may appear, not
    // the line for the basic shader objects.
    EXPECT_FALSE(Logged(u"基本シェーダーオブジェクトの作成に失敗しました\n"));
    EXPECT_TRUE(Logged(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n"));
    EXPECT_TRUE(Logged(u"プログラマブルシェーダーを使用しません\n"));
    Graphics_D3D9_Shader_ReleaseBaseShaders();
}

// A new mask image whose lock fails (here on the recording device): nothing is written through the
// failed lock, the process goes on, and the mask screen is made after it; the mask bytes reach the
// image by the uploads that follow.
class D3D9MaskFakeDeviceTest : public D3D9FakeTest {
protected:
    void TearDown() override
    {
        // The surfaces are released while the fake device is still there, before the base class
        // takes it down.
        Graphics_D3D9_Mask_ReleaseSurfaces();
        g_D3D9MaskSurfaces = D3D9_MASK_SURFACES{};
        D3D9FakeTest::TearDown();
    }
};

TEST_F(D3D9MaskFakeDeviceTest, ANewMaskImageThatCannotBeLockedIsLeftAsMade)
{
    UseDevice();
    if (HasFatalFailure()) return;
    D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    caps.BackBufferFormat = caps.ColorFormat[DEVICE_COLOR_FORMAT_SCREEN_TARGET] = D3DFMT_X8R8G8B8;
    caps.ColorFormat[DEVICE_COLOR_FORMAT_MASK] = D3DFMT_A8R8G8B8;
    FakeD3D9::g_MakeTextures = true;
    // Queues one failing result, so the first LockRect, the one that would fill the new image, is
    // refused.
    FakeD3D9::g_NextResults["LockRect"] = {D3DERR_INVALIDCALL};
    ASSERT_EQ(Graphics_D3D9_Mask_CreateSurfaces(640, 480), 0);
    const D3D9_MASK_SURFACES& m = g_D3D9MaskSurfaces;
    EXPECT_NE(m.ImageTexture, nullptr);
    EXPECT_NE(m.ScreenTexture, nullptr);
    EXPECT_NE(m.ScreenSurface, nullptr);
    // Exactly one attempt: the failed lock is not tried again, and creation still returns 0 with
    // all three objects made.
    EXPECT_EQ(FakeD3D9::Count("LockRect"), 1);
    EXPECT_EQ(FakeD3D9::Count("UnlockRect"), 0) << "nothing locked, nothing to unlock";
}

}  // namespace
