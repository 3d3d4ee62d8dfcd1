// XAudio2 and X3DAudio: the engine ("xaudio2_8.dll" with XAudio2Create, or the COM class of
// "xaudio2_7.dll"), its mastering, submix and source voices, the reverb effect, and X3DAudio's
// 3-D calculation ("X3DAudio1_7.dll", also exported by "xaudio2_8.dll"). Every engine is a voice
// of the layer's one mixer; voice callbacks run on the mixer's thread.
#pragma once

#include "PlatformAudioFormat.h"
#include "PlatformOle32.h"

// The top bit is set in these codes, so as signed HRESULTs they are negative and FAILED() catches
// them. The cast is needed because a bare 0x88960001 is an unsigned literal.
#define XAUDIO2_E_INVALID_CALL ((HRESULT)0x88960001)
#define XAUDIO2_E_XMA_DECODER_ERROR ((HRESULT)0x88960002)
#define XAUDIO2_E_XAPO_CREATION_FAILED ((HRESULT)0x88960003)
#define XAUDIO2_E_DEVICE_INVALIDATED ((HRESULT)0x88960004)

// Passed as an operationSet: zero names no deferred batch.
#define XAUDIO2_COMMIT_NOW 0u
// Zero is a request here, not a real count or rate: CreateMasteringVoice then picks the value
// itself.
#define XAUDIO2_DEFAULT_CHANNELS 0u
#define XAUDIO2_DEFAULT_SAMPLERATE 0u
// Ratios are relative to the source rate, and doubling one raises the pitch an octave: 2.0 allows
// one octave up, 1024.0 (2 to the 10th) allows ten.
#define XAUDIO2_DEFAULT_FREQ_RATIO 2.0f
#define XAUDIO2_MAX_FREQ_RATIO 1024.0f
#define XAUDIO2_MAX_BUFFERS_QUEUED 64u
#define XAUDIO2_MAX_BUFFER_BYTES 0x80000000u
#define XAUDIO2_MIN_SAMPLE_RATE 1000u
#define XAUDIO2_MAX_SAMPLE_RATE 200000u
#define XAUDIO2_MAX_AUDIO_CHANNELS 64u
// Sits just above XAUDIO2_MAX_LOOP_COUNT, so LoopCount can hold either a real count of 0-254 or
// this marker without ambiguity.
#define XAUDIO2_LOOP_INFINITE 255u
#define XAUDIO2_MAX_LOOP_COUNT 254u
// These flags belong to different arguments: this one to XAUDIO2_BUFFER.Flags, USEFILTER to a send
// descriptor, PLAY_TAILS to Stop, and the two VOICE_ flags to voice creation.
#define XAUDIO2_END_OF_STREAM 0x40u
#define XAUDIO2_SEND_USEFILTER 0x80u
#define XAUDIO2_PLAY_TAILS 0x20u
#define XAUDIO2_VOICE_NOPITCH 0x2u
#define XAUDIO2_VOICE_NOSRC 0x4u
// Processor arguments are bit masks: all ones permits any processor, 0x1 names the first alone.
#define XAUDIO2_ANY_PROCESSOR 0xFFFFFFFFu
#define XAUDIO2_DEFAULT_PROCESSOR 0x1u

typedef enum XAUDIO2_FILTER_TYPE { LowPassFilter, BandPassFilter, HighPassFilter, NotchFilter } XAUDIO2_FILTER_TYPE;
// Values are written out because 2 is not assigned here; implicit numbering would shift
// Communications and the entries after it.
typedef enum _AUDIO_STREAM_CATEGORY {
    AudioCategory_Other = 0,
    AudioCategory_ForegroundOnlyMedia = 1,
    AudioCategory_Communications = 3,
    AudioCategory_Alerts = 4,
    AudioCategory_SoundEffects = 5,
    AudioCategory_GameEffects = 6,
    AudioCategory_GameMedia = 7,
} AUDIO_STREAM_CATEGORY;
// The roles are bits: GlobalDefaultDevice (0xF) includes the DefaultConsoleDevice bit, so test for
// the console role with a mask, not with equality.
typedef enum XAUDIO2_DEVICE_ROLE { NotDefaultDevice = 0, DefaultConsoleDevice = 1, GlobalDefaultDevice = 0xF } XAUDIO2_DEVICE_ROLE;

