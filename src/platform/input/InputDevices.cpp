// SDL's game controllers and joysticks read for DirectInput, XInput and the winmm joystick
// functions; rumble renewal; the virtual pads of the test interface.
#include "input/InputDevices.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "PlatformTest.h"
#include "core/HostSettings.h"

namespace platform {

namespace {

// SDL ends a rumble after at most this long; a held one is sent again before then.
constexpr Uint32 kRumbleMs = 0xFFFF;
// Leaves about 45 seconds of the running rumble as a margin: a device read at least that often
// after the 20 s mark never falls silent between renewals.
constexpr Uint32 kRumbleRenewMs = 20000;

// What is kept for one open device. With a controller set, the joystick is the controller's own
// handle and is not closed separately. The low and high values are the last strengths the device
// accepted, rumbleSent the tick at which they were sent; both at 0 means there is nothing to
// renew.
struct OpenPad {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr;
    // Tells "not asked yet" from "asked, has none", since haptic is null in both cases.
    bool hapticChecked = false;
    uint16_t low = 0, high = 0;
    Uint32 rumbleSent = 0;
};

// Guards the maps, slots and counters below. It must be recursive: DetachVirtualPad holds it while
// it calls RemovePadUser, which locks it again.
std::recursive_mutex& PadMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Keyed by SDL's instance id. A map keeps its elements in place when others are added, so a
// pointer from Open stays good until that entry is closed or erased.
std::map<int32_t, OpenPad>& OpenPads()
{
    static std::map<int32_t, OpenPad> pads;
    return pads;
}

// Set once the test interface attaches a virtual pad; from then on AttachedPads leaves out real
// devices, so that hardware on the test machine cannot shift the order.
std::atomic<bool> g_onlyVirtual{false};

constexpr int kUsers = 4;
// The instance id held by each XInput user, -1 for a free one.
std::array<int32_t, kUsers>& UserSlots()
{
    static std::array<int32_t, kUsers> slots{-1, -1, -1, -1};
    return slots;
}
bool g_started = false;
// Remembers a failed start, so that polling does not try SDL again on each call; cleared when the
// last user goes.
bool g_failed = false;
// What reads the pads: the DirectInput objects and devices alive, the loaded modules that read
// them (XInput, winmm) and the test interface's virtual pads. The last one to go ends SDL's pad
// subsystems.
int g_padUsers = 0;
// Set while the pad subsystems are up, given back when they end.
HostHints g_padHints;
int g_joystickEvents = SDL_ENABLE;
int g_controllerEvents = SDL_ENABLE;
bool g_haptic = false;

// An index is only a place in SDL's current list and moves when devices come and go, while the
// instance id stays with the device. Look the index up just before it is needed and do not store
// it. Gives -1 for a device no longer listed.
int DeviceIndexOf(int32_t id)
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// Haptics were opened from the joystick, so they go first. Closing the controller releases its
// joystick too, hence the else: closing both would release one handle twice. The reset clears the
// stale handles and the rumble state.
void ClosePad(OpenPad& pad)
{
    if (pad.haptic != nullptr) SDL_HapticClose(pad.haptic);
    if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    else if (pad.joystick != nullptr) SDL_JoystickClose(pad.joystick);
    pad = OpenPad{};
}

// The open record of an attached device (opened on first use), null when it is gone. Called
// with the pad mutex held.
OpenPad* Open(int32_t id)
{
    auto& pads = OpenPads();
    auto found = pads.find(id);
    if (found != pads.end()) {
        // A known id whose device is gone is closed and dropped here. No second lookup is needed,
        // because SDL gives a device that is plugged in again a new instance id.
        if (SDL_JoystickGetAttached(found->second.joystick)) return &found->second;
        ClosePad(found->second);
        pads.erase(found);
        return nullptr;
    }
    const int index = DeviceIndexOf(id);
    if (index < 0) return nullptr;
    OpenPad pad;
    if (SDL_IsGameController(index)) {
        pad.controller = SDL_GameControllerOpen(index);
        // The joystick is borrowed from the controller so that attachment, rumble and haptics can
        // use one handle for both kinds. If the controller failed to open, it stays null and the
        // check below ends the call.
        if (pad.controller != nullptr) pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
    } else {
        pad.joystick = SDL_JoystickOpen(index);
    }
    if (pad.joystick == nullptr) return nullptr;
    // OpenPad has no destructor that closes anything, so copying the local into the map simply
    // hands the handles over.
    return &(pads[id] = pad);
}

void Refresh() { SDL_JoystickUpdate(); }

// Runs from the read functions and SetPadRumble, not from a timer: a held rumble lasts only while
// the program keeps polling the pad.
void RenewRumble(OpenPad& pad)
{
    if (pad.low == 0 && pad.high == 0) return;
    const Uint32 now = SDL_GetTicks();
    // Unsigned subtraction stays right when the tick counter wraps: sent at 0xFFFFFF00 and now
    // 0x100 gives 512 ms.
    if (now - pad.rumbleSent < kRumbleRenewMs) return;
    SDL_JoystickRumble(pad.joystick, pad.low, pad.high, kRumbleMs);
    pad.rumbleSent = now;
}

int16_t Axis(SDL_GameController* c, SDL_GameControllerAxis axis) { return SDL_GameControllerGetAxis(c, axis); }

bool Button(SDL_GameController* c, SDL_GameControllerButton button)
{
    return SDL_GameControllerGetButton(c, button) != 0;
}

// Packs the four d-pad buttons as an SDL hat value, so that HatAngle serves both kinds of device.
// Up and right together give 1 | 2 = 3.
int DpadBits(SDL_GameController* c)
{
    return (Button(c, SDL_CONTROLLER_BUTTON_DPAD_UP) ? SDL_HAT_UP : 0) |
           (Button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ? SDL_HAT_RIGHT : 0) |
           (Button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) ? SDL_HAT_DOWN : 0) |
           (Button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ? SDL_HAT_LEFT : 0);
}

// XInput's button order as DirectInput and winmm number the buttons of such a pad.
const SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

}  // namespace

