// Keyboard, pad and mouse input: public queries, the key map, the pads' bit fields and the timers
// of pad vibration.
#include "input/VqInput.h"

#include <algorithm>

#include "input/VqInputWin.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"

namespace ViRez {

INPUT_STATE g_InputState;

namespace {

INPUT_STATE& State() { return g_InputState; }

// Pad 1's keys: (bit, key codes).
struct DEFAULT_KEY_ROW {
    int Bit;
    int Keys[2];
};
constexpr DEFAULT_KEY_ROW kDefaultKeys[] = {
    {0, {0x50, 0xD0}}, {1, {0x4B, 0xCB}}, {2, {0x4D, 0xCD}}, {3, {0x48, 0xC8}}, {4, {0x2C, 0}},
    {5, {0x2D, 0}},    {6, {0x2E, 0}},    {7, {0x1E, 0}},    {8, {0x1F, 0}},    {9, {0x20, 0}},
    {10, {0x10, 0}},   {11, {0x11, 0}},   {12, {0x01, 0}},   {13, {0x39, 0}},
};

void WaitIfInactive()
{
    if (Window_IsActive() == 0) Window_WaitWhileInactive();
}

// Brings input up for a query when it is down: true when it was up (the query then reads);
// false when the query answers the start's result instead (*result: 0, or -1 when input could not
// be started).
bool ReadyForQuery(int* result)
{
    if (State().Initialised != 0) return true;
    *result = Input_EnsureInitialized() == 0 ? 0 : -1;
    return false;
}

// The refresh of a query: pumping, under the guard.
void RefreshForQuery()
{
    INPUT_STATE& s = State();
    if (s.KeyboardRefreshGuard != 0) return;
    s.KeyboardRefreshGuard = 1;
    Input_Platform_UpdateKeyboard(1);
    s.KeyboardRefreshGuard = 0;
}

bool KeyDown(int keyCode) { return keyCode >= 0 && keyCode <= 0xFF && (State().KeyTable[keyCode] & 0x80) != 0; }

// A 1-based pad id (keyboard flag ignored) as a pad index, or -1.
int PadIndexOf(int padId)
{
    // Every negative id is as unknown as -1 (and INT_MIN has no id below it).
    const int n = std::max(padId & ~INPUT_KEYBOARD_FLAG, -1) - 1;
    return n >= 0 && n < State().PadCount && n < INPUT_PAD_MAX ? n : -1;
}

}  // namespace

// ---- Public queries ---------------------------------------------------------------------------

// A query that starts input answers the start's result instead of reading. A predicate or a bit
// field answers 0 (nothing pressed) also when the start failed: -1 there would read as every key
// and every button held.
int IsKeyPressed(int keyCode)
{
    WaitIfInactive();
    int started;
    if (!ReadyForQuery(&started)) return 0;
    RefreshForQuery();
    return KeyDown(keyCode) ? 1 : 0;
}

int GetAllKeyStates(uint8_t* buffer)
{
    if (buffer == nullptr) return -1;
    WaitIfInactive();
    int started;
    if (!ReadyForQuery(&started)) {
        // The caller's buffer reads as nothing pressed rather than as whatever it held.
        for (int i = 0; i < 256; ++i) buffer[i] = 0;
        return started;
    }
    RefreshForQuery();
    for (int i = 0; i < 256; ++i) buffer[i] = KeyDown(i) ? 1 : 0;
    return 0;
}

int GetPadInput(int padId)
{
    WaitIfInactive();
    int started;
    if (!ReadyForQuery(&started)) return 0;
    INPUT_STATE& s = State();
    const bool keyboard = (padId & INPUT_KEYBOARD_FLAG) != 0;
    // Every negative id is as unknown as -1 (and INT_MIN has no id below it).
    const int n = std::max(padId & ~INPUT_KEYBOARD_FLAG, -1) - 1;
    if (s.PadCount > 0 && !keyboard && (n < -1 || n >= s.PadCount)) return 0;

    int bits = 0;
    if (n >= 0 && n < s.PadCount && n < INPUT_PAD_MAX) {
        Input_Platform_UpdatePad(n);
        const PAD_JOYSTICK_STATE& j = s.Pads[n].State;
        if (j.X < 0) bits |= 0x2;
        if (j.X > 0) bits |= 0x4;
        if (j.Y < 0) bits |= 0x8;
        if (j.Y > 0) bits |= 0x1;
        for (int k = 0; k < 24; ++k)
            if (j.Button[k] & 0x80) bits |= 1 << (k + 4);
    }
    if (keyboard) {
        RefreshForQuery();
        const int row = n > 0 ? n : 0;
        // Rows past the last pad have no keys.
        if (row < INPUT_PAD_MAX) {
            for (int bit = 0; bit < INPUT_PAD_BITS; ++bit)
                for (int slot = 0; slot < INPUT_KEYS_PER_BIT; ++slot) {
                    const int key = s.KeyMap.Keys[row][bit][slot];
                    if (key > 0 && KeyDown(key)) {
                        bits |= static_cast<int>(1u << bit);
                        break;
                    }
                }
        }
    }
    return bits;
}

int GetPadCount()
{
    WaitIfInactive();
    int started;
    if (!ReadyForQuery(&started)) return started;
    return State().PadCount;
}

int GetMouseButtons()
{
    int started;
    if (!ReadyForQuery(&started)) return 0;
    return Input_Platform_GetMouseButtons();
}

// ---- Module -------------------------------------------------------------------------------------

int Input_Initialize()
{
    INPUT_STATE& s = State();
    if (s.Initialised != 0) return 0;
    s.Initialised = 1;
    if (Input_Platform_Initialize() != 0) {
        s.Initialised = 0;
        return -1;
    }
    return 0;
}

int Input_Terminate()
{
    INPUT_STATE& s = State();
    if (s.Initialised == 0) return 0;
    const int result = Input_Platform_Terminate();
    s.Initialised = 0;
    return result != 0 ? -1 : 0;
}

int Input_EnsureInitialized()
{
    if (State().Initialised != 0) return 0;
    if (Window_IsClosePosted() != 0) return -1;
    return Input_Initialize();
}

int Input_RefreshKeyboard(int pumpFlag)
{
    INPUT_STATE& s = State();
    if (s.Initialised == 0 || s.KeyboardRefreshGuard != 0) return 0;
    s.KeyboardRefreshGuard = 1;
    Input_Platform_UpdateKeyboard(pumpFlag);
    s.KeyboardRefreshGuard = 0;
    return 0;
}

int Input_InitializePads()
{
    if (State().Initialised == 0) return 0;
    if (Input_Platform_InitializePads() != 0) return -1;
    Log_WriteTextUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int Input_ReleasePads()
{
    if (State().Initialised == 0) return 0;
    return Input_Platform_ReleasePads();
}

void Input_FillDefaultKeyMap()
{
    INPUT_STATE& s = State();
    if (s.KeyMapInitialised != 0) return;
    for (auto& pad : s.KeyMap.Keys)
        for (auto& bit : pad) {
            bit[0] = -1;
            bit[1] = -1;
            bit[2] = 0;
            bit[3] = 0;
        }
    for (const DEFAULT_KEY_ROW& row : kDefaultKeys) {
        s.KeyMap.Keys[0][row.Bit][0] = row.Keys[0];
        s.KeyMap.Keys[0][row.Bit][1] = row.Keys[1] != 0 ? row.Keys[1] : -1;
    }
    s.KeyMapInitialised = 1;
}

int Input_PadHasMotor(int pad, int motor)
{
    const INPUT_STATE& s = State();
    if (pad < 0 || pad >= s.PadCount || pad >= INPUT_PAD_MAX || motor < 0 || motor > 1) return 0;
    const PAD_STATE& p = s.Pads[pad];
    if (p.XInputUser >= 0) return 1;
    return p.Device != nullptr && p.Motor[motor].Effect != nullptr ? 1 : 0;
}

int Input_UpdateVibrationTimers()
{
    INPUT_STATE& s = State();
    if (s.Initialised == 0) return 0;
    const int now = System_GetTimeMs();
    for (int pad = 0; pad < s.PadCount && pad < INPUT_PAD_MAX; ++pad)
        for (int motor = 0; motor < 2; ++motor) {
            if (Input_PadHasMotor(pad, motor) == 0) continue;
            PAD_MOTOR& m = s.Pads[pad].Motor[motor];
            if (m.Active == 0 || m.Duration < 0) continue;
            if (now != m.LastTick) {
                if (now < m.LastTick) m.LastTick = now;
                m.Elapsed += now - m.LastTick;
                m.LastTick = now;
            }
            if (m.Elapsed >= m.Duration) Input_StopPadVibration(pad + 1, motor);
        }
    Input_Platform_UpdateVibration();
    return 0;
}

int Input_ApplyVibration()
{
    if (State().Initialised == 0) return 0;
    return Input_Platform_UpdateVibration();
}

int Input_StopPadVibration(int padId, int motor)
{
    const int pad = PadIndexOf(padId);
    if (pad < 0 || motor > 1) return 0;
    bool changed = false;
    for (int m = motor < 0 ? 0 : motor; m <= (motor < 0 ? 1 : motor); ++m) {
        if (Input_PadHasMotor(pad, m) == 0) continue;
        PAD_MOTOR& record = State().Pads[pad].Motor[m];
        if (record.Active == 0) continue;
        record.Active = 0;
        record.Power = INPUT_MOTOR_POWER_MAX;
        changed = true;
    }
    if (changed) Input_ApplyVibration();
    return 0;
}

int Input_StartPadVibration(int padId, int motor, int power, int durationMs)
{
    const int pad = PadIndexOf(padId);
    if (pad < 0 || Input_PadHasMotor(pad, motor) == 0) return -1;
    PAD_MOTOR& m = State().Pads[pad].Motor[motor];
    m.Active = 1;
    m.Power = power < 0 ? 0 : power > INPUT_MOTOR_POWER_MAX ? INPUT_MOTOR_POWER_MAX : power;
    m.Duration = durationMs < 0 ? -1 : durationMs;
    m.Elapsed = 0;
    m.LastTick = System_GetTimeMs();
    Input_ApplyVibration();
    return 0;
}

}  // namespace ViRez
