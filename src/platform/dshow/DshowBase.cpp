// DirectShow building blocks: media types, samples, the allocator, enumerators, pins and filters.
#include "dshow/DshowBase.h"

#include "PlatformTest.h"

#include <cstring>

namespace platform::dshow {

namespace {

// What an enumerator holds: interfaces referenced, media types as copies; what it hands out: a new
// reference, a new copy.
template <class T>
T* Keep(T* item)
{
    item->AddRef();
    return item;
}
AM_MEDIA_TYPE* Keep(AM_MEDIA_TYPE* type) { return CreateMediaType(type); }
template <class T>
void Drop(T* item)
{
    item->Release();
}
void Drop(AM_MEDIA_TYPE* type) { DeleteMediaType(type); }

// An enumerator over pins, filters or media types.
template <class Enum, class Item>
class ItemEnumerator final : public Enum {
public:
    // Takes a snapshot: the items are kept here one by one, so the caller's list may change or
    // vanish afterwards. The iid is the one interface answered to besides IUnknown.
    ItemEnumerator(const IID& iid, const std::vector<Item*>& items) : iid_(iid)
    {
        for (Item* item : items) items_.push_back(Keep(item));
    }
    ~ItemEnumerator()
    {
        for (Item* item : items_) Drop(item);
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, iid_)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Copies out up to count items and moves on. With three items and two already read, Next(2)
    // stores one, sets fetched to 1 and returns S_FALSE; asking for zero returns S_OK.
    HRESULT Next(ULONG count, Item** out, ULONG* fetched) override
    {
        if (out == nullptr) return E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n) out[n] = Keep(items_[next_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position may run past the end; Next then finds nothing to hand out. With three items
        // at position 1, Skip(2) lands on 3 and returns S_OK, while Skip(3) lands on 4 and returns
        // S_FALSE.
        next_ += count;
        return next_ <= items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** copy) override
    {
        if (copy == nullptr) return E_POINTER;
        // The constructor keeps the items again, so the copy has its own references or media types
        // and can outlive this enumerator. It carries on from the same position.
        auto* c = new ItemEnumerator(iid_, items_);
        c->next_ = next_;
        *copy = c;
        return S_OK;
    }

private:
    // Starts at one: that reference belongs to whoever receives the new enumerator.
    std::atomic<ULONG> refs_{1};
    IID iid_;
    std::vector<Item*> items_;
    size_t next_ = 0;
};

} // namespace

// The pointers passed in are borrowed: the enumerator takes its own references, and the caller's
// stay the caller's.
IEnumPins* NewPinEnumerator(std::vector<IPin*> pins) { return new ItemEnumerator<IEnumPins, IPin>(IID_IEnumPins, pins); }
IEnumFilters* NewFilterEnumerator(std::vector<IBaseFilter*> filters)
{
    return new ItemEnumerator<IEnumFilters, IBaseFilter>(IID_IEnumFilters, filters);
}

// ---- Media types -------------------------------------------------------------------------------

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src)
{
    *dst = *src;
    // The struct copy has just made dst share the source's format block. Clearing the pointer
    // first means a failed allocation can't leave two types that would both free the same block.
    dst->pbFormat = nullptr;
    if (src->cbFormat != 0 && src->pbFormat != nullptr) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (dst->pbFormat == nullptr) {
            dst->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A size without a block, or a block without a size, becomes no format at all, so cbFormat
        // and pbFormat agree in the copy.
        dst->cbFormat = 0;
    }
    // Balanced by the Release in FreeMediaType. It comes last, so a copy that failed above has
    // taken no reference.
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

// Frees what the type refers to, not the struct itself. Both pointers end up null, so a second
// call does nothing more; the GUIDs and other fields keep their values.
void FreeMediaType(AM_MEDIA_TYPE* type)
{
    CoTaskMemFree(type->pbFormat);
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    if (type->pUnk) type->pUnk->Release();
    type->pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src)
{
    AM_MEDIA_TYPE* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    if (FAILED(CopyMediaType(type, src))) {
        // Frees the bare struct instead of calling DeleteMediaType: the failed copy holds pUnk
        // without a reference, and releasing it would drop one that belongs to the source.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr) return;
    FreeMediaType(type);
    CoTaskMemFree(type);
}

// Overwrites the type without freeing it, so it must not own a format block or pUnk on entry. The
// new block is the type's own and goes with FreeMediaType.
void MakePcmType(AM_MEDIA_TYPE* type, const WAVEFORMATEX& format)
{
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = TRUE;
    // For PCM one sample is a whole block across the channels: 16-bit stereo has an nBlockAlign of
    // 4.
    type->lSampleSize = format.nBlockAlign;
    type->formattype = FORMAT_WaveFormatEx;
    type->cbFormat = sizeof(WAVEFORMATEX);
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (type->pbFormat == nullptr) {
        // Keeps the size in step with the missing block, so CopyMediaType and FreeMediaType can
        // still handle the type.
        type->cbFormat = 0;
        return;
    }
    std::memcpy(type->pbFormat, &format, sizeof format);
}

// ---- Samples and the allocator -----------------------------------------------------------------

Sample::Sample(long size) : data_(new BYTE[size > 0 ? size : 1]), size_(size) {}
Sample::~Sample() { delete[] data_; }

HRESULT Sample::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMediaSample)) {
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Sample::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Sample::GetPointer(BYTE** buffer)
{
    if (buffer == nullptr) return E_POINTER;
    *buffer = data_;
    return S_OK;
}

HRESULT Sample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!timed_) return VFW_E_WRONG_STATE;
    if (start) *start = start_;
    if (end) *end = end_;
    return S_OK;
}

