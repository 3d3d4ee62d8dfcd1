// The library's own DirectShow filters: a memory stream served by a source filter (memory reader)
// as random-access bytes, and a sample grabber that passes samples through and hands each to a
// callback. Movies and the MP3 decoder build their graphs from these.
#pragma once

#include "PlatformDshow.h"
#include "PlatformWin32.h"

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

// A stream over data (length bytes); rateLimit 0: no limit. Null on failure.
D_CMemStream* StrmBaseFilter_NewMemStream(const void* data, LONGLONG length, int rateLimit);
void StrmBaseFilter_DeleteMemStream(D_CMemStream* stream);
// A reader over stream offering type; hr out. The reader holds one reference (Release, or
// StrmBaseFilter_DeleteMemReader for that reference).
D_CMemReader* StrmBaseFilter_NewMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* hr);
void StrmBaseFilter_DeleteMemReader(D_CMemReader* reader);
D_CSampleGrabber* StrmBaseFilter_NewSampleGrabber(IUnknown* outer, HRESULT* hr);

// The filters' interfaces (they stay referenced by the caller's own reference).
IBaseFilter* StrmBaseFilter_MemReaderFilter(D_CMemReader* reader);
IBaseFilter* StrmBaseFilter_SampleGrabberFilter(D_CSampleGrabber* grabber);
D_IGrabberSample* StrmBaseFilter_SampleGrabberInterface(D_CSampleGrabber* grabber);

// The first pin of a filter in a direction (PINDIR_INPUT, PINDIR_OUTPUT), referenced, or null.
IPin* DirectShow_FindPin(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace ViRez