// Each reading function calls this first, so the subsystems start on first use. It takes and
// releases the mutex itself; callers lock again afterwards.
bool EnsureJoysticks()
{
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    if (g_started) return true;
    if (g_failed) return false;
    // The hint is set before the start so that it is in force when SDL brings the joysticks up; a
    // failed start gives it back at once.
    g_padHints.Set(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        g_padHints.Restore();
        g_failed = true;
        return false;
    }
    // The interfaces read the devices' state; nobody takes their events from SDL's queue (the
    // program's own setting comes back when the pads end).
    g_joystickEvents = SDL_JoystickEventState(SDL_QUERY);
    // Both states are read before either is switched off, so that RemovePadUser has the program's
    // values to restore.
    g_controllerEvents = SDL_GameControllerEventState(SDL_QUERY);
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    // Optional: rumble serves where haptics are missing.
    g_haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    g_started = true;
    return true;
}

void AddPadUser()
{
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    ++g_padUsers;
}

void RemovePadUser()
{
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    // The zero test comes first so that an unmatched call cannot take the count below zero; any
    // other call returns unless it was the last user.
    if (g_padUsers == 0 || --g_padUsers > 0) return;
    // Cleared even when nothing was started, so that the next user may try again after a failure.
    g_failed = false;
    if (!g_started) return;
    // Handles have to be closed while their subsystems still run. The slots are emptied too, since
    // the next start hands the users out anew.
    for (auto& entry : OpenPads()) ClosePad(entry.second);
    OpenPads().clear();
    UserSlots().fill(-1);
    SDL_JoystickEventState(g_joystickEvents);
    SDL_GameControllerEventState(g_controllerEvents);
    if (g_haptic) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    g_padHints.Restore();
    g_haptic = false;
    g_started = false;
}

void PadUsersOfModule(bool loaded)
{
    if (loaded) AddPadUser();
    else RemovePadUser();
}

// Lists devices without opening them. An empty list means either that no device is attached or
// that SDL could not start.
std::vector<PadInfo> AttachedPads()
{
    std::vector<PadInfo> pads;
    if (!EnsureJoysticks()) return pads;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    Refresh();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (g_onlyVirtual.load() && !SDL_JoystickIsVirtual(i)) continue;
        PadInfo info;
        info.id = SDL_JoystickGetDeviceInstanceID(i);
        info.controller = SDL_IsGameController(i) == SDL_TRUE;
        const char* name = SDL_JoystickNameForIndex(i);
        // A std::string must not be built from a null pointer, and SDL may have no name for a
        // device.
        info.name = name != nullptr ? name : "";
        pads.push_back(info);
    }
    return pads;
}

