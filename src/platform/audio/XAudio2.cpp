// XAudio2 over the mixer: an engine is one mixer source that runs its voice graph every pass:
// source voices (queued buffers, resampled, asked for data through their callbacks), submix
// voices (with the reverb's wet/dry level) and the mastering voice, which feeds the mixer.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "PlatformTest.h"
#include "audio/AudioInternal.h"
#include "audio/Mixer.h"

namespace platform::audio {

// The parameter block starts zeroed. For a reverb the first float is the wet/dry mix in percent,
// so it is set to 100 here: a reverb that is never given parameters then has a WetLevel of 1.0 and
// leaves the submix gain unchanged. With the zero left in place it would mute the voice.
AudioEffect::AudioEffect(Kind kindOf, size_t parameterBytes) : kind(kindOf), parameters(parameterBytes, 0)
{
    if (kind == Kind::Reverb && parameterBytes >= sizeof(float)) {
        const float full = 100.0f;
        std::memcpy(parameters.data(), &full, sizeof(float));
    }
}

// Answers to IUnknown alone. Any other interface id gets E_NOINTERFACE and a null in *object, and
// a successful query adds a reference that the caller must release.
HRESULT AudioEffect::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG AudioEffect::AddRef()
{
    return ++references_;
}

ULONG AudioEffect::Release()
{
    // The count is kept in a local because the object may be gone by the time it is returned.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Turns the reverb's leading percentage into a gain from 0 to 1: a mix of 25 gives 0.25, and 140
// is clamped to 100 and gives 1.0. Effects of another kind, or with a block too short to hold the
// float, give 1.0 and so do not change the level. The memcpy avoids reading a float through a byte
// pointer.
float AudioEffect::WetLevel() const
{
    if (kind != Kind::Reverb || parameters.size() < sizeof(float)) return 1.0f;
    float mix;
    std::memcpy(&mix, parameters.data(), sizeof(float));
    return std::clamp(mix, 0.0f, 100.0f) / 100.0f;
}

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Bounds the channelVolumes array of each voice and the scratch buffer in Engine::Mix, so raising
// it also grows that stack buffer.
constexpr UINT kMaxChannels = 8;
// The lowest ratio a source voice can be set to. It keeps the ratio above zero, so a started voice
// is not asked to play at a standstill or backwards.
constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;

class Engine;

// What every voice keeps, whatever its kind.
struct VoiceCore {
    enum class Kind { Source, Submix, Mastering };
    struct Send {
        VoiceCore* destination;
        UINT flags;
        std::vector<float> matrix;  // destination-major
        XAUDIO2_FILTER_PARAMETERS filter;
    };
    struct Effect {
        AudioEffect* effect;
        bool enabled;
    };

    // The voice object this core is embedded in. Find and FindSend compare against it to turn an
    // interface pointer into a core, and Mix and Destroy cast it back to the concrete class
    // according to kind, so self and kind must agree.
    IXAudio2Voice* self = nullptr;
    Engine* engine = nullptr;
    Kind kind = Kind::Source;
    UINT flags = 0;
    UINT channels = 2;
    UINT rate = MIX_RATE;
    // Submix voices run in ascending stage, and one submix may send to another only if that one
    // has a higher stage.
    UINT stage = 0;
    float volume = 1.0f;
    float channelVolumes[kMaxChannels] = {1, 1, 1, 1, 1, 1, 1, 1};
    XAUDIO2_FILTER_PARAMETERS filter{LowPassFilter, 1.0f, 1.0f};
    std::vector<Send> sends;
    std::vector<Effect> effects;
    std::vector<float> input;  // submix and mastering voices: this pass's sum, channels x period

    // Each entry in effects owns one reference, taken in SetChain and given back here when the
    // voice goes.
    ~VoiceCore()
    {
        for (Effect& e : effects) e.effect->Release();
    }
    std::vector<float> DefaultMatrix(UINT destinationChannels) const;
    HRESULT SetSends(const XAUDIO2_VOICE_SENDS* list);
    HRESULT SetChain(const XAUDIO2_EFFECT_CHAIN* chain);
    Send* FindSend(IXAudio2Voice* destination);
    // Sends this pass's frames (channels x period, interleaved) to every destination.
    void Deliver(const float* frames, int count);
};

// The voice graph. voices_ is kept in processing order: sources at the front, then submixes by
// ascending stage, then the mastering voice. Mix relies on that order, because a voice's input
// must be complete before the voice itself runs. The public methods take the mixer lock
// themselves, except Find, Master and Mix, which read the graph without locking.
class Engine final : public MixSource {
public:
    // Joins the mixer at once, but Mix adds nothing until the engine is started and has a
    // mastering voice.
    explicit Engine(bool started) : started_(started) { Mixer_Add(this); }
    ~Engine();

    HRESULT CreateSource(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT flags, float maxRatio,
                         IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                         const XAUDIO2_EFFECT_CHAIN* chain);
    HRESULT CreateSubmix(IXAudio2SubmixVoice** voice, UINT channels, UINT rate, UINT flags, UINT stage,
                         const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain);
    HRESULT CreateMastering(IXAudio2MasteringVoice** voice, UINT channels, UINT rate, UINT flags,
                            const XAUDIO2_EFFECT_CHAIN* chain);
    void Destroy(VoiceCore* voice);
    VoiceCore* Find(IXAudio2Voice* voice);
    VoiceCore* Master() { return master_; }
    void SetStarted(bool started)
    {
        Guard guard(Mixer_Lock());
        started_ = started;
    }
    HRESULT Register(IXAudio2EngineCallback* callback);
    void Unregister(IXAudio2EngineCallback* callback);

    void Mix(float* out, int frames) override;

private:
    bool started_;
    std::vector<VoiceCore*> voices_;
    // Points at the mastering voice that is also in voices_, or is null. At most one exists at a
    // time.
    VoiceCore* master_ = nullptr;
    std::vector<IXAudio2EngineCallback*> callbacks_;
};

// The voice interface over a VoiceCore, shared by the three kinds.
template <class Interface>
class VoiceBase : public Interface {
public:
    VoiceCore core;

    void STDMETHODCALLTYPE GetVoiceDetails(XAUDIO2_VOICE_DETAILS* details) override
    {
        if (details == nullptr) return;
        Guard guard(Mixer_Lock());
        *details = XAUDIO2_VOICE_DETAILS{core.flags, core.flags, core.channels, core.rate};
    }
    HRESULT STDMETHODCALLTYPE SetOutputVoices(const XAUDIO2_VOICE_SENDS* sends) override
    {
        Guard guard(Mixer_Lock());
        // The mastering voice is the end of the graph and feeds the mixer directly, so it has no
        // sends to replace.
        if (core.kind == VoiceCore::Kind::Mastering) return XAUDIO2_E_INVALID_CALL;
        return core.SetSends(sends);
    }
    HRESULT STDMETHODCALLTYPE SetEffectChain(const XAUDIO2_EFFECT_CHAIN* chain) override
    {
        Guard guard(Mixer_Lock());
        return core.SetChain(chain);
    }
    HRESULT STDMETHODCALLTYPE EnableEffect(UINT index, UINT) override { return Switch(index, true); }
    HRESULT STDMETHODCALLTYPE DisableEffect(UINT index, UINT) override { return Switch(index, false); }
    void STDMETHODCALLTYPE GetEffectState(UINT index, BOOL* enabled) override
    {
        Guard guard(Mixer_Lock());
        if (enabled != nullptr) *enabled = index < core.effects.size() && core.effects[index].enabled;
    }
    // Overwrites the effect's whole parameter block, so the size must match exactly; a partial
    // update is refused with E_INVALIDARG. The block belongs to the effect object and not to the
    // voice, so two chains that hold the same effect see the same values.
    HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT index, const void* parameters, UINT bytes, UINT) override
    {
        Guard guard(Mixer_Lock());
        if (index >= core.effects.size() || parameters == nullptr) return XAUDIO2_E_INVALID_CALL;
        std::vector<unsigned char>& block = core.effects[index].effect->parameters;
        if (bytes != block.size()) return E_INVALIDARG;
        std::memcpy(block.data(), parameters, bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT index, void* parameters, UINT bytes) override
    {
        Guard guard(Mixer_Lock());
        if (index >= core.effects.size() || parameters == nullptr) return XAUDIO2_E_INVALID_CALL;
        const std::vector<unsigned char>& block = core.effects[index].effect->parameters;
        if (bytes != block.size()) return E_INVALIDARG;
        std::memcpy(parameters, block.data(), bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFilterParameters(const XAUDIO2_FILTER_PARAMETERS* parameters, UINT) override
    {
        if (parameters == nullptr) return E_INVALIDARG;
        Guard guard(Mixer_Lock());
        core.filter = *parameters;
        return S_OK;
    }
    void STDMETHODCALLTYPE GetFilterParameters(XAUDIO2_FILTER_PARAMETERS* parameters) override
    {
        Guard guard(Mixer_Lock());
        if (parameters != nullptr) *parameters = core.filter;
    }
    HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(IXAudio2Voice* destination,
                                                        const XAUDIO2_FILTER_PARAMETERS* parameters, UINT) override
    {
        if (parameters == nullptr) return E_INVALIDARG;
        Guard guard(Mixer_Lock());
        VoiceCore::Send* send = core.FindSend(destination);
        // A filter can be set on a send only if the send was made with XAUDIO2_SEND_USEFILTER.
        if (send == nullptr || !(send->flags & XAUDIO2_SEND_USEFILTER)) return XAUDIO2_E_INVALID_CALL;
        send->filter = *parameters;
        return S_OK;
    }
    void STDMETHODCALLTYPE GetOutputFilterParameters(IXAudio2Voice* destination,
                                                     XAUDIO2_FILTER_PARAMETERS* parameters) override
    {
        Guard guard(Mixer_Lock());
        VoiceCore::Send* send = core.FindSend(destination);
        if (send != nullptr && parameters != nullptr) *parameters = send->filter;
    }
    HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT) override
    {
        // The test is written as a negated range so that NaN, for which both comparisons are
        // false, is refused too. Negative volumes are accepted and invert the signal.
        if (!(volume >= -16777216.0f && volume <= 16777216.0f)) return E_INVALIDARG;
        Guard guard(Mixer_Lock());
        core.volume = volume;
        return S_OK;
    }
    void STDMETHODCALLTYPE GetVolume(float* volume) override
    {
        Guard guard(Mixer_Lock());
        if (volume != nullptr) *volume = core.volume;
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT channels, const float* volumes, UINT) override
    {
        Guard guard(Mixer_Lock());
        if (volumes == nullptr || channels != core.channels || core.kind == VoiceCore::Kind::Mastering)
            return E_INVALIDARG;
        std::copy_n(volumes, std::min(channels, kMaxChannels), core.channelVolumes);
        return S_OK;
    }
    void STDMETHODCALLTYPE GetChannelVolumes(UINT channels, float* volumes) override
    {
        Guard guard(Mixer_Lock());
        if (volumes != nullptr && channels == core.channels)
            std::copy_n(core.channelVolumes, std::min(channels, kMaxChannels), volumes);
    }
    // Replaces the level matrix of one send. Both channel counts must match the two voices,
    // because Deliver walks the matrix with those counts and does not check its size. Levels are
    // ordered by destination channel: for a stereo source, levels[2] is what source channel 0 adds
    // to destination channel 1.
    HRESULT STDMETHODCALLTYPE SetOutputMatrix(IXAudio2Voice* destination, UINT sourceChannels,
                                              UINT destinationChannels, const float* levels, UINT) override
    {
        Guard guard(Mixer_Lock());
        VoiceCore::Send* send = core.FindSend(destination);
        if (send == nullptr || levels == nullptr || sourceChannels != core.channels ||
            destinationChannels != send->destination->channels)
            return E_INVALIDARG;
        send->matrix.assign(levels, levels + sourceChannels * destinationChannels);
        return S_OK;
    }
    void STDMETHODCALLTYPE GetOutputMatrix(IXAudio2Voice* destination, UINT sourceChannels, UINT destinationChannels,
                                           float* levels) override
    {
        Guard guard(Mixer_Lock());
        VoiceCore::Send* send = core.FindSend(destination);
        // With a size that does not match, levels is left untouched and the caller gets no error,
        // since the method returns nothing.
        if (send != nullptr && levels != nullptr && send->matrix.size() == sourceChannels * destinationChannels)
            std::copy(send->matrix.begin(), send->matrix.end(), levels);
    }
    // Deletes this voice, so nothing may touch its members after the call returns.
    void STDMETHODCALLTYPE DestroyVoice() override { core.engine->Destroy(&core); }

    virtual ~VoiceBase() = default;

private:
    HRESULT Switch(UINT index, bool enabled)
    {
        Guard guard(Mixer_Lock());
        if (index >= core.effects.size()) return XAUDIO2_E_INVALID_CALL;
        core.effects[index].enabled = enabled;
        return S_OK;
    }
};

class SubmixVoice final : public VoiceBase<IXAudio2SubmixVoice> {};

class MasteringVoice final : public VoiceBase<IXAudio2MasteringVoice> {
public:
    // One channel is reported as front centre and two as stereo. For other counts the lowest bits
    // are set, one per channel: six channels give (1 << 6) - 1 = 0x3F.
    HRESULT STDMETHODCALLTYPE GetChannelMask(DWORD* mask) override
    {
        if (mask == nullptr) return E_INVALIDARG;
        *mask = core.channels == 1 ? SPEAKER_FRONT_CENTER
                                   : (core.channels == 2 ? SPEAKER_STEREO : (1u << core.channels) - 1);
        return S_OK;
    }
};

class SourceVoice final : public VoiceBase<IXAudio2SourceVoice> {
public:
    SourceVoice(const WAVEFORMATEX& format, float maxRatio, IXAudio2VoiceCallback* callback)
        : format_(format), maxRatio_(maxRatio), callback_(callback)
    {
        // The count rises and falls with the object itself, so a voice whose creation fails after
        // this point is counted down again when it is deleted.
        ++g_MixerVoiceCount;
    }
    ~SourceVoice() override { --g_MixerVoiceCount; }

    HRESULT STDMETHODCALLTYPE Start(UINT flags, UINT) override
    {
        if (flags != 0) return E_INVALIDARG;
        Guard guard(Mixer_Lock());
        started_ = true;
        return S_OK;
    }
    // Leaves the queue and the position as they are, so a later Start resumes at the same frame.
    // Flushing is a separate call.
    HRESULT STDMETHODCALLTYPE Stop(UINT, UINT) override
    {
        Guard guard(Mixer_Lock());
        started_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*) override;
    HRESULT STDMETHODCALLTYPE FlushSourceBuffers() override;
    // Marks the newest queued buffer as the last of its stream. FinishFront reads the flag only
    // when the buffer ends, so this works even while the buffer is playing. With an empty queue
    // there is nothing to mark.
    HRESULT STDMETHODCALLTYPE Discontinuity() override
    {
        Guard guard(Mixer_Lock());
        if (!queue_.empty()) queue_.back().buffer.Flags |= XAUDIO2_END_OF_STREAM;
        return S_OK;
    }
    // SubmitSourceBuffer refuses buffers with a loop count, so there is no loop to leave.
    HRESULT STDMETHODCALLTYPE ExitLoop(UINT) override { return S_OK; }
    void STDMETHODCALLTYPE GetState(XAUDIO2_VOICE_STATE* state, UINT) override
    {
        if (state == nullptr) return;
        Guard guard(Mixer_Lock());
        state->pCurrentBufferContext = queue_.empty() ? nullptr : queue_.front().buffer.pContext;
        state->BuffersQueued = UINT(queue_.size());
        state->SamplesPlayed = played_;
    }
    HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT) override
    {
        // Only NaN differs from itself. It has to be refused here because std::clamp would pass it
        // on into ratio_ and from there into the step.
        if (!(ratio == ratio)) return E_INVALIDARG;
        Guard guard(Mixer_Lock());
        ratio_ = std::clamp(ratio, kMinFrequencyRatio, maxRatio_);
        return S_OK;
    }
    void STDMETHODCALLTYPE GetFrequencyRatio(float* ratio) override
    {
        Guard guard(Mixer_Lock());
        if (ratio != nullptr) *ratio = ratio_;
    }
    HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT rate) override
    {
        Guard guard(Mixer_Lock());
        // The rate may change only between streams, as queued buffers were submitted for the old
        // one. Process computes its step afresh on each pass, so the new rate applies from the
        // next pass.
        if (!queue_.empty()) return XAUDIO2_E_INVALID_CALL;
        if (rate < XAUDIO2_MIN_SAMPLE_RATE || rate > XAUDIO2_MAX_SAMPLE_RATE) return E_INVALIDARG;
        format_.nSamplesPerSec = rate;
        core.rate = rate;
        return S_OK;
    }

    // One pass: ask the callback for data, then read, resample and deliver a period.
    void Process(float* scratch, int frames);

private:
    // A copy of the caller's buffer description; the audio bytes themselves are not copied. begun
    // turns true just before OnBufferStart is called and tells a flush which buffer is already
    // playing.
    struct Queued {
        XAUDIO2_BUFFER buffer;
        bool begun;
    };
    // The frame `ahead` frames after the current one, across queued buffers; null past the end.
    const unsigned char* FrameAt(uint64_t ahead) const;
    UINT QueuedFrames() const;
    // Drops the front buffer after its last frame and reports it.
    void FinishFront();

    WAVEFORMATEX format_;
    float maxRatio_;
    IXAudio2VoiceCallback* callback_;
    std::deque<Queued> queue_;
    std::vector<void*> flushed_;  // contexts of flushed buffers, reported at the next pass
    // The upper 32 bits are whole frames and the lower 32 bits the fraction between two frames.
    // Frame 10 and a quarter is (10 << 32) + 0x40000000. The count starts at the buffer's
    // PlayBegin, not at the start of its data.
    uint64_t position_ = 0;       // 32.32 frames into the front buffer's played range
    ULONGLONG played_ = 0;
    float ratio_ = 1.0f;
    bool started_ = false;
};

// Builds the levels a send starts with. Mono goes to each destination channel at full level.
// Otherwise source channel s goes to destination channel s modulo the destination count: six
// channels into two put 0, 2 and 4 on the left and 1, 3 and 5 on the right, while two into six
// fill the first two and leave the rest silent. Folded channels add up without being scaled down.
std::vector<float> VoiceCore::DefaultMatrix(UINT destinationChannels) const
{
    std::vector<float> matrix(size_t(channels) * destinationChannels, 0.0f);
    for (UINT d = 0; d < destinationChannels; ++d)
        for (UINT s = 0; s < channels; ++s)
            if (channels == 1 || s % destinationChannels == d) matrix[d * channels + s] = 1.0f;
    return matrix;
}

// Replaces all sends, or none: the new list is built aside and moved in only when each entry has
// passed, so a refused call keeps the old routing. Each new send starts with its default matrix,
// so levels set earlier with SetOutputMatrix are lost. The caller must hold the mixer lock, and
// kind, stage and channels must already be set.
HRESULT VoiceCore::SetSends(const XAUDIO2_VOICE_SENDS* list)
{
    std::vector<Send> made;
    if (list == nullptr) {
        // No list means one send to the mastering voice, so that voice must exist before a voice
        // can be made with default routing. A list with a SendCount of 0 is different: it is
        // accepted and leaves the voice without any output.
        if (engine->Master() == nullptr) return XAUDIO2_E_INVALID_CALL;
        made.push_back(Send{engine->Master(), 0, DefaultMatrix(engine->Master()->channels), {LowPassFilter, 1.0f, 1.0f}});
    } else {
        if (list->SendCount > 0 && list->pSends == nullptr) return E_INVALIDARG;
        for (UINT i = 0; i < list->SendCount; ++i) {
            // Looking the pointer up in the engine's own list means a voice of another engine is
            // refused rather than linked in. Sources are refused as well, as they have no input
            // buffer to add to.
            VoiceCore* destination = engine->Find(list->pSends[i].pOutputVoice);
            if (destination == nullptr || destination == this || destination->kind == Kind::Source)
                return E_INVALIDARG;
            // Requiring a strictly higher stage rules out loops between submixes and ensures that
            // the destination runs later in the same pass. From stage 1, a submix at stage 2 is
            // accepted and another at stage 1 is not.
            if (kind == Kind::Submix && destination->kind == Kind::Submix && destination->stage <= stage)
                return XAUDIO2_E_INVALID_CALL;
            made.push_back(Send{destination, list->pSends[i].Flags, DefaultMatrix(destination->channels),
                                {LowPassFilter, 1.0f, 1.0f}});
        }
    }
    sends = std::move(made);
    return S_OK;
}

// Replaces the effect chain as a whole; null or an empty chain removes the effects. The new list
// is checked completely before any reference count changes, so a failure leaves the old chain in
// place.
HRESULT VoiceCore::SetChain(const XAUDIO2_EFFECT_CHAIN* chain)
{
    std::vector<Effect> made;
    if (chain != nullptr) {
        if (chain->EffectCount > 0 && chain->pEffectDescriptors == nullptr) return E_INVALIDARG;
        for (UINT i = 0; i < chain->EffectCount; ++i) {
            const XAUDIO2_EFFECT_DESCRIPTOR& d = chain->pEffectDescriptors[i];
            // Only effects made by this layer are accepted, since the passes and the parameter
            // calls need the AudioEffect members. A null or foreign effect makes the cast yield
            // null and the chain is refused. An effect may not change the channel count; 0 is also
            // taken.
            auto* effect = dynamic_cast<AudioEffect*>(d.pEffect);
            if (effect == nullptr || (d.OutputChannels != channels && d.OutputChannels != 0))
                return XAUDIO2_E_XAPO_CREATION_FAILED;
            made.push_back(Effect{effect, d.InitialState != FALSE});
        }
    }
    // The new references are taken before the old ones are dropped. An effect that is in both
    // chains could otherwise reach zero and be deleted while it is about to be used again.
    for (Effect& e : made) e.effect->AddRef();
    for (Effect& e : effects) e.effect->Release();
    effects = std::move(made);
    return S_OK;
}

// A null destination stands for the voice's single send. With no sends or several of them that
// would be ambiguous, so the result is null. The pointer returned is valid only until the sends
// are replaced or removed.
VoiceCore::Send* VoiceCore::FindSend(IXAudio2Voice* destination)
{
    if (destination == nullptr) return sends.size() == 1 ? &sends[0] : nullptr;
    for (Send& send : sends)
        if (send.destination->self == destination) return &send;
    return nullptr;
}

void VoiceCore::Deliver(const float* frames, int count)
{
    for (const Send& send : sends) {
        VoiceCore* d = send.destination;
        const UINT dc = d->channels;
        for (UINT o = 0; o < dc; ++o) {
            const float* row = send.matrix.data() + size_t(o) * channels;
            for (UINT s = 0; s < channels; ++s) {
                const float level = row[s];
                if (level == 0.0f) continue;
                float* target = d->input.data() + o;
                const float* from = frames + s;
                for (int f = 0; f < count; ++f) target[size_t(f) * dc] += from[size_t(f) * channels] * level;
            }
        }
    }
}

// Frames still to be played in the whole queue, counted from the current position. The result is
// capped at 0x7FFFFFFF so that it fits the return type however much is queued.
UINT SourceVoice::QueuedFrames() const
{
    uint64_t total = 0;
    for (const Queued& q : queue_) total += q.buffer.PlayLength;
    const uint64_t consumed = position_ >> 32;
    return total > consumed ? UINT(std::min<uint64_t>(total - consumed, 0x7FFFFFFF)) : 0;
}

// Walks the queue, taking each buffer's length off the index until it falls inside one. With
// buffers of 100 and 50 frames and the position at frame 98, ahead = 5 gives index 103, which is
// frame 3 of the second buffer. This lets interpolation cross from one buffer to the next without
// a gap.
const unsigned char* SourceVoice::FrameAt(uint64_t ahead) const
{
    uint64_t index = (position_ >> 32) + ahead;
    for (const Queued& q : queue_) {
        if (index < q.buffer.PlayLength)
            return q.buffer.pAudioData + (size_t(q.buffer.PlayBegin) + size_t(index)) * format_.nBlockAlign;
        index -= q.buffer.PlayLength;
    }
    return nullptr;
}

// Needs a queued front buffer whose played range the position has reached; otherwise the
// subtraction would wrap below zero. Only the finished length is taken off, so the fraction and
// any overshoot carry into the next buffer: position 100.5 at the end of a 100-frame buffer
// becomes 0.5.
void SourceVoice::FinishFront()
{
    // Copied because the entry is removed before the callbacks run. A callback that queries the
    // state or submits another buffer then sees the queue without the finished one.
    const Queued done = queue_.front();
    queue_.pop_front();
    position_ -= uint64_t(done.buffer.PlayLength) << 32;
    if (callback_ != nullptr) {
        callback_->OnBufferEnd(done.buffer.pContext);
        if (done.buffer.Flags & XAUDIO2_END_OF_STREAM) callback_->OnStreamEnd();
    }
}

// Queues the description only, so the audio data must stay valid and unchanged until OnBufferEnd
// reports its context. Data may be submitted while the voice is stopped; it waits for Start.
HRESULT SourceVoice::SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void*)
{
    if (buffer == nullptr || buffer->pAudioData == nullptr || buffer->AudioBytes == 0) return E_INVALIDARG;
    if (buffer->LoopCount != 0) return XAUDIO2_E_INVALID_CALL;  // the layer plays no loop regions
    const UINT frames = buffer->AudioBytes / format_.nBlockAlign;
    // The data must be whole frames and the played range must lie inside it. PlayBegin is checked
    // first so that the unsigned subtraction after it cannot wrap.
    if (buffer->AudioBytes % format_.nBlockAlign != 0 || buffer->PlayBegin >= frames ||
        buffer->PlayLength > frames - buffer->PlayBegin)
        return XAUDIO2_E_INVALID_CALL;
    Guard guard(Mixer_Lock());
    if (queue_.size() >= XAUDIO2_MAX_BUFFERS_QUEUED) return XAUDIO2_E_INVALID_CALL;
    Queued q{*buffer, false};
    // A PlayLength of 0 means up to the end of the data. It is resolved here so that the rest of
    // the voice can rely on a length above zero: 4000 bytes at 4 bytes a frame with PlayBegin 200
    // give 1000 - 200 = 800 frames.
    if (q.buffer.PlayLength == 0) q.buffer.PlayLength = frames - q.buffer.PlayBegin;
    queue_.push_back(q);
    ++g_MixerSubmitCount;
    return S_OK;
}

