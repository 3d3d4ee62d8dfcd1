// The main window's extras in a real window: menus and their commands, the full-screen menu and
// the cursor rule, the toolbar, the region, clipboard text, dropped files and the layered
// presentation.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/image/VqBaseImage.h"

#include "SpineD3D9Test.h"
#include "SpineTest.h"
#include "graphics/VqGraphicsGraph.h"
#include "system/VqWindowExtras.h"

namespace {

using namespace ViRez;

std::vector<WPARAM> g_commands;
std::vector<std::pair<std::string, int>> g_namedCommands;

void OnMenu(WPARAM wParam) { g_commands.push_back(wParam); }
void OnNamedMenu(const char* name, int id) { g_namedCommands.emplace_back(name, id); }

// A bottom-up 24-bit BMP file of the rows given top-down (one byte per pixel: 0 black, else white),
// in the current folder (the test's own).
std::string WriteBmp(const char* leaf, const std::vector<std::vector<uint8_t>>& rows)
{
    const int width = static_cast<int>(rows[0].size());
    const int height = static_cast<int>(rows.size());
    const int pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> file(54 + static_cast<size_t>(pitch) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                file[54 + static_cast<size_t>(height - 1 - y) * pitch + x * 3 + c] = rows[y][x] != 0 ? 0xFF : 0;
    const std::string path = (std::filesystem::current_path() / leaf).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

class WindowExtrasTest : public SpineTest {
protected:
    void TearDown() override
    {
        g_commands.clear();
        g_namedCommands.clear();
        g_GraphCreateDefaults.Settings.TransparentColor = savedKey_;
        SpineTest::TearDown();
    }

    const int savedKey_ = g_GraphCreateDefaults.Settings.TransparentColor;

    // A menu bar "File" with items 100, 101 ... and a separator after the first.
    static HMENU MakeMenu(int items)
    {
        const HMENU bar = CreateMenu();
        const HMENU file = CreatePopupMenu();
        for (int i = 0; i < items; ++i) {
            const std::u16string text = u"Item" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            AppendMenuW(file, MF_STRING, static_cast<UINT_PTR>(100 + i), text.c_str());
            if (i == 0) AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        }
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File");
        return bar;
    }

    static void UseMenu(HMENU menu)
    {
        g_Window.Settings.Extras.Menu = menu;
        g_Window.Settings.Extras.MenuInUse = 1;
    }

    // The cursor's display count, left as it was (shown while it is not negative).
    static int CursorCount()
    {
        const int count = ShowCursor(TRUE) - 1;
        ShowCursor(FALSE);
        return count;
    }

    static HBITMAP MakeDib(int width, int height, int bits, void** pixels)
    {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[256];  // the table of an 8-bit bitmap
        } info = {};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        info.header.biHeight = height;  // bottom-up
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bits);
        return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, pixels, nullptr, 0);
    }
};

TEST_F(WindowExtrasTest, MenuCollectsAtMost128ItemsAndRecordsCommands)
{
    UseMenu(MakeMenu(130));
    g_Window.Settings.Extras.MenuCallback = &OnMenu;
    g_Window.Settings.Extras.NamedMenuCallback = &OnNamedMenu;
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const WINDOW_EXTRA_STATE& e = g_Window.Run.Extras;
    // "File" and 127 of the 130 items; the separator is skipped.
    EXPECT_EQ(e.MenuItemCount, MENU_ITEM_MAX);
    EXPECT_EQ(e.MenuItems[0].Id, 0);
    EXPECT_EQ(e.MenuItems[1].Id, 100);
    EXPECT_EQ(e.MenuItems[2].Id, 101);
    EXPECT_EQ(e.MenuItems[2].Position, 2);
    EXPECT_EQ(GetMenu(MainWindow()), g_Window.Settings.Extras.Menu);

    for (int i = 0; i < 70; ++i) SendMessageW(MainWindow(), WM_COMMAND, static_cast<WPARAM>(100 + i), 0);
    SendMessageW(MainWindow(), WM_COMMAND, 100, 0);
    EXPECT_EQ(g_commands.size(), 71u);
    ASSERT_EQ(g_namedCommands.size(), 71u);
    EXPECT_EQ(g_namedCommands[1], std::make_pair(std::string("ItemB"), 101));
    EXPECT_EQ(e.SelectedIdCount, MENU_SELECTED_MAX);
    EXPECT_EQ(e.SelectedIds[63], 163);

    char name[4] = {};
    EXPECT_EQ(Window_GetMenuItemName(101, name, sizeof name), 0);
    EXPECT_STREQ(name, "Ite");
    EXPECT_EQ(Window_GetMenuItemName(999, name, sizeof name), -1);
    EXPECT_EQ(Window_GetMenuItemName(101, name, 0), -1);
}

