// A media sample over a byte block of its own, with times when given, for feeding renderers
// directly (tests and the renderer's fuzz target).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PlatformDshow.h"

namespace movietest {

// Serves a fixed block of bytes, and optionally times and a new media type, through the sample
// interface. What the constructor and CarryType store is what the getters answer; the interface's
// own setters report success but change nothing. References are not counted, so the creator owns
// the object and must keep it alive while a receiver uses it.
class TestSample final : public IMediaSample {
public:
    explicit TestSample(std::vector<uint8_t> bytes, REFERENCE_TIME start = -1, REFERENCE_TIME end = -1)
        : bytes_(std::move(bytes)), start_(start), end_(end)
    {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** buffer) override
    {
        *buffer = bytes_.empty() ? nullptr : bytes_.data();
        return bytes_.empty() ? E_POINTER : S_OK;
    }
    long GetSize() override { return static_cast<long>(bytes_.size()); }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        // A negative start marks a sample without times: the default -1 fails here and leaves both
        // outputs unwritten, while a start of 0 counts as a real time.
        if (start_ < 0) return VFW_E_WRONG_STATE;
        *start = start_;
        *end = end_;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return S_OK; }
    long GetActualDataLength() override { return static_cast<long>(bytes_.size()); }
    HRESULT SetActualDataLength(long) override { return S_OK; }
    // A new type carried by the sample (a copy each time, as the receiver frees it), or none.
    void CarryType(const AM_MEDIA_TYPE& type, const std::vector<uint8_t>& format)
    {
        // This copies the structure only, so type_.pbFormat still points at the caller's block;
        // GetMediaType replaces it with a copy of format_.
        type_ = type;
        format_ = format;
        carries_ = true;
    }
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = nullptr;
        if (!carries_) return S_FALSE;
        AM_MEDIA_TYPE* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        *copy = type_;
        // The structure copy took no reference on pUnk, so a receiver that releases it while
        // freeing the type would drop one it never held.
        copy->pUnk = nullptr;
        copy->cbFormat = static_cast<ULONG>(format_.size());
        copy->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format_.size()));
        std::copy(format_.begin(), format_.end(), copy->pbFormat);
        *type = copy;
        return S_OK;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    std::vector<uint8_t> bytes_;
    REFERENCE_TIME start_, end_;
    bool carries_ = false;
    AM_MEDIA_TYPE type_{};
    std::vector<uint8_t> format_;
};

}  // namespace movietest