// Removes queued buffers but only notes their contexts. OnBufferEnd is called for them from the
// next Process, not from within this call.
HRESULT SourceVoice::FlushSourceBuffers()
{
    Guard guard(Mixer_Lock());
    // A started voice keeps the buffer it is playing.
    const size_t keep = started_ && !queue_.empty() && queue_.front().begun ? 1 : 0;
    while (queue_.size() > keep) {
        flushed_.push_back(queue_.back().buffer.pContext);
        queue_.pop_back();
    }
    // With nothing kept the next buffer has to start at its first frame. If the playing buffer
    // stays, its position must stay too.
    if (keep == 0) position_ = 0;
    return S_OK;
}

// Runs on each pass, even when the voice is stopped, so that flushed buffers are still reported.
// For a started voice it asks for data, fills scratch at the mixer's rate, applies the volumes and
// sends the result on. The callbacks may submit, flush or stop on this voice, so queue state read
// before a callback must be read again after it.
void SourceVoice::Process(float* scratch, int frames)
{
    if (callback_ != nullptr) {
        // Flushed buffers report their end on this thread, in submission order.
        const std::vector<void*> ended = std::move(flushed_);
        flushed_.clear();
        for (void* context : ended) callback_->OnBufferEnd(context);
    }
    if (!started_) return;
    // How far the position moves for each output frame, in the same 32.32 form as position_. It is
    // fixed for the pass, so a ratio changed by a callback counts from the next one.
    const uint64_t step = uint64_t(Mixer_Step(double(format_.nSamplesPerSec) * ratio_));
    if (callback_ != nullptr) {
        // Source frames this pass will touch, the extra one being the right-hand neighbour for
        // interpolation. At half speed from a whole frame, 100 output frames need 50 + 1 = 51.
        // With 40 queued, 11 are missing, and the callback is asked for 44 bytes at 4 bytes a
        // frame.
        const uint64_t needed = ((uint64_t(uint32_t(position_)) + step * uint64_t(frames)) >> 32) + 1;
        const UINT queued = QueuedFrames();
        const uint64_t missing = needed > queued ? needed - queued : 0;
        // A Stop from the callback takes effect after this pass, as commands do that arrive
        // while a pass is under way: what was queued for it still plays.
        callback_->OnVoiceProcessingPassStart(UINT(std::min<uint64_t>(missing * format_.nBlockAlign, 0x7FFFFFFF)));
    }
    const int channels = format_.nChannels;
    const int bits = format_.wBitsPerSample;
    // Cleared up front because the loop below may stop early; the frames it does not reach are
    // then silence instead of what the previous voice left in the shared buffer.
    std::fill_n(scratch, size_t(frames) * channels, 0.0f);
    for (int i = 0; i < frames; ++i) {
        const unsigned char* here = FrameAt(0);
        if (here == nullptr) break;  // starved: silence until more arrives
        if (!queue_.front().begun) {
            // Set before the callback so that a flush made from OnBufferStart treats this buffer
            // as the playing one.
            queue_.front().begun = true;
            if (callback_ != nullptr) callback_->OnBufferStart(queue_.front().buffer.pContext);
            // OnBufferStart may have stopped the voice and flushed the queue, so the pointer
            // fetched before it can be out of date.
            here = FrameAt(0);
            if (here == nullptr) break;
        }
        const uint32_t fraction = uint32_t(position_);
        float* out = scratch + size_t(i) * channels;
        // On a whole frame the sample is taken as it is, which spares the lookup of the neighbour
        // when source and mixer run at the same rate.
        if (fraction == 0) {
            for (int c = 0; c < channels; ++c) out[c] = Mixer_Sample(here, c, bits) * core.channelVolumes[c];
        } else {
            const unsigned char* next = FrameAt(1);
            // At the end of the queued data the last frame is its own neighbour, so the value is
            // held rather than faded towards zero.
            if (next == nullptr) next = here;
            // Scales the fraction to the range 0 to 1 by dividing by 2 to the power of 32. At
            // 10.25, t is 0.25, and samples 0.2 and 0.6 give 0.2 + 0.4 * 0.25 = 0.3.
            const float t = float(fraction) * (1.0f / 4294967296.0f);
            for (int c = 0; c < channels; ++c) {
                const float a = Mixer_Sample(here, c, bits);
                out[c] = (a + (Mixer_Sample(next, c, bits) - a) * t) * core.channelVolumes[c];
            }
        }
        // Whole frames passed are counted before FinishFront takes the buffer's length off the
        // position. A move from 10.75 to 11.25 counts one frame, and one from 10.25 to 10.75
        // counts none.
        const uint64_t before = position_ >> 32;
        position_ += step;
        played_ += (position_ >> 32) - before;
        while (!queue_.empty() && (position_ >> 32) >= queue_.front().buffer.PlayLength) FinishFront();
        // When the data has run out, whole frames of overshoot are dropped so that the next buffer
        // submitted is not entered part of the way in. The fraction stays.
        if (queue_.empty()) position_ &= 0xFFFFFFFFull;
    }
    if (core.volume != 1.0f)
        for (size_t i = 0; i < size_t(frames) * channels; ++i) scratch[i] *= core.volume;
    core.Deliver(scratch, frames);
    if (callback_ != nullptr) callback_->OnVoiceProcessingPassEnd();
}

