// The sound-buffer layer: the record's settings of each play buffer, forwarded to the platform
// buffer, and the shared PCM block.
#include "sound/VqSoundBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/VqMemory.h"
#include "sound/VqSound.h"

namespace ViRez {

namespace {

// The flag is read afresh on each call, so it has to keep one value for a buffer's whole life:
// SoundBuffer_Create and SoundBuffer_Release both test it, and a change between them would leave
// the platform objects undestroyed.
bool SoftwareMixing() { return g_SoundSystem.SoftwareMixing != 0; }

// Turns hundredths-of-a-decibel style settings into integer factors where 256 stands for full
// scale. Channel 0 alone decides the volume factor, and it is truncated: -301 gives 128 and -1000
// gives 25.
void ComputeFactors(SOUND_PLAY_BUFFER* buffer)
{
    const int v = buffer->Volume[0];
    if (v <= -10000) buffer->VolumeFactor = 0;
    else if (v >= 0) buffer->VolumeFactor = 256;
    else buffer->VolumeFactor = int(std::pow(10.0, v / 1000.0) / 0.9999999999 * 256);
    const int p = buffer->Pan;
    if (p <= -10000) buffer->PanFactor = -256;
    else if (p >= 10000) buffer->PanFactor = 256;
    else if (p == 0) buffer->PanFactor = 0;
    else {
        // The magnitude comes from the absolute pan and the sign is put back afterwards, so -1000
        // gives -25 and 1000 gives 25.
        const int c = int(std::pow(10.0, -std::abs(p) / 1000.0) / 0.9999999999 * 256);
        buffer->PanFactor = p < 0 ? -c : c;
    }
}

// The comparison is strict on each axis, and a NaN coordinate compares false, so it counts as a
// change.
bool Near(const VEC3F& a, const VEC3F& b)
{
    return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f;
}

// After a 3-D change: a buffer that plays (or is gone) gets its 3-D output at once.
void Recompute3D(SOUND_PLAY_BUFFER* buffer)
{
    // A stopped buffer returns with this flag still set, which marks its 3-D output as out of
    // date.
    buffer->Changed3D = 1;
    if (buffer->Valid == 0 || SoundBuffer_IsPlaying(buffer) == 1) {
        // A record with Valid at 0 passes the outer test but is turned away here, so no platform
        // call is made for it.
        if (buffer->Valid != 0 && buffer->Is3D != 0 && buffer->Changed3D != 0) {
            if (!SoftwareMixing()) SoundBuffer_Platform_Update3D(buffer);
            buffer->Changed3D = 0;
        }
    }
}

}  // namespace

// Lays out header, data and optional stereo copy in one allocation. Returns null for a negative
// size or a failed allocation; otherwise the caller owns one reference.
SOUND_PCM_BLOCK* SoundPcmBlock_Create(int size, int widen)
{
    if (size < 0) return nullptr;
    const size_t head = (sizeof(SOUND_PCM_BLOCK) + 15) & ~size_t(15);
    // Rounds up to a multiple of 16, so 100 bytes take 112.
    const size_t data = (size_t(size) + 15) & ~size_t(15);
    // The extra 16 bytes leave room for moving Data up to a 16-byte boundary, a shift of at most
    // 15. The stereo copy needs twice the size because each mono sample is stored twice.
    const size_t total = head + 16 + data + (widen ? size_t(size) * 2 + 16 : 0);
    auto* raw = static_cast<unsigned char*>(VQ_ALLOC_ZEROED(total));
    if (raw == nullptr) return nullptr;
    auto* block = new (raw) SOUND_PCM_BLOCK{};
    auto align = [](unsigned char* p) {
        return reinterpret_cast<unsigned char*>((uintptr_t(p) + 15) & ~uintptr_t(15));
    };
    block->Data = align(raw + head);
    // A null StereoCopy tells the voice callback to play Data itself and tells the unlock step
    // that there is nothing to widen.
    block->StereoCopy = widen ? align(block->Data + data) : nullptr;
    block->Size = size;
    block->References = 1;
    return block;
}

// The caller must already hold a reference, or rely on one that cannot go away meanwhile; a count
// that has reached zero cannot be revived.
void SoundPcmBlock_Retain(SOUND_PCM_BLOCK* block)
{
    if (block != nullptr) ++block->References;
}

void SoundPcmBlock_Release(SOUND_PCM_BLOCK* block)
{
    // Decrement and test are one atomic step, so of several threads releasing together just one
    // sees zero and frees the block.
    if (block != nullptr && --block->References == 0) {
        block->~SOUND_PCM_BLOCK();
        VQ_FREE(block);
    }
}

// Obtains the sample storage first, then fills the record, then the 3-D settings. With a source,
// the settings are taken from it.
int SoundBuffer_Create(SOUND_PLAY_BUFFER* buffer, int size, const WAVEFORMATEX* format, SOUND_PLAY_BUFFER* source,
                       int is3D)
{
    // A live record still owns its PCM and platform objects, so overwriting it is refused. Valid
    // must therefore be 0 before the first call.
    if (buffer->Valid != 0) return -1;
    if (source != nullptr && source->Valid == 0) return -1;
    if (source == nullptr && (format == nullptr || format->nBlockAlign == 0 || size <= 0)) return -1;
    // Cleared before anything can fail, because the failure path below releases whatever Pcm
    // holds.
    buffer->Pcm = nullptr;
    buffer->ReverbState = 0;
    buffer->StopTime = 0;
    buffer->Is3D = is3D;
    if (SoftwareMixing()) {
        if (source != nullptr) {
            // The clone shares the samples and takes its own reference, so source and clone can be
            // released in either order.
            buffer->Pcm = source->Pcm;
            SoundPcmBlock_Retain(buffer->Pcm);
        } else {
            buffer->Pcm = SoundPcmBlock_Create(size, 0);
        }
        if (buffer->Pcm == nullptr) return -1;
    } else if (SoundBuffer_Platform_Create(buffer, size, format, source, is3D) != 0) {
        SoundPcmBlock_Release(buffer->Pcm);
        buffer->Pcm = nullptr;
        return -1;
    }
    buffer->Playing = 0;
    buffer->PlayPosition = 0;
    buffer->SubmitPosition = 0;
    buffer->Loop = 0;
    if (source != nullptr) {
        buffer->Pan = source->Pan;
        std::memcpy(buffer->Volume, source->Volume, sizeof(buffer->Volume));
        buffer->Frequency = source->Frequency;
        buffer->Length = source->Length;
        buffer->Format = source->Format;
    } else {
        buffer->Pan = 0;
        std::memset(buffer->Volume, 0, sizeof(buffer->Volume));
        buffer->Frequency = -1;
        // Counts whole frames: 1002 bytes at 4 bytes a frame give 250, and the last 2 bytes are
        // left out.
        buffer->Length = size / format->nBlockAlign;
        buffer->Format = *format;
    }
    if (is3D != 0) {
        buffer->Changed3D = 1;
        // Must follow the copying of Format above, since the emitter's channel count is read from
        // it.
        if (!SoftwareMixing()) SoundBuffer_Platform_Init3D(buffer, source, is3D);
        if (source != nullptr) {
            buffer->Position3D = source->Position3D;
            buffer->Front = source->Front;
            buffer->Top = source->Top;
            buffer->Velocity3D = source->Velocity3D;
            std::memcpy(buffer->Cone, source->Cone, sizeof(buffer->Cone));
            buffer->Radius3D = source->Radius3D;
            buffer->InnerRadius = source->InnerRadius;
        } else {
            buffer->Position3D = VEC3F{0, 0, 0};
            buffer->Velocity3D = VEC3F{0, 0, 0};
            buffer->Front = VEC3F{0, 0, 1};
            buffer->Top = VEC3F{0, 1, 0};
            buffer->Radius3D = SOUND_3D_RADIUS;
            buffer->InnerRadius = SOUND_3D_INNER_RADIUS;
        }
    }
    // Set last, so that a failed creation leaves the record free for another try.
    buffer->Valid = 1;
    return 0;
}

// The zero size and null format are accepted because a source is given; a null source makes the
// call return -1.
int SoundBuffer_Clone(SOUND_PLAY_BUFFER* buffer, SOUND_PLAY_BUFFER* source, int is3D)
{
    return SoundBuffer_Create(buffer, 0, nullptr, source, is3D);
}

int SoundBuffer_Release(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Valid == 0) return -1;
    // The voice goes before the PCM reference, because XAudio2 reads submitted samples in place
    // and may use them until the voice is destroyed.
    if (!SoftwareMixing()) SoundBuffer_Platform_Release(buffer);
    SoundPcmBlock_Release(buffer->Pcm);
    buffer->Pcm = nullptr;
    buffer->Valid = 0;
    return 0;
}

