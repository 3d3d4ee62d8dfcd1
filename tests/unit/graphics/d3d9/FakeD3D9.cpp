/*
 * Fakes the Direct3D 9 interfaces in memory so that unit tests can run code against them without a
 * graphics card. A test calls Reset, sets the globals that steer the answers, and gets the root
 * object from CreateDirect3D; that object makes devices, and devices make surfaces, textures,
 * buffers and shaders. Fake methods typically hand their name and arguments to Default, then use
 * its result to decide whether an object is made. The state is global, so tests share it and must
 * reset it between runs. Afterwards a test reads what happened through Names, Count, Calls and
 * Text, or straight from the globals.
 */
#include "FakeD3D9.h"

#include <cstring>
#include <memory>

namespace FakeD3D9 {

// Newest call last. Methods that attach bytes to their call rely on this and write to the back
// entry.
std::vector<Call> g_Log;
// Results used up one per call, in order, before g_Results is looked at.
std::map<std::string, std::deque<long>> g_NextResults;
// Results that hold for a name until they are changed or Reset clears them.
std::map<std::string, long> g_Results;
long g_Live = 0;
D3DFORMAT g_DesktopFormat = D3DFMT_X8R8G8B8;
UINT g_R5G6B5ModeCount = 1;
// Has no initialiser, so as a global it is all zeros until Reset fills in the capabilities; a test
// that skips Reset sees a device that can do nothing.
D3DCAPS9 g_Caps;
// Looked at only while g_AllFormats is false; otherwise CheckDeviceFormat accepts everything.
std::set<FormatKey> g_Formats;
bool g_AllFormats = true;
// Highest sample count accepted. With 0 only D3DMULTISAMPLE_NONE, whose value is 0, gets through.
int g_MaxMultiSample = 0;
DWORD g_MultiSampleLevels = 1;
D3DPRESENT_PARAMETERS g_LastPresent;
DWORD g_LastBehaviour = 0;
bool g_LastHadDisplayMode = false;
// Valid only when g_LastHadDisplayMode is true. A creation without a mode leaves the value of an
// earlier one here.
D3DDISPLAYMODEEX g_LastDisplayMode;
// One entry per CreateVertexDeclaration call, without the end marker, added even when the call
// reports failure.
std::vector<std::vector<D3DVERTEXELEMENT9>> g_Declarations;
bool g_MakeBuffers = false;
bool g_MakeShaders = false;
bool g_MakeTextures = false;
std::vector<BufferRecord> g_Buffers;

// Picks the result for a call by name: first the queue, then the lasting result, then 0, which is
// D3D_OK. With g_NextResults["Clear"] = {-1, 0} and g_Results["Clear"] = 5, three calls give -1, 0
// and 5.
long TakeResult(const std::string& name)
{
    // Uses find rather than operator[], so asking for a name never adds an entry. A drained queue
    // stays in the map, hence the check for empty below.
    auto next = g_NextResults.find(name);
    if (next != g_NextResults.end() && !next->second.empty()) {
        const long result = next->second.front();
        next->second.pop_front();
        return result;
    }
    auto lasting = g_Results.find(name);
    return lasting == g_Results.end() ? 0 : lasting->second;
}

namespace {

// A surface with memory behind it, so that locks read and write somewhere.
class Surface final : public FakeSurface9Base {
public:
    // Four bytes are kept per pixel whatever the format. The extra 4 keep the storage from being
    // empty, so a 0 by 0 surface still has memory to point at. The vector starts zeroed.
    Surface(UINT width, UINT height, D3DFORMAT format) : pixels_(static_cast<size_t>(width) * height * 4 + 4)
    {
        desc_.Format = format;
        desc_.Type = D3DRTYPE_SURFACE;
        desc_.Width = width;
        desc_.Height = height;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override
    {
        // The result is not used: the description is given and D3D_OK returned even if a failure
        // was set for this name.
        Default<HRESULT>("Surface::GetDesc");
        if (desc != nullptr) *desc = desc_;
        return D3D_OK;
    }
    // A failing result returns before locked is touched. A null rect locks from the top left
    // corner.
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        const HRESULT result = Default<HRESULT>("Surface::LockRect", rect, flags);
        if (FAILED(result)) return result;
        const int x = rect != nullptr ? rect->left : 0, y = rect != nullptr ? rect->top : 0;
        // The pitch matches the layout set up by the constructor. On a surface 10 wide it is 40,
        // so a rect starting at x = 2, y = 3 gives byte 3 * 40 + 2 * 4 = 128. Right and bottom of
        // the rect are not looked at.
        locked->Pitch = static_cast<INT>(desc_.Width * 4);
        locked->pBits = pixels_.data() + static_cast<size_t>(y) * desc_.Width * 4 + static_cast<size_t>(x) * 4;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockRect() override { return Default<HRESULT>("Surface::UnlockRect"); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }

private:
    D3DSURFACE_DESC desc_{};
    std::vector<unsigned char> pixels_;
};

// A texture whose levels are surfaces; GetSurfaceLevel hands out a new reference to one.
class Texture final : public FakeTexture9Base {
public:
    Texture(UINT width, UINT height, UINT levels, D3DFORMAT format)
    {
        // Halves each side per level and stops at 1: 8 by 2 with 3 levels gives 8x2, 4x1 and 2x1.
        // A level count of 0 makes one level, not the full chain down to 1x1 that Direct3D would
        // build.
        for (UINT k = 0; k < (levels != 0 ? levels : 1); ++k) {
            levels_.push_back(new Surface(width, height, format));
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }
    ~Texture() override
    {
        // Releases instead of deleting, because a caller may still hold a reference taken through
        // GetSurfaceLevel.
        for (Surface* level : levels_) level->Release();
    }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override
    {
        const HRESULT result = Default<HRESULT>("Texture::GetSurfaceLevel", level);
        // A failure chosen by the test is passed on as it is; a level past the end turns a success
        // into D3DERR_INVALIDCALL.
        if (FAILED(result) || level >= levels_.size()) {
            *surface = nullptr;
            return FAILED(result) ? result : D3DERR_INVALIDCALL;
        }
        // The reference added here belongs to the caller. Without it the caller's Release would
        // take away the one the texture gives up in its destructor.
        levels_[level]->AddRef();
        *surface = levels_[level];
        return D3D_OK;
    }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }

private:
    std::vector<Surface*> levels_;
};

class SwapChain final : public FakeSwapChain9Base {
public:
    SwapChain(UINT width, UINT height, D3DFORMAT format) : width_(width), height_(height), format_(format) {}
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override
    {
        // Each successful call makes a new surface, so two calls for the same index give different
        // objects that share no pixels.
        const HRESULT result = Default<HRESULT>("SwapChain::GetBackBuffer", index, type);
        *surface = SUCCEEDED(result) ? new Surface(width_, height_, format_) : nullptr;
        return result;
    }

private:
    UINT width_, height_;
    D3DFORMAT format_;
};

class Declaration final : public FakeDeclaration9Base {};

// Vertex and index buffers with memory behind them: a lock hands out the buffer's bytes, which
// stay readable through g_Buffers until the buffer is released.
template <class Base, D3DRESOURCETYPE Type> class Buffer final : public Base {
public:
    // The record is shared between the buffer and its entry in g_Buffers, which is how a test
    // reaches the contents without locking.
    Buffer(UINT length, DWORD usage, DWORD format, D3DPOOL pool) : record_(std::make_shared<BufferRecordData>())
    {
        // A fill that is not zero lets a test tell bytes nobody wrote from zeros that were
        // written.
        record_->Bytes.assign(length, 0xCD);
        record_->Usage = usage;
        record_->Format = format;
        record_->Pool = pool;
        record_->Type = Type;
        // The entry stays in the list after the buffer is gone, so look at Released before
        // following the pointer.
        g_Buffers.push_back(BufferRecord{this, record_});
    }
    // Set on the record rather than in the buffer, so that it can be read by whoever else holds
    // the record.
    ~Buffer() override { record_->Released = true; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        const HRESULT result = Default<HRESULT>(
            Type == D3DRTYPE_VERTEXBUFFER ? "VertexBuffer::Lock" : "IndexBuffer::Lock", offset, size, flags);
        if (FAILED(result)) return result;
        // Only the offset is checked, not the size. In a buffer of 64 bytes an offset of 64 passes
        // and points just past the end, while 65 is refused.
        if (offset > record_->Bytes.size()) return D3DERR_INVALIDCALL;
        // Counts only locks that handed out memory, whereas Unlock counts each call whatever its
        // result. A refused lock followed by an unlock therefore makes the two counters differ.
        ++record_->Locks;
        *data = record_->Bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override
    {
        ++record_->Unlocks;
        return Default<HRESULT>(Type == D3DRTYPE_VERTEXBUFFER ? "VertexBuffer::Unlock" : "IndexBuffer::Unlock");
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Type; }

private:
    std::shared_ptr<BufferRecordData> record_;
};
using VertexBuffer = Buffer<FakeVertexBuffer9Base, D3DRTYPE_VERTEXBUFFER>;

// Vertex and pixel shaders: objects with no behaviour of their own.
template <class Interface> class Shader final : public Interface, public Counted {
public:
    // The template derives directly from the Direct3D interface, so the IUnknown methods have to
    // be written here; the counting itself comes from Counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return CountedAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CountedRelease(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override
    {
        return Default<HRESULT>("Shader::GetDevice", device);
    }
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override
    {
        return Default<HRESULT>("Shader::GetFunction", data, size);
    }
};
using IndexBuffer = Buffer<FakeIndexBuffer9Base, D3DRTYPE_INDEXBUFFER>;

class Device final : public FakeDevice9Base {
public:
    // Keeps a copy of the creation parameters, from which back buffers take their size and format.
    // A width or height of 0 is not replaced by the window's size.
    explicit Device(const D3DPRESENT_PARAMETERS& pp) : pp_(pp) {}
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        // Logged under the same name as Direct3D's GetDeviceCaps, so Count("GetDeviceCaps") adds
        // up both.
        Default<HRESULT>("GetDeviceCaps");
        *caps = g_Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override
    {
        const HRESULT result = Default<HRESULT>("GetSwapChain", index);
        *swapChain = SUCCEEDED(result) ? new SwapChain(pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.BackBufferFormat)
                                       : nullptr;
        return result;
    }
    // The back buffer of swap chain 0 as the swap chain gives it.
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** surface) override
    {
        // Runs before the swap chain index is judged, so a call for another chain goes through
        // Default too, even though its answer is D3DERR_INVALIDCALL.
        const HRESULT result = Default<HRESULT>("GetBackBuffer", swapChain, index, type);
        *surface = SUCCEEDED(result) && swapChain == 0
                       ? new Surface(pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.BackBufferFormat)
                       : nullptr;
        return swapChain == 0 ? result : D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override
    {
        // The pool is passed on for the log only; the surface made is the same for each pool.
        const HRESULT result = Default<HRESULT>("CreateOffscreenPlainSurface", width, height, format, pool, shared);
        *surface = SUCCEEDED(result) ? new Surface(width, height, format) : nullptr;
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                                                 DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                                                 HANDLE* shared) override
    {
        // Type, quality and lockable are passed on as arguments but do not shape the surface,
        // which can be locked either way.
        const HRESULT result =
            Default<HRESULT>("CreateRenderTarget", width, height, format, type, quality, lockable, shared);
        *surface = SUCCEEDED(result) ? new Surface(width, height, format) : nullptr;
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        const HRESULT result = Default<HRESULT>("CreateTexture", width, height, levels, usage, format, pool, shared);
        // Without g_MakeTextures no texture: those tests only look at the calls.
        if (result == D3D_OK && g_MakeTextures) *texture = new Texture(width, height, levels, format);
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE type, DWORD quality, BOOL discard,
                                                        IDirect3DSurface9** surface, HANDLE* shared) override
    {
        const HRESULT result =
            Default<HRESULT>("CreateDepthStencilSurface", width, height, format, type, quality, discard, shared);
        // Depth surfaces follow g_MakeTextures as well; there is no switch of their own.
        if (result == D3D_OK && g_MakeTextures) *surface = new Surface(width, height, format);
        return result;
    }
    // The rectangles cleared and the viewport set are kept in the call's data.
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override
    {
        // Must come before the copy below, which needs this call's entry at the back of the log.
        const HRESULT result = Default<HRESULT>("Clear", count, rects, flags, color, z, stencil);
        if (rects != nullptr) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(rects);
            // Copies the rectangles because the caller's array may be gone when the test looks.
            // Two rectangles of four 4-byte values give 32 bytes. With null rects no data is
            // attached.
            g_Log.back().Data.assign(bytes, bytes + static_cast<size_t>(count) * sizeof(D3DRECT));
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override
    {
        const HRESULT result = Default<HRESULT>("SetViewport", viewport);
        if (viewport != nullptr) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(viewport);
            // The logged argument is only a pointer; the copy keeps the values even if the caller
            // reuses its struct.
            g_Log.back().Data.assign(bytes, bytes + sizeof *viewport);
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override
    {
        const HRESULT result = Default<HRESULT>("CreateVertexDeclaration");
        std::vector<D3DVERTEXELEMENT9> list;
        // Stops at the element with stream 0xFF, the value D3DDECL_END puts there, and does not
        // store it. An array without that end marker would be read past its end.
        for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) list.push_back(*e);
        g_Declarations.push_back(list);
        *declaration = SUCCEEDED(result) ? new Declaration() : nullptr;
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override
    {
        const HRESULT result = Default<HRESULT>("CreateVertexBuffer", length, usage, fvf, pool, shared);
        // Without g_MakeBuffers no buffer: those tests only look at the layer's answer.
        *buffer = result == D3D_OK && g_MakeBuffers ? new VertexBuffer(length, usage, fvf, pool) : nullptr;
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** buffer, HANDLE* shared) override
    {
        const HRESULT result = Default<HRESULT>("CreateIndexBuffer", length, usage, format, pool, shared);
        *buffer = result == D3D_OK && g_MakeBuffers ? new IndexBuffer(length, usage, format, pool) : nullptr;
        return result;
    }

    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override
    {
        const HRESULT result = Default<HRESULT>("CreateVertexShader", function, shader);
        // As with textures, the caller's pointer is not written unless a shader is made.
        if (result == D3D_OK && g_MakeShaders) *shader = new Shader<IDirect3DVertexShader9>();
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override
    {
        const HRESULT result = Default<HRESULT>("CreatePixelShader", function, shader);
        if (result == D3D_OK && g_MakeShaders) *shader = new Shader<IDirect3DPixelShader9>();
        return result;
    }

// Defines one constant setter that attaches the uploaded values to its log entry. Size is the
// bytes per register, not per element: 16 for four floats or ints, 4 for one BOOL.
// SetVertexShaderConstantF with a count of 3 keeps 48 bytes. The method's own name becomes the log
// name, and data must point to at least count * Size bytes.
#define VQ_FAKE_CONSTANTS(Method, Type, Size)                                           \
    HRESULT STDMETHODCALLTYPE Method(UINT start, const Type* data, UINT count) override \
    {                                                                                   \
        const HRESULT result = Default<HRESULT>(#Method, start, count);                 \
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);               \
        g_Log.back().Data.assign(bytes, bytes + static_cast<size_t>(count) * (Size));   \
        return result;                                                                  \
    }
    VQ_FAKE_CONSTANTS(SetVertexShaderConstantF, float, 16)
    VQ_FAKE_CONSTANTS(SetVertexShaderConstantI, int, 16)
    VQ_FAKE_CONSTANTS(SetVertexShaderConstantB, BOOL, 4)
    VQ_FAKE_CONSTANTS(SetPixelShaderConstantF, float, 16)
    VQ_FAKE_CONSTANTS(SetPixelShaderConstantI, int, 16)
    VQ_FAKE_CONSTANTS(SetPixelShaderConstantB, BOOL, 4)
#undef VQ_FAKE_CONSTANTS

private:
    D3DPRESENT_PARAMETERS pp_;
};

// Called whether or not the creation succeeds, so a test can inspect the parameters of a refused
// attempt. After several attempts only the last one is kept. The parameters must not be null.
void NoteCreation(const D3DPRESENT_PARAMETERS* pp, DWORD behaviour, const D3DDISPLAYMODEEX* mode)
{
    g_LastPresent = *pp;
    g_LastBehaviour = behaviour;
    g_LastHadDisplayMode = mode != nullptr;
    if (mode != nullptr) g_LastDisplayMode = *mode;
}

class Direct3D final : public FakeDirect3D9Base {
public:
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        // The result is dropped, so a failure set for this name has no effect; the mode is always
        // 1280 by 1024 at 60 Hz in g_DesktopFormat.
        Default<HRESULT>("GetAdapterDisplayMode", adapter);
        *mode = D3DDISPLAYMODE{1280, 1024, 60, g_DesktopFormat};
        return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        Default<UINT>("GetAdapterModeCount", adapter, format);
        // Setting g_R5G6B5ModeCount to 0 plays an adapter without modes in that format; other
        // formats always report one mode.
        return format == D3DFMT_R5G6B5 ? g_R5G6B5ModeCount : 1;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        Default<HRESULT>("CheckDeviceFormat", adapter, type, adapterFormat, usage, resourceType, format);
        // Adapter, device type and adapter format do not take part in the lookup. The usage must
        // match exactly: an entry stored with usage 0 does not answer a question about
        // D3DUSAGE_RENDERTARGET.
        return g_AllFormats || g_Formats.count(FormatKey{usage, resourceType, format}) != 0 ? D3D_OK
                                                                                            : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                                         D3DMULTISAMPLE_TYPE multiSample, DWORD* levels) override
    {
        const HRESULT scripted =
            Default<HRESULT>("CheckDeviceMultiSampleType", adapter, type, format, windowed, multiSample);
        // Either a set failure or a count above the limit refuses the type. With g_MaxMultiSample
        // = 4, D3DMULTISAMPLE_4_SAMPLES passes and D3DMULTISAMPLE_8_SAMPLES does not. On refusal
        // levels is not written.
        if (FAILED(scripted) || static_cast<int>(multiSample) > g_MaxMultiSample) return D3DERR_NOTAVAILABLE;
        if (levels != nullptr) *levels = g_MultiSampleLevels;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        Default<HRESULT>("GetDeviceCaps", adapter, type);
        *caps = g_Caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override
    {
        Default<HRESULT>("GetAdapterIdentifier", adapter, flags);
        *id = D3DADAPTER_IDENTIFIER9{};
        // The struct was zeroed just above, so the fields not named here have known values.
        std::strcpy(id->Driver, "fake.dll");
        std::strcpy(id->Description, "Recording device");
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                           D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) override
    {
        const HRESULT result = Default<HRESULT>("CreateDevice", adapter, type, focus, behaviour);
        // Passes null for the mode, which marks the creation as one without a display mode.
        NoteCreation(pp, behaviour, nullptr);
        *device = SUCCEEDED(result) ? new Device(*pp) : nullptr;
        return result;
    }
    HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                             D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX* mode,
                                             IDirect3DDevice9Ex** device) override
    {
        const HRESULT result = Default<HRESULT>("CreateDeviceEx", adapter, type, focus, behaviour, mode);
        NoteCreation(pp, behaviour, mode);
        *device = SUCCEEDED(result) ? new Device(*pp) : nullptr;
        return result;
    }
};

}  // namespace

// Puts the answers back to a capable default device and empties the log and the records. Call it
// before setting up a test's own results or switches, since it wipes those too.
void Reset()
{
    g_Log.clear();
    g_NextResults.clear();
    g_Results.clear();
    g_DesktopFormat = D3DFMT_X8R8G8B8;
    g_R5G6B5ModeCount = 1;
    // Zeroed first, so a capability not listed below counts as absent, whatever an earlier test
    // had set.
    g_Caps = D3DCAPS9{};
    g_Caps.MaxTextureBlendStages = 8;
    g_Caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    g_Caps.NumSimultaneousRTs = 4;
    g_Caps.MaxTextureWidth = g_Caps.MaxTextureHeight = 4096;
    g_Caps.MaxPrimitiveCount = 1048575;
    g_Caps.MaxVertexIndex = 1048575;
    g_Caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    g_Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    g_Formats.clear();
    g_AllFormats = true;
    g_MaxMultiSample = 0;
    g_MultiSampleLevels = 1;
    g_LastPresent = D3DPRESENT_PARAMETERS{};
    g_MakeBuffers = false;
    g_MakeShaders = false;
    g_MakeTextures = false;
    g_Buffers.clear();
    g_LastBehaviour = 0;
    g_LastHadDisplayMode = false;
    g_Declarations.clear();
}

// The caller receives the object's first reference and has to release it.
IDirect3D9Ex* CreateDirect3D() { return new Direct3D(); }

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const Call& call : g_Log) names.push_back(call.Name);
    return names;
}

// Compares whole names, so "GetBackBuffer" does not count calls logged as
// "SwapChain::GetBackBuffer".
int Count(const std::string& name)
{
    int n = 0;
    for (const Call& call : g_Log) n += call.Name == name ? 1 : 0;
    return n;
}

// Returns copies in call order, which stay valid when the log grows or is cleared.
std::vector<Call> Calls(const std::string& name)
{
    std::vector<Call> calls;
    for (const Call& call : g_Log)
        if (call.Name == name) calls.push_back(call);
    return calls;
}

// Writes one line per call, such as "GetSwapChain(0)", for comparing or printing a whole sequence.
// Bytes kept in a call's Data do not appear.
std::string Text()
{
    std::string text;
    for (const Call& call : g_Log) {
        text += call.Name + "(";
        for (size_t i = 0; i < call.Args.size(); ++i) text += (i != 0 ? ", " : "") + call.Args[i];
        text += ")\n";
    }
    return text;
}

}  // namespace FakeD3D9