// Brings the slots up to date on each call, then answers for one user. Example: slots 7, 9, -1,
// -1; device 7 is unplugged and 12 appears. Slot 0 is freed and taken by 12, while 9 remains user
// 1.
int32_t ControllerOfUser(int user)
{
    if (user < 0 || user >= kUsers) return -1;
    const std::vector<PadInfo> pads = AttachedPads();
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    // A user keeps its controller while it is attached; a new one takes the lowest free user.
    auto& slots = UserSlots();
    // Departed devices are cleared before new ones are seated; otherwise a replacement would land
    // on a higher user, or on none when all four are taken.
    for (int32_t& slot : slots)
        if (slot >= 0 && std::none_of(pads.begin(), pads.end(), [&](const PadInfo& p) { return p.id == slot; }))
            slot = -1;
    for (const PadInfo& pad : pads) {
        // Plain joysticks never get a user, and a controller already seated must not take a second
        // slot.
        if (!pad.controller || std::find(slots.begin(), slots.end(), pad.id) != slots.end()) continue;
        auto free = std::find(slots.begin(), slots.end(), -1);
        // A fifth controller stays without a user until a slot comes free.
        if (free == slots.end()) break;
        *free = pad.id;
    }
    return slots[static_cast<size_t>(user)];
}

// Opens the device as a side effect, and a later read reuses that record.
bool PadAttached(int32_t id)
{
    if (!EnsureJoysticks()) return false;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    Refresh();
    return Open(id) != nullptr;
}

// Only the low four bits count. Up and right (3) give 4500; opposite directions such as up and
// down (5) match no case and read as centred.
int HatAngle(int bits)
{
    switch (bits & 0xF) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return -1;
    }
}

// On false the caller's reading is left as it was. On true it is wholly replaced: entries past the
// counts hold 0, and -1 for the points of view.
bool ReadPad(int32_t id, PadReading& reading)
{
    if (!EnsureJoysticks()) return false;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    // Updates SDL before Open, so that an unplugged device is noticed and the values read below
    // are current.
    Refresh();
    OpenPad* pad = Open(id);
    if (pad == nullptr) return false;
    RenewRumble(*pad);
    reading = PadReading{};
    if (SDL_GameController* c = pad->controller) {
        // Both triggers share one axis, so equal pulls cancel: left 20000 and right 5000 give
        // 15000, both fully pulled give 0.
        const int trigger = Axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) - Axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        reading.axis[0] = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
        reading.axis[1] = Axis(c, SDL_CONTROLLER_AXIS_LEFTY);
        reading.axis[2] = std::clamp(trigger, -32768, 32767);
        reading.axis[3] = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        reading.axis[4] = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        reading.axisCount = 5;
        reading.buttonCount = static_cast<int>(std::size(kControllerButtons));
        // Pressed is 0x80, DirectInput's high bit, which joyGetPosEx also tests.
        for (int i = 0; i < reading.buttonCount; ++i) reading.button[i] = Button(c, kControllerButtons[i]) ? 0x80 : 0;
        reading.pov[0] = HatAngle(DpadBits(c));
        reading.povCount = 1;
        return true;
    }
    SDL_Joystick* j = pad->joystick;
    // The limits here and below are the array sizes of PadReading; further axes, buttons and hats
    // of a device are dropped.
    reading.axisCount = std::min(SDL_JoystickNumAxes(j), 8);
    for (int i = 0; i < reading.axisCount; ++i) reading.axis[i] = SDL_JoystickGetAxis(j, i);
    reading.buttonCount = std::min(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < reading.buttonCount; ++i) reading.button[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    reading.povCount = std::min(SDL_JoystickNumHats(j), 4);
    for (int i = 0; i < reading.povCount; ++i) reading.pov[i] = HatAngle(SDL_JoystickGetHat(j, i));
    return true;
}

