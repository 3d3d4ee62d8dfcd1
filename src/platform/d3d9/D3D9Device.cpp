// The Direct3D 9 device: creation on a window (windowed or desktop full screen), its life and
// registry of objects, scenes, capabilities, and what the layer does not offer.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "core/VBlankClock.h"
#include "d3d9/D3D9Internal.h"
#include "gl/GlTransfer.h"
#include "gl/GlWindowSystem.h"

namespace platform::d3d9 {

namespace {

// Anything but the five interval values and DEFAULT is refused. The values are single bits, so a
// combination such as ONE | TWO matches no case and fails too.
bool ValidInterval(UINT interval)
{
    switch (interval) {
    case D3DPRESENT_INTERVAL_DEFAULT:
    case D3DPRESENT_INTERVAL_ONE:
    case D3DPRESENT_INTERVAL_TWO:
    case D3DPRESENT_INTERVAL_THREE:
    case D3DPRESENT_INTERVAL_FOUR:
    case D3DPRESENT_INTERVAL_IMMEDIATE: return true;
    default: return false;
    }
}

// Covers the formats a back buffer may have, after CheckParameters has replaced D3DFMT_UNKNOWN for
// a windowed device. CheckParameters and Initialise dereference FindFormat for the back buffer
// format without a null check, so a format added here must also be in the format table.
bool BackBufferFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return true;
    default: return false;
    }
}