// Declared ahead because a send descriptor points at a voice before the interface is defined.
struct IXAudio2Voice;

// A piece of PCM to play: the bytes stay the caller's until OnBufferEnd reports them played.
typedef struct XAUDIO2_BUFFER {
    UINT Flags;
    // Counted in bytes, while the Play and Loop fields below count sample frames. For 16-bit
    // stereo a frame is 4 bytes, so 4096 bytes hold 1024 frames.
    UINT AudioBytes;
    const BYTE* pAudioData;
    UINT PlayBegin;
    // Zero means play from PlayBegin to the end of the data.
    UINT PlayLength;
    UINT LoopBegin;
    UINT LoopLength;
    // Counts the repeats after the first pass: LoopBegin 100, LoopLength 200, LoopCount 2 plays
    // frames 100-299 three times. With 0 there is no loop, and the two loop fields must be 0 as
    // well.
    UINT LoopCount;
    // Opaque to the engine; it comes back as the context argument of the buffer callbacks and as
    // pCurrentBufferContext, which lets the caller tell which buffer is meant.
    void* pContext;
} XAUDIO2_BUFFER;

typedef struct XAUDIO2_VOICE_STATE {
    void* pCurrentBufferContext;
    // Includes the buffer being played. Compare it with XAUDIO2_MAX_BUFFERS_QUEUED before
    // submitting more.
    UINT BuffersQueued;
    // Counts frames, not bytes or single channel samples. It is 64 bits wide because a 32-bit
    // count at 48000 Hz would wrap after about 24.9 hours.
    ULONGLONG SamplesPlayed;
} XAUDIO2_VOICE_STATE;

typedef struct XAUDIO2_SEND_DESCRIPTOR {
    UINT Flags;
    // The target must be a submix or mastering voice; a source voice takes no input from other
    // voices.
    IXAudio2Voice* pOutputVoice;
} XAUDIO2_SEND_DESCRIPTOR;

typedef struct XAUDIO2_VOICE_SENDS {
    // A list with SendCount 0 connects the voice to nothing, which differs from passing a null
    // list: that selects the default route to the mastering voice.
    UINT SendCount;
    XAUDIO2_SEND_DESCRIPTOR* pSends;
} XAUDIO2_VOICE_SENDS;

typedef struct XAUDIO2_EFFECT_DESCRIPTOR {
    // Takes the object that CreateAudioReverb or CreateAudioVolumeMeter returns as a plain
    // IUnknown.
    IUnknown* pEffect;
    BOOL InitialState;
    UINT OutputChannels;
} XAUDIO2_EFFECT_DESCRIPTOR;

typedef struct XAUDIO2_EFFECT_CHAIN {
    UINT EffectCount;
    // A descriptor's position in this array is the index that EnableEffect, DisableEffect and
    // SetEffectParameters take later.
    XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
} XAUDIO2_EFFECT_CHAIN;

typedef struct XAUDIO2_FILTER_PARAMETERS {
    XAUDIO2_FILTER_TYPE Type;
    // Not in hertz: the value is 2 * sin(pi * cutoff / sample rate). A cutoff of 8000 Hz at 48000
    // Hz gives 2 * sin(pi / 6) = 1.0, the top of the range.
    float Frequency;
    // The reciprocal of Q, so a smaller value means a sharper resonance.
    float OneOverQ;
} XAUDIO2_FILTER_PARAMETERS;

typedef struct XAUDIO2_VOICE_DETAILS {
    UINT CreationFlags;
    UINT ActiveFlags;
    UINT InputChannels;
    UINT InputSampleRate;
} XAUDIO2_VOICE_DETAILS;

