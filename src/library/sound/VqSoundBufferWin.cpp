// The platform side of a play buffer: an XAudio2 source voice fed by its callback from the
// shared PCM block, or a DirectSound secondary buffer; volumes and pan in each platform's terms
// and the 3-D output (X3DAudio, or a distance-and-cone model on DirectSound).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "math/VqMath.h"
#include "sound/VqSound.h"
#include "sound/VqSoundBuffer.h"
#include "sound/VqSoundWin.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

// Global focus keeps the buffer audible when another application has the focus. The static flag is
// masked out at creation and replaced by the chosen location flag.
constexpr DWORD kBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
// Fallback for when the full set is refused. Without the frequency control flag, DirectSound
// rejects later SetFrequency calls on the buffer.
constexpr DWORD kReducedFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
constexpr int kReverbTailMs = 3000;

// Decides which type the Platform pointer holds, so it must be tested before Voice or DsBuffer is
// used.
bool UsesXAudio2() { return g_SoundPlatform.XAudio2Version != 0; }
// The detour through void* is needed because IXAudio2SourceVoice does not derive from IUnknown. It
// undoes the reinterpret_cast made at creation.
IXAudio2SourceVoice* Voice(SOUND_PLAY_BUFFER* b)
{
    return static_cast<IXAudio2SourceVoice*>(static_cast<void*>(b->Platform));
}
IDirectSoundBuffer* DsBuffer(SOUND_PLAY_BUFFER* b) { return static_cast<IDirectSoundBuffer*>(b->Platform); }

X3DAUDIO_VECTOR ToX3D(const VEC3F& v) { return X3DAUDIO_VECTOR{v.x, v.y, v.z}; }

// Copes with a half-built buffer, as each pointer is tested or may be null. The source voice goes
// first: XAudio2 will not destroy a submix voice that another voice still sends to, and the
// callback object must outlive the voice that calls it.
void DestroyVoices(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Platform != nullptr) Voice(buffer)->DestroyVoice();
    if (buffer->ReverbVoice != nullptr) buffer->ReverbVoice->DestroyVoice();
    if (buffer->ReverbEffect != nullptr) buffer->ReverbEffect->Release();
    delete buffer->Callback;
    // The cleared pointers make a second call harmless and make later operations answer -1 for a
    // missing voice.
    buffer->Platform = nullptr;
    buffer->ReverbVoice = nullptr;
    buffer->ReverbEffect = nullptr;
    buffer->Callback = nullptr;
}

// Curve distances are fractions of the emitter's CurveDistanceScaler. At radius 14 a distance of 7
// is 0.5 and gives half volume. The emitters keep pointers to these tables, so they need static
// lifetime.
X3DAUDIO_DISTANCE_CURVE_POINT g_volumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE g_volumeCurve = {g_volumePoints, 2};
// The low-frequency level reaches zero at a quarter of the radius, which is 3.5 for a radius of
// 14.
X3DAUDIO_DISTANCE_CURVE_POINT g_lfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE g_lfeCurve = {g_lfePoints, 3};
// The reverb share grows with distance up to three quarters of the radius, then falls to nothing
// at the edge.
X3DAUDIO_DISTANCE_CURVE_POINT g_reverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
X3DAUDIO_DISTANCE_CURVE g_reverbCurve = {g_reverbPoints, 3};

// A level in hundredths of a decibel from a linear product; zero counts as silence.
int LevelOf(double linear)
{
    // Keeps log10 away from zero. A product of 0.5 gives -602.
    if (linear <= 0.0) return -10000;
    return int(20.0 * std::log10(linear) * 100.0);
}

// 0..10000 from a level: 10000 at or above 1, 0 below -10000, else level + 10000.
int Scale(int level)
{
    // Shifts the level so that silence is 0 and full volume 10000: -602 becomes 9398. The scale
    // stays logarithmic.
    if (level >= 1) return 10000;
    if (level < -10000) return 0;
    return level + 10000;
}

}  // namespace

