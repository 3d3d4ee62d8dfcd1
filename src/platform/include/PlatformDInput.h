// DirectInput: the keyboard, the mouse and game controllers as DirectInput 8 devices, with force
// feedback effects. The library reaches the object through CoCreateInstance (CLSID_DirectInput8)
// or DirectInput8Create of "dinput8.dll". The version-7 interfaces are declared for the library's
// older path; the layer offers no version-7 object, so creating one fails.
#pragma once

#include "PlatformOle32.h"
#include "PlatformTypes.h"

// ---- Identifiers ------------------------------------------------------------------------------
// {25E609E4-B259-11CF-BFC7-444553540000}
inline constexpr CLSID CLSID_DirectInput8 = {
    0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {25E609E0-B259-11CF-BFC7-444553540000}
inline constexpr CLSID CLSID_DirectInput = {
    0x25E609E0, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {BF798031-483A-4DA2-AA99-5D64ED369700}
inline constexpr IID IID_IDirectInput8W = {
    0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
// {9A4CB685-236D-11D3-8E9D-00C04F6844AE}
inline constexpr IID IID_IDirectInput7W = {
    0x9A4CB685, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
// {54D41081-DC15-4833-A41B-748F73A38179}
inline constexpr IID IID_IDirectInputDevice8W = {
    0x54D41081, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};
// {57D7C6BD-2356-11D3-8E9D-00C04F6844AE}
inline constexpr IID IID_IDirectInputDevice7W = {
    0x57D7C6BD, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
// {E7E1F7C0-88D2-11D0-9AD0-00A0C9A06E35}
inline constexpr IID IID_IDirectInputEffect = {
    0xE7E1F7C0, 0x88D2, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// {6F1D2B60-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {6F1D2B61-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {13541C20-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// {13541C23-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// Object types of the data formats.
inline constexpr GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Rx and Ry end in F4 and F5 while Rz, below, carries E3 straight after Z's E2. The first field
// therefore does not run in the order X, Y, Z, Rx, Ry, Rz, and an axis GUID cannot be derived by
// adding an index to GUID_XAxis.
inline constexpr GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Unlike the axis, slider, POV and button types, which share everything but the first field, the
// key type also differs in its second field (0xD33C). A comparison must cover the whole GUID.
inline constexpr GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Defined without a guard, so a source file that defines another value before this include gets a
// macro redefinition. The high byte is the major version: 0x0800 is 8.0.
#define DIRECTINPUT_VERSION 0x0800

// ---- Results ----------------------------------------------------------------------------------
#define DI_OK S_OK
// This and the next two codes are not negative, so SUCCEEDED accepts them. Code that must tell
// "done" from "done, but" has to compare with DI_OK itself.
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE ((HRESULT)0x00000002)
#define DI_EFFECTRESTARTED ((HRESULT)0x00000004)
// Codes of the form 0x8007xxxx wrap a Win32 error in the low 16 bits: 0x8007001E (DIERR_INPUTLOST)
// is error 30, 0x8007000C (DIERR_NOTACQUIRED) is error 12.
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047E)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481)
// Plain aliases of the general COM results: a switch that lists both DIERR_INVALIDPARAM and
// E_INVALIDARG does not compile, because the two case labels are equal.
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_GENERIC E_FAIL
#define DIERR_DEVICENOTREG REGDB_E_CLASSNOTREG
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_ALREADYINITIALIZED ((HRESULT)0x800704DF)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
// Differs from DIERR_NOTACQUIRED in that an acquisition was held and then taken away. After either
// code the device has to be acquired again before a read can succeed.
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_OTHERAPPHASPRIO E_ACCESSDENIED
// The 0x8004 codes belong to the interface that returned them, so the same number from another COM
// interface can mean something else. Interpret them only on results of DirectInput calls.
#define DIERR_NOTEXCLUSIVEACQUIRED ((HRESULT)0x80040205)
#define DIERR_INCOMPLETEEFFECT ((HRESULT)0x80040206)
#define DIERR_NOTBUFFERED ((HRESULT)0x80040207)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209)
#define DIERR_NOTDOWNLOADED ((HRESULT)0x80040203)

// ---- Enumeration and cooperative levels -------------------------------------------------------
#define DI8DEVCLASS_ALL 0u
// The classes run from 0 to 4 and the DI8DEVTYPE values start at 0x12, so one deviceType argument
// can carry either without ambiguity.
#define DI8DEVCLASS_DEVICE 1u
#define DI8DEVCLASS_POINTER 2u
#define DI8DEVCLASS_KEYBOARD 3u
#define DI8DEVCLASS_GAMECTRL 4u
#define DIDEVTYPE_JOYSTICK 4u  // the version-7 class of game controllers
// In DirectInput only the low byte of dwDevType is the main type and the next byte is a subtype.
// Mask with 0xFF before comparing: 0x0215 & 0xFF gives 0x15, a gamepad.
#define DI8DEVTYPE_MOUSE 0x12u
#define DI8DEVTYPE_KEYBOARD 0x13u
#define DI8DEVTYPE_JOYSTICK 0x14u
#define DI8DEVTYPE_GAMEPAD 0x15u
#define DIEDFL_ALLDEVICES 0u
// Flags to be combined: DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK is 0x101 and narrows an
// enumeration to connected devices with force feedback. DIEDFL_ALLDEVICES is 0, so it cannot be
// tested as a bit.
#define DIEDFL_ATTACHEDONLY 1u
#define DIEDFL_FORCEFEEDBACK 0x100u
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// A cooperative level takes one of the first two flags together with one of foreground and
// background: exclusive with foreground is 0x1 | 0x4 = 0x5. DirectInput's force feedback requires
// the exclusive kind.
#define DISCL_EXCLUSIVE 0x1u
#define DISCL_NONEXCLUSIVE 0x2u
#define DISCL_FOREGROUND 0x4u
#define DISCL_BACKGROUND 0x8u
#define DISCL_NOWINKEY 0x10u

// The caller sets dwSize before GetDeviceInfo fills the rest. guidInstance tells apart two
// controllers of the same model, which share guidProduct, so the instance GUID is the one to keep
// for CreateDevice.
typedef struct DIDEVICEINSTANCEW {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    WCHAR tszInstanceName[MAX_PATH];
    WCHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
} DIDEVICEINSTANCEW, *LPDIDEVICEINSTANCEW;
typedef const DIDEVICEINSTANCEW* LPCDIDEVICEINSTANCEW;
// The callback's result steers the enumeration: DIENUM_CONTINUE asks for the next device and
// DIENUM_STOP, which is 0, ends it. The reference is the pointer handed to EnumDevices, and it is
// how the callback reaches its caller's data.
typedef BOOL(CALLBACK* LPDIENUMDEVICESCALLBACKW)(LPCDIDEVICEINSTANCEW instance, LPVOID reference);

#define DIDC_ATTACHED 0x1u
#define DIDC_POLLEDDEVICE 0x2u
#define DIDC_FORCEFEEDBACK 0x100u
// A record filled by GetCapabilities after the caller set dwSize. dwFlags holds the DIDC bits, so
// test DIDC_FORCEFEEDBACK there before creating effects.
typedef struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
} DIDEVCAPS, *LPDIDEVCAPS;

// ---- Data formats -------------------------------------------------------------------------------
#define DIDFT_RELAXIS 0x1u
#define DIDFT_ABSAXIS 0x2u
// A mask of both axis kinds, 0x1 | 0x2, just as DIDFT_BUTTON is 0x4 | 0x8. In a data format it
// matches either kind.
#define DIDFT_AXIS 0x3u
#define DIDFT_PSHBUTTON 0x4u
#define DIDFT_TGLBUTTON 0x8u
#define DIDFT_BUTTON 0xCu
#define DIDFT_POV 0x10u
#define DIDFT_ANYINSTANCE 0xFFFF00u
// In DirectInput, an object without this bit must exist on the device or SetDataFormat fails. A
// format meant for many controllers therefore marks its sliders, hats and higher buttons with it.
#define DIDFT_OPTIONAL 0x80000000u
// Puts the instance number into bits 8 to 23, the bits DIDFT_ANYINSTANCE sets in full. Button 3 is
// DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3) = 0x4 | 0x300 = 0x304. Numbers above 0xFFFF would spill
// into the flag bits.
#define DIDFT_MAKEINSTANCE(n) ((DWORD)(n) << 8)
// The values are the reverse of the object types above: here absolute is 0x1 and relative 0x2,
// while DIDFT_RELAXIS is 0x1 and DIDFT_ABSAXIS 0x2. Mixing up the two families compiles and
// selects the wrong axis mode.
#define DIDF_ABSAXIS 0x1u
#define DIDF_RELAXIS 0x2u

// Maps one device object to a place in the caller's state record: dwOfs is the byte offset at
// which its value is written, and dwType combines the DIDFT bits. A null pguid accepts an object
// of whatever kind dwType allows.
typedef struct _DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

// Two sizes guard the layout: dwSize is that of this record, dwObjSize that of one
// DIOBJECTDATAFORMAT. dwDataSize is the size of the state record, and GetDeviceState has to be
// called with that same size. rgodf points to dwNumObjs entries.
typedef struct _DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The standard formats: 256 key bytes; DIMOUSESTATE2; DIJOYSTATE.
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;

// The record c_dfDIMouse2 describes: three 4-byte axes and eight button bytes, 20 bytes in all. A
// button is down when the 0x80 bit of its byte is set.
typedef struct _DIMOUSESTATE2 {
    LONG lX;  // motion since the last read
    LONG lY;
    LONG lZ;  // wheel, 120 a notch, positive away from the user
    BYTE rgbButtons[8];
} DIMOUSESTATE2, *LPDIMOUSESTATE2;

// Field order and sizes are fixed by the DIJOFS offsets below: eight LONGs take 32 bytes, four
// POVs 16 and the buttons 32, together 80. Moving a field means changing the offsets and the data
// format with it.
typedef struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];  // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
    BYTE rgbButtons[32];
} DIJOYSTATE, *LPDIJOYSTATE;

#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
#define DIJOFS_SLIDER(n) (24u + (n)*4u)
#define DIJOFS_POV(n) (32u + (n)*4u)
// One byte a button from offset 48, so DIJOFS_BUTTON(31) is 79, the last byte of DIJOYSTATE. The
// index is not checked: 32 already points past the record.
#define DIJOFS_BUTTON(n) (48u + (n))

// ---- Properties ---------------------------------------------------------------------------------
// A property is named by a small number in place of a GUID pointer.
typedef const GUID* DIPROPERTYID;
// The result is a number dressed as a pointer. It must be compared by value and never
// dereferenced, and because of the reinterpret_cast it cannot serve as a case label.
#define MAKEDIPROP(n) (reinterpret_cast<DIPROPERTYID>(static_cast<uintptr_t>(n)))
#define DIPROP_BUFFERSIZE MAKEDIPROP(1)
#define DIPROP_AXISMODE MAKEDIPROP(2)
// This property takes a DIPROPRANGE, whereas the other properties listed here take a DIPROPDWORD.
// The record's type has to follow the property.
#define DIPROP_RANGE MAKEDIPROP(4)
// Dead zone and saturation are parts of 10000 of the axis's travel from its centre: 1500 is 15
// percent.
#define DIPROP_DEADZONE MAKEDIPROP(5)
#define DIPROP_SATURATION MAKEDIPROP(6)
#define DIPROP_FFGAIN MAKEDIPROP(7)
#define DIPROP_AUTOCENTER MAKEDIPROP(9)

#define DIPH_DEVICE 0u
// Decides how dwObj is read: with DIPH_DEVICE it is 0, here it is an offset in the data format
// such as DIJOFS_X, and with DIPH_BYID it is an object type with instance. Offsets mean something
// only once a format is set.
#define DIPH_BYOFFSET 1u
#define DIPH_BYID 2u

// Must be the first member of each property record, since callers pass its address and the
// receiver finds the full record from it. dwSize is the whole record's size (20 for DIPROPDWORD,
// 24 for DIPROPRANGE), dwHeaderSize this header's 16.
typedef struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
} DIPROPHEADER, *LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

