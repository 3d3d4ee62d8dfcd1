// The Direct3D 9 layer's test interface: counters, switches, live objects, presented frames.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "PlatformD3D9Test.h"
#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

namespace {

struct TestState {
    std::mutex mutex;
    std::map<std::string, long> calls;
    std::set<Device*> devices;
    std::atomic<int> level{0};
    std::atomic<bool> failCreation{false};
    std::atomic<bool> capture{false};
    std::atomic<long> lastInterval{-1};
};

TestState& Test()
{
    static TestState state;
    return state;
}

// The methods the layer counts.
const char* const kCounted[] = {"BeginScene", "CheckDepthStencilMatch", "CheckDeviceFormat", "CheckDeviceMultiSampleType", "Clear", "ColorFill", "CreateCubeTexture",
                                "CreateDepthStencilSurface", "CreateDevice", "CreateIndexBuffer", "CreateOffscreenPlainSurface", "CreateRenderTarget",
                                "CreateTexture", "CreateVertexBuffer", "CreateVolumeTexture", "Direct3DCreate9", "EndScene", "GetAdapterIdentifier",
                                "GetBackBuffer", "GetDepthStencilSurface", "GetDeviceCaps", "GetRenderTargetData", "GetSurfaceLevel", "GetSwapChain",
                                "LightEnable", "Lock", "LockBox", "LockRect", "Present", "Reset", "SetDepthStencilSurface", "SetDialogBoxMode", "SetFVF",
                                "SetIndices", "SetLight", "SetMaterial", "SetPixelShader", "SetPixelShaderConstantF", "SetRenderState", "SetRenderTarget",
                                "SetSamplerState", "SetScissorRect", "SetStreamSource", "SetTexture", "SetTextureStageState", "SetTransform",
                                "SetVertexDeclaration", "SetVertexShader", "SetVertexShaderConstantF", "SetViewport", "StretchRect", "TestCooperativeLevel",
                                "UnlockRect", "UpdateSurface", "UpdateTexture", "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP",
                                "DrawIndexedPrimitiveUP", "CreateVertexDeclaration", "CreateVertexShader", "CreatePixelShader"};

} // namespace

void CountCall(const char* method)
{
    TestState& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.calls[method];
}

bool TakeCreationFailure() { return Test().failCreation.exchange(false); }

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
    t.calls.clear();
    t.level = 0;
    t.failCreation = false;
    t.capture = false;
    t.lastInterval = -1;
}

long CallCount(const std::string& method)
{
    if (std::none_of(std::begin(platform::d3d9::kCounted), std::end(platform::d3d9::kCounted), [&](const char* name) { return method == name; })) return -1;
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto found = t.calls.find(method);
    return found != t.calls.end() ? found->second : 0;
}

void ForceCooperativeLevel(CooperativeLevel level) { Test().level = level == CooperativeLevel::Lost ? 1 : (level == CooperativeLevel::NotReset ? 2 : 0); }

void FailNextCreation() { Test().failCreation = true; }

long LiveObjects(IDirect3DDevice9* device)
{
    auto& t = Test();
    std::lock_guard<std::mutex> lock(t.mutex);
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
