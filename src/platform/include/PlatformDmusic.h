// DirectMusic: the loader (dmloader.dll), the performance, segments and segment states
// (dmime.dll) and the DirectMusic object (dmusic.dll), reached through CoCreateInstance. Segments
// come from standard MIDI files; a performance plays them on the layer's General MIDI synthesiser
// into the sound output's mix. Methods this layer does not offer answer E_NOTIMPL.
#pragma once

#include "PlatformDsound.h"
#include "PlatformOle32.h"
#include "PlatformTypes.h"

// At 120 quarter notes a minute a quarter lasts half a second, so 768 ticks equal 5,000,000 units
// of REFERENCE_TIME. The length of a tick changes with the tempo, so the two types convert only
// through a performance.
typedef LONG MUSIC_TIME;          // ticks, DMUS_PPQ to the quarter note
// One millisecond is 10,000 units. The type is 64 bits wide because 32 bits would run out after a
// few minutes.
typedef LONGLONG REFERENCE_TIME;  // 100 ns units

#define DMUS_PPQ 768
// These limits count WCHARs and include the terminating zero, so a name of DMUS_MAX_NAME has room
// for 63 characters.
#define DMUS_MAX_DESCRIPTION 128
#define DMUS_MAX_NAME 64
#define DMUS_MAX_CATEGORY 64
#define DMUS_MAX_FILENAME MAX_PATH

// Shows up in each code below: the failure bit 0x80000000 plus 0x878 << 16 gives 0x88780000, and
// the low word holds the error. DirectSound uses the same facility with smaller low words, so
// compare whole codes and not just the facility.
#define FACILITY_DIRECTMUSIC 0x878
#define DMUS_E_ALREADY_INITED ((HRESULT)0x88781151)
#define DMUS_E_UNSUPPORTED_STREAM ((HRESULT)0x88781150)
#define DMUS_E_NOT_FOUND ((HRESULT)0x88781161)
#define DMUS_E_NOT_INIT ((HRESULT)0x88781162)
#define DMUS_E_TYPE_UNSUPPORTED ((HRESULT)0x88781164)
#define DMUS_E_LOADER_NOCLASSID ((HRESULT)0x88781180)
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x88781182)
#define DMUS_E_LOADER_FORMATNOTSUPPORTED ((HRESULT)0x88781183)
#define DMUS_E_LOADER_OBJECTNOTFOUND ((HRESULT)0x88781185)
#define DMUS_E_LOADER_NOFILENAME ((HRESULT)0x88781186)
#define DMUS_E_INVALIDFILE ((HRESULT)0x88781200)
#define DMUS_E_NOT_DOWNLOADED_TO_PORT ((HRESULT)0x88781120)

// DMUS_OBJECTDESC.dwValidData
#define DMUS_OBJ_OBJECT (1u << 0)
// Each bit vouches for one field of the description, and a field whose bit is clear is to be
// ignored. A segment from a file by its complete path needs class, file name and full path: 0x2 |
// 0x10 | 0x20 = 0x32.
#define DMUS_OBJ_CLASS (1u << 1)
#define DMUS_OBJ_NAME (1u << 2)
#define DMUS_OBJ_CATEGORY (1u << 3)
#define DMUS_OBJ_FILENAME (1u << 4)
// Accompanies DMUS_OBJ_FILENAME and says that wszFileName is a complete path. Without it the name
// is relative to the search directory of the class.
#define DMUS_OBJ_FULLPATH (1u << 5)
#define DMUS_OBJ_URL (1u << 6)
#define DMUS_OBJ_VERSION (1u << 7)
#define DMUS_OBJ_DATE (1u << 8)
#define DMUS_OBJ_LOADED (1u << 9)
// Vouches for llMemLength and pbMemData together. A segment from memory is described by
// DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY = 0x402.
#define DMUS_OBJ_MEMORY (1u << 10)
#define DMUS_OBJ_STREAM (1u << 11)