Engine::~Engine()
{
    // Leaves the mixer first, before the voices are taken apart one by one.
    Mixer_Remove(this);
    // Voices still alive go with the engine, sources first, the mastering voice last. Destroy
    // closes the device outside the mixer lock.
    for (;;) {
        VoiceCore* voice;
        {
            Guard guard(Mixer_Lock());
            if (voices_.empty()) break;
            voice = voices_.front();
        }
        Destroy(voice);
    }
}

// Compares pointers without following them, so an unknown or null voice simply gives null. The
// caller must hold the mixer lock.
VoiceCore* Engine::Find(IXAudio2Voice* voice)
{
    for (VoiceCore* v : voices_)
        if (v->self == voice) return v;
    return nullptr;
}

HRESULT Engine::CreateSource(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT flags, float maxRatio,
                             IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                             const XAUDIO2_EFFECT_CHAIN* chain)
{
    if (voice == nullptr) return E_INVALIDARG;
    *voice = nullptr;
    if (!Mixer_IsPcmFormat(format, XAUDIO2_MIN_SAMPLE_RATE, XAUDIO2_MAX_SAMPLE_RATE)) return E_INVALIDARG;
    // Written so that a NaN ratio fails as well. The lower bound also keeps the later clamp in
    // SetFrequencyRatio valid, since its minimum may not exceed its maximum.
    if (!(maxRatio >= kMinFrequencyRatio && maxRatio <= XAUDIO2_MAX_FREQ_RATIO)) return E_INVALIDARG;
    Guard guard(Mixer_Lock());
    auto* made = new (std::nothrow) SourceVoice(*format, maxRatio, callback);
    if (made == nullptr) return E_OUTOFMEMORY;
    // The core must be filled in before SetSends and SetChain, which read the engine, kind and
    // channel count. The voice is not in voices_ yet, so a failure only has to delete it.
    made->core.self = made;
    made->core.engine = this;
    made->core.kind = VoiceCore::Kind::Source;
    made->core.flags = flags;
    made->core.channels = format->nChannels;
    made->core.rate = format->nSamplesPerSec;
    HRESULT result = made->core.SetSends(sends);
    if (SUCCEEDED(result)) result = made->core.SetChain(chain);
    if (FAILED(result)) {
        delete made;
        return result;
    }
    // Placing sources at the front keeps them ahead of all submixes and the mastering voice,
    // whatever order the voices are created in.
    voices_.insert(voices_.begin(), &made->core);
    *voice = made;
    return S_OK;
}

