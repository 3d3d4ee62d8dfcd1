// The immediate context: bindings (each holding a reference), draws, clears, transfers and
// mapping. Bound state goes to GL only at a draw, and only what changed.
#include <algorithm>
#include <cstring>

#include "d3d11/D3D11Internal.h"
#include "gl/GlTransfer.h"

namespace platform::d3d11 {

namespace {

// Puts a value in a binding slot and moves the slot's reference with it; null empties the slot.
// Both arguments must have the same pointer type, which is why callers clear a slot with a cast
// nullptr.
template <class T>
void Hold(T*& slot, T* value)
{
    if (slot == value) return;
    // The new reference is taken before the old one is given up, and the slot already holds the
    // new value when Release runs, so an object destroyed by that Release is no longer reachable
    // through the slot.
    if (value != nullptr) value->AddRef();
    T* old = slot;
    slot = value;
    if (old != nullptr) old->Release();
}

GLenum TopologyMode(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_NONE;
    }
}

// Used while no blend state object is bound. The one instance is shared and const, so
// ApplyFixedState copies it before putting the context's own blend factor in.
const gl::BlendState& DefaultBlend()
{
    static const gl::BlendState state;
    return state;
}

// Read both by ApplyFixedState, which changes a copy, and by UsesDepthStencil, so both judge an
// unbound depth state by the same values.
const gl::DepthStencilState& DefaultDepth()
{
    static const gl::DepthStencilState state;
    return state;
}

const gl::RasterState& DefaultRaster()
{
    static const gl::RasterState state;
    return state;
}

// Clears depth and / or stencil (D3D11_CLEAR_* flags, those the format has) in the bound draw
// framebuffer.
void ClearDepthStencilNow(gl::StateCache& state, UINT flags, float depth, UINT8 stencil)
{
    // glClearBuffer obeys GL's scissor and write masks, which the last draw may have left
    // narrowed, so the state is prepared before any of the three clears.
    state.PrepareClear();
    const GLint s = stencil;
    // Both parts go in one call, which GL offers only in the fi form. The last branch takes
    // whatever is left as a stencil clear, so callers must pass at least one of the two flags;
    // both callers return early on zero flags.
    if ((flags & D3D11_CLEAR_DEPTH) && (flags & D3D11_CLEAR_STENCIL)) glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, s);
    else if (flags & D3D11_CLEAR_DEPTH) glClearBufferfv(GL_DEPTH, 0, &depth);
    else glClearBufferiv(GL_STENCIL, 0, &s);
}

// Binds a framebuffer holding `depth` alone as the draw target; false when GL refuses it.
bool BindDepthAlone(Device& device, const gl::Attachment& depth, bool hasStencil)
{
    // The colour entries of the key stay at their defaults, so the framebuffer looked up has a
    // depth attachment and no colour.
    gl::FramebufferKey key;
    key.depth = depth;
    key.depthHasStencil = hasStencil;
    const GLuint fbo = device.Gl().Framebuffers().Get(key);
    if (fbo == 0) return false;
    device.Gl().State().BindDrawFramebuffer(fbo);
    return true;
}

// Names the single level and slice a view renders to. Besides filling framebuffer keys, the result
// is compared with == to tell whether a view being cleared is the one already bound, so two views
// of the same level and slice count as the same target.
gl::Attachment AttachmentOf(const View& view)
{
    gl::Attachment a;
    a.texture = view.texture->texture;
    a.target = view.texture->target;
    a.level = static_cast<int>(view.firstLevel);
    a.layer = static_cast<int>(view.slice);
    return a;
}

} // namespace

// Creates the one vertex array and the fallback sampler that serve the context for its whole life.
// Enter comes before the first GL call, as it does in the draws, clears and transfers.
ImmediateContext::ImmediateContext(Device& device) : device_(device)
{
    device_.Enter();
    glGenVertexArrays(1, &vertexArray_);
    // Direct3D 11's sampler when none is bound: linear, clamped.
    glGenSamplers(1, &defaultSampler_);
    // A sampler object overrides the filter and wrap settings stored in a texture, so this one
    // sampler gives the same result on whatever texture it is paired with.
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // All three axes are set because the same sampler serves 2D, cube and 3D textures.
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) glSamplerParameteri(defaultSampler_, wrap, GL_CLAMP_TO_EDGE);
    // Attribute pointers, attribute enables and the index buffer binding are state of this vertex
    // array, so inputDirty_, indexDirty_ and enabledAttributes_ describe this object and no other.
    device_.Gl().State().BindVertexArray(vertexArray_);
}

ImmediateContext::~ImmediateContext()
{
    device_.Enter();
    // Gives back the references the slots still hold while the device is there to take them.
    Reset();
    glDeleteVertexArrays(1, &vertexArray_);
    // GL may hand a deleted name out again, so the state cache drops the sampler first; otherwise
    // a new sampler with the same name could be taken for one that is already bound.
    device_.Gl().State().ForgetSampler(defaultSampler_);
    glDeleteSamplers(1, &defaultSampler_);
}

HRESULT ImmediateContext::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ID3D11DeviceContext)) {
        *object = static_cast<ID3D11DeviceContext*>(this);
        // The pointer handed out carries its own reference, which the caller releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ImmediateContext::AddRef()
{
    const ULONG count = ++references_;
    // The context holds the device only while someone outside holds the context: the step from 0
    // to 1 takes one device reference and the step back to 0 in Release returns it. With three
    // AddRef calls the device is still referenced once.
    if (count == 1) device_.AddRef();
    return count;
}

ULONG ImmediateContext::Release()
{
    // A surplus Release stays at 0; decrementing would wrap the unsigned count round to its
    // largest value.
    if (references_ == 0) return 0;
    const ULONG count = --references_;
    if (count == 0) {
        // The bindings go before the device reference does, since the device may be deleted by the
        // next call and the bound objects must be released before that.
        Reset();
        device_.Release();  // may delete the device and this context with it
    }
    // Taken from the local copy, because references_ may no longer exist once the device has been
    // released.
    return count;
}

void ImmediateContext::GetDevice(ID3D11Device** device)
{
    if (device == nullptr) return;
    // The caller owns this reference and must release it.
    device_.AddRef();
    *device = &device_;
}

// Looks the pointer up with the device instead of casting it. The callers rely on null for
// anything that is not a buffer, including textures passed as a plain resource.
Buffer* ImmediateContext::FindBuffer(const void* buffer) const { return device_.Find<Buffer>(buffer, Kind::Buffer); }

// ---- Binding ------------------------------------------------------------------------------------

void ImmediateContext::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    // Counted ahead of the checks, so a call that is then refused still shows in the count. The
    // other counted methods do the same.
    CountCall(Call::VSSetConstantBuffers);
    // The room left is compared rather than start + count, which could wrap: start 1 with count
    // 0xffffffff would add up to 0 and pass. Start 10 takes up to 4 buffers; a fifth refuses the
    // whole call and leaves the slots as they were.
    if (start >= 14 || count > 14 - start) return;
    for (UINT i = 0; i < count; ++i) {
        Buffer* b = buffers != nullptr ? FindBuffer(buffers[i]) : nullptr;
        // A null array, an unknown pointer or a buffer made without the constant buffer flag
        // empties the slot instead of keeping the earlier binding.
        Hold(vsConstants_[start + i], b != nullptr && (b->data.bindFlags & D3D11_BIND_CONSTANT_BUFFER) ? buffers[i] : nullptr);
    }
}

