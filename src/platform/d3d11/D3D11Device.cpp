// The Direct3D 11 device: D3D11CreateDevice, the feature level and format support, and the
// creation of buffers, textures and views (state objects and shaders: D3D11State.cpp,
// D3D11Shader.cpp).
#include <cstring>
#include <type_traits>

#include "d3d11/D3D11Internal.h"
#include "gl/GlTransfer.h"

namespace platform::d3d11 {

// ---- Children --------------------------------------------------------------------------------

template <class Interface>
Child<Interface>::Child(Device& device, Kind kind, const IID& iid, const IID* parentIid)
    : device_(&device), kind_(kind), iid_(iid)
{
    // A null parentIid means the interface derives straight from the device child. hasParent_
    // records that, so QueryInterface never compares against an unset parentIid_.
    if (parentIid != nullptr) {
        parentIid_ = *parentIid;
        hasParent_ = true;
    }
    // Each child keeps one reference on its device, so the device cannot be deleted while a child
    // is alive. The destructor gives it back.
    device.AddRef();
    // The key is the interface pointer, the same address callers later pass back as a resource or
    // view. Lookup can therefore recognise an object by address alone.
    device.Register(static_cast<Interface*>(this), kind);
    CountObject(kind, 1);
}

// Undoes the constructor. The device reference goes last because it may be the final one: Release
// can then delete the device along with the registry that Unregister has just used.
template <class Interface>
Child<Interface>::~Child()
{
    CountObject(kind_, -1);
    device_->Unregister(static_cast<Interface*>(this));
    device_->Release();
}

template <class Interface>
HRESULT Child<Interface>::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    static constexpr IID kChild = {0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};
    // Four ids are answered: IUnknown, kChild, the object's own interface and, where there is one,
    // its parent, such as ID3D11Resource for buffers and textures. All of them yield the same
    // pointer, with a reference added for the caller.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kChild) || IsEqualIID(iid, iid_) || (hasParent_ && IsEqualIID(iid, parentIid_))) {
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <class Interface>
void Child<Interface>::GetDevice(ID3D11Device** device)
{
    if (device == nullptr) return;
    // The caller receives its own reference and must release it, separately from the one this
    // child holds.
    device_->AddRef();
    *device = device_;
}

// The member bodies of Child are defined in this source file, so other sources can link only
// against the instantiations listed here. A new kind of child object needs its own line, or its
// constructor and destructor stay unresolved at link time.
template class Child<ID3D11Buffer>;
template class Child<ID3D11Texture2D>;
template class Child<ID3D11Texture3D>;
template class Child<ID3D11ShaderResourceView>;
template class Child<ID3D11RenderTargetView>;
template class Child<ID3D11DepthStencilView>;
template class Child<ID3D11InputLayout>;
template class Child<ID3D11VertexShader>;
template class Child<ID3D11PixelShader>;
template class Child<ID3D11BlendState>;
template class Child<ID3D11DepthStencilState>;
template class Child<ID3D11RasterizerState>;
template class Child<ID3D11SamplerState>;

// ---- Formats -----------------------------------------------------------------------------------

gl::PixelFormat StorageFormat(DXGI_FORMAT format, UINT bindFlags)
{
    using P = gl::PixelFormat;
    // Only the 16-bit and 32-bit typeless formats depend on this. R32_TYPELESS becomes D32f when
    // the texture will be a depth target and R32f otherwise, while R24G8_TYPELESS is D24S8 with or
    // without the flag.
    const bool depthBound = (bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0;
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM: return P::Rgba8;
    case DXGI_FORMAT_R8G8B8A8_UINT: return P::Rgba8Ui;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM: return P::Bgra8;
    case DXGI_FORMAT_B8G8R8X8_UNORM: return P::Bgrx8;
    case DXGI_FORMAT_B5G6R5_UNORM: return P::Rgb565;
    case DXGI_FORMAT_B5G5R5A1_UNORM: return P::Bgr5a1;
    case DXGI_FORMAT_B4G4R4A4_UNORM: return P::Bgra4;
    case DXGI_FORMAT_R16G16B16A16_UNORM: return P::Rgba16;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return P::Rgba16f;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return P::Rgba32f;
    case DXGI_FORMAT_R8_UNORM: return P::R8;
    case DXGI_FORMAT_R8G8_UNORM: return P::Rg8;
    case DXGI_FORMAT_R16_UNORM: return P::R16;
    case DXGI_FORMAT_R16G16_UNORM: return P::Rg16;
    case DXGI_FORMAT_R16_FLOAT: return P::R16f;
    case DXGI_FORMAT_R16G16_FLOAT: return P::Rg16f;
    case DXGI_FORMAT_R32_FLOAT: return P::R32f;
    case DXGI_FORMAT_R32G32_FLOAT: return P::Rg32f;
    case DXGI_FORMAT_R32_UINT: return P::R32Ui;
    case DXGI_FORMAT_R16_UINT: return P::R16Ui;
    case DXGI_FORMAT_A8_UNORM: return P::A8;
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC1_UNORM: return P::Bc1;
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC2_UNORM: return P::Bc2;
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC3_UNORM: return P::Bc3;
    case DXGI_FORMAT_D16_UNORM: return P::D16;
    case DXGI_FORMAT_R16_TYPELESS: return depthBound ? P::D16 : P::R16;
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return P::D24S8;
    case DXGI_FORMAT_R32_TYPELESS: return depthBound ? P::D32f : P::R32f;
    case DXGI_FORMAT_D32_FLOAT: return P::D32f;
    // Unknown is how callers learn that a format has no storage. R24_UNORM_X8_TYPELESS ends here
    // as well, since it only names a way to view a D24S8 texture.
    default: return P::Unknown;
    }
}

// Maps a format to one number shared by all formats that reinterpret the same bits. For example 39
// to 43, the single-channel 32-bit formats, all give 39, so D32_FLOAT and R32_FLOAT count as
// related. The B8G8R8A8 group is keyed by 87, its UNORM member, rather than by its typeless 90. A
// format in no group is a family of its own.
int FormatFamily(DXGI_FORMAT format)
{
    switch (format) {
    case 27: case 28: case 29: case 30: case 31: case 32: return 27;
    case 39: case 40: case 41: case 42: case 43: return 39;
    case 44: case 45: case 46: case 47: return 44;
    case 53: case 54: case 55: case 56: case 57: case 58: case 59: return 53;
    case 70: case 71: case 72: return 70;
    case 73: case 74: case 75: return 73;
    case 76: case 77: case 78: return 76;
    case 87: case 90: case 91: return 87;
    default: return static_cast<int>(format);
    }
}

// Includes 46 and 47, which type only one part of the 24/8 depth layout. ViewFormat therefore has
// to make an exception for 46, the format through which such a depth texture is sampled.
bool IsTypeless(DXGI_FORMAT format)
{
    switch (format) {
    case 1: case 5: case 9: case 15: case 27: case 33: case 39: case 44: case 46: case 47: case 48: case 53: case 60:
    case 70: case 73: case 76: case 90: return true;
    default: return false;
    }
}

namespace {

bool IsDepthViewFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_D16_UNORM || format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_D32_FLOAT;
}

// The sampled format of a depth family (the typeless depth textures' shader views).
bool IsDepthSampleFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS || format == DXGI_FORMAT_R32_FLOAT || format == DXGI_FORMAT_R16_UNORM;
}