// Feeds the voice on demand: each pass queues chunks from SubmitPosition until the requested bytes
// are covered, wrapping or stopping at the end of the PCM. It runs on the mixer's thread, so it
// should stay short and must not block.
void SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(UINT bytesRequired)
{
    SOUND_PLAY_BUFFER* owner = Owner;
    if (bytesRequired == 0 || owner->Pcm == nullptr) return;
    // When a stereo copy exists the voice was created as stereo, so the mono data would have the
    // wrong layout.
    const unsigned char* pcm = owner->Pcm->StereoCopy != nullptr ? owner->Pcm->StereoCopy : owner->Pcm->Data;
    // Frame size in the voice's format, not the record's: 16-bit mono widened to stereo has 4
    // bytes here while nBlockAlign is 2.
    const int frameBytes = owner->Format.wBitsPerSample * owner->OutputChannels / 8;
    // At 44100 Hz this is 735 frames.
    const int limit = int(owner->Format.nSamplesPerSec) / 60;
    const int total = owner->Length;
    int p = owner->SubmitPosition;
    UINT submitted = 0;
    while (submitted < bytesRequired) {
        if (p >= total) {
            if (owner->Loop == 0) {
                // The position stays at the end after a one-shot sound, so it has to be set back
                // before the buffer can play again.
                owner->SubmitPosition = p;
                SoundBuffer_StopPlay(owner, 0);
                return;
            }
            p = 0;
        }
        // A chunk is at most a sixtieth of a second, and no more than the pass asks for.
        int frames = std::min(limit, total - p);
        // With 4-byte frames and 1764 bytes asked for, 735 frames would be 2940 bytes, so the
        // chunk is cut to 441 frames.
        if (UINT(frames * frameBytes) > bytesRequired) frames = int(bytesRequired / UINT(frameBytes));
        // Ends the loop when no whole frame fits or when a looping buffer has no frames; otherwise
        // it would spin forever.
        if (frames <= 0) break;
        XAUDIO2_BUFFER chunk{};
        chunk.AudioBytes = UINT(frames * frameBytes);
        // XAudio2 does not copy the samples, so the PCM block has to stay alive while chunks are
        // queued.
        chunk.pAudioData = pcm + size_t(p) * frameBytes;
        chunk.pContext = owner;
        // A refused chunk leaves the position where it was, and the next pass tries the same
        // frames again.
        if (FAILED(Voice(owner)->SubmitSourceBuffer(&chunk, nullptr))) break;
        p += frames;
        submitted += UINT(frames * frameBytes);
    }
    owner->SubmitPosition = p;
}

void SOUNDBUFFER_CALLBACK::OnBufferEnd(void* context)
{
    auto* owner = static_cast<SOUND_PLAY_BUFFER*>(context);
    // The play position takes the submitted position, so it moves in steps as chunks finish and
    // not sample by sample.
    if (owner != nullptr) owner->PlayPosition = owner->SubmitPosition.load();
}