void ImmediateContext::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    // Works as the vertex stage's setter does, on slots of its own; ApplyResources keeps the two
    // stages apart in GL by shifting these by 14.
    CountCall(Call::PSSetConstantBuffers);
    if (start >= 14 || count > 14 - start) return;
    for (UINT i = 0; i < count; ++i) {
        Buffer* b = buffers != nullptr ? FindBuffer(buffers[i]) : nullptr;
        Hold(psConstants_[start + i], b != nullptr && (b->data.bindFlags & D3D11_BIND_CONSTANT_BUFFER) ? buffers[i] : nullptr);
    }
}

void ImmediateContext::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    CountCall(Call::PSSetShaderResources);
    if (start >= 128 || count > 128 - start) return;
    for (UINT i = 0; i < count; ++i) {
        auto* view = views != nullptr ? device_.Find<ShaderResourceView>(views[i], Kind::ShaderResourceView) : nullptr;
        // A resource bound for output cannot be read at the same time.
        if (view != nullptr && BoundAsTarget(view->texture)) view = nullptr;
        // A view refused above empties its slot. Together with OMSetRenderTargets, which empties
        // the slots of a texture becoming a target, this keeps a texture from being bound for
        // reading and for output at once, whichever call comes first.
        Hold(psResources_[start + i], view != nullptr ? views[i] : nullptr);
    }
}

void ImmediateContext::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    CountCall(Call::PSSetSamplers);
    if (start >= 16 || count > 16 - start) return;
    for (UINT i = 0; i < count; ++i) {
        auto* s = samplers != nullptr ? device_.Find<SamplerState>(samplers[i], Kind::SamplerState) : nullptr;
        // An empty slot is drawn with defaultSampler_.
        Hold(psSamplers_[start + i], s != nullptr ? samplers[i] : nullptr);
    }
}

void ImmediateContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT)
{
    CountCall(Call::VSSetShader);
    // Null or an unknown shader unbinds the stage, and PrepareDraw then turns down draws until a
    // shader is set again.
    Hold(vertexShader_, device_.Find<VertexShader>(shader, Kind::VertexShader) != nullptr ? shader : nullptr);
}

void ImmediateContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT)
{
    CountCall(Call::PSSetShader);
    Hold(pixelShader_, device_.Find<PixelShader>(shader, Kind::PixelShader) != nullptr ? shader : nullptr);
}

void ImmediateContext::IASetInputLayout(ID3D11InputLayout* layout)
{
    CountCall(Call::IASetInputLayout);
    Hold(inputLayout_, device_.Find<InputLayout>(layout, Kind::InputLayout) != nullptr ? layout : nullptr);
    // Only marks the attributes for rebuilding. They depend on the layout, the vertex shader and
    // the buffers together, so ApplyVertexInput works them out at the next draw, when all three
    // are settled.
    inputDirty_ = true;
}

void ImmediateContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets)
{
    CountCall(Call::IASetVertexBuffers);
    if (start >= 32 || count > 32 - start) return;
    for (UINT i = 0; i < count; ++i) {
        Buffer* b = buffers != nullptr ? FindBuffer(buffers[i]) : nullptr;
        ID3D11Buffer* value = b != nullptr && (b->data.bindFlags & D3D11_BIND_VERTEX_BUFFER) ? buffers[i] : nullptr;
        const UINT stride = strides != nullptr ? strides[i] : 0;
        const UINT offset = offsets != nullptr ? offsets[i] : 0;
        // Compared before Hold overwrites the slot. Setting the same buffer, stride and offset
        // again leaves the flag alone, so a program that rebinds its buffers for each draw does
        // not have its attributes rebuilt each time.
        if (vertexBuffers_[start + i] != value || strides_[start + i] != stride || offsets_[start + i] != offset) inputDirty_ = true;
        Hold(vertexBuffers_[start + i], value);
        strides_[start + i] = stride;
        offsets_[start + i] = offset;
    }
}

void ImmediateContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset)
{
    CountCall(Call::IASetIndexBuffer);
    Buffer* b = FindBuffer(buffer);
    // A buffer without the index flag, or a format other than 16 or 32 bit indices, leaves the
    // earlier binding untouched. A null or unknown buffer skips this test and unbinds, whatever
    // the format.
    if (b != nullptr && (!(b->data.bindFlags & D3D11_BIND_INDEX_BUFFER) || (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT)))
        return;
    // Only a change of buffer needs a new GL binding. Format and offset go into each draw call as
    // arguments, so they need no flag.
    if (indexBuffer_ != (b != nullptr ? buffer : nullptr)) indexDirty_ = true;
    Hold(indexBuffer_, b != nullptr ? buffer : nullptr);
    indexFormat_ = format;
    indexOffset_ = offset;
}

void ImmediateContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    CountCall(Call::IASetPrimitiveTopology);
    topology_ = topology;
}

void ImmediateContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depthView)
{
    CountCall(Call::OMSetRenderTargets);
    if (count > 8) return;
    // All eight slots are rewritten: with a count of 1, slots 1 to 7 are emptied. A count above 8
    // changes nothing at all.
    for (UINT i = 0; i < 8; ++i) {
        auto* view = i < count && views != nullptr ? device_.Find<RenderTargetView>(views[i], Kind::RenderTargetView) : nullptr;
        Hold(renderTargets_[i], view != nullptr ? views[i] : nullptr);
        // The other half of the rule in PSSetShaderResources: output wins, and views of the
        // texture bound for reading are dropped.
        if (view != nullptr) UnbindShaderResourcesOf(view->texture);
    }
    auto* depth = device_.Find<DepthStencilView>(depthView, Kind::DepthStencilView);
    // The depth view is replaced on each call too, so passing null here unbinds the earlier one.
    Hold(depthTarget_, depth != nullptr ? depthView : nullptr);
    if (depth != nullptr) UnbindShaderResourcesOf(depth->texture);
    // The framebuffer lookup waits for ApplyFramebuffer, so targets that are set and replaced
    // without a draw or clear between them cost no lookup.
    framebufferDirty_ = true;
}

void ImmediateContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask)
{
    CountCall(Call::OMSetBlendState);
    Hold(blendState_, device_.Find<BlendState>(state, Kind::BlendState) != nullptr ? state : nullptr);
    // A null factor means 1 in all four channels. The factor belongs to the context and not to the
    // state object, so ApplyFixedState merges it in at the draw.
    for (int i = 0; i < 4; ++i) blendFactor_[i] = factor != nullptr ? factor[i] : 1.0f;
    sampleMask_ = sampleMask;
}

void ImmediateContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef)
{
    CountCall(Call::OMSetDepthStencilState);
    Hold(depthState_, device_.Find<DepthStencilState>(state, Kind::DepthStencilState) != nullptr ? state : nullptr);
    // Kept beside the state object, since one object can be bound with different reference values;
    // ApplyFixedState joins the two.
    stencilRef_ = stencilRef;
}