HRESULT Engine::CreateSubmix(IXAudio2SubmixVoice** voice, UINT channels, UINT rate, UINT flags, UINT stage,
                             const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* chain)
{
    if (voice == nullptr) return E_INVALIDARG;
    *voice = nullptr;
    if (channels < 1 || channels > kMaxChannels || (rate != 0 && (rate < XAUDIO2_MIN_SAMPLE_RATE || rate > XAUDIO2_MAX_SAMPLE_RATE)))
        return E_INVALIDARG;
    Guard guard(Mixer_Lock());
    auto* made = new (std::nothrow) SubmixVoice();
    if (made == nullptr) return E_OUTOFMEMORY;
    made->core.self = made;
    made->core.engine = this;
    made->core.kind = VoiceCore::Kind::Submix;
    made->core.flags = flags;
    made->core.channels = channels;
    made->core.stage = stage;
    // Sized for the longest pass Mix accepts, so no pass has to allocate here.
    made->core.input.assign(size_t(channels) * MIX_PERIOD, 0.0f);
    HRESULT result = made->core.SetSends(sends);
    if (SUCCEEDED(result)) result = made->core.SetChain(chain);
    if (FAILED(result)) {
        delete made;
        return result;
    }
    // Submix voices run after the sources, lower stages first.
    auto at = std::find_if(voices_.begin(), voices_.end(), [&](VoiceCore* v) {
        // Finds the first voice that must run later. With submixes at stages 0 and 2, a new one at
        // stage 1 goes between them; one with an equal stage goes after those already there.
        return v->kind == VoiceCore::Kind::Mastering || (v->kind == VoiceCore::Kind::Submix && v->stage > stage);
    });
    voices_.insert(at, &made->core);
    *voice = made;
    return S_OK;
}

