// The Direct3D 11 layer's objects: the device (also the DXGI device), the immediate context,
// resources, views, state objects, shaders and input layouts, over one GL context per device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "PlatformD3D11.h"
#include "d3d11/D3D11Calls.h"
#include "d3d11/ShaderContainer.h"
#include "gl/GlContext.h"
#include "gl/GlFormat.h"
#include "gl/GlMultisample.h"
#include "gl/GlPresent.h"
#include "gl/GlState.h"

namespace platform::d3d11 {

class Device;
class ImmediateContext;

enum class Kind : uint8_t {
    Buffer,
    Texture2D,
    Texture3D,
    ShaderResourceView,
    RenderTargetView,
    DepthStencilView,
    InputLayout,
    VertexShader,
    PixelShader,
    BlendState,
    DepthStencilState,
    RasterizerState,
    SamplerState,
};

// Reference counting shared by every object of the layer.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    ULONG References() const { return references_; }
    virtual ~RefCounted() = default;

protected:
    std::atomic<ULONG> references_{1};
};

// A device child: holds a reference to its device, is known to the device by its interface
// address (so that foreign and released pointers are refused), and answers for its interfaces.
template <class Interface>
class Child : public RefCounted<Interface> {
public:
    Child(Device& device, Kind kind, const IID& iid, const IID* parentIid = nullptr);
    ~Child() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
    Device& Owner() const { return *device_; }
    Kind ObjectKind() const { return kind_; }

private:
    Device* device_;
    Kind kind_;
    IID iid_;
    IID parentIid_{};
    bool hasParent_ = false;
};

// ---- Formats ---------------------------------------------------------------------------------
struct FormatEntry {
    gl::PixelFormat pixel = gl::PixelFormat::Unknown;
    bool typeless = false;
    bool depthView = false;  // a depth-stencil view format (D16, D24S8, D32)
};
// The GL format behind a DXGI format for a resource with these bind flags (typeless depth
// families become depth storage when bound as depth-stencil); Unknown when not offered.
gl::PixelFormat StorageFormat(DXGI_FORMAT format, UINT bindFlags);
// The family of formats a view may reinterpret its resource as; the format itself otherwise.
int FormatFamily(DXGI_FORMAT format);
bool IsTypeless(DXGI_FORMAT format);

// ---- Resources ---------------------------------------------------------------------------------
struct ResourceData {
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT bindFlags = 0;
    UINT cpuAccess = 0;
    UINT miscFlags = 0;
    // CPU copy: staging resources live only here; dynamic buffers are written here while mapped.
    std::vector<uint8_t> memory;
    std::vector<bool> mapped;  // per subresource
};

class Buffer final : public Child<ID3D11Buffer> {
public:
    Buffer(Device& device, const D3D11_BUFFER_DESC& desc);
    ~Buffer() override;
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override;

    D3D11_BUFFER_DESC desc{};
    ResourceData data;
    GLuint buffer = 0;  // none for staging buffers
};

// What 2D and 3D textures share; a 2D texture with six layers and the cube flag is a cube.
class TextureData {
public:
    virtual ~TextureData() = default;
    virtual Kind TextureKind() const = 0;
    virtual IUnknown* Interface() = 0;
    bool Is3D() const { return TextureKind() == Kind::Texture3D; }
    UINT Subresources() const { return levels * layers; }
    UINT LevelWidth(UINT level) const { return gl::MipExtent(width, level); }
    UINT LevelHeight(UINT level) const { return gl::MipExtent(height, level); }
    UINT LevelDepth(UINT level) const { return Is3D() ? gl::MipExtent(depth, level) : 1; }
    // Bytes of a row and of a slice of a level in the CPU copy (tightly packed rows).
    size_t RowPitch(UINT level) const { return gl::RowBytes(pixel, LevelWidth(level)); }
    size_t SlicePitch(UINT level) const { return RowPitch(level) * gl::RowCount(pixel, LevelHeight(level)); }
    size_t SubresourceBytes(UINT level) const { return SlicePitch(level) * LevelDepth(level); }
    size_t MemoryOffset(UINT subresource) const;

