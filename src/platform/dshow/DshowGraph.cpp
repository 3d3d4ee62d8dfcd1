// The filter graph: filters by name, connections with the layer's decoder inserted where needed,
// rendering by intelligent connect, running, and the completion event.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnectedOnly)
{
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        IPin* peer = nullptr;
        const bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr;
        if (peer) peer->Release();
        if (d == direction && (!unconnectedOnly || !connected)) found = pin;
        else pin->Release();
    }
    pins->Release();
    return found;
}

IBaseFilter* OwnerOf(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    if (info.pFilter) info.pFilter->Release();  // the graph holds it
    return info.pFilter;
}

class FilterGraph final : public IGraphBuilder, public IMediaControl, public IMediaEvent, public IMediaFilter, public IMediaEventSink {
public:
    ~FilterGraph()
    {
        Stop();
        for (auto& entry : filters_) DisconnectAll(entry.filter);
        for (auto& entry : filters_) {
            entry.filter->JoinFilterGraph(nullptr, nullptr);
            entry.filter->Release();
        }
    }

    // IUnknown (one object, several interfaces)
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IFilterGraph) || IsEqualGUID(iid, IID_IGraphBuilder))
            *object = static_cast<IGraphBuilder*>(this);
        else if (IsEqualGUID(iid, IID_IMediaControl))
            *object = static_cast<IMediaControl*>(this);
        else if (IsEqualGUID(iid, IID_IMediaEvent))
            *object = static_cast<IMediaEvent*>(this);
        else if (IsEqualGUID(iid, IID_IMediaFilter) || IsEqualGUID(iid, IID_IPersist))
            *object = static_cast<IMediaFilter*>(this);
        else if (IsEqualGUID(iid, IID_IMediaEventSink))
            *object = static_cast<IMediaEventSink*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (filter == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& entry : filters_)
            if (entry.filter == filter) return VFW_E_DUPLICATE_NAME;
        filter->AddRef();
        filters_.push_back({filter, name ? std::u16string(name) : std::u16string()});
        filter->JoinFilterGraph(this, name);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        auto it = std::find_if(filters_.begin(), filters_.end(), [filter](const Entry& e) { return e.filter == filter; });
        if (it == filters_.end()) return VFW_E_NOT_IN_GRAPH;
        DisconnectAll(filter);
        filter->JoinFilterGraph(nullptr, nullptr);
        decoders_.erase(std::remove(decoders_.begin(), decoders_.end(), filter), decoders_.end());
        filters_.erase(it);
        filter->Release();
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** filters) override
    {
        if (filters == nullptr) return E_POINTER;
        std::vector<IBaseFilter*> list;
        for (auto& entry : filters_) list.push_back(entry.filter);
        *filters = NewFilterEnumerator(std::move(list));
        return S_OK;
    }
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override
    {
        if (name == nullptr || filter == nullptr) return E_POINTER;
        *filter = nullptr;
        for (auto& entry : filters_)
            if (entry.name == name) {
                *filter = entry.filter;
                entry.filter->AddRef();
                return S_OK;
            }
        return VFW_E_NOT_IN_GRAPH;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override
    {
        if (out == nullptr || in == nullptr) return E_POINTER;
        return out->Connect(in, type);
    }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override
    {
        if (pin == nullptr) return E_POINTER;
        return pin->Disconnect();
    }
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override
    {
        if (out == nullptr || in == nullptr) return E_POINTER;
        if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
        IBaseFilter* decoder = CreateDecoderFilter();
        AddFilter(decoder, u"Decoder");
        decoder->Release();
        IPin* decoderIn = FirstPin(decoder, PINDIR_INPUT, true);
        IPin* decoderOut = FirstPin(decoder, PINDIR_OUTPUT, true);
        HRESULT result = VFW_E_CANNOT_CONNECT;
        if (decoderIn && decoderOut && SUCCEEDED(out->Connect(decoderIn, nullptr))) {
            if (SUCCEEDED(decoderOut->Connect(in, nullptr))) result = S_OK;
        }
        if (decoderIn) decoderIn->Release();
        if (decoderOut) decoderOut->Release();
        if (FAILED(result)) RemoveFilter(decoder);
        else decoders_.push_back(decoder);
        return result;
    }
    HRESULT Render(IPin* out) override
    {
        if (out == nullptr) return E_POINTER;
        return RenderPin(out, 0);
    }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // IMediaControl
    HRESULT Run() override
    {
        std::vector<IBaseFilter*> order;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (state_ == State_Running) return S_OK;
            renderersLeft_ = 0;
            completed_ = false;
            for (auto& entry : filters_) {
                IPin* in = FirstPin(entry.filter, PINDIR_INPUT, false);
                IPin* outPin = FirstPin(entry.filter, PINDIR_OUTPUT, false);
                IPin* peer = nullptr;
                if (in && outPin == nullptr && SUCCEEDED(in->ConnectedTo(&peer)) && peer) ++renderersLeft_;
                if (peer) peer->Release();
                if (in) in->Release();
                if (outPin) outPin->Release();
            }
            // Downstream first: every filter but the decoders, then the decoders, whose streaming
            // threads start delivering at once.
            for (auto& entry : filters_)
                if (std::find(decoders_.begin(), decoders_.end(), entry.filter) == decoders_.end()) order.push_back(entry.filter);
            for (IBaseFilter* d : decoders_) order.push_back(d);
            state_ = State_Running;
        }
        for (IBaseFilter* f : order) f->Run(0);
        return S_OK;
    }
    HRESULT Pause() override
    {
        for (auto& entry : filters_) entry.filter->Pause();
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (state_ == State_Stopped) return S_OK;
        // Sources first, so that nothing streams into a stopped filter.
        for (IBaseFilter* d : decoders_) d->Stop();
        for (auto& entry : filters_) entry.filter->Stop();
        std::lock_guard<std::mutex> guard(lock_);
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT GetState(LONG, OAFilterState* state) override
    {
        if (state == nullptr) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT StopWhenReady() override { return Stop(); }

    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) override
    {
        if (code == nullptr) return E_POINTER;
        std::unique_lock<std::mutex> guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return !events_.empty(); }))
            return E_ABORT;
        *code = events_.front();
        events_.pop_front();
        if (param1) *param1 = 0;
        if (param2) *param2 = 0;
        return S_OK;
    }
    HRESULT WaitForCompletion(long timeoutMs, long* code) override
    {
        if (code == nullptr) return E_POINTER;
        std::unique_lock<std::mutex> guard(lock_);
        *code = 0;
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return completed_; }))
            return E_ABORT;
        *code = completionCode_;
        return S_OK;
    }
    HRESULT CancelDefaultHandling(long) override { return S_OK; }
    HRESULT RestoreDefaultHandling(long) override { return S_OK; }
    HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

    // IMediaFilter: the graph as a whole; without a clock it runs as fast as it decodes.
    HRESULT GetClassID(CLSID* classId) override
    {
        if (classId == nullptr) return E_POINTER;
        *classId = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD, FILTER_STATE* state) override
    {
        if (state == nullptr) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }

    // IMediaEventSink: renderers report their end; an error ends the graph at once.
    HRESULT Notify(long code, LONG_PTR, LONG_PTR) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (code == EC_COMPLETE) {
            if (renderersLeft_ > 0 && --renderersLeft_ == 0 && !completed_) {
                completed_ = true;
                completionCode_ = EC_COMPLETE;
                events_.push_back(EC_COMPLETE);
            }
        } else {
            events_.push_back(code);
            if ((code == EC_ERRORABORT || code == EC_USERABORT) && !completed_) {
                completed_ = true;
                completionCode_ = code;
            }
        }
        changed_.notify_all();
        return S_OK;
    }

