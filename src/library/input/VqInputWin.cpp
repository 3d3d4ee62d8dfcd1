// Input devices on the platform: bring-up of XInput, DirectInput and the multimedia joystick
// functions, keyboard and pad reads, axis conversion, vibration and activation changes.
#include "input/VqInputWin.h"

#include "input/VqInput.h"
#include "memory/VqHelpers.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

// Brings up the input devices, reads them into g_InputState and drives the pad motors. Bring-up
// leaves the DirectInput pointer in one of three conditions: null when down, a real object, or
// INPUT_WINMM_SIGN when the multimedia functions serve the pads. Later calls choose their path
// from that pointer, then from each pad's XInputUser and Device. The read functions refresh the
// key table and pad states, normally once per millisecond, and convert what each source reports to
// one scale. Vibration compares what is requested with what was last applied and sends only
// differences. Pumping messages can shut input down midway, so code that pumps checks its devices
// again before using them.
const VK_KEYCODE_ENTRY VK_KEYCODE_TABLE[] = {
    {0x41, 0x1E, 0}, {0x42, 0x30, 0}, {0x43, 0x2E, 0}, {0x44, 0x20, 0}, {0x45, 0x12, 0}, {0x46, 0x21, 0},
    {0x47, 0x22, 0}, {0x48, 0x23, 0}, {0x49, 0x17, 0}, {0x4A, 0x24, 0}, {0x4B, 0x25, 0}, {0x4C, 0x26, 0},
    {0x4D, 0x32, 0}, {0x4E, 0x31, 0}, {0x4F, 0x18, 0}, {0x50, 0x19, 0}, {0x51, 0x10, 0}, {0x52, 0x13, 0},
    {0x53, 0x1F, 0}, {0x54, 0x14, 0}, {0x55, 0x16, 0}, {0x56, 0x2F, 0}, {0x57, 0x11, 0}, {0x58, 0x2D, 0},
    {0x59, 0x15, 0}, {0x5A, 0x2C, 0}, {0x30, 0x0B, 0}, {0x31, 0x02, 0}, {0x32, 0x03, 0}, {0x33, 0x04, 0},
    {0x34, 0x05, 0}, {0x35, 0x06, 0}, {0x36, 0x07, 0}, {0x37, 0x08, 0}, {0x38, 0x09, 0}, {0x39, 0x0A, 0},
    {0x25, 0xCB, 0}, {0x26, 0xC8, 0}, {0x27, 0xCD, 0}, {0x28, 0xD0, 0}, {0xBB, 0x27, 0}, {0xBA, 0x92, 0},
    {0xDB, 0x1A, 0}, {0xDD, 0x1B, 0}, {0xC0, 0x91, 0}, {0xE2, 0x2B, 0}, {0xBC, 0x33, 0}, {0xDE, 0x90, 0},
    {0xBD, 0x0C, 0}, {0xDC, 0x7D, 0}, {0xBE, 0x34, 0}, {0xBF, 0x35, 0}, {0x2E, 0xD3, 0}, {0x1B, 0x01, 0},
    {0x20, 0x39, 0}, {0x08, 0x0E, 0}, {0x09, 0x0F, 0}, {0x0D, 0x1C, 0}, {0x90, 0x45, 0}, {0x60, 0x52, 0},
    {0x61, 0x4F, 0}, {0x62, 0x50, 0}, {0x63, 0x51, 0}, {0x64, 0x4B, 0}, {0x65, 0x4C, 0}, {0x66, 0x4D, 0},
    {0x67, 0x47, 0}, {0x68, 0x48, 0}, {0x69, 0x49, 0}, {0x6A, 0x37, 0}, {0x6B, 0x4E, 0}, {0x6D, 0x4A, 0},
    {0x6E, 0x53, 0}, {0x6F, 0xB5, 0}, {0x0D, 0x9C, 0}, {0xA0, 0x2A, 0}, {0xA1, 0x36, 0}, {0xA2, 0x1D, 0},
    {0xA3, 0x9D, 0}, {0x21, 0xC9, 0}, {0x22, 0xD1, 0}, {0x23, 0xCF, 0}, {0x24, 0xC7, 0}, {0x2D, 0xD2, 0},
    {0xA4, 0x38, 0}, {0xA5, 0xB8, 0}, {0x91, 0x46, 0}, {0x5D, 0xDD, 0}, {0x14, 0x3A, 0}, {0x2C, 0xB7, 0},
    {0x13, 0xC5, 0}, {0x5B, 0xDB, 0}, {0x5C, 0xDC, 0}, {0xF4, 0x94, 0}, {0x1C, 0x79, 0}, {0x1D, 0x7B, 0},
    {0xF2, 0x70, 0}, {0x70, 0x3B, 0}, {0x71, 0x3C, 0}, {0x72, 0x3D, 0}, {0x73, 0x3E, 0}, {0x74, 0x3F, 0},
    {0x75, 0x40, 0}, {0x76, 0x41, 0}, {0x77, 0x42, 0}, {0x78, 0x43, 0}, {0x79, 0x44, 0}, {0x7A, 0x57, 0},
    {0x7B, 0x58, 0}, {0xFFFF, 0, 0},
};