typedef struct XAUDIO2_DEVICE_DETAILS {
    WCHAR DeviceID[256];
    WCHAR DisplayName[256];
    XAUDIO2_DEVICE_ROLE Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
} XAUDIO2_DEVICE_DETAILS;

// The reverb effect's parameters (the engine of "xaudio2_8.dll"). The mixer applies the
// wet/dry level only.
typedef struct XAUDIO2FX_REVERB_PARAMETERS {
    // A percentage from 0 (dry signal alone) to 100 (reverb alone); 25 gives a quarter wet.
    float WetDryMix;
    UINT ReflectionsDelay;
    BYTE ReverbDelay;
    BYTE RearDelay;
    // This byte is absent from the COM engine's structure, so the fields after it sit at different
    // offsets there. Fill the structure that matches the engine; the two cannot be cast to each
    // other.
    BYTE SideDelay;
    BYTE PositionLeft;
    BYTE PositionRight;
    BYTE PositionMatrixLeft;
    BYTE PositionMatrixRight;
    BYTE EarlyDiffusion;
    BYTE LateDiffusion;
    BYTE LowEQGain;
    BYTE LowEQCutoff;
    BYTE HighEQGain;
    BYTE HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
    BOOL DisableLateField;
} XAUDIO2FX_REVERB_PARAMETERS;

// The same for the engine of the COM class (no side delay, no late-field switch).
typedef struct XAUDIO2FX_REVERB_PARAMETERS27 {
    // SetEffectParameters takes a void pointer and a byte count, so the compiler cannot catch a
    // mix-up with the longer structure above. Pass sizeof this type with it.
    float WetDryMix;
    UINT ReflectionsDelay;
    BYTE ReverbDelay;
    BYTE RearDelay;
    BYTE PositionLeft;
    BYTE PositionRight;
    BYTE PositionMatrixLeft;
    BYTE PositionMatrixRight;
    BYTE EarlyDiffusion;
    BYTE LateDiffusion;
    BYTE LowEQGain;
    BYTE LowEQCutoff;
    BYTE HighEQGain;
    BYTE HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
} XAUDIO2FX_REVERB_PARAMETERS27;

// A reverb described the I3DL2 way (levels in hundredths of a decibel, times in seconds).
typedef struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
    float WetDryMix;
    // Divide by 100 to get the decibels used by the native structure: Room -1000 corresponds to a
    // RoomFilterMain of -10.
    INT Room;
    INT RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    // High-frequency decay relative to DecayTime: 2.0 seconds with a ratio of 0.5 makes the high
    // frequencies die away in 1.0 second.
    float DecayHFRatio;
    INT Reflections;
    // A float in seconds, where the native ReflectionsDelay is a whole number of milliseconds:
    // 0.007 here is 7 there.
    float ReflectionsDelay;
    INT Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
} XAUDIO2FX_REVERB_I3DL2_PARAMETERS;

// A source voice's notifications, called on the mixer's thread. OnVoiceProcessingPassStart
// says how many more bytes the voice needs for the coming pass; buffers submitted from it
// play in that pass.
struct IXAudio2VoiceCallback {
    // Work done in a callback must be short and must not block: one mixer serves the engines, so a
    // delay here holds up the other voices too.
    virtual void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT bytesRequired) = 0;
    virtual void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() = 0;
    // Follows the end of a buffer that was submitted with XAUDIO2_END_OF_STREAM.
    virtual void STDMETHODCALLTYPE OnStreamEnd() = 0;
    virtual void STDMETHODCALLTYPE OnBufferStart(void* context) = 0;
    // From here on the buffer's bytes may be freed or reused. A flushed buffer arrives here too,
    // so this call does not prove that the sound was heard.
    virtual void STDMETHODCALLTYPE OnBufferEnd(void* context) = 0;
    virtual void STDMETHODCALLTYPE OnLoopEnd(void* context) = 0;
    virtual void STDMETHODCALLTYPE OnVoiceError(void* context, HRESULT error) = 0;

