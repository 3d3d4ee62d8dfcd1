// The library's DirectShow filters: the memory stream and its reader, the sample grabber, and the
// small base they share (filter with pins, enumerators, media types).
#include "movie/VqMovieFilterWin.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "memory/VqMemory.h"
#include "system/VqSystemWinFunctions.h"

namespace ViRez {

// ---- Media types --------------------------------------------------------------------------------

D_CMediaType::D_CMediaType() : AM_MEDIA_TYPE{} {}
D_CMediaType::~D_CMediaType() { Clear(); }

// Frees the format block and the reference on pUnk, then zeroes the fields. A second Clear, or the
// destructor after a Clear, therefore finds null pointers and frees nothing twice.
void D_CMediaType::Clear()
{
    CoTaskMemFree(pbFormat);
    if (pUnk) pUnk->Release();
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
}

// Deep copy: this object gets its own format block and its own reference on pUnk, so the source
// may be freed afterwards.
HRESULT D_CMediaType::Set(const AM_MEDIA_TYPE& type)
{
    // Without this test a self-assignment would free the format block in Clear and then copy from
    // the freed memory.
    if (&type == this) return S_OK;
    Clear();
    static_cast<AM_MEDIA_TYPE&>(*this) = type;
    // The assignment above copied the source's pointer. It is dropped before the new block is
    // asked for, so Clear cannot free a format block that belongs to the source.
    pbFormat = nullptr;
    cbFormat = 0;
    if (type.cbFormat != 0 && type.pbFormat != nullptr) {
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.cbFormat));
        if (pbFormat == nullptr) return E_OUTOFMEMORY;
        std::memcpy(pbFormat, type.pbFormat, type.cbFormat);
        cbFormat = type.cbFormat;
    }
    if (pUnk) pUnk->AddRef();
    return S_OK;
}

// The n-th allocation (1 = the next) of a filter object fails; 0 never (set by the test hook).
std::atomic<int> g_StrmBaseFilterFailAllocationAt{0};

namespace {

// A zero-filled block of the tracked allocator for a filter object, or null.
void* AllocFilterBlock(size_t size)
{
    // The loop takes one step off the counter atomically and leaves failAt at the value before the
    // step. With the counter at 2, the first call swaps 2 for 1 and allocates; the second swaps 1
    // for 0 and returns null. At 0 the loop is not entered, and a failed exchange reloads failAt
    // and tries again.
    int failAt = g_StrmBaseFilterFailAllocationAt.load();
    while (failAt > 0 && !g_StrmBaseFilterFailAllocationAt.compare_exchange_weak(failAt, failAt - 1)) {
    }
    if (failAt == 1) return nullptr;
    return VQ_ALLOC_ZEROED(size);
}

// Makes a filter object in its own block: null when the block, or memory its constructor asks
// for, cannot be had. No exception leaves.
template <class T, class... Arguments> T* NewFilterObject(Arguments&&... arguments) noexcept
{
    // The nothrow new covers the object's own block. The try covers what the constructor allocates
    // with the throwing new, such as pins, names and vector storage.
    try {
        return new (std::nothrow) T(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the block went back through the matching operator delete
    }
}

// The class-level allocation of the filter objects: zero-filled tracked blocks.
#define VQ_FILTER_OBJECT_ALLOCATION                                                                           \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocFilterBlock(size); } \
    static void operator delete(void* block) noexcept { Memory_Free(block); }                                 \
    static void operator delete(void* block, const std::nothrow_t&) noexcept { Memory_Free(block); }

// Copies a type into COM task memory, as an enumerator's caller expects to free the structure and
// its format block with CoTaskMemFree. Returns null when the structure itself cannot be had.
AM_MEDIA_TYPE* NewMediaType(const AM_MEDIA_TYPE& type)
{
    AM_MEDIA_TYPE* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr) return nullptr;
    *copy = type;
    // Reset first, so that a format block that cannot be allocated leaves a copy with a null
    // pointer and size 0, and not a pointer to the source's block.
    copy->pbFormat = nullptr;
    copy->cbFormat = 0;
    if (type.cbFormat && type.pbFormat) {
        copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.cbFormat));
        if (copy->pbFormat) {
            std::memcpy(copy->pbFormat, type.pbFormat, type.cbFormat);
            copy->cbFormat = type.cbFormat;
        }
    }
    if (copy->pUnk) copy->pUnk->AddRef();
    return copy;
}

// ---- A small COM base ----------------------------------------------------------------------------

template <class Enum, class Item> class Enumerator final : public Enum {
public:
    // Serves both pins and media types. The items are held as plain pointers; the overload of Hand
    // for the item type makes what the caller receives its own, a counted pin or a copied type.
    // The count starts at 1, which is the reference of whoever asked for the enumerator.
    Enumerator(const IID& iid, std::vector<Item> items) : iid_(iid), items_(std::move(items)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, iid_)) return E_NOINTERFACE;
        *object = this;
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
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (out == nullptr) return E_POINTER;
        ULONG n = 0;
        // Stops at the count or at the end of the list. With two items left and a count of 3, two
        // are handed out, fetched is 2 and the result is S_FALSE.
        for (; n < count && next_ < items_.size(); ++n) out[n] = Hand(items_[next_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position may move past the end. Next compares it with the size and then hands out
        // nothing, until Reset.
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
        // The clone has a reference count of its own and starts at the same position, then moves
        // independently.
        auto* c = new Enumerator(iid_, items_);
        c->next_ = next_;
        *copy = c;
        return S_OK;
    }

private:
    static IPin* Hand(IPin* pin)
    {
        pin->AddRef();
        return pin;
    }
    static AM_MEDIA_TYPE* Hand(AM_MEDIA_TYPE* type) { return NewMediaType(*type); }
    std::atomic<ULONG> refs_{1};
    IID iid_;
    std::vector<Item> items_;
    size_t next_ = 0;
};

class BaseFilter;

