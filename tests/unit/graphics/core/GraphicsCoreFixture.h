// The graphics core's test fixture: a fresh folder, the window settings for running while
// inactive, cleared graphics settings and the recording back end reset; graphics ended after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FakeD3D11.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "TempFolderTest.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

class GraphicsCoreTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        FakeD3D11::Reset();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::memset(static_cast<void*>(&g_Window), 0, sizeof g_Window);
        g_Window.Settings.WindowMode = 1;
        g_Window.Settings.RunWhileInactive = 1;
        g_GraphicsSettings = GRAPHICS_SETTINGS{};
        g_GraphicsSettings.EffectiveWidth = 640;
        g_GraphicsSettings.EffectiveHeight = 480;
        g_GraphicsSettings.FullScreenMode = DISPLAY_MODE{-1, -1, -1, -1};
        WinAPI_LoadFunctions();
    }
    void TearDown() override
    {
        Graphics_Terminate();
        g_SystemState.Initialised = 0;
        WinAPI_UnloadFunctions();
        PlatformTest::ResetDisplays();
        PlatformTest::ResetModuleSwitches();
        CoUninitialize();
        TempFolderTest::TearDown();
    }
    static std::vector<std::string> Only(const std::vector<std::string>& wanted)
    {
        std::vector<std::string> out;
        for (const std::string& n : FakeD3D11::Names())
            if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) out.push_back(n);
        return out;
    }
    // A blank 32-bit graph of width x height (its handle in *sheet) and the sub-graph of its
    // rectangle (x, y, w, h), whose handle is returned (-1 when either cannot be made).
    static int SubGraphOfBlank(int width, int height, int x, int y, int w, int h, int* sheet)
    {
        GRAPH_CREATE_SETTINGS plain;
        Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
        *sheet = CreateBlankGraph(&plain, width, height, 0, 0, nullptr);
        return *sheet > 0 ? CreateSubGraph(x, y, w, h, *sheet) : -1;
    }
    static const FakeD3D11::Call* Last(const std::string& name)
    {
        for (auto it = FakeD3D11::g_Log.rbegin(); it != FakeD3D11::g_Log.rend(); ++it)
            if (it->Name == name) return &*it;
        return nullptr;
    }
};

}  // namespace ViRez
