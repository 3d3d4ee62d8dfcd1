// The software path in a real window: the screen image reaches the window through GDI, after a
// screen-mode change and at 320 x 240 shown twice as large; presents wait for the vertical blank
// (measured on the platform's steered clock).

#include "../spine/SpineTest.h"
#include "font/VqFont.h"
#include "graphics/VqGraphicsDrawState.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindowExtras.h"

using namespace ViRez;

namespace {

class SoftwareScreenTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        PlatformTest::SetModuleDisabled("d3d9.dll", true);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::ResetModuleSwitches();
    }

    // Fills the screen image with one colour and a marker pixel block at (8, 8)-(12, 12).
    static void Paint(int r, int g, int b)
    {
        MEMIMG& screen = g_GraphicsSettings.Screen;
        const PIXEL_FORMAT* format = screen.Storage->Format;
        MemImg_FillRect(&screen, nullptr, BaseImage_PackColor(format, r, g, b, 0));
        const RECT marker{8, 8, 12, 12};
        MemImg_FillRect(&screen, &marker, BaseImage_PackColor(format, 255, 255, 255, 0));
    }

    static void ExpectNear(uint32_t pixel, int r, int g, int b)
    {
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), r, 8) << std::hex << pixel;
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), g, 4) << std::hex << pixel;
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), b, 8) << std::hex << pixel;
    }
};

}  // namespace

TEST_F(SoftwareScreenTest, AFilledScreenIsShownInTheWindowAndFollowsAModeChange)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
    EXPECT_EQ(g_GraphicsSettings.HardwarePath, 0);
    EXPECT_NE(Graphics_GetDirectDrawObject(), nullptr);
    ASSERT_EQ(g_GraphicsSettings.Screen.Storage->Format->ColorBits, 16);
    Paint(200, 100, 48);
    ASSERT_EQ(PresentScreen(), 0);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    ASSERT_GE(frame.width, 640);
    ExpectNear(frame.At(100, 100), 200, 100, 48);
    ExpectNear(frame.At(639, 479), 200, 100, 48);
    ExpectNear(frame.At(9, 9), 255, 255, 255);

    ASSERT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    EXPECT_EQ(g_GraphicsSettings.Screen.Width, 800);
    Paint(16, 200, 96);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    ASSERT_GE(frame.width, 800);
    ASSERT_GE(frame.height, 600);
    ExpectNear(frame.At(790, 590), 16, 200, 96);
}

TEST_F(SoftwareScreenTest, A320By240ScreenIsShownTwiceAsLarge)
{
    SetVSyncWait(0);
    SetScreenMode(320, 240, 16, 0);
    g_GraphicsSettings.Emulation320x240 = 1;
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsSettings.Screen.Width, 320);
    Paint(0, 0, 248);
    ASSERT_EQ(PresentScreen(), 0);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    ASSERT_GE(frame.width, 640);
    ASSERT_GE(frame.height, 480);
    ExpectNear(frame.At(17, 17), 255, 255, 255);  // the marker at (8, 8)-(12, 12), doubled
    ExpectNear(frame.At(25, 25), 0, 0, 248);
    ExpectNear(frame.At(639, 479), 0, 0, 248);
}

// A screen wider than any device's largest texture is made and shown: the software path takes any
// size its image can hold. One that no image can hold is refused, and the screen before it stays.
TEST_F(SoftwareScreenTest, AScreenWiderThanAnyTextureIsMadeAndShown)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    for (const auto& size : {std::pair{20000, 100}, std::pair{100, 20000}}) {
        SCOPED_TRACE(::testing::Message() << size.first << " x " << size.second);
        ASSERT_EQ(SetScreenMode(size.first, size.second, 16, 0), 0);
        ASSERT_EQ(g_GraphicsSettings.Screen.Width, size.first);
        ASSERT_EQ(g_GraphicsSettings.Screen.Height, size.second);
        Paint(200, 100, 48);
        ASSERT_EQ(PresentScreen(), 0);
        PlatformTest::Frame frame;
        ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
        ExpectNear(frame.At(9, 9), 255, 255, 255);
        ExpectNear(frame.At(50, 50), 200, 100, 48);
    }
    EXPECT_EQ(SetScreenMode(65536, 65536, 32, 0), -1);
    EXPECT_EQ(g_GraphicsSettings.Screen.Width, 100);
    EXPECT_EQ(g_GraphicsSettings.Screen.Height, 20000);
}