// A pin whose references are its filter's.
class BasePin : public IPin {
public:
    BasePin(IBaseFilter* filter, PIN_DIRECTION direction, const char16_t* name)
        : filter_(filter), direction_(direction), name_(name)
    {}
    virtual ~BasePin()
    {
        // A pin that is still connected when its filter dies gives back the reference SetPeer
        // took.
        if (peer_) peer_->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // Output side of a connection. The candidates are the caller's type, or else what the pin
    // offers, tried in order; the first one that both Accept and the receiver's ReceiveConnection
    // take becomes the connection's type. A pin that offers nothing can only be connected with an
    // explicit type.
    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override
    {
        if (receiver == nullptr) return E_POINTER;
        if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        std::vector<const AM_MEDIA_TYPE*> candidates;
        if (type) candidates.push_back(type);
        else Offered(&candidates);
        for (const AM_MEDIA_TYPE* t : candidates) {
            // The receiver records its side inside ReceiveConnection, so this pin stores its peer
            // only after that call has returned S_OK.
            if (!Accept(t) || receiver->ReceiveConnection(this, t) != S_OK) continue;
            SetPeer(receiver, *t);
            return S_OK;
        }
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
    {
        if (connector == nullptr || type == nullptr) return E_POINTER;
        if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        // Accept judges the type and CompleteConnect lets the filter set itself up for it. Both
        // come before SetPeer, so a refusal at either step leaves the pin unconnected and free for
        // another candidate.
        if (!Accept(type) || FAILED(CompleteConnect(type))) return VFW_E_TYPE_NOT_ACCEPTED;
        SetPeer(connector, *type);
        return S_OK;
    }
    // Ends this pin's side only: the peer is released but not told, so whoever breaks a connection
    // must call Disconnect on both pins. S_FALSE means there was nothing to end.
    HRESULT Disconnect() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (peer_ == nullptr) return S_FALSE;
        peer_->Release();
        peer_ = nullptr;
        type_.Clear();
        return S_OK;
    }
    HRESULT ConnectedTo(IPin** pin) override
    {
        if (pin == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        *pin = peer_;
        if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
        // The caller gets a reference of its own and must release it.
        peer_->AddRef();
        return S_OK;
    }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override
    {
        if (type == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> guard(lock_);
        *type = AM_MEDIA_TYPE{};
        if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
        // The deep copy is made in a local object and then handed over by plain structure
        // assignment, which moves the format block and the pUnk reference to the caller.
        D_CMediaType copy;
        copy.Set(type_);
        *type = copy;
        // Emptied without Clear: the caller now owns the block, and the local's destructor would
        // otherwise free it.
        static_cast<AM_MEDIA_TYPE&>(copy) = AM_MEDIA_TYPE{};
        return S_OK;
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        if (direction == nullptr) return E_POINTER;
        *direction = direction_;
        return S_OK;
    }
    HRESULT QueryId(LPWSTR* id) override
    {
        if (id == nullptr) return E_POINTER;
        // Room for the terminating zero is included: "Input" takes 6 units, 12 bytes. The caller
        // frees the string with CoTaskMemFree.
        const size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (*id == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*id, name_.c_str(), bytes);
        return S_OK;
    }
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override
    {
        if (type == nullptr) return E_POINTER;
        return Accept(type) ? S_OK : S_FALSE;
    }
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override
    {
        if (types == nullptr) return E_POINTER;
        std::vector<const AM_MEDIA_TYPE*> offered;
        // The list holds pointers to the offered types themselves; a caller gets its own copy of
        // each when it calls Next on the enumerator.
        Offered(&offered);
        std::vector<AM_MEDIA_TYPE*> list;
        for (const AM_MEDIA_TYPE* t : offered) list.push_back(const_cast<AM_MEDIA_TYPE*>(t));
        *types = new Enumerator<IEnumMediaTypes, AM_MEDIA_TYPE*>(IID_IEnumMediaTypes, std::move(list));
        return S_OK;
    }
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // Returns the connected pin with a reference added, or null. Taking the reference under the
    // lock keeps the peer alive for the caller even when Disconnect runs at the same time; the
    // caller releases it.
    IPin* Peer()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (peer_) peer_->AddRef();
        return peer_;
    }
    const D_CMediaType& Type() const { return type_; }

protected:
    virtual bool Accept(const AM_MEDIA_TYPE*) { return true; }
    // An accepted input type, before the connection is made: a failure refuses it.
    virtual HRESULT CompleteConnect(const AM_MEDIA_TYPE*) { return S_OK; }
    // Offers nothing by default, so Connect without a type on such a pin ends in
    // VFW_E_NO_ACCEPTABLE_TYPES.
    virtual void Offered(std::vector<const AM_MEDIA_TYPE*>*) {}
    // The connection's type after a format change.
    void SetType(const AM_MEDIA_TYPE& type)
    {
        std::lock_guard<std::mutex> guard(lock_);
        type_.Set(type);
    }
    // Held without a reference: the filter owns its pins, and a counted pointer back would keep
    // the filter alive for good.
    IBaseFilter* filter_;

private:
    void SetPeer(IPin* peer, const AM_MEDIA_TYPE& type)
    {
        std::lock_guard<std::mutex> guard(lock_);
        peer_ = peer;
        // This reference lasts until Disconnect or the pin's destructor.
        peer_->AddRef();
        type_.Set(type);
    }
    PIN_DIRECTION direction_;
    std::u16string name_;
    // Held while peer_ and type_ are written. It is not recursive, so code that holds it must not
    // call Peer, SetType or another member that locks.
    std::mutex lock_;
    IPin* peer_ = nullptr;
    D_CMediaType type_;
};

// Base of the reader and the grabber. It keeps one reference count for the filter and its pins
// together, a run state without any transition work, and the pin list that derived constructors
// fill through pins_.
class BaseFilter : public IBaseFilter {
public:
    // Declares only the nothrow form of new, which hides the global ones: a plain new of a filter
    // class does not compile, and creation goes through NewFilterObject. The pins and enumerators
    // do not have this and use the ordinary heap.
    VQ_FILTER_OBJECT_ALLOCATION
    explicit BaseFilter(const CLSID& classId) : classId_(classId) {}
    virtual ~BaseFilter()
    {
        // The pins have no lifetime of their own. This runs when the last reference is gone,
        // whether it was taken on the filter or on one of its pins.
        for (BasePin* pin : pins_) delete pin;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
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
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetClassID(CLSID* classId) override
    {
        if (classId == nullptr) return E_POINTER;
        *classId = classId_;
        return S_OK;
    }
    HRESULT Stop() override
    {
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT Pause() override
    {
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Run(REFERENCE_TIME) override
    {
        state_ = State_Running;
        return S_OK;
    }
    // The timeout is not needed, as Stop, Pause and Run take effect before they return and no
    // transition is ever pending.
    HRESULT GetState(DWORD, FILTER_STATE* state) override
    {
        if (state == nullptr) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    // The clock is not kept: these filters pass data on without timing it, and GetSyncSource
    // reports null.
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }
    HRESULT EnumPins(IEnumPins** pins) override
    {
        if (pins == nullptr) return E_POINTER;
        std::vector<IPin*> list(pins_.begin(), pins_.end());
        *pins = new Enumerator<IEnumPins, IPin*>(IID_IEnumPins, std::move(list));
        return S_OK;
    }
    HRESULT FindPin(LPCWSTR, IPin** pin) override
    {
        if (pin) *pin = nullptr;
        return E_NOTIMPL;
    }
    HRESULT QueryFilterInfo(FILTER_INFO* info) override
    {
        if (info == nullptr) return E_POINTER;
        // A longer name is cut so that the terminating zero still fits in the fixed array.
        const size_t n = name_.size() < MAX_FILTER_NAME - 1 ? name_.size() : MAX_FILTER_NAME - 1;
        std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
        info->achName[n] = 0;
        info->pGraph = graph_;
        // pGraph is handed out with a reference, which the caller must release.
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        // Kept without a reference, since the graph holds its filters and a counted pointer back
        // would form a cycle. A null graph means that the filter leaves.
        graph_ = graph;
        name_ = name ? name : u"";
        return S_OK;
    }
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    FILTER_STATE State() const { return state_; }

protected:
    std::vector<BasePin*> pins_;

private:
    std::atomic<ULONG> refs_{1};
    CLSID classId_;
    // Atomic because the thread that delivers samples reads it through State while the control
    // calls write it.
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IFilterGraph* graph_ = nullptr;
    std::u16string name_;
};

HRESULT BasePin::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IPin)) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
// Counting on the filter means that a client holding just a pin keeps the whole filter, and with
// it the pin, alive.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

HRESULT BasePin::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter_;
    // The caller receives a counted filter pointer in pFilter and must release it.
    filter_->AddRef();
    info->dir = direction_;
    const size_t n = name_.size() < MAX_PIN_NAME - 1 ? name_.size() : MAX_PIN_NAME - 1;
    std::memcpy(info->achName, name_.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    return S_OK;
}

inline constexpr CLSID CLSID_MemReader = {0x8d0f2e64, 0x3b61, 0x4a5e, {0x9b, 0x1c, 0x51, 0x6d, 0x2f, 0x70, 0x11, 0x29}};
inline constexpr CLSID CLSID_SampleGrabber = {
    0x8d0f2e65, 0x3b61, 0x4a5e, {0x9b, 0x1c, 0x51, 0x6d, 0x2f, 0x70, 0x11, 0x29}};

}  // namespace

// ---- Memory stream and reader -------------------------------------------------------------------

struct D_CMemStream {
    VQ_FILTER_OBJECT_ALLOCATION
    D_CMemStream(const BYTE* data, LONGLONG length, DWORD kbPerSecond)
        : Data(data), Length(length), Position(0), KbPerSecond(kbPerSecond), TimeStart(ClockMs())
    {
        // A critical section can be entered again by the thread that holds it. SyncRead depends on
        // this, as it holds the lock across SetPointer and Read, which both take it themselves.
        InitializeCriticalSection(&Lock);
    }
    virtual ~D_CMemStream() { DeleteCriticalSection(&Lock); }
    D_CMemStream(const D_CMemStream&) = delete;
    D_CMemStream& operator=(const D_CMemStream&) = delete;

    // The multimedia clock the throughput is timed by.
    static DWORD ClockMs()
    {
        return WinAPI_EnsureWinmm() != 0 && g_WinAPI.timeGetTimeFunc != nullptr ? g_WinAPI.timeGetTimeFunc()
                                                                                : GetTickCount();
    }
    // Both INFINITE and 0 mean no limit. Read divides by KbPerSecond after this test, so 0 must
    // count as unlimited.
    bool Limited() const { return KbPerSecond != INFINITE && KbPerSecond != 0; }
    // The bytes that have arrived by now (all of them without a limit).
    LONGLONG Available() const
    {
        if (!Limited()) return Length;
        // Kilobytes per second equal bytes per millisecond, so the product is in bytes: at 500,
        // after 2000 ms, 1000000 bytes have arrived. The subtraction is done in 32 bits and stays
        // right when the clock wraps.
        const LONGLONG arrived = static_cast<LONGLONG>(ClockMs() - TimeStart) * KbPerSecond;
        return arrived < Length ? arrived : Length;
    }
    void SetPointer(LONGLONG position)
    {
        EnterCriticalSection(&Lock);
        // Clamped to 0..Length, which keeps the count of bytes left in Read from going negative.
        Position = position < 0 ? 0 : position > Length ? Length : position;
        LeaveCriticalSection(&Lock);
    }
    // Up to count bytes from the read position into buffer, once they have arrived; the bytes
    // copied. The position moves past them.
    LONG Read(BYTE* buffer, LONG count)
    {
        EnterCriticalSection(&Lock);
        // Position stays within Length, so left is at least 0. With a Length of 100, a Position of
        // 90 and a count of 32, n is 10; a count of 0 or less copies nothing.
        const LONGLONG left = Length - Position;
        const LONG n = count <= 0 ? 0 : left < count ? static_cast<LONG>(left) : count;
        if (Limited() && n > 0) {
            // The last byte asked for arrives (end / KbPerSecond) ms after the stream was made.
            const LONGLONG dueMs = (Position + n) / KbPerSecond;
            // The cast back to 32 bits gives the elapsed time across a wrap of the clock.
            const LONGLONG elapsedMs = static_cast<DWORD>(ClockMs() - TimeStart);
            // The sleep happens with the lock held, so other readers of the stream wait too. At
            // 1000 kB/s a read that ends at byte 65536 is due at 65 ms; when 40 ms have passed it
            // sleeps 25.
            if (elapsedMs < dueMs) Sleep(static_cast<DWORD>(dueMs - elapsedMs));
        }
        if (n > 0) std::memcpy(buffer, Data + Position, static_cast<size_t>(n));
        Position += n;
        LeaveCriticalSection(&Lock);
        return n;
    }

    // Borrowed: the stream neither copies nor frees these bytes, so they must outlive it.
    const BYTE* Data;
    LONGLONG Length;
    LONGLONG Position;
    DWORD KbPerSecond;  // INFINITE: no limit
    DWORD TimeStart;    // the multimedia clock when the stream was made
    CRITICAL_SECTION Lock;
};

namespace {

// The reader's one pin, an output that is pulled from: the downstream filter asks for IAsyncReader
// and calls SyncRead on its own thread. AddRef and Release are overridden once for both bases, so
// either interface counts on the filter.
class ReaderPin final : public BasePin, public IAsyncReader {
public:
    ReaderPin(BaseFilter* filter, D_CMemStream* stream, const AM_MEDIA_TYPE& type)
        : BasePin(filter, PINDIR_OUTPUT, u"Output"), stream_(stream)
    {
        // This is the pin's own type_, the type it offers. The member of the same name in BasePin
        // is private there and holds the type of the current connection.
        type_.Set(type);
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object && IsEqualGUID(iid, IID_IAsyncReader)) {
            *object = static_cast<IAsyncReader*>(this);
            AddRef();
            return S_OK;
        }
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    // Allocators and queued requests are not supported; the out pointer is cleared and the client
    // has to read with SyncRead.
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator** actual) override
    {
        if (actual) *actual = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR*) override
    {
        if (sample) *sample = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override
    {
        if (buffer == nullptr && length > 0) return E_POINTER;
        if (position < 0 || length < 0) return E_INVALIDARG;
        // The seek and the read are one step for other readers of the stream.
        EnterCriticalSection(&stream_->Lock);
        stream_->SetPointer(position);
        // A start at or past the end reads nothing. With a Length of 1000, a read of 20 bytes at
        // 990 copies 10 and gives S_FALSE, which tells the caller the data was short.
        const LONG n = position < stream_->Length ? stream_->Read(buffer, length) : 0;
        LeaveCriticalSection(&stream_->Lock);
        return n == length ? S_OK : S_FALSE;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override
    {
        if (total) *total = stream_->Length;
        // Under a throughput limit this is less than the total until enough time has passed, so a
        // client can see how much could be read without waiting.
        if (available) *available = stream_->Available();
        return S_OK;
    }
    // Both base interfaces declare BeginFlush and EndFlush; one override answers for both. Reads
    // are synchronous, so there is no queue to empty.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

private:
    void Offered(std::vector<const AM_MEDIA_TYPE*>* types) override { types->push_back(&type_); }
    // Not owned: the stream must stay until the reader is gone.
    D_CMemStream* stream_;
    D_CMediaType type_;
};

}  // namespace

struct D_CMemReader final : BaseFilter {
    D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE& type) : BaseFilter(CLSID_MemReader)
    {
        // The pin joins pins_, whose entries the base destructor deletes.
        pins_.push_back(new ReaderPin(this, stream, type));
    }
};

D_CMemStream* StrmBaseFilter_NewMemStream(const void* data, DWORD lengthLow, DWORD lengthHigh, DWORD kbPerSecond)
{
    // Joins the two halves into one length: a high part of 1 and a low part of 0 give 4294967296
    // bytes. A high part with its top bit set becomes negative and is refused below.
    const LONGLONG length = static_cast<LONGLONG>((static_cast<uint64_t>(lengthHigh) << 32) | lengthLow);
    if (data == nullptr || length < 0) return nullptr;
    return NewFilterObject<D_CMemStream>(static_cast<const BYTE*>(data), length, kbPerSecond);
}

// Streams are not reference counted, so this frees the stream at once. Any reader made on it holds
// a plain pointer and has to be gone first.
void StrmBaseFilter_DeleteMemStream(D_CMemStream* stream) { delete stream; }

D_CMemReader* StrmBaseFilter_NewMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr)
{
    if (stream == nullptr || type == nullptr) {
        if (hr) *hr = E_POINTER;
        return nullptr;
    }
    D_CMemReader* reader = NewFilterObject<D_CMemReader>(stream, *type);
    if (hr) *hr = reader != nullptr ? S_OK : E_OUTOFMEMORY;
    return reader;
}

void StrmBaseFilter_DeleteMemReader(D_CMemReader* reader)
{
    // Gives up the creator's reference. While a graph or a connected pin still holds one, the
    // reader lives on, and so must its stream.
    if (reader) reader->Release();
}

// No reference is added; the pointer is valid as long as the reader is.
IBaseFilter* StrmBaseFilter_MemReaderFilter(D_CMemReader* reader) { return reader; }

// ---- Sample grabber ----------------------------------------------------------------------------

namespace {

// Has no types until the grabber's input is connected, so in a connection without an explicit type
// the input must be connected first. The peer is fetched merely to test for that and released
// again.
class GrabberOutputPin final : public BasePin {
public:
    GrabberOutputPin(BaseFilter* filter, BasePin* input) : BasePin(filter, PINDIR_OUTPUT, u"Output"), input_(input) {}

private:
    // The output offers exactly what the input is connected with.
    void Offered(std::vector<const AM_MEDIA_TYPE*>* types) override
    {
        IPin* peer = input_->Peer();
        if (peer) {
            types->push_back(&input_->Type());
            peer->Release();
        }
    }
    BasePin* input_;
};

}  // namespace

// A pass-through filter: the upstream filter calls Receive on the input pin, OnSample shows the
// sample to the callback and then delivers the same sample to whatever the output is connected to.
// All of it runs on the caller's thread. lock_ guards the accepted type and the callback, which
// may be set from another thread.
struct D_CSampleGrabber final : BaseFilter, D_IGrabberSample {
    class InputPin final : public BasePin, public IMemInputPin {
    public:
        InputPin(D_CSampleGrabber* grabber) : BasePin(grabber, PINDIR_INPUT, u"Input"), grabber_(grabber) {}
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (object && IsEqualGUID(iid, IID_IMemInputPin)) {
                *object = static_cast<IMemInputPin*>(this);
                AddRef();
                return S_OK;
            }
            return BasePin::QueryInterface(iid, object);
        }
        ULONG AddRef() override { return BasePin::AddRef(); }
        ULONG Release() override { return BasePin::Release(); }
        HRESULT EndOfStream() override
        {
            // Passes the end of the stream on, so that a renderer behind the grabber can report
            // it. With no output connected the end stops here.
            IPin* peer = grabber_->output_->Peer();
            if (peer == nullptr) return S_OK;
            const HRESULT result = peer->EndOfStream();
            peer->Release();
            return result;
        }
        HRESULT GetAllocator(IMemAllocator** allocator) override
        {
            // The grabber has no allocator to offer; the upstream side has to bring its own, and
            // NotifyAllocator takes whatever it chose.
            if (allocator) *allocator = nullptr;
            return VFW_E_NO_ALLOCATOR;
        }
        HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
        HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
        HRESULT Receive(IMediaSample* sample) override { return grabber_->OnSample(sample); }
        HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override
        {
            long n = 0;
            HRESULT result = S_OK;
            // Delivers in order and stops at the first result other than S_OK, which is then
            // returned for the whole batch.
            for (; n < count && result == S_OK; ++n) result = Receive(samples[n]);
            if (processed) *processed = n;
            return result;
        }
        HRESULT ReceiveCanBlock() override { return S_OK; }

