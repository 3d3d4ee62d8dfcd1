// The renderers at the end of a graph: the null renderer, which takes any type and drops it, the
// default audio renderer, which takes PCM and drops it at once, and the mixer's audio renderer,
// which plays a movie's sound on a mixer voice and offers the clock of what was played.
#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "core/GraphAudio.h"
#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {

inline constexpr CLSID CLSID_LayerAudioRenderer = {0x79376820, 0x07d0, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

class Renderer final : public Filter {
public:
    Renderer(const CLSID& classId, bool pcmOnly) : Filter(classId)
    {
        Pin* in = AddPin(PINDIR_INPUT, u"In");
        if (pcmOnly)
            in->Accepts = [](const AM_MEDIA_TYPE* t) {
                return IsEqualGUID(t->majortype, MEDIATYPE_Audio) && IsEqualGUID(t->subtype, MEDIASUBTYPE_PCM);
            };
    }
    HRESULT OnReceive(Pin*, IMediaSample*) override { return S_OK; }
    HRESULT OnEndOfStream(Pin*) override
    {
        Notify(EC_COMPLETE);
        return S_OK;
    }
};

inline constexpr CLSID CLSID_LayerMixerRenderer = {0x79376821, 0x07d0, 0x11cf, {0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};
// Sound queued ahead of what was heard, at most; the streaming thread waits beyond it.
constexpr double kAheadSeconds = 2.0;
// A running voice without sound this long (100-ns units) no longer holds its clock: the sound did
// not come in time (it ended, or it waits behind pictures that wait for the clock).
constexpr REFERENCE_TIME kStarvedGrace = 1000000;

class MixerRenderer;

// The audio renderer's clock: the time of the sound the mixer has played. It stands while the
// graph is paused; after the sound's end (or without its renderer) it runs on the graph clock.
class AudioClock final : public ReferenceClock {
public:
    explicit AudioClock(MixerRenderer* owner) : owner_(owner) {}
    HRESULT GetTime(REFERENCE_TIME* time) override;
    // The renderer goes: the clock runs on freely from where it stands.
    void Detach();

private:
    std::mutex lock_;
    MixerRenderer* owner_;
    REFERENCE_TIME last_ = 0;
    REFERENCE_TIME detachedAt_ = 0;
};

class MixerRenderer final : public Filter {
public:
    MixerRenderer() : Filter(CLSID_LayerMixerRenderer), clock_(new AudioClock(this))
    {
        in_ = AddPin(PINDIR_INPUT, u"In");
        in_->Accepts = [](const AM_MEDIA_TYPE* t) {
            return IsEqualGUID(t->majortype, MEDIATYPE_Audio) && IsEqualGUID(t->subtype, MEDIASUBTYPE_PCM) &&
                   IsEqualGUID(t->formattype, FORMAT_WaveFormatEx) && t->pbFormat != nullptr && t->cbFormat >= sizeof(PCMWAVEFORMAT);
        };
    }
    ~MixerRenderer() override
    {
        clock_->Detach();
        clock_->Release();
        CloseVoice();
    }
    IReferenceClock* AudioClockOf() { return clock_; }
    // Stream time of the sound heard so far (100-ns units): bytes queued minus bytes still
    // waiting, a flush keeping what was played, less the output's delay from mixing to hearing
    // (a constant while the voice is open). While the graph runs and nothing is left to play,
    // it runs on with the graph clock: at once after the sound's end, otherwise once the voice has
    // been starved for kStarvedGrace (then from the starvation's start). A sound shorter than the
    // pictures ends before the streaming thread, held by the pictures, can deliver its end.
    REFERENCE_TIME PlayedTime()
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        REFERENCE_TIME played = 0;
        size_t waiting = 0;
        if (voice_ != nullptr && bytesPerSecond_ > 0) {
            const GraphAudioOps* ops = GraphAudio_Get();
            waiting = ops->Queued(voice_);
            played = static_cast<REFERENCE_TIME>((queuedTotal_ - std::min<uint64_t>(waiting, queuedTotal_)) * 10000000ull / bytesPerSecond_);
            played = std::max<REFERENCE_TIME>(0, played - ops->OutputDelay());
        }
        if (running_ && (voice_ == nullptr || waiting == 0)) {
            const REFERENCE_TIME now = GraphClockNow();
            if (starvedSince_ < 0) starvedSince_ = now;
            if (freeSince_ < 0 && (voice_ == nullptr || ended_ || now - starvedSince_ >= kStarvedGrace)) freeSince_ = starvedSince_;
            if (freeSince_ >= 0) {
                extra_ += now - freeSince_;
                freeSince_ = now;
            }
        } else {
            starvedSince_ = -1;
            freeSince_ = -1;
        }
        return played + extra_;
    }

    HRESULT OnConnected(Pin*) override
    {
        const GraphAudioOps* ops = GraphAudio_Get();
        if (ops == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        WAVEFORMATEX format{};
        const AM_MEDIA_TYPE& type = in_->Type();
        std::memcpy(&format, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof format));
        CloseVoice();
        std::lock_guard<std::mutex> guard(voiceLock_);
        voice_ = ops->Open(format);
        if (voice_ == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;  // no output device
        ops->SetVolume(voice_, volume_);
        limit_ = static_cast<size_t>(kAheadSeconds * format.nAvgBytesPerSec);
        bytesPerSecond_ = format.nAvgBytesPerSec;
        return S_OK;
    }
    void OnDisconnected(Pin*) override { CloseVoice(); }
    HRESULT OnReceive(Pin*, IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        const long length = sample->GetActualDataLength();
        if (FAILED(sample->GetPointer(&data)) || data == nullptr || length <= 0) return S_OK;
        std::unique_lock<std::mutex> guard(voiceLock_);
        if (voice_ == nullptr) return S_OK;
        const GraphAudioOps* ops = GraphAudio_Get();
        while (ops->Queued(voice_) > limit_ && State() != State_Stopped && !flushing_)
            changed_.wait_for(guard, std::chrono::milliseconds(1));
        if (State() == State_Stopped || flushing_) return S_FALSE;
        ops->Queue(voice_, data, static_cast<size_t>(length));
        queuedTotal_ += static_cast<uint64_t>(length);
        ended_ = false;
        return S_OK;
    }
    HRESULT OnEndOfStream(Pin*) override
    {
        {
            std::lock_guard<std::mutex> guard(voiceLock_);
            ended_ = true;
        }
        Notify(EC_COMPLETE);
        return S_OK;
    }
    void OnRun() override { Play(true); }
    void OnPause() override { Play(false); }
    void OnStop() override
    {
        Play(false);
        Flush();
    }
    void OnBeginFlush(Pin*) override
    {
        {
            std::lock_guard<std::mutex> guard(voiceLock_);
            flushing_ = true;
        }
        changed_.notify_all();
        Flush();
    }
    void OnEndFlush(Pin*) override
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        flushing_ = false;
    }
    void SetVolume(long volume)
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        volume_ = volume;
        if (voice_ != nullptr) GraphAudio_Get()->SetVolume(voice_, volume);
    }

private:
    void Play(bool playing)
    {
        PlayedTime();  // what ran freely so far is kept
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ != nullptr) GraphAudio_Get()->SetPlaying(voice_, playing);
        running_ = playing;
        starvedSince_ = -1;
        freeSince_ = -1;
        changed_.notify_all();
    }
    // Drops what waits; the bytes dropped were never played, so the clock keeps its time.
    void Flush()
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ == nullptr) return;
        const size_t waiting = GraphAudio_Get()->Queued(voice_);
        queuedTotal_ -= std::min<uint64_t>(waiting, queuedTotal_);
        GraphAudio_Get()->Flush(voice_);
        ended_ = false;
    }
    void CloseVoice()
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ != nullptr) GraphAudio_Get()->Close(voice_);
        voice_ = nullptr;
    }

    Pin* in_;
    AudioClock* clock_;
    std::mutex voiceLock_;
    std::condition_variable changed_;
    void* voice_ = nullptr;
    size_t limit_ = 0;
    long volume_ = 0;
    bool flushing_ = false;
    // The clock's account: bytes handed to the voice, their rate, the sound's end, the graph's
    // run state, the time run freely with its start (-1: not running freely), and the start of
    // the voice's starvation while running (-1: it has sound or the graph does not run).
    uint64_t queuedTotal_ = 0;
    uint32_t bytesPerSecond_ = 0;
    bool ended_ = false;
    bool running_ = false;
    REFERENCE_TIME extra_ = 0;
    REFERENCE_TIME freeSince_ = -1;
    REFERENCE_TIME starvedSince_ = -1;
};

