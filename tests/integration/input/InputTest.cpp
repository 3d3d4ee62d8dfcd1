// Keyboard, pads and mouse through the library's input module, started with the library in a
// real window: key codes, the pads' bit fields with the key map, the device fall-backs, axis
// conversion and vibration.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "../spine/SpineTest.h"
#include "input/VqInput.h"
#include "input/VqInputWin.h"

namespace {

using namespace ViRez;

// Drives the library's keyboard, mouse and pad queries with injected keys, mouse events and
// virtual pads, and compares what they return with known codes and bit fields. The tests share
// g_InputState, the module's one state block, and look into it or change it directly to pick a
// path or skip a wait. Pads are attached and DLLs switched off before Start, because the start
// decides which interface serves which pad. After it, an injected event goes through the message
// pump, and a cached reading is marked old before the next query. Several tests also take input
// down and up again with the library still running.
class InputTest : public SpineTest {
protected:
    // The state is cleared after the base class has set up, so that each test begins with default
    // settings and an unfilled key map. A map survives a restart of input, so one changed by an
    // earlier test would otherwise be kept here too.
    void SetUp() override
    {
        SpineTest::SetUp();
        std::memset(static_cast<void*>(&g_InputState), 0, sizeof g_InputState);
    }

    // The base class is torn down first, while the pads, switches and state it may still reach are
    // in place. Detaching the pads and resetting the switches then keeps one test's devices out of
    // the next.
    void TearDown() override
    {
        SpineTest::TearDown();
        PlatformTest::DetachAllVirtualPads();
        PlatformTest::ResetModuleSwitches();
        std::memset(static_cast<void*>(&g_InputState), 0, sizeof g_InputState);
    }

    // Starts the library and lets the window's start settle.
    static void Start()
    {
        ASSERT_EQ(InitLibrary(), 0);
        Drain();
    }

    // Keys reach the thread's key state through the pump; the next query reads them at once.
    static void Press(int virtualKey, bool down)
    {
        PlatformTest::InjectKey(MainWindow(), virtualKey, down);
        Drain();
        // A last tick of -1 matches no current time, so the next query takes a new snapshot
        // instead of answering from one taken moments ago. The pads are marked as well, since
        // GetPadInput mixes keys and pads.
        g_InputState.KeyboardLastTick = -1;
        for (int i = 0; i < g_InputState.PadCount; ++i) g_InputState.Pads[i].LastTick = -1;
    }

    // Reads a pad afresh by marking only the pads' readings old. The keyboard's snapshot is left
    // alone, so a key change has to go through Press to be seen. The id is the pad number from 1,
    // and adding 0x1000 merges in the keyboard.
    static int Pad(int padId)
    {
        for (int i = 0; i < g_InputState.PadCount; ++i) g_InputState.Pads[i].LastTick = -1;
        return GetPadInput(padId);
    }