bool IsBlockCompressed(DXGI_FORMAT format) { return format >= 70 && format <= 78; }

} // namespace

// Decides from the GL capabilities and the test switches whether a format exists at all on this
// device. Format queries and texture validation both ask here, so the answers an application gets
// agree with what creation accepts or refuses on these grounds.
bool Device::FormatOffered(DXGI_FORMAT format) const
{
    const gl::Capabilities& caps = gl_->Caps();
    TestSwitches& s = Switches();
    if (format == DXGI_FORMAT_B5G6R5_UNORM) return caps.es2Compatibility && !s.no565;
    if (IsBlockCompressed(format)) return caps.s3tc && !s.noBlockCompression;
    // The family covers the typeless, depth-stencil and sampling formats together, so one switch
    // removes them all. The sampling format has to be settled here because StorageFormat does not
    // know it.
    if (FormatFamily(format) == 44) return !s.noD24S8;
    // Passing no bind flags is enough: they change which storage a typeless format gets, never
    // whether it gets one.
    return StorageFormat(format, 0) != gl::PixelFormat::Unknown || format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
}

HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    CountCall(Call::CheckFormatSupport);
    if (support == nullptr) return E_INVALIDARG;
    *support = 0;
    // The result was zeroed first, so a caller that ignores E_FAIL still reads no support bits.
    if (!FormatOffered(format)) return E_FAIL;
    const UINT texture = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_MIP;
    UINT bits = 0;
    if (IsDepthViewFormat(format)) {
        bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    } else if (format == DXGI_FORMAT_R24G8_TYPELESS || format == DXGI_FORMAT_R32_TYPELESS) {
        bits = texture;
    } else if (format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS) {
        bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_SHADER_LOAD;
    } else if (IsBlockCompressed(format)) {
        bits = texture | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    } else if (format == DXGI_FORMAT_R32_UINT || format == DXGI_FORMAT_R16_UINT) {
        bits = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER | texture | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
               D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
    } else {
        bits = texture | D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
               D3D11_FORMAT_SUPPORT_CPU_LOCKABLE | D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
        // Integer texels can be loaded and rendered to, but they cannot be filtered or blended.
        if (format == DXGI_FORMAT_R8G8B8A8_UINT) bits &= ~(D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_BLENDABLE);
        // A typeless format that reaches this branch, such as R8G8B8A8_TYPELESS, only describes
        // storage. Sampling and rendering belong to the typed formats of its views, so the bits
        // are replaced, not trimmed.
        if (IsTypeless(format)) bits = texture;
        if (format == DXGI_FORMAT_B5G6R5_UNORM && Switches().no565Target)
            bits &= ~(D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE);
    }
    *support = bits;
    return S_OK;
}

HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels)
{
    CountCall(Call::CheckMultisampleQualityLevels);
    if (qualityLevels == nullptr) return E_INVALIDARG;
    *qualityLevels = 0;
    // Only a count outside 1 to 32 is a bad argument. A count within that range that the format
    // cannot do still succeeds, with 0 quality levels as the answer.
    if (sampleCount == 0 || sampleCount > 32) return E_INVALIDARG;
    *qualityLevels = QualityLevels(format, sampleCount);
    return S_OK;
}

UINT Device::QualityLevels(DXGI_FORMAT format, UINT sampleCount) const
{
    if (sampleCount == 0 || sampleCount > gl::kMaxSampleCount || !FormatOffered(format)) return 0;
    // One quality level at every count GL offers for the format as a target (GL has no quality
    // levels); none at a count it does not offer.
    const gl::PixelFormat pixel =
        StorageFormat(format, IsDepthViewFormat(format) ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_RENDER_TARGET);
    // A format can be offered and still have no storage, as R24_UNORM_X8_TYPELESS does. It has to
    // stop here, before the pixel format is used as an index into sampleCounts.
    if (pixel == gl::PixelFormat::Unknown) return 0;
    return gl::OffersSampleCount(gl_->Caps().sampleCounts[static_cast<size_t>(pixel)], sampleCount) ? 1 : 0;
}

