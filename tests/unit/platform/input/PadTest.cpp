// Game pads, the DirectInput keyboard and mouse, and the key state a window's thread sees: XInput,
// DirectInput 8 and the winmm joystick functions over SDL's (virtual) devices.
#include <SDL.h>

#include <cstring>

#include "user32/WindowTestSupport.h"

namespace {

// Gives each test COM, a DirectInput object made on first use and one device slot. Virtual pads
// attached by a test are detached when it ends.
class PadTest : public WindowTest {
protected:
    void SetUp() override
    {
        // S_OK also shows that COM was not yet initialised on this thread; a leftover
        // initialisation would give S_FALSE.
        WindowTest::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }

    void TearDown() override
    {
        // The device goes before the DirectInput object that made it, and both go before COM is
        // shut down. A test that releases device_ itself must clear or replace it, or it would be
        // released twice here.
        if (device_ != nullptr) device_->Release();
        if (input_ != nullptr) input_->Release();
        PlatformTest::DetachAllVirtualPads();
        // Undoes SetModuleDisabled, so that a test which switched dinput8.dll off does not affect
        // the next one.
        PlatformTest::ResetModuleSwitches();
        CoUninitialize();
        WindowTest::TearDown();
    }

    // Attaches a pad of the controller kind; passing false to AttachVirtualPad makes a plain
    // joystick instead. The number returned is what the SetVirtualPad calls take.
    static int Controller(const char* name = "pad") { return PlatformTest::AttachVirtualPad(true, name); }

    // Creates the object on the first call and returns the same one afterwards. The fixture keeps
    // the reference, so callers do not release it.
    IDirectInput8W* Input()
    {
        if (input_ == nullptr) {
            void* object = nullptr;
            EXPECT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object),
                      S_OK);
            input_ = static_cast<IDirectInput8W*>(object);
            // An object from CoCreateInstance has to be initialised with a version before use;
            // 0x0800 is DirectInput 8.
            EXPECT_EQ(input_->Initialize(GetModuleHandleW(nullptr), 0x0800), DI_OK);
        }
        return input_;
    }

    // Lists the attached game controllers in enumeration order, which is the order OpenPad's n
    // counts in.
    std::vector<DIDEVICEINSTANCEW> GameControllers()
    {
        std::vector<DIDEVICEINSTANCEW> found;
        Input()->EnumDevices(
            DI8DEVCLASS_GAMECTRL,
            [](LPCDIDEVICEINSTANCEW instance, LPVOID list) {
                // Copies the structure, since the pointer is only good during the callback.
                static_cast<std::vector<DIDEVICEINSTANCEW>*>(list)->push_back(*instance);
                return BOOL(DIENUM_CONTINUE);
            },
            &found, DIEDFL_ATTACHEDONLY);
        return found;
    }

    // The n-th game controller as a joystick device, range -1000..1000 and the dead zone given, set
    // up against the window and acquired.
    IDirectInputDevice8W* OpenPad(size_t n, HWND window, DWORD deadZone = 0,
                                  DWORD level = DISCL_EXCLUSIVE | DISCL_FOREGROUND)
    {
        const auto pads = GameControllers();
        // Null tells the caller there is no such pad; the tests assert on it before using the
        // device.
        if (n >= pads.size()) return nullptr;
        // This overwrites device_, so a device already held there has to be released first.
        EXPECT_EQ(Input()->CreateDevice(pads[n].guidInstance, &device_, nullptr), DI_OK);
        // The data format must be set before Acquire:
        // HostileDeviceCallsGetTheInterfaceErrorAndWriteNothing shows it refused on an acquired
        // device.
        EXPECT_EQ(device_->SetDataFormat(&c_dfDIJoystick), DI_OK);
        EXPECT_EQ(device_->SetCooperativeLevel(window, level), DI_OK);
        // DIPH_DEVICE with object 0 applies the range to the whole device rather than to one axis.
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
        EXPECT_EQ(device_->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
        // The dead zone counts in ten-thousandths of the travel from the centre, so 5000 is half
        // of it.
        DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, deadZone};
        EXPECT_EQ(device_->SetProperty(DIPROP_DEADZONE, &zone.diph), DI_OK);
        EXPECT_EQ(device_->Acquire(), DI_OK);
        // The fixture still owns the device and releases it in TearDown.
        return device_;
    }

    IDirectInput8W* input_ = nullptr;
    IDirectInputDevice8W* device_ = nullptr;
};