namespace {

// XInput's state call gives no device name, so this text serves as both the instance and the
// product name of XInput pads.
constexpr char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";
// The order matters: the enumeration callback logs failures for index 0 as the X axis and index 1
// as the Y axis.
constexpr DWORD kPadAxisOffsets[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
// This is INPUT_DEAD_ZONE_DEFAULT on DirectInput's scale: 22937 * 10000 / 65536 = 3499.9, cut to
// 3499. Change the two together, or DirectInput pads will feel different from the others.
constexpr int kDeviceDeadZone = 3499;                                  // of 10000
// DirectInput plays force feedback only on a device held exclusively. Foreground access is lost
// when the window is deactivated, so the pads have to be acquired again afterwards.
constexpr DWORD kLevelPad = DISCL_EXCLUSIVE | DISCL_FOREGROUND;        // 5
constexpr DWORD kLevelShared = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;  // 10
constexpr int kOsVista = 0x108;

INPUT_STATE& State() { return g_InputState; }

// The sign is an all-ones address, not an object, so a plain null test is not enough before
// calling through the pointer.
bool DirectInputUp() { return State().DirectInput != nullptr && State().DirectInput != INPUT_WINMM_SIGN; }

// A DirectInput device through the interface of the version in use.
template <class F> HRESULT WithDevice(IUnknown* device, F call)
{
    // A missing device comes back as a failed HRESULT, so callers handle it in the same branch as
    // a device error.
    if (device == nullptr) return E_POINTER;
    // The cast is unchecked: it relies on the device having been created while DirectInput8 had
    // its present value. The flag may therefore change only while no devices exist. The callable
    // is compiled for both interfaces, so it can use only methods that both have.
    if (State().DirectInput8 != 0) return call(static_cast<IDirectInputDevice8W*>(device));
    return call(static_cast<IDirectInputDevice7W*>(device));
}

int Now()
{
    // The result is compared with stored ticks only for equality here, so the wrap to negative
    // values does no harm to the once-per-millisecond checks.
    return g_WinAPI.timeGetTimeFunc != nullptr ? static_cast<int>(g_WinAPI.timeGetTimeFunc()) : System_GetTimeMs();
}

HWND MainWindow() { return Window_GetMainHandle(); }

void ClearJoystickState(PAD_JOYSTICK_STATE& state)
{
    Memory_Fill(&state, 0, sizeof state);
    // A zeroed POV would mean "up" (0 hundredths of a degree), so centred has to be written
    // explicitly.
    for (int& pov : state.Pov) pov = -1;
}

void CopyName(char16_t* target, const char16_t* source)
{
    // The target must hold MAX_PATH characters. Longer names are cut to 259 characters so that the
    // terminator still fits.
    int i = 0;
    for (; i < MAX_PATH - 1 && source[i] != 0; ++i) target[i] = source[i];
    target[i] = 0;
}

bool Contains(const char16_t* text, const char16_t* part)
{
    for (; *text != 0; ++text) {
        // The scan cannot run past the text: its terminator never equals a non-zero character of
        // the part. An empty part matches any text except an empty one, because the outer loop
        // then never runs.
        int i = 0;
        while (part[i] != 0 && text[i] == part[i]) ++i;
        if (part[i] == 0) return true;
    }
    return false;
}

void ReleaseEffect(PAD_MOTOR& motor)
{
    if (motor.Effect == nullptr) return;
    motor.Effect->Stop();
    motor.Effect->Unload();
    motor.Effect->Release();
    motor.Effect = nullptr;
}

// Effects go before the device they were created on, and the device lets go of the event before
// the handle is closed. Each pointer is nulled after release, so a second call does nothing.
void ReleasePadDevice(PAD_STATE& pad)
{
    for (PAD_MOTOR& motor : pad.Motor) ReleaseEffect(motor);
    if (pad.Device != nullptr) {
        WithDevice(pad.Device, [](auto* d) {
            // DirectInput refuses to change the event of an acquired device, so unacquiring comes
            // first.
            d->Unacquire();
            d->SetEventNotification(nullptr);
            return S_OK;
        });
        pad.Device->Release();
        pad.Device = nullptr;
    }
    if (pad.Event != nullptr) {
        CloseHandle(pad.Event);
        pad.Event = nullptr;
    }
}

HRESULT SetMagnitude(IDirectInputEffect* effect, int power)
{
    // Motor power and DirectInput magnitudes both run from 0 to 10000, so no scaling is needed.
    LONG magnitude = power;
    DIEFFECT parameters{};
    parameters.dwSize = sizeof parameters;
    parameters.cbTypeSpecificParams = sizeof magnitude;
    parameters.lpvTypeSpecificParams = &magnitude;
    // The flag limits the update to the type-specific block; axes, direction, duration and
    // envelope stay as they were at creation.
    return effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS);
}

// A DirectInput object of version 7 or 8 made through COM and initialised; null on failure.
IUnknown* CreateDirectInput(REFCLSID classId, REFIID iid, DWORD version)
{
    // Both pointer casts below go through the interface that was requested, since a void pointer
    // from COM may be cast only to that type. The caller's iid and version must therefore agree.
    void* object = nullptr;
    const HRESULT created = WinAPI_CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, &object, 0);
    if (FAILED(created) || object == nullptr) {
        Log_Printf(u"エラーコード 0x%x", static_cast<unsigned int>(created));
        return nullptr;
    }
    // An object made through CoCreateInstance is not ready for use until Initialize has run,
    // unlike one from DirectInput's own create functions.
    HINSTANCE instance = g_WinAPI.GetModuleHandleWFunc != nullptr ? g_WinAPI.GetModuleHandleWFunc(nullptr) : nullptr;
    HRESULT initialised;
    if (version == 0x0800) initialised = static_cast<IDirectInput8W*>(object)->Initialize(instance, version);
    else initialised = static_cast<IDirectInput7W*>(object)->Initialize(instance, version);
    auto* unknown =
        static_cast<IUnknown*>(version == 0x0800 ? static_cast<IUnknown*>(static_cast<IDirectInput8W*>(object))
                                                 : static_cast<IUnknown*>(static_cast<IDirectInput7W*>(object)));
    if (FAILED(initialised)) {
        Log_WriteTextUtf16(u"初期化に失敗。");
        // The object already holds a reference at this point, so it must be given back before
        // reporting failure.
        unknown->Release();
        return nullptr;
    }
    return unknown;
}

// CreateDevice (version 8) or CreateDeviceEx (version 7) for a device GUID.
IUnknown* CreateDevice(REFGUID guid)
{
    // Needs a real DirectInput object, not null or the sign. The returned device carries a
    // reference that the caller must release.
    INPUT_STATE& s = State();
    if (s.DirectInput8 != 0) {
        IDirectInputDevice8W* device = nullptr;
        if (FAILED(static_cast<IDirectInput8W*>(s.DirectInput)->CreateDevice(guid, &device, nullptr))) return nullptr;
        return device;
    }
    void* device = nullptr;
    if (FAILED(static_cast<IDirectInput7W*>(s.DirectInput)
                   ->CreateDeviceEx(guid, IID_IDirectInputDevice7W, &device, nullptr)))
        return nullptr;
    return static_cast<IDirectInputDevice7W*>(device);
}

void CreateMouse()
{
    INPUT_STATE& s = State();
    Log_WriteTextUtf16(u"マウスデバイスの初期化... ");
    // The mouse is optional. On failure the pointer ends up null and button queries fall back to
    // the key-state snapshot. The device is not acquired here either; the first read fails and
    // ReadDirectInputMouse acquires it then.
    s.MouseDevice = CreateDevice(GUID_SysMouse);
    const HRESULT result = s.MouseDevice == nullptr ? E_FAIL : WithDevice(s.MouseDevice, [](auto* d) {
        HRESULT r = d->SetDataFormat(&c_dfDIMouse2);
        if (SUCCEEDED(r)) r = d->SetCooperativeLevel(MainWindow(), kLevelShared);
        return r;
    });
    if (FAILED(result)) {
        if (s.MouseDevice != nullptr) s.MouseDevice->Release();
        s.MouseDevice = nullptr;
        Log_WriteTextUtf16(u"マウスデバイスの取得に失敗しました\n");
    }
}