int SoundBuffer_StartPlay(SOUND_PLAY_BUFFER* buffer, int loop)
{
    if (buffer->Valid == 0) return -1;
    // Stored before the start, since the voice callback reads Loop when it reaches the end of the
    // PCM.
    buffer->Loop = loop;
    if (SoftwareMixing()) {
        buffer->Playing = 1;
        return 0;
    }
    return SoundBuffer_Platform_Play(buffer, loop);
}

// Positions are kept, so a later start goes on from there. The XAudio2 callback also calls this,
// on the mixer's thread.
int SoundBuffer_StopPlay(SOUND_PLAY_BUFFER* buffer, int immediate)
{
    if (buffer->Valid == 0) return -1;
    if (SoftwareMixing()) {
        buffer->Playing = 0;
        return 0;
    }
    return SoundBuffer_Platform_Stop(buffer, immediate);
}

// Compare the result with 1, as the error value -1 is also non-zero.
int SoundBuffer_IsPlaying(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Valid == 0) return -1;
    if (SoftwareMixing()) return buffer->Playing != 0 ? 1 : 0;
    return SoundBuffer_Platform_IsPlaying(buffer);
}

int SoundBuffer_GetPlayPosition(SOUND_PLAY_BUFFER* buffer, int* play, int* write)
{
    if (buffer->Valid == 0) return -1;
    // Software mixing and XAudio2 both end up at the record below, while DirectSound reports its
    // own position.
    const int result = SoftwareMixing() ? SOUND_USE_RECORD : SoundBuffer_Platform_GetPosition(buffer, play, write);
    if (result != SOUND_USE_RECORD) return result;
    // The record counts frames and callers count bytes: frame 250 at 4 bytes a frame is 1000. Play
    // and write positions are then the same.
    const int bytes = buffer->PlayPosition * buffer->Format.nBlockAlign;
    if (play != nullptr) *play = bytes;
    if (write != nullptr) *write = bytes;
    return 0;
}

