// The Direct3D 9 layer's test interface: counters, switches, live objects, presented frames.
#include <algorithm>
#include <mutex>
#include <set>

#include "PlatformD3D9Test.h"
#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

namespace {

// Keeps one process-wide record shared by the Direct3D 9 layer and its tests. The layer's side
// counts calls, consumes armed creation failures, asks for a forced device state and registers
// devices; the D3D9Test functions arm those switches and read the results back. Switches and
// counters are atomics used without the lock, while the device set is touched only under the
// mutex.
struct TestState {
    std::mutex mutex;
    std::set<Device*> devices;
    std::atomic<int> level{0};
    std::atomic<bool> failCreation{false};
    std::atomic<int> failCall{-1};  // a Call: only a creation by that method fails
    std::atomic<bool> capture{false};
    std::atomic<long> lastInterval{-1};
};

TestState& Test()
{
    // Built on first use, with initialisation that the language makes thread-safe, so callers need
    // no set-up order.
    static TestState state;
    return state;
}

// Indexed by Call value, so the list must keep the enum's order.
const char* const kCallNames[] = {
#define VQ_D3D9_CALL_NAME(name) #name,
    VQ_D3D9_CALLS(VQ_D3D9_CALL_NAME)
#undef VQ_D3D9_CALL_NAME
};

std::atomic<long> g_calls[static_cast<int>(Call::Count)];

} // namespace

void CountCall(Call call) { g_calls[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed); }

bool TakeCreationFailure(Call call)
{
    TestState& t = Test();
    int named = static_cast<int>(call);
    // Each armed failure is spent by one creation. If failCreation was set, the short circuit
    // leaves failCall armed for a later call. The exchange succeeds only when failCall holds this
    // call, and puts back -1.
    return t.failCreation.exchange(false) || t.failCall.compare_exchange_strong(named, -1);
}

HRESULT ForcedDeviceState()
{
    switch (Test().level.load()) {
    case 1: return D3DERR_DEVICELOST;
    case 2: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

bool CapturingPresents() { return Test().capture; }

void RecordPresentInterval(long interval) { Test().lastInterval = interval; }

void TrackDevice(Device* device, bool live)
{
    TestState& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (live) t.devices.insert(device);
    else t.devices.erase(device);
}

} // namespace platform::d3d9

namespace D3D9Test {

using platform::d3d9::Test;

void Reset()
{
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The device set is left alone, so devices that are still live can still be found after a
    // reset.
    for (std::atomic<long>& count : platform::d3d9::g_calls) count.store(0, std::memory_order_relaxed);
    t.level = 0;
    t.failCreation = false;
    t.failCall = -1;
    t.capture = false;
    t.lastInterval = -1;
}

long CallCount(const std::string& method)
{
    for (int i = 0; i < static_cast<int>(platform::d3d9::Call::Count); ++i)
        if (method == platform::d3d9::kCallNames[i]) return platform::d3d9::g_calls[i].load(std::memory_order_relaxed);
    // Tells an unknown name (-1) from a method that was not called (0).
    return -1;
}

void ForceCooperativeLevel(CooperativeLevel level) { Test().level = level == CooperativeLevel::Lost ? 1 : (level == CooperativeLevel::NotReset ? 2 : 0); }

void FailNextCreation() { Test().failCreation = true; }

bool FailNextCreationOf(const std::string& method)
{
    for (int i = 0; i < static_cast<int>(platform::d3d9::Call::Count); ++i)
        if (method == platform::d3d9::kCallNames[i]) {
            // Replaces a call armed earlier; one named failure can wait at a time.
            Test().failCall = i;
            return true;
        }
    return false;
}

long LiveObjects(IDirect3DDevice9* device)
{
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The caller's pointer is only compared, not dereferenced, so an untracked device yields -1.
    // LiveObjects runs with the mutex held and must not reach TrackDevice, which would lock it
    // again.
    for (platform::d3d9::Device* d : t.devices)
        if (static_cast<IDirect3DDevice9*>(d) == device) return d->LiveObjects();
    return -1;
}

long LiveDevices()
{
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<long>(t.devices.size());
}

void CapturePresents(bool capture) { Test().capture = capture; }

bool GetPresentedFrame(IDirect3DDevice9* device, Frame& frame)
{
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (platform::d3d9::Device* d : t.devices)
        if (static_cast<IDirect3DDevice9*>(d) == device) {
            const platform::gl::PresentedFrame& last = d->Chain()->lastFrame;
            // Zero width means no stored frame; the caller's frame stays unchanged.
            if (last.width == 0) return false;
            frame.width = last.width;
            frame.height = last.height;
            frame.pixels = last.pixels;
            return true;
        }
    return false;
}

long LastPresentInterval() { return Test().lastInterval; }

long PresentsBySwap() { return platform::gl::SwapPresentCount(); }

long DriverSceneHandovers() { return platform::gl::DriverSceneHandovers(); }

} // namespace D3D9Test
