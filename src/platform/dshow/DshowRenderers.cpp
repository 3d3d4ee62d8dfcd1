// The renderers at the end of a graph: the null renderer, which takes any type and drops it, and
// the default audio renderer, which takes PCM and drops it at once (the graph runs without a
// clock; playing a movie's sound goes through the sound functions, not through this renderer).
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

class MixerRenderer final : public Filter {
public:
    MixerRenderer() : Filter(CLSID_LayerMixerRenderer)
    {
        in_ = AddPin(PINDIR_INPUT, u"In");
        in_->Accepts = [](const AM_MEDIA_TYPE* t) {
            return IsEqualGUID(t->majortype, MEDIATYPE_Audio) && IsEqualGUID(t->subtype, MEDIASUBTYPE_PCM) &&
                   IsEqualGUID(t->formattype, FORMAT_WaveFormatEx) && t->pbFormat != nullptr && t->cbFormat >= sizeof(PCMWAVEFORMAT);
        };
    }
    ~MixerRenderer() override { CloseVoice(); }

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
        return S_OK;
    }
    HRESULT OnEndOfStream(Pin*) override
    {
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
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ != nullptr) GraphAudio_Get()->SetPlaying(voice_, playing);
        changed_.notify_all();
    }
    void Flush()
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ != nullptr) GraphAudio_Get()->Flush(voice_);
    }
    void CloseVoice()
    {
        std::lock_guard<std::mutex> guard(voiceLock_);
        if (voice_ != nullptr) GraphAudio_Get()->Close(voice_);
        voice_ = nullptr;
    }

    Pin* in_;
    std::mutex voiceLock_;
    std::condition_variable changed_;
    void* voice_ = nullptr;
    size_t limit_ = 0;
    long volume_ = 0;
    bool flushing_ = false;
};

} // namespace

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
