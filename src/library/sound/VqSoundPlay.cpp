// Playback of Sound handles: play (round-robin over a memory sound's buffers), stop, queries,
// volume, pan, frequency and loop points, and the public sound functions built on them.
#include <climits>
#include <cmath>

#include "ViRez.h"
#include "sound/VqSound.h"
#include "sound/VqSoundWin.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Plays, stops and adjusts sounds by handle, passing streams on to the stream functions and
// driving the buffers of memory sounds directly. A setter writes its value to the buffers and to
// the record; the next play copies the record's values, or one-time next-play values, onto the
// buffer it picks. Sound_PreparePlayBuffer moves CurrentBuffer on, so the queries that follow look
// at the buffer chosen last. Loop points exist only for streams, so setting one turns a memory
// sound into a stream under the same handle.
bool Ready() { return Sound_Platform_IsReady() != 0; }

// Null stands both for a sound output that is down and for a handle without a record; callers
// answer -1 to either.
SOUND_HANDLE_DATA* Playable(int handle) { return Ready() ? Sound_GetData(handle) : nullptr; }

// The stream's buffer, or the memory sound's current buffer.
SOUND_PLAY_BUFFER* CurrentBuffer(int handle, SOUND_HANDLE_DATA* s)
{
    if (s->Stream != 0) {
        SOUND_PLAY_BUFFER* buffer = nullptr;
        // Asking with take 0 never stops another stream: while one holds a shared buffer, the
        // result here is null.
        return Sound_GetStreamPlayBuffer(handle, s, &buffer, 0) == 0 ? buffer : nullptr;
    }
    return &s->Buffers[s->CurrentBuffer];
}

// Applies `apply` to every play buffer of the sound (a stream's one buffer when it has its own; a
// stream on another sound's buffer gets its settings at its next play).
template <class Apply> void EachBuffer(SOUND_HANDLE_DATA* s, Apply apply)
{
    for (int i = 0; i < s->BufferCount; ++i) apply(&s->Buffers[i]);
}

}  // namespace

int Sound_VolumeToLevel(int volume)
{
    // Also keeps zero and negative values away from log10, which has no finite result for them.
    if (volume <= 0) return -10000;
    // Volume 128 is log10(128 / 255) = -0.2993, which gives -1496 with factor 50 and -299 with
    // factor 10. Volume 1 gives -12032 with factor 50 and is raised to the floor of -10000.
    const double factor = g_SoundSystem.VolumeLaw != 0 ? 10.0 : 50.0;
    // No upper limit: above 255 the level is positive (the DirectSound buffers play it at full).
    const int level = int(std::log10(volume / 255.0) * factor * 100.0);
    return level < -10000 ? -10000 : level;
}

void Sound_WaitWhilePlaying(int handle)
{
    for (;;) {
        if (System_ProcessMessages() != 0) return;
        // Leaves on -1 as well as on 0, so a sound deleted while messages are processed ends the
        // wait.
        if (CheckSoundPlayingToHandle(handle) != 1) return;
        Thread_SleepMs(1);
    }
}

// The product needs 64 bits: 60000 ms at 44100 Hz is 2646000000 before the division, more than an
// int holds, though the result, 2646000, fits.
int Sound_MsToSamples(int rate, int ms) { return int(int64_t(ms) * rate / 1000); }

int Sound_SamplesToMs(int rate, int samples) { return rate == 0 ? -1 : int(int64_t(samples) * 1000 / rate); }

