// DXGI over the layer: the factory, its one adapter (the GL renderer), an output per monitor of
// the window layer, and swap chains whose buffer is a texture presented into the window; plus
// D3D11CreateDevice, which chooses the feature level the GL context meets.
#include <SDL.h>

#include <mutex>
#include <set>

#include "core/UserLock.h"
#include "core/WindowSurface.h"
#include "d3d11/D3D11Internal.h"
#include "gl/GlPresent.h"
#include "gl/GlWindowSystem.h"

namespace platform::d3d11 {

namespace {

using gl::DisplayIndexOf;
using gl::Displays;
using gl::ProbedCapabilities;
using gl::RefreshRate;

// QueryInterface of the DXGI objects: the object itself for IUnknown, IDXGIObject and its own
// interface.
template <class Interface>
HRESULT Answer(Interface* self, REFIID own, REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDXGIObject) || IsEqualIID(iid, own)) {
        *object = self;
        // The caller gets a reference of its own and must release it.
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

class Factory;

// Holds only an index into the display list, which is read anew at each call, so an output can
// outlive its monitor: GetDesc then fails and WaitForVBlank falls back to 60 Hz.
class Output final : public RefCounted<IDXGIOutput> {
public:
    explicit Output(size_t index) : index_(index) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return Answer<IDXGIOutput>(this, IID_IDXGIOutput, iid, object); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr) *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        if (desc == nullptr) return E_INVALIDARG;
        const std::vector<DisplayInfo> displays = Displays();
        if (index_ >= displays.size()) return DXGI_ERROR_INVALID_CALL;
        *desc = DXGI_OUTPUT_DESC{};
        const DisplayInfo& d = displays[index_];
        // DeviceName has 32 characters; stopping at 31 leaves the zero from the cleared structure
        // as the terminator.
        for (size_t i = 0; i < 31 && i < d.name.size(); ++i) desc->DeviceName[i] = d.name[i];
        desc->DesktopCoordinates = d.bounds;
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override
    {
        CountCall(Call::WaitForVBlank);
        const std::vector<DisplayInfo> displays = Displays();
        gl::FramePacer::WaitForBoundary(index_ < displays.size() ? RefreshRate(displays[index_]) : 60);
        return S_OK;
    }

private:
    size_t index_;
};

class Adapter final : public RefCounted<IDXGIAdapter> {
public:
    // The capabilities are copied, so the adapter does not depend on the context or probe they
    // came from.
    explicit Adapter(const gl::Capabilities& caps) : caps_(caps) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return Answer<IDXGIAdapter>(this, IID_IDXGIAdapter, iid, object); }
    // Makes a new factory, which also adds one to the CreateDXGIFactory count.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override { return CreateDXGIFactory(iid, parent); }
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        CountCall(Call::EnumOutputs);
        if (output == nullptr) return E_INVALIDARG;
        *output = nullptr;
        if (index >= Displays().size()) return DXGI_ERROR_NOT_FOUND;
        *output = new Output(index);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = DXGI_ADAPTER_DESC{};
        // The renderer's name is ASCII.
        for (size_t i = 0; i < caps_.renderer.size() && i < 127; ++i) desc->Description[i] = static_cast<unsigned char>(caps_.renderer[i]);
        // Fixed figures, 256 MB and 512 MB, not measured from the renderer.
        desc->DedicatedVideoMemory = 256u * 1024u * 1024u;
        desc->SharedSystemMemory = 512u * 1024u * 1024u;
        // The same value for each adapter object, so two of them compare as the same adapter.
        desc->AdapterLuid.LowPart = 1;
        return S_OK;
    }

private:
    gl::Capabilities caps_;
};

