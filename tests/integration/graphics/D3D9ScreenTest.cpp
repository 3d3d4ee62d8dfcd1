// The Direct3D 9 back end chosen at start-up in a real window when "d3d11.dll" is missing: presents
// reach the device, a lost or not-reset device is rebuilt without ending the loop (also when a
// rebuild fails once), and ending the library leaves no device and no DirectDraw object.

#include "../spine/SpineTest.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"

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
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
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
