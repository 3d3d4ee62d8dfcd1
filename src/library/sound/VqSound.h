// Sound: the module's record and settings, Sound, SoftSound and Music handles, loading, playback,
// stream sounds and the upkeep that the message pump or the sound thread runs.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "handle/VqHandle.h"
#include "math/VqMath.h"
#include "memory/VqRingBuffer.h"
#include "sound/VqSoundBuffer.h"
#include "sound/VqSoundConvert.h"

namespace ViRez {

constexpr int SOUND_MAX_BUFFERS = 10;
constexpr int SOUND_MAX_SOURCES = 3;
constexpr int SOUND_MAX_HANDLES = 32768;
constexpr int SOFTSOUND_MAX_HANDLES = 8192;
constexpr int MUSIC_MAX_HANDLES = 256;
// A memory sound longer than this many seconds of PCM is streamed instead.
constexpr int SOUND_MEMORY_SECONDS_LIMIT = 180;
// Write position of a stream that has not had its first fill.
constexpr int SOUND_STREAM_UNFILLED = -800;

// Play types.
constexpr int SOUND_PLAY_WAIT = 0;
constexpr int SOUND_PLAY_BACK = 1;
constexpr int SOUND_PLAY_LOOP = 3;

// The five lists of the upkeep.
enum SOUND_LIST : int {
    SOUND_LIST_3D = 0,
    SOUND_LIST_STREAM = 1,
    SOUND_LIST_SOFTPLAYER = 2,
    SOUND_LIST_DELETE_ON_STOP = 3,
    SOUND_LIST_PLAYING_3D = 4,
    SOUND_LIST_COUNT = 5,
};

struct SOUND_LISTENER {
    VEC3F Position;
    VEC3F Front;
    VEC3F Right;
    VEC3F Velocity;
    float ConeInnerAngle;
    float ConeOuterAngle;
    float ConeInnerVolume;
    float ConeOuterVolume;
};

struct SOUND_SYSTEM_STATE {
    int Initialised;
    int OutputSampleRate;
    int VolumeLaw;       // 0: factor 50, else 10
    int SoftwareMixing;  // buffers keep their state in the record only
    int XAudio2;         // try XAudio2 first
    int DirectSoundSoftware;
    int MidiMode;  // 0 MCI, 1 DirectMusic
    int Default3D;
    int DefaultStreamMode;
    int DefaultDecoderOff;
    int DefaultOggBytesPerSample;
    int DefaultVorbisfile;
    int FileSoundHandle;
    // An output capture file (a 16-bit stereo 44100 Hz WAVE): closed, with its header written,
    // by Sound_Terminate.
    int CaptureOpen;
    int CaptureFrames;
    HANDLE CaptureFile;
    SOUND_LISTENER Listener;
    HANDLE_LIST_NODE ListFirst[SOUND_LIST_COUNT];
    HANDLE_LIST_NODE ListLast[SOUND_LIST_COUNT];
};

extern SOUND_SYSTEM_STATE g_SoundSystem;

// One source of a stream sound.
struct SOUND_STREAM_SOURCE {
    int8_t LoopCount;  // -1 endless from LoopStart; n plays n + 1 times
    int Type;          // 0 decoded whole, 2 encoded image, 3 the caller's stream
    void* Image;
    int ImageSize;
    READ_STREAM Stream;
    MEMORY_STREAM* Memory;
    int LoopStart;
    int EndSample;
    SOUND_CONVERT_STATE Convert;
};

struct SOUND_HANDLE_DATA {
    HANDLE_HEADER Header;
    HANDLE_LIST_NODE Node3D;
    int Is3D;
    int InPlayingList;
    HANDLE_LIST_NODE PlayingNode;
    int InDeleteOnStopList;
    HANDLE_LIST_NODE DeleteOnStopNode;
    int LibraryInternal;
    int BufferCount;
    int Paused[SOUND_MAX_BUFFERS];
    int WasPlaying[SOUND_MAX_BUFFERS];
    SOUND_PLAY_BUFFER Buffers[SOUND_MAX_BUFFERS];
    WAVEFORMATEX Format;
    int Stream;
    int StreamPlayType;
    int SharedBufferSource;
    int UserCount;
    int BufferOwner;
    int DeferredDelete;
    int StreamBufferBytes;
    int WritePosition;
    int WindowStart;
    SOUND_STREAM_SOURCE Sources[SOUND_MAX_SOURCES + 1];
    uint8_t SourceOpened[SOUND_MAX_SOURCES + 1];
    int SourceCount;
    int CurrentSource;
    int PassCount;
    int64_t SourcePosition;
    int TotalSamples;
    int64_t PlayPosition;
    int LastCursor;
    uint8_t RefillActive;
    uint8_t Tail;
    uint8_t LoopPending;
    uint8_t PlayedToEnd;
    int64_t LoopStartBytes;
    int EndWritePosition;
    int EndCursor;
    int LoopBufferOffset;
    HANDLE_LIST_NODE StreamNode;
    int PcmSize;
    void* Pcm;
    int* PcmReferences;
    int TransferSkip[SOUND_MAX_BUFFERS];
    int CurrentBuffer;
    int Reserved;
    int ReverbParameters[13];
    int Volume[SOUND_CHANNEL_VOLUMES];
    int Pan;
    int Frequency;
    VEC3F Position3D;
    float Radius3D;
    VEC3F Velocity3D;
    uint8_t NextFlags[SOUND_CHANNEL_VOLUMES + 5];
    int NextVolume[SOUND_CHANNEL_VOLUMES];
    int NextPan;
    int NextFrequency;
    VEC3F NextPosition3D;
    float NextRadius3D;
    VEC3F NextVelocity3D;
};

// Next-play flag indices after the 8 channel volumes.
constexpr int SOUND_NEXT_PAN = 8;
constexpr int SOUND_NEXT_FREQUENCY = 9;
constexpr int SOUND_NEXT_POSITION = 10;
constexpr int SOUND_NEXT_RADIUS = 11;
constexpr int SOUND_NEXT_VELOCITY = 12;

struct SOFTSOUND_HANDLE_DATA {
    HANDLE_HEADER Header;
    int IsPlayer;
    WAVEFORMATEX Format;
    void* Data;
    HANDLE_LIST_NODE PlayerNode;
    int Waiting;
    RING_BUFFER Ring;
    int Paused;
    int WasPlaying;
    SOUND_PLAY_BUFFER Buffer;
    int BufferBytes;
    int WritePosition;
    int SilenceStart;
    int LastCursor;
    int RanDry;
    int Spare;
    int MinimumLead;
    int Started;
};

// ---- Module start, end and upkeep (0, or -1 when the output is down) ---------------------------
int Sound_Initialize();
int Sound_Terminate();
int Sound_DeleteUserHandles();
int Sound_CreateHandle(int is3D, int libraryInternal, int* asyncCall);
// Deletes a graph's or a sound's handle (the log flag is not used): 0 or -1.
int DeleteGraphOrSoundHandle(int handle, int logFlag);
int Sound_StopCurrentMusic();
// Pause (1) or resume (0) every playing sound, and the soft-sound players.
int Sound_PauseAllSounds(int pause);
int Sound_PauseSoftSoundPlayers(int pause);
int Sound_RefillAllStreams();
int Sound_UpdateSoftSoundPlayers();
int Sound_ProcessDeleteOnStopList();
int Sound_UpdatePlayingList();
// The music's upkeep and the MCI notification (sound/VqSoundMusicWin.cpp).
int Sound_PollMusicState();
int Sound_MidiMci_OnNotify();

// The record of a valid Sound handle (refusing one that loads unless asyncCall is given), or null.
SOUND_HANDLE_DATA* Sound_GetData(int handle, const int* asyncCall = nullptr);
// The Sound lock (the handle type's traced lock).
void Sound_Lock();
void Sound_Unlock();
void Sound_ListLink(int list, HANDLE_LIST_NODE* node, int handle, void* data);

// ---- Settings without a public setter (tests reach the other paths through these) -------------
void Sound_SetXAudio2Flag(int flag);
void Sound_SetMidiMode(int mode);
void Sound_SetDefault3D(int flag);
void Sound_SetSoftwareMixing(int flag);
void Sound_SetDefaultStreamMode(int mode);

// ---- Loading ---------------------------------------------------------------------------------
void Sound_InitLoadParam(SOUND_LOAD_PARAM* param);
int Sound_LoadFileWithParam(SOUND_LOAD_PARAM* param, const char16_t* path, int bufferCount, int unionHandle,
                            int asyncFlag, int* asyncCall);
int Sound_LoadFileIntoHandle(SOUND_LOAD_PARAM* param, int handle, const char16_t* fullPath, int bufferCount,
                             int unionHandle, int* asyncCall);
int Sound_LoadFromMemoryImage(SOUND_LOAD_PARAM* param, int handle, const void* image, int size, int bufferCount,
                              int unionHandle, int* asyncCall);
int Sound_ReadWholeFile(const char16_t* path, void** data, int* size);
int Sound_ReadWholeStream(READ_STREAM* stream, void** data, int* size);
int Sound_CreatePlayBuffers(const WAVEFORMATEX* format, int size, int stream, int count, int handle, int sourceHandle,
                            int* asyncCall);
int Sound_BuildWaveImage(void** image, int* imageSize, const WAVEFORMATEX* format, int formatSize, const void* pcm,
                         int pcmSize);

// ---- Playback --------------------------------------------------------------------------------
int Sound_PreparePlayBuffer(SOUND_HANDLE_DATA* sound, int fromTop);
int Sound_GetTotalSamples(int handle);
int Sound_GetCurrentPosition(int handle);
int Sound_SetCurrentPosition(int bytes, int handle);
int Sound_GetChannelVolume(int channel, int handle);
int Sound_SetVolumeRaw(int value, int handle);
int Sound_GetPan(int handle);
int Sound_SetPan(int pan, int handle);
int Sound_SetFrequency(int frequency, int handle);
int Sound_SetLoopSamplePos(int samples, int handle);
int Sound_MsToSamples(int rate, int ms);
int Sound_SamplesToMs(int rate, int samples);
// A play of type 0: pumps messages until the sound stops or the window is gone.
void Sound_WaitWhilePlaying(int handle);
// The stored volume of a 0-255 volume, hundredths of a decibel.
int Sound_VolumeToLevel(int volume);

// ---- Streams ---------------------------------------------------------------------------------
int AddSreamSound(SOUND_LOAD_PARAM* param, READ_STREAM* stream, int loopCount, int handle, int sourceType, int* ownCopy,
                  int unionHandle, int* asyncCall);
int Sound_AddStreamFile(SOUND_LOAD_PARAM* param, const char16_t* path, int loopCount, int handle, int sourceType,
                        int unionHandle, int* asyncCall);
int Sound_AddStreamMemImage(SOUND_LOAD_PARAM* param, const void* image, int size, int loopCount, int handle,
                            int sourceType, int unionHandle, int* asyncCall);
int Sound_AddStreamWithDefaults(READ_STREAM* stream, int loopCount, int handle, int sourceType, int* ownCopy,
                                int unionHandle);
int Sound_PrepareStream(int handle, int* asyncCall);
int Sound_PlayStreamToHandle(int handle, int playType, int fromTop);
int Sound_StopStream(int handle);
int Sound_IsStreamPlaying(int handle);
int Sound_GetStreamPlayBuffer(int handle, SOUND_HANDLE_DATA* sound, SOUND_PLAY_BUFFER** buffer, int take);
int Sound_RefillStream(int handle, int* asyncCall);
int Sound_UpdateStreamPosition(int handle, int cursor, int* asyncCall);
int64_t Sound_GetStreamPosition(int handle);
int Sound_ConvertToStream(int handle);

}  // namespace ViRez