// ---- Device ------------------------------------------------------------------------------------

Device::Device(std::unique_ptr<gl::Context> context, D3D_FEATURE_LEVEL level, UINT flags)
    : gl_(std::move(context)), level_(level), flags_(flags)
{
    // Created in the body, once gl_ holds the context. The device owns this object outright and
    // deletes it in its own destructor, whatever the reference count says.
    immediate_ = new ImmediateContext(*this);
}

Device::~Device()
{
    ForgetDevice(this);
    // The GL context is made current before the immediate context is deleted and is destroyed only
    // afterwards, so any GL call made during that deletion still has a context to act on.
    gl_->MakeCurrent();
    delete immediate_;
    gl_.reset();
}

ULONG Device::Release()
{
    // The new count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT Device::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    // The device has two interface branches, ID3D11Device and IDXGIDevice1. IUnknown is always
    // answered with the ID3D11Device one, because COM callers compare IUnknown pointers to tell
    // whether two interfaces belong to the same object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ID3D11Device)) {
        *object = static_cast<ID3D11Device*>(this);
    } else if (IsEqualIID(iid, IID_IDXGIDevice1) || IsEqualIID(iid, IID_IDXGIDevice) || IsEqualIID(iid, IID_IDXGIObject)) {
        *object = static_cast<IDXGIDevice1*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (context == nullptr) return;
    // This reference belongs to the caller. It does not keep the device alive by itself.
    immediate_->AddRef();
    *context = immediate_;
}

HRESULT Device::GetParent(REFIID iid, void** parent)
{
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    IDXGIAdapter* adapter = nullptr;
    HRESULT hr = GetAdapter(&adapter);
    if (FAILED(hr)) return hr;
    // The adapter's reference is needed only for this query. A successful QueryInterface gives the
    // caller a reference of its own, so the adapter is released either way, and a failure is
    // passed on as it is.
    hr = adapter->QueryInterface(iid, parent);
    adapter->Release();
    return hr;
}

HRESULT Device::SetMaximumFrameLatency(UINT maxLatency)
{
    if (maxLatency > 16) return DXGI_ERROR_INVALID_CALL;
    // Zero asks for the default of 3 frames. Values 1 to 16 are stored as given, and 17 or more is
    // refused above without touching the current setting.
    frameLatency_ = maxLatency == 0 ? 3 : maxLatency;
    return S_OK;
}

HRESULT Device::GetMaximumFrameLatency(UINT* maxLatency)
{
    if (maxLatency == nullptr) return DXGI_ERROR_INVALID_CALL;
    *maxLatency = frameLatency_;
    return S_OK;
}

// The registry holds the address and kind of each living child. Register, Unregister and Lookup
// all take the mutex, since objects may be created, released and looked up on different threads.
void Device::Register(const void* object, Kind kind)
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_[object] = kind;
}

void Device::Unregister(const void* object)
{
    std::lock_guard<std::mutex> lock(registryMutex_);
    registry_.erase(object);
}

// The pointer is compared with the registry keys and never dereferenced, so an object of another
// device simply is not found. The kind must match too, because callers go on to cast the address
// to that kind's class.
bool Device::Lookup(const void* object, Kind kind) const
{
    if (object == nullptr) return false;
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto found = registry_.find(object);
    return found != registry_.end() && found->second == kind;
}

TextureData* Device::FindTexture(const void* resource) const
{
    // The two classes are tried separately because TextureData is a second base of each, so it can
    // only be reached through the right concrete type. A buffer or an unregistered pointer gives
    // null, which the view creators report as E_INVALIDARG.
    if (auto* t = Find<Texture2D>(resource, Kind::Texture2D)) return t;
    if (auto* t = Find<Texture3D>(resource, Kind::Texture3D)) return t;
    return nullptr;
}

// The largest width or height by feature level. The tests run from the highest level down and the
// first match wins: 10_1 gets 8192, while 9_2 and 9_1 fall through to 2048.
UINT Device::MaxTexture2D() const
{
    if (level_ >= D3D_FEATURE_LEVEL_11_0) return 16384;
    if (level_ >= D3D_FEATURE_LEVEL_10_0) return 8192;
    if (level_ >= D3D_FEATURE_LEVEL_9_3) return 4096;
    return 2048;
}

UINT Device::MaxTexture3D() const { return level_ >= D3D_FEATURE_LEVEL_10_0 ? 2048 : 256; }

// ---- Buffers -----------------------------------------------------------------------------------

Buffer::Buffer(Device& device, const D3D11_BUFFER_DESC& d) : Child(device, Kind::Buffer, IID_ID3D11Buffer, &IID_ID3D11Resource), desc(d) {}

// A staging buffer has no GL object and skips this. For the others the device is still present
// here, because the Child destructor releases it only after this body has run.
Buffer::~Buffer()
{
    if (buffer != 0) {
        Owner().Enter();
        glDeleteBuffers(1, &buffer);
    }
}

void Buffer::GetType(D3D11_RESOURCE_DIMENSION* dimension)
{
    if (dimension != nullptr) *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
}

void Buffer::GetDesc(D3D11_BUFFER_DESC* out)
{
    if (out != nullptr) *out = desc;
}