    private:
        bool Accept(const AM_MEDIA_TYPE* type) override { return grabber_->Accepts(*type); }
        D_CSampleGrabber* grabber_;
    };

    D_CSampleGrabber() : BaseFilter(CLSID_SampleGrabber)
    {
        // The output pin keeps a pointer to the input pin, so the input is made first. The order
        // in pins_ is the order of enumeration: input, then output.
        input_ = new InputPin(this);
        output_ = new GrabberOutputPin(this, input_);
        pins_.push_back(input_);
        pins_.push_back(output_);
    }

    // BaseFilter answers for the filter interfaces only. The grabber interface is not found by a
    // query; it comes from StrmBaseFilter_SampleGrabberInterface.
    HRESULT QueryInterface(REFIID iid, void** object) override { return BaseFilter::QueryInterface(iid, object); }
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (type == nullptr) {
            // A cleared type has null GUIDs, which Accepts treats as matching anything. The
            // setting is tested when a connection is made and does not touch one that already
            // exists.
            accepted_.Clear();
            return S_OK;
        }
        return accepted_.Set(*type);
    }
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override
    {
        if (type == nullptr) return E_POINTER;
        // The result is a deep copy whose format block the caller frees; without a connection it
        // is VFW_E_NOT_CONNECTED.
        return input_->ConnectionMediaType(type);
    }
    HRESULT SetCallback(D_GRABBER_CALLBACK callback, void* userData) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback_ = callback;
        userData_ = userData;
        return S_OK;
    }

    // A null major type or subtype in the accepted type matches any. The format type and the
    // format block are not compared.
    bool Accepts(const AM_MEDIA_TYPE& type)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool major =
            IsEqualGUID(accepted_.majortype, GUID_NULL) || IsEqualGUID(accepted_.majortype, type.majortype);
        const bool sub = IsEqualGUID(accepted_.subtype, GUID_NULL) || IsEqualGUID(accepted_.subtype, type.subtype);
        return major && sub;
    }
    HRESULT OnSample(IMediaSample* sample)
    {
        if (sample == nullptr) return E_POINTER;
        // Samples pass while paused or running; once stopped, the upstream filter is told so.
        if (State() == State_Stopped) return VFW_E_WRONG_STATE;
        D_GRABBER_CALLBACK callback;
        void* userData;
        {
            // The callback and its data are copied as a pair and called after the lock is
            // released. The mutex is not recursive, so a callback that calls SetCallback would
            // otherwise block on itself.
            std::lock_guard<std::mutex> guard(lock_);
            callback = callback_;
            userData = userData_;
        }
        if (callback) {
            // Times stay 0 for a sample that does not supply them.
            REFERENCE_TIME start = 0, end = 0;
            sample->GetTime(&start, &end);
            callback(sample, &start, &end, FALSE, userData);
        }
        IPin* peer = output_->Peer();
        if (peer == nullptr) return S_OK;
        IMemInputPin* input = nullptr;
        HRESULT result = S_OK;
        if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) && input) {
            // The downstream result goes back to the upstream filter, so a refusal or a stop
            // further down reaches the source. A peer without IMemInputPin counts as S_OK.
            result = input->Receive(sample);
            input->Release();
        }
        peer->Release();
        return result;
    }

    // Plain pointers for direct access; pins_ holds the same two pins and the base destructor
    // deletes them.
    InputPin* input_;
    GrabberOutputPin* output_;
    std::mutex lock_;
    D_CMediaType accepted_;
    D_GRABBER_CALLBACK callback_ = nullptr;
    void* userData_ = nullptr;
};

