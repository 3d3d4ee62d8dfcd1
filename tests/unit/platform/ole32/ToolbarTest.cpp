// COMCTL32's toolbar class: registered by InitCommonControls, its bitmap, bitmap size and buttons
// kept as data, and its place along the top of the parent's client area.
#include "user32/WindowTestSupport.h"

namespace {

TEST_F(WindowTest, ToolbarKeepsItsDataAndLiesAlongTheTop)
{
    InitCommonControls();
    const HWND parent = Open(400, 300);
    ASSERT_NE(parent, nullptr);
    // Created with no size at all. WM_SIZE makes the toolbar place itself, taking the parent's
    // client width and its own fixed height, whatever the message's parameters say.
    const HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(toolbar, nullptr);
    SendMessageW(toolbar, WM_SIZE, 0, 0);
    RECT rect{};
    GetClientRect(toolbar, &rect);
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, TOOLBAR_HEIGHT);

    const HBITMAP first = CreateBitmap(48, 16, 1, 32, nullptr);
    const HBITMAP second = CreateBitmap(64, 16, 1, 32, nullptr);
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(first)};
    // The answer is the index of the first image added, 0 for an empty toolbar. The 48-pixel
    // bitmap holds 48 / 16 = 3 images.
    EXPECT_EQ(SendMessageW(toolbar, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&add)), 0);
    EXPECT_TRUE(SendMessageW(toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(16, 16)));
    // Names the bitmap to be replaced and the new one with its 64 / 16 = 4 images; the state below
    // must show the new bitmap and count, not a sum of both.
    TBREPLACEBITMAP replace{nullptr, reinterpret_cast<UINT_PTR>(first), nullptr, reinterpret_cast<UINT_PTR>(second), 4};
    EXPECT_TRUE(SendMessageW(toolbar, TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace)));
    PlatformTest::ToolbarState state;
    ASSERT_TRUE(PlatformTest::GetToolbarState(toolbar, state));
    EXPECT_EQ(state.bitmap, second);
    EXPECT_EQ(state.bitmapButtons, 4);
    EXPECT_EQ(state.bitmapWidth, 16);
    EXPECT_EQ(state.buttonStructSize, static_cast<int>(sizeof(TBBUTTON)));

    TBBUTTON buttons[2] = {};
    buttons[0].idCommand = 1;
    buttons[1].idCommand = 2;
    EXPECT_TRUE(SendMessageW(toolbar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons)));
    EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 2);
    EXPECT_TRUE(SendMessageW(toolbar, TB_DELETEBUTTON, 0, 0));
    // Index 5 is past the one button left, so nothing is removed and the count stays 1.
    EXPECT_FALSE(SendMessageW(toolbar, TB_DELETEBUTTON, 5, 0));
    EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 1);

    // The parent's new size reaches the toolbar through WM_SIZE.
    SetWindowPos(parent, nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageW(toolbar, WM_SIZE, 0, 0);
    // Compared with the parent's measured client width, because the 600 passed above is the outer
    // size and may include a frame.
    GetClientRect(parent, &rect);
    const LONG parentWidth = rect.right;
    GetClientRect(toolbar, &rect);
    EXPECT_EQ(rect.right, parentWidth);

    // WM_CLOSE destroys the toolbar, after which its state can no longer be queried. The bitmaps
    // are deleted after that, when no toolbar refers to them.
    SendMessageW(toolbar, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(toolbar));
    EXPECT_FALSE(PlatformTest::GetToolbarState(toolbar, state));
    DeleteObject(first);
    DeleteObject(second);
}

} // namespace