    // Gives the strength of the low motor, 0 to 65535, as the virtual device received it. The
    // argument is the handle from AttachVirtualPad, not the library's pad number. The -1 shows
    // through if the call fills nothing in.
    static int Rumble(int pad)
    {
        int low = -1, high = -1;
        PlatformTest::VirtualPadRumble(pad, low, high);
        return low;
    }
};

TEST_F(InputTest, KeyboardMergesIntoPadOneThroughTheDefaultMap)
{
    Start();
    ASSERT_EQ(GetPadCount(), 0);
    // Press takes Windows virtual keys, while the expected values are pad bits. Down and numpad 2
    // share bit 0x1, so one bit can have several keys.
    const struct {
        int virtualKey;
        int bits;
    } cases[] = {{'Z', 0x10},    {VK_DOWN, 0x1},      {VK_NUMPAD2, 0x1},
                 {VK_LEFT, 0x2}, {VK_ESCAPE, 0x1000}, {VK_SPACE, 0x2000}};
    for (const auto& c : cases) {
        Press(c.virtualKey, true);
        EXPECT_EQ(GetPadInput(0x1001), c.bits) << c.virtualKey;
        EXPECT_EQ(GetPadInput(0x1000), c.bits) << "keyboard only";
        EXPECT_EQ(GetPadInput(1), 0) << "no pad";
        // Each key is let go before the next goes down, or its bit would be added to the next
        // case's result.
        Press(c.virtualKey, false);
        EXPECT_EQ(GetPadInput(0x1001), 0);
    }
    // Escape stays held through the checks below, so their zeros come from the codes and rows
    // asked for and not from an idle keyboard. IsKeyPressed takes the library's key code, 0x01 for
    // Escape, not VK_ESCAPE.
    Press(VK_ESCAPE, true);
    EXPECT_EQ(IsKeyPressed(0x01), 1);
    // Hostile codes and rows read nothing and nothing past their tables.
    EXPECT_EQ(IsKeyPressed(300), 0);
    EXPECT_EQ(IsKeyPressed(-5), 0);
    EXPECT_EQ(GetPadInput(0x1011), 0);
    EXPECT_EQ(GetPadInput(0x1000 + 0x7FFF), 0);
    EXPECT_EQ(GetAllKeyStates(nullptr), -1);
    Press(VK_ESCAPE, false);
}

TEST_F(InputTest, GameKeysReadTheSameThroughKeyStateAndDirectInput)
{
    Start();
    const int keys[] = {'Z', 'X', VK_UP, VK_RIGHT, VK_ESCAPE, VK_RSHIFT, VK_RETURN};
    for (int vk : keys) Press(vk, true);
    uint8_t platform[256];
    ASSERT_EQ(GetAllKeyStates(platform), 0);
    EXPECT_EQ(platform[0x2C], 1);
    EXPECT_EQ(platform[0xC8], 1);
    EXPECT_EQ(platform[0x36], 1);
    EXPECT_EQ(platform[0x1C], 1);
    // 0x1E belongs to no key pressed above; it shows that the array is not simply filled with
    // ones.
    EXPECT_EQ(platform[0x1E], 0);

    // The DirectInput keyboard, as on a system older than Vista or with the mouse setting on.
    ASSERT_EQ(Input_Terminate(), 0);
    // The setting is changed while input is down, because the start that follows is what creates
    // the devices.
    g_InputState.Settings.DirectInputMouseAlways = 1;
    ASSERT_EQ(Input_Initialize(), 0);
    // Without a device here the second reading would come from the same path as the first, and the
    // comparison would prove nothing.
    ASSERT_NE(g_InputState.KeyboardDevice, nullptr);
    g_InputState.KeyboardLastTick = -1;
    uint8_t direct[256];
    ASSERT_EQ(GetAllKeyStates(direct), 0);
    for (int code : {0x2C, 0x2D, 0xC8, 0xCD, 0x01, 0x36}) EXPECT_EQ(direct[code], platform[code]) << std::hex << code;
    EXPECT_EQ(direct[0x1E], 0);
    // The keys are held in the thread's key state, which clearing g_InputState does not touch, so
    // they are released here.
    for (int vk : keys) Press(vk, false);
}

TEST_F(InputTest, KeyMapIsFilledOnceAndKeptAcrossRestarts)
{
    Start();
    ASSERT_EQ(g_InputState.KeyMapInitialised, 1);
    // The indices are the keyboard row, the bit and the slot: row 0, bit 4 (1 << 4 = 0x10, the
    // first button), slot 0 holds Z's code 0x2C. A slot of -1 is empty, and row 1 starts out with
    // no keys.
    EXPECT_EQ(g_InputState.KeyMap.Keys[0][4][0], 0x2C);
    EXPECT_EQ(g_InputState.KeyMap.Keys[0][4][1], -1);
    EXPECT_EQ(g_InputState.KeyMap.Keys[1][0][0], -1);
    g_InputState.KeyMap.Keys[0][4][0] = 0x2D;  // Z becomes X
    ASSERT_EQ(Input_Terminate(), 0);
    ASSERT_EQ(Input_Initialize(), 0);
    EXPECT_EQ(g_InputState.KeyMap.Keys[0][4][0], 0x2D);
    Press('X', true);
    // X keeps its own bit 5 and gains bit 4, so 0x20 | 0x10 = 0x30.
    EXPECT_EQ(GetPadInput(0x1001) & 0x30, 0x30);  // X: button 2 and now button 1
    Press('X', false);
}

TEST_F(InputTest, MouseButtonsFromTheKeySnapshotOrTheDirectInputMouse)
{
    Start();
    const HWND window = MainWindow();
    PlatformTest::InjectMouseButton(window, 3, true, 10, 10);  // right
    Drain();
    // Without the DirectInput mouse the buttons come from the key snapshot, so it is the
    // keyboard's tick that has to be marked old.
    g_InputState.KeyboardLastTick = -1;
    EXPECT_EQ(Input_IsDirectInputMouseUsed(), 0);
    EXPECT_EQ(GetMouseButtons(), 0x2);
    PlatformTest::InjectMouseButton(window, 3, false, 10, 10);
    Drain();

    // The DirectInput mouse: buttons and the wheel, 120 a notch.
    ASSERT_EQ(Input_Terminate(), 0);
    g_InputState.Settings.DirectInputMouseAlways = 1;
    ASSERT_EQ(Input_Initialize(), 0);
    ASSERT_EQ(Input_IsDirectInputMouseUsed(), 1);
    PlatformTest::InjectMouseButton(window, 1, true, 10, 10);
    PlatformTest::InjectMouseWheel(window, 0, 3);
    Drain();
    EXPECT_EQ(GetMouseButtons(), 0x1);
    // Three notches arrive as 3 * 120 = 360 units and are returned as 3. The argument 1 empties
    // the counter, so the second call gives 0.
    EXPECT_EQ(GetMouseWheelNotches(1), 3);
    EXPECT_EQ(GetMouseWheelNotches(1), 0);
    PlatformTest::InjectMouseButton(window, 1, false, 10, 10);
    Drain();
    EXPECT_EQ(GetMouseButtons(), 0);
}

// A query that finds input down starts it and answers the start instead of reading: nothing
// pressed, and the start's result where the query has a result of its own (GetAllKeyStates,
// GetPadCount). The next query reads.
TEST_F(InputTest, QueriesThatStartInputAnswerTheStart)
{
    Start();
    Press(VK_ESCAPE, true);
    const struct {
        const char* name;
        int closePosted;  // input is not started again once the library closes
        int result;       // of GetAllKeyStates and GetPadCount
    } cases[] = {{"a start that fails", 1, -1}, {"a start that succeeds", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_Window.Run.ClosePosted = c.closePosted;
        using Query = int (*)();
        const Query queries[] = {[] { return IsKeyPressed(0x01); }, [] { return GetPadInput(0x1001); },
                                 [] { return GetMouseButtons(); }};
        for (Query query : queries) {
            // Input is taken down before every query, since the one before may have started it.
            ASSERT_EQ(Input_Terminate(), 0);
            // Escape is held, so a query that read the keys after starting input would not give 0
            // for it.
            EXPECT_EQ(query(), 0);
            EXPECT_EQ(g_InputState.Initialised, c.closePosted ? 0 : 1);
        }
        ASSERT_EQ(Input_Terminate(), 0);
        EXPECT_EQ(GetPadCount(), c.result);
        ASSERT_EQ(Input_Terminate(), 0);
        uint8_t keys[256];
        // The 0xAA filling shows that the array is cleared by the call even when the start fails,
        // and not just left as it was.
        std::memset(keys, 0xAA, sizeof keys);
        EXPECT_EQ(GetAllKeyStates(keys), c.result);
        for (uint8_t key : keys) ASSERT_EQ(key, 0);
    }
    g_Window.Run.ClosePosted = 0;
    g_InputState.KeyboardLastTick = -1;
    EXPECT_EQ(IsKeyPressed(0x01), 1) << "the next query reads";
    Press(VK_ESCAPE, false);
}

// Each device step is announced on the line it shares with the next; a device that comes up adds
// nothing to its line. (This platform offers DirectInput 8 only: the version 7 try fails first.)
TEST_F(InputTest, BringUpLogsItsStepsOnSharedLines)
{
    const struct {
        const char* name;
        bool xinput;
        std::vector<std::u16string> texts;  // in this order
    } cases[] = {
        {"XInput and DirectInput 8",
         true,
         {u"XInput DLL の読み込み中... DirectInput7 の取得中... エラーコード 0x",
          u"DirectInput8 の取得を試みます...ジョイパッドの初期化... ",
          u"マウスデバイスの初期化... キーボードデバイスの初期化... DirectInput 関連の初期化は正常に終了しました"}},
        {"without XInput",
         false,
         {u"XInput DLL の読み込み中... 失敗、XInputは使用しません", u"DirectInput7 の取得中... エラーコード 0x",
          u"DirectInput8 の取得を試みます...ジョイパッドの初期化... ",
          u"マウスデバイスの初期化... キーボードデバイスの初期化... DirectInput 関連の初期化は正常に終了しました"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three XInput names are switched together, as any one left on could still serve. This
        // comes before Start, which loads them.
        for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"})
            PlatformTest::SetModuleDisabled(name, !c.xinput);
        Start();
        const std::u16string log = LogText();
        // The last occurrence is taken, so that lines of an earlier case still in the log are not
        // measured.
        const size_t begin = log.rfind(u"DirectInput関係初期化処理");
        const size_t end = log.rfind(u"DirectInput 関連の初期化は正常に終了しました");
        ASSERT_NE(begin, std::u16string::npos);
        ASSERT_NE(end, std::u16string::npos);
        ASSERT_LT(begin, end);
        EXPECT_EQ(log.substr(begin, end - begin).find(u"完了"), std::u16string::npos);
        size_t at = begin;
        for (const std::u16string& text : c.texts) {
            // Each search begins behind the text found before it, so the texts must appear in the
            // listed order. A text that runs over two steps also proves that no line break parts
            // them.
            at = log.find(text, at);
            ASSERT_NE(at, std::u16string::npos) << text.size();
            at += text.size();
        }
        // The library is ended inside the loop so that the next case brings its devices up anew.
        EndLibrary();
        PlatformTest::ResetModuleSwitches();
    }
}

TEST_F(InputTest, ConversionsOfRawDeviceValues)
{
    const int zone = INPUT_DEAD_ZONE_DEFAULT;
    // Values inside the dead zone give 0 and the rest is stretched to 1000: with an edge at 11468,
    // (20000 - 11468) / (32767 - 11468) is about 0.4, hence 400. Y has its sign turned, and -32768
    // stays within the range.
    const struct {
        int raw, x, y;
    } thumbs[] = {{0, 0, 0},           {11468, 0, 0},        {-11468, 0, 0},       {20000, 400, -400},
                  {-20000, -400, 400}, {32767, 1000, -1000}, {-32768, -1000, 1000}};
    for (const auto& t : thumbs) {
        EXPECT_EQ(Input_ConvertThumbX(t.raw, zone), t.x) << t.raw;
        EXPECT_EQ(Input_ConvertThumbY(t.raw, zone), t.y) << t.raw;
    }
    // The left trigger counts up and the right one down on a single axis, so both held fully
    // cancel out. A pull of 89 out of 255 is still inside the dead zone.
    const struct {
        int left, right, z;
    } triggers[] = {{255, 0, 1000}, {255, 255, 0}, {0, 255, -1000}, {89, 0, 0}, {0, 0, 0}};
    for (const auto& t : triggers)
        EXPECT_EQ(Input_ConvertTriggers(t.left, t.right, zone), t.z) << t.left << "," << t.right;
    // Bits 1, 2, 4 and 8 are up, down, left and right, and the result is in hundredths of a degree
    // clockwise from up, -1 when centred. Up with down cancels, while left and right together
    // count as right: 1 | 4 | 8 gives 4500.
    const struct {
        int bits, pov;
    } dpad[] = {{1, 0},     {1 | 8, 4500},  {8, 9000},         {8 | 2, 13500}, {2, 18000}, {2 | 4, 22500},
                {4, 27000}, {4 | 1, 31500}, {1 | 4 | 8, 4500}, {1 | 2, -1},    {0, -1}};
    for (const auto& d : dpad) EXPECT_EQ(Input_ConvertDpad(d.bits), d.pov) << d.bits;
    // These raw values are unsigned with the centre between 0x7FFF and 0x8000, and both middle
    // values must give 0.
    const struct {
        unsigned int raw;
        int value;
    } winmm[] = {{0, -1000}, {0x7FFF, 0}, {0xFFFF, 1000}, {0x8000, 0}, {0x8000 + 11468, 0}};
    for (const auto& w : winmm) EXPECT_EQ(Input_ConvertWinmmAxis(w.raw, zone), w.value) << w.raw;
}

TEST_F(InputTest, ControllersAreXInputPadsAndOtherPadsFollow)
{
    const int first = PlatformTest::AttachVirtualPad(true, "first");
    const int stick = PlatformTest::AttachVirtualPad(false, "stick", 2, 8, 1);
    const int second = PlatformTest::AttachVirtualPad(true, "second");
    Start();
    ASSERT_EQ(GetPadCount(), 3);
    // XInput pads come first in the list, whatever the order of attaching: the stick was attached
    // second but is third here.
    EXPECT_EQ(g_InputState.Pads[0].XInputUser, 0);
    EXPECT_EQ(g_InputState.Pads[1].XInputUser, 1);
    EXPECT_EQ(g_InputState.Pads[2].XInputUser, -1);
    EXPECT_EQ(std::u16string(g_InputState.Pads[2].InstanceName), u"stick");

    PlatformTest::SetVirtualPadAxis(first, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    PlatformTest::SetVirtualPadButton(second, SDL_CONTROLLER_BUTTON_A, true);
    PlatformTest::SetVirtualPadAxis(stick, 1, 32767);
    PlatformTest::SetVirtualPadButton(stick, 1, true);
    EXPECT_EQ(Pad(1), 0x2);
    EXPECT_EQ(Pad(2), 0x10);
    // Axis 1 at its positive end is down, 0x1, and button 1 is the second button, 0x20, one bit
    // above the first button's 0x10.
    EXPECT_EQ(Pad(3), 0x1 | 0x20);
    EXPECT_EQ(Pad(5), 0);
    EXPECT_EQ(Pad(0x1005), 0);  // keyboard row 4 only: empty
    Press('Z', true);
    // Pad 1 holds left and the keyboard holds Z; the two bit fields are joined with OR.
    EXPECT_EQ(Pad(0x1001), 0x2 | 0x10);
    EXPECT_EQ(Pad(0x1002), 0x10);  // row 1 has no keys
    Press('Z', false);

    // Gone with the stick held: centred, nothing pressed.
    ASSERT_TRUE(PlatformTest::DetachVirtualPad(first));
    ASSERT_TRUE(PlatformTest::DetachVirtualPad(stick));
    EXPECT_EQ(Pad(1), 0);
    EXPECT_EQ(Pad(3), 0);
}

TEST_F(InputTest, WithoutXInputControllersComeThroughDirectInput)
{
    PlatformTest::SetModuleDisabled("xinput1_4.dll", true);
    PlatformTest::SetModuleDisabled("xinput1_3.dll", true);
    PlatformTest::SetModuleDisabled("xinput9_1_0.dll", true);
    const int pad = PlatformTest::AttachVirtualPad(true, "first");
    PlatformTest::AttachVirtualPad(true, "second");
    Start();
    ASSERT_EQ(GetPadCount(), 2);
    EXPECT_EQ(g_InputState.Pads[0].XInputUser, -1);
    EXPECT_EQ(std::u16string(g_InputState.Pads[0].InstanceName), u"Controller (XBOX 360 For Windows)");
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Pad(1), 0x2 | 0x10);

    // Vibration through the constant force effect.
    EXPECT_EQ(Input_PadHasMotor(0, 0), 1);
    ASSERT_EQ(Input_StartPadVibration(1, 0, 10000, -1), 0);
    EXPECT_EQ(Rumble(pad), 65535);
    ASSERT_EQ(Input_StopPadVibration(1, 0), 0);
    EXPECT_EQ(Rumble(pad), 0);

    ASSERT_TRUE(PlatformTest::DetachVirtualPad(pad));
    EXPECT_EQ(Pad(1), 0);
}

TEST_F(InputTest, WithoutDirectInputTheJoystickFunctionsServeThePads)
{
    PlatformTest::SetModuleDisabled("dinput8.dll", true);
    const int pad = PlatformTest::AttachVirtualPad(true, "first");
    PlatformTest::AttachVirtualPad(false, "stick", 4, 4, 0);
    Start();
    // Here the DirectInput pointer holds a marker for the joystick functions, not an interface
    // that could be called.
    ASSERT_EQ(g_InputState.DirectInput, INPUT_WINMM_SIGN);
    ASSERT_EQ(GetPadCount(), 2);
    EXPECT_EQ(g_InputState.Pads[0].ExtraAxes, 1);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Pad(1), 0x2 | 0x10);
    EXPECT_EQ(Input_StartPadVibration(1, 0, 10000, 500), -1);  // no motors here
    ASSERT_TRUE(PlatformTest::DetachVirtualPad(pad));
    EXPECT_EQ(Pad(1), 0);
}

TEST_F(InputTest, VibrationRunsItsTimeAndPausesWhileInactive)
{
    const int pad = PlatformTest::AttachVirtualPad(true, "pad");
    Start();
    ASSERT_EQ(GetPadCount(), 1);
    ASSERT_EQ(Input_StartPadVibration(1, 0, 10000, 500), 0);
    EXPECT_EQ(Rumble(pad), 65535);
    // A pass straight after the start must leave the motor running, as its 500 ms are not over.
    ProcessWindowMessages();
    EXPECT_EQ(Rumble(pad), 65535);
    // 500 ms of pump passes later (the motor's clock set back instead of waiting).
    g_InputState.Pads[0].Motor[0].LastTick -= 500;
    ProcessWindowMessages();
    EXPECT_EQ(g_InputState.Pads[0].Motor[0].Active, 0);
    EXPECT_EQ(Rumble(pad), 0);

    // Endless: off while the window is inactive, back when it is active again.
    ASSERT_EQ(Input_StartPadVibration(1, 0, 10000, -1), 0);
    ASSERT_EQ(Rumble(pad), 65535);
    const HWND window = MainWindow();
    std::atomic<bool> stopped{false}, back{false};
    // A pump pass can hold this thread while the window is inactive, so a second thread has to
    // give the focus back. It waits until the motor is off, or the pause would go unseen.
    std::thread activator([&] {
        stopped = WaitUntil([&] { return Rumble(pad) == 0; }, 10000);
        PlatformTest::InjectFocus(window, true);
        // If the main thread does not get through within ten seconds, closing the window releases
        // the pump, so the test fails instead of hanging.
        if (!WaitUntil([&] { return back.load(); }, 10000)) PlatformTest::InjectClose(window);
    });
    PlatformTest::InjectFocus(window, false);
    // Both loops have a limit of 20 passes, so a missing focus change ends in the checks below and
    // not in an endless loop.
    for (int i = 0; i < 20 && !stopped.load(); ++i) ProcessWindowMessages();
    for (int i = 0; i < 20 && Window_IsActive() == 0; ++i) ProcessWindowMessages();
    // This is set before the join; otherwise the other thread would wait out its ten seconds and
    // close the window. The join in turn must come before the variables it captured by reference
    // go away.
    back = true;
    activator.join();
    EXPECT_TRUE(stopped.load());
    ASSERT_EQ(Window_IsActive(), 1);
    ProcessWindowMessages();
    EXPECT_EQ(Rumble(pad), 65535);
    EXPECT_EQ(g_InputState.Pads[0].Motor[0].Active, 1);

    // The library is ended here and not left to the teardown, so that the still attached pad can
    // be read afterwards.
    ASSERT_EQ(EndLibrary(), 0);
    EXPECT_EQ(Rumble(pad), 0);  // nothing outlasts the library
}

}  // namespace