HRESULT Engine::CreateMastering(IXAudio2MasteringVoice** voice, UINT channels, UINT rate, UINT flags,
                                const XAUDIO2_EFFECT_CHAIN* chain)
{
    if (voice == nullptr) return E_INVALIDARG;
    *voice = nullptr;
    if (channels > kMaxChannels || (rate != 0 && (rate < XAUDIO2_MIN_SAMPLE_RATE || rate > XAUDIO2_MAX_SAMPLE_RATE)))
        return E_INVALIDARG;
    {
        // An early check that avoids opening the device when a mastering voice exists. The lock is
        // released again before Mixer_Open, so the answer may be out of date by then and is
        // checked once more below.
        Guard guard(Mixer_Lock());
        if (master_ != nullptr) return XAUDIO2_E_INVALID_CALL;
    }
    auto* made = new (std::nothrow) MasteringVoice();
    if (made == nullptr) return E_OUTOFMEMORY;
    made->core.self = made;
    made->core.engine = this;
    made->core.kind = VoiceCore::Kind::Mastering;
    made->core.flags = flags;
    // Zero channels selects the mixer's own channel count.
    made->core.channels = channels == 0 ? MIX_CHANNELS : channels;
    made->core.input.assign(size_t(made->core.channels) * MIX_PERIOD, 0.0f);
    HRESULT result = made->core.SetChain(chain);
    // The chain is tried first, so a refused chain never opens the device. From here on, each
    // successful Mixer_Open must be matched by one Mixer_Close, either just below or in Destroy.
    if (SUCCEEDED(result) && !Mixer_Open()) result = XAUDIO2_E_DEVICE_INVALIDATED;
    if (FAILED(result)) {
        delete made;
        return result;
    }
    std::unique_lock<std::recursive_mutex> guard(Mixer_Lock());
    if (master_ != nullptr) {  // another thread was faster
        delete made;
        // The lock is given up before the device is closed, as in Destroy.
        guard.unlock();
        Mixer_Close();
        return XAUDIO2_E_INVALID_CALL;
    }
    voices_.push_back(&made->core);
    master_ = &made->core;
    *voice = made;
    return S_OK;
}