HRESULT Sample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // A null start marks the sample as untimed, and GetTime then fails with VFW_E_WRONG_STATE.
    timed_ = start != nullptr;
    if (start) start_ = *start;
    if (end) end_ = *end;
    return S_OK;
}

HRESULT Sample::SetActualDataLength(long length)
{
    // The length may be anything from zero to the size asked for at construction, so a reader that
    // trusts it stays inside the buffer.
    if (length < 0 || length > size_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT Sample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    // S_FALSE with a null type is DirectShow's way of saying the format hasn't changed since the
    // pins connected.
    return S_FALSE;
}

HRESULT Allocator::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMemAllocator)) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Allocator::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Allocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (request == nullptr || actual == nullptr) return E_POINTER;
    // The buffer size is fixed while committed, because GetBuffer reads it for each sample it
    // makes. Decommit first to change it.
    if (committed_) return VFW_E_WRONG_STATE;
    // The upper bound is 64 << 20, or 67,108,864 bytes; exactly that size is still accepted.
    if (request->cbBuffer <= 0 || request->cbBuffer > (64 << 20)) return E_INVALIDARG;
    properties_ = *request;
    // A request for zero or fewer buffers is raised to one, and the caller sees the adjusted
    // figure in actual.
    if (properties_.cBuffers < 1) properties_.cBuffers = 1;
    *actual = properties_;
    return S_OK;
}

HRESULT Allocator::GetProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (properties == nullptr) return E_POINTER;
    *properties = properties_;
    return S_OK;
}

// Reserves no memory; it just lets GetBuffer hand out samples until Decommit.
HRESULT Allocator::Commit()
{
    committed_ = true;
    return S_OK;
}

HRESULT Allocator::Decommit()
{
    committed_ = false;
    return S_OK;
}

// Makes a fresh sample on each call instead of drawing on a pool, so it doesn't wait for one to
// come back and cBuffers sets no limit. Each sample owns its buffer, so those already handed out
// survive Decommit.
HRESULT Allocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD)
{
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    if (!committed_) return VFW_E_NOT_COMMITTED;
    *sample = new Sample(properties_.cbBuffer);
    return S_OK;
}

// ---- Pins ---------------------------------------------------------------------------------------

Pin::Pin(Filter* filter, PIN_DIRECTION direction, std::u16string name) : filter_(filter), direction_(direction), name_(std::move(name))
{
}