// Applies the next-play values (clearing their flags) or the stored ones to a buffer.
void Sound_ApplyPlaySettings(SOUND_HANDLE_DATA* s, SOUND_PLAY_BUFFER* b)
{
    // The first SOUND_CHANNEL_VOLUMES entries of NextFlags belong to the channels, the SOUND_NEXT_
    // entries to the other settings. Clearing a flag on use makes its value last for one play,
    // after which the stored value applies again.
    for (int c = 0; c < SOUND_CHANNEL_VOLUMES; ++c) {
        int volume = s->Volume[c];
        if (s->NextFlags[c] != 0) {
            volume = s->NextVolume[c];
            s->NextFlags[c] = 0;
        }
        b->Volume[c] = volume;
    }
    int pan = s->Pan;
    if (s->NextFlags[SOUND_NEXT_PAN] != 0) {
        pan = s->NextPan;
        s->NextFlags[SOUND_NEXT_PAN] = 0;
    }
    int frequency = s->Frequency;
    if (s->NextFlags[SOUND_NEXT_FREQUENCY] != 0) {
        frequency = s->NextFrequency;
        s->NextFlags[SOUND_NEXT_FREQUENCY] = 0;
    }
    SoundBuffer_ApplyPan(b, pan);
    // A stored frequency of 0 means that none was set, and is passed on as -1.
    SoundBuffer_ChangeFrequency(b, frequency == 0 ? -1 : frequency);
    if (s->Is3D != 0) {
        VEC3F position = s->Position3D;
        float radius = s->Radius3D;
        VEC3F velocity = s->Velocity3D;
        if (s->NextFlags[SOUND_NEXT_POSITION] != 0) position = s->NextPosition3D;
        if (s->NextFlags[SOUND_NEXT_RADIUS] != 0) radius = s->NextRadius3D;
        if (s->NextFlags[SOUND_NEXT_VELOCITY] != 0) velocity = s->NextVelocity3D;
        s->NextFlags[SOUND_NEXT_POSITION] = s->NextFlags[SOUND_NEXT_RADIUS] = s->NextFlags[SOUND_NEXT_VELOCITY] = 0;
        SoundBuffer_Apply3DPosition(b, &position);
        SoundBuffer_Apply3DRadius(b, radius);
        SoundBuffer_Apply3DVelocity(b, &velocity);
        // Tested after all three setters, so that one platform update covers position, radius and
        // velocity together.
        if (b->Changed3D != 0) {
            SoundBuffer_Platform_Update3D(b);
            b->Changed3D = 0;
        }
    }
}

// Returns 0 when the next buffer is ready to start, 1 when it is already playing and fromTop is 0
// (it is left as it is), and -1 when it cannot be used.
int Sound_PreparePlayBuffer(SOUND_HANDLE_DATA* s, int fromTop)
{
    int position = 0;
    // Read before CurrentBuffer moves on: with fromTop 0 the new buffer carries on from where the
    // previous one stood.
    SoundBuffer_GetPlayPosition(&s->Buffers[s->CurrentBuffer], &position, nullptr);
    // Three buffers are taken in the order 0, 1, 2, 0, so a replay can overlap the plays before
    // it; a single buffer is reused.
    s->CurrentBuffer = s->CurrentBuffer + 1 >= s->BufferCount ? 0 : s->CurrentBuffer + 1;
    SOUND_PLAY_BUFFER* b = &s->Buffers[s->CurrentBuffer];
    if (b->Valid == 0) return -1;
    const int playing = SoundBuffer_IsPlaying(b);
    if (playing == -1) return -1;
    if (playing == 1) {
        if (fromTop == 0) return 1;
        SoundBuffer_StopPlay(b, 0);
    }
    SoundBuffer_SetPlayPosition(b, fromTop != 0 ? 0 : position);
    Sound_ApplyPlaySettings(s, b);
    return 0;
}

int PlaySoundToHandle(int handle, int playType, int fromTop)
{
    if (!Ready()) return -1;
    if (Window_IsActive() == 0) Window_WaitWhileInactive();
    // Looked up after the wait for the window, during which the handle may have been deleted.
    SOUND_HANDLE_DATA* s = Sound_GetData(handle);
    if (s == nullptr) return -1;
    if (s->Stream != 0) return Sound_PlayStreamToHandle(handle, playType, fromTop);
    const int prepared = Sound_PreparePlayBuffer(s, fromTop);
    if (prepared == 1) return 0;
    if (prepared != 0) return -1;
    if (SoundBuffer_StartPlay(&s->Buffers[s->CurrentBuffer], playType == SOUND_PLAY_LOOP ? 1 : 0) != 0) return -1;
    if (s->Is3D != 0) {
        Sound_Lock();
        // The flag keeps a node that is already in the list from being linked a second time by an
        // overlapping play.
        if (s->InPlayingList == 0) {
            Sound_ListLink(SOUND_LIST_PLAYING_3D, &s->PlayingNode, handle, s);
            s->InPlayingList = 1;
        }
        Sound_Unlock();
    }
    // Waits only after the lock has been given back; otherwise other users of the lock would be
    // held up for the whole sound.
    if (playType == SOUND_PLAY_WAIT) Sound_WaitWhilePlaying(handle);
    return 0;
}