// Builds the platform objects for a new record. The DirectSound branch leaves Pcm null because
// that buffer holds its own samples; the XAudio2 branch also sets up Pcm, the callback and, for
// 3-D, a reverb submix.
int SoundBuffer_Platform_Create(SOUND_PLAY_BUFFER* buffer, int size, const WAVEFORMATEX* format,
                                SOUND_PLAY_BUFFER* source, int is3D)
{
    // All four are cleared first because the failure paths hand the record to DestroyVoices, which
    // acts on non-null pointers.
    buffer->Platform = nullptr;
    buffer->ReverbVoice = nullptr;
    buffer->ReverbEffect = nullptr;
    buffer->Callback = nullptr;
    // A local copy, since widening alters it below while the record must keep the sound's own
    // format.
    WAVEFORMATEX f = source != nullptr ? source->Format : *format;
    if (!UsesXAudio2()) {
        if (g_SoundPlatform.DirectSound == nullptr) return -1;
        const DWORD location = g_SoundSystem.DirectSoundSoftware != 0 ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
        // A DirectSound clone gets a new buffer of the source's size and does not share its
        // memory, unlike the XAudio2 branch.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          (kBufferFlags & ~DSBCAPS_STATIC) | location,
                          DWORD(source != nullptr ? source->Length * f.nBlockAlign : size),
                          0,
                          &f,
                          {}};
        IDirectSoundBuffer* made = nullptr;
        if (FAILED(g_SoundPlatform.DirectSound->CreateSoundBuffer(&desc, &made, nullptr))) {
            desc.dwFlags = (kReducedFlags & ~DSBCAPS_STATIC) | location;
            if (FAILED(g_SoundPlatform.DirectSound->CreateSoundBuffer(&desc, &made, nullptr))) return -1;
        }
        buffer->Platform = made;
        return 0;
    }
    const int version = g_SoundPlatform.XAudio2Version;
    if (is3D != 0) {
        if (FAILED(Sound_Platform_CreateReverb(&buffer->ReverbEffect))) return -1;
        XAUDIO2_EFFECT_DESCRIPTOR effect{buffer->ReverbEffect, TRUE, f.nChannels};
        XAUDIO2_EFFECT_CHAIN chain{1, &effect};
        if (FAILED(Sound_Platform_CreateSubmixVoice(&buffer->ReverbVoice, f.nChannels, &chain))) {
            DestroyVoices(buffer);
            return -1;
        }
        // The two versions use different parameter structures that share a union, so the same
        // address serves both below and the byte count tells them apart.
        Sound_Platform_GetReverbPreset(version == 8 ? static_cast<void*>(&buffer->Reverb28) : &buffer->Reverb27, 0);
        const UINT bytes = version == 8 ? sizeof(buffer->Reverb28) : sizeof(buffer->Reverb27);
        buffer->ReverbVoice->SetEffectParameters(0, &buffer->Reverb28, bytes, XAUDIO2_COMMIT_NOW);
        // The effect stays off until SoundBuffer_Platform_Play enables it, so an idle buffer
        // spends no time on reverb.
        buffer->ReverbVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
    }
    // Plain mono is played as stereo so that pan has two channels to weigh against each other. A
    // 3-D sound stays mono because its output matrix spreads it over the speakers.
    const bool widen = is3D == 0 && f.nChannels == 1;
    if (widen) {
        f.nChannels = 2;
        // For 16-bit samples this gives 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
        f.nBlockAlign = WORD(2 * f.wBitsPerSample / 8);
        f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    }
    // The voice's channel count, which differs from Format.nChannels for a widened sound. Calls on
    // the voice's own channels must use this one.
    buffer->OutputChannels = f.nChannels;
    if (source != nullptr) {
        buffer->Pcm = source->Pcm;
        SoundPcmBlock_Retain(buffer->Pcm);
    } else {
        buffer->Pcm = SoundPcmBlock_Create(size, widen ? 1 : 0);
    }
    if (buffer->Pcm == nullptr) {
        DestroyVoices(buffer);
        return -1;
    }
    // The non-throwing form returns null on failure, which is tested together with the voice
    // creation below.
    buffer->Callback = new (std::nothrow) SOUNDBUFFER_CALLBACK(buffer);
    // The filter flag on both sends is what allows SoundBuffer_Platform_Update3D to set a separate
    // low-pass filter on each path. A sound without 3-D passes no list and gets the default
    // output.
    XAUDIO2_SEND_DESCRIPTOR sendList[2] = {{XAUDIO2_SEND_USEFILTER, g_SoundPlatform.MasteringVoice},
                                           {XAUDIO2_SEND_USEFILTER, buffer->ReverbVoice}};
    XAUDIO2_VOICE_SENDS sends{2, sendList};
    IXAudio2SourceVoice* voice = nullptr;
    if (buffer->Callback == nullptr ||
        FAILED(Sound_Platform_CreateSourceVoice(&voice, &f, buffer->Callback, is3D != 0 ? &sends : nullptr))) {
        // The voice objects go before the PCM they could read. Pcm is then nulled so that the
        // caller does not release it twice.
        DestroyVoices(buffer);
        SoundPcmBlock_Release(buffer->Pcm);
        buffer->Pcm = nullptr;
        return -1;
    }
    buffer->Platform = reinterpret_cast<IUnknown*>(voice);
    // SoundBuffer_Create copies these settings too, but only later, and the two calls below
    // already need them.
    if (source != nullptr) {
        std::memcpy(buffer->Volume, source->Volume, sizeof(buffer->Volume));
        buffer->Pan = source->Pan;
        buffer->Format = source->Format;
        // Called directly because SoundBuffer_RefreshVolumePan refuses a record whose Valid is
        // still 0.
        SoundBuffer_Platform_ApplyVolumePan(buffer);
        // Translates the record's -1 for the default rate into the 0 used on this side.
        SoundBuffer_Platform_SetFrequency(buffer, source->Frequency == -1 ? 0 : source->Frequency);
    }
    return 0;
}