// 0; -1 when the keyboard's event cannot be set up; other failures end the program.
int CreateKeyboard()
{
    INPUT_STATE& s = State();
    Log_WriteTextUtf16(u"キーボードデバイスの初期化... ");
    s.KeyboardDevice = CreateDevice(GUID_SysKeyboard);
    if (s.KeyboardDevice == nullptr) return System_FatalError(u"キーボードデバイスの取得に失敗しました");
    // The data format, cooperative level, buffer and event are all set before Acquire, because
    // DirectInput rejects such changes on an acquired device.
    IUnknown* keyboard = s.KeyboardDevice;
    if (FAILED(WithDevice(keyboard, [](auto* d) { return d->SetDataFormat(&c_dfDIKeyboard); })))
        return System_FatalError(u"キーボードデバイスのデータ形式の設定に失敗しました");
    if (FAILED(WithDevice(keyboard, [](auto* d) { return d->SetCooperativeLevel(MainWindow(), kLevelShared); })))
        return System_FatalError(u"キーボードデバイスの協調レベルの設定に失敗しました");
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = 100;
    // A failure is only logged: the key table is filled from GetDeviceState, which does not depend
    // on the buffer.
    if (FAILED(WithDevice(keyboard, [&](auto* d) { return d->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph); })))
        Log_WriteTextUtf16(u"キーボードのプロパティ設定に失敗しました\n");
    // The event is manual-reset, so it stays signalled until the keyboard read resets it after a
    // successful read.
    s.KeyboardEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notified = WithDevice(keyboard, [&](auto* d) { return d->SetEventNotification(s.KeyboardEvent); });
    // DI_POLLEDDEVICE is a success code for devices that must be polled, so it is accepted beside
    // DI_OK.
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        Log_WriteTextUtf16(u"キーボードイベントのセットアップが失敗しました\n");
        return -1;
    }
    const auto acquire = [](auto* d) { return d->Acquire(); };
    // One failed Acquire is tolerated; only a second one in a row is fatal.
    if (FAILED(WithDevice(keyboard, acquire)) && FAILED(WithDevice(keyboard, acquire)))
        return System_FatalError(u"キーボードデバイスの取得に失敗しました");
    return 0;
}

void ReleaseXInput()
{
    INPUT_STATE& s = State();
    // The two function pointers lead into the library, so they are cleared together with it. The
    // vibration and pad code tests them before each call.
    if (s.XInputLibrary != nullptr) FreeLibrary(s.XInputLibrary);
    s.XInputLibrary = nullptr;
    s.XInputGetStateFunc = nullptr;
    s.XInputSetStateFunc = nullptr;
}