class Factory final : public RefCounted<IDXGIFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return Answer<IDXGIFactory>(this, IID_IDXGIFactory, iid, object); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override
    {
        if (parent != nullptr) *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override
    {
        CountCall(Call::EnumAdapters);
        if (adapter == nullptr) return E_INVALIDARG;
        *adapter = nullptr;
        const gl::Capabilities* caps = ProbedCapabilities();
        // With one adapter at most, a caller's enumeration loop ends at index 1, or at 0 when the
        // probe gave no capabilities.
        if (index != 0 || caps == nullptr) return DXGI_ERROR_NOT_FOUND;
        *adapter = new Adapter(*caps);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) override
    {
        CountCall(Call::MakeWindowAssociation);
        // An unknown flag bit refuses the call before the stored window changes.
        if (flags & ~(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN)) return DXGI_ERROR_INVALID_CALL;
        window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) override
    {
        if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
        *window = window_;
        return S_OK;
    }
    // Defined after SwapChain, since it needs the complete class.
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override;

private:
    HWND window_ = nullptr;
};

std::mutex g_swapChainsMutex;
// Addresses of the living swap chains, as IDXGISwapChain pointers. PresentedFrameOf looks a
// pointer up here before it casts it, so an entry must go before its object does.
std::set<const void*> g_swapChains;

// Ties a device's back buffer to a window. The constructor only registers the chain and Initialise
// makes the buffer, so the other methods may be called only after Initialise has succeeded. A
// buffer with one sample presents through its own WindowBuffer; a multisampled one is resolved
// first and goes through presenter_.
class SwapChain final : public RefCounted<IDXGISwapChain> {
public:
    SwapChain(Device& device, const DXGI_SWAP_CHAIN_DESC& desc) : device_(device), desc_(desc)
    {
        // Keeps the device alive for as long as the reference in device_ is used; the destructor
        // gives it back last.
        device_.AddRef();
        std::lock_guard<std::mutex> lock(g_swapChainsMutex);
        // The cast gives the address that callers hold, which is the one PresentedFrameOf searches
        // for.
        g_swapChains.insert(static_cast<IDXGISwapChain*>(this));
    }
    ~SwapChain() override
    {
        {
            // Unregistering comes first, so that PresentedFrameOf cannot find a chain that is
            // being taken apart. The block ends the lock before the window system's lock is taken
            // below.
            std::lock_guard<std::mutex> lock(g_swapChainsMutex);
            g_swapChains.erase(static_cast<IDXGISwapChain*>(this));
        }
        // Gives the window back its windowed state; this also adds one to the SetFullscreenState
        // count.
        if (fullscreen_) SetFullscreenState(FALSE, nullptr);
        // Null when Initialise could not create the buffer. The buffer goes before the device that
        // made it.
        if (buffer_ != nullptr) buffer_->Release();
        device_.Release();
    }