// DMUS_PORTCAPS
#define DMUS_PC_INPUTCLASS 0
// Input and output class are plain values for dwClass, not bits. Input is 0, so compare with ==
// instead of masking.
#define DMUS_PC_OUTPUTCLASS 1
#define DMUS_PC_DLS 0x00000001u
#define DMUS_PC_EXTERNAL 0x00000002u
#define DMUS_PC_SOFTWARESYNTH 0x00000004u
#define DMUS_PC_MEMORYSIZEFIXED 0x00000008u
#define DMUS_PC_GMINHARDWARE 0x00000010u
#define DMUS_PC_GSINHARDWARE 0x00000020u
#define DMUS_PC_XGINHARDWARE 0x00000040u
#define DMUS_PC_DIRECTSOUND 0x00000080u
#define DMUS_PC_SHAREABLE 0x00000100u
#define DMUS_PC_DLS2 0x00000200u
#define DMUS_PC_AUDIOPATH 0x00000400u
#define DMUS_PC_WAVE 0x00000800u
// The three port types are values for dwType, again not bits: the user-mode synthesiser is 1 and
// the WinMM driver 0.
#define DMUS_PORT_WINMM_DRIVER 0
#define DMUS_PORT_USER_MODE_SYNTH 1
#define DMUS_PORT_KERNEL_MODE 2
#define DMUS_EFFECT_NONE 0x00000000u
#define DMUS_EFFECT_REVERB 0x00000001u
#define DMUS_EFFECT_CHORUS 0x00000002u
#define DMUS_EFFECT_DELAY 0x00000004u

// InitAudio: default audio paths, features and the parameter record's valid fields.
#define DMUS_APATH_SHARED_STEREOPLUSREVERB 1
// Path types are enumerated values with gaps (1, 6, 7, 8), so they cannot be combined or looped
// over. They serve as InitAudio's defaultPathType and CreateStandardAudioPath's type.
#define DMUS_APATH_DYNAMIC_3D 6
#define DMUS_APATH_DYNAMIC_MONO 7
#define DMUS_APATH_DYNAMIC_STEREO 8
#define DMUS_AUDIOF_3D 0x1u
#define DMUS_AUDIOF_ENVIRON 0x2u
#define DMUS_AUDIOF_EAX 0x4u
#define DMUS_AUDIOF_DMOS 0x8u
#define DMUS_AUDIOF_STREAMING 0x10u
#define DMUS_AUDIOF_BUFFERS 0x20u
// The OR of the six feature bits above, 0x1 to 0x20. A new feature bit would have to be added here
// as well.
#define DMUS_AUDIOF_ALL 0x3Fu
// Marks which members of DMUS_AUDIOPARAMS the caller filled in. Asking for a voice count and a
// sample rate takes 0x2 | 0x4 = 0x6, and the remaining members are then left to the defaults.
#define DMUS_AUDIOPARAMS_FEATURES 0x00000001u
#define DMUS_AUDIOPARAMS_VOICES 0x00000002u
#define DMUS_AUDIOPARAMS_SAMPLERATE 0x00000004u
#define DMUS_AUDIOPARAMS_DEFAULTSYNTH 0x00000008u

// Segment play flags (PlaySegmentEx, StopEx).
#define DMUS_SEGF_REFTIME (1u << 6)
// Lets a segment sound beside the primary one. Without this bit a new segment replaces the primary
// one, which is what a change of music wants and an overlaid motif does not.
#define DMUS_SEGF_SECONDARY (1u << 7)
#define DMUS_SEGF_QUEUE (1u << 8)
#define DMUS_SEGF_CONTROL (1u << 9)
#define DMUS_SEGF_AFTERPREPARETIME (1u << 10)
// Grid, beat and measure ask for a start on the next musical boundary. In 4/4 time a measure is 4
// * 768 = 3072 ticks, so a start may be delayed by up to that much.
#define DMUS_SEGF_GRID (1u << 11)
#define DMUS_SEGF_BEAT (1u << 12)
#define DMUS_SEGF_MEASURE (1u << 13)
#define DMUS_SEGF_DEFAULT (1u << 14)
#define DMUS_SEGF_NOINVALIDATE (1u << 15)
// The highest DWORD serves as a marker, so code that adds 1 to a repeat count to get the number of
// playings must test for it first, or the sum wraps to 0.
#define DMUS_SEG_REPEAT_INFINITE 0xFFFFFFFFu
// Goes into a track index, not into the group bits: it chooses all matching tracks in place of the
// n-th one.
#define DMUS_SEG_ALLTRACKS 0x80000000u

// Master volume (GUID_PerfMasterVolume), hundredths of a decibel.
#define DMUS_VOLUME_MAX 2000
// The limits are +20 dB and -200 dB. The amplitude factor is 10^(value / 2000): 2000 gives 10, 0
// leaves the level alone and -600 about halves it.
#define DMUS_VOLUME_MIN -20000

