// The spine's fixture with the library started on Direct3D 9 ("d3d11.dll" switched off), vertical
// blank waits off, drawing into the back buffer; the layer's counters and switches back at their
// start for each test.
#pragma once

#include "PlatformD3D9Test.h"
#include "SpineTest.h"
#include "graphics/VqGraphicsHardware.h"

class SpineD3D9Test : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D9Test::Reset();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        ViRez::SetVSyncWait(0);
        ASSERT_EQ(ViRez::InitLibrary(), 0);
        ASSERT_EQ(ViRez::g_GraphicsApi, ViRez::GRAPHICS_API_D3D9);
        ASSERT_EQ(ViRez::SelectDrawTarget(ViRez::SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }
};