// The menu belongs to window mode: the mode flag's switch to full screen takes it off the window
// (the full-screen upkeep shows it again as the mouse asks), the switch back puts it on.
TEST_F(WindowExtrasTest, TheModeFlagDetachesTheMenuInFullScreen)
{
    const HMENU menu = MakeMenu(2);
    UseMenu(menu);
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    ASSERT_EQ(GetMenu(MainWindow()), menu);
    EXPECT_EQ(Window_SetModeFlag(0), 0);
    EXPECT_EQ(GetMenu(MainWindow()), nullptr);
    EXPECT_EQ(g_Window.Run.Extras.MenuAttached, 0);
    EXPECT_EQ(Window_SetModeFlag(1), 0);
    EXPECT_EQ(GetMenu(MainWindow()), menu);
    EXPECT_EQ(g_Window.Run.Extras.MenuAttached, 1);
}

// Every item of a menu nested twenty deep is collected: the 128-record list is the only bound.
TEST_F(WindowExtrasTest, MenusNestedDeeplyAreCollectedWhole)
{
    HMENU inner = CreatePopupMenu();
    AppendMenuW(inner, MF_STRING, 120, u"Leaf");
    for (int level = 19; level >= 0; --level) {
        const HMENU outer = level == 0 ? CreateMenu() : CreatePopupMenu();
        AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"Sub");
        AppendMenuW(outer, MF_STRING, static_cast<UINT_PTR>(100 + level), u"Item");
        inner = outer;
    }
    UseMenu(inner);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(g_Window.Run.Extras.MenuItemCount, 41) << "twenty submenus, an item beside each, and the leaf";
    char name[8] = {};
    EXPECT_EQ(Window_GetMenuItemName(120, name, sizeof name), 0);
    EXPECT_STREQ(name, "Leaf");
}

TEST_F(WindowExtrasTest, MenuItemNamesAreCutOnWholeCharacters)
{
    const HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 7, u"日本語");
    UseMenu(bar);
    ASSERT_EQ(InitLibrary(), 0);
    char name[8];
    EXPECT_EQ(Window_GetMenuItemName(7, name, 4), 0);
    EXPECT_EQ(std::string(name), "\x93\xfa");  // one character of two bytes, not one and a half
    EXPECT_EQ(Window_GetMenuItemName(7, name, 7), 0);
    EXPECT_EQ(std::string(name), "\x93\xfa\x96\x7b\x8c\xea");
}

TEST_F(WindowExtrasTest, SoftwareFullScreenShowsTheMenuAboveRowSixty)
{
    UseMenu(MakeMenu(3));
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    // Full screen as the software path sees it: the window at the screen's origin.
    g_Window.Settings.WindowMode = 0;
    g_Window.Run.CursorVisibleRequest = 0;  // as full screen asks
    g_GraphicsSettings.HardwarePath = 0;
    SetWindowPos(MainWindow(), nullptr, 0, 0, 640, 480, SWP_NOZORDER);
    for (const auto& [y, shown] : std::vector<std::pair<int, int>>{{59, 1}, {60, 0}, {10, 1}, {300, 0}}) {
        ASSERT_TRUE(SetCursorPos(100, y));
        EXPECT_EQ(Window_UpdateFullScreenMenu(), 0);
        EXPECT_EQ(Window_IsMenuShown(), shown) << y;
        EXPECT_EQ(GetMenu(MainWindow()) != nullptr, shown != 0) << y;
        // The cursor shows with the menu, though full screen asks it hidden.
        EXPECT_EQ(g_Window.Run.Extras.CursorShown, shown) << y;
    }
    g_Window.Settings.WindowMode = 1;
}

