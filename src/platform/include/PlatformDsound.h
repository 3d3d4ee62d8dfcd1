// DirectSound: the sound object (COM class CLSID_DirectSound, or DirectSoundCreate) and its
// buffers. Every secondary buffer is a voice of the layer's one mixer; the primary buffer only
// holds the format the program asked for. The library reaches "dsound.dll" through
// LoadLibrary/GetProcAddress and the object through CoCreateInstance.
#pragma once

#include "PlatformAudioFormat.h"
#include "PlatformOle32.h"

#define DS_OK S_OK
#define DSERR_ALLOCATED ((HRESULT)0x8878000A)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078)
#define DSERR_ALREADYINITIALIZED ((HRESULT)0x88780082)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_BUFFERLOST ((HRESULT)0x88780096)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AA)

#define DSSCL_NORMAL 0x1u
#define DSSCL_PRIORITY 0x2u
#define DSSCL_EXCLUSIVE 0x3u
#define DSSCL_WRITEPRIMARY 0x4u

#define DSBCAPS_PRIMARYBUFFER 0x1u
#define DSBCAPS_STATIC 0x2u
#define DSBCAPS_LOCHARDWARE 0x4u
#define DSBCAPS_LOCSOFTWARE 0x8u
#define DSBCAPS_CTRL3D 0x10u
#define DSBCAPS_CTRLFREQUENCY 0x20u
#define DSBCAPS_CTRLPAN 0x40u
#define DSBCAPS_CTRLVOLUME 0x80u
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x100u
#define DSBCAPS_CTRLFX 0x200u
#define DSBCAPS_STICKYFOCUS 0x4000u
#define DSBCAPS_GLOBALFOCUS 0x8000u
#define DSBCAPS_GETCURRENTPOSITION2 0x10000u
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x20000u
#define DSBCAPS_LOCDEFER 0x40000u

#define DSBPLAY_LOOPING 0x1u
#define DSBSTATUS_PLAYING 0x1u
#define DSBSTATUS_BUFFERLOST 0x2u
#define DSBSTATUS_LOOPING 0x4u

#define DSBLOCK_FROMWRITECURSOR 0x1u
#define DSBLOCK_ENTIREBUFFER 0x2u

#define DSBFREQUENCY_ORIGINAL 0u
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 200000u
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu

#define DSCAPS_PRIMARYMONO 0x1u
#define DSCAPS_PRIMARYSTEREO 0x2u
#define DSCAPS_PRIMARY8BIT 0x4u
#define DSCAPS_PRIMARY16BIT 0x8u
#define DSCAPS_CONTINUOUSRATE 0x10u
#define DSCAPS_EMULDRIVER 0x20u
#define DSCAPS_CERTIFIED 0x40u
#define DSCAPS_SECONDARYMONO 0x100u
#define DSCAPS_SECONDARYSTEREO 0x200u
#define DSCAPS_SECONDARY8BIT 0x400u
#define DSCAPS_SECONDARY16BIT 0x800u

#define DSSPEAKER_STEREO 0x4u

typedef struct _DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;

typedef struct _DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;

typedef struct _DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef BOOL (*LPDSENUMCALLBACKW)(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

// {47D4D946-62E8-11CF-93BC-444553540000}
inline constexpr CLSID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {279AFA83-4981-11CE-A521-0020AF0BE560}
inline constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// {279AFA85-4981-11CE-A521-0020AF0BE560}
inline constexpr IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// A sound buffer. Secondary buffers hold PCM (8 or 16 bits, 1-8 channels, 100-200000 Hz) that
// the mixer plays from the play cursor; the write cursor runs one mix period ahead of it. Every
// method may be called from any thread.
struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) = 0;
    // Byte offsets; the play cursor wraps at the buffer's end.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(struct IDirectSound* sound, LPCDSBUFFERDESC desc) = 0;
    // A region of bytes to write, split in two at the buffer's end; the data reaches the buffer
    // at Unlock, which takes the same pointers and the byte counts written.
    virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                                          LPDWORD bytes2, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
    // Hundredths of a decibel, -10000 (silent) to 0.
    virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
    // -10000 to 10000: a positive pan lowers the left side by that many hundredths of a decibel,
    // a negative one the right side.
    virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
    // 100-200000 Hz, or 0 for the data's own rate.
    virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
    // Stops where it is; Play continues from there.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) = 0;
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

// The sound object. Initialize opens the output device: DSERR_NODRIVER when there is none.
struct IDirectSound : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                        LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                           LPDIRECTSOUNDBUFFER* duplicate) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};
typedef IDirectSound* LPDIRECTSOUND;

// dsound.dll
HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* sound, LPUNKNOWN outer);
// Lists the primary driver (null GUID) and the output device; stops when the callback answers 0.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