    UINT width = 1, height = 1, depth = 1, levels = 1, layers = 1;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    gl::PixelFormat pixel = gl::PixelFormat::Unknown;
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;  // none for staging textures
    ResourceData data;
    // The mip range last set on the GL texture (a view may sample a part of the chain).
    int baseLevel = 0, maxLevel = -1;
    bool backBuffer = false;  // a swap chain's buffer
    // A swap chain's buffer: where its picture is (its window or `texture`); null for others.
    std::shared_ptr<gl::WindowBuffer> window;
    // Multisampled (GL_TEXTURE_2D_MULTISAMPLE) above 1. Such a texture's picture is resolved into
    // `resolved`, a plain texture of its own made on first use, where it is sampled as a plain 2D
    // texture or presented; `resolveStale` once drawn into since.
    UINT samples = 1;
    GLuint resolved = 0;
    bool resolveStale = true;
    // A clear of a whole depth-stencil texture not made yet (D3D11_CLEAR_DEPTH and / or
    // D3D11_CLEAR_STENCIL, 0: none) and its values: made when the texture is next drawn into,
    // sampled or copied (SettleClear), so a frame whose draws leave depth alone never clears it.
    UINT clearFlags = 0;
    float clearDepth = 1.0f;
    UINT8 clearStencil = 0;
    // Before the GL texture is read or written as a texture: a swap chain buffer's picture
    // brought into it (nothing for other textures).
    void UseTexture(gl::Context& context, bool write)
    {
        if (window != nullptr) window->UseTexture(context, write);
        if (write) resolveStale = true;
    }
};

class Texture2D final : public Child<ID3D11Texture2D>, public TextureData {
public:
    Texture2D(Device& device, const D3D11_TEXTURE2D_DESC& desc);
    ~Texture2D() override;
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
    Kind TextureKind() const override { return Kind::Texture2D; }
    IUnknown* Interface() override { return static_cast<ID3D11Texture2D*>(this); }
    D3D11_TEXTURE2D_DESC desc{};
};

class Texture3D final : public Child<ID3D11Texture3D>, public TextureData {
public:
    Texture3D(Device& device, const D3D11_TEXTURE3D_DESC& desc);
    ~Texture3D() override;
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) override;
    Kind TextureKind() const override { return Kind::Texture3D; }
    IUnknown* Interface() override { return static_cast<ID3D11Texture3D*>(this); }
    D3D11_TEXTURE3D_DESC desc{};
};

// Makes the texture's deferred clear (TextureData::clearFlags), in `framebuffer` when it is bound
// and holds the texture as its depth attachment, else in a framebuffer of the texture alone.
void SettleClear(Device& device, TextureData& texture, bool framebufferBound = false);
// Deletes a texture's GL objects and forgets the framebuffers that use it.
void ReleaseTextureObjects(Device& device, TextureData& texture);
// The plain texture holding a multisampled texture's resolved picture, resolved now when it was
// drawn into since; 0 when GL refuses. Binds draw framebuffers (call it before a draw binds its own).
GLuint ResolvedTexture(Device& device, TextureData& texture);

class View {
public:
    // The resource viewed (referenced), its GL texture and target, the level range or slice.
    IUnknown* resource = nullptr;
    TextureData* texture = nullptr;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT firstLevel = 0, levelCount = 1;
    UINT slice = 0;  // cube face or 3D slice of a target view
};

// A view: holds a reference to its resource for its whole life.
template <class Interface, class Desc, Kind K>
class ViewObject final : public Child<Interface>, public View {
public:
    ViewObject(Device& device, TextureData* viewed, IUnknown* owner, const Desc& d) : Child<Interface>(device, K, IID_IUnknown), desc(d)
    {
        texture = viewed;
        resource = owner;
        resource->AddRef();
    }
    ~ViewObject() override { resource->Release(); }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** out) override
    {
        if (out == nullptr) return;
        resource->AddRef();
        // Every resource interface starts with ID3D11Resource at the object's address.
        *out = reinterpret_cast<ID3D11Resource*>(resource);
    }
    void STDMETHODCALLTYPE GetDesc(Desc* out) override
    {
        if (out != nullptr) *out = desc;
    }
    Desc desc{};
};

using ShaderResourceView = ViewObject<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC, Kind::ShaderResourceView>;
using RenderTargetView = ViewObject<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC, Kind::RenderTargetView>;
using DepthStencilView = ViewObject<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC, Kind::DepthStencilView>;

// ---- States --------------------------------------------------------------------------------------
class BlendState final : public Child<ID3D11BlendState> {
public:
    BlendState(Device& device, const D3D11_BLEND_DESC& desc);
    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override { *desc = this->desc; }
    D3D11_BLEND_DESC desc{};
    gl::BlendState gl;
};

class DepthStencilState final : public Child<ID3D11DepthStencilState> {
public:
    DepthStencilState(Device& device, const D3D11_DEPTH_STENCIL_DESC& desc);
    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) override { *desc = this->desc; }
    D3D11_DEPTH_STENCIL_DESC desc{};
    gl::DepthStencilState gl;
};