// The present parameters as the device will use them (sizes and formats filled in), or an error.
HRESULT CheckParameters(HWND focusWindow, D3DPRESENT_PARAMETERS& p)
{
    // The device window wins over the focus window. With neither there is nothing to present to,
    // and the call fails.
    if (p.hDeviceWindow == nullptr) p.hDeviceWindow = focusWindow;
    if (p.hDeviceWindow == nullptr) return D3DERR_INVALIDCALL;
    {
        // The inner block keeps the lock for this lookup only. It is released before the rest of
        // the checks, among them the ClientSizeOf call below.
        gl::WindowSystemLock lock;
        if (!lock.VideoAvailable() || gl::DisplayWindowOf(p.hDeviceWindow) == nullptr) return D3DERR_INVALIDCALL;
    }
    // The enumeration runs from DISCARD (1) to COPY (3), so a zeroed structure, with swap effect
    // 0, is refused here.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    // The limit is tested before 0 becomes 1, so COPY accepts a count of 0 or 1 and the other
    // effects accept 0 to 3.
    if (p.BackBufferCount > 3 || (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1)) return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (!ValidInterval(p.PresentationInterval)) return D3DERR_INVALIDCALL;
    // The mask holds the accepted flags. One bit outside it makes the whole call fail instead of
    // being ignored.
    if (p.Flags & ~(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL | D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO))
        return D3DERR_INVALIDCALL;
    if (p.Windowed) {
        // A refresh rate belongs to full screen only, so a windowed device must leave it at 0.
        if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        // Only a windowed device may leave the format open. In full screen D3DFMT_UNKNOWN stays as
        // it is and fails the BackBufferFormat test below.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = DesktopMode().Format;
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            int w = 0, h = 0;
            gl::ClientSizeOf(p.hDeviceWindow, w, h);
            // Each side is filled in on its own. With a client area of 800x500, a request of 0x600
            // becomes 800x600. An empty client area gives 1, because a surface of size 0 cannot be
            // made.
            if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
            if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
        }
    } else if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        return D3DERR_INVALIDCALL;
    }
    // Tested after the format has been filled in, so the desktop's format goes through the same
    // check as one given by the caller.
    if (!BackBufferFormat(p.BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil) {
        // This check is what lets Initialise dereference FindFormat(AutoDepthStencilFormat)
        // without testing it again.
        const FormatInfo* depth = FindFormat(p.AutoDepthStencilFormat);
        if (depth == nullptr || depth->layout != Layout::Depth) return D3DERR_INVALIDCALL;
    }
    // Multisampling: a type and quality GL offers for the back buffer (and the automatic depth
    // surface), with the DISCARD swap effect and no lockable back buffer, as the platform demands.
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE || p.MultiSampleQuality != 0) {
        // The device's own context does not exist yet, so the sample counts come from the probed
        // capabilities. Without them no multisampled device can be made, while a plain one still
        // passes this function.
        const gl::Capabilities* caps = gl::ProbedCapabilities();
        if (caps == nullptr || p.SwapEffect != D3DSWAPEFFECT_DISCARD || (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
            return D3DERR_INVALIDCALL;
        // A quality without a type also ends here: NONE has one level, so quality 1 makes
        // SampleCountOf return 0 and the call fails.
        if (SampleCountOf(*caps, *FindFormat(p.BackBufferFormat), p.MultiSampleType, p.MultiSampleQuality) == 0)
            return D3DERR_INVALIDCALL;
        if (p.EnableAutoDepthStencil &&
            SampleCountOf(*caps, *FindFormat(p.AutoDepthStencilFormat), p.MultiSampleType, p.MultiSampleQuality) == 0)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

} // namespace

// Checks everything that needs no GL first, then makes the context, the device object and its
// resources in that order. The caller's parameters are written only on success; the device pointer
// is set to null once the arguments have passed their first check.
HRESULT STDMETHODCALLTYPE Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    CountCall(Call::CreateDevice);
    if (device == nullptr || parameters == nullptr || adapter != 0) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Exactly one of the three processing modes must be set. None of them leaves 0, and two
    // together, such as software | hardware, equal none of the single values, so both cases are
    // refused.
    const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // CheckParameters fills in this copy, so a call that fails leaves the caller's structure as it
    // was.
    D3DPRESENT_PARAMETERS p = *parameters;
    const HRESULT checked = CheckParameters(focusWindow, p);
    if (checked != D3D_OK) return checked;
    // Placed after the parameter checks, so a bad call reports its own error and does not use up a
    // requested failure.
    if (TakeCreationFailure(Call::CreateDevice)) return D3DERR_NOTAVAILABLE;
    auto context = gl::Context::Create();
    if (!context) return D3DERR_NOTAVAILABLE;
    // The focus window is optional when a device window is given. The device window then stands in
    // for it in what GetCreationParameters returns.
    D3DDEVICE_CREATION_PARAMETERS creation{adapter, deviceType, focusWindow != nullptr ? focusWindow : p.hDeviceWindow, behaviorFlags};
    auto* made = new Device(*this, std::move(context), creation, p);
    const HRESULT result = made->Initialise();
    if (result != D3D_OK) {
        // Initialise may stop halfway. Release runs the destructor, which deletes what was already
        // stored in the members and leaves full screen if the switch was made.
        made->Release();
        return result;
    }
    *parameters = p;  // the sizes and formats filled in, as the platform writes them back
    *device = made;
    return D3D_OK;
}

Device::Device(Direct3D& direct3d, std::unique_ptr<gl::Context> context, const D3DDEVICE_CREATION_PARAMETERS& creation, const D3DPRESENT_PARAMETERS& parameters)
    : direct3d_(direct3d), gl_(std::move(context)), creation_(creation)
{
    // The device keeps its Direct3D object alive even if the application releases it first. The
    // matching Release is the last step of the destructor.
    direct3d_.AddRef();
    FillCaps(gl_->Caps(), caps_);
    softwareVertexProcessing_ = (creation.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    // The starting ramp is the identity over 16 bits: i * 257 maps 0 to 0, 128 to 32896 and 255 to
    // 65535.
    for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = static_cast<WORD>(i * 257);
    // The swap chain exists from the constructor on, but its back buffer is made in Initialise,
    // because that step can fail and a constructor has no result to return.
    swapChain_ = new SwapChain(*this, parameters);
    TrackDevice(this, true);
}

// Builds the resources that can fail: back buffer, window buffer, automatic depth surface, full
// screen, and last the pipeline and default state. Each result is stored in a member as soon as it
// exists, so that the destructor can clean up after an early return. It relies on the formats and
// sizes having passed CheckParameters.
HRESULT Device::Initialise()
{
    Enter();
    const D3DPRESENT_PARAMETERS& p = swapChain_->parameters;
    const FormatInfo* format = FindFormat(p.BackBufferFormat);
    Surface* backBuffer = nullptr;
    HRESULT result = CreateSurface(*format, p.BackBufferWidth, p.BackBufferHeight, D3DPOOL_DEFAULT,
                                   D3DUSAGE_RENDERTARGET, p.MultiSampleType, p.MultiSampleQuality,
                                   (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, true, &backBuffer);
    if (result != D3D_OK) return result;
    backBuffer->backBuffer = true;
    // From here the swap chain owns the back buffer and deletes it, also when a later step fails.
    swapChain_->backBuffer = backBuffer;
    if (backBuffer->image.samples > 1) {
        // Drawn multisampled into its own texture; a present resolves it into a plain one, which
        // goes to the window (the window has one sample a pixel).
        gl_->TakeError();
        // The TakeError just above clears errors left by earlier GL calls, so the check after the
        // allocation speaks only for this texture.
        glGenTextures(1, &swapChain_->resolved);
        gl::AllocateTexture(gl_->State(), GL_TEXTURE_2D, swapChain_->resolved, format->pixel, p.BackBufferWidth,
                            p.BackBufferHeight, 1, 1);
        if (gl_->TakeError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
        swapChain_->windowBuffer.Reset(swapChain_->resolved, static_cast<int>(p.BackBufferWidth),
                                       static_cast<int>(p.BackBufferHeight), p.hDeviceWindow);
    } else {
        // With one sample a pixel there is nothing to resolve, so the window buffer shows the back
        // buffer's own texture. Only in this case does the image point back at the window buffer.
        swapChain_->windowBuffer.Reset(backBuffer->image.texture, static_cast<int>(p.BackBufferWidth),
                                       static_cast<int>(p.BackBufferHeight), p.hDeviceWindow);
        backBuffer->image.window = &swapChain_->windowBuffer;
    }
    if (p.EnableAutoDepthStencil) {
        // The depth surface takes the back buffer's size and multisampling, since the two are
        // drawn to together and GL wants matching sample counts.
        result = CreateSurface(*FindFormat(p.AutoDepthStencilFormat), p.BackBufferWidth, p.BackBufferHeight,
                               D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, p.MultiSampleType, p.MultiSampleQuality, false,
                               true, &autoDepthStencil_);
        if (result != D3D_OK) return result;
    }
    // The switch comes after the surfaces, so running out of video memory does not disturb the
    // window first.
    if (!p.Windowed) {
        gl::WindowSystemLock lock;
        SDL_Window* window = gl::DisplayWindowOf(p.hDeviceWindow);
        // FULLSCREEN_DESKTOP covers the screen at the desktop's resolution without changing the
        // display mode, so the back buffer's size may differ from the window's. SDL returns 0 on
        // success.
        if (window == nullptr || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return D3DERR_NOTAVAILABLE;
        // Set only after the switch worked. The destructor leaves full screen on this flag alone
        // and does not touch the window of a windowed device.
        madeFullScreen_ = true;
    }
    pipeline_ = CreatePipeline(*this);
    ResetState();
    return D3D_OK;
}

// Takes things down in the reverse direction: bindings and pipeline first, then the surfaces, the
// window state, and the GL context only when nothing is left that needs it.
Device::~Device()
{
    Enter();
    ReleaseBindings();
    DestroyPipeline(pipeline_);
    pipeline_ = nullptr;
    // Read now because the parameters live in the swap chain, which is deleted before the window
    // is put back.
    const HWND deviceWindow = swapChain_->parameters.hDeviceWindow;
    delete autoDepthStencil_;
    delete swapChain_;  // with its back buffer
    if (madeFullScreen_) {
        gl::WindowSystemLock lock;
        // The application may have destroyed its window before the device, so a window that is no
        // longer found is skipped.
        if (SDL_Window* window = gl::DisplayWindowOf(deviceWindow); window != nullptr) SDL_SetWindowFullscreen(window, 0);
    }
    TrackDevice(this, false);
    // The context goes after all GL objects of the device. Dropping it earlier would leave their
    // deletion without a context.
    gl_.reset();
    // This may delete the Direct3D object if the device held its last reference, so nothing may
    // use direct3d_ afterwards.
    direct3d_.Release();
}

HRESULT STDMETHODCALLTYPE Device::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirect3DDevice9)) {
        AddRef();
        *object = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Device::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE Device::Release()
{
    // The loop lowers the count only if it is not already 0, which a plain decrement could not do:
    // it would wrap to a huge value. When another thread changes the count, compare_exchange_weak
    // reloads expected and the test runs again. From 2 it returns 1; from 1 it deletes the device
    // and returns 0, read from the local.
    ULONG expected = references_.load();
    do {
        if (expected == 0) return 0;  // a release too many: refused
    } while (!references_.compare_exchange_weak(expected, expected - 1));
    if (expected == 1) delete this;
    return expected - 1;
}

// ---- Registry -------------------------------------------------------------------------------------

void Device::Register(ObjectCore* object)
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    // The key is the object's interface address, the same pointer the application holds, so a
    // pointer handed in can be looked up as it is.
    registry_[object->Unknown()] = object;
}

void Device::Unregister(ObjectCore* object)
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_.erase(object->Unknown());
}

// Compares addresses only and never reads through the pointer, so one that this device has not
// registered gives null instead of a crash. The lock ends with the call and no reference is added:
// the caller must keep the object alive while using the result.
ObjectCore* Device::Lookup(const void* object) const
{
    if (object == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex_);
    const auto found = registry_.find(object);
    return found != registry_.end() ? found->second : nullptr;
}

// Counts what the application itself made. Objects that belong to a container and those marked
// implicit are left out, since their life follows their owner's.
long Device::LiveObjects() const
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    long count = 0;
    for (const auto& entry : registry_)
        if (entry.second->Container() == nullptr && !entry.second->Implicit()) ++count;
    return count;
}

Surface* Device::FindSurface(const void* surface) const
{
    ObjectCore* object = Lookup(surface);
    return object != nullptr && object->ObjectKind() == Kind::Surface ? static_cast<Surface*>(object) : nullptr;
}

// Each kind is cast to its concrete class before it becomes a TextureStorage, because static_cast
// must know the real type. A new kind of texture needs its own case here, or it is treated as no
// texture at all.
TextureStorage* Device::FindTexture(const void* texture) const
{
    ObjectCore* object = Lookup(texture);
    if (object == nullptr) return nullptr;
    switch (object->ObjectKind()) {
    case Kind::Texture: return static_cast<Texture*>(object);
    case Kind::CubeTexture: return static_cast<CubeTexture*>(object);
    case Kind::VolumeTexture: return static_cast<VolumeTexture*>(object);
    default: return nullptr;
    }
}

VertexBuffer* Device::FindVertexBuffer(const void* buffer) const
{
    ObjectCore* object = Lookup(buffer);
    return object != nullptr && object->ObjectKind() == Kind::VertexBuffer ? static_cast<VertexBuffer*>(object) : nullptr;
}

IndexBuffer* Device::FindIndexBuffer(const void* buffer) const
{
    ObjectCore* object = Lookup(buffer);
    return object != nullptr && object->ObjectKind() == Kind::IndexBuffer ? static_cast<IndexBuffer*>(object) : nullptr;
}

HRESULT Device::LostState() const { return ForcedDeviceState(); }

// ---- Device life --------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::TestCooperativeLevel()
{
    // The state comes from ForcedDeviceState alone. LostState gives the same answer without
    // counting a call.
    CountCall(Call::TestCooperativeLevel);
    return ForcedDeviceState();
}

// A fixed 512 MiB (512 << 20 = 536870912 bytes). It does not go down as textures are made.
UINT STDMETHODCALLTYPE Device::GetAvailableTextureMem() { return 512u << 20; }

HRESULT STDMETHODCALLTYPE Device::EvictManagedResources() { return D3D_OK; }

HRESULT STDMETHODCALLTYPE Device::GetDirect3D(IDirect3D9** direct3d)
{
    if (direct3d == nullptr) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and must release it.
    direct3d_.AddRef();
    *direct3d = &direct3d_;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetDeviceCaps(D3DCAPS9* caps)
{
    CountCall(Call::GetDeviceCaps);
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    return swapChain_->GetDisplayMode(mode);
}

HRESULT STDMETHODCALLTYPE Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    *parameters = creation_;
    return D3D_OK;
}

// The layer draws no hardware cursor: the window's own cursor stays.
HRESULT STDMETHODCALLTYPE Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9* cursor)
{
    // The surface must be one of this device's. It is checked and then not used, so a valid call
    // succeeds without changing the cursor.
    return FindSurface(cursor) != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}