void ImmediateContext::RSSetState(ID3D11RasterizerState* state)
{
    CountCall(Call::RSSetState);
    Hold(rasterState_, device_.Find<RasterizerState>(state, Kind::RasterizerState) != nullptr ? state : nullptr);
}

void ImmediateContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    CountCall(Call::RSSetViewports);
    // A refused call keeps the earlier viewports. A count of 0 with a null array is accepted and
    // leaves none set.
    if (count > 16 || (count > 0 && viewports == nullptr)) return;
    for (UINT i = 0; i < count; ++i) viewports_[i] = viewports[i];
    viewportCount_ = count;
}

void ImmediateContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects)
{
    CountCall(Call::RSSetScissorRects);
    // Same rule as for viewports: too many rectangles, or a missing array, keep the earlier ones.
    if (count > 16 || (count > 0 && rects == nullptr)) return;
    for (UINT i = 0; i < count; ++i) scissors_[i] = rects[i];
    scissorCount_ = count;
}

void ImmediateContext::UnbindShaderResourcesOf(const TextureData* texture)
{
    // Compares the underlying texture and not the view, so a view of another level or slice of the
    // same texture is dropped as well. The casts hold because a slot only receives pointers the
    // device has looked up as that kind.
    for (auto*& slot : psResources_) {
        if (slot == nullptr) continue;
        if (static_cast<ShaderResourceView*>(slot)->texture == texture) Hold(slot, static_cast<ID3D11ShaderResourceView*>(nullptr));
    }
}

bool ImmediateContext::BoundAsTarget(const TextureData* texture) const
{
    // Whole textures are compared here too: rendering to level 1 while reading level 0 counts as a
    // conflict.
    for (auto* view : renderTargets_)
        if (view != nullptr && static_cast<RenderTargetView*>(view)->texture == texture) return true;
    return depthTarget_ != nullptr && static_cast<DepthStencilView*>(depthTarget_)->texture == texture;
}

