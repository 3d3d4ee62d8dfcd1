// The Direct3D 9 layer's objects over one GL context per device: the Direct3D object, the
// device with its state, the swap chain, resources (images of surfaces, textures, cube and
// volume textures; vertex and index buffers) and what the pipeline hangs on the device.
//
// Who owns what: the device, resources, copies, presentation and state storage are in
// D3D9Device.cpp, D3D9Resource.cpp, D3D9Copy.cpp, D3D9Present.cpp and D3D9State.cpp; the
// pipeline (shader translation, fixed-function programs, vertex input, the draw calls) in its
// own files, reached through `Pipeline` below and the device methods marked as the pipeline's.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PlatformD3D9.h"
#include "d3d9/D3D9Calls.h"
#include "gl/GlContext.h"
#include "gl/GlFormat.h"
#include "gl/GlMultisample.h"
#include "gl/GlPresent.h"
#include "gl/GlState.h"

namespace platform::d3d9 {

class Device;
class Direct3D;
class SwapChain;
class Surface;
class Volume;

// The allocator of the resources' memory copies: a large block is mapped from the system as
// zero pages not yet touched (calloc would write its zeros once the C library's heap holds the
// size), a small one comes from calloc, and an element made without a value is left as the block
// holds it. A copy no lock reaches then costs neither the writing of zeros nor its pages. Only a
// vector made afresh at its size (see `Allocate` in D3D9Resource.cpp) is sure to hold zeros:
// elements added after a shrink would keep the old bytes.
// Under AddressSanitizer every block comes from calloc, which the sanitizer maps untouched itself,
// so that an overrun of a copy is caught right behind its last byte.
#if defined(__SANITIZE_ADDRESS__)
#define VQ_D3D9_ZERO_PAGES_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_D3D9_ZERO_PAGES_FROM_CALLOC 1
#endif
#endif
template <class T> struct ZeroPageAllocator {
    using value_type = T;
#if defined(VQ_D3D9_ZERO_PAGES_FROM_CALLOC)
    static constexpr size_t kMappedBytes = SIZE_MAX;
#else
    static constexpr size_t kMappedBytes = size_t{128} << 10;  // blocks from this size are mapped
#endif
    ZeroPageAllocator() = default;
    template <class U> ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (bytes >= kMappedBytes) {
            void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            return static_cast<T*>(block);
        }
        if (void* block = std::calloc(count, sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, size_t count) noexcept
    {
        if (count * sizeof(T) >= kMappedBytes) munmap(block, count * sizeof(T));
        else std::free(block);
    }
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const ZeroPageAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const ZeroPageAllocator<U>&) const noexcept { return false; }
};
using MemoryCopy = std::vector<uint8_t, ZeroPageAllocator<uint8_t>>;

enum class Kind : uint8_t {
    Texture,
    CubeTexture,
    VolumeTexture,
    Surface,  // standalone: render targets, depth-stencil and off-screen plain surfaces
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    SwapChain,
    Query,
    StateBlock,
    Count
};
const char* KindName(Kind kind);

// ---- Formats ---------------------------------------------------------------------------------------
enum class Layout : uint8_t {
    Plain,   // bytesPerPixel per pixel, rows of width pixels
    Block,   // DXT: 4x4 blocks of blockBytes, rows of blocks
    Packed422,  // YUY2, UYVY: 2 bytes per pixel, pixel pairs share U and V
    Planar420,  // YV12: Y plane (pitch bytes a row), then V and U planes of half size and pitch
    Depth,
};

struct FormatInfo {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const char* name = "";
    Layout layout = Layout::Plain;
    uint8_t bytes = 0;  // per pixel, or per block
    gl::PixelFormat pixel = gl::PixelFormat::Unknown;  // GL storage; Unknown: memory only
    bool texture = false;       // can be a texture
    bool renderTarget = false;  // can be a render target
    bool hasAlpha = false;
};
// The layer's entry of a format; null for a format it does not offer.
const FormatInfo* FindFormat(D3DFORMAT format);
// The Direct3D 9 pitch of a row (a block row) and the number of rows (block rows) of a level;
// the bytes of a whole image (YV12: with its chroma planes).
bool HasStencil(const FormatInfo& format);
size_t RowPitch(const FormatInfo& format, UINT width);
UINT RowCount(const FormatInfo& format, UINT height);
size_t ImageBytes(const FormatInfo& format, UINT width, UINT height);
// Multisampling of a render-target or depth format as GL offers it: the quality levels of a type
// (0 when not offered; NONMASKABLE has one level per count GL offers above 1, the lowest first),
// and GL's sample count for a type and quality (1 for none, 0 when not offered).
DWORD QualityLevelsOf(const gl::Capabilities& caps, const FormatInfo& format, D3DMULTISAMPLE_TYPE type);
UINT SampleCountOf(const gl::Capabilities& caps, const FormatInfo& format, D3DMULTISAMPLE_TYPE type, DWORD quality);

// ---- Objects -----------------------------------------------------------------------------------------
// The layer's side of every object the device makes. Public references (AddRef/Release) keep
// the object and its device alive; the device's bindings (a texture set on a sampler, a render
// target, a stream ...) keep only the object alive, so that a device released with objects
// still bound goes, taking them with it. A level surface or volume counts its references on its
// texture, and the swap chain, its back buffer and the automatic depth-stencil surface on the
// device, as the platform does. Every live object is known to its device by its interface
// address, so foreign and released pointers are refused.
class ObjectCore {
public:
    // container: the texture of a level; null for a standalone object. implicit: owned by the
    // device (its references count on the device).
    ObjectCore(Device& device, Kind kind, ObjectCore* container, bool implicit);
    virtual ~ObjectCore() = default;
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    ULONG AddRefCore();
    ULONG ReleaseCore();
    void Bind();
    void Unbind();
    // The object's interface address, as the device knows it.
    virtual IUnknown* Unknown() = 0;
    // The interfaces QueryInterface answers for, besides IUnknown.
    virtual bool Answers(REFIID iid) const = 0;

