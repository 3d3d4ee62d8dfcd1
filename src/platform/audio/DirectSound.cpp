// DirectSound over the mixer: the sound object, the primary buffer (format only) and secondary
// buffers that play their PCM as mixer voices, with volume, pan and frequency.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "audio/AudioInternal.h"
#include "audio/Mixer.h"

namespace platform::audio {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// {6F1E3C2A-5B8D-4A0E-9C71-3D2B8E4F5A60}: the output device as DirectSoundEnumerateW lists it.
constexpr GUID kDeviceGuid = {0x6F1E3C2A, 0x5B8D, 0x4A0E, {0x9C, 0x71, 0x3D, 0x2B, 0x8E, 0x4F, 0x5A, 0x60}};

// 0 full, -10000 silent, in hundredths of a decibel.
float LevelGain(LONG hundredthsDb)
{
    // Dividing by 2000 turns hundredths of a decibel into an amplitude exponent: -2000 is -20 dB
    // and gives 0.1. The lowest level would still give 0.00001, so it is set to true silence.
    return hundredthsDb <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, double(hundredthsDb) / 2000.0));
}

class SoundObject;

// Both a COM object and a source that the mixer calls. It is built in two steps: the constructor,
// then Create for a new buffer or CopyFrom for a duplicate. Only secondary buffers join the mixer;
// a primary one has no samples and just keeps its flags, format and control values.
class SoundBuffer final : public IDirectSoundBuffer, public MixSource {
public:
    SoundBuffer(SoundObject* owner, DWORD flags);
    HRESULT Create(const DSBUFFERDESC* desc);
    HRESULT CopyFrom(const SoundBuffer& original);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    // Create or CopyFrom has done the setup before the program receives the buffer.
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                                  LPDWORD bytes2, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;
    // The samples live in ordinary memory owned by the buffer, so there is no lost state to bring
    // back.
    HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

    // Adds this buffer's next frames to out, which holds interleaved left and right floats, and
    // moves the play position on.
    void Mix(float* out, int frames) override;

private:
    // Mix's path for 16-bit mono or stereo data played at the output's rate from a whole frame.
    void MixWholeFrames16(float* out, int frames, int channels);

private:
    // Private, so that a buffer ends only through Release, which takes it out of the mixer first.
    ~SoundBuffer();
    bool IsPrimary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }
    DWORD Bytes() const { return DWORD(data_->size()); }
    DWORD PlayFrame() const { return DWORD(position_ >> 32); }
    // Counted in frames; callers multiply by nBlockAlign to get bytes.
    DWORD WriteCursor() const;
    void UpdateGains();

    // A locked region: the caller writes into a copy, which Unlock puts into the buffer, so
    // that the mixer never reads bytes that another thread is writing.
    struct Staging {
        // The address of this data is handed to the program and identifies the region in Unlock,
        // so the vector must not be resized while locked.
        std::vector<unsigned char> bytes;
        DWORD offset;
        DWORD first;  // bytes up to the buffer's end; the rest continue at 0
    };

    std::atomic<ULONG> references_{1};
    // A counted reference, taken in the constructor and given back in the destructor.
    SoundObject* owner_;
    DWORD flags_;
    WAVEFORMATEX format_{};
    // Shared between a buffer and its duplicates: what Unlock writes through one of them is heard
    // in all. The size stays fixed after Create.
    std::shared_ptr<std::vector<unsigned char>> data_ = std::make_shared<std::vector<unsigned char>>();
    DWORD frames_ = 0;
    // The high half is the frame and the low half the fraction: 0x180000000 is frame 1.5.
    uint64_t position_ = 0;  // 32.32 frames
    bool playing_ = false;
    bool looping_ = false;
    // 0 means the rate of the format.
    DWORD frequency_ = 0;
    LONG volume_ = 0;
    LONG pan_ = 0;
    // One pair for each source channel, worked out by UpdateGains from the format, volume and pan
    // so that mixing only multiplies.
    float gainLeft_[8] = {};
    float gainRight_[8] = {};
    // Several regions can be locked at once and unlocked in any order.
    std::list<Staging> locks_;
    bool mixed_ = false;  // a voice of the mixer
};

// The device object. Except for COM's own methods, its methods fail until Initialize has opened
// the mixer.
class SoundObject final : public IDirectSound {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                   LPDIRECTSOUNDBUFFER* duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT STDMETHODCALLTYPE Compact() override { return initialized_ ? DS_OK : DSERR_UNINITIALIZED; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return initialized_ ? DS_OK : DSERR_UNINITIALIZED; }
    HRESULT STDMETHODCALLTYPE Initialize(const GUID* device) override;