// With a device, the full-screen upkeep gives the cursor its request again once the mouse is down
// in the picture, past row 60 (over the menu bar the device's dialog-box mode showed it); at row
// 60 and above it leaves the cursor as it is.
TEST_F(WindowExtrasTest, DeviceFullScreenAppliesTheCursorRequestAgainPastRowSixty)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    ASSERT_NE(g_GraphicsSettings.HardwarePath, 0) << "a device";
    g_Window.Settings.WindowMode = 0;  // full screen as the upkeep sees it
    SetWindowPos(MainWindow(), nullptr, 0, 0, 640, 480, SWP_NOZORDER);
    ASSERT_EQ(Window_SetCursorVisibility(0), 0);  // full screen asks it hidden
    for (const auto& [y, applied] : std::vector<std::pair<int, bool>>{{10, false}, {59, false}, {60, false},
                                                                       {61, true}, {300, true}}) {
        while (ShowCursor(TRUE) < 0) {  // shown meanwhile, as over the menu bar
        }
        ASSERT_TRUE(SetCursorPos(100, y));
        EXPECT_EQ(Window_UpdateFullScreenMenu(), 0);
        EXPECT_EQ(CursorCount() < 0, applied) << y;
    }
    g_Window.Settings.WindowMode = 1;
}

// In full screen every mouse message takes the display count one lower while the cursor is hidden:
// however far it has gone, the switch back to a window and the library's end show the cursor
// again. And however far something else has raised it, one mouse message hides it.
TEST_F(WindowExtrasTest, AfterManyMouseMessagesInFullScreenTheCursorShowsAgain)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const auto moveTheMouse = [](int times) {
        for (int i = 0; i < times; ++i) SendMessageW(MainWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(g_Window.Run.Extras.CursorShown, 0);
    while (ShowCursor(TRUE) < 3000) {
    }
    moveTheMouse(1);
    EXPECT_LT(CursorCount(), 0) << "hidden by one message";

    moveTheMouse(3000);
    EXPECT_LT(CursorCount(), -2000);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_GE(CursorCount(), 0) << "shown in the window";

    ASSERT_EQ(ChangeWindowMode(0), 0);
    moveTheMouse(3000);
    EXPECT_LT(CursorCount(), -2000);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_GE(CursorCount(), 0) << "shown after the library's end";
}

// The device side of the full-screen menu: over the menu bar or the caption the Direct3D 9
// device's dialog-box mode goes on (at most five times in a row), over the client area off again.
using FullScreenMenuDeviceTest = SpineD3D9Test;

TEST_F(FullScreenMenuDeviceTest, OverTheMenuBarTheDeviceShowsDialogBoxes)
{
    g_Window.Settings.Extras.Menu = CreateMenu();
    g_Window.Settings.Extras.MenuInUse = 1;
    g_Window.Settings.WindowMode = 0;  // full screen as the window procedure sees it
    const auto setCursor = [](int hit) {
        SendMessageW(MainWindow(), WM_SETCURSOR, reinterpret_cast<WPARAM>(MainWindow()), MAKELPARAM(hit, WM_MOUSEMOVE));
    };
    const long before = D3D9Test::CallCount("SetDialogBoxMode");
    for (int i = 0; i < 7; ++i) setCursor(i % 2 == 0 ? HTMENU : HTCAPTION);
    EXPECT_EQ(D3D9Test::CallCount("SetDialogBoxMode"), before + FULL_SCREEN_MENU_COUNT_MAX);
    EXPECT_EQ(g_Window.Run.Extras.FullScreenMenuCount, FULL_SCREEN_MENU_COUNT_MAX);
    setCursor(HTNOWHERE);
    EXPECT_EQ(g_Window.Run.Extras.FullScreenMenuCount, FULL_SCREEN_MENU_COUNT_MAX);
    setCursor(HTCLIENT);
    EXPECT_EQ(D3D9Test::CallCount("SetDialogBoxMode"), before + FULL_SCREEN_MENU_COUNT_MAX + 1);
    EXPECT_EQ(g_Window.Run.Extras.FullScreenMenuCount, 0);
    g_Window.Settings.WindowMode = 1;
    g_Window.Settings.Extras.MenuInUse = 0;
}

TEST_F(WindowExtrasTest, CursorFollowsTheRequestAndTheMenu)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const WINDOW_EXTRA_STATE& e = g_Window.Run.Extras;
    EXPECT_EQ(Window_SetCursorVisibility(1), 0);
    EXPECT_EQ(e.CursorShown, 1);
    EXPECT_GE(ShowCursor(TRUE) - 1, 0);
    ShowCursor(FALSE);

    g_Window.Settings.WindowMode = 0;
    EXPECT_EQ(Window_SetCursorVisibility(0), 0);
    EXPECT_EQ(e.CursorShown, 0);
    EXPECT_LT(ShowCursor(TRUE) - 1, 0);
    ShowCursor(FALSE);

    // A menu shown in full screen keeps the cursor.
    UseMenu(MakeMenu(1));
    g_Window.Run.Extras.FullScreenMenuCount = 1;
    EXPECT_EQ(Window_SetCursorVisibility(-1), 0);
    EXPECT_EQ(e.CursorShown, 1);
    g_Window.Settings.WindowMode = 1;
}

