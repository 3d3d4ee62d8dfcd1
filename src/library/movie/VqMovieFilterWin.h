// The library's own DirectShow filters: a memory stream served by a source filter (memory reader)
// as random-access bytes, and a sample grabber that passes samples through and hands each to a
// callback. Movies and the MP3 decoder build their graphs from these.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "PlatformDshow.h"
#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

// The media-type record with its constructor (zeroed, no format block) and destructor (frees
// the format block).
struct D_CMediaType : AM_MEDIA_TYPE {
    D_CMediaType();
    ~D_CMediaType();
    D_CMediaType(const D_CMediaType&) = delete;
    D_CMediaType& operator=(const D_CMediaType&) = delete;
    // Copies type (format block included) over this one.
    HRESULT Set(const AM_MEDIA_TYPE& type);
    void Clear();
};

// The bytes of a memory block; the block stays the caller's.
struct D_CMemStream;

// A source filter with one output pin offering one media type, whose pin serves the stream's
// bytes through IAsyncReader.
struct D_CMemReader;

// Called on the streaming thread for every sample that passes the grabber.
typedef HRESULT (*D_GRABBER_CALLBACK)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      BOOL typeChanged, void* userData);

// The grabber's own interface.
struct D_IGrabberSample : IUnknown {
    // The type the input accepts: major type and subtype, GUID_NULL matching anything.
    virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The type the input is connected with (format block copied); VFW_E_NOT_CONNECTED.
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetCallback(D_GRABBER_CALLBACK callback, void* userData) = 0;
};

// A transform-in-place filter (input "Input", output "Output") with the grabber interface.
struct D_CSampleGrabber;

// The filters, their stream and the movie renderer live in zero-filled blocks of the tracked
// allocator: the factories below return null when a block (or memory a constructor needs) cannot
// be had, and never throw.

// A stream over the bytes data .. data + length, the length given as its low and high 32-bit
// halves, with its read position at 0, read through a D_CMemReader's output pin (IAsyncReader's
// SyncRead: a seek, then a read). kbPerSecond limits the throughput: a read waits until the
// bytes up to its end could have arrived at that many kilobytes (1000 bytes) per second since the
// stream was made; INFINITE (or 0) sets no limit. Null when the stream cannot be made (or data is
// null, or the length is negative).
D_CMemStream* StrmBaseFilter_NewMemStream(const void* data, DWORD lengthLow, DWORD lengthHigh, DWORD kbPerSecond);
// Deletes the stream; null is allowed.
void StrmBaseFilter_DeleteMemStream(D_CMemStream* stream);
// A reader over stream offering type; hr out (S_OK, E_POINTER for a null argument, E_OUTOFMEMORY
// when the reader cannot be made; null then). The reader holds one reference (Release, or
// StrmBaseFilter_DeleteMemReader for that reference; null is allowed).
D_CMemReader* StrmBaseFilter_NewMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr);
void StrmBaseFilter_DeleteMemReader(D_CMemReader* reader);
// A grabber (one reference); hr out: S_OK, CLASS_E_NOAGGREGATION for an outer object,
// E_OUTOFMEMORY when it cannot be made (null then).
D_CSampleGrabber* StrmBaseFilter_NewSampleGrabber(IUnknown* outer, HRESULT* hr);

// The filters' interfaces (they stay referenced by the caller's own reference).
IBaseFilter* StrmBaseFilter_MemReaderFilter(D_CMemReader* reader);
IBaseFilter* StrmBaseFilter_SampleGrabberFilter(D_CSampleGrabber* grabber);
D_IGrabberSample* StrmBaseFilter_SampleGrabberInterface(D_CSampleGrabber* grabber);

// ---- Renderers ------------------------------------------------------------------------------------

// A renderer base: one input pin "In" (IPin and IMemInputPin). A connection and a sample that
// carries a new type pass CheckMediaType, then SetMediaType; each sample waits until it is due by
// the graph's clock (at once without a clock; while paused it waits for the run) and is handed
// to DoRenderSample on the streaming thread; a flush or a stop lets a waiting sample go unshown;
// the end of the stream is reported to the graph as EC_COMPLETE once the samples before it are
// rendered.
class D_CBaseRenderer : public IBaseFilter {
public:
    D_CBaseRenderer(const CLSID& classId, const char16_t* name, IUnknown* outer, HRESULT* hr);
    virtual ~D_CBaseRenderer();
    // Renderers are made only by their factories, in blocks of the tracked allocator.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    D_CBaseRenderer(const D_CBaseRenderer&) = delete;
    D_CBaseRenderer& operator=(const D_CBaseRenderer&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassID(CLSID* classId) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* info) override;

    // What a renderer decides.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    // The input pin (the filter's reference).
    IPin* GetInputPin();
    // Samples handed to DoRenderSample, and the ones let go by a flush or a stop.
    long RenderedCount() const;
    long DroppedCount() const;

    struct Impl;

private:
    Impl* impl_;
};

// The base video renderer: a renderer of MEDIATYPE_Video.
class D_CBaseVideoRenderer : public D_CBaseRenderer {
public:
    D_CBaseVideoRenderer(const CLSID& classId, const char16_t* name, IUnknown* outer, HRESULT* hr)
        : D_CBaseRenderer(classId, name, outer, hr)
    {}
};

// The library's video renderer: takes two RGB and six YUV layouts (formatIndex 0 RGB24, 1 RGB32,
// 2 YV12, 3 NV12, 4 YUY2, 5 UYVY, 6 YVYU, 7 NV11), keeps the last frame top-down in frameBuffer
// (YUV converted to X8R8G8B8) and raises newFrame. Samples shorter than a frame are dropped. The
// frame buffer is written and read under the frame lock (LockFrame / UnlockFrame).
class D_CMovieRender : public D_CBaseVideoRenderer {
public:
    D_CMovieRender(IUnknown* outer, HRESULT* hr);
    ~D_CMovieRender() override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    void AllocFrameBuffer();
    void LockFrame();
    void UnlockFrame();
    // The bytes a sample of the set type must carry.
    long FrameBytes() const;

    int typeSet;
    int convert;
    RASTER_IMAGE* convImage;
    int formatIndex;
    uint8_t* frameBuffer;
    std::atomic<int> newFrame;
    int bottomUp;
    int frameWidth, frameHeight;
    int framePitch;

private:
    CRITICAL_SECTION frameLock_;
};

inline constexpr CLSID CLSID_MovieRender = {
    0x16a5ba51, 0x84a6, 0x4890, {0xb9, 0x57, 0x9f, 0xbc, 0xd6, 0x14, 0x85, 0xca}};

// A new renderer (one reference), or null when it cannot be made (*hr then E_OUTOFMEMORY).
D_CMovieRender* StrmBaseFilter_NewMovieRender(IUnknown* outer, HRESULT* hr);

// The first pin of a filter in a direction (PINDIR_INPUT, PINDIR_OUTPUT), referenced, or null.
IPin* DirectShow_FindPin(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace ViRez