namespace {

// Usage against CPU access and bind flags, as Direct3D 11 checks them.
bool UsageAllowed(D3D11_USAGE usage, UINT bind, UINT cpu, bool hasData)
{
    if (cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return false;
    switch (usage) {
    case D3D11_USAGE_DEFAULT: return cpu == 0;
    // Nothing can write an immutable resource after creation, so its contents must come with the
    // call.
    case D3D11_USAGE_IMMUTABLE: return cpu == 0 && hasData;
    // CPU access must be exactly write: asking for read as well is refused. A dynamic resource is
    // filled by the CPU, so it cannot be a render or depth target.
    case D3D11_USAGE_DYNAMIC: return cpu == D3D11_CPU_ACCESS_WRITE && (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0;
    // Staging resources exist only for CPU transfers, so they must have some CPU access and can be
    // bound to nothing.
    case D3D11_USAGE_STAGING: return bind == 0 && cpu != 0;
    default: return false;
    }
}

constexpr UINT kMaxBufferBytes = 128u * 1024u * 1024u;

} // namespace

// Checks the description, then gives the buffer its storage by usage. Staging buffers live in
// system memory only, default and immutable ones in a GL buffer only, and dynamic ones in both.
HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out)
{
    CountCall(Call::CreateBuffer);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr || desc->ByteWidth == 0 || desc->ByteWidth > kMaxBufferBytes) return E_INVALIDARG;
    const UINT bind = desc->BindFlags;
    if (bind & ~(D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    if (bind & D3D11_BIND_CONSTANT_BUFFER) {
        // A constant buffer can have no other use, and its size is a multiple of 16 bytes up to
        // 4096 * 16 = 65536. So 32 bytes pass, while 20 bytes are refused.
        if (bind != D3D11_BIND_CONSTANT_BUFFER || desc->ByteWidth % 16 != 0 || desc->ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)
            return E_INVALIDARG;
    }
    if (!UsageAllowed(desc->Usage, bind, desc->CPUAccessFlags, data != nullptr && data->pSysMem != nullptr)) return E_INVALIDARG;
    if (desc->MiscFlags != 0) return E_INVALIDARG;
    // UsageAllowed only saw missing memory as missing data, which a default buffer may have. A
    // data structure that is present but points at nothing is an error for every usage.
    if (data != nullptr && data->pSysMem == nullptr) return E_INVALIDARG;
    // A null out pointer asks only whether the description is valid. S_FALSE is the Direct3D
    // answer for yes, so this return has to come after all the checks.
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateBuffer)) return E_OUTOFMEMORY;
    Enter();
    auto* buffer = new Buffer(*this, *desc);
    buffer->data.usage = desc->Usage;
    buffer->data.bindFlags = bind;
    buffer->data.cpuAccess = desc->CPUAccessFlags;
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        // The copy starts zeroed, so a buffer created without data has defined contents. One
        // mapped flag is enough, as a buffer has a single subresource.
        buffer->data.memory.assign(desc->ByteWidth, 0);
        if (data != nullptr) std::memcpy(buffer->data.memory.data(), data->pSysMem, desc->ByteWidth);
        buffer->data.mapped.assign(1, false);
    }
    if (desc->Usage != D3D11_USAGE_STAGING) {
        // Clears errors left over from earlier GL calls, so that the check after the allocation
        // reports only what happened here.
        gl_->TakeError();
        glGenBuffers(1, &buffer->buffer);
        // The copy-write target is used because binding there leaves the vertex, index and uniform
        // bindings untouched.
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
        glBufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, data != nullptr ? data->pSysMem : nullptr,
                     desc->Usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        if (gl_->TakeError() != GL_NO_ERROR) {
            // Releasing the only reference runs the destructor, which deletes the GL buffer and
            // takes the object out of the registry. The caller's pointer is still null from the
            // start of the call.
            buffer->Release();
            return E_OUTOFMEMORY;
        }
    }
    *out = buffer;
    return S_OK;
}

// ---- Textures ----------------------------------------------------------------------------------

size_t TextureData::MemoryOffset(UINT subresource) const
{
    size_t offset = 0;
    // Subresources run through all levels of one layer before the next layer, so s % levels is the
    // level. With 3 levels, subresource 4 is level 1 of layer 1 and starts after levels 0, 1, 2
    // and 0 again. Passing the number of subresources gives the total size.
    for (UINT s = 0; s < subresource; ++s) offset += SubresourceBytes(s % levels);
    return offset;
}

void ReleaseTextureObjects(Device& device, TextureData& texture)
{
    // Staging textures and validation probes have no GL texture and leave here. No resolved copy
    // can be missed, because ResolvedTexture makes one only when the main texture exists.
    if (texture.texture == 0) return;
    device.Enter();
    // GL may hand a deleted name out again. The framebuffer cache and the texture unit cache must
    // drop the name first, or a later texture with the same number would be taken for this one.
    device.Gl().Framebuffers().ForgetTexture(texture.texture);
    for (unsigned unit = 0; unit < gl::StateCache::kUnits; ++unit)
        if (device.Gl().State().BoundTexture(unit) == texture.texture) device.Gl().State().BindTexture(unit, texture.target, 0);
    glDeleteTextures(1, &texture.texture);
    texture.texture = 0;
    if (texture.resolved != 0) {
        device.Gl().Framebuffers().ForgetTexture(texture.resolved);
        for (unsigned unit = 0; unit < gl::StateCache::kUnits; ++unit)
            if (device.Gl().State().BoundTexture(unit) == texture.resolved)
                device.Gl().State().BindTexture(unit, GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture.resolved);
        texture.resolved = 0;
    }
}