HRESULT AudioClock::GetTime(REFERENCE_TIME* time)
{
    if (time == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    const REFERENCE_TIME now = owner_ != nullptr ? owner_->PlayedTime() : last_ + (GraphClockNow() - detachedAt_);
    if (now > last_) last_ = now;  // never back
    *time = last_;
    return S_OK;
}

void AudioClock::Detach()
{
    REFERENCE_TIME time;
    GetTime(&time);
    std::lock_guard<std::mutex> guard(lock_);
    owner_ = nullptr;
    detachedAt_ = GraphClockNow();
}

} // namespace

IReferenceClock* MixerAudioRendererClock(IBaseFilter* renderer)
{
    MixerRenderer* r = dynamic_cast<MixerRenderer*>(renderer);
    if (r == nullptr) return nullptr;
    IReferenceClock* clock = r->AudioClockOf();
    clock->AddRef();
    return clock;
}

IBaseFilter* CreateMixerAudioRenderer() { return new MixerRenderer(); }

void MixerAudioRendererSetVolume(IBaseFilter* renderer, long volume)
{
    if (MixerRenderer* r = dynamic_cast<MixerRenderer*>(renderer)) r->SetVolume(volume);
}

IBaseFilter* CreateAudioRenderer() { return new Renderer(CLSID_LayerAudioRenderer, true); }

HRESULT CreateNullRenderer(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Renderer* renderer = new Renderer(CLSID_NullRenderer, false);
    const HRESULT result = renderer->QueryInterface(iid, object);
    renderer->Release();
    return result;
}

} // namespace platform::dshow
