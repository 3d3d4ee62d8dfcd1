// The device's swap chain: its back buffer, presentation into the device window or another one
// with source and destination rectangles, paced by the presentation interval on the layer's
// vertical-blank clock (the one DirectDraw's wait and DXGI use).
#include <SDL.h>

#include "core/VBlankClock.h"
#include "d3d9/D3D9Internal.h"
#include "gl/GlWindowSystem.h"

namespace platform::d3d9 {

namespace {

// Refresh periods a present waits for: 0 for IMMEDIATE.
unsigned IntervalCount(UINT interval)
{
    switch (interval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
    case D3DPRESENT_INTERVAL_TWO: return 2;
    case D3DPRESENT_INTERVAL_THREE: return 3;
    case D3DPRESENT_INTERVAL_FOUR: return 4;
    default: return 1;  // DEFAULT and ONE
    }
}

bool ValidRect(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

} // namespace

SwapChain::SwapChain(Device& device, const D3DPRESENT_PARAMETERS& p) : Object<IDirect3DSwapChain9>(device, Kind::SwapChain, nullptr, true), parameters(p) {}

SwapChain::~SwapChain()
{
    delete backBuffer;
    if (resolved != 0) {
        device_->Enter();
        device_->Gl().Framebuffers().ForgetTexture(resolved);
        for (unsigned unit = 0; unit < gl::StateCache::kUnits; ++unit)
            if (device_->Gl().State().BoundTexture(unit) == resolved)
                device_->Gl().State().BindTexture(unit, GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &resolved);
    }
}

bool SwapChain::Answers(REFIID iid) const { return IsEqualIID(iid, IID_IDirect3DSwapChain9); }

HRESULT STDMETHODCALLTYPE SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA*, DWORD flags)
{
    CountCall(Call::Present);
    if (const HRESULT lost = ForcedDeviceState(); lost != D3D_OK) return D3DERR_DEVICELOST;
    if (flags & ~(D3DPRESENT_DONOTWAIT | D3DPRESENT_LINEAR_CONTENT)) return D3DERR_INVALIDCALL;
    // Rectangles are for the copy swap effect, and for any effect in a window (a windowed present
    // is a copy into the window whatever the effect: a multisampled back buffer's DISCARD included).
    if ((sourceRect != nullptr || destRect != nullptr) && parameters.SwapEffect != D3DSWAPEFFECT_COPY &&
        !parameters.Windowed)
        return D3DERR_INVALIDCALL;
    const Image& image = backBuffer->image;
    gl::PresentRect source{0, 0, static_cast<int>(image.width), static_cast<int>(image.height)};
    if (sourceRect != nullptr) {
        if (!ValidRect(*sourceRect)) return D3DERR_INVALIDCALL;
        // Clipped to the back buffer.
        source = {std::max<int>(sourceRect->left, 0), std::max<int>(sourceRect->top, 0), std::min<int>(sourceRect->right, source.right),
                  std::min<int>(sourceRect->bottom, source.bottom)};
        if (source.left >= source.right || source.top >= source.bottom) return D3D_OK;
    }
    gl::PresentRect destination;
    if (destRect != nullptr) {
        if (!ValidRect(*destRect)) return D3DERR_INVALIDCALL;
        destination = {destRect->left, destRect->top, destRect->right, destRect->bottom};
    }
    const HWND target = destWindowOverride != nullptr ? destWindowOverride : parameters.hDeviceWindow;
    {
        gl::WindowSystemLock lock;
        if (gl::DisplayWindowOf(target) == nullptr) return D3DERR_INVALIDCALL;
    }
    const unsigned intervals = IntervalCount(parameters.PresentationInterval);
    RecordPresentInterval(static_cast<long>(parameters.PresentationInterval));
    // A new device's first presents wait for blanks: the shader compiler sets itself up meanwhile
    // (the first draws need it).
    pacer.Wait(intervals, intervals != 0 ? gl::RefreshRateOf(target) : 60, [this] {
        device_->Enter();
        device_->Gl().WarmShaderCompiler();
    });
    gl::PresentedFrame* capture = CapturingPresents() ? &lastFrame : nullptr;
    device_->Enter();
    if (resolved != 0 &&
        !device_->ResolveImage(image, RECT{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)},
                               resolved, 0, 0))
        return D3DERR_INVALIDCALL;
    if (!windowBuffer.Present(device_->Gl(), target, sourceRect != nullptr ? &source : nullptr, destRect != nullptr ? &destination : nullptr, capture))
        return D3DERR_INVALIDCALL;
    // The pipeline finds its state as it left it, except the framebuffer binding.
    device_->State().dirty |= kDirtyTargets;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetFrontBufferData(IDirect3DSurface9* destination)
{
    return device_->FindSurface(destination) != nullptr ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
    backBuffer->AddRef();
    *surface = backBuffer;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetRasterStatus(D3DRASTER_STATUS* status)
{
    if (status == nullptr) return D3DERR_INVALIDCALL;
    // Where the scan-out stands in the period of the vertical-blank clock.
    const int rate = gl::RefreshRateOf(parameters.hDeviceWindow);
    const auto now = VBlankClock::now();
    const auto since = now - VerticalBlankTickAtOrBefore(now, rate);
    const double fraction = static_cast<double>(since.count()) / static_cast<double>(VerticalBlankPeriod(rate).count());
    const UINT lines = backBuffer->image.height;
    status->ScanLine = static_cast<UINT>(fraction * lines);
    status->InVBlank = status->ScanLine >= lines ? TRUE : FALSE;
    if (status->InVBlank) status->ScanLine = 0;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (mode == nullptr) return D3DERR_INVALIDCALL;
    if (parameters.Windowed) {
        *mode = DesktopMode();
    } else {
        *mode = {parameters.BackBufferWidth, parameters.BackBufferHeight,
                 parameters.FullScreen_RefreshRateInHz != 0 ? parameters.FullScreen_RefreshRateInHz : DesktopMode().RefreshRate, parameters.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* p)
{
    if (p == nullptr) return D3DERR_INVALIDCALL;
    *p = parameters;
    return D3D_OK;
}

} // namespace platform::d3d9