// The same screen set before the start: the window is made for it (one the user may resize held to
// the largest size a window may be dragged to), the library starts, draws and shows it.
TEST_F(SoftwareScreenTest, AScreenWiderThanAnyTextureSetBeforeTheStartIsMadeAndShown)
{
    for (const int resizable : {0, 1}) {
        SCOPED_TRACE(resizable != 0 ? "resizable" : "fixed");
        SpineTest::ResetLibrarySettings();
        SetVSyncWait(0);
        ASSERT_EQ(SetWindowResizable(resizable, 1), 0);
        ASSERT_EQ(SetScreenMode(20000, 100, 32, 0), 0);
        ASSERT_EQ(InitLibrary(), 0);
        EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
        ASSERT_EQ(g_GraphicsSettings.Screen.Width, 20000);
        ASSERT_EQ(g_GraphicsSettings.Screen.Height, 100);
        RECT window{};
        ASSERT_TRUE(GetWindowRect(MainWindow(), &window));
        if (resizable != 0) EXPECT_EQ(window.right - window.left, GetSystemMetrics(SM_CXMAXTRACK));
        else EXPECT_GT(window.right - window.left, 20000);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        ASSERT_EQ(DrawRectangle(0, 0, 20000, 100, PackScreenColor(200, 100, 48), 1), 0);
        ASSERT_EQ(PresentScreen(), 0);
        PlatformTest::Frame frame;
        ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
        ASSERT_GE(frame.width, 100);
        ExpectNear(frame.At(50, 50), 200, 100, 48);
        ASSERT_EQ(EndLibrary(), 0);
    }
}

TEST_F(SoftwareScreenTest, PresentsWaitForTheVerticalBlank)
{
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(GetVSyncWait(), 1);
    DWORD rate = 0;
    ASSERT_EQ(static_cast<IDirectDraw7*>(Graphics_GetDirectDrawObject())->GetMonitorFrequency(&rate), S_OK);
    ASSERT_GT(rate, 0u);
    // On the steered clock, which moves only as this thread sleeps and waits, whatever the load:
    // the period measured again there and 30 presents without work take 30 periods, each present
    // at the next blank.
    struct Steered {
        Steered()
        {
            PlatformTest::SetSteeredClock(true, PlatformTest::SteeredClockSettings{1000, 0, 0, 0, 0});
            System_InitPerformanceCounter();
        }
        ~Steered()
        {
            PlatformTest::SetSteeredClock(false);
            System_InitPerformanceCounter();
        }
    } steered;
    DDrawAPI_MeasureVSyncPeriod();
    const long long start = PlatformTest::SteeredClockMicroseconds();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(PresentScreen(), 0);
    const double periods = (PlatformTest::SteeredClockMicroseconds() - start) * rate / 1e6;
    EXPECT_NEAR(periods, 30.0, 0.5);
}

TEST_F(SoftwareScreenTest, FullScreenSetsTheDisplayModeAndClearsItBlackTenTimes)
{
    ASSERT_EQ(InitFullScreenWithoutTheScreenMode(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_NONE);
    // No 640 x 480 mode: the doubled 1280 x 960 is chosen and the picture stretched into it.
    EXPECT_EQ(g_GraphicsSettings.FullScreenMode.Width, 1280);
    EXPECT_EQ(g_GraphicsSettings.FullScreenMode.Height, 960);
    EXPECT_EQ(g_GraphicsSettings.EffectiveFullScreenMode, 2);
    EXPECT_EQ(g_GraphicsSettings.DisplayChanged, 1);
    Paint(96, 200, 16);
    for (int i = 0; i < 12 && g_GraphicsSettings.BlackClearCount > 0; ++i) ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(g_GraphicsSettings.BlackClearCount, 0);
    ASSERT_EQ(PresentScreen(), 0);
    const RECT& fit = g_GraphicsSettings.FitRect;
    EXPECT_EQ((std::vector<LONG>{fit.left, fit.top, fit.right, fit.bottom}), (std::vector<LONG>{0, 0, 1280, 960}));
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    // The window module sizes the window; whatever of the stretched picture it holds shows.
    ASSERT_GE(frame.width, 640);
    ASSERT_GE(frame.height, 480);
    ExpectNear(frame.At(600, 400), 96, 200, 16);
    ExpectNear(frame.At(20, 20), 255, 255, 255);  // the marker, doubled
    ExpectNear(frame.At(12, 12), 96, 200, 16);
    ChangeDisplaySettingsA(nullptr, 0);
}

TEST_F(SoftwareScreenTest, AModeChangeAcceptsDroppedFilesAgain)
{
    SetVSyncWait(0);
    g_Window.Settings.Extras.AcceptDroppedFiles = 1;
    ASSERT_EQ(InitLibrary(), 0);
    // The window stops accepting drops (as a re-created window would); the mode change puts the
    // library's setting back.
    DragAcceptFiles(MainWindow(), FALSE);
    ASSERT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    PlatformTest::InjectDrop(MainWindow(), {"/tmp/after-mode-change.txt"}, 10, 10);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_Window.Run.DroppedFileCount > 0;
    }));
    EXPECT_EQ(std::u16string(g_Window.Run.DroppedFiles[0]), u"Z:\\tmp\\after-mode-change.txt");
    EXPECT_EQ(Window_FreeDroppedFiles(), 0);
}

