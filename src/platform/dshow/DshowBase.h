// The layer's DirectShow building blocks: reference-counted objects, media types, samples and
// their allocator, enumerators, and filter and pin bases that the graph's own filters derive from.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformDshow.h"

namespace platform::dshow {

// Copies src into dst (format block duplicated with CoTaskMemAlloc); frees what dst held first
// only when asked.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
void FreeMediaType(AM_MEDIA_TYPE* type);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);  // CoTaskMemAlloc'ed copy
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Audio PCM of the given format.
void MakePcmType(AM_MEDIA_TYPE* type, const WAVEFORMATEX& format);

// A plain sample over its own memory; handed out by Allocator.
class Sample final : public IMediaSample {
public:
    explicit Sample(long size);
    ~Sample();
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetPointer(BYTE** buffer) override;
    long GetSize() override { return size_; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return S_OK; }
    long GetActualDataLength() override { return length_; }
    HRESULT SetActualDataLength(long length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
    BYTE* data_;
    long size_;
    long length_ = 0;
    REFERENCE_TIME start_ = 0, end_ = 0;
    bool timed_ = false;
};

// Hands out samples of the agreed size (a new sample each time; freed when released).
class Allocator final : public IMemAllocator {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override;
    HRESULT ReleaseBuffer(IMediaSample*) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
    ALLOCATOR_PROPERTIES properties_{1, 65536, 1, 0};
    bool committed_ = false;
};

class Filter;

// One pin of a Filter; its references are the filter's.
class Pin : public IPin, public IMemInputPin {
public:
    Pin(Filter* filter, PIN_DIRECTION direction, std::u16string name);
    virtual ~Pin();
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // What the owner decides: the types it offers (output) and accepts (both directions).
    std::function<bool(const AM_MEDIA_TYPE*)> Accepts;
    std::vector<AM_MEDIA_TYPE> Offered;  // owned copies

    PIN_DIRECTION Direction() const { return direction_; }
    IPin* Peer() const { return peer_; }
    const AM_MEDIA_TYPE& Type() const { return type_; }
    // Output pins: deliver downstream (sample to the peer's IMemInputPin, end of stream).
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();

private:
    Filter* filter_;
    PIN_DIRECTION direction_;
    std::u16string name_;
    IPin* peer_ = nullptr;           // referenced while connected
    IMemInputPin* peerInput_ = nullptr;
    AM_MEDIA_TYPE type_{};
};

// A filter: pins, state, graph membership. Derived filters add pins and react to samples.
class Filter : public IBaseFilter {
public:
    explicit Filter(const CLSID& classId);
    virtual ~Filter();
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetClassID(CLSID* classId) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // A sample or the end of the stream arrived at one of the input pins.
    virtual HRESULT OnReceive(Pin*, IMediaSample*) { return S_OK; }
    virtual HRESULT OnEndOfStream(Pin*) { return S_OK; }
    // State changes, after the state is set.
    virtual void OnRun() {}
    virtual void OnPause() {}
    // A flush began or ended at one of the input pins.
    virtual void OnBeginFlush(Pin*) {}
    virtual void OnEndFlush(Pin*) {}
    virtual void OnStop() {}
    // An input pin was connected (to read from an upstream IAsyncReader, say).
    virtual HRESULT OnConnected(Pin*) { return S_OK; }
    virtual void OnDisconnected(Pin*) {}

    // Reports an event to the graph (EC_COMPLETE ...).
    void Notify(long code);
    FILTER_STATE State() const { return state_; }
    std::mutex& LockOf() { return lock_; }
    // The sync source (referenced) or null, and the stream's start time of the last Run.
    IReferenceClock* Clock();
    REFERENCE_TIME StartTime() const { return start_; }

protected:
    Pin* AddPin(PIN_DIRECTION direction, std::u16string name);
    std::vector<Pin*> pins_;
    std::mutex lock_;

private:
    std::atomic<ULONG> refs_{1};
    CLSID classId_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IReferenceClock* clock_ = nullptr;
    std::atomic<REFERENCE_TIME> start_{0};
    IFilterGraph* graph_ = nullptr;  // not referenced (the graph holds the filter)
    IMediaEventSink* sink_ = nullptr;  // the graph's, not referenced either
    std::u16string name_;
};

IEnumPins* NewPinEnumerator(std::vector<IPin*> pins);
IEnumFilters* NewFilterEnumerator(std::vector<IBaseFilter*> filters);

// Creates the layer's decoder filter (FFmpeg): pulls a stream through IAsyncReader, delivers
// 16-bit PCM.
IBaseFilter* CreateDecoderFilter();
// The decoder's duration (100-ns units, 0 when unknown), whether it found a video stream, and a
// seek of its stream (the streaming thread restarts when the filter runs).
REFERENCE_TIME DecoderDuration(IBaseFilter* decoder);
bool DecoderHasVideo(IBaseFilter* decoder);
HRESULT DecoderSeek(IBaseFilter* decoder, REFERENCE_TIME position);
// A renderer that takes PCM and discards it at once (the graph's default audio renderer).
IBaseFilter* CreateAudioRenderer();
// A renderer that plays PCM through the sound output's mixer (core/GraphAudio.h); it refuses the
// connection when there is no output device. Volume in hundredths of a decibel.
IBaseFilter* CreateMixerAudioRenderer();
void MixerAudioRendererSetVolume(IBaseFilter* renderer, long volume);
// The renderer's clock (a new reference), the time of the sound it has played; null for other
// filters.
IReferenceClock* MixerAudioRendererClock(IBaseFilter* renderer);
HRESULT CreateNullRenderer(IUnknown* outer, REFIID iid, void** object);
// A source filter over a file (Linux path), offering MEDIATYPE_Stream through IAsyncReader; null
// when the file cannot be opened.
IBaseFilter* CreateFileSource(const std::string& linuxPath);
// A clock's COM part (one interface, counted references); subclasses give the time.
class ReferenceClock : public IReferenceClock {
public:
    virtual ~ReferenceClock() = default;
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IReferenceClock)) {
            *object = static_cast<IReferenceClock*>(this);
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

private:
    std::atomic<ULONG> refs_{1};
};
// The graph's clock (100-ns units): the monotonic clock, or the tests' manual clock.
IReferenceClock* CreateGraphClock();
REFERENCE_TIME GraphClockNow();
// The tests' manual clock is on for every graph: each keeps the graph clock, sound or not. Off
// (also when the tests let sound clock their graphs on manual time) a graph that renders sound
// runs on its audio renderer's clock.
bool GraphClockOverridesSound();
// Filters alive (created and not yet destroyed), for the tests' leak checks.
extern std::atomic<long> g_liveFilters;
HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** object);

} // namespace platform::dshow