// Runs when the owning filter is destroyed, since a pin has no count of its own. The references
// dropped here are those still held from a connection that was not taken down by Disconnect.
Pin::~Pin()
{
    if (peer_) peer_->Release();
    if (peerInput_) peerInput_->Release();
    FreeMediaType(&type_);
    for (AM_MEDIA_TYPE& t : Offered) FreeMediaType(&t);
}

HRESULT Pin::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPin)) {
        *object = static_cast<IPin*>(this);
    } else if (IsEqualGUID(iid, IID_IMemInputPin) && direction_ == PINDIR_INPUT) {
        *object = static_cast<IMemInputPin*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// References to a pin are counted on its filter, so holding any pin keeps the whole filter and its
// other pins alive. Two connected filters therefore hold each other until their pins are
// disconnected.
ULONG Pin::AddRef() { return filter_->AddRef(); }
ULONG Pin::Release() { return filter_->Release(); }

HRESULT Pin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type)
{
    if (receiver == nullptr) return E_POINTER;
    if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
    // Held through the whole negotiation, including the receiver's ReceiveConnection, which takes
    // its own filter's lock. The two pins must therefore belong to different filters, and neither
    // Accepts nor the receiver's OnConnected may call back into something that takes this lock.
    std::lock_guard<std::mutex> guard(filter_->LockOf());
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    // The type asked for, else each offered type in turn, else each type the receiver offers.
    std::vector<const AM_MEDIA_TYPE*> candidates;
    if (type) candidates.push_back(type);
    else
        for (const AM_MEDIA_TYPE& t : Offered) candidates.push_back(&t);
    for (const AM_MEDIA_TYPE* t : candidates) {
        if (Accepts && !Accepts(t)) continue;
        // The receiver has already recorded its side of the connection when this returns S_OK;
        // this pin records its own just below. After a refusal the next candidate is tried.
        if (receiver->ReceiveConnection(this, t) != S_OK) continue;
        peer_ = receiver;
        peer_->AddRef();
        // Comes with a reference of its own beside the one in peer_; Disconnect gives back both.
        receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&peerInput_));
        CopyMediaType(&type_, t);
        return S_OK;
    }
    return candidates.empty() ? VFW_E_NO_ACCEPTABLE_TYPES : VFW_E_NO_ACCEPTABLE_TYPES;
}

// The receiving half of Connect. The connection is recorded first, so the filter's OnConnected can
// already look at the pin's peer and type, and the filter can still refuse by returning a failure.
HRESULT Pin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (connector == nullptr || type == nullptr) return E_POINTER;
    if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
    {
        std::lock_guard<std::mutex> guard(filter_->LockOf());
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        if (Accepts && !Accepts(type)) return VFW_E_TYPE_NOT_ACCEPTED;
        peer_ = connector;
        peer_->AddRef();
        CopyMediaType(&type_, type);
    }
    // Called with the lock released, so the hook may use pin methods that take it; the Disconnect
    // below needs it too.
    const HRESULT result = filter_->OnConnected(this);
    if (FAILED(result)) {
        // Undoes the recording above. It also calls OnDisconnected, so a filter that refused in
        // OnConnected must expect that call as well.
        Disconnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

// Clears this pin's side alone; the peer keeps its reference and type until its own Disconnect. A
// pin that isn't connected returns S_FALSE.
HRESULT Pin::Disconnect()
{
    IPin* peer = nullptr;
    IMemInputPin* input = nullptr;
    {
        std::lock_guard<std::mutex> guard(filter_->LockOf());
        if (peer_ == nullptr) return S_FALSE;
        // The pointers are moved out under the lock and released after it: a release may destroy
        // the peer's filter, and the hook may want the lock. Deliver finds no peer from here on.
        peer = peer_;
        input = peerInput_;
        peer_ = nullptr;
        peerInput_ = nullptr;
        FreeMediaType(&type_);
        // FreeMediaType leaves the GUIDs and sizes in place, so the rest of the old type is wiped
        // here.
        type_ = AM_MEDIA_TYPE{};
    }
    if (direction_ == PINDIR_INPUT) filter_->OnDisconnected(this);
    peer->Release();
    if (input) input->Release();
    return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(filter_->LockOf());
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    // Taken while the lock is still held, so Disconnect can't release the peer between reading it
    // and referencing it.
    peer_->AddRef();
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(filter_->LockOf());
    if (peer_ == nullptr) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets a copy with its own format block and must free it.
    return CopyMediaType(type, &type_);
}

HRESULT Pin::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter_;
    // The caller owns this reference and must release pFilter, as FindPin does.
    filter_->AddRef();
    info->dir = direction_;
    // Cut to leave room for the terminator: MAX_PIN_NAME is 128, so a 200-character name is
    // returned as its first 127.
    const size_t n = name_.size() < MAX_PIN_NAME - 1 ? name_.size() : MAX_PIN_NAME - 1;
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* direction)
{
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// A pin's id is its name, which is what FindPin matches. The caller frees the string with
// CoTaskMemFree.
HRESULT Pin::QueryId(LPWSTR* id)
{
    if (id == nullptr) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), (name_.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

HRESULT Pin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) return E_POINTER;
    return !Accepts || Accepts(type) ? S_OK : S_FALSE;
}

