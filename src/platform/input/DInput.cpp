// DirectInput 8: the object (COM class and DirectInput8Create), the system keyboard and mouse
// over the display's key and cursor state, game controllers and joysticks over SDL, and force
// feedback effects over SDL haptics or rumble.
#include "PlatformDInput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "PlatformUser32.h"
#include "core/DisplayFeed.h"
#include "core/PlatformKeys.h"
#include "core/PlatformText.h"
#include "input/InputDevices.h"
#include "core/ComClasses.h"

namespace {

// ---- Standard data formats --------------------------------------------------------------------

constexpr DWORD kAnyAxis = DIDFT_AXIS | DIDFT_ANYINSTANCE;
constexpr DWORD kAnyButton = DIDFT_BUTTON | DIDFT_ANYINSTANCE;
constexpr DWORD kAnyPov = DIDFT_POV | DIDFT_ANYINSTANCE;

// Object i sits at byte offset i and carries instance number i, so a key's DIK code is also its
// index into the 256-byte state that Device::Read fills.
struct KeyboardObjects {
    DIOBJECTDATAFORMAT objects[256];
    KeyboardObjects()
    {
        for (DWORD i = 0; i < 256; ++i)
            objects[i] = DIOBJECTDATAFORMAT{&GUID_Key, i, DIDFT_BUTTON | DIDFT_OPTIONAL | DIDFT_MAKEINSTANCE(i), 0};
    }
};
KeyboardObjects g_keyboardObjects;

// Three 4-byte axes at offsets 0, 4 and 8, then eight button bytes at 12 to 19: 20 bytes, the
// layout of DIMOUSESTATE2. X, Y and the first two buttons lack DIDFT_OPTIONAL, which marks them as
// required objects.
DIOBJECTDATAFORMAT g_mouseObjects[] = {
    {&GUID_XAxis, 0, kAnyAxis, 0},
    {&GUID_YAxis, 4, kAnyAxis, 0},
    {&GUID_ZAxis, 8, kAnyAxis | DIDFT_OPTIONAL, 0},
    {nullptr, 12, kAnyButton, 0},
    {nullptr, 13, kAnyButton, 0},
    {nullptr, 14, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 15, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 16, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 17, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 18, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 19, kAnyButton | DIDFT_OPTIONAL, 0},
};

// The object table of DIJOYSTATE: 6 axes + 2 sliders + 4 POVs + 32 buttons = 44 entries. The array
// size and the object count in c_dfDIJoystick both have to follow if a loop here changes.
struct JoystickObjects {
    DIOBJECTDATAFORMAT objects[44];
    JoystickObjects()
    {
        const GUID* axes[] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
        int n = 0;
        // Axis i lies at offset i * 4, so Rz, the sixth, is at 20. Device::AxisOfOffset reverses
        // this step, and axes_ uses the same numbering.
        for (DWORD i = 0; i < 6; ++i) objects[n++] = {axes[i], i * 4, kAnyAxis | DIDFT_OPTIONAL, 0};
        for (DWORD i = 0; i < 2; ++i) objects[n++] = {&GUID_Slider, DIJOFS_SLIDER(i), kAnyAxis | DIDFT_OPTIONAL, 0};
        for (DWORD i = 0; i < 4; ++i) objects[n++] = {&GUID_POV, DIJOFS_POV(i), kAnyPov | DIDFT_OPTIONAL, 0};
        for (DWORD i = 0; i < 32; ++i) objects[n++] = {nullptr, DIJOFS_BUTTON(i), kAnyButton | DIDFT_OPTIONAL, 0};
    }
};
JoystickObjects g_joystickObjects;

}  // namespace

// SetDataFormat compares the data size and object count of these three formats with the caller's,
// and GetDeviceState demands a buffer of exactly the data size, so both numbers must agree with
// what Device::Read produces.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT),     sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256,
                                     g_keyboardObjects.objects};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT),  sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                   sizeof(DIMOUSESTATE2), std::size(g_mouseObjects),  g_mouseObjects};
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE), 44, g_joystickObjects.objects};

namespace {

// One reading as raw bytes in the layout of the device kind's standard format. That lets
// GetDeviceState copy it straight out and SignalIfChanged compare two readings without knowing the
// kind.
struct DeviceSnapshot {
    std::vector<uint8_t> bytes;
};

class Device;
// Devices alive, for the change check after each pump of the display's events.
std::vector<Device*>& LiveDevices()
{
    // The pointers are not owning: a device adds itself in its constructor and takes itself out in
    // its last Release, both under DeviceMutex.
    static std::vector<Device*> devices;
    return devices;
}
// Declared ahead because DirectInput::Initialize installs it as the pump hook, while its body
// needs the complete Device class.
void CheckDeviceChanges();

// The name a game controller enumerates under, as an Xbox 360 pad does.
constexpr char16_t kControllerName[] = u"Controller (XBOX 360 For Windows)";

// QueryInterface of an object that offers IUnknown and one interface.
template <class Interface> HRESULT QueryOne(Interface* self, REFIID offered, REFIID iid, void** object)
{
    // The result pointer is written on both later paths, so a null one has to be turned away
    // first.
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, offered)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = self;
    // The caller receives its own reference, to be given back with Release.
    self->AddRef();
    return S_OK;
}