    // Separate from the constructor so that a failure can be returned as an HRESULT;
    // CreateSwapChain then releases the chain.
    HRESULT Initialise()
    {
        UINT width = desc_.BufferDesc.Width, height = desc_.BufferDesc.Height;
        // A zero side is taken from the window's client area, each side on its own: 800 x 0 on a
        // 1024 x 768 client gives 800 x 768. An empty client area gives 1, as a texture cannot
        // have a side of 0.
        if (width == 0 || height == 0) {
            int w = 0, h = 0;
            gl::ClientSizeOf(desc_.OutputWindow, w, h);
            if (width == 0) width = static_cast<UINT>(w > 0 ? w : 1);
            if (height == 0) height = static_cast<UINT>(h > 0 ? h : 1);
        }
        HRESULT hr = S_OK;
        buffer_ = device_.CreateBackBuffer(width, height, desc_.BufferDesc.Format, desc_.SampleDesc, hr);
        if (buffer_ == nullptr) return hr;
        DrawIntoWindow(*buffer_);
        // The real size is stored, so GetDesc does not report the zeros of the request.
        desc_.BufferDesc.Width = width;
        desc_.BufferDesc.Height = height;
        // Done last, when the buffer exists; if the window cannot go fullscreen, the whole
        // creation fails.
        if (!desc_.Windowed) return SetFullscreenState(TRUE, nullptr);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return Answer<IDXGISwapChain>(this, IID_IDXGISwapChain, iid, object); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override { return CreateDXGIFactory(iid, parent); }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override { return device_.QueryInterface(iid, device); }

    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override
    {
        CountCall(Call::Present);
        // Recorded before the checks, so a test also sees the interval of a refused or test-only
        // present.
        Switches().lastSyncInterval = static_cast<int>(syncInterval);
        // DXGI allows intervals from 0 to 4.
        if (syncInterval > 4) return DXGI_ERROR_INVALID_CALL;
        // A test present ends here, with no wait and nothing drawn.
        if (flags & DXGI_PRESENT_TEST) return S_OK;
        SDL_Window* window = nullptr;
        {
            // Held for the lookup only, so that the wait for the frame below does not keep others
            // from the window system.
            gl::WindowSystemLock lock;
            window = gl::DisplayWindowOf(desc_.OutputWindow);
        }
        if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
        int refreshRate = 60;
        if (syncInterval != 0) {  // the displays are asked only when the present waits
            const std::vector<DisplayInfo> displays = Displays();
            // A negative index becomes a huge size_t, fails the comparison and leaves the rate at
            // 60.
            const size_t display = static_cast<size_t>(DisplayIndexOf(desc_.OutputWindow));
            if (display < displays.size()) refreshRate = RefreshRate(displays[display]);
        }
        // Waits before the device is entered, so the picture is drawn once its time has come.
        pacer_.Wait(syncInterval, refreshRate);
        // Null means that no copy of the picture is asked for.
        gl::PresentedFrame* capture = Switches().capture ? &frame_ : nullptr;
        device_.Enter();
        if (buffer_->samples > 1) {
            // Drawn multisampled: the samples resolved into the buffer's plain picture, which is
            // drawn into the window.
            const GLuint resolved = ResolvedTexture(device_, *buffer_);
            if (resolved == 0) return DXGI_ERROR_INVALID_CALL;
            // The presenter is set up again only when the resolved texture changes. The size is
            // not compared here, so DrawIntoWindow has to zero resolvedPicture_ for a new buffer:
            // GL may give a new texture the name of a deleted one.
            if (resolvedPicture_ != resolved) {
                presenter_.Reset(resolved, static_cast<int>(buffer_->width), static_cast<int>(buffer_->height),
                                 desc_.OutputWindow);
                resolvedPicture_ = resolved;
            }
            if (!presenter_.Present(device_.Gl(), desc_.OutputWindow, nullptr, nullptr, capture))
                return DXGI_ERROR_INVALID_CALL;
        } else if (!buffer_->window->Present(device_.Gl(), desc_.OutputWindow, nullptr, nullptr, capture)) {
            return DXGI_ERROR_INVALID_CALL;
        }
        // Set only after a successful present and not cleared again, so the last captured picture
        // stays readable when capturing is switched off.
        haveFrame_ = haveFrame_ || capture != nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) override
    {
        CountCall(Call::GetBuffer);
        if (surface == nullptr) return E_INVALIDARG;
        *surface = nullptr;
        // There is one real buffer, whatever BufferCount says.
        if (index != 0) return DXGI_ERROR_INVALID_CALL;
        // The reference given out here makes ResizeBuffers refuse until the caller releases it.
        return buffer_->QueryInterface(iid, surface);
    }

    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override
    {
        CountCall(Call::SetFullscreenState);
        // Held over both lookup and change, so the window found is the one changed.
        gl::WindowSystemLock lock;
        SDL_Window* window = gl::DisplayWindowOf(desc_.OutputWindow);
        if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
        // The desktop kind of fullscreen keeps the monitor's display mode. The fields below change
        // only after SDL reports success with 0, so they keep matching the window.
        if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return DXGI_ERROR_UNSUPPORTED;
        fullscreen_ = fullscreen != FALSE;
        desc_.Windowed = fullscreen_ ? FALSE : TRUE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** output) override
    {
        if (fullscreen != nullptr) *fullscreen = fullscreen_ ? TRUE : FALSE;
        if (output != nullptr) *output = nullptr;
        // The lookup's result becomes this method's result, so it can fail with
        // DXGI_ERROR_NOT_FOUND although the fullscreen flag has been written.
        if (output != nullptr && fullscreen_) return GetContainingOutput(output);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        // The copy given out is current: Initialise, ResizeBuffers and SetFullscreenState write
        // their results back into desc_.
        if (desc == nullptr) return E_INVALIDARG;
        *desc = desc_;
        return S_OK;
    }

    // Checks everything and creates the new buffer before it lets go of the old one, so a failure
    // on the way leaves the chain as it was. Zeros and DXGI_FORMAT_UNKNOWN stand for defaults:
    // count 0, size 0 x 0 and an unknown format on a 1280 x 720 client give a 1280 x 720 buffer
    // with the old count and format.
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override
    {
        CountCall(Call::ResizeBuffers);
        // A buffer (or a view of it, or a binding of such a view) still held outside the swap
        // chain forbids the resize; the old buffer stays as it was.
        if (TakeResizeFailure() || buffer_->References() > 1) return DXGI_ERROR_INVALID_CALL;
        // A count of 0 passes, as it means that the present count is kept.
        if (count > DXGI_MAX_SWAP_CHAIN_BUFFERS) return DXGI_ERROR_INVALID_CALL;
        if (format == DXGI_FORMAT_UNKNOWN) format = desc_.BufferDesc.Format;
        // The same two formats that CreateSwapChain accepts.
        if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM) return DXGI_ERROR_INVALID_CALL;
        if (width == 0 || height == 0) {
            int w = 0, h = 0;
            gl::ClientSizeOf(desc_.OutputWindow, w, h);
            if (width == 0) width = static_cast<UINT>(w > 0 ? w : 1);
            if (height == 0) height = static_cast<UINT>(h > 0 ? h : 1);
        }
        HRESULT hr = S_OK;
        Texture2D* fresh = device_.CreateBackBuffer(width, height, format, desc_.SampleDesc, hr);
        // The old buffer is still in place and goes on being presented.
        if (fresh == nullptr) return hr;
        buffer_->Release();
        buffer_ = fresh;
        // The new texture needs its own link to the window; the old one went with the old buffer's
        // description.
        DrawIntoWindow(*buffer_);
        desc_.BufferDesc.Width = width;
        desc_.BufferDesc.Height = height;
        desc_.BufferDesc.Format = format;
        if (count != 0) desc_.BufferCount = count;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override
    {
        CountCall(Call::GetContainingOutput);
        if (output == nullptr) return E_INVALIDARG;
        *output = nullptr;
        const int display = DisplayIndexOf(desc_.OutputWindow);
        // The sign is tested before the cast, which would turn -1 into a huge index. The display
        // list may also have become shorter since the index was found.
        if (display < 0 || static_cast<size_t>(display) >= Displays().size()) return DXGI_ERROR_NOT_FOUND;
        *output = new Output(static_cast<size_t>(display));
        return S_OK;
    }

    // The buffer's picture goes straight into the output window while their sizes match (not a
    // multisampled one: the window has one sample a pixel).
    void DrawIntoWindow(Texture2D& buffer)
    {
        // Forces Present to set presenter_ up again for the new buffer.
        resolvedPicture_ = 0;
        // The buffer's window stays unset here, so Present must choose its path by the same sample
        // test.
        if (buffer.samples > 1) return;
        buffer.window = std::make_shared<gl::WindowBuffer>();
        buffer.window->Reset(buffer.texture, static_cast<int>(buffer.width), static_cast<int>(buffer.height), desc_.OutputWindow);
    }

    bool Frame(gl::PresentedFrame& out) const
    {
        // Before the first captured present there is no picture, and out is not written.
        if (!haveFrame_) return false;
        out = frame_;
        return true;
    }

private:
    Device& device_;
    DXGI_SWAP_CHAIN_DESC desc_;
    // One reference owned by the chain; ResizeBuffers counts on it being the only one.
    Texture2D* buffer_ = nullptr;
    gl::WindowBuffer presenter_;  // a multisampled buffer's resolved picture presented
    // The texture presenter_ was last set up for; 0 when it has to be set up.
    GLuint resolvedPicture_ = 0;
    gl::FramePacer pacer_;
    bool fullscreen_ = false;
    gl::PresentedFrame frame_;
    bool haveFrame_ = false;
};

// Refuses a bad request before anything is created, then builds the chain in two steps and hands
// it over only when Initialise has succeeded.
HRESULT Factory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)
{
    CountCall(Call::CreateSwapChain);
    // Cleared first, so the caller holds null after a failure.
    if (swapChain != nullptr) *swapChain = nullptr;
    if (device == nullptr || desc == nullptr || swapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
    // Turns the COM pointer into the layer's own Device; a device the layer did not make is
    // refused.
    Device* owner = FindDevice(device);
    if (owner == nullptr) return E_INVALIDARG;
    {
        gl::WindowSystemLock lock;
        if (gl::DisplayWindowOf(desc->OutputWindow) == nullptr) return DXGI_ERROR_INVALID_CALL;
    }
    if (desc->BufferCount == 0 || desc->BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS) return DXGI_ERROR_INVALID_CALL;
    if (desc->BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM && desc->BufferDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM) return E_INVALIDARG;
    // A sample count the device offers for the format (one quality level each).
    if (desc->SampleDesc.Quality >= owner->QualityLevels(desc->BufferDesc.Format, desc->SampleDesc.Count))
        return E_INVALIDARG;
    // Only sizes given outright are checked here; a zero side passes and is filled in by
    // Initialise.
    if (desc->BufferDesc.Width > owner->MaxTexture2D() || desc->BufferDesc.Height > owner->MaxTexture2D()) return E_INVALIDARG;
    // Asked after the checks, so an invalid request does not use up an armed failure.
    if (TakeCreationFailure(Call::CreateSwapChain)) return E_OUTOFMEMORY;
    auto* chain = new SwapChain(*owner, *desc);
    const HRESULT hr = chain->Initialise();
    if (FAILED(hr)) {
        // Runs the destructor, which unregisters the chain and gives back the device reference.
        chain->Release();
        return hr;
    }
    *swapChain = chain;
    return S_OK;
}

} // namespace