// Four 16-bit parts in two DWORDs, with the more significant pair in dwVersionMS. Compare
// dwVersionMS first and dwVersionLS only when those are equal.
typedef struct _DMUS_VERSION {
    DWORD dwVersionMS;
    DWORD dwVersionLS;
} DMUS_VERSION, *LPDMUS_VERSION;

// Declared by name only, which is enough for the pStream pointer below. Code that calls the stream
// needs its full definition.
struct IStream;

// What the loader is to find: a class, and where its data is (a file, or memory that stays
// valid while the loader may read it).
typedef struct _DMUS_OBJECTDESC {
    // Set to the size of the record before it is handed over. Starting from a zeroed record keeps
    // the fields without a bit in dwValidData harmless.
    DWORD dwSize;
    DWORD dwValidData;
    GUID guidObject;
    // The kind of object wanted, for a piece of music CLSID_DirectMusicSegment. The interface is
    // chosen separately by the iid of GetObject.
    GUID guidClass;
    FILETIME ftDate;
    DMUS_VERSION vVersion;
    WCHAR wszName[DMUS_MAX_NAME];
    WCHAR wszCategory[DMUS_MAX_CATEGORY];
    WCHAR wszFileName[DMUS_MAX_FILENAME];
    LONGLONG llMemLength;
    // A bare pointer to the caller's bytes, counted by llMemLength. Segments stay in the loader's
    // cache, so freeing the buffer right after loading is only right once the loader no longer
    // needs it.
    LPBYTE pbMemData;
    IStream* pStream;
} DMUS_OBJECTDESC, *LPDMUS_OBJECTDESC;

// Filled by EnumPort for one index. The flags tell what the port can do, and guidPort is the
// identifier to hand to CreatePort.
typedef struct _DMUS_PORTCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidPort;
    DWORD dwClass;
    DWORD dwType;
    DWORD dwMemorySize;
    // A channel group is 16 MIDI channels, so two groups carry 32.
    DWORD dwMaxChannelGroups;
    DWORD dwMaxVoices;
    DWORD dwMaxAudioChannels;
    DWORD dwEffectFlags;
    WCHAR wszDescription[DMUS_MAX_DESCRIPTION];
} DMUS_PORTCAPS, *LPDMUS_PORTCAPS;

// InitAudio's requests; written back with what the performance runs at.
typedef struct _DMUS_AUDIOPARAMS {
    DWORD dwSize;
    // TRUE asks for the synthesiser to be set up during InitAudio, which is what lets the actual
    // voices and sample rate be reported back in this record.
    BOOL fInitNow;
    DWORD dwValidData;
    DWORD dwFeatures;
    DWORD dwVoices;
    DWORD dwSampleRate;
    CLSID clsidDefaultSynth;
} DMUS_AUDIOPARAMS;