// Sets up the emitter that X3DAudio reads, by copying the source's or from defaults, then mirrors
// its cone into the record.
int SoundBuffer_Platform_Init3D(SOUND_PLAY_BUFFER* buffer, SOUND_PLAY_BUFFER* source, int is3D)
{
    if (is3D == 0) return 0;
    if (source != nullptr) {
        buffer->Emitter = source->Emitter;
        buffer->EmitterCone = source->EmitterCone;
        std::memcpy(buffer->ChannelAzimuths, source->ChannelAzimuths, sizeof(buffer->ChannelAzimuths));
    } else {
        // With both angles 0, X3DAudio treats the emitter as omnidirectional and uses the outer
        // values, which are 1 here, so direction does not weaken the sound.
        buffer->EmitterCone = X3DAUDIO_CONE{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        std::memset(buffer->ChannelAzimuths, 0, sizeof(buffer->ChannelAzimuths));
        X3DAUDIO_EMITTER& e = buffer->Emitter;
        e = X3DAUDIO_EMITTER{};
        e.OrientFront = {0, 0, 1};
        e.OrientTop = {0, 1, 0};
        e.InnerRadius = SOUND_3D_INNER_RADIUS;
        e.InnerRadiusAngle = X3DAUDIO_PI / 4.0f;
        // X3DAudio needs at least one channel, hence the fallback to 1.
        e.ChannelCount = buffer->Format.nChannels != 0 ? buffer->Format.nChannels : 1;
        e.ChannelRadius = 0.1f;
        e.pVolumeCurve = &g_volumeCurve;
        e.pLFECurve = &g_lfeCurve;
        e.pReverbCurve = &g_reverbCurve;
        e.CurveDistanceScaler = SOUND_3D_RADIUS;
        e.DopplerScaler = 1.0f;
    }
    // A copied emitter still points into the source record. Both pointers are turned to this
    // record's own arrays, or they would dangle once the source is gone.
    buffer->Emitter.pCone = &buffer->EmitterCone;
    buffer->Emitter.pChannelAzimuths = buffer->ChannelAzimuths;
    buffer->Cone[0] = buffer->EmitterCone.InnerAngle;
    buffer->Cone[1] = buffer->EmitterCone.OuterAngle;
    buffer->Cone[2] = buffer->EmitterCone.InnerVolume;
    buffer->Cone[3] = buffer->EmitterCone.OuterVolume;
    return 0;
}

int SoundBuffer_Platform_Release(SOUND_PLAY_BUFFER* buffer)
{
    if (UsesXAudio2()) {
        DestroyVoices(buffer);
    } else if (buffer->Platform != nullptr) {
        // A DirectSound buffer is reference-counted, while XAudio2 voices are destroyed outright.
        DsBuffer(buffer)->Release();
        buffer->Platform = nullptr;
    }
    return 0;
}

int SoundBuffer_Platform_Play(SOUND_PLAY_BUFFER* buffer, int loop)
{
    if (buffer->Platform == nullptr) return -1;
    if (UsesXAudio2()) {
        // Set before the start, since the callback may run at once and clear it for a sound
        // already at its end; a later write here would undo that.
        buffer->Playing = 1;
        if (FAILED(Voice(buffer)->Start(0, XAUDIO2_COMMIT_NOW))) return -1;
        if (buffer->ReverbVoice != nullptr) buffer->ReverbVoice->EnableEffect(0, XAUDIO2_COMMIT_NOW);
        // Starts the reverb cycle afresh, so a tail still being timed from an earlier stop is
        // dropped.
        buffer->ReverbState = 1;
        buffer->StopTime = 0;
        return 0;
    }
    // DirectSound loops by itself through this flag. The XAudio2 branch ignores the argument
    // because its callback reads the record's Loop.
    return FAILED(DsBuffer(buffer)->Play(0, 0, loop != 0 ? DSBPLAY_LOOPING : 0)) ? -1 : 0;
}

int SoundBuffer_Platform_Stop(SOUND_PLAY_BUFFER* buffer, int immediate)
{
    if (buffer->Platform == nullptr) return -1;
    if (UsesXAudio2()) {
        // Stopping keeps the queued chunks, so a later start goes on with them.
        Voice(buffer)->Stop(0, XAUDIO2_COMMIT_NOW);
        // An immediate stop cuts the reverb as well. Otherwise it rings on until
        // SoundBuffer_Platform_CheckReverbTail turns it off.
        if (immediate != 0 && buffer->ReverbVoice != nullptr) buffer->ReverbVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
        buffer->Playing = 0;
        return 0;
    }
    return FAILED(DsBuffer(buffer)->Stop()) ? -1 : 0;
}

int SoundBuffer_Platform_IsPlaying(SOUND_PLAY_BUFFER* buffer)
{
    // The flag is kept by the play and stop operations, so no voice is queried.
    if (UsesXAudio2()) return buffer->Playing != 0 ? 1 : 0;
    DWORD status = 0;
    if (buffer->Platform == nullptr || FAILED(DsBuffer(buffer)->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

int SoundBuffer_Platform_GetPosition(SOUND_PLAY_BUFFER* buffer, int* play, int* write)
{
    if (UsesXAudio2()) return SOUND_USE_RECORD;
    DWORD p = 0, w = 0;
    if (buffer->Platform == nullptr || FAILED(DsBuffer(buffer)->GetCurrentPosition(&p, &w))) return -1;
    if (play != nullptr) *play = int(p);
    if (write != nullptr) *write = int(w);
    return 0;
}

int SoundBuffer_Platform_GetFrequency(SOUND_PLAY_BUFFER* buffer, int* frequency)
{
    if (UsesXAudio2()) return SOUND_USE_RECORD;
    DWORD f = 0;
    if (buffer->Platform == nullptr || FAILED(DsBuffer(buffer)->GetFrequency(&f))) return -1;
    *frequency = int(f);
    return 0;
}

int SoundBuffer_Platform_Lock(SOUND_PLAY_BUFFER* buffer, int offset, int bytes, void** part1, int* bytes1, void** part2,
                              int* bytes2)
{
    if (UsesXAudio2()) return SOUND_USE_RECORD;
    // DirectSound writes DWORD counts, while the caller's are int, so they pass through locals.
    DWORD n1 = 0, n2 = 0;
    if (buffer->Platform == nullptr ||
        FAILED(DsBuffer(buffer)->Lock(DWORD(offset), DWORD(bytes), part1, &n1, part2, &n2, 0)))
        return -1;
    *bytes1 = int(n1);
    *bytes2 = int(n2);
    return 0;
}

int SoundBuffer_Platform_Unlock(SOUND_PLAY_BUFFER* buffer, void* part1, int bytes1, void* part2, int bytes2)
{
    if (!UsesXAudio2()) {
        if (buffer->Platform == nullptr) return -1;
        return FAILED(DsBuffer(buffer)->Unlock(part1, DWORD(bytes1), part2, DWORD(bytes2))) ? -1 : 0;
    }
    SOUND_PCM_BLOCK* pcm = buffer->Pcm;
    // Without a stereo copy the voice plays the locked memory itself, and there is nothing to
    // update.
    if (pcm == nullptr || pcm->StereoCopy == nullptr) return 0;
    // The stereo copy follows the mono data: each sample written twice at the same frame.
    const void* parts[2] = {part1, part2};
    const int counts[2] = {bytes1, bytes2};
    for (int r = 0; r < 2; ++r) {
        if (parts[r] == nullptr || counts[r] <= 0) continue;
        const auto* from = static_cast<const unsigned char*>(parts[r]);
        // The place in the copy comes from the pointer, so the parts must be the ones the lock
        // returned.
        const size_t start = size_t(from - pcm->Data);
        if (buffer->Format.wBitsPerSample == 8) {
            for (int i = 0; i < counts[r]; ++i) {
                pcm->StereoCopy[(start + i) * 2] = from[i];
                pcm->StereoCopy[(start + i) * 2 + 1] = from[i];
            }
        } else {
            // Sample 3 lies at mono byte 6 and goes to stereo bytes 12 and 14. The bound i + 1
            // keeps an odd last byte from being read as half a sample.
            for (int i = 0; i + 1 < counts[r]; i += 2) {
                std::memcpy(pcm->StereoCopy + (start + i) * 2, from + i, 2);
                std::memcpy(pcm->StereoCopy + (start + i) * 2 + 2, from + i, 2);
            }
        }
    }
    return 0;
}

int SoundBuffer_Platform_SetPosition(SOUND_PLAY_BUFFER* buffer, int bytes)
{
    if (buffer->Platform == nullptr) return -1;
    if (UsesXAudio2()) {
        // Rounds down to a whole frame: byte 1002 at 4 bytes a frame is frame 250.
        const int sample = bytes / buffer->Format.nBlockAlign;
        buffer->PlayPosition = sample;
        buffer->SubmitPosition = sample;
        // Drops chunks queued from the old position. Both positions are set beforehand, so an
        // OnBufferEnd after the flush copies the new one.
        Voice(buffer)->FlushSourceBuffers();
        return 0;
    }
    return FAILED(DsBuffer(buffer)->SetCurrentPosition(DWORD(bytes))) ? -1 : 0;
}

int SoundBuffer_Platform_SetFrequency(SOUND_PLAY_BUFFER* buffer, int frequency)
{
    if (buffer->Platform == nullptr) return -1;
    if (UsesXAudio2()) {
        // XAudio2 wants a ratio to the format's rate: 22050 on a 44100 Hz sound is 0.5.
        // DirectSound takes 0 itself as the original rate.
        const float ratio = frequency == 0 ? 1.0f : float(frequency) / float(buffer->Format.nSamplesPerSec);
        return FAILED(Voice(buffer)->SetFrequencyRatio(ratio, XAUDIO2_COMMIT_NOW)) ? -1 : 0;
    }
    return FAILED(DsBuffer(buffer)->SetFrequency(DWORD(frequency))) ? -1 : 0;
}

// Combines channel volumes and pan in the platform's own terms: linear gains per channel for
// XAudio2, one volume and one pan for DirectSound.
int SoundBuffer_Platform_ApplyVolumePan(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Platform == nullptr) return -1;
    const int pan = buffer->Pan;
    if (UsesXAudio2()) {
        const int n = std::min<int>(buffer->Format.nChannels, SOUND_CHANNEL_VOLUMES);
        float gains[SOUND_CHANNEL_VOLUMES];
        // Hundredths of a decibel to amplitude: 0 gives 1, and -2000 gives 0.1.
        for (int i = 0; i < SOUND_CHANNEL_VOLUMES; ++i) gains[i] = float(std::pow(10.0, buffer->Volume[i] / 2000.0));
        // Pan lowers the side it moves away from and leaves the other alone: -2000 multiplies the
        // second channel by 0.1.
        if (n <= 2 && pan != 0) {
            if (pan < 0) gains[1] *= float(std::pow(10.0, pan / 2000.0));
            if (pan > 0) gains[0] *= float(std::pow(10.0, -pan / 2000.0));
        }
        return FAILED(Voice(buffer)->SetChannelVolumes(UINT(buffer->OutputChannels), gains, XAUDIO2_COMMIT_NOW)) ? -1
                                                                                                                 : 0;
    }
    IDirectSoundBuffer* ds = DsBuffer(buffer);
    // With three or more channels the DirectSound volume follows channel 0, clamped to the -10000
    // to 0 that DirectSound accepts.
    if (buffer->Format.nChannels >= 3) {
        ds->SetVolume(std::clamp(buffer->Volume[0], -10000, 0));
        ds->SetPan(pan);
        return 0;
    }
    int d = buffer->Volume[0];
    int c = buffer->Volume[1];
    if (buffer->Is3D != 0) {
        // The 3-D gains are linear, so the levels are converted, multiplied and converted back:
        // level 0 with a Volume3D of 0.5 ends at -602.
        double left = std::pow(10.0, buffer->Volume[0] / 2000.0);
        double right = std::pow(10.0, buffer->Volume[1] / 2000.0);
        if (buffer->Pan3D < 0) left *= 1.0 + buffer->Pan3D;
        if (buffer->Pan3D > 0) right *= 1.0 - buffer->Pan3D;
        d = LevelOf(left * buffer->Volume3D);
        c = LevelOf(right * buffer->Volume3D);
    }
    // At pan 2000 the left factor is 8000 and the right stays 10000.
    const int leftFactor = pan < 0 ? 10000 : 10000 - pan;
    const int rightFactor = pan < 0 ? pan + 10000 : 10000;
    const int g = int(int64_t(leftFactor) * Scale(d) / 10000);
    const int h = int(int64_t(rightFactor) * Scale(c) / 10000);
    int volume;
    int dsPan;
    // The louder side sets the volume and the ratio of the two sets the pan. With both levels at 0
    // and pan 2000, g is 8000 and h 10000, giving volume 0 and pan 2000. The divisor is the larger
    // value and so above zero; two silent sides fall to the last branch.
    if (h < g) {
        volume = g - 10000;
        dsPan = int(10000.0 / g * h) - 10000;
    } else if (g < h) {
        volume = h - 10000;
        dsPan = 10000 - int(10000.0 / h * g);
    } else {
        volume = g - 10000;
        dsPan = 0;
    }
    ds->SetPan(dsPan);
    ds->SetVolume(volume);
    return 0;
}

int SoundBuffer_Platform_Set3DPosition(SOUND_PLAY_BUFFER* buffer, const VEC3F* position)
{
    // Changes the emitter alone; the sound follows at the next SoundBuffer_Platform_Update3D.
    buffer->Emitter.Position = ToX3D(*position);
    return 0;
}

int SoundBuffer_Platform_Set3DVelocity(SOUND_PLAY_BUFFER* buffer, const VEC3F* velocity)
{
    buffer->Emitter.Velocity = ToX3D(*velocity);
    return 0;
}

int SoundBuffer_Platform_Set3DRadius(SOUND_PLAY_BUFFER* buffer, float radius)
{
    // This stretches the distance curves: with radius 28, a distance of 14 falls at their middle.
    buffer->Emitter.CurveDistanceScaler = radius;
    return 0;
}

// On XAudio2, X3DAudio computes pitch, speaker matrix, reverb send and filters for the voice. On
// DirectSound, a distance gain, the listener's cone and a side value are stored in the record and
// applied through the volume and pan.
int SoundBuffer_Platform_Update3D(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Platform == nullptr) return -1;
    if (UsesXAudio2()) {
        if (g_SoundPlatform.X3DAudioCalculate == nullptr) return -1;
        float matrix[256] = {};
        X3DAUDIO_DSP_SETTINGS dsp{};
        dsp.pMatrixCoefficients = matrix;
        dsp.SrcChannelCount = buffer->Format.nChannels;
        dsp.DstChannelCount = UINT(g_SoundPlatform.OutputChannels);
        UINT flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                     X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
        // The redirect is requested just when the output has a low-frequency speaker to receive
        // it.
        if (g_SoundPlatform.ChannelMask & SPEAKER_LOW_FREQUENCY) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
        g_SoundPlatform.X3DAudioCalculate(g_SoundPlatform.X3DInstance, &g_SoundPlatform.Listener, &buffer->Emitter,
                                          flags, &dsp);
        IXAudio2SourceVoice* voice = Voice(buffer);
        // This is the same ratio that SoundBuffer_Platform_SetFrequency writes, so whichever call
        // comes last holds.
        voice->SetFrequencyRatio(dsp.DopplerFactor, XAUDIO2_COMMIT_NOW);
        voice->SetOutputMatrix(g_SoundPlatform.MasteringVoice, dsp.SrcChannelCount, dsp.DstChannelCount, matrix,
                               XAUDIO2_COMMIT_NOW);
        if (buffer->ReverbVoice != nullptr) {
            float reverb[64];
            // Every source channel is sent to every reverb channel at one level. The submix has
            // the source's channel count, and 64 entries cover eight by eight.
            std::fill_n(reverb, 64, dsp.ReverbLevel);
            voice->SetOutputMatrix(buffer->ReverbVoice, dsp.SrcChannelCount, dsp.SrcChannelCount, reverb,
                                   XAUDIO2_COMMIT_NOW);
        }
        // Converts the coefficient to XAudio2's filter frequency: 1 gives 2 * sin(30 degrees) = 1,
        // fully open, and 0 gives 0.
        XAUDIO2_FILTER_PARAMETERS direct{LowPassFilter, 2.0f * std::sin(X3DAUDIO_PI / 6.0f * dsp.LPFDirectCoefficient),
                                         1.0f};
        voice->SetOutputFilterParameters(g_SoundPlatform.MasteringVoice, &direct, XAUDIO2_COMMIT_NOW);
        if (buffer->ReverbVoice != nullptr) {
            XAUDIO2_FILTER_PARAMETERS wet{LowPassFilter, 2.0f * std::sin(X3DAUDIO_PI / 6.0f * dsp.LPFReverbCoefficient),
                                          1.0f};
            voice->SetOutputFilterParameters(buffer->ReverbVoice, &wet, XAUDIO2_COMMIT_NOW);
        }
        return 0;
    }
    const SOUND_LISTENER& l = g_SoundSystem.Listener;
    const VEC3F v{buffer->Position3D.x - l.Position.x, buffer->Position3D.y - l.Position.y,
                  buffer->Position3D.z - l.Position.z};
    const float square = v.x * v.x + v.y * v.y + v.z * v.z;
    float distance = square < 1e-7f ? 0.0f : std::sqrt(square);
    // Prevents a division by zero when source and listener coincide. The direction is then zero,
    // which gives a side value of 0.
    distance = std::max(distance, 1e-13f);
    // At radius 14 a distance of 3.5 gives 0.75, and beyond the radius the sound is silent.
    const float distanceGain = distance > buffer->Radius3D ? 0.0f : 1.0f - distance / buffer->Radius3D;
    const VEC3F n{v.x / distance, v.y / distance, v.z / distance};
    // Rounding can push the product slightly past 1, where acos would return NaN.
    const float dot = std::clamp(l.Front.x * n.x + l.Front.y * n.y + l.Front.z * n.z, -1.0f, 1.0f);
    // Doubled because the result is compared with full cone widths: a source 45 degrees off the
    // listener's front counts as 90.
    const float angle = 2.0f * std::acos(dot);
    float cone;
    if (angle < l.ConeInnerAngle) cone = l.ConeInnerVolume;
    else if (angle > l.ConeOuterAngle) cone = l.ConeOuterVolume;
    else {
        const float span = l.ConeOuterAngle - l.ConeInnerAngle;
        // Equal inner and outer angles leave no span to divide by, so the inner volume is used.
        const float t = span > 0.0f ? (angle - l.ConeInnerAngle) / span : 0.0f;
        cone = l.ConeInnerVolume + (l.ConeOuterVolume - l.ConeInnerVolume) * t;
    }
    buffer->Volume3D = cone * distanceGain;
    const float side = l.Right.x * n.x + l.Right.y * n.y + l.Right.z * n.z;
    // The limit of 0.8 keeps at least 0.2 of the weakened channel in
    // SoundBuffer_Platform_ApplyVolumePan.
    buffer->Pan3D = std::clamp(side, -0.8f, 0.8f);
    return SoundBuffer_RefreshVolumePan(buffer);
}

int SoundBuffer_Platform_HasVoice(SOUND_PLAY_BUFFER* buffer) { return buffer->Platform != nullptr ? 1 : 0; }

// Meant to be called repeatedly: 0 means the voice plays or its tail is still running, and -1
// means there is no tail to wait for.
int SoundBuffer_Platform_CheckReverbTail(SOUND_PLAY_BUFFER* buffer)
{
    if (!UsesXAudio2() || buffer->ReverbVoice == nullptr || buffer->ReverbState == 0) return -1;
    if (buffer->Playing != 0) return 0;
    if (buffer->ReverbState == 1) {
        buffer->ReverbState = 2;
        // The tail is timed from the first check that finds the buffer stopped, not from the stop
        // itself.
        buffer->StopTime = System_GetTimeMs();
        return 0;
    }
    int elapsed = System_GetTimeMs() - buffer->StopTime;
    // Handles a clock that has wrapped: stopped at 2147483000 and now at 500, the difference
    // becomes 1147 ms.
    if (elapsed < 0) elapsed += 2147483647;
    if (elapsed < kReverbTailMs) return 0;
    // Back to idle, so later checks return -1 at once until the next play.
    buffer->ReverbState = 0;
    buffer->ReverbVoice->DisableEffect(0, XAUDIO2_COMMIT_NOW);
    return -1;
}

}  // namespace ViRez
