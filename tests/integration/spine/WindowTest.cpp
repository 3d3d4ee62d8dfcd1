// The main window: names, placement, title, full screen, manual close, the sizing rule and the
// mouse wheel.
#include <vector>

#include "SpineTest.h"

namespace {

using namespace ViRez;

// The sizing cases add these to a client size to build the proposed window rectangle and subtract
// them again to read the result, so both must match the frame handed to the rule in WINDOW_SIZING.
constexpr int kFrameWidth = 16;   // a caption and a sizing frame: 8 pixels each side
constexpr int kFrameHeight = 39;  // 8 + 23 caption above, 8 below

// WM_MOUSEWHEEL carries its delta as a signed 16-bit value in the high word of wParam. Going
// through int16_t and WORD keeps a negative delta's bits without spilling into the low word: -120
// travels as 0xFF88. SendMessageW returns after the window has handled the message, so callers
// need no Drain before they read the totals.
void SendWheel(HWND window, int delta)
{
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))), 0);
}

// Starts the library in full screen with a 640 x 480 screen of the given colour bits, on a 1920 x
// 1080 display that offers the given modes and its own.
void StartFullScreen(int colorBits, std::vector<PlatformTest::DisplayMode> modes)
{
    // The displays, window mode and screen mode are all set before InitLibrary, which picks the
    // display mode from them. A failed ASSERT in here returns from this helper alone, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    PlatformTest::Display display;
    display.current = PlatformTest::DisplayMode{1920, 1080, 32, 60};
    modes.push_back(display.current);
    display.modes = modes;
    PlatformTest::SetDisplays({display});
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(SetScreenMode(640, 480, colorBits, 60), 0);
    ASSERT_EQ(InitLibrary(), 0);
}

} // namespace

// The fixture zeroes g_Window, so no title has been set here. That differs from a title set to an
// empty string, which leaves the caption empty (see LongTitlesAreCutAndNullIsEmpty).
TEST_F(SpineTest, WithoutTitleTheClassIsVqMainWindowAndTheCaptionViRez)
{
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(ClassName(MainWindow()), u"VqMainWindow");
    EXPECT_EQ(WindowText(MainWindow()), u"ViRez");
}