D_CSampleGrabber* StrmBaseFilter_NewSampleGrabber(IUnknown* outer, HRESULT* hr)
{
    // Aggregation is refused, as the object keeps its own count and cannot hand its queries to an
    // outer one.
    if (outer != nullptr) {
        if (hr) *hr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    D_CSampleGrabber* grabber = NewFilterObject<D_CSampleGrabber>();
    if (hr) *hr = grabber != nullptr ? S_OK : E_OUTOFMEMORY;
    return grabber;
}

IBaseFilter* StrmBaseFilter_SampleGrabberFilter(D_CSampleGrabber* grabber) { return grabber; }
D_IGrabberSample* StrmBaseFilter_SampleGrabberInterface(D_CSampleGrabber* grabber) { return grabber; }

// ---- Renderers ----------------------------------------------------------------------------------

namespace {

class RendererPin;

}  // namespace

// State shared by the control calls (Stop, Pause, Run, flushes) and the streaming thread that
// waits in Receive or EndOfStream. lock guards the run state, clock and times; changed wakes a
// waiting thread after a control call has altered them.
struct D_CBaseRenderer::Impl {
    D_CBaseRenderer* owner;
    RendererPin* pin;
    std::atomic<ULONG> refs{1};
    CLSID classId;
    std::u16string name;
    IFilterGraph* graph = nullptr;  // not referenced: the graph holds the filter
    // The graph's event sink, taken when the filter joins and not referenced either: the streaming
    // thread reports through it without touching the graph's count, so a program that releases
    // the graph while the end is being reported never leaves the last release (and the graph's
    // stop, which waits for this very thread) to the streaming thread.
    IMediaEventSink* sink = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    FILTER_STATE state = State_Stopped;
    IReferenceClock* clock = nullptr;
    // The clock value at which the stream time is 0, as given to Run.
    REFERENCE_TIME start = 0;
    bool flushing = false;
    // The end time of the latest timed sample; EndOfStream waits for it. timedSeen says whether
    // there has been one since the last stop or flush.
    REFERENCE_TIME lastEnd = 0;
    bool timedSeen = false;
    std::atomic<long> rendered{0};
    std::atomic<long> dropped{0};

    // Waits until the stream time reaches due (without a clock or a time: at once). False when
    // a stop or a flush lets the wait go.
    bool WaitUntilDue(bool timed, REFERENCE_TIME due)
    {
        // The guard is released during each wait, so Stop, Run and the flush calls can get in.
        // While paused the loop goes on without a time limit, which holds the sample until Run.
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (state == State_Stopped || flushing) return false;
            if (state == State_Running) {
                if (clock == nullptr || !timed) return true;
                REFERENCE_TIME now = 0;
                // Stream time is now - start, in 100-ns units: with start 10000000 and the clock
                // at 10500000 it is 500000, or 50 ms, and a frame due at 400000 is let through.
                // Late frames are thus shown at once and not skipped. A failing clock counts as
                // due, so it cannot hang the stream.
                if (FAILED(clock->GetTime(&now)) || now - start >= due) return true;
            }
            // Paused, or not due yet: look again soon (the clock may be a test's manual one).
            changed.wait_for(guard, std::chrono::milliseconds(1));
        }
    }
    void Notify(long code)
    {
        IMediaEventSink* s;
        {
            // The pointer is read under the lock but called without it, since a sink that called
            // back into the renderer would block on the same mutex.
            std::lock_guard<std::mutex> guard(lock);
            s = sink;
        }
        if (s != nullptr) s->Notify(code, 0, 0);
    }
};