    Device& Owner() const { return *device_; }
    Kind ObjectKind() const { return kind_; }
    ObjectCore* Container() const { return container_; }
    bool Implicit() const { return implicit_; }
    // Registers with the device (the constructor of Object<> does it once the object is whole).
    void Enrol();
    // Unregisters (before the object's GL side goes).
    void Withdraw();
    // GetDevice of every object: the owning device, referenced.
    HRESULT OwnerInterface(IDirect3DDevice9** device);

protected:
    Device* device_;
    Kind kind_;
    ObjectCore* container_;
    bool implicit_;
    bool enrolled_ = false;
    std::atomic<ULONG> references_{1};
    std::atomic<ULONG> binds_{0};
};

template <class Interface>
class Object : public Interface, public ObjectCore {
public:
    Object(Device& device, Kind kind, ObjectCore* container = nullptr, bool implicit = false) : ObjectCore(device, kind, container, implicit) { Enrol(); }
    ~Object() override { Withdraw(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || Answers(iid)) {
            AddRefCore();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCore(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCore(); }
    IUnknown* Unknown() override { return static_cast<Interface*>(this); }
};

// Private data kept by a resource or volume (SetPrivateData ...).
struct PrivateData {
    std::vector<std::pair<GUID, std::vector<uint8_t>>> entries;
    HRESULT Set(REFGUID guid, const void* data, DWORD size, DWORD flags);
    HRESULT Get(REFGUID guid, void* data, DWORD* size) const;
    HRESULT Free(REFGUID guid);
};

// The methods of IDirect3DResource9 every resource answers alike.
template <class Interface>
class Resource : public Object<Interface> {
public:
    using Object<Interface>::Object;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return this->OwnerInterface(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return privateData.Set(guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return privateData.Get(guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return privateData.Free(guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD value) override
    {
        const DWORD old = priority;
        priority = value;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetPriority() override { return priority; }
    void STDMETHODCALLTYPE PreLoad() override {}

    PrivateData privateData;
    DWORD priority = 0;
};

// One 2D image: a level (of a face) of a texture, or a standalone surface. Its texels live in
// a GL texture (`texture` at `level` and `layer`), in memory (`memory`, Direct3D 9 layout and
// pitch), or both: SYSTEMMEM and SCRATCH images and YUV surfaces live in memory only; MANAGED
// images and lockable DEFAULT images keep a memory copy that an unlock sends to GL.
struct Image {
    const FormatInfo* format = nullptr;
    UINT width = 0, height = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = false;

    GLuint texture = 0;            // the container's GL texture (owned by the container)
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D, or GL_TEXTURE_CUBE_MAP for a face
    UINT level = 0, layer = 0;
    MemoryCopy memory;             // empty when the image lives in GL only
    size_t pitch = 0;              // of `memory`

    // Lock state: one lock at a time; the dirty rectangle of locks not yet sent to GL.
    bool locked = false;
    bool lockedReadOnly = false;
    RECT dirty{0, 0, 0, 0};
    bool memoryStale = false;  // GL holds newer texels than `memory` (drawn into, copied into)
    gl::WindowBuffer* window = nullptr;  // the back buffer: its picture may be in its window

    bool InMemoryOnly() const { return texture == 0; }
    // GL's samples a pixel: above 1 for a multisampled image (GL_TEXTURE_2D_MULTISAMPLE).
    UINT samples = 1;
    gl::Attachment AsAttachment() const;
};

class Surface final : public Resource<IDirect3DSurface9> {
public:
    // A standalone surface, a level of a texture (container), or the back buffer or automatic
    // depth-stencil surface (implicit).
    Surface(Device& device, ObjectCore* container, bool implicit, Image image);
    ~Surface() override;
    bool Answers(REFIID iid) const override;

    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID iid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;
    HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) override;
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) override;

    Image image;
    GLuint ownTexture = 0;  // a standalone surface's GL texture
    bool backBuffer = false;
};

// What the three texture kinds share: the GL texture, the levels' images and their surfaces.
class TextureStorage {
public:
    virtual ~TextureStorage() = default;
    virtual IDirect3DBaseTexture9* BaseInterface() = 0;
    virtual Kind TextureKind() const = 0;

    // The pipeline's way in: the GL texture with every pending memory change sent; 0 when the
    // texture has no GL side (system memory, scratch).
    GLuint GlTexture();
    Surface* SurfaceAt(UINT face, UINT level) const
    {
        const size_t index = static_cast<size_t>(face) * levels + level;
        return face < faces && level < levels && index < surfaces.size() ? surfaces[index] : nullptr;
    }

    const FormatInfo* format = nullptr;
    UINT width = 0, height = 0, depth = 1, levels = 1, faces = 1;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    DWORD lod = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D
    GLuint texture = 0;             // none for SYSTEMMEM and SCRATCH textures
    // 2D and cube textures: one surface per face and level, face * levels + level.
    std::vector<Surface*> surfaces;
    // Volume textures: one volume per level, with its texels in memory (Direct3D 9 pitches).
    std::vector<Volume*> volumes;
};

// The methods of IDirect3DBaseTexture9 every texture answers alike.
template <class Interface, Kind K>
class TextureBase : public Resource<Interface>, public TextureStorage {
public:
    explicit TextureBase(Device& device) : Resource<Interface>(device, K) {}
    ~TextureBase() override;
    IDirect3DBaseTexture9* BaseInterface() override { return this; }
    Kind TextureKind() const override { return K; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD value) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return lod; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return levels; }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return autoGenFilter; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
};

class Texture final : public TextureBase<IDirect3DTexture9, Kind::Texture> {
public:
    using TextureBase::TextureBase;
    bool Answers(REFIID iid) const override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override;
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture9, Kind::CubeTexture> {
public:
    using TextureBase::TextureBase;
    bool Answers(REFIID iid) const override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) override;
};

class VolumeTexture final : public TextureBase<IDirect3DVolumeTexture9, Kind::VolumeTexture> {
public:
    using TextureBase::TextureBase;
    bool Answers(REFIID iid) const override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
    HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyBox(const D3DBOX* box) override;
};

// One level of a volume texture; its references count on the texture.
class Volume final : public Object<IDirect3DVolume9> {
public:
    Volume(Device& device, VolumeTexture& texture, UINT level);
    bool Answers(REFIID iid) const override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return OwnerInterface(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override { return privateData.Set(guid, data, size, flags); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return privateData.Get(guid, data, size); }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return privateData.Free(guid); }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID iid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox() override;

    VolumeTexture& texture;
    UINT level;
    UINT width = 1, height = 1, depth = 1;
    MemoryCopy memory;  // Direct3D 9 layout: rowPitch a row, slicePitch a slice
    size_t rowPitch = 0, slicePitch = 0;
    bool locked = false, lockedReadOnly = false, dirty = false;
    PrivateData privateData;
};

// Vertex and index buffers: every buffer keeps its bytes in memory (locks return them); the
// GL buffer of DEFAULT and MANAGED buffers is brought up to date when the pipeline asks.
class BufferStorage {
public:
    // The pipeline's way in: the GL buffer with the bytes written since the last call sent;
    // creates it on first use (also for system-memory buffers, which the pipeline draws from).
    GLuint GlBuffer();

    MemoryCopy memory;
    UINT size = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    GLuint buffer = 0;
    UINT dirtyBegin = 0, dirtyEnd = 0;  // bytes not yet in `buffer`
    bool discarded = false;             // a DISCARD lock since: the GL store is replaced whole
    int locks = 0;                      // nested locks are allowed
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9>, public BufferStorage {
public:
    explicit VertexBuffer(Device& device);
    ~VertexBuffer() override;
    bool Answers(REFIID iid) const override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    DWORD fvf = 0;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9>, public BufferStorage {
public:
    explicit IndexBuffer(Device& device);
    ~IndexBuffer() override;
    bool Answers(REFIID iid) const override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DFORMAT format = D3DFMT_INDEX16;
};

// ---- The swap chain ----------------------------------------------------------------------------
// The device's one swap chain (its references count on the device): the back buffer, the
// window it presents to, the pacing of its presentation interval on the vertical-blank clock.
class SwapChain final : public Object<IDirect3DSwapChain9> {
public:
    SwapChain(Device& device, const D3DPRESENT_PARAMETERS& parameters);  // implicit
    ~SwapChain() override;
    bool Answers(REFIID iid) const override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* destination) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return OwnerInterface(device); }
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

    D3DPRESENT_PARAMETERS parameters{};
    Surface* backBuffer = nullptr;  // owned; counts on the device
    gl::WindowBuffer windowBuffer;  // where the back buffer's picture is
    // A multisampled back buffer is drawn as such and resolved into this plain texture, which
    // `windowBuffer` presents.
    GLuint resolved = 0;
    gl::FramePacer pacer;
    gl::PresentedFrame lastFrame;   // the last presented picture when the test API captures
};

// ---- Device state ----------------------------------------------------------------------------------
inline constexpr UINT kMaxStreams = 16;
inline constexpr UINT kMaxTextureStages = 8;
inline constexpr UINT kMaxSimultaneousTargets = 4;
// Sampler slots: 0-15 the pixel samplers (and fixed-function stages), 16 the displacement map,
// 17-20 the vertex samplers D3DVERTEXTEXTURESAMPLER0-3. -1 for any other sampler number.
inline constexpr UINT kSamplerSlots = 21;
inline int SamplerSlot(DWORD sampler)
{
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return static_cast<int>(sampler - D3DDMAPSAMPLER + 16);
    return -1;
}
// Transform slots: 0 view, 1 projection, 2-9 texture 0-7, 10-265 world 0-255. -1 otherwise.
inline constexpr UINT kTransformSlots = 266;
inline int TransformSlot(D3DTRANSFORMSTATETYPE state)
{
    const uint32_t value = static_cast<uint32_t>(state);
    if (value == D3DTS_VIEW) return 0;
    if (value == D3DTS_PROJECTION) return 1;
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7) return static_cast<int>(value - D3DTS_TEXTURE0 + 2);
    if (value >= 256 && value < 512) return static_cast<int>(value - 256 + 10);
    return -1;
}
inline constexpr UINT kVertexConstantsF = 256, kPixelConstantsF = 224, kConstantsI = 16, kConstantsB = 16;

struct StreamSource {
    VertexBuffer* buffer = nullptr;  // referenced while bound
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

struct LightSlot {
    D3DLIGHT9 light{};
    bool set = false;  // SetLight or LightEnable reached it
    bool enabled = false;
};

// What a state change marks; the pipeline clears the bits it has applied.
enum DirtyBits : uint32_t {
    kDirtyRenderState = 1u << 0,
    kDirtySampler = 1u << 1,
    kDirtyTextureStage = 1u << 2,
    kDirtyTexture = 1u << 3,
    kDirtyTransform = 1u << 4,
    kDirtyLight = 1u << 5,
    kDirtyMaterial = 1u << 6,
    kDirtyClipPlane = 1u << 7,
    kDirtyStreams = 1u << 8,
    kDirtyIndices = 1u << 9,
    kDirtyVertexFormat = 1u << 10,  // FVF or declaration
    kDirtyVertexShader = 1u << 11,
    kDirtyPixelShader = 1u << 12,
    kDirtyVertexConstants = 1u << 13,
    kDirtyPixelConstants = 1u << 14,
    kDirtyViewport = 1u << 15,
    kDirtyScissor = 1u << 16,
    kDirtyTargets = 1u << 17,  // render targets or depth-stencil surface
    kDirtyAll = 0xffffffffu,
};

// Everything a draw reads, as Direct3D 9 defines it: set by the device's state methods
// (D3D9State.cpp) with the platform's defaults at creation; bound objects are referenced.
struct DeviceState {
    DWORD renderStates[D3DRS_STATE_LIMIT] = {};
    DWORD samplerStates[kSamplerSlots][D3DSAMP_STATE_LIMIT] = {};
    DWORD textureStageStates[kMaxTextureStages][D3DTSS_STATE_LIMIT] = {};
    IDirect3DBaseTexture9* textures[kSamplerSlots] = {};
    TextureStorage* textureStorage[kSamplerSlots] = {};  // the same objects as the layer's own
    D3DMATRIX transforms[kTransformSlots] = {};
    std::vector<LightSlot> lights;  // grows to the highest index set
    D3DMATERIAL9 material{};
    float clipPlanes[6][4] = {};
    StreamSource streams[kMaxStreams];
    IndexBuffer* indices = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    float vertexConstantsF[kVertexConstantsF][4] = {};
    int vertexConstantsI[kConstantsI][4] = {};
    BOOL vertexConstantsB[kConstantsB] = {};
    float pixelConstantsF[kPixelConstantsF][4] = {};
    int pixelConstantsI[kConstantsI][4] = {};
    BOOL pixelConstantsB[kConstantsB] = {};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    Surface* renderTargets[kMaxSimultaneousTargets] = {};
    Surface* depthStencil = nullptr;
    uint32_t dirty = kDirtyAll;
};

// The pipeline of a device (the pipeline's files): made with the device, ended before the
// device's GL context goes. The layer without the pipeline's files draws nothing.
class Pipeline;
Pipeline* CreatePipeline(Device& device);
void DestroyPipeline(Pipeline* pipeline);
// A bound object is being released by the device (state reset, device end): the pipeline
// drops what it keeps for it. Called for vertex declarations and shaders.
void ForgetPipelineObject(Pipeline* pipeline, IUnknown* object);
// The shader model the pipeline translates, as major << 8 | minor (0x300); 0 without shaders.
// The caps report it as VertexShaderVersion and PixelShaderVersion.
DWORD PipelineShaderModel();

// ---- The device ----------------------------------------------------------------------------------
class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D& direct3d, std::unique_ptr<gl::Context> context, const D3DDEVICE_CREATION_PARAMETERS& creation, const D3DPRESENT_PARAMETERS& parameters);
    ~Device();
    // Makes the swap chain, its back buffer and the automatic depth-stencil surface; false
    // (with the result) when that fails.
    HRESULT Initialise();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- Device life, swap chains, presentation, capabilities and what the layer does not offer (D3D9Device.cpp, D3D9Present.cpp)
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface9* cursor) override;
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** stateBlock) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT palette) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* palette) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segments, const D3DRECTPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segments, const D3DTRIPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // ---- Resource creation (D3D9Resource.cpp)
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

    // ---- Copies, fills and clears (D3D9Copy.cpp)
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const POINT* destPoint) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    // ---- State: stored here, read by the pipeline at a draw (D3D9State.cpp)
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indexData) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT startRegister, const int* data, UINT vector4iCount) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT startRegister, int* data, UINT vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT startRegister, const BOOL* data, UINT boolCount) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT startRegister, BOOL* data, UINT boolCount) override;

    // ---- The pipeline: draws and the objects it compiles (the pipeline's files)
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount, UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat, const void* vertexData, UINT vertexStride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT sourceStart, UINT destIndex, UINT vertexCount, IDirect3DVertexBuffer9* destination, IDirect3DVertexDeclaration9* declaration, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    // ---- The layer's own.
    gl::Context& Gl() { return *gl_; }
    // Makes the device's GL context current on the calling thread.
    void Enter() { gl_->MakeCurrent(); }
    DeviceState& State() { return state_; }
    Pipeline* PipelineOf() { return pipeline_; }
    const D3DCAPS9& Caps() const { return caps_; }
    SwapChain* Chain() { return swapChain_; }

    // The live-object registry (every object of Object<> registers itself).
    void Register(ObjectCore* object);
    void Unregister(ObjectCore* object);
    // The layer's object behind an interface address when it is a live object of this device.
    ObjectCore* Lookup(const void* object) const;
    // Live objects the program made (level surfaces and implicit objects not counted).
    long LiveObjects() const;
    // The layer's object behind an interface pointer when it is a live object of this device,
    // else null (foreign, released, or of another kind).
    Surface* FindSurface(const void* surface) const;
    TextureStorage* FindTexture(const void* texture) const;
    VertexBuffer* FindVertexBuffer(const void* buffer) const;
    IndexBuffer* FindIndexBuffer(const void* buffer) const;

    // Binds the framebuffer of the current render targets and depth-stencil surface for
    // drawing (the pipeline calls it before a draw); false when GL refuses the combination.
    // `width`/`height`: render target 0's size.
    // Binds the render targets and depth surface as the draw target. The back buffer alone
    // (`windowAllowed`) is drawn straight into its window when it can be; `covers`: the draw
    // writes every pixel of it. `depthUnused`: the draw neither tests nor writes depth or stencil,
    // so a depth surface at least the buffer's size beside it keeps the frame in the window
    // (unless the frame went to the texture for a draw that used depth, and the draw does not
    // cover the buffer: the picture stays where it is).
    bool BindTargets(int& width, int& height, bool windowAllowed = true, bool covers = false, bool depthUnused = false);
    // Binds the framebuffer of the render targets and depth-stencil surface (the texture path of
    // BindTargets; false when GL refuses the combination). `bringPictures`: the back buffer's
    // picture is first brought from its window into its texture and the targets count as written;
    // otherwise (a depth or stencil clear) only the depth-stencil surface does.
    bool BindTargetsFramebuffer(bool bringPictures);
    // Clear's depth part in the depth-stencil surface's texture when the driver can (see
    // gl::ClearDepthTexels): `area` is the viewport within the scissor rectangle and the first
    // target, `rects` as Clear's. False when this way does not serve; Clear then draws it.
    bool ClearDepthTexture(DWORD count, const D3DRECT* rects, const RECT& area, DWORD flags, float z, DWORD stencil);
    // Before an image's GL texture is read or written as a texture: the back buffer's picture
    // brought into it (nothing for other images); the draw target is bound again for the next draw.
    void UseTexture(Image& image, bool write);
    // The framebuffer that holds the image (colour or depth), bound for reading and drawing;
    // 0 when the image has no GL side.
    GLuint FramebufferOf(const Image& image);
    // Sends a memory-held image's texels to GL (after a lock or a memory copy), and brings
    // an image's memory copy up to date from GL (before a lock or a copy out).
    void UploadImage(Image& image, const RECT* area);
    void DownloadImage(Image& image);
    // The device is lost or waits for a reset (the test API's switch, or a lost full screen).
    HRESULT LostState() const;

    // A creation of the layer's own (the back buffer and the automatic depth surface skip
    // the test API's failure switch and the usage rules).
    HRESULT CreateSurface(const FormatInfo& format, UINT width, UINT height, D3DPOOL pool, DWORD usage, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable, bool implicit, Surface** surface);
    // Resolves a rectangle of a multisampled image into a plain texture (or a plain image's
    // texture) of its format at (x, y); the draw target is bound again for the next draw.
    bool ResolveImage(const Image& image, const RECT& area, GLuint plain, LONG x, LONG y);
    bool ResolveImage(const Image& image, const RECT& area, const gl::Attachment& plain, LONG x, LONG y);