bool PresentedFrameOf(IDXGISwapChain* swapChain, gl::PresentedFrame& frame)
{
    // Held until the picture is copied: a chain being destroyed on another thread has to wait at
    // its erase, so its members are still there. The cast below relies on the lookup, as an
    // unknown pointer may not be a SwapChain at all.
    std::lock_guard<std::mutex> lock(g_swapChainsMutex);
    if (g_swapChains.count(swapChain) == 0) return false;
    return static_cast<SwapChain*>(swapChain)->Frame(frame);
}

// ---- Devices -----------------------------------------------------------------------------------

namespace {

std::mutex g_devicesMutex;
// Plain pointers without references; counting them would keep devices alive for ever. ForgetDevice
// must therefore take a device out before its memory goes.
std::set<Device*> g_devices;

D3D_FEATURE_LEVEL HighestLevel(const gl::Capabilities& caps)
{
    // Level 11_0 calls for textures of 16384 and eight render targets; a context short of either
    // gets 10_0.
    D3D_FEATURE_LEVEL level = caps.maxTextureSize >= 16384 && caps.maxDrawBuffers >= 8 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_10_0;
    const int limit = Switches().maxLevel;
    // The test limit can only lower the level: a limit of 11_0 leaves a 10_0 context at 10_0. Zero
    // means no limit.
    if (limit != 0 && limit < level) level = static_cast<D3D_FEATURE_LEVEL>(limit);
    return level;
}

bool KnownLevel(D3D_FEATURE_LEVEL level)
{
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1: case D3D_FEATURE_LEVEL_9_2: case D3D_FEATURE_LEVEL_9_3: case D3D_FEATURE_LEVEL_10_0:
    // 11_1 is a valid entry in a caller's list, though D3D11CreateDevice passes over it when
    // choosing.
    case D3D_FEATURE_LEVEL_10_1: case D3D_FEATURE_LEVEL_11_0: case D3D_FEATURE_LEVEL_11_1: return true;
    default: return false;
    }
}

} // namespace