// One lock for the devices and their effects together. It is recursive because methods that hold
// it call others that take it again: CreateEffect calls SetParameters, and CheckDeviceChanges
// calls SignalIfChanged.
std::recursive_mutex& DeviceMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// A pad's instance GUID carries SDL's instance id.
constexpr uint8_t kPadGuidTail[8] = {'V', 'q', 'P', 'a', 'd', 'I', 'd', 0};

// The id goes into Data1 and the other fields are fixed marks: pad 3 gets Data1 = 3. The cast to
// unsigned keeps the bits, so PadFromGuid restores the same number.
GUID PadGuid(int32_t id)
{
    GUID guid{static_cast<uint32_t>(id), 0x5649, 0x5244, {}};
    std::memcpy(guid.Data4, kPadGuidTail, 8);
    return guid;
}

// Accepts a GUID when all the fixed marks match, and leaves id untouched otherwise. It says
// nothing about whether the pad is still attached; callers ask PadAttached for that.
bool PadFromGuid(REFGUID guid, int32_t& id)
{
    if (guid.Data2 != 0x5649 || guid.Data3 != 0x5244 || std::memcmp(guid.Data4, kPadGuidTail, 8) != 0) return false;
    id = static_cast<int32_t>(guid.Data1);
    return true;
}

bool Disabled() { return PlatformTest::IsModuleDisabled("dinput8.dll"); }

// Climbs until GetParent gives null, so a child window resolves to the window that can be compared
// with the foreground one.
HWND TopLevel(HWND window)
{
    while (HWND parent = GetParent(window)) window = parent;
    return window;
}

// Also false for an id that is no longer attached, so a false answer doesn't prove the pad is a
// plain joystick.
bool IsController(int32_t id)
{
    for (const platform::PadInfo& pad : platform::AttachedPads())
        if (pad.id == id) return pad.controller;
    return false;
}