void ImmediateContext::Reset()
{
    // Puts each binding back to its starting value and releases what was held. It serves
    // ClearState, the last Release and the destructor, and makes no GL calls itself.
    Hold(vertexShader_, static_cast<ID3D11VertexShader*>(nullptr));
    Hold(pixelShader_, static_cast<ID3D11PixelShader*>(nullptr));
    Hold(inputLayout_, static_cast<ID3D11InputLayout*>(nullptr));
    for (auto*& b : vertexBuffers_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
    std::fill(std::begin(strides_), std::end(strides_), 0u);
    std::fill(std::begin(offsets_), std::end(offsets_), 0u);
    Hold(indexBuffer_, static_cast<ID3D11Buffer*>(nullptr));
    indexFormat_ = DXGI_FORMAT_UNKNOWN;
    indexOffset_ = 0;
    for (auto*& b : vsConstants_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
    for (auto*& b : psConstants_) Hold(b, static_cast<ID3D11Buffer*>(nullptr));
    for (auto*& v : psResources_) Hold(v, static_cast<ID3D11ShaderResourceView*>(nullptr));
    for (auto*& s : psSamplers_) Hold(s, static_cast<ID3D11SamplerState*>(nullptr));
    for (auto*& v : renderTargets_) Hold(v, static_cast<ID3D11RenderTargetView*>(nullptr));
    Hold(depthTarget_, static_cast<ID3D11DepthStencilView*>(nullptr));
    Hold(blendState_, static_cast<ID3D11BlendState*>(nullptr));
    Hold(depthState_, static_cast<ID3D11DepthStencilState*>(nullptr));
    Hold(rasterState_, static_cast<ID3D11RasterizerState*>(nullptr));
    for (float& f : blendFactor_) f = 1.0f;
    sampleMask_ = 0xffffffffu;
    stencilRef_ = 0;
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    viewportCount_ = 0;
    scissorCount_ = 0;
    // GL still has the old objects bound, so the next draw must look everything up again. The raw
    // texture pointers cached by ApplyFramebuffer are rebuilt under this flag before they are
    // read. enabledAttributes_ is deliberately kept: it records what is still enabled in the
    // vertex array, and clearing it would leave stale attributes on.
    framebufferDirty_ = inputDirty_ = indexDirty_ = true;
}

void ImmediateContext::ClearState()
{
    CountCall(Call::ClearState);
    Reset();
}

void ImmediateContext::Flush()
{
    CountCall(Call::Flush);
    device_.Enter();
    // Hands the queued commands to the driver without waiting for them to finish.
    glFlush();
}

// ---- Drawing ------------------------------------------------------------------------------------

void ImmediateContext::ApplyFramebuffer()
{
    // The lookup and the sorting of targets run only after a change of targets. The steps after
    // this block run for each draw or clear, since they depend on where the window's picture is
    // and on the depth state, which change without setting the flag.
    if (framebufferDirty_) {
        gl::FramebufferKey key;
        bool any = false;
        for (int i = 0; i < 8; ++i)
            if (renderTargets_[i] != nullptr) {
                // Slot i becomes colour attachment i and gaps stay gaps, so a clear can use the
                // slot number as GL's draw buffer index.
                key.colors[i] = AttachmentOf(*static_cast<RenderTargetView*>(renderTargets_[i]));
                any = true;
            }
        if (depthTarget_ != nullptr) {
            const auto& view = *static_cast<DepthStencilView*>(depthTarget_);
            key.depth = AttachmentOf(view);
            key.depthHasStencil = gl::Describe(view.texture->pixel).stencil;
            any = true;
        }
        // 0 stands for no targets or no usable framebuffer; PrepareDraw and the clears give up on
        // it.
        framebuffer_ = any ? device_.Gl().Framebuffers().Get(key) : 0;
        framebufferDirty_ = false;
        windowTarget_ = nullptr;
        // Collects the targets that are swap chain buffers into a list ended by null. Eight
        // colours, one depth and the terminator make ten entries at most.
        size_t buffers = 0;
        for (auto* v : renderTargets_)
            if (v != nullptr && static_cast<RenderTargetView*>(v)->texture->window != nullptr)
                bufferTargets_[buffers++] = static_cast<RenderTargetView*>(v)->texture;
        if (depthTarget_ != nullptr && static_cast<DepthStencilView*>(depthTarget_)->texture->window != nullptr)
            bufferTargets_[buffers++] = static_cast<DepthStencilView*>(depthTarget_)->texture;
        bufferTargets_[buffers] = nullptr;
        bool colourAlone = renderTargets_[0] != nullptr;
        for (int i = 1; i < 8; ++i) colourAlone = colourAlone && renderTargets_[i] == nullptr;
        // With slot 0 alone, no depth and one window texture, that texture must be slot 0's, and
        // its draws may go straight into the window.
        if (colourAlone && depthTarget_ == nullptr && buffers == 1) windowTarget_ = bufferTargets_[0];
        depthlessWindowTarget_ = nullptr;
        // The same shortcut for a frame that has a depth buffer bound but may not use it; whether
        // it does is asked at each draw below. The window test on the colour matters because the
        // one buffer counted could be the depth's.
        if (colourAlone && depthTarget_ != nullptr && buffers == 1) {
            TextureData* colour = static_cast<RenderTargetView*>(renderTargets_[0])->texture;
            const auto& depth = *static_cast<DepthStencilView*>(depthTarget_);
            // GL draws only within the area common to all attachments, so a depth buffer smaller
            // than the colour would cut the picture where the window would not. For an 800 by 600
            // colour, a depth of 1024 by 768 qualifies and one of 640 by 480 does not.
            if (colour->window != nullptr && depth.texture->LevelWidth(depth.firstLevel) >= colour->width &&
                depth.texture->LevelHeight(depth.firstLevel) >= colour->height)
                depthlessWindowTarget_ = colour;
        }
        // Remembered so that the marking below costs nothing for plain targets. One multisampled
        // target, depth or colour, is enough.
        multisampledTargets_ =
            depthTarget_ != nullptr && static_cast<DepthStencilView*>(depthTarget_)->texture->samples > 1;
        for (auto* v : renderTargets_)
            multisampledTargets_ =
                multisampledTargets_ || (v != nullptr && static_cast<RenderTargetView*>(v)->texture->samples > 1);
    }
    if (multisampledTargets_) {  // their resolved pictures are stale once drawn into
        for (auto* v : renderTargets_)
            if (v != nullptr) static_cast<RenderTargetView*>(v)->texture->resolveStale = true;
        if (depthTarget_ != nullptr) static_cast<DepthStencilView*>(depthTarget_)->texture->resolveStale = true;
    }
    gl::Context& gl = device_.Gl();
    // On success the draw goes to the window, and neither the buffer's texture nor framebuffer_ is
    // touched. On false the steps below prepare the texture instead.
    if (windowTarget_ != nullptr && windowTarget_->window->DrawIntoWindow(gl, false)) return;
    // Leaving here also leaves a waiting depth clear unmade, which is right because this draw
    // neither tests nor writes depth or stencil. A later draw that does use them falls through and
    // settles the clear first.
    if (depthlessWindowTarget_ != nullptr && depthlessWindowTarget_->window->PictureInWindow() && !UsesDepthStencil() &&
        depthlessWindowTarget_->window->DrawIntoWindow(gl, false))
        return;
    // Each swap chain buffer's texture is made current before the framebuffer is bound, so that
    // work done for it cannot leave some other draw target behind.
    for (TextureData** t = bufferTargets_; *t != nullptr; ++t) (*t)->UseTexture(gl, true);
    if (framebuffer_ != 0) gl.State().BindDrawFramebuffer(framebuffer_);
    // The waiting clear comes last, when the framebuffer holding the depth texture is already
    // bound, so no binding of its own is needed. Without a framebuffer SettleClear binds the depth
    // alone.
    if (depthTarget_ != nullptr)
        SettleClear(device_, *static_cast<DepthStencilView*>(depthTarget_)->texture, framebuffer_ != 0);
}

bool ImmediateContext::UsesDepthStencil() const
{
    const gl::DepthStencilState& depth = depthState_ != nullptr ? static_cast<DepthStencilState*>(depthState_)->gl : DefaultDepth();
    // Stencil counts as use: with the depth test off but stencil on, the depth buffer must still
    // be attached.
    return depth.depthEnable || depth.stencilEnable;
}

void ImmediateContext::UseSampledTextures()
{
    auto* ps = static_cast<PixelShader*>(pixelShader_);
    // Only slots the pixel shader reads are prepared: a slot mask of binary 101 visits slots 0 and
    // 2. Textures bound but not read keep their waiting clears.
    for (unsigned slot = 0; slot < 16; ++slot) {
        if (!((ps->container.textureSlots >> slot) & 1) || psResources_[slot] == nullptr) continue;
        TextureData& t = *static_cast<ShaderResourceView*>(psResources_[slot])->texture;
        // A texture just cleared as a depth target may be sampled next, so the clear has to reach
        // its texels first. This can bind another draw framebuffer, which is why the method runs
        // before ApplyFramebuffer.
        SettleClear(device_, t);
        t.UseTexture(device_.Gl(), false);
        // A multisampled texture read as a plain 2D texture is read resolved.
        if (t.samples > 1 && ps->container.textureKinds[slot] == TextureKind::Texture2D) ResolvedTexture(device_, t);
    }
}

void ImmediateContext::ApplyVertexInput()
{
    auto* vs = static_cast<VertexShader*>(vertexShader_);
    gl::StateCache& state = device_.Gl().State();
    // Bound even when nothing else changed, because DrawIndexed sets the index buffer in whichever
    // vertex array is bound.
    state.BindVertexArray(vertexArray_);
    // The attributes depend on the shader as well as the layout, since locations follow the
    // shader's input order. New buffer contents do not matter: the pointers refer to the buffer's
    // name, which Unmap keeps.
    if (!inputDirty_ && appliedLayout_ == inputLayout_ && appliedVertexShader_ == vs->id) return;
    auto* layout = static_cast<InputLayout*>(inputLayout_);
    uint64_t enabled = 0;
    const auto& inputs = vs->container.inputs;
    // A location is the input's position in the shader's list. It is fed by the layout element
    // with the same semantic and index; if several match, the last one is used.
    for (size_t location = 0; location < inputs.size(); ++location) {
        const VertexAttribute* element = nullptr;
        if (layout != nullptr)
            for (const VertexAttribute& a : layout->attributes)
                if (a.semantic == inputs[location].semantic && a.semanticIndex == inputs[location].index) element = &a;
        // An input with no element or no buffer is left out of the enabled mask, so GL gives it
        // the constant attribute value instead of reading an array.
        if (element == nullptr) continue;
        auto* buffer = static_cast<Buffer*>(vertexBuffers_[element->slot]);
        if (buffer == nullptr) continue;
        const GLuint index = static_cast<GLuint>(location);
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        // With an array buffer bound, GL takes this pointer as a byte offset into it. A buffer
        // bound at offset 256 and an element at 12 give 268.
        const auto* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(offsets_[element->slot]) + element->offset);
        const auto stride = static_cast<GLsizei>(strides_[element->slot]);
        if (element->integer) glVertexAttribIPointer(index, element->components, element->type, stride, pointer);
        else glVertexAttribPointer(index, element->components, element->type, element->normalized ? GL_TRUE : GL_FALSE, stride, pointer);
        // GL reads a divisor of 0 as per vertex, so an instanced element with a step rate of 0 is
        // raised to 1 to stay per instance.
        glVertexAttribDivisor(index, element->instanced ? std::max<UINT>(element->stepRate, 1) : 0);
        enabled |= uint64_t(1) << location;
    }
    // Only the differences are sent. If attributes 0 and 1 are wanted and 1 and 2 were on, 0 is
    // enabled, 2 is disabled and 1 is left alone.
    for (GLuint i = 0; i < 32; ++i) {
        const bool want = (enabled >> i) & 1, had = (enabledAttributes_ >> i) & 1;
        if (want && !had) glEnableVertexAttribArray(i);
        if (!want && had) glDisableVertexAttribArray(i);
    }
    enabledAttributes_ = enabled;
    appliedLayout_ = inputLayout_;
    appliedVertexShader_ = vs->id;
    inputDirty_ = false;
}

void ImmediateContext::ApplyResources()
{
    gl::StateCache& state = device_.Gl().State();
    auto* vs = static_cast<VertexShader*>(vertexShader_);
    auto* ps = static_cast<PixelShader*>(pixelShader_);
    // The stages share GL's uniform buffer bindings: vertex slots take 0 to 13 and pixel slots 14
    // to 27, so pixel slot 2 is binding 16. The ranges must agree with the bindings the programs
    // are linked with.
    for (unsigned slot = 0; slot < 14; ++slot) {
        if ((vs->container.constantSlots >> slot) & 1) {
            auto* b = static_cast<Buffer*>(vsConstants_[slot]);
            state.BindUniformBuffer(slot, b != nullptr ? b->buffer : 0);
        }
        if ((ps->container.constantSlots >> slot) & 1) {
            auto* b = static_cast<Buffer*>(psConstants_[slot]);
            state.BindUniformBuffer(14 + slot, b != nullptr ? b->buffer : 0);
        }
    }
    for (unsigned slot = 0; slot < 16; ++slot) {
        if (!((ps->container.textureSlots >> slot) & 1)) continue;
        auto* view = static_cast<ShaderResourceView*>(psResources_[slot]);
        // The target comes from what the shader declares, not from what is bound. A texture of
        // another kind fails the tests below and the slot is bound to nothing.
        GLenum target = GL_TEXTURE_2D;
        switch (ps->container.textureKinds[slot]) {
        case TextureKind::Texture3D: target = GL_TEXTURE_3D; break;
        case TextureKind::Cube: target = GL_TEXTURE_CUBE_MAP; break;
        case TextureKind::Texture2DMS: target = GL_TEXTURE_2D_MULTISAMPLE; break;
        default: break;
        }
        // A multisampled texture has no plain 2D target to bind, so the shader is given the
        // single-sampled copy.
        if (view != nullptr && view->texture->samples > 1 && target == GL_TEXTURE_2D) {
            state.BindTexture(slot, target, view->texture->resolved);  // resolved by UseSampledTextures
        } else if (view != nullptr && view->texture->target == target && target == GL_TEXTURE_2D_MULTISAMPLE) {
            state.BindTexture(slot, target, view->texture->texture);  // no levels to choose
        } else if (view != nullptr && view->texture->target == target) {
            TextureData& t = *view->texture;
            state.BindTexture(slot, target, t.texture);
            // The view's levels become GL's inclusive range: first level 2 with 3 levels gives 2
            // to 4.
            const int base = static_cast<int>(view->firstLevel), top = static_cast<int>(view->firstLevel + view->levelCount) - 1;
            // GL keeps the range in the texture and not in a view, so moving between views of one
            // texture rewrites it; the values last set are remembered to skip the calls when they
            // match.
            if (t.baseLevel != base || t.maxLevel != top) {
                glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, base);
                glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, top);
                t.baseLevel = base;
                t.maxLevel = top;
            }
        } else {
            state.BindTexture(slot, target, 0);
        }
        auto* sampler = static_cast<SamplerState*>(psSamplers_[slot]);
        state.BindSampler(slot, sampler != nullptr ? sampler->sampler : defaultSampler_);
    }
}