// {636B9F10-0C7D-11D1-95B2-0020AFDC7421}
inline constexpr CLSID CLSID_DirectMusic = {
    0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
// {D2AC2881-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicPerformance = {
    0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC2882-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicSegment = {
    0xD2AC2882, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC2883-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicSegmentState = {
    0xD2AC2883, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC2892-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicLoader = {
    0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

// {6536115A-7B2D-11D2-BA18-0000F875AC12}
inline constexpr IID IID_IDirectMusic = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
// {2D3629F7-813D-4939-8508-F05C6B75FD97}
inline constexpr IID IID_IDirectMusic8 = {0x2D3629F7, 0x813D, 0x4939, {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};
// {2FFAACA2-5DCA-11D2-AFA6-00AA0024D8B6}
inline constexpr IID IID_IDirectMusicLoader = {
    0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
// {19E7C08C-0A44-4E6A-A116-595A7CD5DE8C}
inline constexpr IID IID_IDirectMusicLoader8 = {
    0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
// {07D43D03-6523-11D2-871D-00600893B1BD}
inline constexpr IID IID_IDirectMusicPerformance = {
    0x07D43D03, 0x6523, 0x11D2, {0x87, 0x1D, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {679C4137-C62E-4147-B2B4-9D569ACB254C}
inline constexpr IID IID_IDirectMusicPerformance8 = {
    0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
// {F96029A2-4282-11D2-8717-00600893B1BD}
inline constexpr IID IID_IDirectMusicSegment = {
    0xF96029A2, 0x4282, 0x11D2, {0x87, 0x17, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {C6784488-41A3-418F-AA15-B35093BA42D4}
inline constexpr IID IID_IDirectMusicSegment8 = {
    0xC6784488, 0x41A3, 0x418F, {0xAA, 0x15, 0xB3, 0x50, 0x93, 0xBA, 0x42, 0xD4}};
// {A3AFDCC7-D3EE-11D1-BC8D-00A0C922E6EB}
inline constexpr IID IID_IDirectMusicSegmentState = {
    0xA3AFDCC7, 0xD3EE, 0x11D1, {0xBC, 0x8D, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEB}};
// {A50E4730-0AE4-48A7-9839-BC04BFE07772}
inline constexpr IID IID_IDirectMusicSegmentState8 = {
    0xA50E4730, 0x0AE4, 0x48A7, {0x98, 0x39, 0xBC, 0x04, 0xBF, 0xE0, 0x77, 0x72}};

// Segment parameter: the segment is a standard MIDI file (General MIDI instruments).
// {06621075-E92E-11D1-A8C5-00C04FA3726E}
inline constexpr GUID GUID_StandardMIDIFile = {
    0x06621075, 0xE92E, 0x11D1, {0xA8, 0xC5, 0x00, 0xC0, 0x4F, 0xA3, 0x72, 0x6E}};
// Segment parameters: download to / unload from the performance given as the parameter.
// {D2AC28A7-B39B-11D1-8704-00600893B1BD}
inline constexpr GUID GUID_Download = {0xD2AC28A7, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC28A8-B39B-11D1-8704-00600893B1BD}
inline constexpr GUID GUID_Unload = {0xD2AC28A8, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// Performance global parameters: master volume (long, hundredths of a decibel, -20000 to 2000)
// and automatic download of segments played (BOOL).
// {D2AC28B1-B39B-11D1-8704-00600893B1BD}
inline constexpr GUID GUID_PerfMasterVolume = {
    0xD2AC28B1, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {FB09565B-3631-11D2-BCB8-00A0C922E6EB}
inline constexpr GUID GUID_PerfAutoDownload = {
    0xFB09565B, 0x3631, 0x11D2, {0xBC, 0xB8, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEB}};

// Most of these names stay incomplete in this header: pointers to them can be passed around, but
// nothing can be called on them, copied or measured. IDirectMusicPerformance and
// IDirectMusicSegmentState are defined further down; they are named here because a segment's
// InitPlay mentions both before that.
struct IDirectMusicObject;
struct IDirectMusicTrack;
struct IDirectMusicGraph;
struct IDirectMusicPort;
struct IDirectMusicBuffer;
struct IDirectMusicInstrument;
struct IDirectMusicDownloadedInstrument;
struct IDirectMusicAudioPath;
struct IReferenceClock;
struct IDirectMusicPerformance;
struct IDirectMusicSegmentState;
struct DMUS_PMSG;
struct DMUS_NOTIFICATION_PMSG;
struct DMUS_NOTERANGE;
struct DMUS_CHORD_KEY;
struct DMUS_TIMESIGNATURE;
struct DMUS_BUFFERDESC;
struct DMUS_PORTPARAMS;
struct DMUS_CLOCKINFO;

// The DirectMusic object: the ports (one output: the software synthesiser).
struct IDirectMusic : IUnknown {
    // S_OK with the port's capabilities (dwSize set by the caller), S_FALSE past the last port.
    virtual HRESULT STDMETHODCALLTYPE EnumPort(DWORD index, LPDMUS_PORTCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMusicBuffer(DMUS_BUFFERDESC* desc, IDirectMusicBuffer** buffer,
                                                        LPUNKNOWN outer) = 0;
    // params is both request and answer in DirectMusic: the port writes back what it could grant,
    // so read the record again after the call. Use a guidPort that EnumPort reported.
    virtual HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID port, DMUS_PORTPARAMS* params, IDirectMusicPort** made,
                                                 LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMasterClock(DWORD index, DMUS_CLOCKINFO* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMasterClock(GUID* clockGuid, IReferenceClock** clock) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMasterClock(REFGUID clock) = 0;
    virtual HRESULT STDMETHODCALLTYPE Activate(BOOL enable) = 0;
    // Gives only the identifier. A port object still has to be made with CreatePort.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultPort(GUID* port) = 0;
    // The window is needed for DirectSound's cooperative level. Set the sound object before ports
    // are activated, since a software synthesiser sends its output through it.
    virtual HRESULT STDMETHODCALLTYPE SetDirectSound(LPDIRECTSOUND sound, HWND window) = 0;

protected:
    ~IDirectMusic() = default;
};
// Adds its method after the inherited ones, so a pointer to this interface also works wherever an
// IDirectMusic is expected. Inserting or reordering methods here or in the base shifts the vtable
// slots, and all code using the interface must then be rebuilt.
struct IDirectMusic8 : IDirectMusic {
    virtual HRESULT STDMETHODCALLTYPE SetExternalMasterClock(IReferenceClock* clock) = 0;

protected:
    ~IDirectMusic8() = default;
};

// The loader: makes segments from MIDI files on disk or in memory and keeps them in its cache
// until they are released from it (ReleaseObjectByUnknown, ClearCache) or the loader goes.
struct IDirectMusicLoader : IUnknown {
    // Takes the description's class and source, and returns the interface iid names, so the
    // variable behind object must be of that type. The caller receives a reference of its own,
    // separate from the cache's, and both must go before the segment can.
    virtual HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC desc, REFIID iid, LPVOID* object) = 0;
    // Only tells the loader where an object can be found; the loading is done by a later
    // GetObject.
    virtual HRESULT STDMETHODCALLTYPE SetObject(LPDMUS_OBJECTDESC desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID classId, WCHAR* path, BOOL clear) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScanDirectory(REFGUID classId, WCHAR* extension, WCHAR* scanFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE CacheObject(IDirectMusicObject* object) = 0;
    // Needs an IDirectMusicObject, which is an incomplete type here. A caller that holds a segment
    // uses ReleaseObjectByUnknown of the newer loader instead.
    virtual HRESULT STDMETHODCALLTYPE ReleaseObject(IDirectMusicObject* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearCache(REFGUID classId) = 0;
    // Turning the cache off for a class makes each later request load anew, so two requests for
    // the same file no longer share one segment.
    virtual HRESULT STDMETHODCALLTYPE EnableCache(REFGUID classId, BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumObject(REFGUID classId, DWORD index, LPDMUS_OBJECTDESC desc) = 0;

protected:
    ~IDirectMusicLoader() = default;
};
struct IDirectMusicLoader8 : IDirectMusicLoader {
    // Returns nothing, so there is no result to check. It is meant for objects that the cache has
    // let go but that still hold references to each other.
    virtual void STDMETHODCALLTYPE CollectGarbage() = 0;
    // S_OK when the object was in the cache (the cache's reference is dropped), S_FALSE if not.
    virtual HRESULT STDMETHODCALLTYPE ReleaseObjectByUnknown(IUnknown* object) = 0;
    // Saves building a DMUS_OBJECTDESC: class and path are given directly. The path is a non-const
    // WCHAR*, so a string literal cannot be passed without a copy or a cast.
    virtual HRESULT STDMETHODCALLTYPE LoadObjectFromFile(REFGUID classId, REFIID iid, WCHAR* path, void** object) = 0;

protected:
    ~IDirectMusicLoader8() = default;
};

// A piece of music. Its instruments must be downloaded to a performance (Download, or the
// performance's automatic download) before it sounds there; repeats are read when it starts.
struct IDirectMusicSegment : IUnknown {
    // One pass in ticks, without repeats: four measures of 4/4 are 4 * 3072 = 12288.
    virtual HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLength(MUSIC_TIME length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRepeats(DWORD* repeats) = 0;
    // Counts the extra passes, not all of them: 0 plays the segment once and 2 plays it three
    // times. DMUS_SEG_REPEAT_INFINITE goes on until a stop. A new count does not reach a playing
    // that has already begun.
    virtual HRESULT STDMETHODCALLTYPE SetRepeats(DWORD repeats) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultResolution(DWORD* resolution) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultResolution(DWORD resolution) = 0;
    // The index counts only the tracks that match both the type and the group bits, so it is not a
    // position in the whole segment.
    virtual HRESULT STDMETHODCALLTYPE GetTrack(REFGUID type, DWORD groupBits, DWORD index,
                                               IDirectMusicTrack** track) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrackGroup(IDirectMusicTrack* track, DWORD* groupBits) = 0;
    virtual HRESULT STDMETHODCALLTYPE InsertTrack(IDirectMusicTrack* track, DWORD groupBits) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveTrack(IDirectMusicTrack* track) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitPlay(IDirectMusicSegmentState** state, IDirectMusicPerformance* performance,
                                               DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph** graph) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph* graph) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID type) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                                               MUSIC_TIME* next, void* param) = 0;
    // Which record param points to depends on the type GUID alone, and the compiler cannot check
    // it. Set GUID_StandardMIDIFile before GUID_Download, so that the download picks the General
    // MIDI instruments; the latter takes the performance as its parameter.
    virtual HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                                               void* param) = 0;
    // Makes a new segment from a range of ticks, for the caller to release. The range is half open
    // in effect: 0 to 3072 is the first 4/4 measure, and the next clone can start at 3072.
    virtual HRESULT STDMETHODCALLTYPE Clone(MUSIC_TIME start, MUSIC_TIME end, IDirectMusicSegment** segment) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStartPoint(MUSIC_TIME start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME* start) = 0;
    // The loop is what repeats go over. With a length of 3072, loop points 768 and 2304 and one
    // repeat, play runs 0 to 2304 and then 768 to 3072, which is 4608 ticks altogether. Points set
    // without repeats change nothing.
    virtual HRESULT STDMETHODCALLTYPE SetLoopPoints(MUSIC_TIME start, MUSIC_TIME end) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLoopPoints(MUSIC_TIME* start, MUSIC_TIME* end) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPChannelsUsed(DWORD count, DWORD* channels) = 0;

protected:
    ~IDirectMusicSegment() = default;
};
struct IDirectMusicSegment8 : IDirectMusicSegment {
    virtual HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID trackClass, DWORD groupBits, DWORD index, DWORD flagsOn,
                                                     DWORD flagsOff) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioPathConfig(IUnknown** config) = 0;
    // Builds a transition from one segment to another and returns it as a new segment, which the
    // caller must release.
    virtual HRESULT STDMETHODCALLTYPE Compose(MUSIC_TIME time, IDirectMusicSegment* from, IDirectMusicSegment* to,
                                              IDirectMusicSegment** composed) = 0;
    // Takes the performance (or one of its audio paths): E_INVALIDARG for any other object.
    virtual HRESULT STDMETHODCALLTYPE Download(IUnknown* audioPath) = 0;
    // The counterpart of Download. Give it the same performance or audio path, and stop the
    // segment first, since it can no longer sound there without its instruments.
    virtual HRESULT STDMETHODCALLTYPE Unload(IUnknown* audioPath) = 0;

protected:
    ~IDirectMusicSegment8() = default;
};

// One playing of a segment.
struct IDirectMusicSegmentState : IUnknown {
    // Repeats still to come in this playing, in contrast to the segment's own GetRepeats, which
    // holds the setting for playings started later.
    virtual HRESULT STDMETHODCALLTYPE GetRepeats(DWORD* repeats) = 0;
    // Returns a reference, as COM out parameters do, so the caller releases the segment as well as
    // the state.
    virtual HRESULT STDMETHODCALLTYPE GetSegment(IDirectMusicSegment** segment) = 0;
    // A position on the performance's time line, while GetStartPoint is one inside the segment.
    // The two coincide only by chance.
    virtual HRESULT STDMETHODCALLTYPE GetStartTime(MUSIC_TIME* start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSeek(MUSIC_TIME* seek) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStartPoint(MUSIC_TIME* start) = 0;

protected:
    ~IDirectMusicSegmentState() = default;
};
// A state obtained through an IDirectMusicSegmentState pointer has to be queried with
// IID_IDirectMusicSegmentState8 before these methods can be used.
struct IDirectMusicSegmentState8 : IDirectMusicSegmentState {
    virtual HRESULT STDMETHODCALLTYPE SetTrackConfig(REFGUID trackClass, DWORD groupBits, DWORD index, DWORD flagsOn,
                                                     DWORD flagsOff) = 0;
    // Names an object by its place in the audio path: channel, stage, buffer and index together.
    // The result is untyped and must match iid.
    virtual HRESULT STDMETHODCALLTYPE GetObjectInPath(DWORD pchannel, DWORD stage, DWORD buffer, REFGUID object,
                                                      DWORD index, REFIID iid, void** made) = 0;

protected:
    ~IDirectMusicSegmentState8() = default;
};

// The performance: plays segments, sample-timed, into the sound output's mix.
struct IDirectMusicPerformance : IUnknown {
    // The older way to set up a performance; InitAudio is the newer one. A performance is set up
    // by one of them, not by both, before it can play.
    virtual HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND sound, HWND window) = 0;
    // startTime is in ticks unless DMUS_SEGF_REFTIME is among the flags, in which case it is
    // REFERENCE_TIME. The same number means very different moments: 10,000,000 is one second as
    // reference time but about 13,000 quarter notes as ticks.
    virtual HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment* segment, DWORD flags, LONGLONG startTime,
                                                  IDirectMusicSegmentState** state) = 0;
    // Stops the segment's playings (or the one state, or all with both null) at once.
    virtual HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state,
                                           MUSIC_TIME time, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSegmentState(IDirectMusicSegmentState** state, MUSIC_TIME time) = 0;
    // Sets how far ahead of the sound, in milliseconds, messages are prepared. A longer time
    // guards against gaps but makes changes to playing music audible later.
    virtual HRESULT STDMETHODCALLTYPE SetPrepareTime(DWORD milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrepareTime(DWORD* milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBumperLength(DWORD milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBumperLength(DWORD* milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendPMsg(DMUS_PMSG* message) = 0;
    // The result depends on the tempo. At 120 quarter notes a minute one tick is about 6510.4
    // units, so going there and back can lose a tick to rounding; keep one of the two as the
    // master value.
    virtual HRESULT STDMETHODCALLTYPE MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* reference) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReferenceToMusicTime(REFERENCE_TIME reference, MUSIC_TIME* time) = 0;
    // S_OK while the segment (or the state) plays, including repeats; S_FALSE when it does not.
    virtual HRESULT STDMETHODCALLTYPE IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) = 0;
    // Gives the same moment on both clocks, which makes the pair a reliable base for converting
    // between them.
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) = 0;
    // Messages come from the performance, not from new or malloc, and go back through FreePMsg or
    // are given away by SendPMsg. Freeing one that was sent releases it twice.
    virtual HRESULT STDMETHODCALLTYPE AllocPMsg(ULONG size, DMUS_PMSG** message) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* message) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGraph(IDirectMusicGraph** graph) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph* graph) = 0;
    // The event only says that something is waiting. One signal may stand for several
    // notifications, so the reader calls GetNotificationPMsg until it yields none and frees each
    // message with FreePMsg.
    virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID type) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveNotificationType(REFGUID type) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort* port) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemovePort(IDirectMusicPort* port) = 0;
    // A block is 16 performance channels: block 1 covers channels 16 to 31 and maps them to the 16
    // MIDI channels of one group.
    virtual HRESULT STDMETHODCALLTYPE AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) = 0;
    // Maps a single channel where AssignPChannelBlock maps 16. PChannelInfo reads the mapping
    // back.
    virtual HRESULT STDMETHODCALLTYPE AssignPChannel(DWORD pchannel, IDirectMusicPort* port, DWORD group,
                                                     DWORD mchannel) = 0;
    virtual HRESULT STDMETHODCALLTYPE PChannelInfo(DWORD pchannel, IDirectMusicPort** port, DWORD* group,
                                                   DWORD* mchannel) = 0;
    virtual HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument* instrument, DWORD pchannel,
                                                         IDirectMusicDownloadedInstrument** downloaded,
                                                         DMUS_NOTERANGE* ranges, DWORD rangeCount,
                                                         IDirectMusicPort** port, DWORD* group, DWORD* mchannel) = 0;
    // Discards what was already prepared from the given time on, so that a change is heard without
    // waiting for the prepare time to pass.
    virtual HRESULT STDMETHODCALLTYPE Invalidate(MUSIC_TIME time, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                                               MUSIC_TIME* next, void* param) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                                               void* param) = 0;
    // size is the byte size of the object behind param and has to fit the GUID: a long for
    // GUID_PerfMasterVolume, a BOOL for GUID_PerfAutoDownload. Use sizeof on the variable instead
    // of a fixed number.
    virtual HRESULT STDMETHODCALLTYPE GetGlobalParam(REFGUID type, void* param, DWORD size) = 0;
    // Applies to the whole performance and not to one segment. Setting GUID_PerfMasterVolume to
    // -1000 lowers everything it plays by 10 dB; turning GUID_PerfAutoDownload on spares a
    // Download for each segment.
    virtual HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* param, DWORD size) = 0;
    // The earliest moment that can still be heard, lying ahead of GetTime's answer by the output's
    // delay. GetQueueTime is the corresponding limit for messages still to be queued.
    virtual HRESULT STDMETHODCALLTYPE GetLatencyTime(REFERENCE_TIME* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetQueueTime(REFERENCE_TIME* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE AdjustTime(REFERENCE_TIME amount) = 0;
    // Stops everything, leaves the mix and lets go of the DirectSound and DirectMusic objects.
    virtual HRESULT STDMETHODCALLTYPE CloseDown() = 0;
    // The flags are the segment timing flags, such as DMUS_SEGF_BEAT, and the result is the given
    // time moved on to the next such boundary.
    virtual HRESULT STDMETHODCALLTYPE GetResolvedTime(REFERENCE_TIME time, REFERENCE_TIME* resolved, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE MIDIToMusic(BYTE value, DMUS_CHORD_KEY* chord, BYTE playMode, BYTE chordLevel,
                                                  WORD* musicValue) = 0;
    // The inverse of MIDIToMusic, valid only with the same chord, play mode and chord level. BYTE
    // value takes a MIDI note from 0 to 127.
    virtual HRESULT STDMETHODCALLTYPE MusicToMIDI(WORD musicValue, DMUS_CHORD_KEY* chord, BYTE playMode,
                                                  BYTE chordLevel, BYTE* value) = 0;
    // Splits a tick position by the time signature. In 4/4, tick 3900 is measure 1 (from 3072),
    // beat 1 (from 3840) and 60 ticks beyond it, counting from zero; the grid then divides those
    // 60 further. RhythmToTime puts the parts together again.
    virtual HRESULT STDMETHODCALLTYPE TimeToRhythm(MUSIC_TIME time, DMUS_TIMESIGNATURE* signature, WORD* measure,
                                                   BYTE* beat, BYTE* grid, short* offset) = 0;
    virtual HRESULT STDMETHODCALLTYPE RhythmToTime(WORD measure, BYTE beat, BYTE grid, short offset,
                                                   DMUS_TIMESIGNATURE* signature, MUSIC_TIME* time) = 0;

protected:
    ~IDirectMusicPerformance() = default;
};
struct IDirectMusicPerformance8 : IDirectMusicPerformance {
    // Creates the DirectSound object when *sound is null (returned with a reference when sound is
    // not null) and a DirectMusic object (returned the same way); the performance keeps its own.
    virtual HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** music, IDirectSound** sound, HWND window,
                                                DWORD defaultPathType, DWORD pchannelCount, DWORD flags,
                                                DMUS_AUDIOPARAMS* params) = 0;
    // Plays a segment from the next mix pass: a primary segment (no DMUS_SEGF_SECONDARY) ends the
    // primary one playing; from (a segment or state) is stopped first.
    virtual HRESULT STDMETHODCALLTYPE PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition,
                                                    DWORD flags, LONGLONG startTime, IDirectMusicSegmentState** state,
                                                    IUnknown* from, IUnknown* audioPath) = 0;
    // Stops a segment, a segment state, or everything (null), at once.
    virtual HRESULT STDMETHODCALLTYPE StopEx(IUnknown* object, LONGLONG stopTime, DWORD flags) = 0;
    // The copy is a message of its own and has to be sent or freed separately from the source.
    virtual HRESULT STDMETHODCALLTYPE ClonePMsg(DMUS_PMSG* source, DMUS_PMSG** copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAudioPath(IUnknown* config, BOOL activate,
                                                      IDirectMusicAudioPath** path) = 0;
    // Takes one of the DMUS_APATH types and a channel count. With activate FALSE the path exists
    // but carries no sound until it is activated.
    virtual HRESULT STDMETHODCALLTYPE CreateStandardAudioPath(DWORD type, DWORD pchannelCount, BOOL activate,
                                                              IDirectMusicAudioPath** path) = 0;
    // Segments played without an audio path of their own go to this one, the path that InitAudio's
    // defaultPathType otherwise supplies.
    virtual HRESULT STDMETHODCALLTYPE SetDefaultAudioPath(IDirectMusicAudioPath* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioPath(IDirectMusicAudioPath** path) = 0;
    // Works like GetParam with a trackId added, so that a request can be aimed at the tracks of
    // one playing instead of whichever segment controls the performance.
    virtual HRESULT STDMETHODCALLTYPE GetParamEx(REFGUID type, DWORD trackId, DWORD groupBits, DWORD index,
                                                 MUSIC_TIME time, MUSIC_TIME* next, void* param) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetParamEx(REFGUID type, DWORD trackId, DWORD groupBits, DWORD index,
                                                 MUSIC_TIME time, void* param) = 0;

protected:
    // A performance holds threads, sound objects and segments that playing started, so call
    // CloseDown before the last Release instead of counting on destruction to end the music.
    ~IDirectMusicPerformance8() = default;
};