// Like ReadPad, but only for devices opened as game controllers; an attached plain joystick gives
// false.
bool ReadController(int32_t id, ControllerReading& reading)
{
    if (!EnsureJoysticks()) return false;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    Refresh();
    OpenPad* pad = Open(id);
    if (pad == nullptr || pad->controller == nullptr) return false;
    RenewRumble(*pad);
    SDL_GameController* c = pad->controller;
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kBits[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    reading = ControllerReading{};
    for (const auto& b : kBits)
        if (Button(c, b.button)) reading.buttons |= b.bit;
    // Triggers 0-32767 become 0-255; SDL's Y grows downwards, XInput's upwards.
    const auto trigger = [&](SDL_GameControllerAxis axis) {
        // Computed in int, where 32767 * 255 fits. A half-pulled trigger at 16384 gives 127, a
        // full one 255.
        return static_cast<uint8_t>(std::clamp<int>(Axis(c, axis), 0, 32767) * 255 / 32767);
    };
    const auto up = [&](SDL_GameControllerAxis axis) {
        // Negating -32768 gives 32768, which does not fit 16 bits; the clamp makes it 32767
        // instead of letting it wrap to full down.
        return static_cast<int16_t>(std::clamp(-static_cast<int>(Axis(c, axis)), -32768, 32767));
    };
    reading.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    reading.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    reading.thumbLX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    reading.thumbLY = up(SDL_CONTROLLER_AXIS_LEFTY);
    reading.thumbRX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    reading.thumbRY = up(SDL_CONTROLLER_AXIS_RIGHTY);
    return true;
}

bool PadCanRumble(int32_t id)
{
    if (!EnsureJoysticks()) return false;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    OpenPad* pad = Open(id);
    return pad != nullptr && SDL_JoystickHasRumble(pad->joystick) == SDL_TRUE;
}

bool SetPadRumble(int32_t id, uint16_t low, uint16_t high)
{
    if (!EnsureJoysticks()) return false;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    OpenPad* pad = Open(id);
    if (pad == nullptr) return false;
    // Unchanged strengths are not sent again, only renewed when due, so a program may call this
    // every frame. A fresh record holds 0 and 0, so a first call with both at zero sends nothing
    // and succeeds.
    if (low == pad->low && high == pad->high) {
        RenewRumble(*pad);
        return true;
    }
    // Zero strengths stop the motors. The record changes only after SDL accepts the call, so a
    // refused request is tried again when repeated.
    if (SDL_JoystickRumble(pad->joystick, low, high, low == 0 && high == 0 ? 0 : kRumbleMs) != 0) return false;
    pad->low = low;
    pad->high = high;
    pad->rumbleSent = SDL_GetTicks();
    return true;
}

// The handle belongs to the pad's record and is closed by ClosePad; callers must not close it, and
// it ends with the device or the last pad user.
SDL_Haptic* PadHaptic(int32_t id)
{
    if (!EnsureJoysticks()) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(PadMutex());
    OpenPad* pad = Open(id);
    if (pad == nullptr) return nullptr;
    if (!pad->hapticChecked) {
        // Set before the attempt, so that a device without usable haptics is asked once and then
        // answers null from the record.
        pad->hapticChecked = true;
        if (SDL_JoystickIsHaptic(pad->joystick) == SDL_TRUE) {
            pad->haptic = SDL_HapticOpenFromJoystick(pad->joystick);
            const unsigned int wanted = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE;
            // Both effects must be present, so the whole mask is compared: a device with sine
            // alone is closed again and reported as having none.
            if (pad->haptic != nullptr && (SDL_HapticQuery(pad->haptic) & wanted) != wanted) {
                SDL_HapticClose(pad->haptic);
                pad->haptic = nullptr;
            }
        }
    }
    return pad->haptic;
}

}  // namespace platform

// ---- Test interface -------------------------------------------------------------------------

namespace {

// SDL keeps the address of this object as the callback's data, so it must not move or die while
// the device is attached; the map therefore holds it by unique_ptr. The strengths are atomic
// because the callback writes them without taking the pad mutex.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    std::string name;
    std::atomic<int> low{0}, high{0};
};

std::map<int, std::unique_ptr<VirtualPad>>& VirtualPads()
{
    static std::map<int, std::unique_ptr<VirtualPad>> pads;
    return pads;
}
// Numbers are not reused, so one kept after a detach finds nothing rather than another pad.
int g_nextVirtualPad = 1;

// Stands in for the motors: it stores what SDL would send to a device, for VirtualPadRumble to
// read. Returning 0 tells SDL that the rumble was accepted.
int SDLCALL VirtualRumble(void* data, Uint16 low, Uint16 high)
{
    auto* pad = static_cast<VirtualPad*>(data);
    pad->low = low;
    pad->high = high;
    return 0;
}