void ImmediateContext::ApplyFixedState()
{
    gl::StateCache& state = device_.Gl().State();
    // A copy, since the factor is filled in from the context and the state object may be bound
    // again with another one.
    gl::BlendState blend = blendState_ != nullptr ? static_cast<BlendState*>(blendState_)->gl : DefaultBlend();
    std::memcpy(blend.factor, blendFactor_, sizeof(blend.factor));
    state.SetBlend(blend);
    gl::DepthStencilState depth = depthState_ != nullptr ? static_cast<DepthStencilState*>(depthState_)->gl : DefaultDepth();
    depth.reference = stencilRef_;
    // Without a depth target there is no depth test.
    if (depthTarget_ == nullptr) {
        depth.depthEnable = false;
        depth.stencilEnable = false;
    }
    state.SetDepthStencil(depth);
    const gl::RasterState& raster = rasterState_ != nullptr ? static_cast<RasterizerState*>(rasterState_)->gl : DefaultRaster();
    state.SetRaster(raster);
    // Targets hold row 0 on top and the layer flips y after the vertex shader, so the
    // viewport's top-left corner is GL's lower-left one as it stands.
    // A side longer than GL takes is drawn through the part of it GL can take, the vertex
    // epilogue fitting clip space to that part (the program is given the fit by PrepareDraw).
    gl::Rect viewport;
    float minDepth = 0, maxDepth = 1;
    // Put back to the default first, so that the fit of an earlier oversized viewport does not
    // carry over to a draw with no viewport.
    viewportFit_ = gl::ViewportFit{};
    if (viewportCount_ > 0) {
        // The first viewport is the one applied; the others are stored only.
        const D3D11_VIEWPORT& v = viewports_[0];
        const gl::Capabilities& caps = device_.Gl().Caps();
        viewport = gl::FitViewport({static_cast<int>(v.TopLeftX), static_cast<int>(v.TopLeftY), static_cast<int>(v.Width), static_cast<int>(v.Height)},
                                   caps.maxViewportWidth, caps.maxViewportHeight, &viewportFit_);
        minDepth = v.MinDepth;
        maxDepth = v.MaxDepth;
    }
    state.SetViewport(viewport, minDepth, maxDepth);
    // The rectangle matters only while the raster state turns the scissor on, so otherwise it is
    // not sent.
    if (raster.scissor) {
        gl::Rect scissor;
        if (scissorCount_ > 0) {
            const D3D11_RECT& r = scissors_[0];
            // Direct3D gives edges and GL wants sizes. Left 10 and right 110 make a width of 100;
            // left 100 and right 50 make 0 instead of a negative width, which GL would reject.
            scissor = {r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top)};
        }
        state.SetScissorRect(scissor);
    }
}

bool ImmediateContext::PrepareDraw()
{
    if (vertexShader_ == nullptr || pixelShader_ == nullptr || TopologyMode(topology_) == GL_NONE) return false;
    // Slot 0 or a depth target settles the question at once; the loop only finds draws whose sole
    // targets are in slots 1 to 7.
    if (renderTargets_[0] == nullptr && depthTarget_ == nullptr) {
        bool any = false;
        for (auto* v : renderTargets_) any = any || v != nullptr;
        if (!any) return false;
    }
    device_.Enter();
    auto* vs = static_cast<VertexShader*>(vertexShader_);
    auto* ps = static_cast<PixelShader*>(pixelShader_);
    // The program belongs to the pair of shaders and can only be looked up now, because the two
    // are set separately. 0 drops the draw before any state has been touched.
    const GLuint program = device_.Gl().Programs().Get({vs->id, vs->shader, &vs->bindings}, {ps->id, ps->shader, &ps->bindings});
    if (program == 0) return false;
    // Must precede ApplyFramebuffer: settling a clear or resolving a texture may bind a
    // framebuffer of its own, and the draw would then land there.
    UseSampledTextures();
    ApplyFramebuffer();
    // Tested after ApplyFramebuffer has refreshed it. It applies to draws going into the window
    // too, as the lookup is made for them as well.
    if (framebuffer_ == 0) return false;
    device_.Gl().State().UseProgram(program);
    ApplyVertexInput();
    ApplyResources();
    ApplyFixedState();
    // Must follow ApplyFixedState, which works out the fit from the current viewport.
    device_.Gl().Programs().SetViewportFit(program, viewportFit_);
    return true;
}

