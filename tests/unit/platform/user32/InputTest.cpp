// Keyboard, text, mouse, dropped files, the input method and the cursor, as the window
// procedure sees them.
#include <SDL_scancode.h>

#include "core/PlatformKeys.h"
#include "user32/WindowTestSupport.h"

namespace {

// Feeds a single 320 by 240 window with injected keys, text, mouse events, drops and compositions,
// then compares the messages its procedure recorded, and the state the user32 calls report, with
// fixed values. Injected input only waits in the queue; Pump delivers it, so checks on its effects
// come after a Pump. The recorded messages stay in messages_ when they are taken, so tests with
// several phases clear it between them. Keys and buttons have to be released by the test that
// pressed them.
class InputTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window_ = Open(320, 240);
        ASSERT_NE(window_, nullptr);
        // Opening a window records messages of its own, such as activation, which must not count
        // towards a test's totals.
        messages_.clear();
    }

    void Key(int vk, bool down) { PlatformTest::InjectKey(window_, vk, down); }

    // The key and character messages, in the order the procedure got them.
    std::vector<Recorded> Keys()
    {
        // Other messages are left out, so the sizes and indexes the tests check depend on these
        // six kinds alone.
        return TakeAny({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR});
    }

    HWND window_ = nullptr;
};

TEST_F(InputTest, TypingALetterGivesKeyDownThenCharacter)
{
    Key('A', true);
    // The letter key yields no character by itself; the text event supplies it. Three messages in
    // total prove that the character is not delivered twice.
    PlatformTest::InjectText(window_, "a");
    Key('A', false);
    Pump();
    const auto keys = Keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, 0x41u);
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x1E);  // scan code
    EXPECT_EQ(keys[0].lParam & 0xFFFF, 1);           // repeat count
    EXPECT_EQ(keys[1].message, WM_CHAR);
    EXPECT_EQ(keys[1].wParam, 0x61u);
    EXPECT_EQ(keys[2].message, WM_KEYUP);
    // The mask is unsigned because bit 31 is the sign bit of an int, and a negative mask would
    // also cover the upper half of a 64-bit lParam.
    EXPECT_NE(keys[2].lParam & (1u << 31), 0);  // transition: released
    EXPECT_NE(keys[2].lParam & (1 << 30), 0);   // was down
}

TEST_F(InputTest, ControlCharactersComeFromKeys)
{
    // These characters come without any injected text. Control with a letter gives its place in
    // the alphabet: 'B' is 0x42, and its low five bits are 2. Enter gives 13 alone but 10 with
    // Control.
    struct Case {
        std::vector<int> held;
        int key;
        WPARAM character;
    } cases[] = {
        {{VK_CONTROL}, 'B', 2}, {{VK_CONTROL}, 'Z', 26}, {{}, VK_RETURN, 13}, {{}, VK_BACK, 8},
        {{}, VK_TAB, 9},        {{}, VK_ESCAPE, 27},      {{VK_CONTROL}, VK_RETURN, 10},
    };
    for (const Case& c : cases) {
        messages_.clear();
        // Modifiers go down before the key and up after it, because the character depends on what
        // is held when the key is pressed.
        for (int h : c.held) Key(h, true);
        Key(c.key, true);
        Key(c.key, false);
        for (int h : c.held) Key(h, false);
        Pump();
        const auto chars = Take(WM_CHAR);
        // Exactly one character: neither the modifier's own press nor any release adds another.
        ASSERT_EQ(chars.size(), 1u) << "key " << c.key;
        EXPECT_EQ(chars[0].wParam, c.character) << "key " << c.key;
    }
    // Extended keys carry their flag; Ctrl+letter is a key with a character, Shift alone none.
    messages_.clear();
    Key(VK_RIGHT, true);
    Key(VK_SHIFT, true);
    Pump();
    const auto downs = Take(WM_KEYDOWN);
    ASSERT_EQ(downs.size(), 2u);
    // Bit 24 marks an extended key, which tells the arrow keys from those on the numeric pad.
    EXPECT_NE(downs[0].lParam & (1 << 24), 0);
    EXPECT_EQ(downs[1].wParam, static_cast<WPARAM>(VK_SHIFT));
    EXPECT_TRUE(Take(WM_CHAR).empty());
    Key(VK_SHIFT, false);
    Key(VK_RIGHT, false);
    Pump();
}

