// A fixture for tests that start and end the library in a real window: a fresh temporary folder
// as the current directory, a desktop of the test's own (so that test programs running side by
// side do not see each other's windows), activation only through the platform's test hooks, and
// the library's settings back at their load values.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "TempFolderTest.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

class SpineTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        PlatformTest::SetNonInteractive(true);
        PlatformTest::SetDesktopName("spine-" + std::to_string(getpid()));
        ResetLibrarySettings();
        windowsBefore_ = PlatformTest::LiveWindowCount();
    }

    void TearDown() override
    {
        ViRez::EndLibrary();
        ViRez::System_SetStartupFailureStep(ViRez::STARTUP_STEP_NONE);
        // A failed start-up keeps the API lock's events for the next one.
        ViRez::Window_ReleaseApiLock();
        EXPECT_EQ(PlatformTest::LiveWindowCount(), windowsBefore_) << "a window was left";
        PlatformTest::ResetDisplays();
        TempFolderTest::TearDown();
    }

    // What a game sets before start-up: a window, not the full screen of the load values.
    static void ResetLibrarySettings()
    {
        ViRez::Window_ReleaseApiLock();
        std::memset(static_cast<void*>(&ViRez::g_Window), 0, sizeof ViRez::g_Window);
        ViRez::g_GraphicsSettings = ViRez::GRAPHICS_SETTINGS{};
        ViRez::g_GraphicsSettings.EffectiveWidth = 640;
        ViRez::g_GraphicsSettings.EffectiveHeight = 480;
        ViRez::g_Window.Settings.WindowMode = 1;
    }

    static HWND MainWindow() { return ViRez::Window_GetMainHandle(); }

    // Starts the library in full screen at 640 x 480, 32 bits, without waiting for the vertical
    // blank, on a 1280 x 1024 display whose modes lack 640 x 480: the picture is fitted into the
    // doubled 1280 x 960 mode.
    static int InitFullScreenWithoutTheScreenMode()
    {
        PlatformTest::Display display;
        display.current = {1280, 1024, 32, 60};
        display.modes = {{1280, 1024, 32, 60}, {1280, 960, 32, 60}};
        PlatformTest::SetDisplays({display});
        ViRez::g_Window.Settings.WindowMode = 0;
        ViRez::SetVSyncWait(0);
        ViRez::SetScreenMode(640, 480, 32, 0);
        return ViRez::InitLibrary();
    }

    // Pumps until nothing the window's start queued is left.
    static void Drain()
    {
        for (int i = 0; i < 20; ++i) ViRez::ProcessWindowMessages();
    }

    // Polls until the condition holds. The bound only keeps a hang from stopping the run: a
    // loaded machine (two cores, sanitizers) may take many seconds for what takes milliseconds.
    static bool WaitUntil(const std::function<bool()>& done, int milliseconds = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The number of this process's threads.
    static int ThreadCount()
    {
        int count = 0;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.') ++count;
            closedir(dir);
        }
        return count;
    }

    // The text of the folder's log file after its byte-order mark.
    std::u16string LogText() const
    {
        std::ifstream file(root_ + "/Log.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(
                static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
        return text;
    }

    static std::u16string WindowText(HWND window)
    {
        char16_t text[512] = {};
        GetWindowTextW(window, text, 512);
        return text;
    }

    static std::u16string ClassName(HWND window)
    {
        char16_t text[512] = {};
        GetClassNameW(window, text, 512);
        return text;
    }

    long windowsBefore_ = 0;
};

// The library started on the software back end: Direct3D 11 and 9 made unavailable first.
class SoftwareSpineTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        PlatformTest::SetModuleDisabled("d3d9.dll", true);
        ViRez::SetVSyncWait(0);
        ASSERT_EQ(ViRez::InitLibrary(), 0);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::ResetModuleSwitches();
    }
};
