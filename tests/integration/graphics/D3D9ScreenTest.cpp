// The Direct3D 9 back end chosen at start-up in a real window when "d3d11.dll" is missing: presents
// reach the device, a lost or not-reset device is rebuilt without ending the loop (also when a
// rebuild fails once), ending the library leaves no device and no DirectDraw object, and a
// full-screen picture fitted into a larger mode reaches the back buffer through the sub back buffer
// (a textured rectangle, or with multisampling a stretched copy); a set-up that cannot make the
// colour-to-brightness volume fails; the dialog-box switch leaves the scene open.

#include "../spine/SpineTest.h"
#include "PlatformD3D9Test.h"
#include "SystemTestSupport.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Present.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "system/VqLog.h"

using namespace ViRez;

namespace {

class D3D9ScreenTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D9Test::Reset();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        g_GraphicsSettings.MultiSampleCount = g_GraphicsSettings.MultiSampleQuality = 0;
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }
    // The colour (0xRRGGBB) of a pixel of a locked 32-bit surface.
    static uint32_t Rgb(const D3DLOCKED_RECT& locked, int x, int y)
    {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] &
               0xFFFFFFu;
    }
};

}  // namespace

TEST_F(D3D9ScreenTest, LostAndNotResetDevicesAreRebuiltWithoutEndingTheLoop)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 1);
    EXPECT_NE(Graphics_GetDirectDrawObject(), nullptr);
    EXPECT_EQ(D3D9Test::LiveDevices(), 1);
    long presents = D3D9Test::CallCount("Present");
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D9Test::CallCount("Present"), presents + 1);

    // A present that finds the device lost: 0, and the loss check rebuilds it.
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Lost);
    EXPECT_EQ(PresentScreen(), 0);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    EXPECT_EQ(D3D9Test::LiveDevices(), 1);

    // Not reset, found on activation: rebuilt, and presents go on.
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
    EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    EXPECT_EQ(D3D9Test::LiveDevices(), 1);
    presents = D3D9Test::CallCount("Present");
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D9Test::CallCount("Present"), presents + 1);

    // A rebuild that fails leaves no device; presents do not end the loop and the next loss
    // check tries again.
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
    PlatformTest::SetModuleDisabled("d3d9.dll", true);
    EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
    PlatformTest::SetModuleDisabled("d3d9.dll", false);
    D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
    EXPECT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
    EXPECT_EQ(PresentScreen(), 0);

    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(D3D9Test::LiveDevices(), 0);
    EXPECT_EQ(Graphics_GetDirectDrawObject(), nullptr);
    EXPECT_EQ(g_D3D9Api.Direct3D, nullptr);
    EXPECT_EQ(g_D3D9Api.D3D9Module, nullptr);
}