// Gives the texture that can be sampled in the ordinary way. A single-sampled texture is returned
// itself; a multisampled one gets a single-sampled copy, made on first use and refreshed only when
// stale. The result is 0 on failure. Enter is not called here, so the caller must already have the
// GL context current.
GLuint ResolvedTexture(Device& device, TextureData& t)
{
    if (t.samples <= 1 || t.texture == 0) return t.texture;
    gl::Context& context = device.Gl();
    if (t.resolved == 0) {
        context.TakeError();
        glGenTextures(1, &t.resolved);
        gl::AllocateTexture(context.State(), GL_TEXTURE_2D, t.resolved, t.pixel, t.width, t.height, 1, 1);
        if (context.TakeError() != GL_NO_ERROR) {
            context.State().BindTexture(0, GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &t.resolved);
            t.resolved = 0;
            return 0;
        }
        // The new copy has storage but no contents yet, so the resolve below must run whatever the
        // flag said before.
        t.resolveStale = true;
    }
    if (t.resolveStale) {
        const gl::ResolveArea whole{0, 0, static_cast<int>(t.width), static_cast<int>(t.height), 0, 0};
        gl::Attachment plain;
        plain.texture = t.resolved;
        // On failure the stale flag stays set, so the next call tries the resolve again.
        if (!gl::ResolveTexture(context, t.texture, plain, t.pixel, whole)) return 0;
        t.resolveStale = false;
    }
    return t.resolved;
}

Texture2D::Texture2D(Device& device, const D3D11_TEXTURE2D_DESC& d) : Child(device, Kind::Texture2D, IID_ID3D11Texture2D, &IID_ID3D11Resource), desc(d) {}
// Runs before the Child destructor gives up the device reference, so the device is still there for
// the GL cleanup.
Texture2D::~Texture2D() { ReleaseTextureObjects(Owner(), *this); }
void Texture2D::GetType(D3D11_RESOURCE_DIMENSION* dimension)
{
    if (dimension != nullptr) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}
void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* out)
{
    if (out != nullptr) *out = desc;
}

Texture3D::Texture3D(Device& device, const D3D11_TEXTURE3D_DESC& d) : Child(device, Kind::Texture3D, IID_ID3D11Texture3D, &IID_ID3D11Resource), desc(d) {}
Texture3D::~Texture3D() { ReleaseTextureObjects(Owner(), *this); }
void Texture3D::GetType(D3D11_RESOURCE_DIMENSION* dimension)
{
    if (dimension != nullptr) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
}
void Texture3D::GetDesc(D3D11_TEXTURE3D_DESC* out)
{
    if (out != nullptr) *out = desc;
}