TEST_F(WindowExtrasTest, ToolbarTakesTheTopOfTheClientAreaAndClicks)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    RECT before = {};
    GetClientRect(MainWindow(), &before);
    void* pixels = nullptr;
    // A bitmap of no buttons has no button width (its width over the count): refused.
    EXPECT_EQ(Window_AttachToolbarBitmap(MakeDib(64, 16, 24, &pixels), 0), -1);
    EXPECT_EQ(g_Window.Run.Extras.ToolbarExists, 0);
    const HBITMAP bitmap = MakeDib(64, 16, 24, &pixels);
    ASSERT_EQ(Window_AttachToolbarBitmap(bitmap, 4), 0);
    Drain();
    const WINDOW_EXTRA_STATE& e = g_Window.Run.Extras;
    ASSERT_EQ(e.ToolbarExists, 1);
    PlatformTest::ToolbarState state;
    ASSERT_TRUE(PlatformTest::GetToolbarState(e.ToolbarWindow, state));
    EXPECT_EQ(state.bitmap, bitmap);
    EXPECT_EQ(state.bitmapButtons, 4);
    EXPECT_EQ(state.bitmapWidth, 16);
    EXPECT_EQ(state.bitmapHeight, 16);
    EXPECT_EQ(state.buttonStructSize, 20);
    EXPECT_EQ(Window_GetToolbarHeight(), TOOLBAR_HEIGHT);
    RECT after = {};
    GetClientRect(MainWindow(), &after);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + TOOLBAR_HEIGHT);
    EXPECT_EQ(g_Window.Settings.StyleIndex, TOOLBAR_STYLE_INDEX);
    // The clip area is the whole client area, toolbar included.
    EXPECT_EQ(g_Window.Run.ClipArea.bottom - g_Window.Run.ClipArea.top, after.bottom - after.top);

    // Buttons: enabled ones take their click, disabled ones and other ids do not.
    WINDOW_EXTRA_STATE& buttons = g_Window.Run.Extras;
    buttons.ToolbarButtons[0] = TOOLBAR_BUTTON{7, TBSTATE_ENABLED, 0, 0, 0};
    buttons.ToolbarButtons[1] = TOOLBAR_BUTTON{8, 0, 0, 0, 0};
    buttons.ToolbarButtons[2] = TOOLBAR_BUTTON{9, TBSTATE_ENABLED, TOOLBAR_KIND_SEPARATOR, 0, 0};
    buttons.ToolbarButtonCount = 3;
    SendMessageW(MainWindow(), WM_COMMAND, TOOLBAR_COMMAND_BASE + 0, 0);
    SendMessageW(MainWindow(), WM_COMMAND, TOOLBAR_COMMAND_BASE + 1, 0);
    EXPECT_EQ(buttons.ToolbarButtons[0].Clicked, 1);
    EXPECT_EQ(buttons.ToolbarButtons[1].Clicked, 0);
    EXPECT_EQ(Window_FindToolbarButton(8), 1);
    EXPECT_EQ(Window_FindToolbarButton(9), -1);
    buttons.ToolbarButtonCount = 0;

    // A file or resource that cannot be had leaves the toolbar as it was.
    EXPECT_EQ(Window_SetToolbarWide(u"missing.bmp", 4, -1), -1);
    EXPECT_EQ(Window_SetToolbar(nullptr, 4, 101), -1);
    EXPECT_EQ(e.ToolbarExists, 1);
    EXPECT_EQ(Window_SetToolbarWide(nullptr, 0, -1), 0);
    EXPECT_EQ(e.ToolbarExists, 0);
    EXPECT_EQ(Window_GetToolbarHeight(), 0);
}