int SoundBuffer_SetPlayPosition(SOUND_PLAY_BUFFER* buffer, int bytes)
{
    if (buffer->Valid == 0) return -1;
    if (SoftwareMixing()) {
        buffer->PlayPosition = bytes / buffer->Format.nBlockAlign;
        // Submission has to move along with the play position, or the next data would still come
        // from the old place.
        buffer->SubmitPosition = buffer->PlayPosition.load();
        return 0;
    }
    return SoundBuffer_Platform_SetPosition(buffer, bytes);
}

int SoundBuffer_ReadFrequency(SOUND_PLAY_BUFFER* buffer, int* frequency)
{
    if (buffer->Valid == 0) return -1;
    const int result = SoftwareMixing() ? SOUND_USE_RECORD : SoundBuffer_Platform_GetFrequency(buffer, frequency);
    if (result != SOUND_USE_RECORD) return result;
    *frequency = buffer->Frequency == -1 ? int(buffer->Format.nSamplesPerSec) : buffer->Frequency;
    return 0;
}

int SoundBuffer_ChangeFrequency(SOUND_PLAY_BUFFER* buffer, int frequency)
{
    if (buffer->Valid == 0) return -1;
    // The default rate is -1 in the record but 0 in the platform call, so both values are accepted
    // and translated for each side.
    buffer->Frequency = frequency == 0 ? -1 : frequency;
    if (SoftwareMixing()) return 0;
    return SoundBuffer_Platform_SetFrequency(buffer, frequency == -1 ? 0 : frequency);
}

int SoundBuffer_ApplyPan(SOUND_PLAY_BUFFER* buffer, int pan)
{
    if (buffer->Valid == 0) return -1;
    // The clamp keeps the platform side's 10000 - pan and pan + 10000 from going negative.
    buffer->Pan = pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan);
    return SoundBuffer_RefreshVolumePan(buffer);
}

int SoundBuffer_ApplyChannelVolume(SOUND_PLAY_BUFFER* buffer, int channel, int volume)
{
    if (buffer->Valid == 0 || channel < 0 || channel >= SOUND_CHANNEL_VOLUMES) return -1;
    // The volume is stored as given. Under software mixing a change to a channel other than 0 has
    // no effect on the factors.
    buffer->Volume[channel] = volume;
    return SoundBuffer_RefreshVolumePan(buffer);
}

int SoundBuffer_ApplyVolumeAll(SOUND_PLAY_BUFFER* buffer, int volume)
{
    if (buffer->Valid == 0) return -1;
    for (int& v : buffer->Volume) v = volume;
    return SoundBuffer_RefreshVolumePan(buffer);
}

// Derives the output again from the stored Volume and Pan, so it can be repeated without building
// up any change.
int SoundBuffer_RefreshVolumePan(SOUND_PLAY_BUFFER* buffer)
{
    if (buffer->Valid == 0) return -1;
    if (SoftwareMixing()) {
        ComputeFactors(buffer);
        return 0;
    }
    return SoundBuffer_Platform_ApplyVolumePan(buffer);
}

