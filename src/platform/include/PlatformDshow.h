// DirectShow: filter graphs of pins and filters as COM objects, the interfaces a graph's filters
// and their users call, the media types and the class ids of the layer's own filters (the filter
// graph, the null renderer). Objects come from CoCreateInstance.
#pragma once

#include "PlatformGdi32.h"
#include "PlatformMmreg.h"
#include "PlatformOle32.h"

// Counts 100-ns units in a signed 64-bit value, so one second is 10,000,000 and 40 ms is 400,000.
typedef LONGLONG REFERENCE_TIME;
typedef LONG_PTR OAEVENT;
typedef long OAFilterState;

// The VFW_E_ codes have the top bit set, so FAILED() catches them. The two VFW_S_ codes have it
// clear and pass SUCCEEDED(), so a caller that cares about a partly rendered graph has to compare
// the result with them by value.
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025F)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)
#define VFW_E_NO_ALLOCATOR ((HRESULT)0x8004020A)
#define VFW_E_NOT_COMMITTED ((HRESULT)0x80040211)
#define VFW_E_DUPLICATE_NAME ((HRESULT)0x8004028A)
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242)
#define VFW_S_AUDIO_NOT_RENDERED ((HRESULT)0x00040258)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216)

#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03


typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// Counts WCHARs including the terminator, so a name holds at most 127 units and longer ones must
// be cut before the copy.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// Holds two resources besides its plain fields: the pUnk reference and the pbFormat block. Plain
// assignment copies just the pointers and leaves two owners of one block, so a real copy allocates
// a new block and adds a reference to pUnk if set.
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    // When FALSE, sample sizes vary and lSampleSize carries no meaning.
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    // Says how to read pbFormat: FORMAT_VideoInfo means a VIDEOINFOHEADER, FORMAT_WaveFormatEx a
    // WAVEFORMATEX, FORMAT_None no block. Check this, cbFormat and a non-null pbFormat before
    // casting.
    GUID formattype;
    IUnknown* pUnk;
    // May exceed the size of the structure, since extra codec data or a palette can follow it.
    // Copy cbFormat bytes, not sizeof the structure.
    ULONG cbFormat;
    BYTE* pbFormat;  // CoTaskMemAlloc
} AM_MEDIA_TYPE;

// Used both as a wish and as an answer: SetProperties takes one as the request and fills another
// with what was granted.
typedef struct _AllocatorProperties {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    // Bytes reserved in front of each buffer and not counted in cbBuffer. With cbBuffer 4096 and
    // cbPrefix 16 a buffer takes at least 4112 bytes.
    long cbPrefix;
} ALLOCATOR_PROPERTIES;

// Declared ahead because the structures and interfaces point to one another before their
// definitions: PIN_INFO names IBaseFilter, and IEnumPins names IPin.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IReferenceClock;
struct IEnumMediaTypes;

typedef struct _PinInfo {
    // The caller of QueryPinInfo releases this, otherwise the filter outlives its graph.
    IBaseFilter* pFilter;  // referenced
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    // Null while the filter is in no graph, so test it before the Release that a non-null value
    // needs.
    IFilterGraph* pGraph;  // referenced
} FILTER_INFO;

// A COM enumerator. Next gives S_OK when it filled count entries and S_FALSE when it ran short:
// asking for 3 with 2 left yields 2 pins and S_FALSE. S_FALSE passes SUCCEEDED(), so loops compare
// with S_OK. The caller releases the pins returned.
struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** copy) = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Each type returned is CoTaskMemAlloc'ed with its format block; free with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;
};

// Follows the same Next contract as IEnumPins, and the filters returned are likewise the caller's
// to release.
struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** copy) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* classId) = 0;
};

// Filters move between stopped and running by way of paused, where data is already flowing and
// renderers hold their first sample.
struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // start is the clock time at which stream time is zero. With start 20,000,000 a sample stamped
    // 5,000,000 is due when the clock reads 25,000,000.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    // A null clock is valid and means that samples are handled as they arrive, without waiting for
    // their times.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // A null graph tells the filter that it has left. The filter keeps the graph pointer without a
    // reference: the graph already references its filters, and a reference back would form a cycle
    // that keeps both alive.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

