// DirectDraw 7 as far as the library uses it: the object made through CoCreateInstance, its
// initialisation, the cooperative level and the wait for the vertical blank.
#pragma once

#include "PlatformOle32.h"

#define DDSCL_NORMAL 0x00000008u
#define DDSCL_FPUPRESERVE 0x00001000u
#define DDWAITVB_BLOCKBEGIN 0x00000001u

#define DDERR_ALREADYINITIALIZED static_cast<HRESULT>(0x88760005u)
#define DDERR_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define DDERR_UNSUPPORTED static_cast<HRESULT>(0x80004001u)

// The layer's own identifiers of the DirectDraw 7 class and interface.
inline constexpr CLSID CLSID_DirectDraw7 = {0x5644a7d1, 0x0d1f, 0x4c3b, {0x9a, 0x2e, 0x71, 0x56, 0x44, 0x72, 0x61, 0x77}};
inline constexpr IID IID_IDirectDraw7 = {0x5644a7d2, 0x0d1f, 0x4c3b, {0x9a, 0x2e, 0x71, 0x56, 0x44, 0x72, 0x61, 0x77}};

struct IDirectDraw7 : IUnknown {
    // Once per object, before the other methods; the driver GUID must be null (the primary display).
    virtual HRESULT STDMETHODCALLTYPE Initialize(GUID* driver) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // DDWAITVB_BLOCKBEGIN: returns at the next tick of the vertical-blank clock of the primary
    // display (its refresh rate as Initialize or the last GetMonitorFrequency read it, 60 Hz when
    // unknown); the event must be null.
    virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    // The primary display's refresh rate in Hz, read afresh.
    virtual HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* frequency) = 0;

protected:
    ~IDirectDraw7() = default;
};
typedef IDirectDraw7* LPDIRECTDRAW7;