namespace {

// The renderer's input pin. It carries the streaming side: each sample is checked, waits for its
// time and is handed to the owner's DoRenderSample on the thread that delivers it.
class RendererPin final : public BasePin, public IMemInputPin {
public:
    explicit RendererPin(D_CBaseRenderer::Impl* impl) : BasePin(impl->owner, PINDIR_INPUT, u"In"), impl_(impl) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && IsEqualGUID(iid, IID_IMemInputPin)) {
            *object = static_cast<IMemInputPin*>(this);
            AddRef();
            return S_OK;
        }
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    HRESULT EndOfStream() override
    {
        bool timed;
        REFERENCE_TIME due;
        {
            std::lock_guard<std::mutex> guard(impl_->lock);
            if (impl_->state == State_Stopped || impl_->flushing) return S_OK;
            timed = impl_->timedSeen;
            due = impl_->lastEnd;
        }
        // The end is reported when the last frame's time is over.
        if (impl_->WaitUntilDue(timed, due)) impl_->Notify(EC_COMPLETE);
        return S_OK;
    }
    HRESULT BeginFlush() override
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Set before the wake-up, so that a thread held in WaitUntilDue sees it and returns; its
        // sample is counted as dropped.
        impl_->flushing = true;
        impl_->changed.notify_all();
        return S_OK;
    }
    HRESULT EndFlush() override
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->flushing = false;
        // The times before the flush no longer apply. Kept, they could hold back an end of stream
        // that arrives with no new frame after it.
        impl_->timedSeen = false;
        impl_->lastEnd = 0;
        return S_OK;
    }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    HRESULT GetAllocator(IMemAllocator** allocator) override
    {
        if (allocator) *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* sample) override
    {
        if (sample == nullptr) return E_POINTER;
        {
            // Tested before the format is touched, so a stopped or flushing renderer does not take
            // over a new type.
            std::lock_guard<std::mutex> guard(impl_->lock);
            if (impl_->state == State_Stopped) return VFW_E_WRONG_STATE;
            if (impl_->flushing) return S_FALSE;
        }
        // A sample carrying a type changes the format, when the renderer takes it.
        AM_MEDIA_TYPE* changed = nullptr;
        if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
            // The order matters: the owner checks the type, then sets up for it, and only then
            // does the pin record it as the connection's type.
            HRESULT result = impl_->owner->CheckMediaType(changed);
            if (result == S_OK) result = impl_->owner->SetMediaType(changed);
            if (result == S_OK) SetType(*changed);
            // The sample handed over its own copy of the type. It is freed here whether or not the
            // renderer took it, before a refusal returns.
            CoTaskMemFree(changed->pbFormat);
            if (changed->pUnk) changed->pUnk->Release();
            CoTaskMemFree(changed);
            if (result != S_OK) return result;
        }
        REFERENCE_TIME start = 0, end = 0;
        // A sample whose end lies before its start is treated as having no time and is shown as
        // soon as the renderer runs.
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end)) && end >= start;
        if (timed) {
            std::lock_guard<std::mutex> guard(impl_->lock);
            impl_->timedSeen = true;
            impl_->lastEnd = end;
        }
        if (!impl_->WaitUntilDue(timed, start)) {
            ++impl_->dropped;
            return S_FALSE;
        }
        // Called without the lock, so a long decode does not hold up Stop or Pause. The count
        // covers each sample handed over, whatever the result.
        const HRESULT result = impl_->owner->DoRenderSample(sample);
        ++impl_->rendered;
        return result;
    }
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override
    {
        if (samples == nullptr && count > 0) return E_POINTER;
        long n = 0;
        HRESULT result = S_OK;
        for (; n < count && result == S_OK; ++n) result = Receive(samples[n]);
        if (processed) *processed = n;
        return result;
    }
    HRESULT ReceiveCanBlock() override { return S_OK; }