int StopSoundToHandle(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    if (s->Stream != 0) return Sound_StopStream(handle);
    for (int i = 0; i < s->BufferCount; ++i) {
        // The pause marks go too, or CheckSoundPlayingToHandle would still answer from them after
        // the stop.
        s->Paused[i] = 0;
        s->WasPlaying[i] = 0;
        const int playing = SoundBuffer_IsPlaying(&s->Buffers[i]);
        if (playing == -1) return -1;
        if (playing == 1) SoundBuffer_StopPlay(&s->Buffers[i], 1);
    }
    return 0;
}

int CheckSoundPlayingToHandle(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    if (s->Stream != 0) return Sound_IsStreamPlaying(handle);
    for (int i = 0; i < s->BufferCount; ++i) {
        // A paused buffer is silent, so the answer comes from whether it was playing when it was
        // paused.
        if (s->Paused[i] != 0) return s->WasPlaying[i] != 0 ? 1 : 0;
        if (SoundBuffer_IsPlaying(&s->Buffers[i]) != 0) return 1;
    }
    return 0;
}

int SetSoundVolumeToHandle(int volume, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    const int level = Sound_VolumeToLevel(volume);
    EachBuffer(s, [&](SOUND_PLAY_BUFFER* b) { SoundBuffer_ApplyVolumeAll(b, level); });
    // The record is updated as well because Sound_ApplyPlaySettings overwrites the buffer's
    // volumes from it at the next play.
    for (int& v : s->Volume) v = level;
    return 0;
}

int SetSoundLoopPosToHandle(int ms, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    int samples = -1;
    if (ms != -1) {
        // Mend: a negative point would have the stream seek before its data.
        if (ms < 0) return -1;
        samples = Sound_MsToSamples(int(s->Format.nSamplesPerSec), ms);
    }
    // Mend: the inner result. A loop point at or past the end (or on a sound of several files) is
    // refused and reported as refused, not as set.
    return Sound_SetLoopSamplePos(samples, handle);
}