protected:
    // Protected and non-virtual: deleting through the interface does not compile, and no
    // destructor entry is added to the virtual table, whose layout callers rely on.
    ~IXAudio2VoiceCallback() = default;
};

struct IXAudio2EngineCallback {
    virtual void STDMETHODCALLTYPE OnProcessingPassStart() = 0;
    virtual void STDMETHODCALLTYPE OnProcessingPassEnd() = 0;
    virtual void STDMETHODCALLTYPE OnCriticalError(HRESULT error) = 0;

protected:
    ~IXAudio2EngineCallback() = default;
};

// What every voice has. Volumes are linear gains; an output matrix holds destination-major
// levels (level[dst x sourceChannels + src]). Operation sets are applied at once.
struct IXAudio2Voice {
    // Callers reach these methods by their position in the virtual table, so the declaration order
    // is part of the binary interface: do not reorder, insert or remove entries.
    virtual void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) = 0;
    // Replaces the whole send list rather than adding to it.
    virtual HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableEffect(UINT index, UINT operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisableEffect(UINT index, UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetEffectState(UINT index, BOOL* enabled) = 0;
    // The effect at this index decides what parameters points to, and bytes must be the size of
    // that structure.
    virtual HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT index, const void* parameters, UINT bytes,
                                                          UINT operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT index, void* parameters, UINT bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters,
                                                          UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters) = 0;
    // Names one send of this voice by its destination. That send must have been made with
    // XAUDIO2_SEND_USEFILTER to have a filter to set.
    virtual HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice* destination,
                                                                const XAUDIO2_FILTER_PARAMETERS* parameters,
                                                                UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice* destination,
                                                             XAUDIO2_FILTER_PARAMETERS* parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetVolume(float* volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT channels, const float* volumes, UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetChannelVolumes(UINT channels, float* volumes) = 0;
    // levels holds sourceChannels x destinationChannels floats. For stereo to stereo, levels[1 x 2
    // + 0] = levels[2] is how much of the left source reaches the right output.
    virtual HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice* destination, UINT sourceChannels,
                                                      UINT destinationChannels, const float* levels,
                                                      UINT operationSet) = 0;
    // The caller supplies room for sourceChannels x destinationChannels floats.
    virtual void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice* destination, UINT sourceChannels,
                                                   UINT destinationChannels, float* levels) = 0;
    // Waits for a running callback of the voice to return, then frees the voice.
    virtual void STDMETHODCALLTYPE DestroyVoice() = 0;

protected:
    // Voices do not derive from IUnknown and have no reference count, so DestroyVoice is how a
    // caller gives one up.
    ~IXAudio2Voice() = default;
};

struct IXAudio2SourceVoice : IXAudio2Voice {
    // A new source voice is stopped: buffers can be queued beforehand, but they are not heard
    // until this call.
    virtual HRESULT STDMETHODCALLTYPE Start(UINT flags, UINT operationSet) = 0;
    // Keeps the queued buffers and the position; Start continues from there.
    virtual HRESULT STDMETHODCALLTYPE Stop(UINT flags, UINT operationSet) = 0;
    // bufferWma describes compressed xWMA data and stays null for PCM.
    virtual HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* bufferWma) = 0;
    // Drops the queued buffers that are not playing (each reports OnBufferEnd).
    virtual HRESULT STDMETHODCALLTYPE FlushSourceBuffers() = 0;
    // Marks the last queued buffer as the end of the stream, for a caller that learns this after
    // submitting it.
    virtual HRESULT STDMETHODCALLTYPE Discontinuity() = 0;
    // Lets the current pass of the loop finish, then plays on past the loop region instead of
    // cutting off.
    virtual HRESULT STDMETHODCALLTYPE ExitLoop(UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT flags) = 0;
    // Limited by the maxFrequencyRatio given at creation. A shift of n semitones is 2^(n/12), so
    // 12 semitones need 2.0, and 44100 Hz data is then consumed at 88200 frames per second.
    virtual HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) = 0;
    // Meant for reusing a voice with data of another rate; do it while no buffers are queued,
    // since queued data would otherwise change speed.
    virtual HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT sampleRate) = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