void STDMETHODCALLTYPE Device::SetCursorPosition(int, int, DWORD) {}
BOOL STDMETHODCALLTYPE Device::ShowCursor(BOOL) { return FALSE; }

HRESULT STDMETHODCALLTYPE Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9** swapChain)
{
    // The out pointer is cleared even though the call fails, so the caller is not left with an old
    // value to release.
    if (swapChain != nullptr) *swapChain = nullptr;
    return D3DERR_NOTAVAILABLE;  // one swap chain per device
}

HRESULT STDMETHODCALLTYPE Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    CountCall(Call::GetSwapChain);
    if (swapChain == nullptr) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    swapChain_->AddRef();
    *swapChain = swapChain_;
    return D3D_OK;
}

UINT STDMETHODCALLTYPE Device::GetNumberOfSwapChains() { return 1; }

// The library rebuilds a lost device by making a new one; resetting one in place is not offered.
HRESULT STDMETHODCALLTYPE Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    CountCall(Call::Reset);
    if (parameters == nullptr) return D3DERR_INVALIDCALL;
    // A lost device says so first; any other call gets INVALIDCALL, whatever the parameters hold.
    if (ForcedDeviceState() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion)
{
    // The device's Present has no flags, so the swap chain's version gets 0 for them.
    return swapChain_->Present(sourceRect, destRect, destWindowOverride, dirtyRegion, 0);
}