HRESULT Device::ValidateTexture(TextureData& t, D3D11_USAGE usage, UINT bind, UINT cpu, UINT misc,
                                DXGI_SAMPLE_DESC samples, const D3D11_SUBRESOURCE_DATA* data)
{
    const bool is3D = t.Is3D();
    const UINT limit = is3D ? MaxTexture3D() : MaxTexture2D();
    // Sizes are checked first so that the mip count below is computed from non-zero, bounded
    // numbers. The limits apply to the top level.
    if (t.width == 0 || t.height == 0 || t.depth == 0 || t.width > limit || t.height > limit || t.depth > limit) return E_INVALIDARG;
    if (samples.Count == 0 || samples.Count > gl::kMaxSampleCount || samples.Quality != 0) return E_INVALIDARG;
    const UINT full = gl::FullMipCount(t.width, t.height, is3D ? t.depth : 1);
    // Zero levels asks for the full chain: 256 x 64 gives 9 levels, from 256 down to 1. This comes
    // before the multisample test, so a larger multisampled texture has to ask for its one level
    // explicitly.
    if (t.levels == 0) t.levels = full;
    // Multisampled: one level and slice of a 2D target (colour or depth), drawn into only.
    if (samples.Count > 1 &&
        (is3D || t.layers != 1 || t.levels != 1 || usage != D3D11_USAGE_DEFAULT || cpu != 0 || misc != 0 ||
         data != nullptr || !(bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))))
        return E_INVALIDARG;
    if (t.levels > full) return E_INVALIDARG;
    if (bind & ~(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    if (misc & ~(D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_GENERATE_MIPS)) return E_INVALIDARG;
    const bool cube = (misc & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    // A cube is square and has exactly six layers. Anything else has exactly one, so plain 2D
    // arrays are refused.
    if (cube ? (is3D || t.layers != 6 || t.width != t.height) : t.layers != 1) return E_INVALIDARG;
    if (!UsageAllowed(usage, bind, cpu, data != nullptr)) return E_INVALIDARG;
    if (usage == D3D11_USAGE_DYNAMIC && t.levels != 1) return E_INVALIDARG;
    if (!FormatOffered(t.format)) return E_INVALIDARG;
    // The bind flags now choose the storage of a typeless format. A format that is offered only
    // for views, R24_UNORM_X8_TYPELESS, comes out as Unknown and is refused.
    t.pixel = StorageFormat(t.format, bind);
    if (t.pixel == gl::PixelFormat::Unknown) return E_INVALIDARG;
    const bool depth = gl::IsDepth(t.pixel);
    // Depth storage and the depth bind flag normally go together. The exception is a typeless
    // depth format without the flag, such as R24G8_TYPELESS used only for sampling. Staging
    // textures are exempt because they can have no bind flags at all.
    if (depth != ((bind & D3D11_BIND_DEPTH_STENCIL) != 0) && usage != D3D11_USAGE_STAGING) {
        if (depth && IsDepthViewFormat(t.format)) return E_INVALIDARG;  // D formats must be depth targets
        if (!depth) return E_INVALIDARG;
    }
    if (depth && ((bind & D3D11_BIND_RENDER_TARGET) || is3D)) return E_INVALIDARG;
    // Block-compressed formats store blocks of 4 x 4 texels, so the top level must be whole
    // blocks: 8 x 4 passes, 6 x 4 does not. Smaller levels are not held to this.
    if (gl::IsCompressed(t.pixel) && ((t.width % 4) != 0 || (t.height % 4) != 0 || (bind & D3D11_BIND_RENDER_TARGET) || is3D))
        return E_INVALIDARG;
    if (!gl::OffersSampleCount(gl_->Caps().sampleCounts[static_cast<size_t>(t.pixel)], samples.Count))
        return E_INVALIDARG;
    // The caller must pass one entry for each subresource. A cube with 3 levels needs 6 * 3 = 18
    // of them.
    if (data != nullptr)
        for (UINT s = 0; s < t.Subresources(); ++s)
            if (data[s].pSysMem == nullptr) return E_INVALIDARG;
    t.data.usage = usage;
    t.data.bindFlags = bind;
    t.data.cpuAccess = cpu;
    t.data.miscFlags = misc;
    t.samples = samples.Count;
    // The order of the cases is free of conflict: a cube cannot be multisampled, since any misc
    // flag was refused for that above.
    t.target = is3D                ? GL_TEXTURE_3D
               : cube              ? GL_TEXTURE_CUBE_MAP
               : samples.Count > 1 ? GL_TEXTURE_2D_MULTISAMPLE
                                   : GL_TEXTURE_2D;
    return S_OK;
}

// Gives a validated texture its storage: system memory for staging, a GL texture for default and
// immutable, and both for dynamic. It relies on the levels, pixel format, target and sample count
// that ValidateTexture filled in.
HRESULT Device::FinishTexture(TextureData& t, const D3D11_SUBRESOURCE_DATA* data)
{
    Enter();
    if (t.data.usage == D3D11_USAGE_STAGING || t.data.usage == D3D11_USAGE_DYNAMIC) {
        size_t total = t.MemoryOffset(t.Subresources());
        t.data.memory.assign(total, 0);
        t.data.mapped.assign(t.Subresources(), false);
        if (data != nullptr)
            for (UINT s = 0; s < t.Subresources(); ++s) {
                const UINT level = s % t.levels;
                // The copy uses its own row and slice pitch, while the source is stepped by the
                // caller's pitches, which may include padding. Only row bytes are read from each
                // source row, so the padding never reaches the copy.
                const size_t row = t.RowPitch(level);
                const UINT rows = gl::RowCount(t.pixel, t.LevelHeight(level));
                for (UINT z = 0; z < t.LevelDepth(level); ++z)
                    for (UINT r = 0; r < rows; ++r)
                        std::memcpy(t.data.memory.data() + t.MemoryOffset(s) + z * t.SlicePitch(level) + r * row,
                                    static_cast<const uint8_t*>(data[s].pSysMem) + z * data[s].SysMemSlicePitch + r * data[s].SysMemPitch, row);
            }
        if (t.data.usage == D3D11_USAGE_STAGING) return S_OK;
    }
    gl_->TakeError();
    glGenTextures(1, &t.texture);
    if (t.samples > 1) gl::AllocateMultisampleTexture(gl_->State(), t.texture, t.pixel, t.width, t.height, t.samples);
    else gl::AllocateTexture(gl_->State(), t.target, t.texture, t.pixel, t.width, t.height, t.depth, t.levels);
    // The highest level index, so 9 levels give 8.
    t.maxLevel = static_cast<int>(t.levels) - 1;
    if (data != nullptr)
        for (UINT s = 0; s < t.Subresources(); ++s) {
            const UINT level = s % t.levels;
            gl::TexelBox box;
            // For a cube, z is the face: with 3 levels, subresource 7 is level 1 of face 2. A
            // volume has one subresource for each level, so it starts at slice 0 and the box
            // covers the level's whole depth.
            box.z = t.Is3D() ? 0 : s / t.levels;
            box.width = t.LevelWidth(level);
            box.height = t.LevelHeight(level);
            box.depth = t.LevelDepth(level);
            gl::UploadTexels(gl_->State(), t.target, t.texture, t.pixel, level, box, data[s].pSysMem, data[s].SysMemPitch, data[s].SysMemSlicePitch);
        }
    // A partly built texture is left as it is. Both callers release the object on failure, and its
    // destructor deletes the GL name.
    if (gl_->TakeError() != GL_NO_ERROR) return E_OUTOFMEMORY;
    return S_OK;
}

namespace {

// The end of a texture creation once the description passed: nothing for a validation-only
// call, else the texture with its storage and initial data.
template <class T, class Desc, class Interface>
HRESULT CompleteTexture(Device& device, const TextureData& probe, const Desc& desc, const D3D11_SUBRESOURCE_DATA* data, Interface** out)
{
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(std::is_same_v<T, Texture2D> ? Call::CreateTexture2D : Call::CreateTexture3D)) return E_OUTOFMEMORY;
    auto* texture = new T(device, desc);
    // Copies over everything validation worked out. The probe never reached FinishTexture, so it
    // has no GL name that two objects would then both delete.
    static_cast<TextureData&>(*texture) = probe;
    // A description that asked for 0 levels must report the real count through GetDesc.
    texture->desc.MipLevels = texture->levels;
    const HRESULT hr = device.FinishTexture(*texture, data);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

} // namespace

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out)
{
    CountCall(Call::CreateTexture2D);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    // A temporary on the stack that lets validation fill in the texture fields before anything is
    // allocated. It registers with the device like any child and unregisters when this call
    // returns.
    Texture2D probe(*this, *desc);
    probe.width = desc->Width;
    probe.height = desc->Height;
    probe.levels = desc->MipLevels;
    probe.layers = desc->ArraySize;
    probe.format = desc->Format;
    HRESULT hr = ValidateTexture(probe, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags,
                                 desc->SampleDesc, data);
    if (FAILED(hr)) return hr;
    return CompleteTexture<Texture2D>(*this, probe, *desc, data, out);
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out)
{
    CountCall(Call::CreateTexture3D);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    Texture3D probe(*this, *desc);
    probe.width = desc->Width;
    probe.height = desc->Height;
    probe.depth = desc->Depth;
    probe.levels = desc->MipLevels;
    probe.format = desc->Format;
    // Volumes have no sample description in Direct3D 11, so validation is told one sample at
    // quality 0.
    HRESULT hr = ValidateTexture(probe, desc->Usage, desc->BindFlags, desc->CPUAccessFlags, desc->MiscFlags,
                                 DXGI_SAMPLE_DESC{1, 0}, data);
    if (FAILED(hr)) return hr;
    if (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) return E_INVALIDARG;
    return CompleteTexture<Texture3D>(*this, probe, *desc, data, out);
}

// Builds a swap chain's colour target through the same checks as an application's texture, but
// directly on the final object instead of a probe. On failure it returns null and leaves the
// reason in result.
Texture2D* Device::CreateBackBuffer(UINT width, UINT height, DXGI_FORMAT format, DXGI_SAMPLE_DESC samples,
                                    HRESULT& result)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = samples;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    auto* texture = new Texture2D(*this, desc);
    texture->width = width;
    texture->height = height;
    texture->format = format;
    texture->backBuffer = true;
    result = ValidateTexture(*texture, D3D11_USAGE_DEFAULT, desc.BindFlags, 0, 0, samples, nullptr);
    if (SUCCEEDED(result)) result = FinishTexture(*texture, nullptr);
    if (FAILED(result)) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// ---- Views ---------------------------------------------------------------------------------------

namespace {

// The format a view takes: its own when given (it must belong to the resource's family and
// not be typeless), else the resource's (which must not be typeless).
bool ViewFormat(DXGI_FORMAT requested, const TextureData& t, DXGI_FORMAT& out)
{
    if (requested == DXGI_FORMAT_UNKNOWN) {
        // Without a requested format the view would inherit one that does not say how to read the
        // texels.
        if (IsTypeless(t.format)) return false;
        out = t.format;
        return true;
    }
    // A different format is accepted only over typeless storage of the same family. R32_TYPELESS
    // can be viewed as R32_FLOAT, but a texture created as R8G8B8A8_UNORM cannot be viewed as
    // R8G8B8A8_UINT.
    if (requested != t.format && (FormatFamily(requested) != FormatFamily(t.format) || !IsTypeless(t.format))) return false;
    // R24_UNORM_X8_TYPELESS counts as typeless, yet it is the format through which the depth of an
    // R24G8 texture is sampled, so it is let through.
    if (IsTypeless(requested) && !IsDepthSampleFormat(requested)) return false;
    out = requested;
    return true;
}

// The end of every view creation: nothing for a validation-only call, else the view.
template <class ViewType, class Interface, class Desc>
HRESULT MakeView(Device& device, TextureData* t, const Desc& d, UINT first, UINT count, UINT slice, Interface** out)
{
    if (out == nullptr) return S_FALSE;
    constexpr Call call = std::is_same_v<ViewType, ShaderResourceView>  ? Call::CreateShaderResourceView
                          : std::is_same_v<ViewType, RenderTargetView> ? Call::CreateRenderTargetView
                                                                        : Call::CreateDepthStencilView;
    if (TakeCreationFailure(call)) return E_OUTOFMEMORY;
    auto* view = new ViewType(device, t, t->Interface(), d);
    view->format = d.Format;
    // Render target and depth views pass a count of 1, with slice as the array layer or volume
    // slice. Shader views pass a range of levels and slice 0.
    view->firstLevel = first;
    view->levelCount = count;
    view->slice = slice;
    *out = view;
    return S_OK;
}

} // namespace

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** out)
{
    CountCall(Call::CreateShaderResourceView);
    if (out != nullptr) *out = nullptr;
    TextureData* t = FindTexture(resource);
    if (t == nullptr || !(t->data.bindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    if (!ViewFormat(desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN, *t, d.Format)) return E_INVALIDARG;
    // Depth formats are for depth views only. A depth texture meant for sampling is created
    // typeless and viewed here as R24_UNORM_X8_TYPELESS, R32_FLOAT or R16_UNORM.
    if (IsDepthViewFormat(d.Format)) return E_INVALIDARG;
    UINT first = 0, count = t->levels;
    const bool cube = t->target == GL_TEXTURE_CUBE_MAP;
    if (t->samples > 1) {
        // The whole multisampled texture: its one level, every sample.
        if (desc != nullptr && desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2DMS) return E_INVALIDARG;
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
        return MakeView<ShaderResourceView>(*this, t, d, 0, 1, 0, out);
    }
    if (desc == nullptr) {
        d.ViewDimension = t->Is3D() ? D3D11_SRV_DIMENSION_TEXTURE3D : cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
    } else {
        d.ViewDimension = desc->ViewDimension;
        const D3D11_SRV_DIMENSION want = t->Is3D() ? D3D11_SRV_DIMENSION_TEXTURE3D : cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
        if (desc->ViewDimension != want) return E_INVALIDARG;
        // The cube and 3D members of the description's union begin with the same two fields in the
        // same order, so reading the 2D member serves all three dimensions.
        first = desc->Texture2D.MostDetailedMip;
        count = desc->Texture2D.MipLevels;
        // All ones means every level from first on: with 9 levels and first at 2, the count is 7.
        // A first level past the end gives 0 instead of wrapping round, and is refused below.
        if (count == 0xffffffffu) count = first < t->levels ? t->levels - first : 0;
        // The count is compared with what is left after first. Adding first and count instead
        // could overflow for large values.
        if (first >= t->levels || count == 0 || count > t->levels - first) return E_INVALIDARG;
    }
    d.Texture2D.MostDetailedMip = first;
    d.Texture2D.MipLevels = count;
    return MakeView<ShaderResourceView>(*this, t, d, first, count, 0, out);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out)
{
    CountCall(Call::CreateRenderTargetView);
    if (out != nullptr) *out = nullptr;
    TextureData* t = FindTexture(resource);
    if (t == nullptr || !(t->data.bindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    if (!ViewFormat(desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN, *t, d.Format) || IsDepthViewFormat(d.Format)) return E_INVALIDARG;
    UINT level = 0, slice = 0;
    if (t->samples > 1) {
        if (desc != nullptr && desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2DMS) return E_INVALIDARG;
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
        return MakeView<RenderTargetView>(*this, t, d, 0, 1, 0, out);
    }
    if (desc == nullptr) {
        d.ViewDimension = t->Is3D() ? D3D11_RTV_DIMENSION_TEXTURE3D : t->layers > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
        // The default view of a cube or a volume covers only level 0 of its first face or slice.
        if (d.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) d.Texture2DArray.ArraySize = 1;
        if (d.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE3D) d.Texture3D.WSize = 1;
    } else {
        d = *desc;
        // Copying the whole description overwrote the format ViewFormat had settled, so an unknown
        // format has to be replaced by the texture's again.
        d.Format = desc->Format == DXGI_FORMAT_UNKNOWN ? t->format : desc->Format;
        switch (desc->ViewDimension) {
        case D3D11_RTV_DIMENSION_TEXTURE2D:
            if (t->Is3D() || t->layers != 1) return E_INVALIDARG;
            level = desc->Texture2D.MipSlice;
            break;
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            // A view targets one face at a time, so an array size other than 1 is refused.
            if (t->Is3D() || desc->Texture2DArray.ArraySize != 1 || desc->Texture2DArray.FirstArraySlice >= t->layers) return E_INVALIDARG;
            level = desc->Texture2DArray.MipSlice;
            slice = desc->Texture2DArray.FirstArraySlice;
            break;
        case D3D11_RTV_DIMENSION_TEXTURE3D:
            // The number of slices shrinks with the level: a volume 16 deep has 4 slices at level
            // 2, so the first slice may be 0 to 3 there.
            if (!t->Is3D() || desc->Texture3D.FirstWSlice >= t->LevelDepth(desc->Texture3D.MipSlice) ||
                (desc->Texture3D.WSize != 1 && desc->Texture3D.WSize != 0xffffffffu))
                return E_INVALIDARG;
            level = desc->Texture3D.MipSlice;
            slice = desc->Texture3D.FirstWSlice;
            break;
        default: return E_INVALIDARG;
        }
        if (level >= t->levels) return E_INVALIDARG;
    }
    return MakeView<RenderTargetView>(*this, t, d, level, 1, slice, out);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** out)
{
    CountCall(Call::CreateDepthStencilView);
    if (out != nullptr) *out = nullptr;
    TextureData* t = FindTexture(resource);
    if (t == nullptr || t->Is3D() || !(t->data.bindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    D3D11_DEPTH_STENCIL_VIEW_DESC d{};
    DXGI_FORMAT format = desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN;
    if (format == DXGI_FORMAT_UNKNOWN) format = t->format;
    // The view needs a true depth format. A texture created as R32_TYPELESS must therefore be
    // given D32_FLOAT explicitly, as its own format fails this test. There is no need to ask for
    // typeless storage as ViewFormat does, because ValidateTexture allows the depth flag only on
    // depth storage.
    if (!IsDepthViewFormat(format) || (format != t->format && FormatFamily(format) != FormatFamily(t->format))) return E_INVALIDARG;
    d.Format = format;
    UINT level = 0, slice = 0;
    if (t->samples > 1) {
        // The two low bits are the read-only flags for depth and for stencil. Any other bit is
        // refused, here and in the single-sampled path.
        if (desc != nullptr && (desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2DMS || (desc->Flags & ~3u)))
            return E_INVALIDARG;
        d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        if (desc != nullptr) d.Flags = desc->Flags;
        return MakeView<DepthStencilView>(*this, t, d, 0, 1, 0, out);
    }
    if (desc == nullptr) {
        d.ViewDimension = t->layers > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
        if (t->layers > 1) d.Texture2DArray.ArraySize = 1;
    } else {
        d = *desc;
        d.Format = format;
        if (desc->Flags & ~3u) return E_INVALIDARG;
        // A depth cube has six layers, so it cannot use the plain 2D dimension and must name one
        // face through the array form.
        if (desc->ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D && t->layers == 1) {
            level = desc->Texture2D.MipSlice;
        } else if (desc->ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DARRAY && desc->Texture2DArray.ArraySize == 1 &&
                   desc->Texture2DArray.FirstArraySlice < t->layers) {
            level = desc->Texture2DArray.MipSlice;
            slice = desc->Texture2DArray.FirstArraySlice;
        } else {
            return E_INVALIDARG;
        }
        // Checked once for both dimensions, after the level has been read from the union member
        // that applies.
        if (level >= t->levels) return E_INVALIDARG;
    }
    return MakeView<DepthStencilView>(*this, t, d, level, 1, slice, out);
}

} // namespace platform::d3d11