// Attaches controller, joystick, controller and checks that the users are numbered over the
// controllers alone. Then it separates an index out of range from one that is merely vacant.
TEST_F(PadTest, XInputUsersAreTheFirstControllersAndRejectBadArguments)
{
    XINPUT_STATE state;
    std::memset(&state, 0x5A, sizeof state);
    EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
    const int first = Controller("one");
    PlatformTest::AttachVirtualPad(false, "stick", 2, 4, 1);
    const int second = Controller("two");
    ASSERT_GT(second, 0);
    PlatformTest::SetVirtualPadButton(second, SDL_CONTROLLER_BUTTON_B, true);
    // User 1 must be the pad called two, the third device attached; its B button proves which pad
    // was read.
    EXPECT_EQ(XInputGetState(1, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_B);  // the joystick between them is no user
    EXPECT_EQ(XInputGetState(2, &state), ERROR_DEVICE_NOT_CONNECTED);

    XINPUT_STATE untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    state = untouched;
    // XInput knows users 0 to 3, so 4 is a bad argument, while the empty slot 2 above is only not
    // connected.
    EXPECT_EQ(XInputGetState(4, &state), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputGetState(0, nullptr), ERROR_BAD_ARGUMENTS);
    // The refused calls must leave the caller's structure as it was, byte for byte.
    EXPECT_EQ(std::memcmp(&state, &untouched, sizeof state), 0);
    XINPUT_VIBRATION vibration{1, 2};
    EXPECT_EQ(XInputSetState(7, &vibration), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(XInputSetState(2, &vibration), ERROR_DEVICE_NOT_CONNECTED);
    (void)first;
}

// Checks how SDL's axis values turn into XInput's, and that the packet number moves only when the
// pad has changed.
TEST_F(PadTest, XInputScalesThumbsAndTriggersAndCountsChanges)
{
    const int pad = Controller();
    XINPUT_STATE before{}, state{};
    ASSERT_EQ(XInputGetState(0, &before), ERROR_SUCCESS);
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
    EXPECT_EQ(state.dwPacketNumber, before.dwPacketNumber);  // nothing changed

    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    // SDL counts Y downwards and XInput upwards, so the sign flips: -32768 becomes 32768, which
    // does not fit in 16 bits and ends as 32767. The right stick's 32767 becomes -32767 without
    // clamping.
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // SDL: down
    // A trigger runs from 0 to 32767 in SDL and from 0 to 255 in XInput, so full travel must give
    // 255.
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_A, true);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
    EXPECT_GT(state.dwPacketNumber, before.dwPacketNumber);
    EXPECT_EQ(state.Gamepad.sThumbLX, -20000);
    EXPECT_EQ(state.Gamepad.sThumbLY, 32767);  // negated, clamped
    EXPECT_EQ(state.Gamepad.sThumbRY, -32767);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(state.Gamepad.bRightTrigger, 0);
    EXPECT_EQ(state.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT);
}

// The left motor's speed arrives as the low-frequency rumble and the right one's as the high, both
// unscaled. They stay on until a new speed is set.
TEST_F(PadTest, XInputVibrationGoesToRumbleAndHolds)
{
    const int pad = Controller();
    XINPUT_VIBRATION vibration{65535, 1000};
    ASSERT_EQ(XInputSetState(0, &vibration), ERROR_SUCCESS);
    int low = 0, high = 0;
    ASSERT_TRUE(PlatformTest::VirtualPadRumble(pad, low, high));
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 1000);
    XINPUT_STATE state;
    ASSERT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);  // reads do not end it
    ASSERT_TRUE(PlatformTest::VirtualPadRumble(pad, low, high));
    EXPECT_EQ(low, 65535);
    vibration = XINPUT_VIBRATION{0, 0};
    ASSERT_EQ(XInputSetState(0, &vibration), ERROR_SUCCESS);
    ASSERT_TRUE(PlatformTest::VirtualPadRumble(pad, low, high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

// Asks for an older DirectInput class, an unknown device and an older version, each of which has
// its own error, then switches the module off.
TEST_F(PadTest, DirectInput8IsTheOnlyVersionAndCanBeSwitchedOff)
{
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7W, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    IDirectInput8W* input = Input();
    ASSERT_NE(input, nullptr);
    IDirectInputDevice8W* device = nullptr;
    // GUID_Sine names an effect, not a device, so no device can be made from it.
    EXPECT_EQ(input->CreateDevice(GUID_Sine, &device, nullptr), DIERR_DEVICENOTREG);  // unknown GUID
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(input->Initialize(nullptr, 0x0700), DIERR_OLDDIRECTINPUTVERSION);

    // The switch covers both ways in: creating the class through COM and loading the library by
    // name.
    PlatformTest::SetModuleDisabled("dinput8.dll", true);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(LoadLibraryW(u"dinput8.dll"), nullptr);
}

// A controller shows a fixed name whatever SDL calls it, while a joystick keeps its own. The
// controller's axes, POV and buttons are then read through the layout of an XInput pad.
TEST_F(PadTest, ControllersEnumerateUnderTheXInputNameAndReadAsXInputPads)
{
    HWND window = Open(200, 100);
    const int pad = Controller("Some pad");
    PlatformTest::AttachVirtualPad(false, "Flight stick", 3, 5, 1);
    const auto pads = GameControllers();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(std::u16string(pads[0].tszInstanceName), u"Controller (XBOX 360 For Windows)");
    EXPECT_EQ(std::u16string(pads[1].tszInstanceName), u"Flight stick");

    IDirectInputDevice8W* device = OpenPad(0, window);
    ASSERT_NE(device, nullptr);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_Y, true);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_START, true);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    DIJOYSTATE state{};
    ASSERT_EQ(device->Poll(), DI_OK);
    ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, -1000);
    EXPECT_EQ(state.lY, 1000);   // down
    // Both triggers share Z and pull it in opposite directions; the left one raising it is checked
    // in WinmmReadsControllersAndJoysticksInOrder.
    EXPECT_EQ(state.lZ, -1000);  // right trigger lowers Z
    EXPECT_EQ(state.lRx, 1000);
    EXPECT_EQ(state.lRy, 0);
    // A POV is an angle in hundredths of a degree, clockwise from up: down and right together are
    // 135 degrees, 13500.
    EXPECT_EQ(state.rgdwPOV[0], 13500u);
    // All ones means that no direction is pressed.
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
    // The high bit marks a button as down.
    EXPECT_EQ(state.rgbButtons[3], 0x80);  // Y
    EXPECT_EQ(state.rgbButtons[7], 0x80);  // Start
    EXPECT_EQ(state.rgbButtons[0], 0);
}