// Unlinks the voice from the graph before deleting it, so no later pass can reach it. A voice that
// is not in the list is ignored. Voices that sent only to this one remain, but are heard nowhere
// until they are given new sends.
void Engine::Destroy(VoiceCore* voice)
{
    bool wasMaster = false;
    {
        Guard guard(Mixer_Lock());
        if (std::find(voices_.begin(), voices_.end(), voice) == voices_.end()) return;
        // Sends to it end with it.
        for (VoiceCore* v : voices_)
            std::erase_if(v->sends, [&](const VoiceCore::Send& s) { return s.destination == voice; });
        std::erase(voices_, voice);
        // Remembered now because the voice no longer exists when the device is closed after the
        // lock is released.
        wasMaster = voice == master_;
        if (wasMaster) master_ = nullptr;
        switch (voice->kind) {
        // Each kind is deleted through its concrete class, because self has only the interface
        // type.
        case VoiceCore::Kind::Source: delete static_cast<SourceVoice*>(voice->self); break;
        case VoiceCore::Kind::Submix: delete static_cast<SubmixVoice*>(voice->self); break;
        case VoiceCore::Kind::Mastering: delete static_cast<MasteringVoice*>(voice->self); break;
        }
    }
    if (wasMaster) Mixer_Close();
}

HRESULT Engine::Register(IXAudio2EngineCallback* callback)
{
    if (callback == nullptr) return E_INVALIDARG;
    Guard guard(Mixer_Lock());
    // Registering the same callback twice has no further effect, so it is called once per pass and
    // a single Unregister removes it.
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end()) callbacks_.push_back(callback);
    return S_OK;
}

