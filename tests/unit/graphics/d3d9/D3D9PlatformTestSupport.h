// Fixture of the Direct3D 9 back end's cases on the platform's own d3d9.dll: the fake test's
// settings plus a 640 x 480 window of the X display (or SDL's offscreen driver) to present into,
// the layer's counters reset, and the device, object and library released at the end.
#pragma once

#include <memory>

#include "D3D11LibraryTestSupport.h"
#include "D3D9BackEndTestSupport.h"
#include "PlatformD3D9Test.h"

class D3D9PlatformDeviceTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        D3D9Test::Reset();
        window_ = std::make_unique<TestWindow>(640, 480);
        savedWindow_ = ViRez::g_Window;
        ViRez::g_Window.Run.MainWindow = window_->Handle();
        ViRez::g_Window.Settings.WindowMode = 1;
        ViRez::g_Window.Settings.UserWindowMode = 0;
    }
    void TearDown() override
    {
        ViRez::D3D9API_ReleaseDevice();
        ViRez::D3D9API_ReleaseDirect3D();
        ViRez::D3D9API_FreeDLL();
        ViRez::g_Window = savedWindow_;
        window_.reset();
        D3D9Test::Reset();
        D3D9FakeTest::TearDown();
    }
    // d3d9.dll, its Direct3D object and a device for the window, through the call layer.
    static void UsePlatformDevice()
    {
        ASSERT_EQ(ViRez::D3D9API_LoadDLL(), 0);
        ASSERT_EQ(ViRez::D3D9API_CreateDirect3D(), 0);
        ASSERT_EQ(ViRez::D3D9API_CreateDevice(), 0);
    }
    std::unique_ptr<TestWindow> window_;
    ViRez::WINDOW_STATE savedWindow_{};
};
