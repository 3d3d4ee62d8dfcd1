// Sound buffers: one playable buffer of the sound module (a DirectSound secondary buffer or an
// XAudio2 source voice), with the record's own copy of its settings, and the shared PCM block
// of XAudio2 buffers. The SoundBuffer_Platform_ operations are the platform side.
#pragma once

#include <atomic>

#include "PlatformWin32.h"
#include "math/VqMath.h"

namespace ViRez {

constexpr int SOUND_CHANNEL_VOLUMES = 8;
constexpr float SOUND_3D_RADIUS = 14.0f;
constexpr float SOUND_3D_INNER_RADIUS = 2.0f;
// A platform operation with nothing to do answers this: the caller uses the record.
constexpr int SOUND_USE_RECORD = 2;

// PCM shared by the XAudio2 buffers of one sound: one allocation holds this record, the data
// (16-byte aligned) and, for a mono sound widened to stereo, the stereo copy.
struct SOUND_PCM_BLOCK {
    unsigned char* Data;
    unsigned char* StereoCopy;
    int Size;
    std::atomic<int> References;
};

struct SOUND_PLAY_BUFFER;

// The XAudio2 voice callback of one buffer: submits the PCM in chunks of at most a sixtieth of
// a second and moves the play position when a chunk has played. Runs on the mixer's thread.
class SOUNDBUFFER_CALLBACK : public IXAudio2VoiceCallback {
public:
    explicit SOUNDBUFFER_CALLBACK(SOUND_PLAY_BUFFER* owner) : Owner(owner) {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT bytesRequired) override;
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void*) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void* context) override;
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}
    virtual ~SOUNDBUFFER_CALLBACK() = default;

    SOUND_PLAY_BUFFER* Owner;
};

struct SOUND_PLAY_BUFFER {
    int Valid;
    int Pan;
    int Volume[SOUND_CHANNEL_VOLUMES];
    int Frequency;  // -1: the format's rate
    int Length;     // samples
    WAVEFORMATEX Format;
    SOUND_PCM_BLOCK* Pcm;
    // Written by the XAudio2 callback on the mixer's thread: atomics.
    std::atomic<int> Playing;
    std::atomic<int> PlayPosition;
    std::atomic<int> SubmitPosition;
    std::atomic<int> Loop;
    int PanFactor;     // software mixing
    int VolumeFactor;  // software mixing
    int ReverbState;   // 0 idle, 1 started, 2 waiting for the reverb tail
    int StopTime;
    int Is3D;
    VEC3F Position3D;
    VEC3F Front;
    VEC3F Top;
    VEC3F Velocity3D;
    float Cone[4];
    float Radius3D;
    float InnerRadius;
    int Changed3D;
    float Volume3D;
    float Pan3D;
    IUnknown* Platform;  // IXAudio2SourceVoice* or IDirectSoundBuffer*
    IXAudio2SubmixVoice* ReverbVoice;
    IUnknown* ReverbEffect;
    SOUNDBUFFER_CALLBACK* Callback;
    union {
        XAUDIO2FX_REVERB_PARAMETERS Reverb28;
        XAUDIO2FX_REVERB_PARAMETERS27 Reverb27;
    };
    int OutputChannels;
    X3DAUDIO_EMITTER Emitter;
    X3DAUDIO_CONE EmitterCone;
    float ChannelAzimuths[8];
};

// ---- The buffer layer: -1 for an invalid buffer, else 0 or -1 unless stated ------------------
// Creates from a format and byte size, or as a clone of source (size and format then unused).
int SoundBuffer_Create(SOUND_PLAY_BUFFER* buffer, int size, const WAVEFORMATEX* format, SOUND_PLAY_BUFFER* source,
                       int is3D);