int Sound_SetLoopSamplePos(int samples, int handle)
{
    // Sound_ConvertToStream below takes this lock again, so the lock has to be re-entrant.
    Sound_Lock();
    SOUND_HANDLE_DATA* s = Playable(handle);
    int result = -1;
    // Mend: a loop point below -1 is refused as one past the end is: the stream would seek before
    // its data.
    if (s != nullptr && samples < Sound_GetTotalSamples(handle) && samples >= -1) {
        // -1 removes the loop point, and with LoopCount 0 the source is played through once.
        if (samples == -1) {
            if (s->SourceCount > 0) {
                s->Sources[0].LoopStart = 0;
                s->Sources[0].LoopCount = 0;
            }
            result = 0;
        } else if (s->Stream == 0 && Sound_ConvertToStream(handle) != 0) {
            result = -1;
        } else if ((s = Sound_GetData(handle)) != nullptr && s->SourceCount > 1) {
            Log_WriteTextUtf16(
                u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
        } else if (s != nullptr) {
            // The record was fetched again above because the conversion deletes the old one and
            // builds another under the same handle value.
            s->Sources[0].LoopStart = samples;
            SoundConvert_SetLoopStart(&s->Sources[0].Convert, samples);
            // -1 is the endless mark that Sound_AdvanceStreamSource tests before it jumps to
            // LoopStart.
            s->Sources[0].LoopCount = -1;
            result = 0;
        }
    }
    Sound_Unlock();
    return result;
}

int GetSoundFrequencyToHandle(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    SOUND_PLAY_BUFFER* b = CurrentBuffer(handle, s);
    int frequency = -1;
    if (b == nullptr || SoundBuffer_ReadFrequency(b, &frequency) != 0) return -1;
    return frequency;
}

int Sound_GetTotalSamples(int handle)
{
    SOUND_HANDLE_DATA* s = Sound_GetData(handle);
    if (s == nullptr || s->Format.nBlockAlign == 0) return -1;
    if (s->Stream != 0) return s->TotalSamples;
    // Bytes to samples: 176400 bytes of 16-bit stereo, at 4 bytes a block, are 44100 samples.
    return s->PcmSize / s->Format.nBlockAlign;
}

int GetSoundDurationToHandle(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    const int samples = Sound_GetTotalSamples(handle);
    if (samples < 0) return -1;
    return Sound_SamplesToMs(int(s->Format.nSamplesPerSec), samples);
}

int Sound_GetCurrentPosition(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    if (s->Stream != 0) return int(Sound_GetStreamPosition(handle));
    int position = 0;
    if (SoundBuffer_GetPlayPosition(&s->Buffers[s->CurrentBuffer], &position, nullptr) != 0) return -1;
    return position;
}

int Sound_SetCurrentPosition(int bytes, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    // Mend: a negative position would be played from before the PCM.
    if (s == nullptr || bytes < 0) return -1;
    if (s->Stream == 0) return SoundBuffer_SetPlayPosition(&s->Buffers[s->CurrentBuffer], bytes);
    Sound_Lock();
    int result = -1;
    // The end itself is accepted. Streams of several sources are refused, because the position is
    // stored as an offset into source 0.
    if (int64_t(bytes) <= int64_t(s->TotalSamples) * s->Format.nBlockAlign && s->SourceCount <= 1) {
        s->PassCount = 0;
        s->LoopPending = 0;
        s->CurrentSource = 0;
        s->PlayPosition = bytes;
        s->SourcePosition = bytes;
        // Marks the buffered audio as outdated. Nothing is decoded here; the next
        // Sound_PrepareStream sees the 0, seeks to SourcePosition and fills the buffer afresh.
        s->RefillActive = 0;
        result = 0;
    }
    Sound_Unlock();
    return result;
}

int Sound_GetChannelVolume(int channel, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    SOUND_PLAY_BUFFER* b = CurrentBuffer(handle, s);
    int volume = 0;
    if (b == nullptr || SoundBuffer_GetChannelVolume(b, channel, &volume) != 0) return -1;
    // Moves the level scale up so that -10000 reads as 0 and full volume as 10000;
    // Sound_SetVolumeRaw takes the same scale and undoes the shift.
    return volume + 10000;
}

int Sound_SetVolumeRaw(int value, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    // The test avoids overflow in the subtraction for values near INT_MIN. 7500 becomes -2500.
    const int level = value < INT_MIN + 10000 ? -10000 : value - 10000;
    EachBuffer(s, [&](SOUND_PLAY_BUFFER* b) { SoundBuffer_ApplyVolumeAll(b, level); });
    for (int& v : s->Volume) v = level;
    return 0;
}

int Sound_GetPan(int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    SOUND_PLAY_BUFFER* b = CurrentBuffer(handle, s);
    int pan = 0;
    if (b == nullptr || SoundBuffer_GetPan(b, &pan) != 0) return -1;
    return pan;
}

int Sound_SetPan(int pan, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    pan = pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan);
    EachBuffer(s, [&](SOUND_PLAY_BUFFER* b) { SoundBuffer_ApplyPan(b, pan); });
    s->Pan = pan;
    return 0;
}

int Sound_SetFrequency(int frequency, int handle)
{
    SOUND_HANDLE_DATA* s = Playable(handle);
    if (s == nullptr) return -1;
    // Stored as 0, which Sound_ApplyPlaySettings turns back into -1 at the next play.
    if (frequency == -1) frequency = 0;
    EachBuffer(s, [&](SOUND_PLAY_BUFFER* b) { SoundBuffer_ChangeFrequency(b, frequency); });
    s->Frequency = frequency;
    return 0;
}

}  // namespace ViRez