struct IXAudio2SubmixVoice : IXAudio2Voice {
protected:
    ~IXAudio2SubmixVoice() = default;
};

struct IXAudio2MasteringVoice : IXAudio2Voice {
    // The mask is what X3DAudioInitialize expects as speakerChannelMask.
    virtual HRESULT STDMETHODCALLTYPE GetChannelMask(DWORD* channelMask) = 0;

protected:
    ~IXAudio2MasteringVoice() = default;
};

// The engine of "xaudio2_8.dll" (XAudio2Create).
struct IXAudio2 : IUnknown {
    // The engine calls back through this pointer, so the object must outlive its registration;
    // unregister it before destroying it.
    virtual HRESULT STDMETHODCALLTYPE RegisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual void STDMETHODCALLTYPE UnregisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    // Create the mastering voice first: with null sends the new voice is routed to it. The
    // callback object must stay alive until DestroyVoice has returned.
    virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                                        UINT flags, float maxFrequencyRatio,
                                                        IXAudio2VoiceCallback* callback,
                                                        const XAUDIO2_VOICE_SENDS* sends,
                                                        const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    // processingStage orders the submixes: a submix may send to another only if that one has a
    // higher stage, such as 0 into 1, so its input is ready when it is mixed.
    virtual HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT inputChannels,
                                                        UINT inputSampleRate, UINT flags, UINT processingStage,
                                                        const XAUDIO2_VOICE_SENDS* sends,
                                                        const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    // Opens the output device (XAUDIO2_E_DEVICE_INVALIDATED when there is none).
    virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT inputChannels,
                                                           UINT inputSampleRate, UINT flags, LPCWSTR deviceId,
                                                           const XAUDIO2_EFFECT_CHAIN* chain,
                                                           AUDIO_STREAM_CATEGORY category) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartEngine() = 0;
    virtual void STDMETHODCALLTYPE StopEngine() = 0;
    // Setters apply their change at once whatever operationSet they carry, so there is no
    // held-back batch for this to release.
    virtual HRESULT STDMETHODCALLTYPE CommitChanges(UINT operationSet) = 0;

protected:
    ~IXAudio2() = default;
};