TEST_F(WindowExtrasTest, RegionFromABitmapReachesTheWindow)
{
    // A region made before the window is given at its creation.
    g_Window.Settings.Extras.Region = CreateRectRgn(0, 0, 10, 10);
    ASSERT_EQ(InitLibrary(), 0);
    const HRGN read = CreateRectRgn(0, 0, 0, 0);
    const HRGN square = CreateRectRgn(0, 0, 10, 10);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    EXPECT_TRUE(EqualRgn(read, square));

    // Bottom-up 8-bit bitmap: its top row is the last in memory.
    void* pixels = nullptr;
    const HBITMAP dib = MakeDib(8, 4, 8, &pixels);
    auto* bytes = static_cast<uint8_t*>(pixels);
    bytes[3 * 8 + 2] = 1;  // top row, x 2
    bytes[0 * 8 + 5] = 9;  // bottom row, x 5
    ASSERT_EQ(Window_SetRegionFromDib(dib), 0);
    const HRGN expected = CreateRectRgn(2, 0, 3, 1);
    const HRGN bottom = CreateRectRgn(5, 3, 6, 4);
    CombineRgn(expected, expected, bottom, RGN_OR);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    EXPECT_TRUE(EqualRgn(read, expected));

    // A file that cannot be read keeps the region; null removes it.
    EXPECT_EQ(Window_SetRegionFromImage("missing.bmp"), -1);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    EXPECT_TRUE(EqualRgn(read, expected));
    EXPECT_EQ(Window_SetRegionFromImageWide(nullptr), 0);
    EXPECT_EQ(GetWindowRgn(MainWindow(), read), ERROR);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(read), static_cast<HGDIOBJ>(square), static_cast<HGDIOBJ>(expected),
                           static_cast<HGDIOBJ>(bottom), static_cast<HGDIOBJ>(dib)})
        DeleteObject(object);
}

TEST_F(WindowExtrasTest, ClipboardTextNeverSplitsASurrogatePair)
{
    ASSERT_EQ(InitLibrary(), 0);
    const std::u16string text = u"a\U0001F600b";
    ASSERT_EQ(Window_SetClipboardText(text.c_str()), 0);
    EXPECT_EQ(Window_GetClipboardText(nullptr, 0), 5);
    char16_t buffer[8];
    struct Case {
        int capacity;
        const char16_t* expected;
    };
    for (const Case& c : {Case{1, u""}, Case{2, u"a"}, Case{3, u"a"}, Case{4, u"a\U0001F600"}, Case{8, u"a\U0001F600b"}}) {
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_EQ(Window_GetClipboardText(buffer, c.capacity), 0) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.capacity;
    }
    EXPECT_EQ(buffer[6], u'#');
    EXPECT_EQ(Window_GetClipboardText(buffer, 0), -1);
}