typedef struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
} DIPROPDWORD, *LPDIPROPDWORD;

typedef struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
} DIPROPRANGE, *LPDIPROPRANGE;

// ---- Force feedback ---------------------------------------------------------------------------
#define DI_FFNOMINALMAX 10000
// Effect times are microseconds, so half a second is DI_SECONDS / 2 = 500000. A 32-bit time ends
// near 4294 seconds.
#define DI_SECONDS 1000000u
#define DIEB_NOTRIGGER 0xFFFFFFFFu

// Says whether rgdwAxes holds object ids or data format offsets; the direction flags below say how
// rglDirection is to be read. An effect needs one choice from each group.
#define DIEFF_OBJECTIDS 0x1u
#define DIEFF_OBJECTOFFSETS 0x2u
#define DIEFF_CARTESIAN 0x10u
#define DIEFF_POLAR 0x20u
#define DIEFF_SPHERICAL 0x40u

#define DIEP_DURATION 0x1u
#define DIEP_SAMPLEPERIOD 0x2u
#define DIEP_GAIN 0x4u
#define DIEP_TRIGGERBUTTON 0x8u
#define DIEP_TRIGGERREPEATINTERVAL 0x10u
#define DIEP_AXES 0x20u
#define DIEP_DIRECTION 0x40u
#define DIEP_ENVELOPE 0x80u
#define DIEP_TYPESPECIFICPARAMS 0x100u
#define DIEP_STARTDELAY 0x200u
// The OR of the ten member bits, 0x1 to 0x200. The start, restart and download bits are outside it
// and have to be added on their own.
#define DIEP_ALLPARAMS 0x3FFu
#define DIEP_START 0x20000000u
#define DIEP_NORESTART 0x40000000u
#define DIEP_NODOWNLOAD 0x80000000u

