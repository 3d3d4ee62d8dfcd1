// A stand-in filter graph for a renderer's end report. It holds the program's one reference; its
// event sink keeps the reporting (streaming) thread inside the report until the program has let
// that reference go, and it notes the thread on which its count reached zero. A real graph's last
// release stops the graph and waits for the streaming threads, so that thread must never be the
// streaming thread itself.
#pragma once

#include <gtest/gtest.h>

// (<condition_variable> brings the durations: <chrono> itself does not build with the tests' CP932
// strings.)
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PlatformDshow.h"

namespace movietest {

class ReportingGraph final : public IFilterGraph, public IMediaEventSink {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualGUID(iid, IID_IMediaEventSink))
            *object = static_cast<IMediaEventSink*>(this);
        else if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IFilterGraph))
            *object = static_cast<IFilterGraph*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return ++refs_;
    }
    // The object lives on the test's stack: a count of zero is only noted.
    ULONG Release() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (--refs_ == 0) zeroThread_ = std::this_thread::get_id();
        return refs_;
    }
    HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT Notify(long code, LONG_PTR, LONG_PTR) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        codes_.push_back(code);
        changed_.notify_all();
        changed_.wait_for(guard, kNoHang, [this] { return released_; });
        return S_OK;
    }

    // The program's side: once a report has begun, lets its reference go, then lets the report end.
    // False when no report began (the wait only ends a hang; it bounds no speed).
    bool ReleaseDuringReport()
    {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (!changed_.wait_for(guard, kNoHang, [this] { return !codes_.empty(); })) return false;
        }
        Release();
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
        return true;
    }
    std::vector<long> Codes()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return codes_;
    }
    std::thread::id ZeroThread()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return zeroThread_;
    }

private:
    static constexpr std::chrono::seconds kNoHang{120};
    std::mutex lock_;
    std::condition_variable changed_;
    ULONG refs_ = 1;
    std::vector<long> codes_;
    bool released_ = false;
    std::thread::id zeroThread_;
};

// Runs `report` (a renderer's end of stream) on a streaming thread of its own while the program
// releases its reference during the report; the report reaches the graph once and the count reaches
// zero on the program's thread.
inline void ExpectTheProgramReleasesLast(ReportingGraph& graph, const std::function<void()>& report)
{
    std::thread streaming(report);
    const bool released = graph.ReleaseDuringReport();
    streaming.join();
    EXPECT_TRUE(released) << "the end was reported";
    EXPECT_EQ(graph.Codes(), std::vector<long>{EC_COMPLETE});
    EXPECT_EQ(graph.ZeroThread(), std::this_thread::get_id());
}

}  // namespace movietest