TEST_F(WindowExtrasTest, DroppedFilesKeepTheFirstThousandWhole)
{
    g_Window.Settings.Extras.AcceptDroppedFiles = 1;
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    Window_ApplyDragAcceptFiles();
    std::vector<std::string> paths;
    paths.push_back("/tmp/\xF0\x9F\x98\x80 smile.txt");  // U+1F600: not in code page 932
    for (int i = 1; i < 1200; ++i) paths.push_back("/tmp/file" + std::to_string(i) + ".dat");
    PlatformTest::InjectDrop(MainWindow(), paths, 10, 10);
    ASSERT_TRUE(WaitUntil([] {
        ProcessWindowMessages();
        return g_Window.Run.DroppedFileCount > 0;
    }));
    const WINDOW_RUN_STATE& r = g_Window.Run;
    EXPECT_EQ(r.DroppedFileCount, DROPPED_FILE_MAX);
    EXPECT_EQ(std::u16string(r.DroppedFiles[0]), u"Z:\\tmp\\\U0001F600 smile.txt");
    EXPECT_EQ(std::u16string(r.DroppedFiles[999]), u"Z:\\tmp\\file999.dat");
    EXPECT_EQ(Window_FreeDroppedFiles(), 0);
    EXPECT_EQ(r.DroppedFileCount, 0);
}

TEST_F(WindowExtrasTest, LayeredPicturePresentsPremultipliedWithTheKeyCleared)
{
    g_Window.Settings.Extras.LayeredWindow = 1;
    g_GraphCreateDefaults.Settings.TransparentColor = 0xFF00FF;  // the graphs' colour key
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const int width = 640;  // the screen's size, as the frame presentation hands it over
    const int height = 480;
    std::vector<uint32_t> picture(static_cast<size_t>(width) * height, 0x80C86432u);  // alpha 128, (200, 100, 50)
    for (int y = 220; y < 260; ++y)
        for (int x = 300; x < 340; ++x) picture[static_cast<size_t>(y) * width + x] = 0xFFFF00FFu;  // the key
    ASSERT_EQ(Window_PresentPixels(picture.data(), width, height, width * 4, LAYERED_SOURCE_ARGB8888, 1, 0), 0);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::GetPresentedFrame(MainWindow(), frame));
    // The picture covers the whole window, frame included: look well inside and at the key.
    EXPECT_EQ(frame.At(10, 10), 0x00643219u);
    // The frame's thickness decides how far the picture reaches right and down; the key block
    // lies well inside.
    int cleared = 0;
    for (int y = 0; y < frame.height - 16; ++y)
        for (int x = 0; x < frame.width - 16; ++x) cleared += frame.At(x, y) == 0 ? 1 : 0;
    EXPECT_EQ(cleared, 40 * 40);
    EXPECT_NE(g_Window.Run.Extras.LayeredDib, nullptr);

    // Placed somewhere, the layered window is as large as the picture with its caption above it.
    EXPECT_EQ(Window_SetPosition(20, 30), 0);
    RECT placed = {};
    ASSERT_TRUE(GetWindowRect(MainWindow(), &placed));
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.right - placed.left, width);
    EXPECT_EQ(placed.bottom - placed.top, height + g_Window.Run.CaptionHeight);

    // No picture and no DC: nothing to present; a source DC goes straight to the window.
    EXPECT_EQ(Window_PresentImage(nullptr, nullptr, nullptr, 1, 0), -1);
    const HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(Window_PresentImage(nullptr, nullptr, memory, 0, 0), 0);
    DeleteDC(memory);
}