private:
    // Together these two run CheckMediaType and then SetMediaType on the owner when a connection
    // is made, the same order Receive uses for a format change.
    bool Accept(const AM_MEDIA_TYPE* type) override { return impl_->owner->CheckMediaType(type) == S_OK; }
    HRESULT CompleteConnect(const AM_MEDIA_TYPE* type) override { return impl_->owner->SetMediaType(type); }
    D_CBaseRenderer::Impl* impl_;
};

}  // namespace

D_CBaseRenderer::D_CBaseRenderer(const CLSID& classId, const char16_t* name, IUnknown*, HRESULT* hr) : impl_(new Impl())
{
    // The owner must be set before the pin is made, because the pin's constructor passes
    // impl->owner on as its filter.
    impl_->owner = this;
    impl_->classId = classId;
    impl_->name = name ? name : u"";
    impl_->pin = new RendererPin(impl_);
    if (hr) *hr = S_OK;
}

D_CBaseRenderer::~D_CBaseRenderer()
{
    if (impl_->clock) impl_->clock->Release();
    // The pin points into impl_, so it goes first; its destructor also releases a peer that is
    // still connected.
    delete impl_->pin;
    delete impl_;
}

void* D_CBaseRenderer::operator new(size_t size, const std::nothrow_t&) noexcept { return AllocFilterBlock(size); }
void D_CBaseRenderer::operator delete(void* block) noexcept { Memory_Free(block); }
void D_CBaseRenderer::operator delete(void* block, const std::nothrow_t&) noexcept { Memory_Free(block); }