HRESULT Pin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (types == nullptr) return E_POINTER;
    std::vector<AM_MEDIA_TYPE*> offered;
    // These pointers into Offered need to last only until the enumerator's constructor has copied
    // the types.
    for (AM_MEDIA_TYPE& t : Offered) offered.push_back(&t);
    *types = new ItemEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE>(IID_IEnumMediaTypes, offered);
    return S_OK;
}

HRESULT Pin::EndOfStream()
{
    if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
    return filter_->OnEndOfStream(this);
}

HRESULT Pin::BeginFlush()
{
    if (direction_ == PINDIR_INPUT) filter_->OnBeginFlush(this);
    return S_OK;
}

HRESULT Pin::EndFlush()
{
    if (direction_ == PINDIR_INPUT) filter_->OnEndFlush(this);
    return S_OK;
}

HRESULT Pin::GetAllocator(IMemAllocator** allocator)
{
    if (allocator == nullptr) return E_POINTER;
    *allocator = new Allocator();
    return S_OK;
}

HRESULT Pin::Receive(IMediaSample* sample)
{
    if (sample == nullptr) return E_POINTER;
    // Paused filters do take samples, so data can be queued before Run; only a stopped one refuses
    // them.
    if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
    return filter_->OnReceive(this, sample);
}

HRESULT Pin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    long n = 0;
    HRESULT result = S_OK;
    // Stops at the first result other than S_OK. S_FALSE counts too, which is how a receiver says
    // it wants no more data.
    for (; n < count && result == S_OK; ++n) result = Receive(samples[n]);
    if (processed) *processed = n;
    return result;
}

HRESULT Pin::Deliver(IMediaSample* sample)
{
    IMemInputPin* input = nullptr;
    {
        std::lock_guard<std::mutex> guard(filter_->LockOf());
        input = peerInput_;
        // The extra reference keeps the receiver alive if Disconnect runs during the call. Receive
        // itself happens outside the lock, because it may block and would otherwise hold up
        // everything else that needs the filter's lock.
        if (input) input->AddRef();
    }
    if (input == nullptr) return VFW_E_NOT_CONNECTED;
    const HRESULT result = input->Receive(sample);
    input->Release();
    return result;
}

// Follows the same pattern as Deliver, but through IPin, where EndOfStream lives.
HRESULT Pin::DeliverEndOfStream()
{
    IPin* peer = nullptr;
    {
        std::lock_guard<std::mutex> guard(filter_->LockOf());
        peer = peer_;
        if (peer) peer->AddRef();
    }
    if (peer == nullptr) return VFW_E_NOT_CONNECTED;
    const HRESULT result = peer->EndOfStream();
    peer->Release();
    return result;
}

// ---- Filters -------------------------------------------------------------------------------------

std::atomic<long> g_liveFilters{0};