void FillInstance(DIDEVICEINSTANCEW& instance, const platform::PadInfo& pad)
{
    // The caller's dwSize is kept across the memset, which would otherwise clear it. EnumDevices
    // depends on this because it sets the size once and refills the same record.
    const DWORD size = instance.dwSize;
    std::memset(&instance, 0, sizeof instance);
    instance.dwSize = size;
    instance.guidInstance = PadGuid(pad.id);
    instance.guidProduct = instance.guidInstance;
    // A different Data2 sets the product GUID apart from the instance GUID. PadFromGuid rejects
    // it, so a device can't be opened by its product GUID.
    instance.guidProduct.Data2 = 0x5650;
    instance.dwDevType = pad.controller ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
    // Controllers share one fixed name whatever SDL calls them; other joysticks keep SDL's name,
    // converted from UTF-8.
    std::u16string name = pad.controller ? std::u16string(kControllerName) : platform::Utf8ToUtf16(pad.name);
    // Leaves room for the terminator, which the copies below include through size() + 1.
    if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
    std::memcpy(instance.tszInstanceName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    std::memcpy(instance.tszProductName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
}

// The keyboard and mouse counterpart of FillInstance, with one GUID for both instance and product.
// The name must fit the record's name array together with its terminator.
void FillSystemInstance(DIDEVICEINSTANCEW& instance, REFGUID guid, DWORD type, const char16_t* name)
{
    const DWORD size = instance.dwSize;
    std::memset(&instance, 0, sizeof instance);
    instance.dwSize = size;
    instance.guidInstance = guid;
    instance.guidProduct = guid;
    instance.dwDevType = type;
    std::memcpy(instance.tszInstanceName, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
    std::memcpy(instance.tszProductName, instance.tszInstanceName, sizeof instance.tszInstanceName);
}

// ---- Devices ----------------------------------------------------------------------------------

enum class Kind { Keyboard, Mouse, Pad };

class Effect;

// A keyboard, mouse or pad, told apart by kind_. A data format has to be set before Acquire, and
// the format, cooperative level, event and buffer size can't change while the device is acquired.
// State is taken on demand by Read, for the caller in GetDeviceState and for the event in
// SignalIfChanged. An effect keeps a reference to its device, while the device lists its effects
// without owning them.
class Device final : public IDirectInputDevice8W {
public:
    Device(Kind kind, int32_t pad) : kind_(kind), pad_(pad)
    {
        for (Axis& axis : axes_) axis = Axis{};
        POINT p{};
        GetCursorPos(&p);
        // The present cursor position and wheel total become the baseline, so the first mouse
        // reading reports motion since creation and not the distance from the screen's origin.
        lastCursor_ = p;
        lastWheel_ = platform::MouseWheelTotal();
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        // Registered last, once the baselines are set, because from here on the display pump may
        // call SignalIfChanged on this device.
        LiveDevices().push_back(this);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return QueryOne<IDirectInputDevice8W>(this, IID_IDirectInputDevice8W, iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    // Keyboard and mouse figures are fixed, while a pad's come from a live reading and so need it
    // to be plugged in. On DIERR_UNPLUGGED the caller's record has already been cleared and partly
    // filled.
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) override
    {
        if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof *caps);
        caps->dwSize = sizeof(DIDEVCAPS);
        caps->dwFlags = DIDC_ATTACHED;
        switch (kind_) {
        case Kind::Keyboard: caps->dwDevType = DI8DEVTYPE_KEYBOARD, caps->dwButtons = 128; break;
        case Kind::Mouse: caps->dwDevType = DI8DEVTYPE_MOUSE, caps->dwAxes = 3, caps->dwButtons = 5; break;
        case Kind::Pad: {
            platform::PadReading reading;
            if (!platform::ReadPad(pad_, reading)) return DIERR_UNPLUGGED;
            // A pad is flagged as polled, in keeping with Poll, which does work for pads and
            // returns DI_NOEFFECT for the other kinds.
            caps->dwFlags |= DIDC_POLLEDDEVICE | (CanForce() ? DIDC_FORCEFEEDBACK : 0);
            caps->dwDevType = IsController(pad_) ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
            caps->dwAxes = static_cast<DWORD>(reading.axisCount);
            caps->dwButtons = static_cast<DWORD>(reading.buttonCount);
            caps->dwPOVs = static_cast<DWORD>(reading.povCount);
            break;
        }
        }
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(DIPROPERTYID property, LPDIPROPHEADER header) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        // The header is checked before any property is looked at. The full record size is checked
        // per property further down, before the cast that reads or writes past the header.
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property == DIPROP_BUFFERSIZE) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
            return DI_OK;
        }
        if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
        int axis = 0;
        // Range and dead zone can differ from axis to axis, so they are read for one axis at a
        // time, by offset; a query for the whole device is refused here, though SetProperty
        // accepts one.
        if (kind_ != Kind::Pad || header->dwHow != DIPH_BYOFFSET || !AxisOfOffset(header->dwObj, axis))
            return DIERR_INVALIDPARAM;
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPRANGE*>(header)->lMin = axes_[axis].min;
            reinterpret_cast<DIPROPRANGE*>(header)->lMax = axes_[axis].max;
        } else {
            if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = axes_[axis].deadZone;
        }
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetProperty(DIPROPERTYID property, LPCDIPROPHEADER header) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property == DIPROP_BUFFERSIZE) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            // Unlike the buffer size, range and dead zone may be changed while the device is
            // acquired; the next reading uses the new values.
            if (acquired_) return DIERR_ACQUIRED;
            bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            return DI_OK;
        }
        if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
        if (kind_ != Kind::Pad) return DIERR_UNSUPPORTED;
        // One axis by its offset in the joystick format, or every axis.
        int first = 0, last = 5;
        // By offset, first and last name the same axis: offset 8 gives 2 to 2, the Z axis. For
        // DIPH_DEVICE with object 0 the full span 0 to 5 stays in place.
        if (header->dwHow == DIPH_BYOFFSET) {
            if (!AxisOfOffset(header->dwObj, first)) return DIERR_INVALIDPARAM;
            last = first;
        } else if (header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
            return DIERR_INVALIDPARAM;
        }
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // Keeps min below max on every axis, so Scale has a real interval to map onto.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            for (int i = first; i <= last; ++i) axes_[i].min = range->lMin, axes_[i].max = range->lMax;
        } else {
            if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
            const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            // The zone is in ten-thousandths of the travel. At the top value, 10000, Scale finds
            // every magnitude inside the zone and returns the centre, so its division by 1 - zone
            // is not reached with zero.
            if (zone > 10000) return DIERR_INVALIDPARAM;
            for (int i = first; i <= last; ++i) axes_[i].deadZone = zone;
        }
        return DI_OK;
    }

    // The checks run before the test for an acquired device, so a repeated call can still fail,
    // for instance when the window has gone to the back. With the default background level no
    // window is needed.
    HRESULT STDMETHODCALLTYPE Acquire() override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (format_ == nullptr) return DIERR_INVALIDPARAM;
        if (kind_ == Kind::Pad && !platform::PadAttached(pad_)) return DIERR_UNPLUGGED;
        if ((level_ & DISCL_FOREGROUND) && !WindowInFront()) return DIERR_OTHERAPPHASPRIO;
        if (acquired_) return DI_NOEFFECT;
        acquired_ = true;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE Unacquire() override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (!acquired_) return DI_NOEFFECT;
        // Goes through LoseAcquisition rather than just clearing the flag, so that playing effects
        // stop as well.
        LoseAcquisition();
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        // format_ is the standard format of this device's kind, so a size equal to its dwDataSize
        // also equals the length of the snapshot copied below.
        if (data == nullptr || format_ == nullptr || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        const HRESULT ready = CheckAcquired();
        if (FAILED(ready)) return ready;
        DeviceSnapshot snapshot;
        // Of the three kinds, a pad alone can fail to read. Dropping the acquisition means later
        // calls report DIERR_NOTACQUIRED until Acquire succeeds again.
        if (!Read(snapshot, true)) {
            LoseAcquisition();
            return DIERR_UNPLUGGED;
        }
        std::memcpy(data, snapshot.bytes.data(), size);
        // For a keyboard or pad, SignalIfChanged now compares against what the caller has just
        // received, so the same state doesn't set the event again.
        seen_ = snapshot.bytes;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (format == nullptr || format->dwSize != sizeof(DIDATAFORMAT) ||
            format->dwObjSize != sizeof(DIOBJECTDATAFORMAT))
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        // The standard format of the device's kind (or a copy of it).
        const DIDATAFORMAT& wanted = kind_ == Kind::Keyboard ? c_dfDIKeyboard
                                     : kind_ == Kind::Mouse  ? c_dfDIMouse2
                                                             : c_dfDIJoystick;
        // Size and object count decide the match; the object list itself is not compared. For the
        // mouse that means 20 bytes and 11 objects, so a 16-byte DIMOUSESTATE format is refused.
        if (format->dwDataSize != wanted.dwDataSize || format->dwNumObjs != wanted.dwNumObjs) return DIERR_INVALIDPARAM;
        // Points at the static standard format and not at the caller's record, which may therefore
        // go away after the call.
        format_ = &wanted;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (acquired_) return DIERR_ACQUIRED;
        // A null handle turns notification off. The device sets the event but doesn't close it, so
        // the handle must outlive its use here.
        event_ = event;
        // No real snapshot equals an empty one, so the next check that can read the device sets
        // the event once even if nothing has moved.
        seen_.clear();
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Exactly one flag of each pair must be given. Both or neither leaves access or when equal
        // to none of the allowed values, so DISCL_EXCLUSIVE alone fails on the second test.
        if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
            (when != DISCL_FOREGROUND && when != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (window == nullptr || !IsWindow(window)) return DIERR_INVALIDPARAM;
        if (kind_ == Kind::Keyboard && access == DISCL_EXCLUSIVE && when == DISCL_BACKGROUND) return DIERR_UNSUPPORTED;
        if (acquired_) return DIERR_ACQUIRED;
        window_ = window;
        // Kept whole: CheckAcquired and Acquire look at the foreground bit, ExclusivelyAcquired at
        // the exclusive one.
        level_ = flags;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW instance) override
    {
        if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
        switch (kind_) {
        case Kind::Keyboard: FillSystemInstance(*instance, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, u"Keyboard"); break;
        case Kind::Mouse: FillSystemInstance(*instance, GUID_SysMouse, DI8DEVTYPE_MOUSE, u"Mouse"); break;
        case Kind::Pad: {
            // The name comes from the list of attached pads, so an unplugged pad has no
            // information to give.
            for (const platform::PadInfo& pad : platform::AttachedPads())
                if (pad.id == pad_) {
                    FillInstance(*instance, pad);
                    return DI_OK;
                }
            return DIERR_UNPLUGGED;
        }
        }
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID effectGuid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* out,
                                           LPUNKNOWN outer) override;

    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) override;

    // For a pad this confirms that it is still acquired and attached; the reading itself is taken
    // afresh in GetDeviceState. The other kinds get DI_NOEFFECT, which is still a success code.
    HRESULT STDMETHODCALLTYPE Poll() override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        const HRESULT ready = CheckAcquired();
        if (FAILED(ready)) return ready;
        if (kind_ != Kind::Pad) return DI_NOEFFECT;
        if (!platform::PadAttached(pad_)) {
            LoseAcquisition();
            return DIERR_UNPLUGGED;
        }
        return DI_OK;
    }

    // The device's state now; consume: the mouse's motion and wheel count as read.
    bool Read(DeviceSnapshot& snapshot, bool consume);
    // Sets the notification event when the state differs from what was last read or signalled.
    void SignalIfChanged()
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (event_ == nullptr) return;
        DeviceSnapshot snapshot;
        if (!Read(snapshot, false)) return;
        // Read without consume zeroes the motion, so movement is tested here against the last
        // consumed position. That position isn't advanced, so the event is set at every check
        // until GetDeviceState picks the motion up.
        if (kind_ == Kind::Mouse) {
            POINT p{};
            GetCursorPos(&p);
            if (p.x != lastCursor_.x || p.y != lastCursor_.y || platform::MouseWheelTotal() != lastWheel_)
                SetEvent(event_);
        }
        if (snapshot.bytes != seen_) {
            // Remembering the new state makes one change signal once, not at every pump while a
            // key is held.
            seen_ = snapshot.bytes;
            SetEvent(event_);
        }
    }

    // Effects: the motors' strength of the playing effects.
    void EffectsChanged();
    // Called from the effect's last Release with DeviceMutex held; after this the device no longer
    // reaches the effect.
    void Forget(Effect* effect) { std::erase(effects_, effect); }
    // Either route will do: SDL haptics, which run effects themselves, or plain rumble, which
    // EffectsChanged drives.
    bool CanForce()
    {
        return kind_ == Kind::Pad && (platform::PadHaptic(pad_) != nullptr || platform::PadCanRumble(pad_));
    }
    // The condition for Effect::Start. The level can't change while acquired, so a started effect
    // loses this right through LoseAcquisition, which halts it.
    bool ExclusivelyAcquired() const { return acquired_ && (level_ & DISCL_EXCLUSIVE); }
    int32_t Pad() const { return pad_; }

