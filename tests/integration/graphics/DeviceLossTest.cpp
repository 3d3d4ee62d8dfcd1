// Device losses as a game that runs for hours meets them (a laptop's sleep, a driver reset), on
// both device back ends: the rebuilds make no new GL window (a window made per rebuild leaves a
// record with the window system for the rest of the process, and memory grew with every loss),
// and the window kept for the next device does not keep the display up once the library ends.
// tests/bench/DeviceLossSoak.cpp is the long run of the same.
#include <SDL.h>

#include "../spine/SpineTest.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsHardware.h"

using namespace ViRez;

namespace {

class DeviceLossTest : public SpineTest {
protected:
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }

    // Direct3D 9: the device answers that it was not reset, and the loss check rebuilds it.
    // Direct3D 11 has no such answer: the window's activation after a loss rebuilds the device.
    static void LoseDevice(int api)
    {
        if (api == GRAPHICS_API_D3D9) {
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
            EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
            D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
        } else {
            EXPECT_EQ(Graphics_RecreateDevice(), 0);
        }
        ASSERT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
};

}  // namespace

TEST_F(DeviceLossTest, RebuildsMakeNoNewWindowAndTheDisplayEndsWithTheLibrary)
{
    for (const int api : {GRAPHICS_API_D3D9, GRAPHICS_API_D3D11}) {
        SCOPED_TRACE(api == GRAPHICS_API_D3D9 ? "Direct3D 9" : "Direct3D 11");
        ResetLibrarySettings();
        PlatformTest::SetModuleDisabled("d3d11.dll", api == GRAPHICS_API_D3D9);
        ASSERT_EQ(SetVSyncWait(0), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, api);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        const long windows = PlatformTest::GlWindowsMade();
        for (int loss = 0; loss < 8; ++loss) {
            ASSERT_EQ(ClearDrawTarget(nullptr), 0);
            ASSERT_EQ(DrawRectangle(10, 10, 100, 60, PackScreenColor(255, 128, 0), 1), 0);
            ASSERT_EQ(DrawFormattedText(10, 80, PackScreenColor(255, 255, 255), "loss %d", loss), 0);
            ASSERT_EQ(PresentScreen(), 0);
            LoseDevice(api);
        }
        EXPECT_EQ(PlatformTest::GlWindowsMade(), windows);
        ASSERT_EQ(EndLibrary(), 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
}