int SoundBuffer_Clone(SOUND_PLAY_BUFFER* buffer, SOUND_PLAY_BUFFER* source, int is3D);
int SoundBuffer_Release(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_StartPlay(SOUND_PLAY_BUFFER* buffer, int loop);
int SoundBuffer_StopPlay(SOUND_PLAY_BUFFER* buffer, int immediate);
// 1 playing, 0 not, -1 error.
int SoundBuffer_IsPlaying(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_GetPlayPosition(SOUND_PLAY_BUFFER* buffer, int* play, int* write);
int SoundBuffer_SetPlayPosition(SOUND_PLAY_BUFFER* buffer, int bytes);
int SoundBuffer_ReadFrequency(SOUND_PLAY_BUFFER* buffer, int* frequency);
int SoundBuffer_ChangeFrequency(SOUND_PLAY_BUFFER* buffer, int frequency);
int SoundBuffer_ApplyPan(SOUND_PLAY_BUFFER* buffer, int pan);
int SoundBuffer_ApplyChannelVolume(SOUND_PLAY_BUFFER* buffer, int channel, int volume);
int SoundBuffer_ApplyVolumeAll(SOUND_PLAY_BUFFER* buffer, int volume);
int SoundBuffer_RefreshVolumePan(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_GetPan(SOUND_PLAY_BUFFER* buffer, int* pan);
int SoundBuffer_GetChannelVolume(SOUND_PLAY_BUFFER* buffer, int channel, int* volume);
// The bytes [offset, offset + bytes) as one or two regions (the second from the start).
int SoundBuffer_LockRegion(SOUND_PLAY_BUFFER* buffer, int offset, int bytes, void** part1, int* bytes1, void** part2,
                           int* bytes2);
int SoundBuffer_UnlockRegion(SOUND_PLAY_BUFFER* buffer, void* part1, int bytes1, void* part2, int bytes2);
int SoundBuffer_Apply3DPosition(SOUND_PLAY_BUFFER* buffer, const VEC3F* position);
int SoundBuffer_Apply3DVelocity(SOUND_PLAY_BUFFER* buffer, const VEC3F* velocity);
int SoundBuffer_Apply3DRadius(SOUND_PLAY_BUFFER* buffer, float radius);

// Shared PCM: created with one reference; the last release frees it.
SOUND_PCM_BLOCK* SoundPcmBlock_Create(int size, int widen);
void SoundPcmBlock_Retain(SOUND_PCM_BLOCK* block);
void SoundPcmBlock_Release(SOUND_PCM_BLOCK* block);

// ---- Platform side: 0 or -1, SOUND_USE_RECORD where the record answers --------------------
int SoundBuffer_Platform_Create(SOUND_PLAY_BUFFER* buffer, int size, const WAVEFORMATEX* format,
                                SOUND_PLAY_BUFFER* source, int is3D);
int SoundBuffer_Platform_Init3D(SOUND_PLAY_BUFFER* buffer, SOUND_PLAY_BUFFER* source, int is3D);
int SoundBuffer_Platform_Release(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_Platform_Play(SOUND_PLAY_BUFFER* buffer, int loop);
int SoundBuffer_Platform_Stop(SOUND_PLAY_BUFFER* buffer, int immediate);
int SoundBuffer_Platform_IsPlaying(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_Platform_GetPosition(SOUND_PLAY_BUFFER* buffer, int* play, int* write);
int SoundBuffer_Platform_GetFrequency(SOUND_PLAY_BUFFER* buffer, int* frequency);
int SoundBuffer_Platform_Lock(SOUND_PLAY_BUFFER* buffer, int offset, int bytes, void** part1, int* bytes1, void** part2,
                              int* bytes2);
int SoundBuffer_Platform_Unlock(SOUND_PLAY_BUFFER* buffer, void* part1, int bytes1, void* part2, int bytes2);
int SoundBuffer_Platform_SetPosition(SOUND_PLAY_BUFFER* buffer, int bytes);
int SoundBuffer_Platform_SetFrequency(SOUND_PLAY_BUFFER* buffer, int frequency);
int SoundBuffer_Platform_ApplyVolumePan(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_Platform_Set3DPosition(SOUND_PLAY_BUFFER* buffer, const VEC3F* position);
int SoundBuffer_Platform_Set3DVelocity(SOUND_PLAY_BUFFER* buffer, const VEC3F* velocity);
int SoundBuffer_Platform_Set3DRadius(SOUND_PLAY_BUFFER* buffer, float radius);
int SoundBuffer_Platform_Update3D(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_Platform_HasVoice(SOUND_PLAY_BUFFER* buffer);
int SoundBuffer_Platform_CheckReverbTail(SOUND_PLAY_BUFFER* buffer);

}  // namespace ViRez