// Inside the zone the axis reads 0; outside it climbs from 0 again rather than jumping. With the
// zone at half, raw 24575 is 0.75 of the travel, (0.75 - 0.5) / 0.5 = 0.5, so 500 of 1000.
TEST_F(PadTest, DeadZoneKeepsTheCentreAndRampsOutside)
{
    HWND window = Open(200, 100);
    const int pad = Controller();
    IDirectInputDevice8W* device = OpenPad(0, window, 5000);
    ASSERT_NE(device, nullptr);
    const struct {
        int raw;
        LONG expected;
    } cases[] = {{0, 0}, {16000, 0}, {-16383, 0}, {32767, 1000}, {-32768, -1000}, {24575, 500}};
    for (const auto& c : cases) {
        PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, c.raw);
        DIJOYSTATE state{};
        ASSERT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
        // One unit of slack leaves room for rounding in the scaling.
        EXPECT_NEAR(state.lX, c.expected, 1) << c.raw;
    }
}

// Walks a device through its states in the wrong order and with wrong sizes. OpenPad is not used,
// because it would set the format and acquire at once.
TEST_F(PadTest, HostileDeviceCallsGetTheInterfaceErrorAndWriteNothing)
{
    HWND window = Open(200, 100);
    Controller();
    const auto pads = GameControllers();
    ASSERT_EQ(pads.size(), 1u);
    IDirectInputDevice8W* device = nullptr;
    ASSERT_EQ(Input()->CreateDevice(pads[0].guidInstance, &device, nullptr), DI_OK);
    // Hands the reference to the fixture, so TearDown releases it even if an ASSERT below ends the
    // test early.
    device_ = device;
    DIJOYSTATE state;
    std::memset(&state, 0x33, sizeof state);
    DIJOYSTATE untouched = state;
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_INVALIDPARAM);  // no format yet
    ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    ASSERT_EQ(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    // The size must match the data format exactly; one byte short is refused.
    EXPECT_EQ(device->GetDeviceState(sizeof state - 1, &state), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceState(sizeof state, nullptr), DIERR_INVALIDPARAM);
    // None of the failed reads above may have touched the buffer.
    EXPECT_EQ(std::memcmp(&state, &untouched, sizeof state), 0);
    EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    // Minimum and maximum are both 5, which leaves no range to scale into.
    DIPROPRANGE badRange{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, 5, 5};
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &badRange.diph), DIERR_INVALIDPARAM);
    // The size claims four bytes more than a DIPROPDWORD has.
    DIPROPDWORD badSize{{sizeof(DIPROPDWORD) + 4, sizeof(DIPROPHEADER), DIJOFS_X, DIPH_BYOFFSET}, 10};
    EXPECT_EQ(device->SetProperty(DIPROP_DEADZONE, &badSize.diph), DIERR_INVALIDPARAM);
    DIDEVICEINSTANCEW info{};
    info.dwSize = 12;
    EXPECT_EQ(device->GetDeviceInfo(&info), DIERR_INVALIDPARAM);
}