int SoundBuffer_GetPan(SOUND_PLAY_BUFFER* buffer, int* pan)
{
    if (buffer->Valid == 0) return -1;
    *pan = buffer->Pan;
    return 0;
}

int SoundBuffer_GetChannelVolume(SOUND_PLAY_BUFFER* buffer, int channel, int* volume)
{
    if (buffer->Valid == 0 || channel < 0 || channel >= SOUND_CHANNEL_VOLUMES) return -1;
    *volume = buffer->Volume[channel];
    return 0;
}

int SoundBuffer_LockRegion(SOUND_PLAY_BUFFER* buffer, int offset, int bytes, void** part1, int* bytes1, void** part2,
                           int* bytes2)
{
    // Mend: a region before the block, or one longer than it (region 2 would run past its end), is
    // refused rather than written outside the PCM.
    if (buffer->Valid == 0 || offset < 0 || bytes < 0) return -1;
    if (!SoftwareMixing()) {
        const int result = SoundBuffer_Platform_Lock(buffer, offset, bytes, part1, bytes1, part2, bytes2);
        if (result != SOUND_USE_RECORD) return result;
    }
    if (buffer->Pcm == nullptr) return -1;
    const int a = buffer->Format.nBlockAlign;
    const int t = buffer->Length;
    // Each part is checked in whole frames on its own, so a wrapped region can pass the end once
    // but cannot overlap itself.
    if (offset / a > t || bytes / a > t) return -1;
    *part1 = buffer->Pcm->Data + offset;
    // With 4-byte frames and Length 100, offset 360 and 80 bytes reach frame 110: 40 bytes are at
    // the end and 40 at the start.
    if (offset / a + bytes / a > t) {
        *bytes1 = (t - offset / a) * a;
        *part2 = buffer->Pcm->Data;
        *bytes2 = (bytes / a + offset / a - t) * a;
    } else {
        *bytes1 = bytes;
        *part2 = nullptr;
        *bytes2 = 0;
    }
    return 0;
}

// On XAudio2 a widened mono sound gets its stereo copy refreshed here, so written samples are not
// heard until the region is unlocked.
int SoundBuffer_UnlockRegion(SOUND_PLAY_BUFFER* buffer, void* part1, int bytes1, void* part2, int bytes2)
{
    if (buffer->Valid == 0) return -1;
    if (SoftwareMixing()) return 0;
    return SoundBuffer_Platform_Unlock(buffer, part1, bytes1, part2, bytes2);
}

namespace {

// A 3-D vector setting: unchanged within 0.001 per coordinate, else stored, given to the
// platform and the 3-D output recomputed when due.
int Apply3DVector(SOUND_PLAY_BUFFER* buffer, const VEC3F* value, VEC3F SOUND_PLAY_BUFFER::*field,
                  int (*platform)(SOUND_PLAY_BUFFER*, const VEC3F*))
{
    if (buffer->Is3D == 0) return -1;
    // The comparison is with the last stored value, so many tiny moves add up until they pass the
    // threshold.
    if (Near(*value, buffer->*field)) return 0;
    buffer->*field = *value;
    // The platform value must be in place before the recomputation, which reads it from the
    // emitter.
    platform(buffer, value);
    Recompute3D(buffer);
    return 0;
}

}  // namespace

int SoundBuffer_Apply3DPosition(SOUND_PLAY_BUFFER* buffer, const VEC3F* position)
{
    return Apply3DVector(buffer, position, &SOUND_PLAY_BUFFER::Position3D, &SoundBuffer_Platform_Set3DPosition);
}

// Velocity feeds the Doppler result of X3DAudio; the DirectSound distance model does not use it.
int SoundBuffer_Apply3DVelocity(SOUND_PLAY_BUFFER* buffer, const VEC3F* velocity)
{
    return Apply3DVector(buffer, velocity, &SOUND_PLAY_BUFFER::Velocity3D, &SoundBuffer_Platform_Set3DVelocity);
}

int SoundBuffer_Apply3DRadius(SOUND_PLAY_BUFFER* buffer, float radius)
{
    if (buffer->Is3D == 0) return -1;
    if (std::fabs(radius - buffer->Radius3D) < 0.001f) return 0;
    // Both copies of the radius are needed: the DirectSound model reads this field and X3DAudio
    // reads the emitter's distance scale.
    buffer->Radius3D = radius;
    SoundBuffer_Platform_Set3DRadius(buffer, radius);
    Recompute3D(buffer);
    return 0;
}

}  // namespace ViRez
