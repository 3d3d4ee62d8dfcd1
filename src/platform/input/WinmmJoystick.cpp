// winmm's joystick functions over SDL's joysticks and game controllers (ids 0-15 in SDL's order).
#include <algorithm>
#include <cstring>

#include "PlatformWinmm.h"
#include "core/PlatformText.h"
#include "input/InputDevices.h"

namespace {

constexpr UINT kMaxJoysticks = 16;

// SDL's -32768..32767 as winmm's 0..65535.
DWORD Position(int32_t value) { return static_cast<DWORD>(std::clamp(value + 32768, 0, 65535)); }

// An id is a place in the present list, not a lasting tie to a device: when id 0 of three pads is
// unplugged, the former id 1 answers as 0.
bool PadOfId(UINT_PTR id, platform::PadInfo& pad)
{
    if (id >= kMaxJoysticks) return false;
    const std::vector<platform::PadInfo> pads = platform::AttachedPads();
    if (id >= pads.size()) return false;
    pad = pads[id];
    return true;
}

}  // namespace

// The number of ids that may be asked for, not of devices attached; an id without a device fails
// in the calls below.
UINT joyGetNumDevs() { return kMaxJoysticks; }

MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size)
{
    if (caps == nullptr || size != sizeof(JOYCAPSW)) return MMSYSERR_INVALPARAM;
    platform::PadInfo pad;
    if (!PadOfId(id, pad)) return JOYERR_PARMS;
    platform::PadReading reading;
    // The device is read just for its counts of axes, buttons and hats.
    if (!platform::ReadPad(pad.id, reading)) return JOYERR_PARMS;
    // Also supplies the lowest axis positions, which stay 0, and the terminator of the name copied
    // below.
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = 0x045E;
    caps->wPid = pad.controller ? 0x028E : 0;
    const std::u16string name =
        pad.controller ? std::u16string(u"Controller (XBOX 360 For Windows)") : platform::Utf8ToUtf16(pad.name);
    // szPname holds 32 units; stopping at 31 keeps the last one zero.
    const size_t units = std::min<size_t>(name.size(), 31);
    std::memcpy(caps->szPname, name.data(), units * sizeof(char16_t));
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    caps->wNumButtons = static_cast<UINT>(reading.buttonCount);
    caps->wMaxButtons = 32;
    caps->wMaxAxes = 6;
    // A controller's axes: X, Y, Z (triggers), U and R (right stick X and Y).
    const int axes = reading.axisCount;
    // winmm has six axes where a reading may hold eight, so the two sliders are left out.
    caps->wNumAxes = static_cast<UINT>(std::min(axes, 6));
    if (pad.controller) caps->wCaps = JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU;
    else
        caps->wCaps = (axes > 2 ? JOYCAPS_HASZ : 0u) | (axes > 3 ? JOYCAPS_HASR : 0u) | (axes > 4 ? JOYCAPS_HASU : 0u) |
                      (axes > 5 ? JOYCAPS_HASV : 0u);
    if (reading.povCount > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
    return JOYERR_NOERROR;
}

// JOYERR_PARMS means no device has this id; JOYERR_UNPLUGGED means it was listed but could not be
// read.
MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info)
{
    if (info == nullptr || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
    platform::PadInfo pad;
    if (!PadOfId(id, pad)) return JOYERR_PARMS;
    platform::PadReading reading;
    if (!platform::ReadPad(pad.id, reading)) return JOYERR_UNPLUGGED;
    // Saved because the clearing below would wipe it. The flags are only handed back: every
    // position is filled in whatever they ask for.
    const DWORD flags = info->dwFlags;
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(JOYINFOEX);
    info->dwFlags = flags;
    // An axis the device lacks reads as centred, 32768, rather than as 0, which would be a full
    // push to one side.
    const auto axis = [&](int i) { return Position(i < reading.axisCount ? reading.axis[i] : 0); };
    info->dwXpos = axis(0);
    info->dwYpos = axis(1);
    info->dwZpos = axis(2);
    if (pad.controller) {
        // The reading's Rx and Ry: U is the right stick's X, R its Y.
        info->dwUpos = axis(3);
        info->dwRpos = axis(4);
        info->dwVpos = Position(0);
    } else {
        info->dwRpos = axis(3);
        info->dwUpos = axis(4);
        info->dwVpos = axis(5);
    }
    for (int i = 0; i < reading.buttonCount; ++i)
        if (reading.button[i] & 0x80) {
            // The reading has at most 32 buttons, so the shift stays in range. Buttons 0 and 2
            // held give dwButtons 5 and dwButtonNumber 2.
            info->dwButtons |= 1u << i;
            ++info->dwButtonNumber;
        }
    // Only the first hat is reported. Its -1 for centred is replaced by winmm's own value.
    info->dwPOV = reading.povCount > 0 && reading.pov[0] >= 0 ? static_cast<DWORD>(reading.pov[0]) : JOY_POVCENTERED;
    return JOYERR_NOERROR;
}