TEST_F(InputTest, AltMakesSystemKeysAndAltF4Closes)
{
    Key(VK_MENU, true);
    Key(VK_RETURN, true);
    Key(VK_RETURN, false);
    Pump();
    // Key releases are not asked for here, so Enter going up does not disturb the count.
    const auto sys = TakeAny({WM_SYSKEYDOWN, WM_SYSCHAR});
    ASSERT_EQ(sys.size(), 3u);  // Alt, Enter, then its system character
    EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>(VK_RETURN));
    // Bit 29 says that Alt was down when the key was pressed.
    EXPECT_NE(sys[1].lParam & (1 << 29), 0);
    EXPECT_EQ(sys[2].message, WM_SYSCHAR);
    EXPECT_EQ(sys[2].wParam, 13u);
    // Alt is still held from the start of the test, which is what makes this F4 a request to
    // close.
    Key(VK_F4, true);
    Key(VK_F4, false);
    Key(VK_MENU, false);
    Pump();
    EXPECT_EQ(Take(WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(InputTest, KeyboardStateFollowsTheMessagesTaken)
{
    // One byte for each virtual key; the high bit, 0x80, means down.
    BYTE keys[256];
    Key(VK_ESCAPE, true);
    PlatformTest::InjectMouseButton(window_, 1, true, 5, 5);
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_ESCAPE] & 0x80, 0);  // not taken from the queue yet
    Pump();
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_NE(keys[VK_ESCAPE] & 0x80, 0);
    EXPECT_NE(keys[VK_LBUTTON] & 0x80, 0);
    EXPECT_NE(GetKeyState(VK_ESCAPE) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    Key(VK_ESCAPE, false);
    PlatformTest::InjectMouseButton(window_, 1, false, 5, 5);
    Key(VK_SHIFT, true);
    Pump();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_ESCAPE] & 0x80, 0);
    EXPECT_EQ(keys[VK_LBUTTON] & 0x80, 0);
    // A press of the plain Shift key also marks the left Shift as down, and leaves the right one
    // up.
    EXPECT_NE(keys[VK_SHIFT] & 0x80, 0);
    EXPECT_NE(keys[VK_LSHIFT] & 0x80, 0);
    EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0);
    Key(VK_SHIFT, false);
    Pump();
}

TEST_F(InputTest, KeyTableGivesVirtualKeysAndDirectInputCodes)
{
    // Keys that share a virtual key or a legend differ in the third column by 0x80: Enter is 0x1C
    // and the pad's Enter 0x9C, Up is 0xC8 and the pad's 8 is 0x48.
    struct Case {
        int scancode;
        int vk;
        int dik;
    } cases[] = {
        {SDL_SCANCODE_Z, 'Z', 0x2C},          {SDL_SCANCODE_X, 'X', 0x2D},      {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
        {SDL_SCANCODE_SPACE, VK_SPACE, 0x39}, {SDL_SCANCODE_UP, VK_UP, 0xC8},   {SDL_SCANCODE_DOWN, VK_DOWN, 0xD0},
        {SDL_SCANCODE_LEFT, VK_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, VK_RIGHT, 0xCD},
        {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50}, {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48},
        {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x9C},
        {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36}, {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x9D},
        {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, 0x7D},
    };
    for (const Case& c : cases) {
        const platform::KeyMapping* key = platform::KeyFromScancode(c.scancode);
        ASSERT_NE(key, nullptr) << c.scancode;
        EXPECT_EQ(key->vk, c.vk) << c.scancode;
        EXPECT_EQ(key->dik, c.dik) << c.scancode;
        // The way back must be unique, so both Enter keys need their own code although they share
        // VK_RETURN.
        EXPECT_EQ(platform::ScancodeFromDik(c.dik), c.scancode);
    }
    EXPECT_EQ(platform::NumLockOffVirtualKey(VK_NUMPAD4), VK_LEFT);
    EXPECT_EQ(MapVirtualKeyW('Z', MAPVK_VK_TO_VSC), 0x2Cu);
    // The plain mapping folds right Shift into VK_SHIFT; the extended one below keeps the side.
    EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK), static_cast<UINT>(VK_SHIFT));
    EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK_EX), static_cast<UINT>(VK_RSHIFT));
}

TEST_F(InputTest, MouseMessagesAndWheel)
{
    PlatformTest::InjectMouseMove(window_, 10, 20);
    PlatformTest::InjectMouseMove(window_, 30, 40);  // moves still queued are merged
    PlatformTest::InjectMouseButton(window_, 3, true, 30, 40);
    PlatformTest::InjectMouseWheel(window_, 0, 2);
    // One event with both axes gives two messages, a vertical one of -120 and a horizontal one of
    // 120.
    PlatformTest::InjectMouseWheel(window_, 1, -1);
    Pump();
    const auto moves = Take(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lParam, MAKELPARAM(30, 40));
    const auto right = Take(WM_RBUTTONDOWN);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].wParam & MK_RBUTTON, static_cast<WPARAM>(MK_RBUTTON));
    const auto wheel = Take(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 2u);
    // Each step counts 120, so two steps give 240.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), 240);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wParam), -120);
    const auto horizontal = Take(WM_MOUSEHWHEEL);
    ASSERT_EQ(horizontal.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(horizontal[0].wParam), 120);
    POINT cursor;
    GetCursorPos(&cursor);
    // Move messages carry client coordinates while GetCursorPos uses the screen, so the point is
    // converted before comparing.
    POINT expected{30, 40};
    ClientToScreen(window_, &expected);
    EXPECT_EQ(cursor.x, expected.x);
    EXPECT_EQ(cursor.y, expected.y);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), expected.x);  // the wheel reports the screen position
    PlatformTest::InjectMouseButton(window_, 3, false, 30, 40);
    Pump();
}