void ImmediateContext::Draw(UINT vertexCount, UINT startVertex)
{
    CountCall(Call::Draw);
    // An empty draw returns before PrepareDraw, so it settles no clears and moves no picture.
    if (vertexCount == 0 || !PrepareDraw()) return;
    glDrawArrays(TopologyMode(topology_), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    device_.Gl().DrawIssued(vertexCount);
}

void ImmediateContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    CountCall(Call::DrawIndexed);
    if (indexCount == 0 || indexBuffer_ == nullptr || !PrepareDraw()) return;
    // Comes after PrepareDraw, which binds the vertex array that stores this binding. If
    // PrepareDraw refuses the draw, the flag stays set for the next one.
    if (indexDirty_) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<Buffer*>(indexBuffer_)->buffer);
        indexDirty_ = false;
    }
    const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
    // A byte offset into the index buffer. With the buffer bound at 64 and a start index of 10, 16
    // bit indices begin at 84 and 32 bit ones at 104.
    const uintptr_t offset = indexOffset_ + static_cast<uintptr_t>(startIndex) * (wide ? 4 : 2);
    // GL adds baseVertex to each index after reading it, so the indices themselves are used as
    // stored.
    glDrawElementsBaseVertex(TopologyMode(topology_), static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset), baseVertex);
    device_.Gl().DrawIssued(indexCount);
}

// ---- Clears -------------------------------------------------------------------------------------

// A view bound to the output merger is cleared through the framebuffer the draws use: a driver
// that defers work per framebuffer then folds the clear into the draws that follow rather than
// running a pass of its own for it. Otherwise a framebuffer of the view alone serves.

GLint ImmediateContext::BoundColorSlot(const gl::Attachment& target)
{
    // Returns the draw buffer index under which the target can be cleared, with the bound
    // framebuffer made current, or -1 when the view is not bound or the framebuffer is unusable.
    // Swap chain buffers are handled before this is called, so ApplyFramebuffer cannot take its
    // way into the window here.
    for (GLint i = 0; i < 8; ++i) {
        if (renderTargets_[i] == nullptr || !(AttachmentOf(*static_cast<RenderTargetView*>(renderTargets_[i])) == target))
            continue;
        ApplyFramebuffer();
        return framebuffer_ != 0 ? i : -1;
    }
    return -1;
}

bool ImmediateContext::BoundDepthIs(const gl::Attachment& target)
{
    // On success the framebuffer in use is bound and holds this depth view; on false the caller
    // binds the depth alone.
    if (depthTarget_ == nullptr || !(AttachmentOf(*static_cast<DepthStencilView*>(depthTarget_)) == target)) return false;
    // Beside a swap chain's buffer the bound framebuffer would first bring the window's picture
    // into the buffer's texture, which a depth clear does not need: the depth is cleared alone.
    for (auto* v : renderTargets_)
        if (v != nullptr && static_cast<RenderTargetView*>(v)->texture->window != nullptr) return false;
    ApplyFramebuffer();
    return framebuffer_ != 0;
}

void ImmediateContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4])
{
    CountCall(Call::ClearRenderTargetView);
    auto* v = device_.Find<RenderTargetView>(view, Kind::RenderTargetView);
    if (v == nullptr || color == nullptr) return;
    device_.Enter();
    const gl::Attachment target = AttachmentOf(*v);
    // A swap chain buffer is cleared where its picture is next wanted: in its window when the
    // frame is drawn there, else in its texture (a frame that draws with depth copies nothing).
    if (v->texture->window != nullptr) {
        // The window object keeps track of where the picture is, so the clear is left to it and no
        // framebuffer is bound here.
        v->texture->window->Clear(color);
        v->texture->resolveStale = true;
        return;
    }
    v->texture->UseTexture(device_.Gl(), true);
    GLint slot = BoundColorSlot(target);
    // The view is not among the bound targets, so it gets a framebuffer with itself as colour 0,
    // and the clear goes to draw buffer 0.
    if (slot < 0) {
        gl::FramebufferKey key;
        key.colors[0] = target;
        const GLuint fbo = device_.Gl().Framebuffers().Get(key);
        if (fbo == 0) return;
        device_.Gl().State().BindDrawFramebuffer(fbo);
        slot = 0;
    }
    // Clears ignore the viewport, the scissor and the write masks.
    device_.Gl().State().PrepareClear();
    // GL leaves the result undefined when an integer target is cleared with floats, so the colour
    // is converted: 3.7 becomes 3 and negative values become 0.
    if (gl::Describe(v->texture->pixel).kind == gl::FormatKind::Integer) {
        GLuint values[4];
        for (int i = 0; i < 4; ++i) values[i] = static_cast<GLuint>(std::max(0.0f, color[i]));
        glClearBufferuiv(GL_COLOR, slot, values);
    } else {
        glClearBufferfv(GL_COLOR, slot, color);
    }
}

void ImmediateContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil)
{
    CountCall(Call::ClearDepthStencilView);
    auto* v = device_.Find<DepthStencilView>(view, Kind::DepthStencilView);
    if (v == nullptr || (flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) == 0) return;
    TextureData& t = *v->texture;
    const bool hasStencil = gl::Describe(t.pixel).stencil;
    // Drops the stencil flag for formats that have none. A stencil-only clear of such a view ends
    // up with no flags and does nothing.
    flags &= hasStencil ? (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL) : D3D11_CLEAR_DEPTH;
    if (flags == 0) return;
    device_.Enter();
    t.resolveStale = true;
    // A view of the whole texture is cleared when the texture is next used (joined with a clear
    // still waiting): the depth buffer of a frame drawn straight into its window is then not
    // cleared at all, and otherwise the clear is made in the framebuffer the next draw binds.
    if (t.window == nullptr && t.levels == 1 && t.layers == 1) {
        // Clears that wait together are merged: a depth clear followed by a stencil clear is made
        // as one. A second clear of the same part replaces the value, which gives the same result
        // as making both.
        t.clearFlags |= flags;
        if (flags & D3D11_CLEAR_DEPTH) t.clearDepth = std::clamp(depth, 0.0f, 1.0f);
        if (flags & D3D11_CLEAR_STENCIL) t.clearStencil = stencil;
        return;
    }
    // Any earlier clear goes in first; made later, it would wipe out the one requested now.
    SettleClear(device_, t);
    const gl::Attachment target = AttachmentOf(*v);
    // The framebuffer in use is preferred, and the depth alone is bound only when that one does
    // not serve.
    if (!BoundDepthIs(target) && !BindDepthAlone(device_, target, hasStencil)) return;
    ClearDepthStencilNow(device_.Gl().State(), flags, std::clamp(depth, 0.0f, 1.0f), stencil);
}

