// The filter graph: filters by name, connections with the layer's decoder inserted where needed,
// rendering by intelligent connect, running, and the completion event.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include "PlatformTest.h"
#include "core/PlatformPath.h"
#include "dshow/DshowBase.h"

namespace platform::dshow {

namespace {
// A one-shot switch for tests, shared by all graphs of the process: AddFilter puts it back to
// false in the same step that reads it, so one setting fails one call.
std::atomic<bool> g_failNextAddFilter{false};
}

namespace {

// Answers the first pin of the direction in the enumerator's order, or null. The caller owns a
// reference to the pin answered and must release it; pins passed over are released here. Code that
// makes connections asks for unconnected pins, while counting, flushing and the clock search also
// accept connected ones.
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

// Answers the filter without a reference, so the pointer is good only while the filter stays in
// the graph. Null when the pin gives no information.
IBaseFilter* OwnerOf(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    if (info.pFilter) info.pFilter->Release();  // the graph holds it
    return info.pFilter;
}

// One media type is enough to know that the pin has something to deliver. The type handed out
// belongs to the caller and must be freed. RenderOutputs uses the answer to pass over idle pins,
// and RenderFile to tell a sound left unconnected from no sound at all.
bool OffersTypes(IPin* pin)
{
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
    AM_MEDIA_TYPE* type = nullptr;
    const bool any = types->Next(1, &type, nullptr) == S_OK;
    if (any) DeleteMediaType(type);
    types->Release();
    return any;
}

// One object behind seven interfaces. RenderFile or Connect builds the chain, with the decoders
// also listed in decoders_ because they are started last, stopped after the others and sought
// directly. Run turns the held position into a start time on the clock and passes it to each
// filter; the renderers answer through Notify, which counts them down and wakes GetEvent and
// WaitForCompletion. lock_ guards the event queue and the renderer count and is not recursive, so
// the filters are run and stopped without it: a streaming thread may be inside Notify at that
// moment.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaFilter,
                          public IMediaEventSink,
                          public IMediaSeeking,
                          public IBasicAudio {
public:
    FilterGraph() : clock_(CreateGraphClock()) {}
    ~FilterGraph()
    {
        // Streaming must end before the connections are taken apart below.
        Stop();
        if (clock_) clock_->Release();
        // All filters are disconnected before the first is released, so that no pin is left with a
        // peer in a filter already gone.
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
        // Each interface is a separate base with its own address, so the cast must name the exact
        // base. IUnknown goes through IGraphBuilder each time, because COM compares IUnknown
        // pointers to tell whether two interfaces belong to one object.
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
        else if (IsEqualGUID(iid, IID_IMediaSeeking))
            *object = static_cast<IMediaSeeking*>(this);
        else if (IsEqualGUID(iid, IID_IBasicAudio))
            *object = static_cast<IBasicAudio*>(this);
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
        // The count is copied first, because refs_ no longer exists after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (filter == nullptr) return E_POINTER;
        if (g_failNextAddFilter.exchange(false)) return E_FAIL;
        std::lock_guard<std::mutex> guard(lock_);
        // A duplicate is the same filter object, not the same name. Two filters may share a name,
        // and FindFilterByName then answers the one added first.
        for (auto& entry : filters_)
            if (entry.filter == filter) return VFW_E_DUPLICATE_NAME;
        // The graph's own reference, given back by RemoveFilter or the destructor.
        filter->AddRef();
        filters_.push_back({filter, name ? std::u16string(name) : std::u16string()});
        filter->JoinFilterGraph(this, name);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        auto it = std::find_if(filters_.begin(), filters_.end(), [filter](const Entry& e) { return e.filter == filter; });
        if (it == filters_.end()) return VFW_E_NOT_IN_GRAPH;
        // The connections go while the filter is still whole. It leaves both lists before the
        // graph's reference is released, since that release may destroy it.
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
                // The caller gets its own reference and must release it.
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
        // A direct connection is tried first, and the decoder is inserted only when the two pins
        // do not agree on one.
        if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
        IBaseFilter* decoder = CreateDecoderFilter();
        AddFilter(decoder, u"Decoder");
        decoder->Release();
        IPin* decoderIn = FirstPin(decoder, PINDIR_INPUT, true);
        IPin* decoderOut = FirstPin(decoder, PINDIR_OUTPUT, true);
        HRESULT result = VFW_E_CANNOT_CONNECT;
        // Both halves must hold, from the output to the decoder and from the decoder to the input.
        // If the second fails, RemoveFilter below also undoes the first.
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
    // The file through the layer's decoder: its video must reach a renderer of the graph (or
    // the whole attempt is undone); its sound goes to an audio renderer when one takes it.
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override
    {
        if (file == nullptr) return E_POINTER;
        std::string linuxPath;
        if (!ResolvePath(std::u16string_view(file), PathPurpose::Existing, linuxPath)) return VFW_E_NOT_FOUND;
        IBaseFilter* source = CreateFileSource(linuxPath);
        if (source == nullptr) return VFW_E_NOT_FOUND;
        // Counted before the source is added, so that undoing a failed attempt removes the source
        // too.
        const size_t before = filters_.size();
        const HRESULT added = AddFilter(source, file);
        // Clears renderingFile_ on each way out, the early return included. While it is set,
        // RenderPin creates the mixer's audio renderer instead of the discarding one.
        struct Flag {
            bool& flag;
            ~Flag() { flag = false; }
        } rendering{renderingFile_ = true};
        source->Release();
        if (FAILED(added)) return added;
        IPin* out = FirstPin(source, PINDIR_OUTPUT, true);
        HRESULT result = out ? RenderPin(out, 0) : VFW_E_CANNOT_RENDER;
        if (out) out->Release();
        bool video = false, audioLeft = false;
        // The result of rendering does not tell which streams found a renderer, because
        // RenderOutputs forgives a failed output when another worked. The decoders' pins are
        // therefore asked: video needs a peer on "Video", and sound counts as left over when
        // "Output" offers types but has no peer.
        for (IBaseFilter* d : decoders_) {
            IPin* pin = nullptr;
            if (SUCCEEDED(d->FindPin(u"Video", &pin)) && pin) {
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                    video = true;
                    peer->Release();
                }
                pin->Release();
            }
            if (SUCCEEDED(d->FindPin(u"Output", &pin)) && pin) {
                IPin* peer = nullptr;
                if (OffersTypes(pin) && !(SUCCEEDED(pin->ConnectedTo(&peer)) && peer)) audioLeft = true;
                if (peer) peer->Release();
                pin->Release();
            }
        }
        if (FAILED(result) || !video) {
            // Nothing of the attempt stays in the graph.
            while (filters_.size() > before) RemoveFilter(filters_.back().filter);
            // A failed chain reports its own error. A chain that rendered without any video, as
            // with a file of sound alone, reports an unsupported stream.
            return FAILED(result) ? result : VFW_E_UNSUPPORTED_STREAM;
        }
        // The new file plays from its start, and -1 makes its end the decoders' duration again.
        stopPosition_ = -1;
        position_ = 0;
        // Must follow the rendering, because only an audio renderer that is already connected can
        // supply the clock.
        UseAudioClock();
        // VFW_S_AUDIO_NOT_RENDERED is a success code: a caller that tests with SUCCEEDED still
        // gets its silent movie.
        return audioLeft ? VFW_S_AUDIO_NOT_RENDERED : S_OK;
    }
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
            // A fresh start waits for the end of every renderer. Resuming from a pause keeps the
            // count: if one of two renderers had ended before the pause, one is still awaited.
            if (state_ == State_Stopped || completed_) {
                renderersLeft_ = RendererCount();
                completed_ = false;
            }
            order = DownstreamFirst();
            state_ = State_Running;
            // The stream time runs on from the position held.
            startTime_ = useClock_ && clock_ ? Now() - position_ : 0;
        }
        // Runs outside the lock, on the list taken under it, so that filters can report through
        // Notify while others are still being started.
        for (IBaseFilter* f : order) {
            f->SetSyncSource(useClock_ ? clock_ : nullptr);
            f->Run(startTime_);
        }
        return S_OK;
    }
    HRESULT Pause() override
    {
        // Taken before the state changes, because CurrentPosition follows the clock only in the
        // running state.
        position_ = CurrentPosition();
        for (auto& entry : filters_) entry.filter->Pause();
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (state_ == State_Stopped) return S_OK;
        // As in Pause, the position must be read while the state still says running. Run later
        // continues from this value.
        position_ = CurrentPosition();
        // Renderers first, so that a streaming thread waiting in one of them comes back; then
        // the decoders, whose threads end.
        for (auto& entry : filters_)
            if (std::find(decoders_.begin(), decoders_.end(), entry.filter) == decoders_.end()) entry.filter->Stop();
        for (IBaseFilter* d : decoders_) d->Stop();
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
    // Takes the oldest code off the queue, waiting up to the timeout for one to arrive. Notify
    // does not keep the parameters of an event, so both are answered as 0.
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
    // Waits for the end of the run without taking anything from the queue, so the EC_COMPLETE it
    // waited for can still be read with GetEvent. The code is the one that ended the run, so S_OK
    // can also come with EC_ERRORABORT or EC_USERABORT. A graph that is paused or stopped is
    // refused at once.
    HRESULT WaitForCompletion(long timeoutMs, long* code) override
    {
        if (code == nullptr) return E_POINTER;
        std::unique_lock<std::mutex> guard(lock_);
        *code = 0;
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
        if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return completed_.load(); }))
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
    // Null: no clock, the graph runs as fast as it decodes.
    HRESULT SetSyncSource(IReferenceClock* clock) override
    {
        // Only the choice between a clock and none is kept; the graph goes on with its own clock_.
        // The filters hear of a change at the next Run, which passes them the clock or null.
        useClock_ = clock != nullptr;
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return E_POINTER;
        *clock = useClock_ ? clock_ : nullptr;
        if (*clock) (*clock)->AddRef();
        return S_OK;
    }

    // IMediaSeeking (100-ns units)
    HRESULT GetDuration(LONGLONG* duration) override
    {
        if (duration == nullptr) return E_POINTER;
        *duration = Duration();
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override
    {
        if (stop == nullptr) return E_POINTER;
        *stop = Stop_();
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override
    {
        if (current == nullptr) return E_POINTER;
        *current = CurrentPosition();
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override
    {
        // The stop is stored even when the current position is left alone, and in that case
        // nothing is flushed or sought.
        if ((stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && stop != nullptr) stopPosition_ = *stop;
        if ((currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning || current == nullptr) return S_OK;
        LONGLONG target = *current;
        // The offset counts from the current position: at 30,000,000 (3 s), an offset of
        // -50,000,000 gives -20,000,000, which the next line raises to 0.
        if ((currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_RelativePositioning) target += CurrentPosition();
        if (target < 0) target = 0;
        // Flush: renderers drop what waits, the decoders seek, then the stream goes on from there.
        std::vector<IPin*> inputs;
        // Collects the first input pin of each filter that is not a decoder. FirstPin gave a
        // reference to each, held until its EndFlush is done.
        for (auto& entry : filters_) {
            if (std::find(decoders_.begin(), decoders_.end(), entry.filter) != decoders_.end()) continue;
            if (IPin* in = FirstPin(entry.filter, PINDIR_INPUT, false)) inputs.push_back(in);
        }
        // The flush begins before the seek, so that a decoder's thread waiting in a renderer is
        // let go and cannot deliver old samples after the new position is set.
        for (IPin* in : inputs) in->BeginFlush();
        for (IBaseFilter* d : decoders_) DecoderSeek(d, target);
        for (IPin* in : inputs) {
            in->EndFlush();
            in->Release();
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            completed_ = false;
            position_ = target;
            if (state_ == State_Running) {
                renderersLeft_ = RendererCount();
                // Places the start so that the clock reads the target now: with the clock at 900
                // and a target of 200 the start is 700, and 50 units later the position is 250.
                startTime_ = useClock_ && clock_ ? Now() - target : 0;
            }
        }
        // The decoders' streaming threads start again, after the flush.
        if (state_ == State_Running)
            for (IBaseFilter* f : DownstreamFirst()) f->Run(startTime_);
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override
    {
        if (current) *current = CurrentPosition();
        if (stop) *stop = Stop_();
        return S_OK;
    }
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
    HRESULT GetRate(double* rate) override
    {
        if (rate == nullptr) return E_POINTER;
        *rate = 1.0;
        return S_OK;
    }

    // IBasicAudio
    HRESULT put_Volume(long volume) override
    {
        // DirectShow's volume scale in hundredths of a decibel: 0 is full volume and -10000 is
        // silence.
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        volume_ = volume;
        for (auto& entry : filters_) MixerAudioRendererSetVolume(entry.filter, volume);
        return S_OK;
    }
    HRESULT get_Volume(long* volume) override
    {
        if (volume == nullptr) return E_POINTER;
        *volume = volume_;
        return S_OK;
    }
    HRESULT put_Balance(long balance) override
    {
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        balance_ = balance;
        return S_OK;
    }
    HRESULT get_Balance(long* balance) override
    {
        if (balance == nullptr) return E_POINTER;
        *balance = balance_;
        return S_OK;
    }

    // IMediaEventSink: renderers report their end; an error ends the graph at once.
    HRESULT Notify(long code, LONG_PTR, LONG_PTR) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (code == EC_COMPLETE) {
            // Counts the renderers down: with two of them, the first EC_COMPLETE brings the count
            // from 2 to 1 and is not queued, and the second brings it to 0 and ends the run.
            // Further reports find the count at 0 and change nothing, so a run queues EC_COMPLETE
            // at most once.
            if (renderersLeft_ > 0 && --renderersLeft_ == 0 && !completed_) {
                completed_ = true;
                completionCode_ = EC_COMPLETE;
                events_.push_back(EC_COMPLETE);
            }
        } else {
            events_.push_back(code);
            // An abort ends the run without waiting for the other renderers. The first ending
            // wins: a later one does not replace completionCode_.
            if ((code == EC_ERRORABORT || code == EC_USERABORT) && !completed_) {
                completed_ = true;
                completionCode_ = code;
            }
        }
        // GetEvent and WaitForCompletion wait on the same condition for different things, so all
        // waiters are woken and each checks its own.
        changed_.notify_all();
        return S_OK;
    }

private:
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };

    // With a sound renderer in the graph, its clock times the graph, so that the pictures follow
    // the sound heard; otherwise (and under the tests' manual clock) the graph clock does.
    void UseAudioClock()
    {
        if (GraphClockOverridesSound()) return;
        for (auto& entry : filters_) {
            // An audio renderer that nothing is connected to gets no samples, so its clock is not
            // used to time the graph.
            IPin* in = FirstPin(entry.filter, PINDIR_INPUT, false);
            IPin* peer = nullptr;
            const bool connected = in && SUCCEEDED(in->ConnectedTo(&peer)) && peer;
            if (peer) peer->Release();
            if (in) in->Release();
            if (!connected) continue;
            if (IReferenceClock* audio = MixerAudioRendererClock(entry.filter)) {
                // Run and SetPositions read clock_ under this lock. The old clock is released
                // here, and the filters receive the new one at the next Run.
                std::lock_guard<std::mutex> guard(lock_);
                if (clock_) clock_->Release();
                clock_ = audio;
                return;
            }
        }
    }
    // Every filter but the decoders, then the decoders, whose streaming threads start delivering
    // as soon as they run.
    std::vector<IBaseFilter*> DownstreamFirst()
    {
        std::vector<IBaseFilter*> order;
        // Called with the lock held in Run and without it in SetPositions, so this must not take
        // the lock itself.
        for (auto& entry : filters_)
            if (std::find(decoders_.begin(), decoders_.end(), entry.filter) == decoders_.end()) order.push_back(entry.filter);
        for (IBaseFilter* d : decoders_) order.push_back(d);
        return order;
    }
    // The stream clock's time.
    REFERENCE_TIME Now()
    {
        REFERENCE_TIME now = 0;
        // Without a clock, or when it gives no time, the graph clock's own time stands in. Called
        // under the lock by Run and SetPositions, so it must not lock.
        if (clock_ == nullptr || FAILED(clock_->GetTime(&now))) return GraphClockNow();
        return now;
    }

    // Counts the filters that will report an end: those with a connected first input and no output
    // pin. An unconnected renderer is left out, since it would get no stream and its end would be
    // awaited forever. Runs under the caller's lock.
    int RendererCount()
    {
        int count = 0;
        for (auto& entry : filters_) {
            IPin* in = FirstPin(entry.filter, PINDIR_INPUT, false);
            IPin* outPin = FirstPin(entry.filter, PINDIR_OUTPUT, false);
            IPin* peer = nullptr;
            if (in && outPin == nullptr && SUCCEEDED(in->ConnectedTo(&peer)) && peer) ++count;
            if (peer) peer->Release();
            if (in) in->Release();
            if (outPin) outPin->Release();
        }
        return count;
    }
    // The longest of the decoders' durations, or 0 while the graph has no decoder.
    REFERENCE_TIME Duration()
    {
        REFERENCE_TIME longest = 0;
        for (IBaseFilter* d : decoders_) longest = std::max(longest, DecoderDuration(d));
        return longest;
    }
    REFERENCE_TIME Stop_() { return stopPosition_ >= 0 ? stopPosition_ : Duration(); }
    // Follows the clock while running, is held otherwise, and stands at the stop once the
    // renderers reported the end.
    REFERENCE_TIME CurrentPosition()
    {
        const REFERENCE_TIME stop = Stop_();
        if (completed_ && completionCode_ == EC_COMPLETE) return stop;
        // With a start time of 300 and the clock at 550, a running graph stands at 250. Without a
        // clock, the held position is answered until the run completes.
        REFERENCE_TIME p = position_;
        if (state_ == State_Running && useClock_ && clock_) p = Now() - startTime_;
        if (p < 0) p = 0;
        // A stop of 0 means that no length is known, so it does not limit the position.
        if (stop > 0 && p > stop) p = stop;
        return p;
    }

    // Disconnects both ends of each connection, because IPin's Disconnect clears only the pin it
    // is called on. The peer goes first, while this pin can still name it.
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
        // Every unconnected output that offers something; an output with nothing to offer (a
        // decoder's pin without its kind of stream) needs no renderer. A sound output nothing
        // takes is left unconnected when another output (the video) was rendered.
        std::vector<IPin*> outs;
        IEnumPins* pins = nullptr;
        if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return S_OK;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            IPin* peer = nullptr;
            const bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
            if (peer) peer->Release();
            // The pins are gathered before any is rendered, so that the enumeration is over when
            // rendering changes the connections. Each pin kept here holds its reference until its
            // turn in the loop below.
            if (d == PINDIR_OUTPUT && !connected && OffersTypes(pin)) outs.push_back(pin);
            else pin->Release();
        }
        pins->Release();
        HRESULT result = S_OK;
        int rendered = 0, failed = 0;
        for (IPin* out : outs) {
            const HRESULT r = RenderPin(out, depth + 1);
            out->Release();
            if (FAILED(r)) {
                ++failed;
                if (SUCCEEDED(result)) result = r;
            } else {
                ++rendered;
            }
        }
        // Video rendered and sound refused counts as success; when every output fails, the first
        // error is answered. A filter with no output to render leaves result at S_OK, which ends
        // the chain.
        if (failed > 0 && rendered > 0) return S_OK;
        return result;
    }

    // Connects the output to the filter's first free input, then renders everything behind that
    // filter. A connection alone is not enough: if nothing behind it can be rendered, it is undone
    // and the caller can try the next filter.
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

    // Tries filters in order until one takes the pin and its whole chain renders. It recurses
    // through TryFilter and RenderOutputs, which adds 1 to the depth for each filter passed.
    HRESULT RenderPin(IPin* out, int depth)
    {
        // Ends a search that would keep inserting filters, such as one decoder behind another.
        // Depths 0 to 16 are tried and 17 is refused.
        if (depth > 16) return VFW_E_CANNOT_RENDER;
        IPin* peer = nullptr;
        if (SUCCEEDED(out->ConnectedTo(&peer)) && peer) {
            peer->Release();
            return VFW_E_ALREADY_CONNECTED;
        }
        IBaseFilter* owner = OwnerOf(out);
        // 1. The graph's own filters.
        std::vector<IBaseFilter*> candidates;
        // A copy, because the recursion may add filters to filters_ or remove them, which would
        // break a loop over the vector itself. The pin's own filter is left out so that it is not
        // connected to itself.
        for (auto& entry : filters_)
            if (entry.filter != owner) candidates.push_back(entry.filter);
        for (IBaseFilter* f : candidates)
            if (SUCCEEDED(TryFilter(out, f, depth))) return S_OK;
        // 2. The layer's decoder, 3. an audio renderer.
        for (int kind = 0; kind < 2; ++kind) {
            // A movie's sound plays on the mixer; other graphs' sound (MP3 conversion) is taken
            // by the discarding renderer, which their owners replace.
            IBaseFilter* f = kind == 0 ? CreateDecoderFilter() : renderingFile_ ? CreateMixerAudioRenderer() : CreateAudioRenderer();
            AddFilter(f, kind == 0 ? u"Decoder" : u"Audio Renderer");
            f->Release();
            if (SUCCEEDED(TryFilter(out, f, depth))) {
                // Listed only once its whole chain has rendered, so a decoder that failed is not
                // sought or asked for its duration.
                if (kind == 0) decoders_.push_back(f);
                return S_OK;
            }
            RemoveFilter(f);
        }
        return VFW_E_CANNOT_RENDER;
    }

    // Starts at 1 for the creator, which CreateFilterGraph gives back after its query.
    std::atomic<ULONG> refs_{1};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> filters_;
    std::vector<IBaseFilter*> decoders_;  // in filters_; started last, stopped first
    // Atomic because GetState and the position queries read it without the lock.
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IReferenceClock* clock_ = nullptr;
    bool useClock_ = true;
    // The clock time at which the stream stood at 0. The current position is the clock minus this
    // value.
    std::atomic<REFERENCE_TIME> startTime_{0};
    std::atomic<REFERENCE_TIME> position_{0};
    // In 100-ns units; -1 means that no stop was set and the duration serves as the stop.
    REFERENCE_TIME stopPosition_ = -1;
    long volume_ = 0, balance_ = 0;
    bool renderingFile_ = false;
    // Renderers whose end is still awaited in this run; changed under lock_.
    int renderersLeft_ = 0;
    // Read without the lock by the position queries.
    std::atomic<bool> completed_{false};
    std::atomic<long> completionCode_{0};
    std::deque<long> events_;
};

} // namespace

HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** object)
{
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    FilterGraph* graph = new FilterGraph();
    // The query takes the caller's reference and the release below drops the creator's. When the
    // interface is not supported, that release is the last one and destroys the graph.
    const HRESULT result = graph->QueryInterface(iid, object);
    graph->Release();
    return result;
}

} // namespace platform::dshow

// Makes the next AddFilter with a filter fail with E_FAIL, whichever graph it is called on. A call
// with a null filter returns earlier and does not use it up.
void PlatformTest::FailNextAddFilter() { platform::dshow::g_failNextAddFilter = true; }
