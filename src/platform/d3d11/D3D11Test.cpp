// The Direct3D 11 layer's test interface: call counters and calling threads, switches, and the
// presented pictures.
#include <algorithm>
#include <mutex>
#include <string>

#include "PlatformD3D11Test.h"
#include "PlatformKernel32.h"
#include "d3d11/D3D11Internal.h"

namespace platform::d3d11 {

namespace {

// Counts the layer's calls and live objects, and keeps the switches a test sets to make the layer
// fail, limit itself or capture pictures. The layer reports in through CountCall and CountObject
// and asks TakeCreationFailure and TakeResizeFailure whether to fail; the D3D11Test functions read
// the counters and set the switches from the other side. Names are turned into counter indices by
// position, so both name tables must keep the order of Call and Kind. Reset starts a test afresh
// but leaves the object balance alone.
const char* const kCallNames[] = {
#define VQ_D3D11_CALL_NAME(name) #name,
    VQ_D3D11_CALLS(VQ_D3D11_CALL_NAME)
#undef VQ_D3D11_CALL_NAME
};

const char* const kKindNames[] = {"Buffer", "Texture2D", "Texture3D", "ShaderResourceView", "RenderTargetView", "DepthStencilView", "InputLayout",
                                  "VertexShader", "PixelShader", "BlendState", "DepthStencilState", "RasterizerState", "SamplerState"};

std::atomic<long> g_calls[static_cast<int>(Call::Count)];
// A running balance, so Reset must not zero it: objects still alive would take it below zero as
// they go.
std::atomic<long> g_objects[sizeof(kKindNames) / sizeof(kKindNames[0])];
std::atomic<unsigned> g_generation{1};
std::mutex g_threadsMutex;
std::vector<unsigned long> g_threads;
thread_local unsigned t_seenGeneration = 0;

} // namespace

TestSwitches& Switches()
{
    static TestSwitches switches;
    return switches;
}

// A failure armed by name is spent first and leaves the countdown untouched. Otherwise the
// countdown drops by one and only the step from 1 to 0 fails: after FailCreation(3) two creations
// pass and the third fails.
bool TakeCreationFailure(Call call)
{
    int named = static_cast<int>(call);
    if (Switches().failCall.compare_exchange_strong(named, -1)) return true;
    std::atomic<int>& left = Switches().failCreation;
    int n = left.load();
    while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}
bool TakeResizeFailure() { return Switches().failResize.exchange(false); }

void CountCall(Call call)
{
    g_calls[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed);
    const unsigned generation = g_generation.load(std::memory_order_relaxed);
    // A thread takes the lock only on its first call after a Reset; the thread's mark starts at 0
    // and the generation at 1, so its very first call registers too.
    if (t_seenGeneration == generation) return;
    t_seenGeneration = generation;
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    const unsigned long id = GetCurrentThreadId();
    if (std::find(g_threads.begin(), g_threads.end(), id) == g_threads.end()) g_threads.push_back(id);
}

void CountObject(Kind kind, int delta) { g_objects[static_cast<int>(kind)] += delta; }

} // namespace platform::d3d11

namespace D3D11Test {

using namespace platform::d3d11;

void Reset()
{
    for (auto& c : g_calls) c = 0;
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        g_threads.clear();
        // Makes the marks of running threads stale, so they enter the emptied list again at their
        // next call.
        ++g_generation;
    }
    TestSwitches& s = Switches();
    s.maxLevel = 0;
    s.no565 = s.noBlockCompression = s.noD24S8 = s.no565Target = false;
    s.failCreation = 0;
    s.failCall = -1;
    s.failResize = s.capture = false;
    s.lastSyncInterval = -1;
}

int LastSyncInterval() { return Switches().lastSyncInterval; }

long CallCount(const std::string& method)
{
    for (int i = 0; i < static_cast<int>(Call::Count); ++i)
        if (method == kCallNames[i]) return g_calls[i];
    // Tells an unknown name from a method with no calls, which gives 0.
    return -1;
}

std::vector<unsigned long> CallingThreads()
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    return g_threads;
}

void SetMaxFeatureLevel(D3D_FEATURE_LEVEL level) { Switches().maxLevel = static_cast<int>(level); }

void SetFormatSupported(FormatGroup group, bool supported)
{
    // The switches hold the negative, so cleared switches mean that all groups are supported.
    TestSwitches& s = Switches();
    switch (group) {
    case FormatGroup::B5G6R5: s.no565 = !supported; break;
    case FormatGroup::BlockCompressed: s.noBlockCompression = !supported; break;
    case FormatGroup::D24S8: s.noD24S8 = !supported; break;
    case FormatGroup::B5G6R5Target: s.no565Target = !supported; break;
    }
}

void FailNextCreation() { FailCreation(1); }
void FailCreation(int n) { Switches().failCreation = n > 0 ? n : 0; }
bool FailNextCreationOf(const std::string& method)
{
    for (int i = 0; i < static_cast<int>(Call::Count); ++i)
        if (method == kCallNames[i]) {
            // Stays armed until that method asks TakeCreationFailure, another name replaces it or
            // Reset clears it.
            Switches().failCall = i;
            return true;
        }
    return false;
}
void FailNextResize() { Switches().failResize = true; }
void CapturePresents(bool capture) { Switches().capture = capture; }

bool GetPresentedFrame(IDXGISwapChain* swapChain, Frame& frame)
{
    platform::gl::PresentedFrame picture;
    // On failure the caller's frame is left untouched.
    if (!PresentedFrameOf(swapChain, picture)) return false;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.pixels = std::move(picture.pixels);
    return true;
}

long LiveObjects(const std::string& kind)
{
    for (size_t i = 0; i < sizeof(kKindNames) / sizeof(kKindNames[0]); ++i)
        if (kind == kKindNames[i]) return g_objects[i];
    return -1;
}

long PresentsBySwap() { return platform::gl::SwapPresentCount(); }

long WindowToTextureCopies() { return platform::gl::WindowToTextureCopyCount(); }

} // namespace D3D11Test