#define DIES_SOLO 0x1u
#define DIES_NODOWNLOAD 0x80000000u
#define DIEGES_PLAYING 0x1u

#define DISFFC_RESET 0x1u
#define DISFFC_STOPALL 0x2u
#define DISFFC_PAUSE 0x4u
#define DISFFC_CONTINUE 0x8u
#define DISFFC_SETACTUATORSON 0x10u
#define DISFFC_SETACTUATORSOFF 0x20u

// Levels run from 0 to DI_FFNOMINALMAX and times are microseconds. The force moves from the attack
// level to the effect's own magnitude, and at the end from there to the fade level.
typedef struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
} DIENVELOPE, *LPDIENVELOPE;

typedef struct DICONSTANTFORCE {
    LONG lMagnitude;
} DICONSTANTFORCE, *LPDICONSTANTFORCE;

// The magnitude is unsigned, unlike that of a constant force, whose sign reverses the push. The
// period is in microseconds, so 50 Hz is 20000, and the phase in hundredths of a degree.
typedef struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;
} DIPERIODIC, *LPDIPERIODIC;

// cAxes is the length of both rgdwAxes and rglDirection. cbTypeSpecificParams must match the
// record behind lpvTypeSpecificParams: 4 bytes for DICONSTANTFORCE, 16 for DIPERIODIC. The arrays,
// envelope and parameters are reached through bare pointers, so their owner has to keep them alive
// during the call.
typedef struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    LPDWORD rgdwAxes;
    LPLONG rglDirection;
    LPDIENVELOPE lpEnvelope;
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    DWORD dwStartDelay;
} DIEFFECT, *LPDIEFFECT;
typedef const DIEFFECT* LPCDIEFFECT;