struct IPin : IUnknown {
    // Output pins: connect to receiver, with type or any type both sides accept (type null).
    virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
    // Input pins: accept a connection from connector with type.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // Ends this pin's side of the connection. The peer holds its own state, so breaking a
    // connection takes a call on both pins.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    // Fills the caller's structure with a copy. The caller frees the format block and pUnk but not
    // the structure itself, unlike the types from IEnumMediaTypes::Next.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPWSTR* id) = 0;
    // Refusal is S_FALSE, which passes SUCCEEDED(), so compare with S_OK.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    // Follows the last sample downstream, in order with Receive, so that a renderer finishes
    // queued data before it reports completion.
    virtual HRESULT EndOfStream() = 0;
    // May arrive while the streaming thread is blocked in Receive. It makes the pin reject samples
    // and drop queued ones, which frees that thread; EndFlush then lets data in again.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // Sent ahead of the samples it governs, whose times count from start. After a seek to
    // 30,000,000 a sample stamped 0 belongs to second 3 of the media.
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

// The final Release hands the sample back to its allocator for reuse, so holding on to samples can
// starve a thread waiting in GetBuffer.
struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    // The buffer's capacity. The valid bytes are GetActualDataLength, which can be fewer; both
    // return the number itself, not an HRESULT.
    virtual long GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // Answers S_OK for yes and S_FALSE for no, as do IsPreroll and IsDiscontinuity. SUCCEEDED() is
    // true for both answers.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual long GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(long length) = 0;
    // S_FALSE with a null type means that the format has not changed since the last sample.
    // Otherwise the caller frees the type with DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

// Call order is SetProperties, Commit, GetBuffer. Without Commit, GetBuffer fails with
// VFW_E_NOT_COMMITTED; once committed it can block until a sample is free, and Decommit wakes such
// waiters.
struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

// The output pin drives this while connecting: it asks for an allocator and the requirements,
// settles on one, and announces it through NotifyAllocator before the first Receive.
struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    // S_FALSE asks the sender to stop sending, so it must be told apart from S_OK. A receiver that
    // keeps the sample after returning needs its own reference.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

// Served by a source filter's output pin: random access to the stream's bytes.
struct IAsyncReader : IUnknown {
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) = 0;
    // Queues a read that WaitForNext later hands back with the same user value. The byte range
    // travels in the sample's times, scaled by 10,000,000: offset 512 is a start time of
    // 5,120,000,000.
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    // S_OK when length bytes were read, S_FALSE at the end of the stream (fewer bytes).
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    // Joins exactly these two pins, with no filter put between them, in contrast to
    // IGraphBuilder::Connect.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    // Connects out to in, inserting the layer's decoders between them when needed.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    // Renders an output pin: the graph's own filters first, then the layer's decoder, then an
    // audio renderer, recursively down to renderers.
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

struct IMediaControl : IUnknown {
    // May return S_FALSE while filters are still changing state; GetState with a timeout waits for
    // the change to finish.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
    // The handle stays the graph's property, so callers wait on it but do not close it.
    virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
    virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) = 0;
    // S_OK with the code (EC_COMPLETE, EC_ERRORABORT, EC_USERABORT) once the graph ended, E_ABORT
    // after the timeout.
    virtual HRESULT WaitForCompletion(long timeoutMs, long* code) = 0;
    virtual HRESULT CancelDefaultHandling(long code) = 0;
    virtual HRESULT RestoreDefaultHandling(long code) = 0;
    // Call it after each successful GetEvent with the same three values, because the parameters of
    // some events own strings or references.
    virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Filters report to their graph through this (the graph hands it out on QueryInterface).
struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Positions of a graph in 100-ns units (the only time format).
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1
#define AM_SEEKING_RelativePositioning 0x2
// Masks out the positioning mode from the other flag bits. Relative mode adds to the present
// position: -50,000,000 goes back five seconds.
#define AM_SEEKING_PositioningBitsMask 0x3

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    // Flags AM_SEEKING_*; a new current position flushes the graph and plays on from there.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
};