void Engine::Unregister(IXAudio2EngineCallback* callback)
{
    Guard guard(Mixer_Lock());
    std::erase(callbacks_, callback);
}

// Runs one pass in a fixed order: clear the inputs, let the sources add to them, run the submixes
// by stage, then fold the mastering input into the stereo output. It adds to out, which other
// mixer sources may share, so returning early simply contributes nothing. Passes longer than
// MIX_PERIOD are refused because the voice buffers and scratch would overflow.
void Engine::Mix(float* out, int frames)
{
    if (!started_ || master_ == nullptr || frames > MIX_PERIOD) return;
    // Walks a copy, so a callback can register or unregister callbacks without breaking the loop.
    for (IXAudio2EngineCallback* c : std::vector<IXAudio2EngineCallback*>(callbacks_)) c->OnProcessingPassStart();
    for (VoiceCore* v : voices_)
        if (v->kind != VoiceCore::Kind::Source) std::fill(v->input.begin(), v->input.end(), 0.0f);
    // One buffer serves all the sources in turn; each clears the part it uses and has delivered it
    // before the next one starts.
    float scratch[MIX_PERIOD * kMaxChannels];
    // Callbacks may destroy no voice; a copy of the list keeps the walk safe from new ones.
    const std::vector<VoiceCore*> order = voices_;
    for (VoiceCore* v : order) {
        if (v->kind == VoiceCore::Kind::Source) {
            static_cast<SourceVoice*>(v->self)->Process(scratch, frames);
        } else if (v->kind == VoiceCore::Kind::Submix) {
            // Volume and the wet levels of the enabled effects become one factor: a volume of 0.5
            // with a reverb at 50 percent gives 0.25. All voices that feed this submix have
            // already run, so its input is complete and can be scaled in place.
            float gain = v->volume;
            for (const VoiceCore::Effect& e : v->effects)
                if (e.enabled) gain *= e.effect->WetLevel();
            for (size_t i = 0; i < size_t(frames) * v->channels; ++i)
                v->input[i] *= gain * v->channelVolumes[i % v->channels];
            v->Deliver(v->input.data(), frames);
        }
    }
    // Folds the mastering channels into two. Mono goes to both sides. With six channels the left
    // side gets 0, 4 and about 0.707 of 2, and the right side gets 1, 5 and the same share of 2;
    // channel 3 is skipped. Splitting the centre at 0.707 keeps its power about the same across
    // the two sides.
    const UINT channels = master_->channels;
    const float gain = master_->volume;
    const float* in = master_->input.data();
    for (int f = 0; f < frames; ++f) {
        const float* frame = in + size_t(f) * channels;
        if (channels == 1) {
            out[2 * f] += frame[0] * gain;
            out[2 * f + 1] += frame[0] * gain;
            continue;
        }
        for (UINT c = 0; c < channels; ++c) {
            if (c == 3) continue;  // the low-frequency channel is left out
            if (c == 2) {          // front centre to both sides
                out[2 * f] += frame[c] * gain * 0.70710678f;
                out[2 * f + 1] += frame[c] * gain * 0.70710678f;
            } else {
                out[2 * f + c % 2] += frame[c] * gain;
            }
        }
    }
    for (IXAudio2EngineCallback* c : std::vector<IXAudio2EngineCallback*>(callbacks_)) c->OnProcessingPassEnd();
}

// What both engine interfaces share: references, callbacks, voices other than the mastering
// voice, and the engine switch. Ready() says whether voices may be made yet.
template <class Interface>
class EngineFront : public Interface {
public:
    // started is true for an engine that runs from creation and false for one that waits until it
    // is initialized.
    explicit EngineFront(bool started) : engine_(started) {}
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Deleting the front also destroys engine_, which takes down any voices that are left.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE RegisterForCallbacks(IXAudio2EngineCallback* callback) override
    {
        return engine_.Register(callback);
    }
    void STDMETHODCALLTYPE UnregisterForCallbacks(IXAudio2EngineCallback* callback) override
    {
        engine_.Unregister(callback);
    }
    HRESULT STDMETHODCALLTYPE CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT flags,
                                                float maxRatio, IXAudio2VoiceCallback* callback,
                                                const XAUDIO2_VOICE_SENDS* sends,
                                                const XAUDIO2_EFFECT_CHAIN* chain) override
    {
        if (!Ready()) return XAUDIO2_E_INVALID_CALL;
        return engine_.CreateSource(voice, format, flags, maxRatio, callback, sends, chain);
    }
    HRESULT STDMETHODCALLTYPE CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT channels, UINT rate, UINT flags,
                                                UINT stage, const XAUDIO2_VOICE_SENDS* sends,
                                                const XAUDIO2_EFFECT_CHAIN* chain) override
    {
        if (!Ready()) return XAUDIO2_E_INVALID_CALL;
        return engine_.CreateSubmix(voice, channels, rate, flags, stage, sends, chain);
    }
    HRESULT STDMETHODCALLTYPE StartEngine() override
    {
        engine_.SetStarted(true);
        return S_OK;
    }
    void STDMETHODCALLTYPE StopEngine() override { engine_.SetStarted(false); }
    HRESULT STDMETHODCALLTYPE CommitChanges(UINT) override { return S_OK; }