// Full screen without a 640 x 480 mode: the picture is fitted into a doubled 1280 x 960 mode
// through the sub back buffer, whose texture is drawn into the back buffer as a textured rectangle
// (no copy by StretchRect) over the whole of it (the depth buffer, sized for the screen, does not
// cut it), and the render-state cache's targets, viewport, depth switch and stage-0 filters are as
// they were afterwards.
TEST_F(D3D9ScreenTest, AFittedFullScreenDrawsTheSubBackBufferIntoTheWholeBackBuffer)
{
    ASSERT_EQ(InitFullScreenWithoutTheScreenMode(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    ASSERT_EQ(g_GraphicsSettings.EffectiveFullScreenMode, 2);
    const D3D9_SUB_BACK_BUFFER& sub = g_D3D9SubBackBuffer;
    ASSERT_NE(sub.Texture, nullptr);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, PackScreenColor(0, 0, 200), 1), 0);
    ASSERT_EQ(DrawRectangle(100, 100, 200, 200, PackScreenColor(240, 120, 0), 1), 0);
    Graphics_FlushPendingDraws();
    const D3D9_RENDER_STATE_CACHE before = g_D3D9StateCache;
    const long stretches = D3D9Test::CallCount("StretchRect");
    const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D9Test::CallCount("StretchRect"), stretches);
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), draws + 1);
    const D3D9_RENDER_STATE_CACHE& after = g_D3D9StateCache;
    for (int slot = 0; slot < DEVICE_RENDER_TARGET_SLOTS; ++slot)
        EXPECT_EQ(after.RenderTargets[slot], before.RenderTargets[slot]) << slot;
    EXPECT_EQ(after.RenderTargets[0], sub.Surface);
    EXPECT_EQ(after.ZEnable, before.ZEnable);
    EXPECT_EQ(after.Viewport.Width, before.Viewport.Width);
    EXPECT_EQ(after.Viewport.Height, before.Viewport.Height);
    EXPECT_EQ(after.Samplers[0].MagFilter, before.Samplers[0].MagFilter);
    EXPECT_EQ(after.Samplers[0].MinFilter, before.Samplers[0].MinFilter);

    // The back buffer as the transfer leaves it (a present discards it in full screen).
    const RECT whole{0, 0, 640, 480};
    ASSERT_EQ(D3D9API_TransferSubBackBuffer(&whole), 0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9API_Surface_LockRect(g_D3D9BackBuffer, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(Rgb(locked, 300, 300), 0xF07800u);   // (150, 150) doubled
    EXPECT_EQ(Rgb(locked, 600, 100), 0x0000C8u);   // (300, 50) doubled
    EXPECT_EQ(Rgb(locked, 1270, 950), 0x0000C8u);  // beyond the depth buffer's 1024 x 512
    D3D9API_Surface_UnlockRect(g_D3D9BackBuffer);
}

// With multisampling the sub back buffer is a multisampled surface alone, and a fitted full screen
// copies it into the (multisampled) back buffer with StretchRect, stretched.
TEST_F(D3D9ScreenTest, AMultisampledFittedFullScreenStretchesTheSubBackBufferSurface)
{
    g_GraphicsSettings.MultiSampleCount = 4;
    ASSERT_EQ(InitFullScreenWithoutTheScreenMode(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    ASSERT_EQ(g_GraphicsSettings.EffectiveFullScreenMode, 2);
    ASSERT_EQ(g_GraphicsSettings.MultiSampleCount, 4);
    const D3D9_SUB_BACK_BUFFER& sub = g_D3D9SubBackBuffer;
    EXPECT_EQ(sub.Texture, nullptr);
    ASSERT_NE(sub.Surface, nullptr);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, PackScreenColor(0, 0, 200), 1), 0);
    ASSERT_EQ(DrawRectangle(100, 100, 200, 200, PackScreenColor(240, 120, 0), 1), 0);
    Graphics_FlushPendingDraws();
    const long stretches = D3D9Test::CallCount("StretchRect");
    const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D9Test::CallCount("StretchRect"), stretches + 1);
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), draws);

    // The back buffer as the transfer leaves it, resolved and read back.
    const RECT whole{0, 0, 640, 480};
    ASSERT_EQ(D3D9API_TransferSubBackBuffer(&whole), 0);
    IDirect3DDevice9* device = g_D3D9Api.Device;
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(g_D3D9BackBuffer->GetDesc(&desc), D3D_OK);
    ASSERT_EQ(desc.Width, 1280u);
    ASSERT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    IDirect3DSurface9* plain = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &plain, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(device->StretchRect(g_D3D9BackBuffer, nullptr, plain, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(plain, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(Rgb(locked, 300, 300), 0xF07800u);   // (150, 150) doubled
    EXPECT_EQ(Rgb(locked, 600, 100), 0x0000C8u);   // (300, 50) doubled
    EXPECT_EQ(Rgb(locked, 1270, 950), 0x0000C8u);
    copy->UnlockRect();
    copy->Release();
    plain->Release();
}

// The colour-to-brightness volume belongs to a device with programmable shaders: when it cannot be
// made, the Direct3D 9 set-up fails as a whole (its message logged) and the library starts on the
// software path. Nothing of the device is left (the base shaders and vertex declarations made
// before went with it), and a start after the library's end finds the shader packages closed and
// runs on Direct3D 9.
TEST_F(D3D9ScreenTest, AVolumeTextureThatCannotBeMadeFailsTheSetUp)
{
    Log_CloseFile();  // a log an earlier case opened in its own folder
    EnableLogFile(1);
    SetVSyncWait(0);
    ASSERT_TRUE(D3D9Test::FailNextCreationOf("CreateVolumeTexture"));
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(D3D9Test::CallCount("CreateVolumeTexture"), 1);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 0);
    EXPECT_EQ(D3D9Test::LiveDevices(), 0) << "the failed set-up keeps no device";
    EXPECT_EQ(g_D3D9Api.Direct3D, nullptr);
    EXPECT_EQ(Graphics_D3D9_RgbToMaxBrightnessVolume_Get(), nullptr);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_NE(SystemTestSupport::LogText().find(
                  u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました"),
              std::u16string::npos);

    // The next start makes it and runs on Direct3D 9.
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    EXPECT_NE(Graphics_D3D9_RgbToMaxBrightnessVolume_Get(), nullptr);
}

// EnableDialogBoxMode switches the device's dialog-box mode off and, for a non-zero flag, on again,
// and leaves an open scene open (the vertices drawn in it are presented with the frame).
TEST_F(D3D9ScreenTest, DialogBoxModeReachesTheDeviceWithoutEndingTheScene)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 64, 64, PackScreenColor(0, 200, 0), 1), 0);
    Graphics_FlushPendingDraws();
    ASSERT_EQ(g_D3D9InScene, 1);
    const long ends = D3D9Test::CallCount("EndScene"), switches = D3D9Test::CallCount("SetDialogBoxMode");
    EXPECT_EQ(EnableDialogBoxMode(1), 0);
    EXPECT_EQ(IsDialogBoxModeEnabled(), 1);
    EXPECT_EQ(D3D9Test::CallCount("SetDialogBoxMode"), switches + 2);
    EXPECT_EQ(EnableDialogBoxMode(0), 0);
    EXPECT_EQ(IsDialogBoxModeEnabled(), 0);
    EXPECT_EQ(D3D9Test::CallCount("SetDialogBoxMode"), switches + 3);
    EXPECT_EQ(D3D9Test::CallCount("EndScene"), ends);
    EXPECT_EQ(g_D3D9InScene, 1);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(D3D9Test::CallCount("EndScene"), ends + 1);
}