void SettleClear(Device& device, TextureData& texture, bool framebufferBound)
{
    // Makes the clear that ClearDepthStencilView left waiting. It must run before the texture is
    // drawn with, sampled or copied. A caller passing framebufferBound promises that the bound
    // draw framebuffer has this texture as its depth.
    if (texture.clearFlags == 0) return;
    const UINT flags = texture.clearFlags;
    // Taken off before the work, so the clear is made once and nothing called from here finds it
    // waiting again.
    texture.clearFlags = 0;
    // Level and layer keep their defaults: clears are put off only for textures with a single
    // level and a single layer.
    gl::Attachment whole;
    whole.texture = texture.texture;
    whole.target = texture.target;
    if (!framebufferBound && !BindDepthAlone(device, whole, gl::Describe(texture.pixel).stencil)) return;
    ClearDepthStencilNow(device.Gl().State(), flags, texture.clearDepth, texture.clearStencil);
}

// ---- Transfers ----------------------------------------------------------------------------------

void ImmediateContext::UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch, UINT depthPitch)
{
    CountCall(Call::UpdateSubresource);
    if (data == nullptr) return;
    if (Buffer* b = FindBuffer(destination)) {
        // Only default usage is updated this way; dynamic and staging buffers are written through
        // Map. A buffer has a single subresource, numbered 0.
        if (b->data.usage != D3D11_USAGE_DEFAULT || subresource != 0) return;
        UINT left = 0, right = b->desc.ByteWidth;
        if (box != nullptr) {
            // A byte range; an invalid or empty box does nothing.
            if (box->left >= box->right || box->right > b->desc.ByteWidth || box->top != 0 || box->bottom != 1 || box->front != 0 || box->back != 1)
                return;
            left = box->left;
            right = box->right;
        }
        device_.Enter();
        // The copy target is used because binding the index target would change the vertex array's
        // index buffer behind indexDirty_.
        glBindBuffer(GL_COPY_WRITE_BUFFER, b->buffer);
        // The data pointer corresponds to the left edge of the range: a box from 16 to 48 writes
        // the first 32 bytes of data at offset 16.
        glBufferSubData(GL_COPY_WRITE_BUFFER, left, right - left, data);
        return;
    }
    TextureData* t = device_.FindTexture(destination);
    // Depth and multisampled textures, other usages and subresources past the end are ignored.
    if (t == nullptr || t->data.usage != D3D11_USAGE_DEFAULT || gl::IsDepth(t->pixel) || t->samples > 1 ||
        subresource >= t->Subresources())
        return;
    // Subresources run through all levels of one layer before the next layer. With 4 levels,
    // subresource 6 is level 2 of layer 1.
    const UINT level = subresource % t->levels;
    const UINT layer = subresource / t->levels;
    const UINT w = t->LevelWidth(level), h = t->LevelHeight(level), d = t->LevelDepth(level);
    gl::TexelBox texels;
    // One field serves two purposes: the first slice in a 3D texture, the layer in the others.
    texels.z = t->Is3D() ? 0 : layer;
    texels.width = w;
    texels.height = h;
    texels.depth = d;
    if (box != nullptr) {
        // An empty or inverted box, or one reaching beyond the level, writes nothing; it is not
        // trimmed to fit.
        if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back || box->right > w || box->bottom > h || box->back > d)
            return;
        if (gl::IsCompressed(t->pixel)) {
            // Whole blocks, or up to the level's edge.
            if (box->left % 4 || box->top % 4 || (box->right % 4 && box->right != w) || (box->bottom % 4 && box->bottom != h)) return;
        }
        texels.x = box->left;
        texels.y = box->top;
        texels.width = box->right - box->left;
        texels.height = box->bottom - box->top;
        // Only a 3D texture takes its depth range from the box. For the others z must stay the
        // layer chosen above.
        if (t->Is3D()) {
            texels.z = box->front;
            texels.depth = box->back - box->front;
        }
    }
    device_.Enter();
    t->UseTexture(device_.Gl(), true);
    gl::UploadTexels(device_.Gl().State(), t->target, t->texture, t->pixel, level, texels, data, rowPitch, depthPitch);
}

namespace {

// Copies one subresource of a GPU texture into a staging copy's memory.
void ReadSubresource(Device& device, TextureData& source, UINT subresource, TextureData& staging)
{
    const UINT level = subresource % source.levels;
    const UINT layer = subresource / source.levels;
    // The offset and pitches are those of the staging copy, so the rows land where a later Map of
    // the same subresource points.
    uint8_t* out = staging.data.memory.data() + staging.MemoryOffset(subresource);
    // Read one slice at a time. A 3D level loops over its slices, while other textures read the
    // layer picked by the subresource.
    for (UINT z = 0; z < source.LevelDepth(level); ++z)
        gl::ReadTexels(device.Gl().State(), source.target, source.texture, source.pixel, level, source.Is3D() ? z : layer, source.LevelWidth(level),
                       source.LevelHeight(level), out + z * staging.SlicePitch(level), staging.RowPitch(level));
    if (source.pixel == gl::PixelFormat::D24S8) {
        // GL keeps depth in the high 24 bits and stencil in the low 8; Direct3D the other way round.
        const size_t words = staging.SubresourceBytes(level) / 4;
        for (size_t i = 0; i < words; ++i) {
            uint32_t v;
            // Copied through memcpy because the memory is a plain byte array, with no promise that
            // it may be read as 32 bit words.
            std::memcpy(&v, out + i * 4, 4);
            // Rotates the word right by 8 bits: depth 0x123456 with stencil 0x80 arrives as
            // 0x12345680 and leaves as 0x80123456.
            v = (v >> 8) | (v << 24);
            std::memcpy(out + i * 4, &v, 4);
        }
    }
}

// Uploads one subresource from CPU memory. The staging side must have the same levels and layers,
// since one subresource number addresses both; Unmap passes the same texture for both sides.
void WriteSubresource(Device& device, TextureData& target, UINT subresource, const TextureData& staging)
{
    const UINT level = subresource % target.levels;
    gl::TexelBox box;
    box.z = target.Is3D() ? 0 : subresource / target.levels;
    box.width = target.LevelWidth(level);
    box.height = target.LevelHeight(level);
    box.depth = target.LevelDepth(level);
    gl::UploadTexels(device.Gl().State(), target.target, target.texture, target.pixel, level, box,
                     staging.data.memory.data() + staging.MemoryOffset(subresource), staging.RowPitch(level), staging.SlicePitch(level));
}

} // namespace

void ImmediateContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    CountCall(Call::CopyResource);
    if (destination == source) return;
    device_.Enter();
    Buffer* bd = FindBuffer(destination);
    Buffer* bs = FindBuffer(source);
    if (bd != nullptr || bs != nullptr) {
        // Nothing is copied between a buffer and a texture, between buffers of different size, or
        // into an immutable buffer.
        if (bd == nullptr || bs == nullptr || bd->desc.ByteWidth != bs->desc.ByteWidth || bd->data.usage == D3D11_USAGE_IMMUTABLE) return;
        const GLsizeiptr size = bd->desc.ByteWidth;
        // Staging buffers live in CPU memory and the rest in GL, so the pair picks one of four
        // ways to copy.
        const bool sourceGpu = bs->buffer != 0, targetGpu = bd->data.usage != D3D11_USAGE_STAGING;
        if (sourceGpu && targetGpu) {
            glBindBuffer(GL_COPY_READ_BUFFER, bs->buffer);
            glBindBuffer(GL_COPY_WRITE_BUFFER, bd->buffer);
            glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, size);
        } else if (sourceGpu) {
            glBindBuffer(GL_COPY_READ_BUFFER, bs->buffer);
            // This read waits until the GPU has finished the commands that write the buffer.
            glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, bd->data.memory.data());
        } else if (targetGpu) {
            glBindBuffer(GL_COPY_WRITE_BUFFER, bd->buffer);
            glBufferSubData(GL_COPY_WRITE_BUFFER, 0, size, bs->data.memory.data());
        } else {
            bd->data.memory = bs->data.memory;
        }
        return;
    }
    TextureData* td = device_.FindTexture(destination);
    TextureData* ts = device_.FindTexture(source);
    // The two textures must agree in shape, sample count and storage format, so that each
    // subresource has an exact counterpart and no conversion is needed.
    if (td == nullptr || ts == nullptr || td->TextureKind() != ts->TextureKind() || td->width != ts->width ||
        td->height != ts->height || td->depth != ts->depth || td->levels != ts->levels || td->layers != ts->layers ||
        FormatFamily(td->format) != FormatFamily(ts->format) || td->pixel != ts->pixel || td->samples != ts->samples ||
        td->data.usage == D3D11_USAGE_IMMUTABLE)
        return;
    const bool sourceGpu = ts->texture != 0, targetGpu = td->texture != 0;
    // Both sides need this: the source so that the cleared values are what gets copied, the target
    // so that an old clear does not run later and wipe out the copy.
    SettleClear(device_, *ts);
    SettleClear(device_, *td);
    ts->UseTexture(device_.Gl(), false);
    td->UseTexture(device_.Gl(), true);
    for (UINT s = 0; s < td->Subresources(); ++s) {
        const UINT level = s % td->levels;
        if (sourceGpu && targetGpu) {
            // In this call z selects the layer or cube face. A 3D level starts at slice 0 and is
            // copied whole through its depth.
            const GLint z = td->Is3D() ? 0 : static_cast<GLint>(s / td->levels);
            glCopyImageSubData(ts->texture, ts->target, static_cast<GLint>(level), 0, 0, z, td->texture, td->target, static_cast<GLint>(level), 0, 0, z,
                               static_cast<GLsizei>(td->LevelWidth(level)), static_cast<GLsizei>(td->LevelHeight(level)),
                               static_cast<GLsizei>(td->LevelDepth(level)));
        } else if (sourceGpu) {
            ReadSubresource(device_, *ts, s, *td);
        } else if (targetGpu) {
            WriteSubresource(device_, *td, s, *ts);
        }
    }
    // Between two staging textures the loop does nothing, and the whole memory, with all
    // subresources, is copied once here.
    if (!sourceGpu && !targetGpu) td->data.memory = ts->data.memory;
}

// ---- Mapping ------------------------------------------------------------------------------------

HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    CountCall(Call::Map);
    if (mapped == nullptr) return E_INVALIDARG;
    *mapped = D3D11_MAPPED_SUBRESOURCE{};
    // The do-not-wait flag is accepted and changes nothing, because mapping hands out CPU memory
    // and never waits for the GPU.
    if (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) return E_INVALIDARG;
    ResourceData* data = nullptr;
    size_t offset = 0, row = 0, slice = 0;
    if (Buffer* b = FindBuffer(resource)) {
        if (subresource != 0) return E_INVALIDARG;
        data = &b->data;
        // A buffer is treated as a single row, so both pitches are its full size.
        row = slice = b->desc.ByteWidth;
    } else if (TextureData* t = device_.FindTexture(resource)) {
        if (subresource >= t->Subresources()) return E_INVALIDARG;
        data = &t->data;
        const UINT level = subresource % t->levels;
        offset = t->MemoryOffset(subresource);
        row = t->RowPitch(level);
        slice = t->SlicePitch(level);
    } else {
        return E_INVALIDARG;
    }
    // Every type other than plain read counts as writing, including discard and no-overwrite.
    const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
    const bool writes = type != D3D11_MAP_READ;
    if (type < D3D11_MAP_READ || type > D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
    if (data->usage == D3D11_USAGE_STAGING) {
        // Staging resources take read, write or both, as far as the access flags given at creation
        // allow. The two streaming types belong to dynamic resources.
        if ((reads && !(data->cpuAccess & D3D11_CPU_ACCESS_READ)) || (writes && !(data->cpuAccess & D3D11_CPU_ACCESS_WRITE)) ||
            type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE)
            return E_INVALIDARG;
    } else if (data->usage == D3D11_USAGE_DYNAMIC) {
        // Both types return the same memory, which keeps what was last written there; Unmap then
        // uploads it whole.
        if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE) return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }
    // A subresource can be mapped once at a time; the second Map fails and leaves the first
    // pointer valid.
    if (data->mapped[subresource]) return E_INVALIDARG;
    data->mapped[subresource] = true;
    mapped->pData = data->memory.data() + offset;
    mapped->RowPitch = static_cast<UINT>(row);
    mapped->DepthPitch = static_cast<UINT>(slice);
    return S_OK;
}

void ImmediateContext::Unmap(ID3D11Resource* resource, UINT subresource)
{
    CountCall(Call::Unmap);
    if (Buffer* b = FindBuffer(resource)) {
        // Unmapping something that is not mapped does nothing, so it cannot trigger an upload.
        if (subresource != 0 || !b->data.mapped[0]) return;
        b->data.mapped[0] = false;
        if (b->data.usage == D3D11_USAGE_DYNAMIC) {
            device_.Enter();
            glBindBuffer(GL_COPY_WRITE_BUFFER, b->buffer);
            // Fresh storage is given under the same name. Draws already issued keep the old
            // contents, and the attribute pointers and index binding that refer to the name stay
            // good.
            glBufferData(GL_COPY_WRITE_BUFFER, b->desc.ByteWidth, b->data.memory.data(), GL_STREAM_DRAW);
        }
        return;
    }
    TextureData* t = device_.FindTexture(resource);
    if (t == nullptr || subresource >= t->Subresources() || !t->data.mapped[subresource]) return;
    t->data.mapped[subresource] = false;
    // Dynamic textures are uploaded from their own memory, only the subresource that was mapped. A
    // staging texture needs nothing more, as its memory is the resource itself.
    if (t->data.usage == D3D11_USAGE_DYNAMIC) {
        device_.Enter();
        WriteSubresource(device_, *t, subresource, *t);
    }
}

} // namespace platform::d3d11