    // 0 until SetCooperativeLevel is called; creating a primary buffer needs a level, and setting
    // its format needs at least DSSCL_PRIORITY.
    DWORD level_ = 0;

private:
    ~SoundObject()
    {
        // Matches the one Mixer_Open of a successful Initialize; an object that never got that far
        // must not close the mixer.
        if (initialized_) Mixer_Close();
    }
    std::atomic<ULONG> references_{1};
    bool initialized_ = false;
    // Buffers that the program may still use hold a reference, so the device stays open.
    friend class SoundBuffer;
};

SoundBuffer::SoundBuffer(SoundObject* owner, DWORD flags) : owner_(owner), flags_(flags)
{
    owner_->AddRef();
    // The format a primary buffer reports until SetFormat: stereo, 8 bits, 22050 Hz, hence 2 bytes
    // a frame and 44100 bytes a second. Create and CopyFrom replace it for secondary buffers.
    format_ = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 22050 * 2, 2, 8, 0};
}

SoundBuffer::~SoundBuffer()
{
    // This may be the last reference to the device object and so close the mixer, which is why
    // Release removes the voice before deleting the buffer.
    owner_->Release();
}

HRESULT SoundBuffer::Create(const DSBUFFERDESC* desc)
{
    if (IsPrimary()) {
        // A primary buffer is described by its flags alone; its format comes later, through
        // SetFormat.
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    // Checked before the size, because the lines below divide by nBlockAlign.
    if (!Mixer_IsPcmFormat(desc->lpwfxFormat, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX)) return DSERR_BADFORMAT;
    format_ = *desc->lpwfxFormat;
    format_.cbSize = 0;
    // Worked out again from rate and frame size instead of kept from the caller: 44100 Hz with
    // 4-byte frames gives 176400.
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    // The buffer must hold at least one whole frame. This keeps frames_ above 0, which WriteCursor
    // relies on when it divides by it.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes < format_.nBlockAlign)
        return DSERR_INVALIDPARAM;
    // A partial frame at the end is dropped: 1003 bytes of 4-byte frames make 250 frames, and the
    // buffer then holds 1000 bytes.
    frames_ = desc->dwBufferBytes / format_.nBlockAlign;
    try {
        // Silence is 0x80 in 8-bit PCM, which is unsigned, and 0 in the signed wider formats.
        data_->assign(size_t(frames_) * format_.nBlockAlign, format_.wBitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    // The gains start at zero, so without this call the buffer would stay silent until the first
    // SetVolume or SetPan.
    UpdateGains();
    Mixer_Add(this);
    ++g_MixerVoiceCount;
    // Tells Release that there is a voice to remove. It is set last, so a buffer whose Create
    // failed is deleted without touching the mixer.
    mixed_ = true;
    return DS_OK;
}

// Takes over the format, samples and control values but not the play state or locked regions: the
// duplicate starts stopped, at frame 0.
HRESULT SoundBuffer::CopyFrom(const SoundBuffer& original)
{
    // Held for the whole copy so that no setter changes the original halfway through.
    Guard guard(Mixer_Lock());
    format_ = original.format_;
    data_ = original.data_;
    frames_ = original.frames_;
    frequency_ = original.frequency_;
    volume_ = original.volume_;
    pan_ = original.pan_;
    UpdateGains();
    Mixer_Add(this);
    ++g_MixerVoiceCount;
    mixed_ = true;
    return DS_OK;
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirectSoundBuffer)) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoundBuffer::Release()
{
    const ULONG left = --references_;
    if (left == 0) {
        if (mixed_) {
            // The mixer must forget the buffer before it is deleted, or it would call Mix on freed
            // memory.
            Mixer_Remove(this);
            --g_MixerVoiceCount;
        }
        delete this;
    }
    return left;
}

HRESULT SoundBuffer::GetCaps(LPDSBCAPS caps)
{
    if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    // A buffer not asked for in hardware is reported as a software one, even when its creation
    // flags named neither.
    caps->dwFlags = flags_ | (flags_ & DSBCAPS_LOCHARDWARE ? 0 : DSBCAPS_LOCSOFTWARE);
    // A primary buffer has no data of its own, so it reports the size of four mixer periods in
    // place of 0.
    caps->dwBufferBytes = IsPrimary() ? MIX_PERIOD * 4 : Bytes();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// The first frame that is still worth writing. While stopped it equals the play cursor; while
// playing it lies ahead by the mixer's lead.
DWORD SoundBuffer::WriteCursor() const
{
    if (!playing_) return PlayFrame();
    const double rate = frequency_ != 0 ? frequency_ : format_.nSamplesPerSec;
    // Converts the lead from output frames to source frames, rounded up. A buffer at half of
    // MIX_RATE uses one frame for every two of output, so a lead of 1000 becomes 500.
    const uint64_t ahead = uint64_t(std::ceil(Mixer_LeadFrames() * rate / MIX_RATE));
    // Wraps at the buffer's end: frame 900 with a lead of 200 in 1000 frames gives 100.
    return DWORD((PlayFrame() + ahead) % frames_);
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor)
{
    if (IsPrimary()) return DSERR_INVALIDCALL;
    Guard guard(Mixer_Lock());
    if (playCursor != nullptr) *playCursor = PlayFrame() * format_.nBlockAlign;
    if (writeCursor != nullptr) *writeCursor = WriteCursor() * format_.nBlockAlign;
    return DS_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten)
{
    // A null format is allowed when sizeWritten is given: the caller then just asks how much room
    // it needs.
    if (format == nullptr && sizeWritten == nullptr) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    if (format != nullptr) {
        if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        *format = format_;
    }
    if (sizeWritten != nullptr) *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG volume)
{
    if (volume == nullptr) return DSERR_INVALIDPARAM;
    // A control can be read or set only if the buffer was created with its flag.
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    Guard guard(Mixer_Lock());
    *volume = volume_;
    return DS_OK;
}

HRESULT SoundBuffer::GetPan(LPLONG pan)
{
    if (pan == nullptr) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    Guard guard(Mixer_Lock());
    *pan = pan_;
    return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD frequency)
{
    if (frequency == nullptr) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || IsPrimary()) return DSERR_CONTROLUNAVAIL;
    Guard guard(Mixer_Lock());
    *frequency = frequency_ != 0 ? frequency_ : format_.nSamplesPerSec;
    return DS_OK;
}

// The looping flag is reported only while playing. A primary buffer always reports 0, since Play
// does not mark it as playing.
HRESULT SoundBuffer::GetStatus(LPDWORD status)
{
    if (status == nullptr) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    *status = playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                          DWORD flags)
{
    if (part1 == nullptr || bytes1 == nullptr || IsPrimary()) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    const DWORD size = Bytes();
    // The flags override the arguments: this one replaces the offset and the next one the byte
    // count, and the checks below then see the final values.
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursor() * format_.nBlockAlign;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A region may run past the end and go on at byte 0. In a buffer of 1000 bytes, offset 900
    // with 300 bytes gives a first part of 100 and a second of 200.
    const DWORD first = std::min(bytes, size - offset);
    // A region that wraps needs both outputs for its second part, or the caller would never learn
    // of it.
    if (bytes > first && (part2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
    Staging staging{{}, offset, first};
    try {
        staging.bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    // The copy begins with the present samples, so bytes the program leaves alone go back
    // unchanged.
    std::copy_n(data_->data() + offset, first, staging.bytes.data());
    std::copy_n(data_->data(), bytes - first, staging.bytes.data() + first);
    locks_.push_back(std::move(staging));
    // The addresses are taken from the stored entry, the one that Unlock will search for.
    Staging& held = locks_.back();
    *part1 = held.bytes.data();
    *bytes1 = first;
    if (part2 != nullptr) *part2 = bytes > first ? held.bytes.data() + first : nullptr;
    if (bytes2 != nullptr) *bytes2 = bytes - first;
    return DS_OK;
}

// Finds the region by the address of its first part and copies the program's data into the buffer
// under the mixer lock. An address that no open lock handed out is an error.
HRESULT SoundBuffer::Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2)
{
    Guard guard(Mixer_Lock());
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
        if (it->bytes.data() != part1) continue;
        const DWORD second = DWORD(it->bytes.size()) - it->first;
        // A wrong second address fails before anything is copied, and the region stays locked.
        if (part2 != nullptr && part2 != it->bytes.data() + it->first) return DSERR_INVALIDPARAM;
        // Only the bytes the caller reports are stored, and at most the locked size; the rest of
        // the region keeps its old samples.
        std::copy_n(it->bytes.data(), std::min(bytes1, it->first), data_->data() + it->offset);
        // The second part belongs at the buffer's start, because the region wrapped there.
        if (part2 != nullptr) std::copy_n(it->bytes.data() + it->first, std::min(bytes2, second), data_->data());
        locks_.erase(it);
        return DS_OK;
    }
    return DSERR_INVALIDPARAM;
}

// Does not move the play position: a stopped buffer goes on where it was, while one that ran to
// its end starts at 0, where Mix left it. On a buffer already playing it only changes the looping.
HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags)
{
    Guard guard(Mixer_Lock());
    if (IsPrimary()) return DS_OK;
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position)
{
    if (IsPrimary()) return DSERR_INVALIDCALL;
    Guard guard(Mixer_Lock());
    if (position >= Bytes()) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame and clears the fraction: byte 10 with 4-byte frames becomes
    // frame 2.
    position_ = uint64_t(position / format_.nBlockAlign) << 32;
    return DS_OK;
}

// Only the primary buffer's format can be set, and the new one is just stored for GetFormat; the
// secondary buffers are still mixed at their own rates.
HRESULT SoundBuffer::SetFormat(LPCWAVEFORMATEX format)
{
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (owner_->level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!Mixer_IsPcmFormat(format, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX) || format->nChannels > 2)
        return DSERR_BADFORMAT;
    Guard guard(Mixer_Lock());
    format_ = *format;
    format_.cbSize = 0;
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume)
{
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    volume_ = volume;
    // Volume and pan take effect through the gains, so each change must recompute them before the
    // lock is given up.
    UpdateGains();
    return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan)
{
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    pan_ = pan;
    UpdateGains();
    return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency)
{
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || IsPrimary()) return DSERR_CONTROLUNAVAIL;
    // DSBFREQUENCY_ORIGINAL is 0, below the minimum, so it is let through by name; stored as 0 it
    // brings back the format's rate.
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    frequency_ = frequency;
    return DS_OK;
}

HRESULT SoundBuffer::Stop()
{
    Guard guard(Mixer_Lock());
    // The position is kept, so that a later Play resumes from it.
    playing_ = false;
    return DS_OK;
}

// Turns volume, pan and the channel layout into a left and a right gain for each source channel.
void SoundBuffer::UpdateGains()
{
    const float volume = LevelGain(volume_);
    // Pan only weakens the side it moves away from. A pan of 1000 lowers the left by 10 dB, a
    // factor of about 0.316, and leaves the right at the plain volume.
    const float left = volume * (pan_ > 0 ? LevelGain(-pan_) : 1.0f);
    const float right = volume * (pan_ < 0 ? LevelGain(pan_) : 1.0f);
    const int channels = format_.nChannels;
    for (int c = 0; c < 8; ++c) {
        gainLeft_[c] = gainRight_[c] = 0.0f;
        // Entries beyond the format's channels stay at zero.
        if (c >= channels) continue;
        if (channels == 1) {
            gainLeft_[c] = left;
            gainRight_[c] = right;
        } else if (c == 2) {  // front centre
            gainLeft_[c] = left * 0.70710678f;
            gainRight_[c] = right * 0.70710678f;
        } else if (c != 3) {  // the low-frequency channel is left out
            (c % 2 == 0 ? gainLeft_[c] : gainRight_[c]) = c % 2 == 0 ? left : right;
        }
    }
}

// Expects 16-bit samples, one or two channels, at least one frame and a position without a
// fraction; Mix checks all of this before the call.
void SoundBuffer::MixWholeFrames16(float* out, int frames, int channels)
{
    const float gainLeft0 = gainLeft_[0], gainRight0 = gainRight_[0];
    const float gainLeft1 = gainLeft_[1], gainRight1 = gainRight_[1];
    const auto* samples = reinterpret_cast<const unsigned char*>(data_->data());
    int done = 0;
    while (done < frames) {
        const DWORD frame = DWORD(position_ >> 32);
        // The longest stretch without a wrap. With 480 frames wanted at frame 900 of 1000, the
        // first run is 100, and a looping buffer adds a second run of 380 from frame 0.
        const int run = int(std::min<uint64_t>(uint64_t(frames - done), uint64_t(frames_ - frame)));
        const unsigned char* here = samples + size_t(frame) * size_t(channels) * 2;
        float* o = out + 2 * done;
        // Scales 16-bit samples to -1 up to just below 1: -32768 becomes exactly -1.
        constexpr float kScale = 1.0f / 32768.0f;
        if (channels == 2) {
            for (int i = 0; i < run; ++i) {
                int16_t l, r;
                std::memcpy(&l, here + 4 * i, 2);
                std::memcpy(&r, here + 4 * i + 2, 2);
                const float a = float(l) * kScale, b = float(r) * kScale;
                // Added, not assigned, because out already holds what other voices have mixed in.
                o[2 * i] += a * gainLeft0 + b * gainLeft1;
                o[2 * i + 1] += a * gainRight0 + b * gainRight1;
            }
        } else {
            for (int i = 0; i < run; ++i) {
                int16_t m;
                std::memcpy(&m, here + 2 * i, 2);
                const float a = float(m) * kScale;
                o[2 * i] += a * gainLeft0;
                o[2 * i + 1] += a * gainRight0;
            }
        }
        done += run;
        // Moves on by whole frames only, so the fraction stays 0 for the next run and the next
        // call.
        position_ += uint64_t(run) << 32;
        if (position_ >= uint64_t(frames_) << 32) {
            if (!looping_) {
                // A buffer that does not loop stops and rewinds; the rest of out is left as it
                // was, which amounts to silence from this voice.
                playing_ = false;
                position_ = 0;
                return;
            }
            // A run ends at the buffer's end at the latest, so there is no overshoot to carry
            // over.
            position_ = 0;
        }
    }
}

void SoundBuffer::Mix(float* out, int frames)
{
    if (!playing_ || frames_ == 0) return;
    const int channels = format_.nChannels;
    const int bits = format_.wBitsPerSample;
    const DWORD block = format_.nBlockAlign;
    // Source frames for each output frame in 32.32 form: exactly 1 << 32 when both rates are
    // equal, half of that for a buffer at half the output rate.
    const uint64_t step = Mixer_Step(frequency_ != 0 ? frequency_ : format_.nSamplesPerSec);
    const uint64_t end = uint64_t(frames_) << 32;
    const unsigned char* data = data_->data();
    // 16-bit data at the output's rate: whole frames in a row, up to the end of the buffer each
    // run, with no interpolation (the general loop below gives the same sums).
    if (bits == 16 && step == uint64_t(1) << 32 && uint32_t(position_) == 0 && (channels == 1 || channels == 2)) {
        MixWholeFrames16(out, frames, channels);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const DWORD frame = DWORD(position_ >> 32);
        const uint32_t fraction = uint32_t(position_);
        const unsigned char* here = data + size_t(frame) * block;
        float left = 0.0f;
        float right = 0.0f;
        // Exactly on a frame there is nothing to blend, so the next frame is not read.
        if (fraction == 0) {
            for (int c = 0; c < channels; ++c) {
                const float s = Mixer_Sample(here, c, bits);
                left += s * gainLeft_[c];
                right += s * gainRight_[c];
            }
        } else {
            // After the last frame comes frame 0 when looping; otherwise the last frame is blended
            // with itself, so nothing beyond the data is read.
            const DWORD nextFrame = frame + 1 < frames_ ? frame + 1 : (looping_ ? 0 : frame);
            const unsigned char* next = data + size_t(nextFrame) * block;
            // Divides by 2^32 to get a weight from 0 to 1. A fraction of 0x40000000 gives 0.25, so
            // samples 0.2 and 0.6 blend to 0.3.
            const float t = float(fraction) * (1.0f / 4294967296.0f);
            for (int c = 0; c < channels; ++c) {
                const float a = Mixer_Sample(here, c, bits);
                const float s = a + (Mixer_Sample(next, c, bits) - a) * t;
                left += s * gainLeft_[c];
                right += s * gainRight_[c];
            }
        }
        out[2 * i] += left;
        out[2 * i + 1] += right;
        position_ += step;
        if (position_ >= end) {
            if (!looping_) {
                playing_ = false;
                position_ = 0;
                return;
            }
            // Keeps the overshoot so that a loop stays in time: position 1000.25 in 1000 frames
            // becomes 0.25. The remainder also holds when one step is longer than the whole
            // buffer.
            position_ %= end;
        }
    }
}

HRESULT SoundObject::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirectSound)) {
        AddRef();
        *object = static_cast<IDirectSound*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoundObject::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Opens the mixer once for each object. A null device and the kDeviceGuid that the enumeration
// lists lead to the same output; an unknown device is refused.
HRESULT SoundObject::Initialize(const GUID* device)
{
    if (initialized_) return DSERR_ALREADYINITIALIZED;
    if (device != nullptr && !IsEqualGUID(*device, kDeviceGuid) && !IsEqualGUID(*device, GUID{}))
        return DSERR_NODRIVER;
    if (!Mixer_Open()) return DSERR_NODRIVER;
    // Set only once the mixer is open, because the destructor closes it on the strength of this
    // flag.
    initialized_ = true;
    return DS_OK;
}

HRESULT SoundObject::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN outer)
{
    if (buffer == nullptr) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!initialized_) return DSERR_UNINITIALIZED;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    // Two sizes are accepted: the full structure and the shorter form that ends before
    // guid3DAlgorithm.
    if (desc == nullptr || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != offsetof(DSBUFFERDESC, guid3DAlgorithm)))
        return DSERR_INVALIDPARAM;
    if ((desc->dwFlags & DSBCAPS_LOCHARDWARE) && (desc->dwFlags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
    // A primary buffer needs an earlier SetCooperativeLevel, since the level is 0 until then.
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && level_ == 0) return DSERR_PRIOLEVELNEEDED;
    auto* made = new (std::nothrow) SoundBuffer(this, desc->dwFlags);
    if (made == nullptr) return DSERR_OUTOFMEMORY;
    const HRESULT result = made->Create(desc);
    if (FAILED(result)) {
        // Drops the only reference, which deletes the buffer and gives back its hold on this
        // object.
        made->Release();
        return result;
    }
    *buffer = made;
    return DS_OK;
}