void LoadXInput()
{
    INPUT_STATE& s = State();
    Log_WriteTextUtf16(u"XInput DLL の読み込み中... ");
    // The first library that loads is the only one asked for the functions; if it lacks either of
    // them, XInput is not used at all.
    for (const char16_t* name : {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"}) {
        s.XInputLibrary = LoadLibraryW(name);
        if (s.XInputLibrary != nullptr) break;
    }
    if (s.XInputLibrary != nullptr) {
        s.XInputGetStateFunc =
            reinterpret_cast<XINPUT_GET_STATE_FUNC>(GetProcAddress(s.XInputLibrary, "XInputGetState"));
        s.XInputSetStateFunc =
            reinterpret_cast<XINPUT_SET_STATE_FUNC>(GetProcAddress(s.XInputLibrary, "XInputSetState"));
    }
    // Both functions or neither: bring-up of the pads tests only the get function, and a pad that
    // could be read but not driven would otherwise be registered.
    if (s.XInputGetStateFunc == nullptr || s.XInputSetStateFunc == nullptr) {
        ReleaseXInput();
        Log_WriteTextUtf16(u"失敗、XInputは使用しません\n");
    }
}

// The multimedia joystick functions serve the pads: ids 0-15 until one fails.
void InitializeWinmmPads()
{
    INPUT_STATE& s = State();
    int count = 0;
    for (UINT id = 0; id < INPUT_PAD_MAX && g_WinAPI.joyGetDevCapsWFunc != nullptr; ++id) {
        JOYCAPSW caps{};
        // Stopping at the first failing id keeps the pad index equal to the joystick id.
        // UpdateWinmmPad depends on that, since it passes its index as the id.
        if (g_WinAPI.joyGetDevCapsWFunc(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
        PAD_STATE& pad = s.Pads[count++];
        Memory_Fill(&pad, 0, sizeof pad);
        pad.XInputUser = -1;
        pad.DeadZone = INPUT_DEAD_ZONE_DEFAULT;
        pad.ExtraAxes = (caps.wCaps & JOYCAPS_HASZ) && (caps.wCaps & JOYCAPS_HASR) ? 1 : 0;
        // A tick of -1 marks a pad that has not been read yet.
        pad.LastTick = -1;
        ClearJoystickState(pad.State);
        for (PAD_MOTOR& motor : pad.Motor) motor.Power = INPUT_MOTOR_POWER_MAX;
    }
    s.PadCount = count;
    Log_Printf(u"パッドの数は %d 個です", count);
    // The sign is set even when no pad was found, so input counts as up and
    // Input_Platform_Terminate knows there is no object to release.
    s.DirectInput = INPUT_WINMM_SIGN;
    Log_WriteTextUtf16(u"入力関連の初期化をしました\n");
}

// The pump has to come first: message handling may shut DirectInput down, and a test made before
// it would miss that.
bool WindowGoneAfterPump() { return System_ProcessMessages() != 0 || !DirectInputUp(); }

void UpdateXInputPad(PAD_STATE& pad)
{
    INPUT_STATE& s = State();
    XINPUT_STATE raw{};
    if (s.XInputGetStateFunc == nullptr ||
        s.XInputGetStateFunc(static_cast<DWORD>(pad.XInputUser), &raw) != ERROR_SUCCESS) {
        // A pad that is gone reads centred with nothing pressed: its last state kept would hold
        // its directions and buttons down for good.
        Memory_Fill(&pad.XInputState, 0, sizeof pad.XInputState);
        ClearJoystickState(pad.State);
        return;
    }
    pad.XInputState = raw;
    const XINPUT_GAMEPAD& g = raw.Gamepad;
    PAD_JOYSTICK_STATE& j = pad.State;
    j.X = Input_ConvertThumbX(g.sThumbLX, pad.DeadZone);
    j.Rx = Input_ConvertThumbX(g.sThumbRX, pad.DeadZone);
    j.Y = Input_ConvertThumbY(g.sThumbLY, pad.DeadZone);
    j.Ry = Input_ConvertThumbY(g.sThumbRY, pad.DeadZone);
    // Both triggers share one axis, left positive and right negative, so equal pulls cancel out.
    j.Z = Input_ConvertTriggers(g.bLeftTrigger, g.bRightTrigger, pad.DeadZone);
    // The position in this list is the button number. GetPadInput shifts it by 4, so A (0) becomes
    // bit 4 and the right thumb button (9) becomes bit 13.
    constexpr WORD kButtons[] = {XINPUT_GAMEPAD_A,
                                 XINPUT_GAMEPAD_B,
                                 XINPUT_GAMEPAD_X,
                                 XINPUT_GAMEPAD_Y,
                                 XINPUT_GAMEPAD_LEFT_SHOULDER,
                                 XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                 XINPUT_GAMEPAD_BACK,
                                 XINPUT_GAMEPAD_START,
                                 XINPUT_GAMEPAD_LEFT_THUMB,
                                 XINPUT_GAMEPAD_RIGHT_THUMB};
    for (int i = 0; i < 10; ++i) j.Button[i] = (g.wButtons & kButtons[i]) ? 0x80 : 0;
    // The D-pad is reported only as a POV. It does not touch X or Y, which are the fields
    // GetPadInput takes its direction bits from.
    j.Pov[0] = Input_ConvertDpad(g.wButtons);
    j.Pov[1] = j.Pov[2] = j.Pov[3] = -1;
}

void UpdateWinmmPad(int index, PAD_STATE& pad)
{
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (g_WinAPI.joyGetPosExFunc == nullptr ||
        g_WinAPI.joyGetPosExFunc(static_cast<UINT>(index), &info) != JOYERR_NOERROR) {
        // Clearing on failure keeps a lost joystick from holding its last directions and buttons.
        ClearJoystickState(pad.State);
        return;
    }
    PAD_JOYSTICK_STATE& j = pad.State;
    j.X = Input_ConvertWinmmAxis(info.dwXpos, pad.DeadZone);
    j.Y = Input_ConvertWinmmAxis(info.dwYpos, pad.DeadZone);
    if (pad.ExtraAxes != 0) {
        j.Z = Input_ConvertWinmmAxis(info.dwZpos, pad.DeadZone);
        j.Rz = Input_ConvertWinmmAxis(info.dwRpos, pad.DeadZone);
        j.Rx = Input_ConvertWinmmAxis(info.dwUpos, pad.DeadZone);
    } else {
        j.Z = j.Rz = j.Rx = 0;
    }
    // GetPadInput looks at 24 buttons, as that is what fits above its four direction bits without
    // reaching the top four bits.
    for (int i = 0; i < 24; ++i) j.Button[i] = (info.dwButtons & (1u << i)) ? 0x80 : 0;
}

// 0, or -1 when the window went away or DirectInput was shut while pumping.
int UpdateDirectInputPad(PAD_STATE& pad, bool signalled)
{
    DIJOYSTATE raw{};
    const auto read = [&](auto* d) {
        // The result of Poll is ignored because devices that need no polling answer with a
        // harmless code; a real failure shows up in GetDeviceState.
        d->Poll();
        return d->GetDeviceState(sizeof raw, &raw);
    };
    HRESULT result = WithDevice(pad.Device, read);
    if (FAILED(result)) {
        const HRESULT first = result;
        // The pump may have released this pad's device, so the function leaves without touching
        // the pad again.
        if (WindowGoneAfterPump()) return -1;
        // Losing the device is normal after the window was in the background, since pads are held
        // with foreground access. One Acquire and one further read are tried.
        result = WithDevice(pad.Device, [](auto* d) { return d->Acquire(); });
        if (SUCCEEDED(result)) {
            if (WindowGoneAfterPump()) return -1;
            // The Acquire success is replaced by the result of this second read, which decides
            // what happens to the state below.
            result = WithDevice(pad.Device, read);
        } else if (first == DIERR_UNPLUGGED) {
            // Acquire may fail with a different code on an unplugged pad. Restoring the first one
            // makes sure the state is cleared below rather than kept.
            result = first;
        }
    }
    if (SUCCEEDED(result)) {
        PAD_JOYSTICK_STATE& j = pad.State;
        // The axes need no conversion: the enumeration callback has already had the device use
        // -1000 to 1000 and its own dead zone.
        j.X = raw.lX, j.Y = raw.lY, j.Z = raw.lZ;
        j.Rx = raw.lRx, j.Ry = raw.lRy, j.Rz = raw.lRz;
        j.Slider[0] = raw.rglSlider[0];
        j.Slider[1] = raw.rglSlider[1];
        // DirectInput reports a centred POV as all ones, which becomes -1 here.
        for (int i = 0; i < 4; ++i) j.Pov[i] = raw.rgdwPOV[i] == 0xFFFFFFFFu ? -1 : static_cast<int>(raw.rgdwPOV[i]);
        Memory_Copy(j.Button, raw.rgbButtons, sizeof j.Button);
    } else if (result == DIERR_UNPLUGGED) {
        // A pad that is gone reads centred with nothing pressed (its last state kept would hold
        // its directions and buttons down for good); other failures keep the state.
        ClearJoystickState(pad.State);
    }
    if (signalled) ResetEvent(pad.Event);
    return 0;
}

// The zero timeout makes this a test that does not block. The events are manual-reset, so testing
// does not clear them.
bool Signalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Reads the DirectInput mouse and adds its wheel motion: the button bits, or -1.
int ReadDirectInputMouse()
{
    INPUT_STATE& s = State();
    DIMOUSESTATE2 mouse{};
    const auto read = [&](auto* d) { return d->GetDeviceState(sizeof mouse, &mouse); };
    if (FAILED(WithDevice(s.MouseDevice, read))) {
        // This also serves the first read of all, as CreateMouse leaves the device unacquired.
        if (FAILED(WithDevice(s.MouseDevice, [](auto* d) { return d->Acquire(); }))) return -1;
        if (FAILED(WithDevice(s.MouseDevice, read))) return -1;
    }
    // The wheel value is the motion since the previous read, so any read consumes it. Button
    // queries must add it here too, or the motion would be lost to Input_Platform_GetWheelNotches.
    s.WheelAccumulator += mouse.lZ;
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        if (mouse.rgbButtons[i] & 0x80) bits |= 1 << i;
    return bits;
}

}  // namespace

// ---- Conversions ------------------------------------------------------------------------------

int Input_ConvertWinmmAxis(unsigned int value, int deadZone)
{
    const int v = static_cast<int>(value & 0xFFFF);
    // With the default dead zone h is 22937 / 2 = 11468, leaving 21300 steps on each side. A value
    // of 10000 gives -(21300 - 10000) * 1000 / 21300 = -530; 40000 lies below 44236 and gives 0.
    const int h = deadZone / 2;
    if (v == 0) return -1000;
    if (v == 0x7FFF) return 0;
    // Without this case the top value would fall just short: 21299 * 1000 / 21300 is 999.
    if (v == 0xFFFF) return 1000;
    if (v < 0x8000 - h) return -(0x8000 - h - v) * 1000 / (0x8000 - h);
    // A dead zone of 65536 makes the divisor 0, but then neither this comparison nor the one
    // before it can hold, so the division is not reached.
    if (v > 0x8000 + h) return (v - h - 0x8000) * 1000 / (0x8000 - h);
    return 0;
}

int Input_ConvertThumbX(int value, int deadZone)
{
    // With the default dead zone h is 11468, so 20000 gives (20000 - 11468) * 1000 / 21299 = 400,
    // and anything from -11468 to 11468 gives 0.
    const int h = static_cast<int>(static_cast<int64_t>(deadZone) * 32767 / 65536);
    // Besides pinning the end, this keeps -32768 away from the division below. With a dead zone of
    // 65536, h is 32767 and the divisor would be 0 for exactly that value.
    if (value <= -32768) return -1000;
    if (value >= 32767) return 1000;
    if (value < -h) return (value + h) * 1000 / (32767 - h);
    if (value > h) return (value - h) * 1000 / (32767 - h);
    return 0;
}

int Input_ConvertThumbY(int value, int deadZone)
{
    const int h = static_cast<int>(static_cast<int64_t>(deadZone) * 32767 / 65536);
    if (value <= -32768) return 1000;
    if (value >= 32767) return -1000;
    // XInput counts up as positive while pad states count it as negative, hence the reversed sign:
    // 20000 with the default dead zone becomes -400.
    if (value < -h) return (value + h) * -1000 / (32767 - h);
    if (value > h) return (h - value) * 1000 / (32767 - h);
    return 0;
}

int Input_ConvertTriggers(int left, int right, int deadZone)
{
    // With the default dead zone t is 22937 * 255 / 65536 = 89. A left trigger at 200 gives 111 *
    // 1000 / 166 = 668, the right one alone gives -668, and a full pull gives exactly 1000.
    const int t = deadZone * 255 / 65536;
    int z = left > t ? (left - t) * 1000 / (255 - t) : 0;
    if (right > t) z += (t - right) * 1000 / (255 - t);
    return z;
}

int Input_ConvertDpad(int buttons)
{
    const bool up = buttons & 1, down = buttons & 2, left = buttons & 4, right = buttons & 8;
    // Up and down together cancel.
    if (up && !down && !left && !right) return 0;
    // The tests run in order and the first match wins, which settles odd combinations: up, down
    // and right give 4500, and left with right gives 9000.
    if (up && right) return 4500;
    if (right && !up && !down) return 9000;
    if (right && down) return 13500;
    if (down && !up && !left && !right) return 18000;
    if (down && left) return 22500;
    if (left && !up && !down) return 27000;
    if (left && up) return 31500;
    return -1;
}

// ---- Bring-up and shutdown ----------------------------------------------------------------------

int Input_Platform_Initialize()
{
    INPUT_STATE& s = State();
    // The guard turns away a nested bring-up, which is possible because messages are pumped
    // further down while the devices are being made.
    if (s.DirectInput != nullptr || s.InitialisationGuard != 0) return 0;

    // The settings, the key map and whether it was filled survive the clear (so does the module's
    // own up flag, which Input_Initialize has just set).
    {
        // The map takes 8192 bytes (16 * 32 * 4 ints), and being static keeps them off the stack.
        // Nothing between saving and restoring pumps messages.
        static KEY_PAD_MAP savedMap;
        const INPUT_SETTINGS settings = s.Settings;
        const int mapFilled = s.KeyMapInitialised;
        const int initialised = s.Initialised;
        savedMap = s.KeyMap;
        Memory_Fill(&s, 0, sizeof s);
        s.Settings = settings;
        s.KeyMapInitialised = mapFilled;
        s.KeyMap = savedMap;
        s.Initialised = initialised;
        // Zero could be a real tick, so the clear is followed by -1 to let the first keyboard read
        // through.
        s.KeyboardLastTick = -1;
    }
    // Set only after the clear above, which would have wiped it.
    s.InitialisationGuard = 1;

    int result = 0;
    if (s.Settings.NoDirectInput == 0) {
        Log_WriteTextUtf16(u"DirectInput関係初期化処理\n");
        Log_IndentInc();
        // XInput has to be loaded before the pads are enumerated, because
        // Input_Platform_InitializePads asks it first.
        if (s.Settings.NoXInput == 0) LoadXInput();

        Log_WriteTextUtf16(u"DirectInput7 の取得中... ");
        s.DirectInput = CreateDirectInput(CLSID_DirectInput, IID_IDirectInput7W, 0x0700);
        if (s.DirectInput == nullptr) {
            Log_WriteTextUtf16(u"DirectInput8 の取得を試みます...");
            s.DirectInput = CreateDirectInput(CLSID_DirectInput8, IID_IDirectInput8W, 0x0800);
            // The flag must be set before any device is created, since CreateDevice and WithDevice
            // choose the interface from it.
            if (s.DirectInput != nullptr) s.DirectInput8 = 1;
        }

        if (s.DirectInput == nullptr) {
            Log_WriteTextUtf16(u"DirectInput を使用しません。\n");
            ReleaseXInput();
            // This sends the code on to the multimedia pads below. Settings survive the clear at
            // the next bring-up, so later ones go there directly without trying DirectInput again.
            s.Settings.NoDirectInput = 1;
        } else {
            System_ProcessMessages();
            // The result is ignored because having no pads is not a failure. The call gets past
            // its own check only because Input_Initialize has already set the up flag.
            Input_InitializePads();
            CreateMouse();
            if (s.Settings.KeyboardWithoutDirectInput == 0) result = CreateKeyboard();
            if (result == 0) Log_WriteTextUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
        }
        Log_IndentDec();
    }
    if (result == 0 && s.Settings.NoDirectInput != 0) InitializeWinmmPads();

    if (result != 0) {
        // Nothing half made stays behind: the next query starts over.
        s.InitialisationGuard = 0;
        Input_Platform_Terminate();
        return -1;
    }
    // Does nothing on a later bring-up, because the filled flag was carried over the clear
    // together with the map.
    Input_FillDefaultKeyMap();
    s.InitialisationGuard = 0;
    return 0;
}

int Input_Platform_InitializePads()
{
    INPUT_STATE& s = State();
    if (!DirectInputUp()) return -1;
    // Releasing first makes the function repeatable: a new call drops the old pads and builds the
    // list from the start.
    Input_Platform_ReleasePads();
    Log_WriteTextUtf16(u"ジョイパッドの初期化... \n");
    s.PadCount = 0;
    if (s.XInputGetStateFunc != nullptr) {
        for (DWORD user = 0; user < XUSER_MAX_COUNT && s.PadCount < INPUT_PAD_MAX; ++user) {
            XINPUT_STATE raw{};
            if (s.XInputGetStateFunc(user, &raw) != ERROR_SUCCESS) continue;
            // Pad indexes have no gaps, unlike XInput users: if only user 2 is connected, it
            // becomes pad 0 with XInputUser 2.
            PAD_STATE& pad = s.Pads[s.PadCount];
            Memory_Fill(&pad, 0, sizeof pad);
            pad.XInputUser = static_cast<int>(user);
            pad.DeadZone = INPUT_DEAD_ZONE_DEFAULT;
            pad.LastTick = -1;
            ClearJoystickState(pad.State);
            for (PAD_MOTOR& motor : pad.Motor) motor.Power = INPUT_MOTOR_POWER_MAX;
            CopyName(pad.InstanceName, kXInputPadName);
            CopyName(pad.ProductName, kXInputPadName);
            Log_Printf(u"ジョイパッドナンバー %d は Xbox360 Controller です", s.PadCount);
            ++s.PadCount;
        }
    }
    // The callback runs inside EnumDevices and appends to the same array, so DirectInput pads
    // follow the XInput pads.
    if (s.DirectInput8 != 0)
        static_cast<IDirectInput8W*>(s.DirectInput)
            ->EnumDevices(DI8DEVCLASS_GAMECTRL, &Input_Platform_EnumPadCallback, nullptr, DIEDFL_ATTACHEDONLY);
    else
        static_cast<IDirectInput7W*>(s.DirectInput)
            ->EnumDevices(DIDEVTYPE_JOYSTICK, &Input_Platform_EnumPadCallback, nullptr, DIEDFL_ATTACHEDONLY);
    return 0;
}

// Adds one enumerated device as a pad. A pad becomes part of the list only when PadCount is raised
// at the end; every earlier exit releases the device, if one was made, and leaves the slot to the
// next one. A device that cannot be used does not end the enumeration.
BOOL CALLBACK Input_Platform_EnumPadCallback(LPCDIDEVICEINSTANCEW instance, LPVOID)
{
    INPUT_STATE& s = State();
    if (instance == nullptr) return DIENUM_CONTINUE;
    if (s.PadCount >= INPUT_PAD_MAX) return DIENUM_STOP;
    IUnknown* device = CreateDevice(instance->guidInstance);
    if (device == nullptr) {
        Log_WriteTextUtf16(u"入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    DIDEVICEINSTANCEW info{};
    info.dwSize = sizeof info;
    WithDevice(device, [&](auto* d) { return d->GetDeviceInfo(&info); });
    bool xinputPads = false;
    for (int i = 0; i < s.PadCount; ++i) xinputPads = xinputPads || s.Pads[i].XInputUser >= 0;
    // Such a controller is already in the list through XInput, and without this it would appear
    // twice. When no XInput pad was registered, the device is kept as an ordinary DirectInput pad.
    if (xinputPads && Contains(info.tszInstanceName, u"XBOX 360 For Windows")) {
        device->Release();
        return DIENUM_CONTINUE;
    }

    PAD_STATE& pad = s.Pads[s.PadCount];
    Memory_Fill(&pad, 0, sizeof pad);
    pad.XInputUser = -1;
    pad.LastTick = -1;
    Log_WriteTextUtf16(u"入力装置を見つけました\n");
    CopyName(pad.InstanceName, info.tszInstanceName);
    CopyName(pad.ProductName, info.tszProductName);
    Log_IndentInc();
    Log_Printf(u"Device Instance Name : %s", pad.InstanceName);
    Log_Printf(u"Device Product Name  : %s", pad.ProductName);
    Log_IndentDec();

    if (FAILED(WithDevice(device, [](auto* d) { return d->SetDataFormat(&c_dfDIJoystick); }))) {
        device->Release();
        Log_WriteTextUtf16(u"ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    if (FAILED(WithDevice(device, [](auto* d) { return d->SetCooperativeLevel(MainWindow(), kLevelPad); })))
        Log_WriteTextUtf16(u"ジョイパッドデバイスの協調レベルの設定に失敗しました\n");

    for (int axis = 0; axis < 6; ++axis) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof range;
        range.diph.dwHeaderSize = sizeof range.diph;
        // The axis is named by its offset in the data format, so the format has to be set before
        // this loop. Axes beyond X and Y may fail without a log entry.
        range.diph.dwObj = kPadAxisOffsets[axis];
        range.diph.dwHow = DIPH_BYOFFSET;
        range.lMin = -1000;
        range.lMax = 1000;
        if (FAILED(WithDevice(device, [&](auto* d) { return d->SetProperty(DIPROP_RANGE, &range.diph); }))) {
            if (axis == 0) Log_WriteTextUtf16(u"ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
            if (axis == 1) Log_WriteTextUtf16(u"ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
        }
    }
    // For a DirectInput pad this only records the setting; the device applies the zone set in the
    // loop below.
    pad.DeadZone = INPUT_DEAD_ZONE_DEFAULT;
    for (int axis = 0; axis < 6; ++axis) {
        DIPROPDWORD zone{};
        zone.diph.dwSize = sizeof zone;
        zone.diph.dwHeaderSize = sizeof zone.diph;
        zone.diph.dwObj = kPadAxisOffsets[axis];
        zone.diph.dwHow = DIPH_BYOFFSET;
        zone.dwData = kDeviceDeadZone;
        if (FAILED(WithDevice(device, [&](auto* d) { return d->SetProperty(DIPROP_DEADZONE, &zone.diph); }))) {
            if (axis == 0) Log_WriteTextUtf16(u"ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
            if (axis == 1) Log_WriteTextUtf16(u"ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
        }
    }

    if (s.Settings.NoForceFeedback == 0) {
        DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
        LONG direction[2] = {0, 0};
        // Times are in microseconds: the sine rises from level 0 over half a second and repeats
        // every 1.5 seconds.
        DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
        DIPERIODIC periodic{10000, 0, 0, 1500000};
        DIEFFECT sine{};
        sine.dwSize = sizeof sine;
        sine.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
        sine.dwDuration = INFINITE;
        sine.dwGain = DI_FFNOMINALMAX;
        sine.dwTriggerButton = DIEB_NOTRIGGER;
        sine.cAxes = 2;
        sine.rgdwAxes = axes;
        sine.rglDirection = direction;
        sine.lpEnvelope = &envelope;
        sine.cbTypeSpecificParams = sizeof periodic;
        sine.lpvTypeSpecificParams = &periodic;
        // If creation fails the effect stays null, and Input_PadHasMotor then reports that this
        // pad has no motor 1.
        WithDevice(device, [&](auto* d) { return d->CreateEffect(GUID_Sine, &sine, &pad.Motor[1].Effect, nullptr); });

        DICONSTANTFORCE constant{10000};
        // The copy keeps the sine's axes, direction, gain and endless duration; only the
        // coordinate type, envelope and force data are replaced.
        DIEFFECT force = sine;
        force.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        force.lpEnvelope = nullptr;
        force.cbTypeSpecificParams = sizeof constant;
        force.lpvTypeSpecificParams = &constant;
        if (FAILED(WithDevice(device, [&](auto* d) {
                return d->CreateEffect(GUID_ConstantForce, &force, &pad.Motor[0].Effect, nullptr);
            })))
            Log_WriteTextUtf16(u"周期的エフェクトの作成に失敗しました。\n");
    }
    for (PAD_MOTOR& motor : pad.Motor) {
        motor.Active = 0;
        motor.Power = INPUT_MOTOR_POWER_MAX;
    }

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notified = WithDevice(device, [&](auto* d) { return d->SetEventNotification(event); });
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        Log_WriteTextUtf16(u"ジョイパッドイベントのセットアップが失敗しました\n");
        // The pad is not counted, so nothing would release its device, effects and event later.
        pad.Device = device;
        pad.Event = event;
        ReleasePadDevice(pad);
        Memory_Fill(&pad, 0, sizeof pad);
        return DIENUM_CONTINUE;
    }
    // The result is ignored: with foreground access this fails while the window is inactive, and
    // UpdateDirectInputPad acquires the device when it is read.
    WithDevice(device, [](auto* d) { return d->Acquire(); });
    pad.Device = device;
    pad.Event = event;
    ClearJoystickState(pad.State);
    ++s.PadCount;
    Log_WriteTextUtf16(u"ジョイパッドの追加は正常に終了しました\n");
    return s.PadCount < INPUT_PAD_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

int Input_Platform_ReleasePads()
{
    INPUT_STATE& s = State();
    for (int i = 0; i < s.PadCount && i < INPUT_PAD_MAX; ++i) {
        PAD_STATE& pad = s.Pads[i];
        // A held XInput rumble would outlast the library.
        if (pad.XInputUser >= 0 && s.XInputSetStateFunc != nullptr &&
            (pad.Motor[0].AppliedPower != 0 || pad.Motor[1].AppliedPower != 0)) {
            XINPUT_VIBRATION off{};
            // Needs the XInput library still loaded, which is why Input_Platform_Terminate
            // releases the pads before calling ReleaseXInput.
            s.XInputSetStateFunc(static_cast<DWORD>(pad.XInputUser), &off);
        }
        ReleasePadDevice(pad);
    }
    Memory_Fill(s.Pads, 0, sizeof s.Pads);
    s.PadCount = 0;
    return 0;
}

int Input_Platform_Terminate()
{
    INPUT_STATE& s = State();
    // Also reached after a failed bring-up. The object exists by then, so whatever had been made
    // is released below; each part is tested for null because some may be absent.
    if (s.DirectInput == nullptr) return 0;
    // The sign must be caught before the Release further down, which would call through an address
    // that is not an object.
    if (s.DirectInput == INPUT_WINMM_SIGN) {
        Log_WriteTextUtf16(u"入力関連の終了処理... 完了\n");
        s.PadCount = 0;
        s.DirectInput = nullptr;
        return 0;
    }
    Log_WriteTextUtf16(u"DirectInput 関連の終了処理... 完了\n");
    Input_Platform_ReleasePads();
    if (s.KeyboardDevice != nullptr) {
        WithDevice(s.KeyboardDevice, [](auto* d) {
            d->SetEventNotification(nullptr);
            return d->Unacquire();
        });
        s.KeyboardDevice->Release();
        s.KeyboardDevice = nullptr;
    }
    if (s.KeyboardEvent != nullptr) {
        CloseHandle(s.KeyboardEvent);
        s.KeyboardEvent = nullptr;
    }
    if (s.MouseDevice != nullptr) {
        WithDevice(s.MouseDevice, [](auto* d) { return d->Unacquire(); });
        s.MouseDevice->Release();
        s.MouseDevice = nullptr;
    }
    s.DirectInput->Release();
    s.DirectInput = nullptr;
    // Cleared only after the last device call, as WithDevice picks the interface by this flag.
    s.DirectInput8 = 0;
    ReleaseXInput();
    return 0;
}

// ---- Reads --------------------------------------------------------------------------------------

int Input_Platform_UpdateKeyboard(int pumpFlag)
{
    INPUT_STATE& s = State();
    const int now = Now();
    // Any one of these conditions takes the keyboard from Windows' own key state; the DirectInput
    // device is read only when none holds. The last one keeps newer systems off DirectInput unless
    // the mouse setting asks for it.
    const bool platformPath = !DirectInputUp() || s.Settings.KeyboardWithoutDirectInput != 0 ||
                              s.KeyboardDevice == nullptr ||
                              (s.Settings.DirectInputMouseAlways == 0 && g_Window.Settings.OsCode >= kOsVista);
    if (platformPath) {
        // GetKeyboardState describes the calling thread's own input queue, so a call from another
        // thread would not see the window's keys.
        if (System_IsMainThread() == 0 || now == s.KeyboardLastTick) return 0;
        s.KeyboardLastTick = now;
        // The key state follows the messages already taken from the queue, so pumping first brings
        // it up to date. The message pump passes 0 to avoid pumping inside itself.
        if (pumpFlag != 0 && System_ProcessMessages() != 0) return 0;
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        Memory_Fill(s.KeyTable, 0, sizeof s.KeyTable);
        // A virtual key may have several rows: 0x0D sets both 0x1C and 0x9C. The whole byte is
        // copied, toggle bit included, so readers must test bit 7, as KeyDown does. The 0xFFFF row
        // ends the walk.
        for (const VK_KEYCODE_ENTRY* e = VK_KEYCODE_TABLE; e->VirtualKey != 0xFFFF; ++e)
            s.KeyTable[e->KeyCode & 0xFF] = keys[e->VirtualKey & 0xFF];
        s.MouseLeft = keys[VK_LBUTTON] >> 7;
        s.MouseRight = keys[VK_RBUTTON] >> 7;
        s.MouseMiddle = keys[VK_MBUTTON] >> 7;
        // Tells Input_Platform_GetMouseButtons that the three button fields hold a real snapshot.
        s.MouseButtonsValid = 1;
        return 1;
    }
    const bool signalled = Signalled(s.KeyboardEvent);
    // A signalled event means something changed since the last read, so a second read within the
    // same millisecond is allowed.
    if (now == s.KeyboardLastTick && !signalled) return 0;
    if (pumpFlag != 0) System_ProcessMessages();
    // Checked again because the pump may have shut input down and released the device.
    if (s.KeyboardDevice == nullptr) return 0;
    const auto read = [&](auto* d) { return d->GetDeviceState(sizeof s.KeyTable, s.KeyTable); };
    if (FAILED(WithDevice(s.KeyboardDevice, read))) {
        WithDevice(s.KeyboardDevice, [](auto* d) { return d->Acquire(); });
        // Leaving before the tick is stored and the event reset lets the next call try again at
        // once.
        if (FAILED(WithDevice(s.KeyboardDevice, read))) return 0;
    }
    s.KeyboardLastTick = now;
    if (signalled) ResetEvent(s.KeyboardEvent);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // Right shift is taken from Windows rather than from the device, replacing what the read put
    // at this code.
    s.KeyTable[0x36] = keys[VK_RSHIFT];
    return 1;
}

int Input_Platform_UpdatePad(int index)
{
    INPUT_STATE& s = State();
    if (index < 0 || index >= INPUT_PAD_MAX || index >= s.PadCount) return 0;
    PAD_STATE& pad = s.Pads[index];
    const int now = Now();
    // Tested first: multimedia pads have neither an XInput user nor a device and would otherwise
    // fall through without being read.
    if (s.DirectInput == INPUT_WINMM_SIGN) {
        if (now == pad.LastTick) return 0;
        pad.LastTick = now;
        UpdateWinmmPad(index, pad);
        return 0;
    }
    if (pad.XInputUser >= 0) {
        if (now == pad.LastTick) return 0;
        pad.LastTick = now;
        UpdateXInputPad(pad);
        return 0;
    }
    if (pad.Device == nullptr) return 0;
    const bool signalled = Signalled(pad.Event);
    if (now == pad.LastTick && !signalled) return 0;
    // Stored before the read because that read may pump messages; a nested query in the same
    // millisecond then returns early unless the event is signalled.
    pad.LastTick = now;
    return UpdateDirectInputPad(pad, signalled);
}

int Input_IsDirectInputMouseUsed()
{
    const INPUT_STATE& s = State();
    return DirectInputUp() && s.MouseDevice != nullptr &&
                   (s.Settings.DirectInputMouseAlways != 0 || g_Window.Settings.OsCode < kOsVista)
               ? 1
               : 0;
}

int Input_Platform_GetMouseButtons()
{
    INPUT_STATE& s = State();
    if (Input_IsDirectInputMouseUsed() != 0) {
        const int bits = ReadDirectInputMouse();
        // A failed read answers no buttons, because -1 would have every button bit set.
        return bits < 0 ? 0 : bits;
    }
    Input_RefreshKeyboard(1);
    // Left is 1, right 2 and middle 4, so left and middle together give 5. The refresh may have
    // done nothing in this millisecond; the last snapshot is then used.
    if (s.MouseButtonsValid != 0) return s.MouseLeft | (s.MouseRight << 1) | (s.MouseMiddle << 2);
    // Reached when the platform path has not filled the button fields since bring-up, for instance
    // while the keyboard is read through DirectInput.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    return (keys[VK_LBUTTON] >> 7) | ((keys[VK_RBUTTON] >> 7) << 1) | ((keys[VK_MBUTTON] >> 7) << 2);
}

int Input_Platform_GetWheelNotches(int reset)
{
    INPUT_STATE& s = State();
    if (s.MouseDevice != nullptr && DirectInputUp()) ReadDirectInputMouse();
    const int notches = s.WheelAccumulator / 120;
    // Only whole notches are taken out: 250 returns 2 and leaves 10, and -130 returns -1 and
    // leaves -10. Without a reset the same notches are reported again.
    if (reset != 0) s.WheelAccumulator %= 120;
    return notches;
}

// ---- Vibration and activation -------------------------------------------------------------------

int Input_Platform_UpdateVibration()
{
    INPUT_STATE& s = State();
    if (!DirectInputUp()) return 0;
    const bool active = Window_IsActive() != 0;
    for (int i = 0; i < s.PadCount && i < INPUT_PAD_MAX; ++i) {
        PAD_STATE& pad = s.Pads[i];
        if (pad.XInputUser >= 0) {
            if (s.XInputSetStateFunc == nullptr) continue;
            PAD_MOTOR* m = pad.Motor;
            if (active) {
                const int low = m[0].Active != 0 ? m[0].Power : 0;
                const int high = m[1].Active != 0 ? m[1].Power : 0;
                // One call sets both motors, so a change in either sends both speeds.
                if (low != m[0].AppliedPower || high != m[1].AppliedPower) {
                    // Scales 0-10000 to 0-65535: 5000 becomes 32767. The largest product,
                    // 655350000, fits in an int.
                    XINPUT_VIBRATION speeds{static_cast<WORD>(low * 65535 / INPUT_MOTOR_POWER_MAX),
                                            static_cast<WORD>(high * 65535 / INPUT_MOTOR_POWER_MAX)};
                    s.XInputSetStateFunc(static_cast<DWORD>(pad.XInputUser), &speeds);
                }
                m[0].AppliedPower = low;
                m[0].AppliedActive = low > 0 ? 1 : 0;
                m[1].AppliedPower = high;
                m[1].AppliedActive = high > 0 ? 1 : 0;
            } else if (m[0].AppliedPower != 0 || m[1].AppliedPower != 0 || m[0].AppliedActive != 0 ||
                       m[1].AppliedActive != 0) {
                XINPUT_VIBRATION off{};
                s.XInputSetStateFunc(static_cast<DWORD>(pad.XInputUser), &off);
                // Only the applied values are cleared. The requested ones stay, so the difference
                // found when the window is active again restarts a motor whose time is not yet up.
                for (int k = 0; k < 2; ++k) m[k].AppliedPower = m[k].AppliedActive = 0;
            }
            continue;
        }
        for (PAD_MOTOR& m : pad.Motor) {
            if (m.Effect == nullptr) continue;
            if (!active) {
                if (m.AppliedActive != 0 || m.AppliedPower != 0) {
                    m.Effect->Stop();
                    SetMagnitude(m.Effect, 0);
                    m.AppliedActive = m.AppliedPower = 0;
                }
                continue;
            }
            const int requested = m.Active != 0 ? m.Power : 0;
            // Both power and running state have to match; a motor that should run but was not
            // started must not be skipped.
            if (requested == m.AppliedPower && (requested > 0) == (m.AppliedActive != 0)) continue;
            if (requested <= 0) {
                if (m.AppliedActive != 0) m.Effect->Stop();
                if (requested != m.AppliedPower) SetMagnitude(m.Effect, requested);
                m.AppliedActive = 0;
            } else if (m.AppliedActive != 0) {
                // The effect is already playing, so changing its strength is enough and avoids a
                // restart.
                SetMagnitude(m.Effect, requested);
            } else {
                SetMagnitude(m.Effect, requested);
                // Not started (the device not acquired yet): tried again on the next pass.
                if (FAILED(m.Effect->Start(INFINITE, 0))) continue;
                m.AppliedActive = 1;
            }
            m.AppliedPower = requested;
        }
    }
    return 0;
}

int Input_Platform_ReacquireDevices()
{
    INPUT_STATE& s = State();
    if (!DirectInputUp()) return 0;
    // While the window is active the pads are held exclusively, as force feedback needs; otherwise
    // shared background access lets them still be read.
    const DWORD level = Window_IsActive() != 0 ? kLevelPad : kLevelShared;
    for (int i = 0; i < s.PadCount && i < INPUT_PAD_MAX; ++i) {
        if (s.Pads[i].Device == nullptr) continue;
        WithDevice(s.Pads[i].Device, [&](auto* d) {
            // The cooperative level cannot be changed on an acquired device, so it is released
            // first and acquired again afterwards.
            d->Unacquire();
            d->SetCooperativeLevel(MainWindow(), level);
            return d->Acquire();
        });
    }
    if (s.KeyboardDevice != nullptr)
        WithDevice(s.KeyboardDevice, [](auto* d) {
            // The keyboard keeps its shared background level whatever the window does, so it only
            // needs to be acquired anew.
            d->Unacquire();
            return d->Acquire();
        });
    return 0;
}

}  // namespace ViRez