protected:
    virtual ~EngineFront() = default;
    // Asked before source and submix voices are made. Creating the mastering voice has a different
    // signature in each interface, so the derived classes do that themselves, including any check
    // of their own.
    virtual bool Ready() const { return true; }
    // Answers to IUnknown and to the one interface id the derived class names. Both give the same
    // pointer, with a reference added for the caller.
    HRESULT Query(REFIID iid, const IID& own, void** object)
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    Engine engine_;

private:
    std::atomic<ULONG> references_{1};
};

// The engine of "xaudio2_8.dll": running from its creation.
class Engine28 final : public EngineFront<IXAudio2> {
public:
    Engine28() : EngineFront(true) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // IUnknown is passed as its own id too, so this engine answers to no other.
        return Query(iid, IID_IUnknown, object);
    }
    HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT channels, UINT rate,
                                                   UINT flags, LPCWSTR, const XAUDIO2_EFFECT_CHAIN* chain,
                                                   AUDIO_STREAM_CATEGORY) override
    {
        return engine_.CreateMastering(voice, channels, rate, flags, chain);
    }
};

// The engine of the COM class: Initialize first; one device, index 0.
class Engine27 final : public EngineFront<IXAudio2_7> {
public:
    Engine27() : EngineFront(false) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return Query(iid, IID_IXAudio2_7, object);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCount(UINT* count) override
    {
        if (count == nullptr) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceDetails(UINT index, XAUDIO2_DEVICE_DETAILS* details) override
    {
        if (details == nullptr || index != 0) return E_INVALIDARG;
        *details = XAUDIO2_DEVICE_DETAILS{};
        const char16_t id[] = u"sdl";
        const char16_t name[] = u"SDL audio output";
        // std::end takes in the closing zero, so the copied names are terminated.
        std::copy(std::begin(id), std::end(id), details->DeviceID);
        std::copy(std::begin(name), std::end(name), details->DisplayName);
        details->Role = GlobalDefaultDevice;
        WAVEFORMATEX& f = details->OutputFormat.Format;
        // Describes 16-bit stereo: 2 channels of 2 bytes make a frame of 4 bytes, and the byte
        // rate is MIX_RATE times 4. The 22 is the size of the extensible part that follows the
        // base structure. These literals must be changed together with MIX_CHANNELS.
        f = WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, MIX_CHANNELS, MIX_RATE, MIX_RATE * 4, 4, 16, 22};
        details->OutputFormat.Samples.wValidBitsPerSample = 16;
        details->OutputFormat.dwChannelMask = SPEAKER_STEREO;
        return S_OK;
    }
    // Allowed once; a second call fails. Until it has succeeded, no voice of any kind can be made,
    // and after it the engine is started without a StartEngine call.
    HRESULT STDMETHODCALLTYPE Initialize(UINT, UINT) override
    {
        if (initialized_) return XAUDIO2_E_INVALID_CALL;
        initialized_ = true;
        engine_.SetStarted(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT channels, UINT rate,
                                                   UINT flags, UINT deviceIndex,
                                                   const XAUDIO2_EFFECT_CHAIN* chain) override
    {
        if (!initialized_) return XAUDIO2_E_INVALID_CALL;
        if (deviceIndex != 0) return E_INVALIDARG;
        return engine_.CreateMastering(voice, channels, rate, flags, chain);
    }

private:
    bool Ready() const override { return initialized_; }
    std::atomic<bool> initialized_{false};
};

} // namespace

// The object starts with one reference held by this function. QueryInterface adds the caller's,
// and the Release after it drops the first. On success the caller holds the only one; with an
// unsupported interface the count reaches zero and the engine is deleted, leaving *object null.
HRESULT XAudio2_CreateEngine27(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (PlatformTest::IsModuleDisabled("xaudio2_7.dll")) return REGDB_E_CLASSNOTREG;
    auto* made = new (std::nothrow) Engine27();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

// Follows the same steps as the engine above. The effect answers to IUnknown alone, so any other
// iid fails here. Its parameter block has the size of the 2.7 structure, and SetEffectParameters
// accepts exactly that size.
HRESULT XAudio2_CreateReverb27(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (PlatformTest::IsModuleDisabled("xaudio2_7.dll")) return REGDB_E_CLASSNOTREG;
    auto* made = new (std::nothrow) AudioEffect(AudioEffect::Kind::Reverb, sizeof(XAUDIO2FX_REVERB_PARAMETERS27));
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

} // namespace platform::audio

// The engine's initial reference passes straight to the caller, so there is no AddRef here. Any
// flag is refused, and the processor argument is ignored.
HRESULT XAudio2Create(IXAudio2** engine, UINT flags, UINT)
{
    if (engine == nullptr) return E_INVALIDARG;
    *engine = nullptr;
    if (flags != 0) return E_INVALIDARG;
    auto* made = new (std::nothrow) platform::audio::Engine28();
    if (made == nullptr) return E_OUTOFMEMORY;
    *engine = made;
    return S_OK;
}

// The meter has an empty parameter block and a wet level of 1.0, so it leaves the sound as it is
// when placed in a chain.
HRESULT CreateAudioVolumeMeter(IUnknown** effect)
{
    if (effect == nullptr) return E_INVALIDARG;
    *effect = new (std::nothrow) platform::audio::AudioEffect(platform::audio::AudioEffect::Kind::VolumeMeter, 0);
    return *effect != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Differs from the 2.7 reverb in the size of its parameter block, so parameters must be passed in
// the structure that belongs to this variant.
HRESULT CreateAudioReverb(IUnknown** effect)
{
    if (effect == nullptr) return E_INVALIDARG;
    *effect = new (std::nothrow)
        platform::audio::AudioEffect(platform::audio::AudioEffect::Kind::Reverb, sizeof(XAUDIO2FX_REVERB_PARAMETERS));
    return *effect != nullptr ? S_OK : E_OUTOFMEMORY;
}