private:
    void ResetState();  // the platform's defaults, every binding released
    void ReleaseBindings();

    std::atomic<ULONG> references_{1};
    Direct3D& direct3d_;
    std::unique_ptr<gl::Context> gl_;
    D3DDEVICE_CREATION_PARAMETERS creation_{};
    D3DCAPS9 caps_{};
    SwapChain* swapChain_ = nullptr;  // owned; counts on the device
    Surface* autoDepthStencil_ = nullptr;  // owned; counts on the device
    DeviceState state_;
    Pipeline* pipeline_ = nullptr;
    bool inScene_ = false;
    BOOL softwareVertexProcessing_ = FALSE;
    BOOL dialogBoxMode_ = FALSE;
    float nPatchSegments_ = 0;
    D3DCLIPSTATUS9 clipStatus_{};
    D3DGAMMARAMP gamma_{};
    bool madeFullScreen_ = false;  // the device window was put in full screen by this device
    mutable std::mutex registryMutex_;
    std::unordered_map<const void*, ObjectCore*> registry_;
};

// ---- The Direct3D object -------------------------------------------------------------------------
class Direct3D final : public IDirect3D9 {
public:
    Direct3D();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat, D3DFORMAT targetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

private:
    ~Direct3D() = default;
    std::atomic<ULONG> references_{1};
};

// The desktop's display mode (the primary display, X8R8G8B8).
D3DDISPLAYMODE DesktopMode();

// The capabilities of a device on this GL context (the Direct3D object asks a context made
// for the purpose; a device its own).
void FillCaps(const gl::Capabilities& gl, D3DCAPS9& caps);

// ---- The test interface's switches (D3D9Test.cpp) ----------------------------------------------
void CountCall(Call call);  // one relaxed atomic add
bool TakeCreationFailure(Call call);  // true once after FailNextCreation or FailNextCreationOf(call)
HRESULT ForcedDeviceState();  // D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET
bool CapturingPresents();
void RecordPresentInterval(long interval);
void TrackDevice(Device* device, bool live);

} // namespace platform::d3d9