HRESULT D_CBaseRenderer::QueryInterface(REFIID iid, void** object)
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
ULONG D_CBaseRenderer::AddRef() { return ++impl_->refs; }
ULONG D_CBaseRenderer::Release()
{
    // The new count is kept in a local because the delete frees impl_, where the counter lives.
    const ULONG left = --impl_->refs;
    if (left == 0) delete this;
    return left;
}
HRESULT D_CBaseRenderer::GetClassID(CLSID* classId)
{
    if (classId == nullptr) return E_POINTER;
    *classId = impl_->classId;
    return S_OK;
}
// Wakes a streaming thread held in WaitUntilDue, so that its call returns and the graph can finish
// stopping. The end time is forgotten, as a new run begins its stream time afresh.
HRESULT D_CBaseRenderer::Stop()
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->state = State_Stopped;
    impl_->timedSeen = false;
    impl_->lastEnd = 0;
    impl_->changed.notify_all();
    return S_OK;
}
HRESULT D_CBaseRenderer::Pause()
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->state = State_Paused;
    impl_->changed.notify_all();
    return S_OK;
}
HRESULT D_CBaseRenderer::Run(REFERENCE_TIME start)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->state = State_Running;
    // Stored under the same lock as the state, so a waiting thread cannot see the running state
    // with the start of an earlier run.
    impl_->start = start;
    impl_->changed.notify_all();
    return S_OK;
}
HRESULT D_CBaseRenderer::GetState(DWORD, FILTER_STATE* state)
{
    if (state == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(impl_->lock);
    *state = impl_->state;
    return S_OK;
}
HRESULT D_CBaseRenderer::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The new clock is referenced before the old one is released; setting the same clock again
    // could otherwise destroy it in between.
    if (clock) clock->AddRef();
    if (impl_->clock) impl_->clock->Release();
    impl_->clock = clock;
    return S_OK;
}
HRESULT D_CBaseRenderer::GetSyncSource(IReferenceClock** clock)
{
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(impl_->lock);
    *clock = impl_->clock;
    if (*clock) (*clock)->AddRef();
    return S_OK;
}
HRESULT D_CBaseRenderer::EnumPins(IEnumPins** pins)
{
    if (pins == nullptr) return E_POINTER;
    *pins = new Enumerator<IEnumPins, IPin*>(IID_IEnumPins, {impl_->pin});
    return S_OK;
}
HRESULT D_CBaseRenderer::FindPin(LPCWSTR id, IPin** pin)
{
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = nullptr;
    // The one id known is the pin's name, the same string QueryId returns. The pin is handed out
    // with a reference.
    if (std::u16string(id) != u"In") return VFW_E_NOT_FOUND;
    *pin = impl_->pin;
    impl_->pin->AddRef();
    return S_OK;
}
HRESULT D_CBaseRenderer::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(impl_->lock);
    const size_t n = impl_->name.size() < MAX_FILTER_NAME - 1 ? impl_->name.size() : MAX_FILTER_NAME - 1;
    std::memcpy(info->achName, impl_->name.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    info->pGraph = impl_->graph;
    if (impl_->graph) impl_->graph->AddRef();
    return S_OK;
}
HRESULT D_CBaseRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->graph = graph;
    // Cleared first, so that leaving the graph (a null graph) also drops its sink.
    impl_->sink = nullptr;
    if (graph != nullptr &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&impl_->sink))) && impl_->sink)
        impl_->sink->Release();  // kept without a reference, as the graph itself is
    else impl_->sink = nullptr;
    // A null name keeps the one the filter already has.
    if (name) impl_->name = name;
    return S_OK;
}
HRESULT D_CBaseRenderer::QueryVendorInfo(LPWSTR* info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}
// Default for renderers that need no setup for a type; it is called when a connection is made and
// on a format change.
HRESULT D_CBaseRenderer::SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
// Borrowed: no reference is added.
IPin* D_CBaseRenderer::GetInputPin() { return impl_->pin; }
long D_CBaseRenderer::RenderedCount() const { return impl_->rendered.load(); }
long D_CBaseRenderer::DroppedCount() const { return impl_->dropped.load(); }

// ---- The movie renderer -------------------------------------------------------------------------

namespace {

struct RenderLayout {
    const GUID* subtype;
    // The key shared by CheckMediaType, SetMediaType, FrameBytes and DoRenderSample; a new layout
    // needs its size in FrameBytes too, where unlisted indexes count as 2 bytes a pixel.
    int formatIndex;
    // Converts a frame into the image; null for the RGB layouts, whose rows are copied as they
    // are.
    int (*decode)(const void* frame, int width, int height, RASTER_IMAGE* image);
};
// In the order they are tested.
const RenderLayout kRenderLayouts[] = {
    {&MEDIASUBTYPE_NV11, 7, &BaseImage_DecodeNV11Frame},
    {&MEDIASUBTYPE_YVYU, 6, &BaseImage_DecodeYVYUFrame},
    {&MEDIASUBTYPE_UYVY, 5, &BaseImage_DecodeUYVYFrame},
    {&MEDIASUBTYPE_YUY2, 4, &BaseImage_DecodeYUY2Frame},
    {&MEDIASUBTYPE_NV12, 3, &BaseImage_DecodeNV12Frame},
    {&MEDIASUBTYPE_YV12, 2, &BaseImage_DecodeYV12Frame},
    {&MEDIASUBTYPE_RGB32, 1, nullptr},
    {&MEDIASUBTYPE_RGB24, 0, nullptr},
};

// Mend: a type is taken at any size whose rows the renderer can address: a width that is not
// negative and whose row of 4 bytes a pixel (or 3, rounded up to 4) stays an int, and a height
// whose negation (a top-down frame) is an int. A negative width would size the frame buffer and
// its rows from a negative pitch; a wider row overflows the pitch; the lowest height has no
// positive counterpart. The frame itself is counted in 64 bits: one that cannot be allocated
// drops its samples.
bool FrameSizeAddressable(const VIDEOINFOHEADER* info)
{
    const LONG width = info->bmiHeader.biWidth, height = info->bmiHeader.biHeight;
    // INT_MAX / 4 is 536870911, so the widest row is 2147483644 bytes.
    return width >= 0 && width <= INT_MAX / 4 && height != INT_MIN;
}

}  // namespace

D_CMovieRender::D_CMovieRender(IUnknown* outer, HRESULT* hr)
    : D_CBaseVideoRenderer(CLSID_MovieRender, nullptr, outer, hr), typeSet(0), convert(0), convImage(nullptr),
      formatIndex(0), frameBuffer(nullptr), newFrame(0), bottomUp(0), frameWidth(0), frameHeight(0), framePitch(0)
{
    InitializeCriticalSection(&frameLock_);
    if (hr) *hr = S_OK;
}

D_CMovieRender::~D_CMovieRender()
{
    VQ_FREE(frameBuffer);
    if (convImage != nullptr) {
        BaseImage_Release(convImage);
        delete convImage;
    }
    DeleteCriticalSection(&frameLock_);
}

// A critical section shared by the streaming thread and whoever reads the frame. A reader must
// hold it for the whole read, as SetMediaType may free frameBuffer at a format change.
void D_CMovieRender::LockFrame() { EnterCriticalSection(&frameLock_); }
void D_CMovieRender::UnlockFrame() { LeaveCriticalSection(&frameLock_); }

// Besides judging the type, this stores formatIndex, on which SetMediaType relies. Each call of
// SetMediaType therefore has to follow a successful check of the same type.
HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) return E_POINTER;
    if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo)) return E_INVALIDARG;
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
    for (const RenderLayout& layout : kRenderLayouts) {
        if (IsEqualGUID(type->subtype, *layout.subtype)) {
            // Mend: the frame size is read from the format block, which must hold a whole header.
            if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER) ||
                !FrameSizeAddressable(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)))
                return E_INVALIDARG;
            LockFrame();  // a format change comes on the streaming thread while the main thread reads
            formatIndex = layout.formatIndex;
            UnlockFrame();
            return S_OK;
        }
    }
    return E_FAIL;
}