class RasterizerState final : public Child<ID3D11RasterizerState> {
public:
    RasterizerState(Device& device, const D3D11_RASTERIZER_DESC& desc);
    void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) override { *desc = this->desc; }
    D3D11_RASTERIZER_DESC desc{};
    gl::RasterState gl;
};

class SamplerState final : public Child<ID3D11SamplerState> {
public:
    SamplerState(Device& device, const D3D11_SAMPLER_DESC& desc);
    ~SamplerState() override;
    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = this->desc; }
    D3D11_SAMPLER_DESC desc{};
    GLuint sampler = 0;
};

// ---- Shaders -------------------------------------------------------------------------------------
class ShaderStageObject {
public:
    ShaderContainer container;
    gl::StageBindings bindings;
    GLuint shader = 0;
    uint64_t id = 0;
};

class VertexShader final : public Child<ID3D11VertexShader>, public ShaderStageObject {
public:
    explicit VertexShader(Device& device);
    ~VertexShader() override;
};

class PixelShader final : public Child<ID3D11PixelShader>, public ShaderStageObject {
public:
    explicit PixelShader(Device& device);
    ~PixelShader() override;
};

struct VertexAttribute {
    std::string semantic;  // upper case
    UINT semanticIndex = 0;
    UINT slot = 0;
    UINT offset = 0;
    GLint components = 4;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    bool integer = false;
    bool instanced = false;
    UINT stepRate = 0;
};

class InputLayout final : public Child<ID3D11InputLayout> {
public:
    explicit InputLayout(Device& device);
    std::vector<VertexAttribute> attributes;  // one per element
};

// ---- Device ----------------------------------------------------------------------------------------
class Device final : public ID3D11Device, public IDXGIDevice1 {
public:
    Device(std::unique_ptr<gl::Context> context, D3D_FEATURE_LEVEL level, UINT flags);
    ~Device();

    // IUnknown (shared by both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T codeSize, ID3D11InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;

    // IDXGIDevice1
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT maxLatency) override;
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* maxLatency) override;

    // The layer's own.
    gl::Context& Gl() { return *gl_; }
    ImmediateContext& Immediate() { return *immediate_; }
    // Makes the device's GL context current on the calling thread.
    void Enter() { gl_->MakeCurrent(); }
    void Register(const void* object, Kind kind);
    void Unregister(const void* object);
    // The object behind an interface pointer when it is a live object of this device of the
    // kind, else null (foreign, released, or of another kind).
    template <class T>
    T* Find(const void* object, Kind kind) const
    {
        return Lookup(object, kind) ? static_cast<T*>(const_cast<void*>(object)) : nullptr;
    }
    bool Lookup(const void* object, Kind kind) const;
    TextureData* FindTexture(const void* resource) const;
    uint64_t NextStageId() { return ++stageIds_; }
    // The limits of the feature level.
    UINT MaxTexture2D() const;
    UINT MaxTexture3D() const;
    // Creates the swap chain's buffer: a render-target texture without the usual checks.
    Texture2D* CreateBackBuffer(UINT width, UINT height, DXGI_FORMAT format, DXGI_SAMPLE_DESC samples, HRESULT& result);
    bool FormatOffered(DXGI_FORMAT format) const;
    // The quality levels of a sample count for a format: 1 where GL offers the count, else 0.
    UINT QualityLevels(DXGI_FORMAT format, UINT sampleCount) const;
    // Gives a validated texture its GL storage (or CPU copy) and initial data.
    HRESULT FinishTexture(TextureData& t, const D3D11_SUBRESOURCE_DATA* data);

private:
    HRESULT ValidateTexture(TextureData& t, D3D11_USAGE usage, UINT bind, UINT cpu, UINT misc, DXGI_SAMPLE_DESC samples,
                            const D3D11_SUBRESOURCE_DATA* data);
    HRESULT CompileStage(const void* code, SIZE_T size, ShaderStage stage, ShaderStageObject& object);

    std::atomic<ULONG> references_{1};
    std::unique_ptr<gl::Context> gl_;
    D3D_FEATURE_LEVEL level_;
    UINT flags_;
    UINT frameLatency_ = 3;
    ImmediateContext* immediate_ = nullptr;
    mutable std::mutex registryMutex_;
    std::unordered_map<const void*, Kind> registry_;
    uint64_t stageIds_ = 0;
};

// The single context of a device. Its references keep the device alive; at 0 it lets go of
// everything bound and of the device, and lives on inside the device until the device goes.
class ImmediateContext final : public ID3D11DeviceContext {
public:
    explicit ImmediateContext(Device& device);
    ~ImmediateContext();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) override;
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch, UINT depthPitch) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;

    // Drops every binding of a texture from the shader slots (it becomes a render target).
    void UnbindShaderResourcesOf(const TextureData* texture);
    // Whether a texture is bound as a render target or depth target now.
    bool BoundAsTarget(const TextureData* texture) const;
    // Releases every binding and resets the state (ClearState without counting a call).
    void Reset();