VirtualPad* FindVirtual(int pad)
{
    auto found = VirtualPads().find(pad);
    return found == VirtualPads().end() ? nullptr : found->second.get();
}

}  // namespace

// Returns the number used by the other test functions, or -1 on failure. For a controller, the
// axes, buttons and hats arguments are ignored and SDL's full set is used.
int PlatformTest::AttachVirtualPad(bool controller, const std::string& name, int axes, int buttons, int hats,
                                   bool rumble)
{
    if (!platform::EnsureJoysticks()) return -1;
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    platform::g_onlyVirtual = true;
    auto pad = std::make_unique<VirtualPad>();
    pad->name = name;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    if (controller) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each axis: with 6 axes, (1 << 6) - 1 = 0x3F declares them all present. The
        // buttons follow the same pattern.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    } else {
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        // These limits exceed what ReadPad keeps: a pad made with 12 axes reads back 8.
        desc.naxes = static_cast<Uint16>(std::clamp(axes, 0, 16));
        desc.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 64));
        desc.nhats = static_cast<Uint16>(std::clamp(hats, 0, 8));
    }
    desc.name = pad->name.c_str();
    desc.userdata = pad.get();
    if (rumble) desc.Rumble = &VirtualRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    // The setters need an open handle, not an index. This one is the test's own, apart from the
    // handle Open may hold for the same device.
    pad->joystick = SDL_JoystickOpen(index);
    if (pad->joystick == nullptr) {
        // The device is taken away again before pad is freed on return, since SDL still points at
        // it.
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    const int number = g_nextVirtualPad++;
    VirtualPads()[number] = std::move(pad);
    // Counted only after success and matched by DetachVirtualPad, so the subsystems stay up while
    // a virtual pad exists.
    platform::AddPadUser();
    return number;
}

// False for an unknown pad or when SDL refuses the axis. The new value shows in readings after
// SDL's next update, which the read functions make themselves.
bool PlatformTest::SetVirtualPadAxis(int pad, int axis, int value)
{
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    VirtualPad* p = FindVirtual(pad);
    return p != nullptr &&
           SDL_JoystickSetVirtualAxis(p->joystick, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767))) == 0;
}

bool PlatformTest::SetVirtualPadButton(int pad, int button, bool down)
{
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    VirtualPad* p = FindVirtual(pad);
    return p != nullptr && SDL_JoystickSetVirtualButton(p->joystick, button, down ? 1 : 0) == 0;
}

// Takes the same bits as HatAngle, so 3 should read back as 4500.
bool PlatformTest::SetVirtualPadHat(int pad, int hat, int bits)
{
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    VirtualPad* p = FindVirtual(pad);
    return p != nullptr && SDL_JoystickSetVirtualHat(p->joystick, hat, static_cast<Uint8>(bits)) == 0;
}

bool PlatformTest::DetachVirtualPad(int pad)
{
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    auto found = VirtualPads().find(pad);
    if (found == VirtualPads().end()) return false;
    // The id comes from the handle, so it and the index are fetched before the handle is closed.
    const SDL_JoystickID id = SDL_JoystickInstanceID(found->second->joystick);
    const int index = platform::DeviceIndexOf(id);
    SDL_JoystickClose(found->second->joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_JoystickUpdate();
    // Erased only after SDL has let go of the device, because it frees the callback's data.
    // RemovePadUser follows last, as it may end the subsystems used above.
    VirtualPads().erase(found);
    platform::RemovePadUser();
    return true;
}

void PlatformTest::DetachAllVirtualPads()
{
    // The numbers are copied first: DetachVirtualPad erases from the map, which would invalidate
    // an iterator in use.
    std::vector<int> numbers;
    {
        std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
        for (const auto& entry : VirtualPads()) numbers.push_back(entry.first);
    }
    for (int number : numbers) DetachVirtualPad(number);
}

// Gives the strengths last sent to the pad, leaving low and high untouched when the number is
// unknown.
bool PlatformTest::VirtualPadRumble(int pad, int& low, int& high)
{
    std::lock_guard<std::recursive_mutex> lock(platform::PadMutex());
    VirtualPad* p = FindVirtual(pad);
    if (p == nullptr) return false;
    SDL_JoystickUpdate();  // lets a rumble whose time ran out end
    low = p->low;
    high = p->high;
    return true;
}