// The pad is pulled out while its device is acquired; DirectInput, XInput and winmm must each
// report it in their own error code.
TEST_F(PadTest, UnpluggedPadFailsEverywhere)
{
    HWND window = Open(200, 100);
    const int pad = Controller();
    IDirectInputDevice8W* device = OpenPad(0, window);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(PlatformTest::DetachVirtualPad(pad));
    DIJOYSTATE state{};
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_UNPLUGGED);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    XINPUT_STATE x{};
    EXPECT_EQ(XInputGetState(0, &x), ERROR_DEVICE_NOT_CONNECTED);
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    EXPECT_EQ(joyGetPosEx(0, &info), JOYERR_PARMS);
}

// OpenPad's default level is exclusive and foreground, so the device depends on its window having
// the focus.
TEST_F(PadTest, ForegroundDeviceLosesAcquisitionWithTheWindow)
{
    HWND window = Open(200, 100);
    Controller();
    IDirectInputDevice8W* device = OpenPad(0, window);
    ASSERT_NE(device, nullptr);
    PlatformTest::InjectFocus(window, false);
    Pump();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    DIJOYSTATE state{};
    // The loss is reported once as DIERR_INPUTLOST; from then on the device is simply not
    // acquired.
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);
    PlatformTest::InjectFocus(window, true);
    Pump();
    // Getting the focus back is not enough by itself: the program has to acquire the device again
    // before it can read.
    EXPECT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
}