// Volume in hundredths of a decibel (0 full, -10000 silent), balance -10000 .. 10000.
struct IBasicAudio : IUnknown {
    // The amplitude factor is 10^(volume/2000), so -2000 (-20 dB) gives 0.1 and -10000 gives
    // 0.00001.
    virtual HRESULT put_Volume(long volume) = 0;
    virtual HRESULT get_Volume(long* volume) = 0;
    // The sign picks the channel to attenuate: negative values lower the right one, positive
    // values the left one.
    virtual HRESULT put_Balance(long balance) = 0;
    virtual HRESULT get_Balance(long* balance) = 0;
};

// The graph's clock: 100-ns units.
struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

// The format block of FORMAT_VideoInfo.
typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // Frame duration in 100-ns units: 400,000 for 25 frames a second, 333,333 for 30.
    REFERENCE_TIME AvgTimePerFrame;
    // Stays last because colour masks or a palette can follow it in the format block.
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

// {56a86899-0ad4-11ce-b03a-0020af0ba770} and the others below.
inline constexpr IID IID_IPersist = {0x0000010c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// inline constexpr lets many source files include these ids and still share one definition of
// each.
inline constexpr IID IID_IMediaFilter = {0x56a86899, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56a86895, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IPin = {0x56a86891, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56a86892, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89c31040, 0x846b, 0x11ce, {0x97, 0xd3, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr IID IID_IEnumFilters = {0x56a86893, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaSample = {0x56a8689a, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMemAllocator = {0x56a8689c, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMemInputPin = {0x56a8689d, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IAsyncReader = {0x56a868aa, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IFilterGraph = {0x56a8689f, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56a868b6, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36b73880, 0xc2c8, 0x11cf, {0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60}};
inline constexpr IID IID_IBasicAudio = {0x56a868b3, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IReferenceClock = {0x56a86897, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {0x56a868a2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

inline constexpr CLSID CLSID_FilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr CLSID CLSID_NullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// The first field is a FOURCC in little-endian order: 0x73647561 is the bytes 61 75 64 73, "auds".
// The video type spells "vids" the same way.
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIATYPE_Stream = {0xe436eb83, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// The first field is the wave format tag, here 1 for PCM.
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = {0xe436eb87, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// Video subtypes: the FOURCC ones are {FOURCC-0000-0010-8000-00AA00389B71}.
#define VQ_FOURCC_SUBTYPE(code) {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}
// The code's lowest byte is the first letter: 0x32315659 is 59 56 31 32, "YV12".
inline constexpr GUID MEDIASUBTYPE_YV12 = VQ_FOURCC_SUBTYPE(0x32315659);
inline constexpr GUID MEDIASUBTYPE_NV12 = VQ_FOURCC_SUBTYPE(0x3231564E);
inline constexpr GUID MEDIASUBTYPE_NV11 = VQ_FOURCC_SUBTYPE(0x3131564E);
inline constexpr GUID MEDIASUBTYPE_YUY2 = VQ_FOURCC_SUBTYPE(0x32595559);
inline constexpr GUID MEDIASUBTYPE_UYVY = VQ_FOURCC_SUBTYPE(0x59565955);
inline constexpr GUID MEDIASUBTYPE_YVYU = VQ_FOURCC_SUBTYPE(0x55595659);
#undef VQ_FOURCC_SUBTYPE
// The RGB subtypes are not built from a FOURCC, so they are written out in full.
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID FORMAT_None = {0x0f6417d6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// A text for a DirectShow result into buffer (units UTF-16 units); the units written.
DWORD AMGetErrorTextW(HRESULT result, WCHAR* buffer, DWORD units);