Filter::Filter(const CLSID& classId) : classId_(classId) { ++g_liveFilters; }

Filter::~Filter()
{
    --g_liveFilters;
    if (clock_) clock_->Release();
    // Deleted, not released: a pin's Release would come back to this filter's count, which has
    // already reached zero.
    for (Pin* pin : pins_) delete pin;
}

HRESULT Filter::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPersist) || IsEqualGUID(iid, IID_IMediaFilter) ||
        IsEqualGUID(iid, IID_IBaseFilter)) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Filter::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Filter::GetClassID(CLSID* classId)
{
    if (classId == nullptr) return E_POINTER;
    *classId = classId_;
    return S_OK;
}

HRESULT Filter::Stop()
{
    // Set before the hook runs, so Receive already turns new samples away while OnStop winds
    // things down.
    state_ = State_Stopped;
    OnStop();
    return S_OK;
}

HRESULT Filter::Pause()
{
    state_ = State_Paused;
    OnPause();
    return S_OK;
}

HRESULT Filter::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // can't destroy it in between.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

// Returns a reference the caller must release, or null when no clock is set. GetSyncSource passes
// it straight on.
IReferenceClock* Filter::Clock()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (clock_) clock_->AddRef();
    return clock_;
}

HRESULT Filter::Run(REFERENCE_TIME start)
{
    // Stored before the state changes, so OnRun and anything that sees the running state find this
    // run's start time.
    start_ = start;
    state_ = State_Running;
    OnRun();
    return S_OK;
}

// The timeout is ignored: state changes take effect at once, so there is no transition to wait
// for.
HRESULT Filter::GetState(DWORD, FILTER_STATE* state)
{
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT Filter::GetSyncSource(IReferenceClock** clock)
{
    if (clock == nullptr) return E_POINTER;
    *clock = Clock();
    return S_OK;
}

HRESULT Filter::EnumPins(IEnumPins** pins)
{
    if (pins == nullptr) return E_POINTER;
    std::vector<IPin*> list(pins_.begin(), pins_.end());
    *pins = NewPinEnumerator(std::move(list));
    return S_OK;
}

HRESULT Filter::FindPin(LPCWSTR id, IPin** pin)
{
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    for (Pin* p : pins_) {
        PIN_INFO info;
        p->QueryPinInfo(&info);
        // QueryPinInfo referenced the filter for its caller; just the name is wanted here, so that
        // reference goes back at once.
        info.pFilter->Release();
        if (std::u16string(info.achName) == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_CONNECTED;
}

HRESULT Filter::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    const size_t n = name_.size() < MAX_FILTER_NAME - 1 ? name_.size() : MAX_FILTER_NAME - 1;
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    info->pGraph = graph_;
    // The filter holds no reference to its graph, but the caller of QueryFilterInfo must get one.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    // Not referenced, because the graph holds its filters and a counted pointer back would keep
    // both alive. The graph must therefore join the filter to null before it goes away.
    graph_ = graph;
    sink_ = nullptr;
    if (graph != nullptr && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_))) && sink_)
        sink_->Release();  // kept without a reference, as the graph itself is
    else
        sink_ = nullptr;
    name_ = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

// Outside a graph, or in one without an event sink, the event is simply dropped.
void Filter::Notify(long code)
{
    // Through the sink taken at joining: the streaming thread never holds a reference to the
    // graph, so the graph's last release (which stops this thread and waits for it) is always
    // the program's.
    if (sink_ != nullptr) sink_->Notify(code, 0, 0);
}

// The filter owns the pin and deletes it in its destructor, so the returned pointer is borrowed
// and must not be deleted. EnumPins lists pins in the order they were added.
Pin* Filter::AddPin(PIN_DIRECTION direction, std::u16string name)
{
    Pin* pin = new Pin(this, direction, std::move(name));
    pins_.push_back(pin);
    return pin;
}

} // namespace platform::dshow

// Counts filters constructed and not yet destroyed, across all graphs; a filter still held through
// one of its pins is included.
long PlatformTest::LiveFilterCount() { return platform::dshow::g_liveFilters.load(); }
