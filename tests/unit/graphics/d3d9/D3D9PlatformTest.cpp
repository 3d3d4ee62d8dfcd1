// The Direct3D 9 call layer on the platform's own d3d9.dll (a real device presenting into a
// window of the X display): object creation with its log lines, a device for a 640 x 480 window,
// a clear and a present that reach the window, and a release that leaves nothing alive.
#include <gtest/gtest.h>

#include "D3D9PlatformTestSupport.h"

using namespace ViRez;

namespace {

using D3D9LayerOnPlatformTest = D3D9PlatformDeviceTest;

TEST_F(D3D9LayerOnPlatformTest, TheLayerMakesADeviceWhosePresentReachesTheWindow)
{
    ASSERT_EQ(D3D9API_LoadDLL(), 0);
    ASSERT_EQ(D3D9API_CreateDirect3D(), 0);
    // The platform has no Direct3DCreate9Ex: the extended attempt's line, the plain one, success.
    EXPECT_TRUE(Logged(u"IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... 成功\n"));
    EXPECT_EQ(D3D9API_Direct3DEx_IsCreated(), 0);
    g_GraphicsSettings.BackgroundRed = 0x20;
    g_GraphicsSettings.BackgroundGreen = 0x40;
    g_GraphicsSettings.BackgroundBlue = 0x60;
    ASSERT_EQ(D3D9API_CreateDevice(), 0);
    ASSERT_EQ(D3D9API_Device_IsCreated(), 1);
    EXPECT_NE(g_D3D9Api.SwapChain0, nullptr);
    EXPECT_EQ(D3D9API_Device_TestCooperativeLevel(), 0);

    D3D9Test::CapturePresents(true);
    ASSERT_EQ(D3D9API_Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF8000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(g_D3D9Api.Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3D9Test::Frame frame;
    ASSERT_TRUE(D3D9Test::GetPresentedFrame(g_D3D9Api.Device, frame));
    ASSERT_EQ(frame.width, 640);
    EXPECT_EQ(frame.At(320, 240) & 0xFFFFFFu, 0xFF8000u);

    IDirect3DDevice9* device = g_D3D9Api.Device;
    EXPECT_GT(D3D9Test::LiveObjects(device), -1);
    D3D9API_ReleaseDevice();
    EXPECT_EQ(D3D9Test::LiveDevices(), 0);
    EXPECT_EQ(D3D9API_ReleaseDirect3D(), 0);
}

TEST_F(D3D9LayerOnPlatformTest, ASecondObjectReplacesTheFirstAndAFailedExtendedDeviceSkipsTheExtendedAttempt)
{
    ASSERT_EQ(D3D9API_LoadDLL(), 0);
    ASSERT_EQ(D3D9API_CreateDirect3D(), 0);
    ASSERT_EQ(D3D9API_CreateDirect3D(), 0);  // the first is released
    EXPECT_EQ(D3D9API_ReleaseDirect3D(), 0);
    EXPECT_EQ(D3D9API_ReleaseDirect3D(), 0);  // none left: 0 without a call
    g_D3D9Api.ExtendedCreationFailed = 1;
    Log_CloseFile();
    std::filesystem::remove("Log.txt");
    ASSERT_EQ(D3D9API_CreateDirect3D(), 0);
    EXPECT_FALSE(Logged(u"IDirect3D9Ex"));
    EXPECT_TRUE(Logged(u"IDirect3D9 オブジェクトを取得します.... 成功\n"));
    EXPECT_EQ(D3D9API_FreeDLL(), 0);
    EXPECT_TRUE(Logged(u"d3d9.dll の解放 1\n"));
    EXPECT_EQ(g_D3D9Api.D3D9Module, nullptr);
}

}  // namespace