HRESULT SoundObject::GetCaps(LPDSCAPS caps)
{
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    if (!initialized_) return DSERR_UNINITIALIZED;
    *caps = DSCAPS{};
    caps->dwSize = sizeof(DSCAPS);
    caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                    DSCAPS_SECONDARY16BIT;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
}

HRESULT SoundObject::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate)
{
    if (duplicate == nullptr) return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    if (!initialized_) return DSERR_UNINITIALIZED;
    // Gives null for a null pointer and for a buffer of another class, so both are refused.
    auto* source = dynamic_cast<SoundBuffer*>(original);
    if (source == nullptr) return DSERR_INVALIDPARAM;
    DSBCAPS caps{sizeof(DSBCAPS), 0, 0, 0, 0};
    source->GetCaps(&caps);
    if (caps.dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
    // GetCaps adds the software flag on its own, so it is taken off here and the duplicate's
    // GetCaps adds it again.
    auto* made = new (std::nothrow) SoundBuffer(this, caps.dwFlags & ~DSBCAPS_LOCSOFTWARE);
    if (made == nullptr) return DSERR_OUTOFMEMORY;
    made->CopyFrom(*source);
    *duplicate = made;
    return DS_OK;
}

HRESULT SoundObject::SetCooperativeLevel(HWND, DWORD level)
{
    if (!initialized_) return DSERR_UNINITIALIZED;
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    Guard guard(Mixer_Lock());
    level_ = level;
    return DS_OK;
}

HRESULT SoundObject::GetSpeakerConfig(LPDWORD config)
{
    if (config == nullptr) return DSERR_INVALIDPARAM;
    if (!initialized_) return DSERR_UNINITIALIZED;
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

} // namespace

// Hands out an object that is not initialized yet: a program that creates it through COM has to
// call Initialize itself, while DirectSoundCreate does so on its behalf.
HRESULT DirectSound_CreateObject(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) SoundObject();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    // Drops the creation reference. On success the caller keeps the one QueryInterface added; for
    // an unsupported interface this deletes the object.
    made->Release();
    return result;
}

} // namespace platform::audio

HRESULT DirectSoundCreate(const GUID* device, LPDIRECTSOUND* sound, LPUNKNOWN outer)
{
    if (sound == nullptr) return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    IDirectSound* made = nullptr;
    HRESULT result = platform::audio::DirectSound_CreateObject(nullptr, IID_IDirectSound, reinterpret_cast<void**>(&made));
    if (FAILED(result)) return result;
    result = made->Initialize(device);
    if (FAILED(result)) {
        // The object is released on failure and the caller's pointer stays null.
        made->Release();
        return result;
    }
    *sound = made;
    return DS_OK;
}

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context)
{
    if (callback == nullptr) return DSERR_INVALIDPARAM;
    // The first entry has no GUID and stands for the default device. A callback that returns false
    // ends the listing, which still counts as success.
    if (!callback(nullptr, u"Primary Sound Driver", u"", context)) return DS_OK;
    // The callback gets the address of a local copy, so it cannot change the constant; the address
    // is valid only during the call.
    GUID device = platform::audio::kDeviceGuid;
    callback(&device, u"SDL audio output", u"sdl", context);
    return DS_OK;
}