TEST_F(SpineTest, TitleNamesBothClassAndCaption)
{
    ASSERT_EQ(SetWindowTitle("TOLVAN β"), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(ClassName(MainWindow()), u"TOLVAN β");
    EXPECT_EQ(WindowText(MainWindow()), u"TOLVAN β");
    // A window keeps the class it was created with, so a title set after start-up can change the
    // caption only.
    ASSERT_EQ(SetWindowTitle("other"), 0);
    EXPECT_EQ(WindowText(MainWindow()), u"other");
}

TEST_F(SpineTest, LongTitlesAreCutAndNullIsEmpty)
{
    ASSERT_EQ(SetWindowTitle(nullptr), 0);
    EXPECT_EQ(std::u16string(g_Window.Settings.Title), u"");

    const std::string longTitle(2000, 'a');
    ASSERT_EQ(SetWindowTitle(longTitle.c_str()), 0);
    // One unit of the buffer is kept for the terminating zero, hence WINDOW_TEXT_UNITS - 1.
    // Reading Title as a zero-terminated string also proves that the terminator is there.
    EXPECT_EQ(std::u16string(g_Window.Settings.Title), std::u16string(WINDOW_TEXT_UNITS - 1, u'a'));

    // An empty title does not make an empty class name.
    ASSERT_EQ(SetWindowTitle(""), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(ClassName(MainWindow()), u"VqMainWindow");
    EXPECT_EQ(WindowText(MainWindow()), u"");

    ASSERT_EQ(SetWindowTitle(longTitle.c_str()), 0);
    // This is the path of a running window, where the cut title must reach the caption too.
    // WindowText reads at most 511 units, so the limit has to stay within that for the sizes to
    // compare.
    EXPECT_EQ(WindowText(MainWindow()).size(), static_cast<size_t>(WINDOW_TEXT_UNITS - 1));
}

TEST_F(SpineTest, WindowIsCentredOnTheMonitor)
{
    PlatformTest::Display display;
    display.current = PlatformTest::DisplayMode{1920, 1080, 32, 60};
    PlatformTest::SetDisplays({display});
    // The sizing frame is part of the expected numbers: a 640 x 480 client makes a window of 656 x
    // 519.
    ASSERT_EQ(SetWindowResizable(1, 1), 0);
    ASSERT_EQ(InitLibrary(), 0);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(MainWindow(), &rect));
    // The client corner lands where a window of 656 x 519 would start if centred: (1920 - 656) / 2
    // = 632 and (1080 - 519) / 2 = 280, rounded down. The frame then reaches 8 further left and 31
    // further up, to 624 and 249.
    EXPECT_EQ(rect.left, 624);
    EXPECT_EQ(rect.top, 249);
    EXPECT_EQ(rect.right, 1280);
    EXPECT_EQ(rect.bottom, 768);
    POINT origin{0, 0};
    ClientToScreen(MainWindow(), &origin);
    EXPECT_EQ(origin.x, 632);
    EXPECT_EQ(origin.y, 280);
    EXPECT_EQ(g_Window.Run.ClipArea.left, 632);
    EXPECT_EQ(g_Window.Run.ClipArea.top, 280);
}

TEST_F(SpineTest, WheelNotchesKeepTheRemainder)
{
    ASSERT_EQ(InitLibrary(), 0);
    // The deltas add up to 250, which is two notches of 120 and 10 over. An argument of 0 reads
    // the notches and leaves the total alone; 1 also takes them out, so 250 becomes 10.
    for (int delta : {120, 120, 10}) SendWheel(MainWindow(), delta);
    EXPECT_EQ(GetMouseWheelNotches(0), 2);
    EXPECT_EQ(g_Window.Run.WheelVertical, 250);
    EXPECT_EQ(GetMouseWheelNotches(1), 2);
    EXPECT_EQ(g_Window.Run.WheelVertical, 10);

    // The 10 left over counts against the new turn: 10 - 260 = -250. Division towards zero gives
    // -2 notches and leaves -10, so the remainder keeps the sign of the turn.
    for (int delta : {-120, -120, -20}) SendWheel(MainWindow(), delta);
    EXPECT_EQ(g_Window.Run.WheelVertical, -250);
    EXPECT_EQ(GetMouseWheelNotches(1), -2);
    EXPECT_EQ(g_Window.Run.WheelVertical, -10);
}

TEST_F(SpineTest, DraggingTheFrameKeepsThePicturesAspect)
{
    ASSERT_EQ(SetWindowResizable(1, 1), 0);
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    // The width asks for 800 / 640 = 1.25 and the height for 520 / 480 = 1.08. The larger leads,
    // so the height becomes 480 * 1.25 = 600.
    PlatformTest::InjectResize(MainWindow(), 800, 520);
    Drain();
    RECT client{};
    GetClientRect(MainWindow(), &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_DOUBLE_EQ(g_Window.Settings.ScaleX, 1.25);
    EXPECT_DOUBLE_EQ(g_Window.Settings.ScaleY, 1.25);
}

struct SizingCase {
    const char* name;
    int edge;
    int clientWidth;  // the client size the drag proposes
    int clientHeight;
    int stretching;
    int wantWidth;    // the client size the rule leaves
    int wantHeight;
    double wantScale;
    bool leftMoves;   // which edges the rule moved to keep the opposite ones
    bool topMoves;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizingCase. Without it a failure would print the parameter's raw bytes.
void PrintTo(const SizingCase& c, std::ostream* out) { *out << c.name; }

// The rule works on a plain rectangle and a WINDOW_SIZING, so these cases need neither a window
// nor a started library.
class SizingRuleTest : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizingRuleTest, RewritesTheProposedRectangle)
{
    const SizingCase& c = GetParam();
    const int left = 100;
    const int top = 50;
    const int right = 1000;
    const int bottom = 800;
    // The dragged edges carry the proposal; the others stay where they are.
    const bool dragsLeft = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_BOTTOMLEFT;
    const bool dragsTop = c.edge == WMSZ_TOP || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_TOPRIGHT;
    RECT rect;
    // For a left drag to a client width of 960, left is 1000 - 960 - 16 = 24 while right stays at
    // 1000.
    rect.left = dragsLeft ? right - c.clientWidth - kFrameWidth : left;
    rect.right = dragsLeft ? right : left + c.clientWidth + kFrameWidth;
    rect.top = dragsTop ? bottom - c.clientHeight - kFrameHeight : top;
    rect.bottom = dragsTop ? bottom : top + c.clientHeight + kFrameHeight;
    // The rule rewrites rect in place, so the anchored edges need a copy to be compared with.
    const RECT before = rect;

    WINDOW_SIZING sizing{kFrameWidth, kFrameHeight, 640, 480, 1920, 1080, c.stretching, 1.0, 1.0};
    Window_ApplySizingRule(c.edge, &rect, &sizing);

    EXPECT_EQ(rect.right - rect.left - kFrameWidth, c.wantWidth);
    EXPECT_EQ(rect.bottom - rect.top - kFrameHeight, c.wantHeight);
    EXPECT_DOUBLE_EQ(sizing.ScaleX, c.wantScale);
    EXPECT_DOUBLE_EQ(sizing.ScaleY, c.wantScale);
    if (c.leftMoves)
        EXPECT_EQ(rect.right, before.right);
    else
        EXPECT_EQ(rect.left, before.left);
    if (c.topMoves)
        EXPECT_EQ(rect.bottom, before.bottom);
    else
        EXPECT_EQ(rect.top, before.top);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizingRuleTest,
    ::testing::Values(SizingCase{"RightEdgeWidthLeads", WMSZ_RIGHT, 800, 480, 1, 800, 600, 1.25, false, false},
                      SizingCase{"LeftEdgeMovesLeftAndBottom", WMSZ_LEFT, 960, 480, 1, 960, 720, 1.5, true, false},
                      SizingCase{"TopEdgeHeightLeads", WMSZ_TOP, 640, 240, 1, 320, 240, 0.5, false, true},
                      SizingCase{"WiderCornerWidthLeads", WMSZ_BOTTOMRIGHT, 1280, 500, 1, 1280, 960, 2.0, false, false},
                      SizingCase{"HigherCornerHeightLeads", WMSZ_TOPLEFT, 700, 720, 1, 960, 720, 1.5, true, true},
                      SizingCase{"BelowTheFloor", WMSZ_BOTTOMRIGHT, 100, 90, 1, 170, 128, 170.0 / 640.0, false, false},
                      SizingCase{"FixedScaleStopsGrowth", WMSZ_RIGHT, 800, 480, 0, 640, 480, 1.0, false, false},
                      SizingCase{"FixedScaleStopsGrowthLeft", WMSZ_TOPLEFT, 700, 500, 0, 640, 480, 1.0, true, true}),
    [](const ::testing::TestParamInfo<SizingCase>& info) { return std::string(info.param.name); });

// An empty drawing (no screen size yet) has no aspect to keep: the proposal stays as it came, in
// both modes, where the rule's sides and scale would be divided by 0.
TEST(SizingRule, AnEmptyDrawingLeavesTheProposal)
{
    const struct {
        int width, height, stretching;
    } cases[] = {{0, 480, 1}, {640, 0, 1}, {0, 0, 0}};
    for (const auto& [width, height, stretching] : cases) {
        // Less the frame, this is a client of 784 x 611, which is not 4:3, so a rule that still
        // applied some aspect would show in the edges.
        RECT rect{100, 50, 900, 700};
        WINDOW_SIZING sizing{kFrameWidth, kFrameHeight, width, height, 1920, 1080, stretching, 1.0, 1.0};
        Window_ApplySizingRule(WMSZ_BOTTOMRIGHT, &rect, &sizing);
        EXPECT_EQ(rect.left, 100);
        EXPECT_EQ(rect.top, 50);
        EXPECT_EQ(rect.right, 900);
        EXPECT_EQ(rect.bottom, 700);
        EXPECT_EQ(sizing.ScaleX, 1.0);
    }
}

TEST_F(SpineTest, WindowOpensWithTheStoredScreenSize)
{
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    ASSERT_EQ(InitLibrary(), 0);
    RECT client{};
    GetClientRect(MainWindow(), &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    int width = 0;
    int height = 0;
    GetMainScreenSize(&width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST_F(SpineTest, FullScreenRequestWithoutSixteenBitModeTakesThirtyTwo)
{
    ASSERT_NO_FATAL_FAILURE(StartFullScreen(16, {PlatformTest::DisplayMode{640, 480, 32, 60}}));
    EXPECT_EQ(g_GraphicsSettings.ColorBits, 32);
    EXPECT_EQ(g_GraphicsSettings.EffectiveWidth, 640);
    const LONG_PTR style = GetWindowLongW(MainWindow(), GWL_STYLE);
    // WS_POPUP is the top bit of the 32-bit style, so the test is for a non-zero result and not
    // for a positive one.
    EXPECT_NE(style & static_cast<LONG_PTR>(WS_POPUP), 0);
    EXPECT_EQ(style & static_cast<LONG_PTR>(WS_CAPTION), 0);
}

// Full screen shows the display mode chosen for the screen: without a 640 x 480 mode the window's
// full-screen style covers 1280 x 960, twice the screen; the cursor is hidden from the start.
TEST_F(SpineTest, FullScreenWindowCoversTheChosenDisplayModeWithoutTheCursor)
{
    ASSERT_NO_FATAL_FAILURE(StartFullScreen(32, {PlatformTest::DisplayMode{1280, 960, 32, 60}}));
    EXPECT_EQ(g_GraphicsSettings.FullScreenMode.Width, 1280);
    int width = 0;
    int height = 0;
    Window_GetDrawSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
    EXPECT_EQ(Window_ApplyModeStyle(WINDOW_CENTRE), 0);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(MainWindow(), &rect));
    EXPECT_EQ(rect.right - rect.left, 1280);
    EXPECT_EQ(rect.bottom - rect.top, 960);
    EXPECT_EQ(g_Window.Run.Extras.CursorShown, 0);
    // ShowCursor returns the count after its own step, so a result below 1 means the count was
    // below 0 and the cursor hidden. The call after it takes the step back.
    EXPECT_LT(ShowCursor(TRUE), 1) << "the display count was negative";
    ShowCursor(FALSE);
}

// With manual close, WM_CLOSE only marks the window closing, however often it comes; the
// library's own end still destroys it.
TEST_F(SpineTest, ManualCloseKeepsTheWindowUntilTheLibraryEnds)
{
    // Written straight into the settings, this has to come after the fixture's reset, which clears
    // g_Window, and before start-up.
    g_Window.Settings.ManualClose = 1;
    ASSERT_EQ(InitLibrary(), 0);
    const HWND window = MainWindow();
    for (int i = 0; i < 2; ++i) SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(g_Window.Run.ClosingState, 4);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(SpineTest, ChangeWindowModeRestylesTheRunningWindow)
{
    ASSERT_EQ(SetWindowResizable(1, 1), 0);
    ASSERT_EQ(InitLibrary(), 0);
    const HWND window = MainWindow();

    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(Window_IsWindowed(), 0);
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & static_cast<LONG_PTR>(WS_CAPTION), 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    // Without a frame the window's rectangle is the client area itself, so it measures exactly 640
    // x 480 from the corner of the screen.
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);

    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(Window_IsWindowed(), 1);
    const LONG_PTR style = GetWindowLongW(window, GWL_STYLE);
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // non-zero result could come from a border alone.
    EXPECT_EQ(style & static_cast<LONG_PTR>(WS_CAPTION), static_cast<LONG_PTR>(WS_CAPTION));
    EXPECT_NE(style & static_cast<LONG_PTR>(WS_THICKFRAME), 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // The handle taken before both changes is still valid: the window is restyled, not destroyed
    // and made anew.
    EXPECT_TRUE(IsWindow(window));
}