private:
    // The output range and dead zone of one pad axis. With the defaults a raw value of 0 scales to
    // 32768, full left to 0 and full right to 65535.
    struct Axis {
        LONG min = 0;
        LONG max = 65535;
        DWORD deadZone = 0;
    };

    // Maps offsets 0, 4, ... 20 to axes 0 to 5. Sliders, POVs and buttons lie beyond DIJOFS_RZ and
    // are refused, as is an offset inside an axis such as 6. On failure axis is left alone.
    static bool AxisOfOffset(DWORD offset, int& axis)
    {
        if (offset > DIJOFS_RZ || offset % 4 != 0) return false;
        axis = static_cast<int>(offset / 4);
        return true;
    }

    bool WindowInFront() const
    {
        const HWND front = GetForegroundWindow();
        // The window given to SetCooperativeLevel may be a child, so its top-level ancestor is
        // what gets compared.
        return window_ != nullptr && front != nullptr && TopLevel(window_) == front;
    }

    // Loss of focus is noticed here, at the next call that needs the device. That call returns
    // DIERR_INPUTLOST; the ones after it return DIERR_NOTACQUIRED until the caller acquires again.
    HRESULT CheckAcquired()
    {
        if (!acquired_) return DIERR_NOTACQUIRED;
        if ((level_ & DISCL_FOREGROUND) && !WindowInFront()) {
            LoseAcquisition();
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

    void LoseAcquisition();

    // Centre inside the dead zone, a linear ramp from its edge to the end of the range.
    LONG Scale(int axis, int32_t raw) const
    {
        const Axis& a = axes_[axis];
        // Raw values run from -32768 to 32767, so the lowest one divides to slightly less than -1
        // and has to be clamped.
        double p = std::clamp(raw / 32767.0, -1.0, 1.0);
        const double zone = a.deadZone / 10000.0;
        const double magnitude = std::fabs(p);
        // With range -1000 to 1000 and dead zone 2000, raw 16384 gives p = 0.5, then (0.5 - 0.2) /
        // 0.8 = 0.375, and the result is 375. Subtracting the zone first makes the ramp start at
        // the centre without a jump.
        p = magnitude <= zone ? 0.0 : std::copysign((magnitude - zone) / (1.0 - zone), p);
        // Widened to double before adding, since the sum or difference of two LONG limits might
        // not fit a LONG.
        const double centre = (static_cast<double>(a.min) + a.max) / 2.0;
        const double half = (static_cast<double>(a.max) - a.min) / 2.0;
        return static_cast<LONG>(std::lround(centre + p * half));
    }

    Kind kind_;
    // SDL's instance id, or -1 for the keyboard and mouse.
    int32_t pad_;
    std::atomic<ULONG> references_{1};
    // Null until SetDataFormat succeeds, which holds back Acquire and GetDeviceState.
    const DIDATAFORMAT* format_ = nullptr;
    HWND window_ = nullptr;
    DWORD level_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired_ = false;
    HANDLE event_ = nullptr;
    DWORD bufferSize_ = 0;
    Axis axes_[6];
    // The bytes last handed to the caller or signalled; empty after a new event is set.
    std::vector<uint8_t> seen_;
    // Cursor position and wheel total at the last consuming read. Mouse motion is the difference
    // from these.
    POINT lastCursor_{};
    long lastWheel_ = 0;
    // Not owning. An effect in this list holds a reference to the device, so the list is empty by
    // the time the device is deleted.
    std::vector<Effect*> effects_;
    platform::PadUser padUser_;
};

// Fills the snapshot in the layout of the kind's standard format. Acquisition is for the callers
// to check. False means a pad that couldn't be read.
bool Device::Read(DeviceSnapshot& snapshot, bool consume)
{
    switch (kind_) {
    case Kind::Keyboard: {
        snapshot.bytes.assign(256, 0);
        for (int dik = 1; dik < 256; ++dik) {
            const int vk = platform::VirtualKeyOfDik(dik);
            // GetAsyncKeyState reports a held key in its top bit, and DirectInput expects 0x80 in
            // the key's byte. DIK codes without a virtual key stay 0.
            if (vk != 0 && (GetAsyncKeyState(vk) & 0x8000)) snapshot.bytes[static_cast<size_t>(dik)] = 0x80;
        }
        return true;
    }
    case Kind::Mouse: {
        DIMOUSESTATE2 state{};
        POINT p{};
        GetCursorPos(&p);
        const long wheel = platform::MouseWheelTotal();
        state.lX = p.x - lastCursor_.x;
        state.lY = p.y - lastCursor_.y;
        state.lZ = static_cast<LONG>(wheel - lastWheel_);
        // The order fixes the button numbers: left is 0, right 1, middle 2, then the two extra
        // buttons. The last three bytes of rgbButtons stay zero.
        const int buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
        for (int i = 0; i < 5; ++i) state.rgbButtons[i] = (GetAsyncKeyState(buttons[i]) & 0x8000) ? 0x80 : 0;
        // Moving the baseline makes the next reading start from here. A check for the event must
        // not do so, or the caller would lose that motion.
        if (consume) {
            lastCursor_ = p;
            lastWheel_ = wheel;
        } else {
            state.lX = state.lY = state.lZ = 0;  // motion signals by itself
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&state);
        snapshot.bytes.assign(bytes, bytes + sizeof state);
        return true;
    }
    case Kind::Pad: {
        platform::PadReading reading;
        if (!platform::ReadPad(pad_, reading)) return false;
        DIJOYSTATE state{};
        LONG* axes[] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz};
        // An axis the pad doesn't have is scaled from raw 0, so it rests at the centre of its
        // range instead of at one end.
        for (int i = 0; i < 6; ++i) *axes[i] = Scale(i, i < reading.axisCount ? reading.axis[i] : 0);
        // Sliders use the X axis's range and no dead zone.
        for (int i = 0; i < 2; ++i) {
            // Raw axes 6 and 7 feed the two sliders; a missing one reads as 0, the middle.
            const int32_t raw = 6 + i < reading.axisCount ? reading.axis[6 + i] : 0;
            const Axis& a = axes_[0];
            state.rglSlider[i] =
                static_cast<LONG>(a.min + (static_cast<int64_t>(raw) + 32768) * (a.max - a.min) / 65535);
        }
        for (int i = 0; i < 4; ++i)
            state.rgdwPOV[i] = reading.pov[i] < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(reading.pov[i]);
        std::memcpy(state.rgbButtons, reading.button, 32);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&state);
        snapshot.bytes.assign(bytes, bytes + sizeof state);
        return true;
    }
    }
    return false;
}