// ---- Interfaces -------------------------------------------------------------------------------
// One effect of a device. Parameters set while the effect plays take effect at once.
struct IDirectInputEffect : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetEffectGuid(GUID* guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT effect, DWORD flags) = 0;
    // Flags name the members to take over; the rest of the record is ignored. Changing only the
    // strength of a playing effect needs DIEP_GAIN or DIEP_TYPESPECIFICPARAMS, not all parameters.
    virtual HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) = 0;
    // iterations INFINITE plays until stopped.
    virtual HRESULT STDMETHODCALLTYPE Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Download() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unload() = 0;

protected:
    // Protected and not virtual: deleting through the interface pointer does not compile, which
    // leaves Release as the way to give up an object. The other interfaces here do the same.
    ~IDirectInputEffect() = default;
};
typedef IDirectInputEffect* LPDIRECTINPUTEFFECT;

// A device: set a data format, a cooperative level, acquire, then read its state. A device with
// DISCL_FOREGROUND is acquired only while its window is the foreground window; it loses the
// acquisition when the window is deactivated (reads then fail with DIERR_INPUTLOST).
struct IDirectInputDevice8W : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(DIPROPERTYID property, LPDIPROPHEADER header) = 0;
    // Pass the address of the record's diph member. DirectInput refuses to change most properties
    // while the device is acquired (DIERR_ACQUIRED), so set them between SetDataFormat and
    // Acquire.
    virtual HRESULT STDMETHODCALLTYPE SetProperty(DIPROPERTYID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
    // The size is that of the record the data format describes, for example 256 for the keyboard
    // or 20 for DIMOUSESTATE2.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) = 0;
    // The event is set whenever the device's state changes (null: none).
    virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID effectGuid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* out,
                                                   LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) = 0;
    virtual HRESULT STDMETHODCALLTYPE Poll() = 0;

protected:
    ~IDirectInputDevice8W() = default;
};
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8W;

struct IDirectInput8W : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN outer) = 0;
    // Calls back once for each device that matches, before it returns, so the reference may point
    // to a local variable of the caller.
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKW callback, LPVOID reference,
                                                  DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE RunControlPanel(HWND owner, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) = 0;

protected:
    ~IDirectInput8W() = default;
};
typedef IDirectInput8W* LPDIRECTINPUT8W;

// Version 7: declared only.
struct IDirectInputDevice7W : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(DIPROPERTYID property, LPDIPROPHEADER header) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(DIPROPERTYID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID effectGuid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* out,
                                                   LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) = 0;
    virtual HRESULT STDMETHODCALLTYPE Poll() = 0;

protected:
    ~IDirectInputDevice7W() = default;
};
typedef IDirectInputDevice7W* LPDIRECTINPUTDEVICE7W;

struct IDirectInput7W : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKW callback, LPVOID reference,
                                                  DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) = 0;
    // The out parameter is untyped: the pointer variable must be of the interface that iid names,
    // here IID_IDirectInputDevice7W, because the compiler cannot check it.
    virtual HRESULT STDMETHODCALLTYPE CreateDeviceEx(REFGUID guid, REFIID iid, LPVOID* device, LPUNKNOWN outer) = 0;

protected:
    ~IDirectInput7W() = default;
};
typedef IDirectInput7W* LPDIRECTINPUT7W;

// dinput8.dll's export: a DirectInput 8 object already initialised for the version.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);