private:
    bool PrepareDraw();
    void ApplyFramebuffer();
    // The draw tests or writes depth or stencil (the bound depth-stencil state).
    bool UsesDepthStencil() const;
    // Brings the pictures of swap chain buffers that the draw samples into their textures.
    void UseSampledTextures();
    // The colour slot of the output merger's framebuffer holding the target, that framebuffer
    // bound; -1 when none does.
    GLint BoundColorSlot(const gl::Attachment& target);
    // Whether the output merger's depth target is the target and no swap chain buffer is bound
    // beside it, its framebuffer then bound.
    bool BoundDepthIs(const gl::Attachment& target);
    void ApplyVertexInput();
    void ApplyResources();
    void ApplyFixedState();
    Buffer* FindBuffer(const void* buffer) const;

    Device& device_;
    std::atomic<ULONG> references_{0};
    GLuint vertexArray_ = 0;

    ID3D11VertexShader* vertexShader_ = nullptr;
    ID3D11PixelShader* pixelShader_ = nullptr;
    ID3D11InputLayout* inputLayout_ = nullptr;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11Buffer* vertexBuffers_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT strides_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT offsets_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11Buffer* indexBuffer_ = nullptr;
    DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset_ = 0;
    ID3D11Buffer* vsConstants_[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11Buffer* psConstants_[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11ShaderResourceView* psResources_[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11SamplerState* psSamplers_[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    ID3D11RenderTargetView* renderTargets_[8] = {};
    ID3D11DepthStencilView* depthTarget_ = nullptr;
    ID3D11BlendState* blendState_ = nullptr;
    FLOAT blendFactor_[4] = {1, 1, 1, 1};
    UINT sampleMask_ = 0xffffffffu;
    ID3D11DepthStencilState* depthState_ = nullptr;
    UINT stencilRef_ = 0;
    ID3D11RasterizerState* rasterState_ = nullptr;
    D3D11_VIEWPORT viewports_[16] = {};
    gl::ViewportFit viewportFit_;  // of viewport 0 as ApplyFixedState gave it to GL
    UINT viewportCount_ = 0;
    D3D11_RECT scissors_[16] = {};
    UINT scissorCount_ = 0;

    bool framebufferDirty_ = true;
    bool inputDirty_ = true;
    bool indexDirty_ = true;
    GLuint framebuffer_ = 0;
    TextureData* windowTarget_ = nullptr;  // a swap chain buffer, the only target: drawn into its window when it can be
    TextureData* bufferTargets_[9] = {};   // swap chain buffers among the targets otherwise
    // A swap chain buffer, the only colour target beside a depth view that covers it: drawn into its
    // window by the draws that neither test nor write depth or stencil while the window holds its
    // picture (a 2D frame over a bound depth buffer is then presented by one swap).
    TextureData* depthlessWindowTarget_ = nullptr;
    bool multisampledTargets_ = false;     // a multisampled texture among the targets
    GLuint program_ = 0;
    GLuint defaultSampler_ = 0;
    uint64_t enabledAttributes_ = 0;
    const void* appliedLayout_ = nullptr;
    uint64_t appliedVertexShader_ = 0;
};

// Live-object counts of the test interface and call records (D3D11Test.cpp).
void CountCall(Call call);

} // namespace platform::d3d11

namespace platform::d3d11 {

// The test interface's switches (D3D11Test.cpp).
struct TestSwitches {
    std::atomic<int> maxLevel{0};
    std::atomic<bool> no565{false}, noBlockCompression{false}, noD24S8{false}, no565Target{false};
    std::atomic<int> failCreation{0};  // creations still to go up to the one that fails; 0: none
    std::atomic<int> failCall{-1};     // a Call: only the next creation by that method fails
    std::atomic<bool> failResize{false}, capture{false};
    std::atomic<int> lastSyncInterval{-1};  // of the last Present, -1 before any
};
TestSwitches& Switches();
// True once at the creation FailCreation / FailNextCreation / FailNextCreationOf named, and after
// FailNextResize.
bool TakeCreationFailure(Call call);
bool TakeResizeFailure();
void CountObject(Kind kind, int delta);

// The live device behind any of its interfaces (D3D11CreateDevice keeps the list).
Device* FindDevice(IUnknown* unknown);
void ForgetDevice(Device* device);
// The picture of a swap chain's last captured present.
bool PresentedFrameOf(IDXGISwapChain* swapChain, gl::PresentedFrame& frame);

} // namespace platform::d3d11