TEST_F(InputTest, CursorCountClipAndShape)
{
    // ShowCursor returns the new count. Two hides and two shows bring it from 0 to -2 and back to
    // 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces.
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_EQ(GetCursor(), nullptr);
    SetCursor(arrow);
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)), nullptr);
    RECT clip{100, 100, 200, 150};
    ClipCursor(&clip);
    SetCursorPos(500, 10);
    POINT p;
    GetCursorPos(&p);
    // The right and bottom edges lie outside the clip, so x 500 is held to 199, and y 10 is raised
    // to the top edge, 100.
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 100);
    RECT got;
    GetClipCursor(&got);
    EXPECT_TRUE(EqualRect(&got, &clip));
    // Lifts the clip, so the pointer is no longer confined.
    ClipCursor(nullptr);
}

TEST_F(InputTest, DroppedFilesReachAWindowThatAcceptsThem)
{
    PlatformTest::InjectDrop(window_, {"/tmp/a.txt"}, 5, 5);
    Pump();
    EXPECT_TRUE(Take(WM_DROPFILES).empty());  // not accepted
    DragAcceptFiles(window_, TRUE);
    PlatformTest::InjectDrop(window_, {"/tmp/a.txt", "/tmp/データ.csv"}, 12, 34);
    Pump();
    const auto drops = Take(WM_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    HDROP drop = reinterpret_cast<HDROP>(drops[0].wParam);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // Lengths leave out the terminator: Z:\tmp\a.txt has 12 characters. The Unix path appears
    // under drive Z with backslashes.
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 12u);
    char16_t name[64];
    EXPECT_EQ(DragQueryFileW(drop, 1, name, 64), 14u);
    EXPECT_EQ(std::u16string(name), u"Z:\\tmp\\データ.csv");
    EXPECT_EQ(DragQueryFileW(drop, 0, name, 5), 4u);  // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(name), u"Z:\\t");
    // The 14 characters include three katakana of two bytes each, hence 17 bytes.
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 17u);  // code page 932 bytes
    POINT at;
    EXPECT_TRUE(DragQueryPoint(drop, &at));
    EXPECT_EQ(at.x, 12);
    EXPECT_EQ(at.y, 34);
    // With two files the valid indexes are 0 and 1.
    EXPECT_EQ(DragQueryFileW(drop, 2, name, 64), 0u);
    DragFinish(drop);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);  // a finished drop is gone
}

TEST_F(InputTest, CompositionGoesThroughTheInputMethod)
{
    PlatformTest::InjectComposition(window_, "かな", 1);
    Pump();
    ASSERT_EQ(Take(WM_IME_STARTCOMPOSITION).size(), 1u);
    const auto compositions = Take(WM_IME_COMPOSITION);
    ASSERT_EQ(compositions.size(), 1u);
    EXPECT_NE(compositions[0].lParam & GCS_COMPSTR, 0);
    HIMC context = ImmGetContext(window_);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    // Zeroed so that the text ends properly when read as a string: the call returns 4 bytes, just
    // the two characters without a terminator.
    char16_t text[16] = {};
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 4);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, text, sizeof text), 4);
    EXPECT_EQ(std::u16string(text), u"かな");
    // The cursor position is the return value itself, counted in characters, unlike the byte
    // lengths above.
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0), 1);
    EXPECT_EQ(ImmGetCandidateListW(context, 0, nullptr, 0), 0u);

    messages_.clear();
    // Text that arrives during a composition commits it: one message with the result string, then
    // the end of the composition.
    PlatformTest::InjectText(window_, "仮名");
    Pump();
    const auto result = Take(WM_IME_COMPOSITION);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NE(result[0].lParam & GCS_RESULTSTR, 0);
    // Clears the earlier reading, so that a stale character cannot pass for part of the result.
    std::fill(std::begin(text), std::end(text), 0);
    EXPECT_EQ(ImmGetCompositionStringW(context, GCS_RESULTSTR, text, sizeof text), 4);
    EXPECT_EQ(std::u16string(text), u"仮名");
    EXPECT_EQ(Take(WM_IME_ENDCOMPOSITION).size(), 1u);
    const auto chars = Take(WM_CHAR);  // the default procedure turns the result into characters
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(u'仮'));
    ImmReleaseContext(window_, context);

    // With the input method switched off, compositions are not reported; text is.
    EXPECT_TRUE(WINNLSEnableIME(nullptr, FALSE));
    EXPECT_EQ(ImmGetContext(window_), nullptr);
    messages_.clear();
    PlatformTest::InjectComposition(window_, "か", 1);
    PlatformTest::InjectText(window_, "😀");
    Pump();
    EXPECT_TRUE(TakeAny({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}).empty());
    const auto pair = Take(WM_CHAR);
    ASSERT_EQ(pair.size(), 2u);  // a surrogate pair, unit by unit
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(pair[0].wParam, 0xD83Du);
    EXPECT_EQ(pair[1].wParam, 0xDE00u);
    // The return value is the former state, FALSE here, and the call switches the input method on
    // again.
    EXPECT_FALSE(WINNLSEnableIME(nullptr, TRUE));
}

} // namespace