// Takes over the size and layout. It reads the format block without testing it, as CheckMediaType
// has already made sure that a whole header with a usable size is there.
HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type)
{
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    LockFrame();
    frameWidth = info->bmiHeader.biWidth;
    if (info->bmiHeader.biHeight >= 0) {
        bottomUp = 1;
        frameHeight = info->bmiHeader.biHeight;
    } else {
        bottomUp = 0;
        // A negative height marks a top-down frame. The negation cannot overflow because
        // FrameSizeAddressable refuses the lowest value.
        frameHeight = -info->bmiHeader.biHeight;
    }
    // The old image has the old size; AllocFrameBuffer makes a new one when the layout needs
    // conversion.
    if (convImage != nullptr) {
        BaseImage_Release(convImage);
        delete convImage;
        convImage = nullptr;
    }
    if (formatIndex == 0) {
        // Rows of 3 bytes a pixel, rounded up to a multiple of 4: a width of 5 gives 15, then 18 &
        // ~3 = 16; a width of 4 stays at 12.
        framePitch = (3 * frameWidth + 3) & ~3;
        convert = 0;
    } else if (formatIndex == 1) {
        framePitch = 4 * frameWidth;
        convert = 0;
    } else {
        convert = 1;
        // Converted frames are taken as top-down whatever the sign of the height, and end up as 4
        // bytes a pixel.
        bottomUp = 0;
        framePitch = 4 * frameWidth;
    }
    VQ_FREE(frameBuffer);
    frameBuffer = nullptr;
    // For the first type typeSet is still 0 and this allocates nothing; the buffers then come with
    // the first sample. On a later format change they are made here.
    AllocFrameBuffer();
    // The new buffer holds no picture yet, so a frame that was waiting to be read is withdrawn.
    newFrame = 0;
    typeSet = 1;
    UnlockFrame();
    return S_OK;
}

// Makes whichever buffers are absent and keeps those that exist. A failed allocation leaves a null
// pointer, so the next sample tries again. Called with the frame lock held.
void D_CMovieRender::AllocFrameBuffer()
{
    if (typeSet == 0) return;
    if (convert == 1 && convImage == nullptr) {
        convImage = new (std::nothrow) RASTER_IMAGE();
        if (convImage != nullptr && BaseImage_CreateXRGB8(frameWidth, frameHeight, convImage) != 0) {
            BaseImage_Release(convImage);
            delete convImage;
            convImage = nullptr;
        }
    }
    if (frameBuffer == nullptr)
        frameBuffer = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(framePitch) * frameHeight));
}

// The bytes a whole sample must have in the current layout. For 640 x 480: RGB24 921600, RGB32
// 1228800, YV12, NV12 and NV11 460800 each, and the packed 4:2:2 layouts 614400.
long D_CMovieRender::FrameBytes() const
{
    const long w = frameWidth, h = frameHeight;
    switch (formatIndex) {
    case 0: return ((3 * w + 3) & ~3L) * h;
    case 1: return 4 * w * h;
    case 2: return w * h + 2 * ((w / 2) * (h / 2));  // YV12: two quarter planes
    case 3: return w * h + w * (h / 2);              // NV12: interleaved chroma rows of the luma's width
    case 7: return w * h + (w / 2) * h;              // NV11: interleaved chroma rows of half the width
    default: return 2 * w * h;
    }
}

// Copies or converts one sample into frameBuffer, top row first, and marks it as new. A sample
// that cannot be used still gives S_OK, so that the stream goes on with the next one.
HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample)
{
    if (sample == nullptr) return E_POINTER;
    BYTE* bytes = nullptr;
    if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr) return S_OK;
    LockFrame();
    AllocFrameBuffer();
    // A sample shorter than a whole frame (or without a frame buffer to take it) is dropped.
    if (frameBuffer == nullptr || sample->GetActualDataLength() < FrameBytes() ||
        (convert == 1 && convImage == nullptr)) {
        UnlockFrame();
        return S_OK;
    }
    const uint8_t* source = bytes;
    if (convert == 1) {
        for (const RenderLayout& layout : kRenderLayouts)
            if (layout.formatIndex == formatIndex && layout.decode != nullptr)
                layout.decode(bytes, frameWidth, frameHeight, convImage);
        // From here on the copy reads the converted image, whose pitch may differ from framePitch.
        source = static_cast<const uint8_t*>(convImage->Pixels);
    }
    const int sourcePitch = convert == 1 ? convImage->Pitch : framePitch;
    if (bottomUp == 1) {
        // Turns the picture over while copying: at a height of 480, source row 0 goes to row 479.
        // Only RGB frames come here, as SetMediaType clears bottomUp for the converted layouts.
        for (int r = 0; r < frameHeight; ++r)
            std::memcpy(frameBuffer + static_cast<size_t>(frameHeight - 1 - r) * framePitch,
                        source + static_cast<size_t>(r) * sourcePitch, static_cast<size_t>(framePitch));
    } else if (sourcePitch == framePitch) {
        std::memcpy(frameBuffer, source, static_cast<size_t>(framePitch) * frameHeight);
    } else {
        // The pitches differ, so the rows are placed one by one and framePitch bytes are taken
        // from each.
        for (int r = 0; r < frameHeight; ++r)
            std::memcpy(frameBuffer + static_cast<size_t>(r) * framePitch,
                        source + static_cast<size_t>(r) * sourcePitch, static_cast<size_t>(framePitch));
    }
    // Set under the same lock as the copy, so a reader that sees the flag also finds the finished
    // picture.
    newFrame = 1;
    UnlockFrame();
    return S_OK;
}

D_CMovieRender* StrmBaseFilter_NewMovieRender(IUnknown* outer, HRESULT* hr)
{
    D_CMovieRender* renderer = NewFilterObject<D_CMovieRender>(outer, hr);
    // Without an object the constructor may not have run, so the result is written here; otherwise
    // the constructor has set it.
    if (renderer == nullptr && hr) *hr = E_OUTOFMEMORY;
    return renderer;
}

// Returns the first pin of the given direction, connected or not, or null when there is none. The
// reference from the enumerator passes to the caller, who must release the pin.
IPin* DirectShow_FindPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    if (filter == nullptr) return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        // A match keeps its reference and ends the loop; the other pins are released as they are
        // passed.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) found = pin;
        else pin->Release();
    }
    pins->Release();
    return found;
}

}  // namespace ViRez