// A Device has two interface bases, each with an IUnknown at its own address, so the pointer is
// compared with both. The result carries no new reference.
Device* FindDevice(IUnknown* unknown)
{
    if (unknown == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    for (Device* d : g_devices)
        if (static_cast<IUnknown*>(static_cast<ID3D11Device*>(d)) == unknown || static_cast<IUnknown*>(static_cast<IDXGIDevice1*>(d)) == unknown) return d;
    return nullptr;
}

void ForgetDevice(Device* device)
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_devices.erase(device);
}

HRESULT Device::GetAdapter(IDXGIAdapter** adapter)
{
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = new Adapter(gl_->Caps());
    return S_OK;
}

} // namespace platform::d3d11

using namespace platform::d3d11;

HRESULT CreateDXGIFactory(REFIID iid, void** factory)
{
    CountCall(Call::CreateDXGIFactory);
    if (factory == nullptr) return E_INVALIDARG;
    *factory = nullptr;
    // Checked before the factory is made, so a refusal leaves nothing to release.
    if (!IsEqualIID(iid, IID_IDXGIFactory) && !IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDXGIObject)) return E_NOINTERFACE;
    *factory = static_cast<IDXGIFactory*>(new Factory());
    return S_OK;
}

// Validates the request, creates a GL context, picks the first listed level that the context meets
// and wraps both in a Device. Since the level depends on the context, the context has to come
// first.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                          UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* obtainedLevel, ID3D11DeviceContext** context)
{
    CountCall(Call::D3D11CreateDevice);
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    // An adapter goes only with the unknown driver type, and that type only with an adapter;
    // either one alone is refused.
    if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
    if (driverType != D3D_DRIVER_TYPE_UNKNOWN && driverType != D3D_DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;
    static const D3D_FEATURE_LEVEL kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                 D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_9_2, D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr) {
        levels = kDefault;
        levelCount = 6;
    } else if (levelCount == 0) {
        return E_INVALIDARG;
    }
    // The whole list is checked, so one bad entry refuses the call even if an earlier level would
    // do.
    for (UINT i = 0; i < levelCount; ++i)
        if (!KnownLevel(levels[i])) return E_INVALIDARG;
    if (TakeCreationFailure(Call::D3D11CreateDevice)) return E_OUTOFMEMORY;
    auto gl = platform::gl::Context::Create();
    if (!gl) return DXGI_ERROR_UNSUPPORTED;
    const D3D_FEATURE_LEVEL highest = HighestLevel(gl->Caps());
    D3D_FEATURE_LEVEL chosen = static_cast<D3D_FEATURE_LEVEL>(0);
    // The caller's order decides, not the height of the level. With the list 11_1, 11_0, 10_0 and
    // a highest level of 10_0, the first is passed over, the second is too high and 10_0 is
    // chosen.
    for (UINT i = 0; i < levelCount && chosen == 0; ++i)
        if (levels[i] != D3D_FEATURE_LEVEL_11_1 && levels[i] <= highest) chosen = levels[i];
    if (chosen == 0) return DXGI_ERROR_UNSUPPORTED;
    if (obtainedLevel != nullptr) *obtainedLevel = chosen;
    // Asking for neither object is a query for the level alone; S_FALSE says that no device was
    // made.
    if (device == nullptr && context == nullptr) return S_FALSE;
    auto* made = new Device(std::move(gl), chosen, flags);
    {
        std::lock_guard<std::mutex> lock(g_devicesMutex);
        // Registered before the caller gets the device, so that CreateSwapChain can find it at
        // once.
        g_devices.insert(made);
    }
    if (context != nullptr) made->GetImmediateContext(context);
    if (device != nullptr) *device = made;
    else made->Release();
    return S_OK;
}
