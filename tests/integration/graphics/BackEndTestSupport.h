// A fixture for tests that run once on each renderer in a real window: the parameter is the
// graphics API the library must start on (d3d11.dll and d3d9.dll switched off as it needs), the
// back screen selected and white; and the names of the three runs.
#pragma once

#include <string>

#include "../spine/SpineTest.h"
#include "graphics/VqGraphicsHardware.h"

class BackEndTest : public SpineTest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::ResetModuleSwitches();
    }

    // The library on the parameter's back end, the back screen white.
    void Start()
    {
        PlatformTest::SetModuleDisabled("d3d11.dll", GetParam() != ViRez::GRAPHICS_API_D3D11);
        PlatformTest::SetModuleDisabled("d3d9.dll", GetParam() == ViRez::GRAPHICS_API_NONE);
        ViRez::SetVSyncWait(0);
        ASSERT_EQ(ViRez::InitLibrary(), 0);
        ASSERT_EQ(ViRez::g_GraphicsApi, GetParam());
        ASSERT_EQ(ViRez::SelectDrawTarget(ViRez::SCREEN_BACK), 0);
        ASSERT_EQ(ViRez::DrawRectangle(0, 0, 640, 480, ViRez::PackScreenColor(255, 255, 255), 1), 0);
    }
};

// The three renderers a BackEndTest runs on, named for the test's name.
#define VQ_INSTANTIATE_BACK_END_TESTS(suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                             \
        BackEnds, suite,                                                                                  \
        ::testing::Values(ViRez::GRAPHICS_API_NONE, ViRez::GRAPHICS_API_D3D9, ViRez::GRAPHICS_API_D3D11), \
        [](const ::testing::TestParamInfo<int>& info) {                                                   \
            return info.param == ViRez::GRAPHICS_API_NONE   ? std::string("Software")                     \
                   : info.param == ViRez::GRAPHICS_API_D3D9 ? std::string("Direct3D9")                    \
                                                            : std::string("Direct3D11");                  \
        })