TEST_F(SoftwareScreenTest, TheOnScreenLogIsDrawnOverThePictureAndTheDefaultFontOutlivesAModeChange)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    const auto whiteInTopRows = [](const PlatformTest::Frame& frame) {
        int white = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) white += (frame.At(x, y) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
        return white;
    };
    Paint(0, 0, 0);
    ASSERT_EQ(PresentScreen(), 0);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    const int before = whiteInTopRows(frame);  // the marker's 16 pixels
    ASSERT_EQ(Log_EnableScreenLog(1), 0);
    ASSERT_EQ(Log_SetScreenLogLine(0, u"■■■■"), 0);
    SetDrawClipRect(100, 100, 110, 110);
    Paint(0, 0, 0);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    EXPECT_GT(whiteInTopRows(frame), before + 100) << "four filled squares in white";
    EXPECT_EQ(g_DrawState.DrawArea.left, 100) << "the draw area is put back";
    ASSERT_EQ(Log_EnableScreenLog(0), 0);

    // The default font's settings are kept over a restart of graphics.
    ASSERT_EQ(Font_SetDefaultSettings(nullptr, 24, 3, 2, -1, -1, 0), 0);
    ASSERT_EQ(Font_SetDefaultCharSpacing(5), 0);
    ASSERT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    int size = 0, thickness = 0, kind = 0;
    ASSERT_EQ(Font_GetSettings(nullptr, &size, &thickness, FONT_DEFAULT_HANDLE, &kind, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ((std::vector<int>{size, thickness, kind, Font_GetCharSpacing(FONT_DEFAULT_HANDLE)}),
              (std::vector<int>{24, 3, 2, 5}));
    // A second change keeps them too (the spacing travels through the stored default again).
    ASSERT_EQ(SetScreenMode(640, 480, 16, 0), 0);
    EXPECT_EQ(Font_GetCharSpacing(FONT_DEFAULT_HANDLE), 5);
}

TEST_F(SoftwareScreenTest, TheInactivePictureIsShownStretchedOverTheFrameWhichIsKept)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    // A 2 x 2 blue 24-bit bitmap, stretched over the whole screen.
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                2,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 16, 0,
                                0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    for (int row = 0; row < 2; ++row) bmp.insert(bmp.end(), {255, 0, 0, 255, 0, 0, 0, 0});
    FILE* file = std::fopen("inactive.bmp", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bmp.data(), 1, bmp.size(), file);
    std::fclose(file);
    std::u16string name = u"inactive.bmp";
    std::copy(name.begin(), name.end(), g_Window.Settings.Extras.InactiveImageName);

    Paint(200, 100, 48);
    ASSERT_EQ(PresentScreen(), 0);
    const int runWhileInactive = g_Window.Settings.RunWhileInactive;
    ASSERT_EQ(Window_DrawInactiveImage(nullptr), 0);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    ExpectNear(frame.At(100, 100), 0, 0, 255);
    ExpectNear(frame.At(639, 479), 0, 0, 255);
    EXPECT_EQ(g_Window.Settings.RunWhileInactive, runWhileInactive) << "put back";
    // The frame under the picture is back in the screen image.
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_TRUE(PlatformTest::ReadBackWindow(MainWindow(), frame));
    ExpectNear(frame.At(100, 100), 200, 100, 48);
    ExpectNear(frame.At(9, 9), 255, 255, 255);
    g_Window.Settings.Extras.InactiveImageName[0] = 0;
    EXPECT_EQ(Window_DrawInactiveImage(nullptr), -1) << "without a picture";
}
