// The sound module's platform output: XAudio2 (2.8 from its library, else the COM classes of 2.7
// and 2.6, with X3DAudio) or DirectSound, its start and end, the reverb presets, the X3DAudio
// listener, the silent keep-alive buffer and the sound thread that runs the upkeep.
#pragma once

#include <atomic>

#include "PlatformWin32.h"

namespace ViRez {

constexpr int SOUND_REVERB_PRESET_COUNT = 30;

struct SOUND_PLATFORM_STATE {
    // The output is up when one of these is set.
    IDirectSound* DirectSound;
    IXAudio2* XAudio2;       // version 8
    IXAudio2_7* XAudio2Com;  // versions 7 and 6
    int XAudio2Version;      // 8, 7, 6; 0 for DirectSound
    HMODULE XAudio2Library;
    HRESULT (*XAudio2Create)(IXAudio2**, UINT, UINT);
    HRESULT (*CreateAudioVolumeMeter)(IUnknown**);
    HRESULT (*CreateAudioReverb)(IUnknown**);
    HRESULT (*X3DAudioInitialize)(UINT, float, X3DAUDIO_HANDLE);
    void (*X3DAudioCalculate)(const X3DAUDIO_HANDLE, const X3DAUDIO_LISTENER*, const X3DAUDIO_EMITTER*, UINT,
                              X3DAUDIO_DSP_SETTINGS*);
    HMODULE X3DAudioLibrary;
    IXAudio2MasteringVoice* MasteringVoice;
    DWORD ChannelMask;
    int OutputChannels;
    X3DAUDIO_HANDLE X3DInstance;
    X3DAUDIO_LISTENER Listener;
    X3DAUDIO_CONE ListenerCone;
    XAUDIO2FX_REVERB_PARAMETERS Presets28[SOUND_REVERB_PRESET_COUNT];
    XAUDIO2FX_REVERB_PARAMETERS27 Presets27[SOUND_REVERB_PRESET_COUNT];
    IDirectSoundBuffer* PrimaryBuffer;
    IDirectSoundBuffer* SilentBuffer;
    IDirectSoundBuffer* ExtraBuffer;
    unsigned DirectMusicVolume;
    HANDLE Thread;
    DWORD ThreadId;
    std::atomic<int> ThreadStop;  // 0 running, 1 asked to stop, 2 stopped
};

extern SOUND_PLATFORM_STATE g_SoundPlatform;

int Sound_Platform_Initialize();
int Sound_Platform_StartThread();
DWORD WINAPI Sound_Platform_ThreadMain(LPVOID parameter);
// -1 when the output is not up.
int Sound_Platform_StopThread();
int Sound_Platform_Terminate();
int Sound_Platform_IsReady();
// Copies preset `index` in the running XAudio2 version's layout; -1 without XAudio2.
int Sound_Platform_GetReverbPreset(void* parameters, int index);
BOOL Sound_Platform_LogDevice(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);
// Writes the output capture file's 46-byte WAVE header (16-bit stereo 44100 Hz PCM, its frame
// count) at its start, closes it and clears its open flag.
void Sound_CloseCaptureFile();

// Voices of the running XAudio2 version.
HRESULT Sound_Platform_CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                         IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends);
HRESULT Sound_Platform_CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT channels, const XAUDIO2_EFFECT_CHAIN* chain);
HRESULT Sound_Platform_CreateReverb(IUnknown** effect);

}  // namespace ViRez