// A constant force drives the low motor and a sine the high one. The test follows both through
// start, change, stop and unacquire, then tries a pad without motors.
TEST_F(PadTest, EffectsDriveRumbleMotorsOrFail)
{
    HWND window = Open(200, 100);
    const int pad = Controller();
    PlatformTest::AttachVirtualPad(false, "no motors", 2, 2, 0, false);
    IDirectInputDevice8W* device = OpenPad(0, window);
    ASSERT_NE(device, nullptr);
    DICONSTANTFORCE constant{10000};
    DIEFFECT parameters{};
    parameters.dwSize = sizeof parameters;
    parameters.cbTypeSpecificParams = sizeof constant;
    parameters.lpvTypeSpecificParams = &constant;
    IDirectInputEffect* force = nullptr;
    IDirectInputEffect* sine = nullptr;
    ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &parameters, &force, nullptr), DI_OK);
    // Magnitude 5000 of 10000, no offset or phase, and a period of 1,500,000 microseconds.
    DIPERIODIC periodic{5000, 0, 0, 1500000};
    parameters.cbTypeSpecificParams = sizeof periodic;
    // The same DIEFFECT serves for the second effect; only the type-specific part is swapped.
    parameters.lpvTypeSpecificParams = &periodic;
    ASSERT_EQ(device->CreateEffect(GUID_Sine, &parameters, &sine, nullptr), DI_OK);

    int low = -1, high = -1;
    ASSERT_EQ(force->Start(INFINITE, 0), DI_OK);
    ASSERT_EQ(sine->Start(INFINITE, 0), DI_OK);
    PlatformTest::VirtualPadRumble(pad, low, high);
    // Magnitude 10000 is full strength, 65535. The sine's 5000 is half of that, 32767.5, cut to
    // 32767.
    EXPECT_EQ(low, 65535);
    EXPECT_EQ(high, 32767);
    // DICONSTANTFORCE consists of one LONG, so a bare LONG has the same layout.
    LONG half = 5000;  // a new magnitude, four bytes, while playing
    parameters.cbTypeSpecificParams = sizeof half;
    parameters.lpvTypeSpecificParams = &half;
    ASSERT_EQ(force->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS), DI_OK);
    PlatformTest::VirtualPadRumble(pad, low, high);
    EXPECT_EQ(low, 32767);
    ASSERT_EQ(force->Stop(), DI_OK);
    // Stop ended only the constant force; the sine was still running until this call.
    ASSERT_EQ(device->Unacquire(), DI_OK);  // stops the sine too
    PlatformTest::VirtualPadRumble(pad, low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(sine->Start(INFINITE, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    force->Release();
    sine->Release();

    // A pad without motors or haptics offers no effect.
    device_->Release();
    // Cleared so that TearDown cannot release the old device a second time if the next step fails.
    device_ = nullptr;
    ASSERT_EQ(Input()->CreateDevice(GameControllers()[1].guidInstance, &device_, nullptr), DI_OK);
    IDirectInputEffect* none = nullptr;
    // Creating an effect fails outright here, rather than giving one that does nothing when
    // started.
    EXPECT_EQ(device_->CreateEffect(GUID_ConstantForce, nullptr, &none, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(none, nullptr);
}

// Reads a controller and a plain joystick through winmm, first their capabilities and then their
// positions.
TEST_F(PadTest, WinmmReadsControllersAndJoysticksInOrder)
{
    const int pad = Controller();
    const int stick = PlatformTest::AttachVirtualPad(false, "Wheel", 4, 3, 1);
    JOYCAPSW caps{};
    ASSERT_EQ(joyGetDevCapsW(0, &caps, sizeof caps), JOYERR_NOERROR);
    EXPECT_EQ(caps.wCaps & (JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV),
              JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASPOV);
    EXPECT_EQ(std::u16string(caps.szPname), u"Controller (XBOX 360 For Window");  // 31 units and the end
    ASSERT_EQ(joyGetDevCapsW(1, &caps, sizeof caps), JOYERR_NOERROR);
    // Four axes fill X, Y, Z and R, so U must be missing.
    EXPECT_EQ(caps.wCaps & (JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU), JOYCAPS_HASZ | JOYCAPS_HASR);
    EXPECT_EQ(caps.wNumButtons, 3u);
    EXPECT_EQ(joyGetDevCapsW(2, &caps, sizeof caps), JOYERR_PARMS);
    EXPECT_EQ(joyGetDevCapsW(0, &caps, sizeof caps - 2), MMSYSERR_INVALPARAM);

    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    PlatformTest::SetVirtualPadAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_B, true);
    PlatformTest::SetVirtualPadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    ASSERT_EQ(joyGetPosEx(0, &info), JOYERR_NOERROR);
    // winmm positions run from 0 to 65535: raw -32768 becomes 0, and the untouched Y axis rests at
    // 32768.
    EXPECT_EQ(info.dwXpos, 0u);
    EXPECT_EQ(info.dwYpos, 32768u);
    EXPECT_EQ(info.dwZpos, 65535u);  // left trigger raises Z
    EXPECT_EQ(info.dwRpos, 65535u);  // right stick Y
    // Button n is bit n: B is button 1, so 0x2. The joystick's button 2 below gives 0x4.
    EXPECT_EQ(info.dwButtons, 0x2u);
    // Zero is a direction here, straight up; a released hat reads JOY_POVCENTERED.
    EXPECT_EQ(info.dwPOV, 0u);

    PlatformTest::SetVirtualPadAxis(stick, 3, 32767);
    PlatformTest::SetVirtualPadButton(stick, 2, true);
    ASSERT_EQ(joyGetPosEx(1, &info), JOYERR_NOERROR);
    EXPECT_EQ(info.dwRpos, 65535u);
    EXPECT_EQ(info.dwButtons, 0x4u);
    EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);
    info.dwSize = 12;
    EXPECT_EQ(joyGetPosEx(0, &info), MMSYSERR_INVALPARAM);
}

// Keys are indexed by DirectInput's scan-code numbers, not by virtual key, and left and right
// shift are told apart.
TEST_F(PadTest, KeyboardDeviceReadsTheDisplaysKeysByDirectInputCode)
{
    HWND window = Open(200, 100);
    ASSERT_EQ(Input()->CreateDevice(GUID_SysKeyboard, &device_, nullptr), DI_OK);
    ASSERT_EQ(device_->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(device_->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event is attached before Acquire and detached after Unacquire, so it is not changed on
    // an acquired device.
    ASSERT_EQ(device_->SetEventNotification(event), DI_OK);
    ASSERT_EQ(device_->Acquire(), DI_OK);
    BYTE keys[256];
    ASSERT_EQ(device_->GetDeviceState(sizeof keys, keys), DI_OK);
    // The event is manual-reset; clearing it here means the wait below can only succeed because of
    // the keys injected next.
    ResetEvent(event);
    PlatformTest::InjectKey(window, 'Z', true);
    PlatformTest::InjectKey(window, VK_RSHIFT, true);
    PlatformTest::InjectKey(window, VK_LEFT, true);
    Pump();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // signalled on the change
    ASSERT_EQ(device_->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[0x2C], 0x80);
    EXPECT_EQ(keys[0x36], 0x80);
    EXPECT_EQ(keys[0xCB], 0x80);
    EXPECT_EQ(keys[0x2A], 0);  // left shift
    EXPECT_EQ(keys[0x01], 0);
    // Lets the keys up again so that no later test starts with them held.
    for (int vk : {int('Z'), VK_RSHIFT, VK_LEFT}) PlatformTest::InjectKey(window, vk, false);
    Pump();
    device_->Unacquire();
    // Detached before the handle is closed, so the device is not left with a dead event.
    device_->SetEventNotification(nullptr);
    CloseHandle(event);
}

// Mouse axes are relative: each read returns the movement since the last one and starts the count
// again, while buttons report their present state.
TEST_F(PadTest, MouseDeviceReadsMotionAndWheelSinceTheLastRead)
{
    HWND window = Open(200, 100);
    ASSERT_EQ(Input()->CreateDevice(GUID_SysMouse, &device_, nullptr), DI_OK);
    ASSERT_EQ(device_->SetDataFormat(&c_dfDIMouse2), DI_OK);
    ASSERT_EQ(device_->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(device_->Acquire(), DI_OK);
    PlatformTest::InjectMouseMove(window, 10, 10);
    Pump();
    DIMOUSESTATE2 state{};
    // Uses up the first move, so the next read counts from (10, 10).
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    PlatformTest::InjectMouseMove(window, 25, 4);
    PlatformTest::InjectMouseWheel(window, 0, 2);
    PlatformTest::InjectMouseButton(window, 3, true, 25, 4);
    Pump();
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    // From (10, 10) to (25, 4) is +15 across and -6 down.
    EXPECT_EQ(state.lX, 15);
    EXPECT_EQ(state.lY, -6);
    EXPECT_EQ(state.lZ, 240);  // 120 a notch
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);  // right
    ASSERT_EQ(device_->GetDeviceState(sizeof state, &state), DI_OK);
    // Nothing moved between the two reads, so the motion has gone back to zero.
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lZ, 0);
    PlatformTest::InjectMouseButton(window, 3, false, 25, 4);
    Pump();
    // state has room for a DIMOUSESTATE2 only, so the larger size must be refused before anything
    // is written.
    EXPECT_EQ(device_->GetDeviceState(sizeof(DIJOYSTATE), &state), DIERR_INVALIDPARAM);
}

// Shift is pressed in one window and let go while no window exists. The next window must not see
// it as held, yet the Caps Lock toggle must survive.
TEST_F(PadTest, KeyReleasedWhileNoWindowHadTheFocusIsUpInTheNextWindow)
{
    HWND first = Open(200, 100);
    PlatformTest::InjectKey(first, VK_SHIFT, true);
    Pump();
    ASSERT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    // The lowest bit is the toggle and the highest tells whether the key is down; only the toggle
    // is remembered here.
    const SHORT capsBefore = GetKeyState(VK_CAPITAL) & 1;
    // The window goes while Shift is still down, so its thread gets no key-up for it.
    DestroyWindow(first);
    Pump();
    PlatformTest::InjectKey(nullptr, VK_SHIFT, false);  // the key-up reaches no window
    Pump();
    HWND second = Open(200, 100);
    Pump();
    ASSERT_EQ(GetFocus(), second);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    // The left-hand key is tracked apart from VK_SHIFT and has to be cleared too.
    EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, capsBefore);  // toggles kept
}

}  // namespace