// ---- Effects ----------------------------------------------------------------------------------

class Effect final : public IDirectInputEffect {
public:
    // The reference taken here keeps the device alive for as long as the effect exists, even if
    // the application releases the device first.
    Effect(Device* device, REFGUID kind) : device_(device), kind_(kind)
    {
        device_->AddRef();
        sine_ = IsEqualGUID(kind, GUID_Sine);
        // With haptics, an endless effect of zero strength is created up front, and Apply later
        // updates it with the real level. Without them hapticEffect_ stays -1, which sends Apply
        // down the rumble path.
        if (SDL_Haptic* haptic = platform::PadHaptic(device_->Pad())) {
            SDL_HapticEffect e{};
            if (sine_) {
                e.type = SDL_HAPTIC_SINE;
                e.periodic.length = SDL_HAPTIC_INFINITY;
                e.periodic.period = 1500;
            } else {
                e.type = SDL_HAPTIC_CONSTANT;
                e.constant.length = SDL_HAPTIC_INFINITY;
            }
            hapticEffect_ = SDL_HapticNewEffect(haptic, &e);
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return QueryOne<IDirectInputEffect>(this, IID_IDirectInputEffect, iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            {
                std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
                playing_ = false;
                // Leaves the list before EffectsChanged runs, so the rumble is worked out from the
                // effects that remain.
                device_->Forget(this);
                device_->EffectsChanged();
                if (hapticEffect_ >= 0)
                    if (SDL_Haptic* haptic = platform::PadHaptic(device_->Pad()))
                        SDL_HapticDestroyEffect(haptic, hapticEffect_);
            }
            // Comes after the steps above, which still use the device: this may be its last
            // reference.
            device_->Release();
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetEffectGuid(GUID* guid) override
    {
        if (guid == nullptr) return DIERR_INVALIDPARAM;
        *guid = kind_;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT effect, DWORD flags) override
    {
        if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        // Duration and gain are constants, matching how effects are played here: endless and at
        // full gain. Fields whose flags aren't given are left as they were.
        if (flags & DIEP_DURATION) effect->dwDuration = INFINITE;
        if (flags & DIEP_GAIN) effect->dwGain = DI_FFNOMINALMAX;
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            if (effect->lpvTypeSpecificParams == nullptr || effect->cbTypeSpecificParams < 4) return DIERR_INVALIDPARAM;
            const LONG value = magnitude_;
            std::memcpy(effect->lpvTypeSpecificParams, &value, 4);
        }
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override
    {
        if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            // The magnitude leads both records (a constant force's signed, a periodic's not), so
            // four bytes of either set it.
            if (effect->lpvTypeSpecificParams == nullptr || effect->cbTypeSpecificParams < 4) return DIERR_INVALIDPARAM;
            LONG value = 0;
            std::memcpy(&value, effect->lpvTypeSpecificParams, 4);
            // A sine's value is taken as unsigned and capped at 10000. A constant force loses its
            // sign, so -4000 is stored as 4000; what counts is how hard the motor runs.
            magnitude_ = sine_ ? static_cast<LONG>(std::min<DWORD>(static_cast<DWORD>(value), DI_FFNOMINALMAX))
                               : std::min<LONG>(value < 0 ? -value : value, DI_FFNOMINALMAX);
        }
        // Runs before a start, so an effect that is already playing changes strength at once.
        Apply();
        // A refused start returns its error, yet the new magnitude has been stored and holds for a
        // later Start.
        if (flags & DIEP_START) return Start(1, 0);
        return DI_OK;
    }

    // Iteration count and flags are ignored: an effect plays until it is stopped, released or
    // halted by its device.
    HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        if (!device_->ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        playing_ = true;
        Apply();
        return DI_OK;
    }

    // Needs no acquisition, and stopping an effect that isn't playing succeeds too.
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
        playing_ = false;
        Apply();
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD status) override
    {
        if (status == nullptr) return DIERR_INVALIDPARAM;
        *status = playing_ ? DIEGES_PLAYING : 0;
        return DI_OK;
    }

    // Nothing is left to send, since the constructor has already created the haptic effect where
    // there is one.
    HRESULT STDMETHODCALLTYPE Download() override { return DI_OK; }
    HRESULT STDMETHODCALLTYPE Unload() override { return Stop(); }

    // Stop without the lock, for the device's own loops, which hold it already. It leaves effects_
    // unchanged, so those loops can go on.
    void Halt()
    {
        playing_ = false;
        Apply();
    }

    // What the effect asks of the motor while it plays (0-10000), and which motor.
    LONG Strength() const { return playing_ ? magnitude_ : 0; }
    bool Sine() const { return sine_; }

private:
    // Brings the hardware in line with playing_ and magnitude_, so callers change those first. The
    // caller holds DeviceMutex.
    void Apply()
    {
        if (hapticEffect_ >= 0) {
            SDL_Haptic* haptic = platform::PadHaptic(device_->Pad());
            if (haptic == nullptr) return;
            SDL_HapticEffect e{};
            // Scales 0 to 10000 onto SDL's 0 to 32767: 5000 becomes 16383. The largest product,
            // 327,670,000, still fits 32 bits.
            const Sint16 level = static_cast<Sint16>(magnitude_ * 32767 / DI_FFNOMINALMAX);
            // The record is built anew with the same type as in the constructor, because SDL can't
            // change the type of an existing effect in an update.
            if (sine_) {
                e.type = SDL_HAPTIC_SINE;
                e.periodic.length = SDL_HAPTIC_INFINITY;
                e.periodic.period = 1500;
                e.periodic.magnitude = level;
            } else {
                e.type = SDL_HAPTIC_CONSTANT;
                e.constant.length = SDL_HAPTIC_INFINITY;
                e.constant.level = level;
            }
            SDL_HapticUpdateEffect(haptic, hapticEffect_, &e);
            if (playing_) SDL_HapticRunEffect(haptic, hapticEffect_, SDL_HAPTIC_INFINITY);
            else SDL_HapticStopEffect(haptic, hapticEffect_);
            return;
        }
        // Rumble has one strength per motor for the whole pad, so the device has to work it out
        // over all its effects.
        device_->EffectsChanged();
    }

    // A counted reference, given back in the last Release.
    Device* device_;
    GUID kind_;
    bool sine_ = false;
    std::atomic<ULONG> references_{1};
    // Kept within 0 to 10000 by SetParameters. An effect created without parameters starts at full
    // strength.
    LONG magnitude_ = DI_FFNOMINALMAX;
    bool playing_ = false;
    int hapticEffect_ = -1;
};

ULONG Device::Release()
{
    const ULONG left = --references_;
    if (left == 0) {
        {
            std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
            // Taken off the list before deletion, so the display pump can't reach a dead device.
            std::erase(LiveDevices(), this);
        }
        delete this;
    }
    return left;
}

// The common end of an acquisition, whether by Unacquire, loss of focus or unplugging. Callers
// hold DeviceMutex.
void Device::LoseAcquisition()
{
    acquired_ = false;
    // Effects stop with the exclusive access they need.
    for (Effect* effect : effects_) effect->Halt();
}

// The strongest playing effect sets each motor, constant forces the low-frequency one and sines
// the high-frequency one; strengths are not added. Constants of 3000 and 8000 give 8000, sent as
// 52428. If none plays, both speeds are 0 and the rumble stops.
void Device::EffectsChanged()
{
    LONG low = 0, high = 0;
    for (Effect* effect : effects_) {
        // On a haptic device the effects drive the hardware themselves, so rumble must not be sent
        // on top.
        if (platform::PadHaptic(pad_) != nullptr) return;
        (effect->Sine() ? high : low) = std::max(effect->Sine() ? high : low, effect->Strength());
    }
    platform::SetPadRumble(pad_, static_cast<uint16_t>(low * 65535 / DI_FFNOMINALMAX),
                           static_cast<uint16_t>(high * 65535 / DI_FFNOMINALMAX));
}

HRESULT Device::CreateEffect(REFGUID effectGuid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* out, LPUNKNOWN outer)
{
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The result is null from here on, so every later failure leaves the caller with a null
    // pointer.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!IsEqualGUID(effectGuid, GUID_ConstantForce) && !IsEqualGUID(effectGuid, GUID_Sine)) return DIERR_DEVICENOTREG;
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    if (kind_ != Kind::Pad || !CanForce()) return DIERR_UNSUPPORTED;
    auto* created = new Effect(this, effectGuid);
    // Listed before its parameters are set, because Apply may call EffectsChanged, which looks at
    // this list.
    effects_.push_back(created);
    if (effect != nullptr) {
        // DIEP_START is masked out, so creating an effect doesn't make it play.
        const HRESULT result = created->SetParameters(effect, DIEP_ALLPARAMS & ~DIEP_START);
        if (FAILED(result)) {
            // This is the sole reference, so the effect takes itself off the list and is deleted.
            created->Release();
            return result;
        }
    }
    *out = created;
    return DI_OK;
}

HRESULT Device::SendForceFeedbackCommand(DWORD command)
{
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    if (kind_ != Kind::Pad || !CanForce()) return DIERR_UNSUPPORTED;
    // Any of the three commands halts the effects but keeps them, so they can be started again.
    // Other commands return DI_OK and change nothing.
    if (command & (DISFFC_STOPALL | DISFFC_RESET | DISFFC_SETACTUATORSOFF))
        for (Effect* effect : effects_) effect->Halt();
    return DI_OK;
}

// ---- The DirectInput object -------------------------------------------------------------------

class DirectInput final : public IDirectInput8W {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return QueryOne<IDirectInput8W>(this, IID_IDirectInput8W, iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN outer) override
    {
        if (device == nullptr) return DIERR_INVALIDPARAM;
        *device = nullptr;
        // An object made through COM must be given Initialize by its caller first;
        // DirectInput8Create does that itself.
        if (!initialised_) return DIERR_NOTINITIALIZED;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        int32_t pad = -1;
        if (IsEqualGUID(guid, GUID_SysKeyboard)) *device = new Device(Kind::Keyboard, -1);
        else if (IsEqualGUID(guid, GUID_SysMouse)) *device = new Device(Kind::Mouse, -1);
        else if (PadFromGuid(guid, pad) && platform::PadAttached(pad)) *device = new Device(Kind::Pad, pad);
        else return DIERR_DEVICENOTREG;
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKW callback, LPVOID reference,
                                          DWORD flags) override
    {
        // Device classes are accepted here, not the single DI8DEVTYPE values, which lie above
        // DI8DEVCLASS_GAMECTRL.
        if (callback == nullptr || deviceType > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
        if (!initialised_) return DIERR_NOTINITIALIZED;
        const bool forceOnly = (flags & DIEDFL_FORCEFEEDBACK) != 0;
        // One record serves all the callbacks and is refilled between them, so a callback must
        // copy whatever it wants to keep.
        DIDEVICEINSTANCEW instance{};
        instance.dwSize = sizeof instance;
        if (!forceOnly && (deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_POINTER)) {
            FillSystemInstance(instance, GUID_SysMouse, DI8DEVTYPE_MOUSE, u"Mouse");
            if (callback(&instance, reference) == DIENUM_STOP) return DI_OK;
        }
        if (!forceOnly && (deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_KEYBOARD)) {
            FillSystemInstance(instance, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, u"Keyboard");
            if (callback(&instance, reference) == DIENUM_STOP) return DI_OK;
        }
        if (deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_GAMECTRL) {
            for (const platform::PadInfo& pad : platform::AttachedPads()) {
                // The same test as Device::CanForce, made here without creating a device.
                if (forceOnly && platform::PadHaptic(pad.id) == nullptr && !platform::PadCanRumble(pad.id)) continue;
                FillInstance(instance, pad);
                if (callback(&instance, reference) == DIENUM_STOP) return DI_OK;
            }
        }
        return DI_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID instance) override
    {
        if (!initialised_) return DIERR_NOTINITIALIZED;
        if (IsEqualGUID(instance, GUID_SysKeyboard) || IsEqualGUID(instance, GUID_SysMouse)) return DI_OK;
        int32_t pad = -1;
        if (!PadFromGuid(instance, pad)) return DIERR_DEVICENOTREG;
        // S_FALSE means a well-formed pad GUID whose pad is gone, unlike DIERR_DEVICENOTREG above
        // for a GUID that isn't a pad's.
        return platform::PadAttached(pad) ? DI_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD flags) override
    {
        return flags == 0 ? DI_OK : DIERR_INVALIDPARAM;
    }

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD version) override
    {
        // The version has to match exactly; a lower or higher one gets its own error.
        if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
        if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
        if (!platform::EnsureJoysticks()) return DIERR_GENERIC;
        // From now on the display's pump runs CheckDeviceChanges, which is what sets the events
        // given to SetEventNotification.
        platform::SetDisplayPumpHook(&CheckDeviceChanges);
        // Set last, so after a failed call the object goes on refusing to create or list devices.
        initialised_ = true;
        return DI_OK;
    }

private:
    std::atomic<ULONG> references_{1};
    bool initialised_ = false;
    platform::PadUser padUser_;
};

HRESULT CreateDirectInput(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (Disabled()) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* created = new DirectInput();
    // On success the object holds two references and the Release below leaves the caller's one.
    // For an unknown interface it holds one, and the same Release deletes it.
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

// The initialiser registers the class while static objects are being set up, so CLSID_DirectInput8
// can be created through COM without a call from here.
const bool g_registered = platform::RegisterComClass(CLSID_DirectInput8, &CreateDirectInput);

}  // namespace

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer)
{
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    void* object = nullptr;
    const HRESULT created = CreateDirectInput(outer, iid, &object);
    if (FAILED(created)) return created;
    // The cast from void* is valid for both accepted interface ids, because QueryOne stores an
    // IDirectInput8W pointer even when IUnknown was asked for.
    auto* unknown = static_cast<IDirectInput8W*>(object);
    const HRESULT result = unknown->Initialize(instance, version);
    if (FAILED(result)) {
        // Drops the one reference, which deletes the object; the caller's pointer is still null.
        unknown->Release();
        return result;
    }
    *out = object;
    return DI_OK;
}

namespace {

void CheckDeviceChanges()
{
    // Held across the whole loop, so no device can join or leave the list during the walk.
    // SignalIfChanged takes the same lock again.
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    for (Device* device : LiveDevices()) device->SignalIfChanged();
}

}  // namespace