HRESULT STDMETHODCALLTYPE Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer)
{
    CountCall(Call::GetBackBuffer);
    if (backBuffer == nullptr) return D3DERR_INVALIDCALL;
    *backBuffer = nullptr;
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return swapChain_->GetBackBuffer(index, type, backBuffer);
}

HRESULT STDMETHODCALLTYPE Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (swapChain != 0 || status == nullptr) return D3DERR_INVALIDCALL;
    return swapChain_->GetRasterStatus(status);
}

HRESULT STDMETHODCALLTYPE Device::SetDialogBoxMode(BOOL enable)
{
    CountCall(Call::SetDialogBoxMode);
    // The platform asks for a lockable back buffer; window-mode pictures need nothing more here.
    if (enable && !(swapChain_->parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) && !swapChain_->parameters.Windowed)
        return D3DERR_INVALIDCALL;
    // Reached when the mode is turned off, when the device is windowed, or when the back buffer is
    // lockable. The value is stored as exactly TRUE or FALSE.
    dialogBoxMode_ = enable ? TRUE : FALSE;
    return D3D_OK;
}

// Gamma ramps are kept, not applied (the desktop's gamma is the display's).
void STDMETHODCALLTYPE Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp)
{
    // Only chain 0 exists. The call has no result to return, so another index or a null ramp is
    // ignored without a sign.
    if (swapChain == 0 && ramp != nullptr) gamma_ = *ramp;
}