// The engine of the COM class CLSID_XAudio2_7: Initialize before use; devices by index.
struct IXAudio2_7 : IUnknown {
    // The count bounds the index of GetDeviceDetails and the deviceIndex of CreateMasteringVoice:
    // valid values run from 0 to count - 1.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceDetails(UINT index, XAUDIO2_DEVICE_DETAILS* details) = 0;
    // A separate step because COM creation has no way to pass these arguments; XAudio2Create takes
    // them directly.
    virtual HRESULT STDMETHODCALLTYPE Initialize(UINT flags, UINT processor) = 0;
    // Repeated rather than shared with IXAudio2: the three methods above push this to the seventh
    // table entry, where IXAudio2 has it fourth. A pointer to one interface must not be used as
    // the other.
    virtual HRESULT STDMETHODCALLTYPE RegisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual void STDMETHODCALLTYPE UnregisterForCallbacks(IXAudio2EngineCallback* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format,
                                                        UINT flags, float maxFrequencyRatio,
                                                        IXAudio2VoiceCallback* callback,
                                                        const XAUDIO2_VOICE_SENDS* sends,
                                                        const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT inputChannels,
                                                        UINT inputSampleRate, UINT flags, UINT processingStage,
                                                        const XAUDIO2_VOICE_SENDS* sends,
                                                        const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    // Picks the device by number, where the other engine takes an identifier string and a stream
    // category.
    virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT inputChannels,
                                                           UINT inputSampleRate, UINT flags, UINT deviceIndex,
                                                           const XAUDIO2_EFFECT_CHAIN* chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartEngine() = 0;
    virtual void STDMETHODCALLTYPE StopEngine() = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitChanges(UINT operationSet) = 0;

protected:
    ~IXAudio2_7() = default;
};

// {5A508685-A254-4FBA-9B82-9A24B00306AF}
inline constexpr CLSID CLSID_XAudio2_7 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
// {3EDA9B49-2085-498B-9BB2-39A6778493DE}
inline constexpr CLSID CLSID_XAudio2_6 = {0x3EDA9B49, 0x2085, 0x498B, {0x9B, 0xB2, 0x39, 0xA6, 0x77, 0x84, 0x93, 0xDE}};
// {8BCF1F58-9FE7-4583-8AC6-E2ADC465C8BB}
inline constexpr IID IID_IXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
// {6A93130E-CB4E-4CE1-A9CF-E758800BB179}
inline constexpr CLSID CLSID_AudioReverb_7 = {0x6A93130E, 0xCB4E, 0x4CE1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};

// "xaudio2_8.dll"
HRESULT XAudio2Create(IXAudio2** engine, UINT flags, UINT processor);
HRESULT CreateAudioVolumeMeter(IUnknown** effect);
// The effect goes into XAUDIO2_EFFECT_DESCRIPTOR.pEffect; its settings are sent later through the
// voice's SetEffectParameters.
HRESULT CreateAudioReverb(IUnknown** effect);

// ---- X3DAudio ------------------------------------------------------------------------------
#define X3DAUDIO_HANDLE_BYTESIZE 20
// An array type, so as a parameter it decays to a pointer: X3DAudioInitialize fills the caller's
// own storage, and sizeof on the parameter gives the pointer size, not 20.
typedef BYTE X3DAUDIO_HANDLE[X3DAUDIO_HANDLE_BYTESIZE];
// In metres per second. With this value, positions are in metres and velocities in metres per
// second; other units need a matching speed.
#define X3DAUDIO_SPEED_OF_SOUND 343.5f
#define X3DAUDIO_PI 3.141592654f
#define X3DAUDIO_2PI 6.283185307f

// The CALCULATE bits choose which results are wanted. MATRIX and DELAY write through pointers in
// the settings, so the caller must provide those arrays first.
#define X3DAUDIO_CALCULATE_MATRIX 0x1u
#define X3DAUDIO_CALCULATE_DELAY 0x2u
#define X3DAUDIO_CALCULATE_LPF_DIRECT 0x4u
#define X3DAUDIO_CALCULATE_LPF_REVERB 0x8u
#define X3DAUDIO_CALCULATE_REVERB 0x10u
#define X3DAUDIO_CALCULATE_DOPPLER 0x20u
#define X3DAUDIO_CALCULATE_EMITTER_ANGLE 0x40u
// This bit and the next change how the matrix is filled rather than asking for another result, so
// they go together with X3DAUDIO_CALCULATE_MATRIX.
#define X3DAUDIO_CALCULATE_ZEROCENTER 0x10000u
#define X3DAUDIO_CALCULATE_REDIRECT_TO_LFE 0x20000u

typedef struct X3DAUDIO_VECTOR {
    float x;
    float y;
    float z;
} X3DAUDIO_VECTOR;

typedef struct X3DAUDIO_DISTANCE_CURVE_POINT {
    float Distance;  // normalised: distance / curve distance scaler
    // The meaning depends on the curve holding the point: a gain in the volume curve, a filter
    // coefficient in the low-pass curves, a send level in the reverb curve.
    float DSPSetting;
} X3DAUDIO_DISTANCE_CURVE_POINT;

typedef struct X3DAUDIO_DISTANCE_CURVE {
    // Points go in ascending Distance, from 0.0 to 1.0. Between (0, 1) and (1, 0), a normalised
    // distance of 0.25 gives 0.75.
    X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
    UINT PointCount;
} X3DAUDIO_DISTANCE_CURVE;

typedef struct X3DAUDIO_CONE {
    // Angles are in radians across the full cone, and the inner one must not exceed the outer.
    // Between them the Inner and Outer settings are blended.
    float InnerAngle;
    float OuterAngle;
    float InnerVolume;
    float OuterVolume;
    float InnerLPF;
    float OuterLPF;
    float InnerReverb;
    float OuterReverb;
} X3DAUDIO_CONE;

typedef struct X3DAUDIO_LISTENER {
    // The front and top vectors must be of unit length and perpendicular to each other, since
    // directions are measured against them.
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    // Null means no directivity: the listener hears equally from all directions.
    X3DAUDIO_CONE* pCone;
} X3DAUDIO_LISTENER;

typedef struct X3DAUDIO_EMITTER {
    X3DAUDIO_CONE* pCone;
    X3DAUDIO_VECTOR OrientFront;
    X3DAUDIO_VECTOR OrientTop;
    X3DAUDIO_VECTOR Position;
    X3DAUDIO_VECTOR Velocity;
    float InnerRadius;
    float InnerRadiusAngle;
    // Must equal SrcChannelCount in the settings, because both describe the same source channels.
    UINT ChannelCount;
    float ChannelRadius;
    // Holds ChannelCount angles in radians, placing the channels around the emitter at
    // ChannelRadius; a single-channel emitter does not need it.
    float* pChannelAzimuths;
    X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
    X3DAUDIO_DISTANCE_CURVE* pLFECurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
    X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
    X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
    // Divides the distance before a curve is looked up, so it must be above zero. With 50, an
    // emitter 25 units away is looked up at 0.5.
    float CurveDistanceScaler;
    // Scales the Doppler effect: 1.0 is physical, 0 switches it off.
    float DopplerScaler;
} X3DAUDIO_EMITTER;

typedef struct X3DAUDIO_DSP_SETTINGS {
    // Allocated by the caller and laid out for SetOutputMatrix: a mono source to stereo needs two
    // floats, left then right.
    float* pMatrixCoefficients;  // destination-major, SrcChannelCount x DstChannelCount
    float* pDelayTimes;
    // The caller sets both channel counts before the calculation, as they give the size and layout
    // of the matrix.
    UINT SrcChannelCount;
    UINT DstChannelCount;
    // Turn it into a filter Frequency with 2 * sin(pi / 6 * coefficient): 1.0 gives 1.0, a fully
    // open low-pass.
    float LPFDirectCoefficient;
    float LPFReverbCoefficient;
    float ReverbLevel;
    // Multiply it into the ratio passed to SetFrequencyRatio. An emitter approaching a still
    // listener at 34.35 with a sound speed of 343.5 gives 343.5 / 309.15, about 1.11.
    float DopplerFactor;
    float EmitterToListenerAngle;
    // In the caller's own units, before division by CurveDistanceScaler.
    float EmitterToListenerDistance;
    float EmitterVelocityComponent;
    float ListenerVelocityComponent;
} X3DAUDIO_DSP_SETTINGS;

// "X3DAudio1_7.dll" and "xaudio2_8.dll". The output is stereo (the first two speakers of the
// mask): distance by the emitter's volume curve, azimuth as an equal-power pan, the listener's
// cone, the reverb and low-pass curves as given, Doppler from the velocities.
HRESULT X3DAudioInitialize(UINT speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance);
// The handle must have been filled by X3DAudioInitialize. Nothing is returned and no voice is
// touched: the caller passes the results on through SetOutputMatrix, SetFrequencyRatio and the
// filter setters.
void X3DAudioCalculate(const X3DAUDIO_HANDLE instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, UINT flags, X3DAUDIO_DSP_SETTINGS* settings);