TEST_F(WindowExtrasTest, RegionAndToolbarComeFromImageFiles)
{
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    const std::string regionPath = WriteBmp("vq_region.bmp", {{0, 1, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}});
    const std::u16string wide(regionPath.begin(), regionPath.end());
    ASSERT_EQ(Window_SetRegionFromImageWide(wide.c_str()), 0);
    const HRGN expected = CreateRectRgn(1, 0, 3, 1);
    const HRGN part = CreateRectRgn(5, 0, 6, 1);
    CombineRgn(expected, expected, part, RGN_OR);
    SetRectRgn(part, 0, 2, 6, 3);
    CombineRgn(expected, expected, part, RGN_OR);
    const HRGN read = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    EXPECT_TRUE(EqualRgn(read, expected));
    // An all-black picture leaves an empty region; a file that is not a picture keeps the last one.
    const std::string notPicture = WriteBmp("vq_not_picture.bmp", {{0}});
    std::FILE* cut = std::fopen(notPicture.c_str(), "r+b");
    std::fputs("XX", cut);
    std::fclose(cut);
    EXPECT_EQ(Window_SetRegionFromImage(notPicture.c_str()), -1);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    EXPECT_TRUE(EqualRgn(read, expected));
    EXPECT_EQ(Window_SetRegionFromImage(WriteBmp("vq_black.bmp", {{0, 0}, {0, 0}}).c_str()), 0);
    ASSERT_NE(GetWindowRgn(MainWindow(), read), ERROR);
    RECT box = {};
    EXPECT_EQ(GetRgnBox(read, &box), NULLREGION);

    // Toolbar: a 3-button strip 48 x 16 gives buttons of 16 x 16.
    const std::string strip = WriteBmp("vq_strip.bmp", std::vector<std::vector<uint8_t>>(16, std::vector<uint8_t>(48, 1)));
    ASSERT_EQ(Window_SetToolbar(strip.c_str(), 3, -1), 0);
    Drain();
    const WINDOW_EXTRA_STATE& e = g_Window.Run.Extras;
    ASSERT_EQ(e.ToolbarExists, 1);
    PlatformTest::ToolbarState state;
    ASSERT_TRUE(PlatformTest::GetToolbarState(e.ToolbarWindow, state));
    EXPECT_EQ(state.bitmapButtons, 3);
    EXPECT_EQ(state.bitmapWidth, 16);
    EXPECT_EQ(state.bitmapHeight, 16);
    EXPECT_EQ(Window_SetToolbarWide(nullptr, 0, -1), 0);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(read), static_cast<HGDIOBJ>(expected), static_cast<HGDIOBJ>(part)})
        DeleteObject(object);
}

TEST_F(WindowExtrasTest, LayeredRasterImageOfAnotherFormatIsConvertedThroughItsView)
{
    g_Window.Settings.Extras.LayeredWindow = 1;
    g_GraphCreateDefaults.Settings.TransparentColor = 0xFF00FF;  // the graphs' colour key
    ASSERT_EQ(InitLibrary(), 0);
    Drain();
    // A 4-4-4-4 picture larger than the screen; the view at (10, 10) is the screen's size.
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateWithFormat(700, 500, BaseImage_GetStandardFormat(STANDARD_FORMAT_ARGB4444), &image), 0);
    constexpr uint16_t kHalfMagenta = 0x8F0F;  // alpha 8 of 15, the key colour: not keyed without an ARGB source
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const bool hole = x >= 310 && x < 350 && y >= 230 && y < 270;
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
                hole ? 0x0FFF : kHalfMagenta;
        }
    const RECT view = {10, 10, 650, 490};
    ASSERT_EQ(Window_PresentImage(&image, &view, nullptr, 1, 0), 0);
    EXPECT_EQ(g_Window.Run.Extras.LayeredWidth, 640);
    int r = 0, g = 0, b = 0, a = 0;
    BaseImage_UnpackColor(&image.Format, kHalfMagenta, &r, &g, &b, &a);
    const uint32_t premultiplied = static_cast<uint32_t>(r * a / 256) << 16 | static_cast<uint32_t>(g * a / 256) << 8 |
                                   static_cast<uint32_t>(b * a / 256);
    PlatformTest::Frame frame;
    ASSERT_TRUE(PlatformTest::GetPresentedFrame(MainWindow(), frame));
    EXPECT_EQ(frame.At(10, 10), premultiplied);
    EXPECT_EQ(frame.At(300, 220), 0u);  // the transparent hole, moved by the view
    int cleared = 0;
    for (int y = 0; y < frame.height - 16; ++y)
        for (int x = 0; x < frame.width - 16; ++x) cleared += frame.At(x, y) == 0 ? 1 : 0;
    EXPECT_EQ(cleared, 40 * 40);

    // A view outside the picture presents nothing.
    const RECT outside = {600, 400, 800, 600};
    EXPECT_EQ(Window_PresentImage(&image, &outside, nullptr, 1, 0), -1);
    BaseImage_Release(&image);
}

} // namespace