void STDMETHODCALLTYPE Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp != nullptr) *ramp = gamma_;
}

HRESULT STDMETHODCALLTYPE Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination)
{
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return swapChain_->GetFrontBufferData(destination);
}

HRESULT STDMETHODCALLTYPE Device::BeginScene()
{
    CountCall(Call::BeginScene);
    // Scenes do not nest: a second BeginScene fails and leaves the open scene open. EndScene makes
    // the opposite test, so the two must alternate.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::EndScene()
{
    CountCall(Call::EndScene);
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// State blocks, palettes, patches and queries are not offered.
HRESULT STDMETHODCALLTYPE Device::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** stateBlock)
{
    if (stateBlock != nullptr) *stateBlock = nullptr;
    return D3DERR_NOTAVAILABLE;
}
HRESULT STDMETHODCALLTYPE Device::BeginStateBlock() { return D3DERR_NOTAVAILABLE; }
HRESULT STDMETHODCALLTYPE Device::EndStateBlock(IDirect3DStateBlock9** stateBlock)
{
    if (stateBlock != nullptr) *stateBlock = nullptr;
    // BeginStateBlock always fails, so no recording can be open to end; hence INVALIDCALL and not
    // NOTAVAILABLE.
    return D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE Device::SetClipStatus(const D3DCLIPSTATUS9* status)
{
    if (status == nullptr) return D3DERR_INVALIDCALL;
    clipStatus_ = *status;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetClipStatus(D3DCLIPSTATUS9* status)
{
    if (status == nullptr) return D3DERR_INVALIDCALL;
    *status = clipStatus_;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::ValidateDevice(DWORD* passes)
{
    if (passes == nullptr) return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetPaletteEntries(UINT, const PALETTEENTRY*) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::GetPaletteEntries(UINT, PALETTEENTRY*) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::SetCurrentTexturePalette(UINT) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::GetCurrentTexturePalette(UINT*) { return D3DERR_INVALIDCALL; }

HRESULT STDMETHODCALLTYPE Device::SetSoftwareVertexProcessing(BOOL software)
{
    // Only a mixed device switches; the others keep what they were made with.
    if (!(creation_.BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return software == softwareVertexProcessing_ ? D3D_OK : D3DERR_INVALIDCALL;
    // Only a device made with MIXED processing gets here. On the others, asking for the mode they
    // already have succeeds and asking for the other one fails.
    softwareVertexProcessing_ = software ? TRUE : FALSE;
    return D3D_OK;
}

BOOL STDMETHODCALLTYPE Device::GetSoftwareVertexProcessing() { return softwareVertexProcessing_; }

HRESULT STDMETHODCALLTYPE Device::SetNPatchMode(float segments)
{
    if (segments < 0) return D3DERR_INVALIDCALL;
    // The value is kept for GetNPatchMode; nothing else happens here.
    nPatchSegments_ = segments;
    return D3D_OK;
}

float STDMETHODCALLTYPE Device::GetNPatchMode() { return nPatchSegments_; }

HRESULT STDMETHODCALLTYPE Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) { return D3DERR_INVALIDCALL; }
HRESULT STDMETHODCALLTYPE Device::DeletePatch(UINT) { return D3DERR_INVALIDCALL; }

HRESULT STDMETHODCALLTYPE Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query)
{
    // Clearing the pointer lets callers that test it, and not the result, see that there is no
    // query.
    if (query != nullptr) *query = nullptr;
    return D3DERR_NOTAVAILABLE;
}

} // namespace platform::d3d9