private:
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };

    void DisconnectAll(IBaseFilter* filter)
    {
        IEnumPins* pins = nullptr;
        if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                peer->Disconnect();
                peer->Release();
            }
            pin->Disconnect();
            pin->Release();
        }
        pins->Release();
    }

    // Renders the filter's output pins after its input took a connection; a filter without
    // outputs is a renderer and ends the chain.
    HRESULT RenderOutputs(IBaseFilter* filter, int depth)
    {
        HRESULT result = S_OK;
        while (IPin* out = FirstPin(filter, PINDIR_OUTPUT, true)) {
            const HRESULT r = RenderPin(out, depth + 1);
            out->Release();
            if (FAILED(r)) {
                result = r;
                break;
            }
        }
        return result;
    }

    HRESULT TryFilter(IPin* out, IBaseFilter* filter, int depth)
    {
        IPin* in = FirstPin(filter, PINDIR_INPUT, true);
        if (in == nullptr) return VFW_E_CANNOT_CONNECT;
        HRESULT result = out->Connect(in, nullptr);
        in->Release();
        if (FAILED(result)) return result;
        result = RenderOutputs(filter, depth);
        if (FAILED(result)) out->Disconnect(), in->Disconnect();
        return result;
    }

    HRESULT RenderPin(IPin* out, int depth)
    {
        if (depth > 16) return VFW_E_CANNOT_RENDER;
        IPin* peer = nullptr;
        if (SUCCEEDED(out->ConnectedTo(&peer)) && peer) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
        IBaseFilter* owner = OwnerOf(out);
        // 1. The graph's own filters.
        std::vector<IBaseFilter*> candidates;
        for (auto& entry : filters_)
            if (entry.filter != owner) candidates.push_back(entry.filter);
        for (IBaseFilter* f : candidates)
            if (SUCCEEDED(TryFilter(out, f, depth))) return S_OK;
        // 2. The layer's decoder, 3. an audio renderer.
        for (int kind = 0; kind < 2; ++kind) {
            IBaseFilter* f = kind == 0 ? CreateDecoderFilter() : CreateAudioRenderer();
            AddFilter(f, kind == 0 ? u"Decoder" : u"Audio Renderer");
            f->Release();
            if (SUCCEEDED(TryFilter(out, f, depth))) {
                if (kind == 0) decoders_.push_back(f);
                return S_OK;
            }
            RemoveFilter(f);
        }
        return VFW_E_CANNOT_RENDER;
    }

    std::atomic<ULONG> refs_{1};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> filters_;
    std::vector<IBaseFilter*> decoders_;  // in filters_; started last, stopped first
    FILTER_STATE state_ = State_Stopped;
    int renderersLeft_ = 0;
    bool completed_ = false;
    long completionCode_ = 0;
    std::deque<long> events_;
};

} // namespace

HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    FilterGraph* graph = new FilterGraph();
    const HRESULT result = graph->QueryInterface(iid, object);
    graph->Release();
    return result;
}

} // namespace platform::dshow
