// The device's state as Direct3D 9 defines it: the platform's defaults, the setters and getters,
// and the bindings that keep bound objects alive. The pipeline reads it at a draw.
#include <algorithm>
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

namespace {

// Render states are DWORDs, so a float state is stored as its bit pattern and not as a converted
// number: 1.0f becomes 0x3F800000, while a cast would store 1. The memcpy reads the bits without
// breaking the aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A white directional light shining along +z, with every field not named here left at zero.
// LightEnable gives it to a slot that has no light yet.
D3DLIGHT9 DefaultLight()
{
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

// Keeps the object alive while bound (the device's binding, not a reference of the program).
void Hold(ObjectCore* object)
{
    // Null is accepted here and in Let, so callers can bind into an empty slot or clear one
    // without testing first.
    if (object != nullptr) object->Bind();
}
void Let(ObjectCore* object)
{
    if (object != nullptr) object->Unbind();
}

// Swaps a bound object in a fixed order: the new one is held and the slot updated before the old
// one is let go. The slot therefore never points to an object whose binding has already been given
// back. Rebinding the same object returns early and leaves its bind count alone.
template <class T>
void Rebind(T*& slot, T* value)
{
    if (slot == value) return;
    Hold(value);
    T* old = slot;
    slot = value;
    Let(old);
}

// Returns a bound object as a getter must, with a reference added that the caller has to release.
// An empty slot still writes null to `out` and returns `none`: D3D_OK by default, D3DERR_NOTFOUND
// where the render target and depth getters ask for it.
template <class I>
HRESULT HandOut(I* object, I** out, HRESULT none = D3D_OK)
{
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = object;
    if (object == nullptr) return none;
    object->AddRef();
    return D3D_OK;
}

// Subtracting from the limit avoids the wrap that start + count could have. With limit 256, start
// 250 and count 10 fail because 10 > 6; start 4 and count 0xFFFFFFFF fail too, although their
// 32-bit sum would be 3. An empty range at start == limit passes.
bool RangeFits(UINT start, UINT count, UINT limit) { return start <= limit && count <= limit - start; }

} // namespace

// Needs swapChain_, caps_ and autoDepthStencil_ to be up to date, since the depth test, the
// largest point size, the targets, the viewport and the scissor rectangle are derived from them.
void Device::ResetState()
{
    // Bindings go first, so that whatever is not bound again below (textures, streams, indices,
    // shaders, render targets 1 and up) ends up empty.
    ReleaseBindings();
    DeviceState& s = state_;
    DWORD* rs = s.renderStates;
    // States not named below keep this zero, so a state whose default is not zero needs a line of
    // its own.
    std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
    const D3DPRESENT_PARAMETERS& p = swapChain_->parameters;
    // The depth test starts on only when the swap chain was set up with an automatic depth buffer.
    rs[D3DRS_ZENABLE] = p.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    // The upper limit of the point size comes from the device's caps and not from a constant.
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(caps_.MaxPointSize);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] = rs[D3DRS_COLORWRITEENABLE3] = 0xFu;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    for (UINT stage = 0; stage < kMaxTextureStages; ++stage) {
        DWORD* ts = s.textureStageStates[stage];
        std::fill(ts, ts + D3DTSS_STATE_LIMIT, 0u);
        // Stage 0 multiplies the texture colour by the current colour and takes alpha from the
        // texture; the later stages start disabled.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number, so stage 3 uses set 3.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
    }
    for (UINT sampler = 0; sampler < kSamplerSlots; ++sampler) {
        DWORD* ss = s.samplerStates[sampler];
        std::fill(ss, ss + D3DSAMP_STATE_LIMIT, 0u);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (D3DMATRIX& m : s.transforms) m = Identity();
    // Forgets every light, enabled or not. GetLight and GetLightEnable then fail for an index
    // until SetLight or LightEnable creates it again.
    s.lights.clear();
    s.material = {};
    std::memset(s.clipPlanes, 0, sizeof s.clipPlanes);
    s.fvf = 0;
    std::memset(s.vertexConstantsF, 0, sizeof s.vertexConstantsF);
    std::memset(s.vertexConstantsI, 0, sizeof s.vertexConstantsI);
    std::memset(s.vertexConstantsB, 0, sizeof s.vertexConstantsB);
    std::memset(s.pixelConstantsF, 0, sizeof s.pixelConstantsF);
    std::memset(s.pixelConstantsI, 0, sizeof s.pixelConstantsI);
    std::memset(s.pixelConstantsB, 0, sizeof s.pixelConstantsB);
    // ReleaseBindings clears the buffer, offset and stride but not the frequency. It has to be 1
    // and not 0, a value SetStreamSourceFreq itself refuses.
    for (StreamSource& stream : s.streams) stream.frequency = 1;
    // Both slots were emptied above, so these calls take fresh bindings. A null autoDepthStencil_
    // simply leaves the device without a depth surface.
    Rebind(s.renderTargets[0], swapChain_->backBuffer);
    Rebind(s.depthStencil, autoDepthStencil_);
    s.viewport = {0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
    s.scissor = {0, 0, static_cast<LONG>(p.BackBufferWidth), static_cast<LONG>(p.BackBufferHeight)};
    // Everything was replaced without setting single bits, so the pipeline has to treat all of its
    // derived state as stale.
    s.dirty = kDirtyAll;
}

// Lets go of every object the state holds and empties its slot. It sets no dirty bits; ResetState
// marks everything once the defaults are in place.
void Device::ReleaseBindings()
{
    DeviceState& s = state_;
    for (UINT i = 0; i < kSamplerSlots; ++i) {
        // A texture slot is a pair, the interface pointer and its storage. Both are cleared before
        // the binding is let go, so neither outlives it.
        IDirect3DBaseTexture9* texture = s.textures[i];
        s.textures[i] = nullptr;
        s.textureStorage[i] = nullptr;
        if (texture != nullptr) Let(Lookup(texture));
    }
    for (StreamSource& stream : s.streams) {
        // The template argument is spelled out because T cannot be deduced from nullptr. The same
        // holds for the other Rebind calls in this method.
        Rebind<VertexBuffer>(stream.buffer, nullptr);
        stream.offset = stream.stride = 0;
    }
    Rebind<IndexBuffer>(s.indices, nullptr);
    for (Surface*& target : s.renderTargets) Rebind<Surface>(target, nullptr);
    Rebind<Surface>(s.depthStencil, nullptr);
    // The declaration and the shaders are also known to the pipeline, which is told to forget an
    // object while the object is still bound. Letting go first could end its life before the
    // pipeline has dropped it.
    auto drop = [this](IUnknown* object) {
        if (object == nullptr) return;
        ForgetPipelineObject(pipeline_, object);
        Let(Lookup(object));
    };
    drop(s.declaration);
    drop(s.vertexShader);
    drop(s.pixelShader);
    s.declaration = nullptr;
    s.vertexShader = nullptr;
    s.pixelShader = nullptr;
}

// ---- Targets -------------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget)
{
    CountCall(Call::SetRenderTarget);
    // The number of target slots open to the program comes from the caps.
    if (index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
    Surface* surface = nullptr;
    if (renderTarget != nullptr) {
        surface = FindSurface(renderTarget);
        // The pointer must belong to a live surface that was created as a render target and has a
        // texture behind it. A failure here returns before any state changes.
        if (surface == nullptr || !(surface->image.usage & D3DUSAGE_RENDERTARGET) || surface->image.texture == 0) return D3DERR_INVALIDCALL;
    } else if (index == 0) {
        // Target 0 cannot be emptied, while the others can. This also guarantees that `surface` is
        // not null in the index 0 branch below, which reads its size.
        return D3DERR_INVALIDCALL;
    }
    Rebind(state_.renderTargets[index], surface);
    if (index == 0) {
        // As the platform: the viewport and the scissor rectangle become the whole new target.
        state_.viewport = {0, 0, surface->image.width, surface->image.height, 0.0f, 1.0f};
        state_.scissor = {0, 0, static_cast<LONG>(surface->image.width), static_cast<LONG>(surface->image.height)};
        // Only target 0 resets these two; binding or clearing targets 1 and up leaves the viewport
        // and scissor rectangle as they were.
        state_.dirty |= kDirtyViewport | kDirtyScissor;
    }
    state_.dirty |= kDirtyTargets;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget)
{
    if (renderTarget == nullptr) return D3DERR_INVALIDCALL;
    *renderTarget = nullptr;
    // The output was nulled before this check, so a bad index also leaves the caller with null and
    // not with a stale pointer.
    if (index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
    return HandOut<IDirect3DSurface9>(state_.renderTargets[index], renderTarget, D3DERR_NOTFOUND);
}

// Null is allowed and removes the depth surface, unlike render target 0. The viewport and the
// scissor rectangle stay as they are.
HRESULT STDMETHODCALLTYPE Device::SetDepthStencilSurface(IDirect3DSurface9* depthStencil)
{
    CountCall(Call::SetDepthStencilSurface);
    Surface* surface = nullptr;
    if (depthStencil != nullptr) {
        surface = FindSurface(depthStencil);
        if (surface == nullptr || !(surface->image.usage & D3DUSAGE_DEPTHSTENCIL) || surface->image.texture == 0) return D3DERR_INVALIDCALL;
    }
    Rebind(state_.depthStencil, surface);
    state_.dirty |= kDirtyTargets;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetDepthStencilSurface(IDirect3DSurface9** depthStencil)
{
    CountCall(Call::GetDepthStencilSurface);
    if (depthStencil == nullptr) return D3DERR_INVALIDCALL;
    *depthStencil = nullptr;
    // An empty slot is reported as D3DERR_NOTFOUND, with the output already null.
    return HandOut<IDirect3DSurface9>(state_.depthStencil, depthStencil, D3DERR_NOTFOUND);
}

// ---- Transforms, viewport, material, lights, clip planes ------------------------------------------

HRESULT STDMETHODCALLTYPE Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    CountCall(Call::SetTransform);
    // Transform state numbers are sparse, so TransformSlot maps them to a compact table index; a
    // negative result means the state has no slot.
    const int slot = TransformSlot(state);
    if (slot < 0 || matrix == nullptr) return D3DERR_INVALIDCALL;
    state_.transforms[slot] = *matrix;
    state_.dirty |= kDirtyTransform;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    const int slot = TransformSlot(state);
    if (slot < 0 || matrix == nullptr) return D3DERR_INVALIDCALL;
    *matrix = state_.transforms[slot];
    return D3D_OK;
}

// Stores matrix * current, with the new matrix on the left. Direct3D multiplies row vectors, so
// the new matrix acts before the stored one. With a stored scale by 2 and a new translation by 5
// in x, _41 becomes 5 * 2 = 10, and x = 1 maps to (1 + 5) * 2 = 12.
HRESULT STDMETHODCALLTYPE Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    const int slot = TransformSlot(state);
    if (slot < 0 || matrix == nullptr) return D3DERR_INVALIDCALL;
    const D3DMATRIX current = state_.transforms[slot];
    // The result is built apart from both inputs, because each of its elements needs a whole row
    // of one and a whole column of the other.
    D3DMATRIX product{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += matrix->m[r][k] * current.m[k][c];
            product.m[r][c] = sum;
        }
    state_.transforms[slot] = product;
    state_.dirty |= kDirtyTransform;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    CountCall(Call::SetViewport);
    // The rectangle is checked against target 0, so there has to be one.
    if (viewport == nullptr || state_.renderTargets[0] == nullptr) return D3DERR_INVALIDCALL;
    const Image& target = state_.renderTargets[0]->image;
    // The sums are 64-bit so that a huge X cannot wrap round and pass: X = 0xFFFFFFFF with Width =
    // 2 gives 4294967297 and fails, where a 32-bit sum would give 1.
    const uint64_t right = static_cast<uint64_t>(viewport->X) + viewport->Width, bottom = static_cast<uint64_t>(viewport->Y) + viewport->Height;
    if (viewport->Width == 0 || viewport->Height == 0 || right > target.width || bottom > target.height) return D3DERR_INVALIDCALL;
    // The test is the negation of the accepted range, so a NaN depth fails as well, since every
    // comparison with it is false. MinZ may be greater than MaxZ.
    if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f && viewport->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    state_.viewport = *viewport;
    state_.dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetMaterial(const D3DMATERIAL9* material)
{
    CountCall(Call::SetMaterial);
    if (material == nullptr) return D3DERR_INVALIDCALL;
    state_.material = *material;
    state_.dirty |= kDirtyMaterial;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetMaterial(D3DMATERIAL9* material)
{
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    CountCall(Call::SetLight);
    // The index limit bounds the light table, which grows to the highest index used, at 65536
    // slots.
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || index > 0xFFFF) return D3DERR_INVALIDCALL;
    // Grows the table to include the index: index 5 on an empty table makes six slots. The slots
    // passed over are why the getters test `set` and not just the table's size.
    if (index >= state_.lights.size()) state_.lights.resize(index + 1);
    // Only the description is replaced; the slot's enabled flag keeps its value, so changing a
    // light that is on leaves it on.
    state_.lights[index].light = *light;
    state_.lights[index].set = true;
    state_.dirty |= kDirtyLight;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    // An index inside the table is not enough: the slot may have come from a resize for a higher
    // index.
    if (light == nullptr || index >= state_.lights.size() || !state_.lights[index].set) return D3DERR_INVALIDCALL;
    *light = state_.lights[index].light;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::LightEnable(DWORD index, BOOL enable)
{
    CountCall(Call::LightEnable);
    if (index > 0xFFFF) return D3DERR_INVALIDCALL;
    // The table grows even when the call disables a light, and the slot then gets the default
    // light too, so GetLight succeeds for that index afterwards.
    if (index >= state_.lights.size()) state_.lights.resize(index + 1);
    LightSlot& slot = state_.lights[index];
    if (!slot.set) {  // enabling a light never set gives it the platform's default light
        slot.light = DefaultLight();
        slot.set = true;
    }
    // Any non-zero BOOL counts as true; GetLightEnable gives back exactly TRUE or FALSE.
    slot.enabled = enable != FALSE;
    state_.dirty |= kDirtyLight;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetLightEnable(DWORD index, BOOL* enable)
{
    if (enable == nullptr || index >= state_.lights.size() || !state_.lights[index].set) return D3DERR_INVALIDCALL;
    *enable = state_.lights[index].enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetClipPlane(DWORD index, const float* plane)
{
    // The caps decide how many planes there are, here and in GetClipPlane.
    if (plane == nullptr || index >= caps_.MaxUserClipPlanes) return D3DERR_INVALIDCALL;
    // The size is that of one row of the table, not of the pointer, so exactly one plane is
    // copied.
    std::memcpy(state_.clipPlanes[index], plane, sizeof state_.clipPlanes[index]);
    state_.dirty |= kDirtyClipPlane;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetClipPlane(DWORD index, float* plane)
{
    if (plane == nullptr || index >= caps_.MaxUserClipPlanes) return D3DERR_INVALIDCALL;
    std::memcpy(plane, state_.clipPlanes[index], sizeof state_.clipPlanes[index]);
    return D3D_OK;
}

// ---- Render, texture-stage and sampler states ---------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    CountCall(Call::SetRenderState);
    // Only the state number is checked; the value is stored as given. The cast to unsigned turns a
    // negative number into a large one, so one comparison covers both ends.
    if (static_cast<uint32_t>(state) >= D3DRS_STATE_LIMIT) return D3DERR_INVALIDCALL;
    state_.renderStates[state] = value;
    state_.dirty |= kDirtyRenderState;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || static_cast<uint32_t>(state) >= D3DRS_STATE_LIMIT) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    // An empty slot is not an error here: the caller gets null and D3D_OK.
    return HandOut(state_.textures[slot], texture);
}

HRESULT STDMETHODCALLTYPE Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    CountCall(Call::SetTexture);
    // Stage numbers are not a plain index, since the API numbers vertex texture samplers apart
    // from the pixel ones. SamplerSlot maps them to the table, and the sampler state methods use
    // the same mapping.
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    TextureStorage* storage = nullptr;
    if (texture != nullptr) {
        // Checks that the pointer is a live texture and finds its storage in one step. An unknown
        // pointer is refused with the old texture still bound.
        storage = FindTexture(texture);
        if (storage == nullptr) return D3DERR_INVALIDCALL;
    }
    // Setting the same texture again changes no bind count and sets no dirty bit, so repeated
    // calls cost the pipeline nothing.
    if (state_.textures[slot] == texture) return D3D_OK;
    // The same order as Rebind, written out because the slot keeps an interface pointer and its
    // storage, which must change together.
    Hold(Lookup(texture));
    IDirect3DBaseTexture9* old = state_.textures[slot];
    state_.textures[slot] = texture;
    state_.textureStorage[slot] = storage;
    Let(Lookup(old));
    state_.dirty |= kDirtyTexture;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (value == nullptr || stage >= kMaxTextureStages || static_cast<uint32_t>(type) >= D3DTSS_STATE_LIMIT) return D3DERR_INVALIDCALL;
    *value = state_.textureStageStates[stage][type];
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    CountCall(Call::SetTextureStageState);
    if (stage >= kMaxTextureStages || static_cast<uint32_t>(type) >= D3DTSS_STATE_LIMIT) return D3DERR_INVALIDCALL;
    state_.textureStageStates[stage][type] = value;
    state_.dirty |= kDirtyTextureStage;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    const int slot = SamplerSlot(sampler);
    // The slot is tested before it is used as an index, as a negative one would read in front of
    // the table.
    if (value == nullptr || slot < 0 || static_cast<uint32_t>(type) >= D3DSAMP_STATE_LIMIT) return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[slot][type];
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    CountCall(Call::SetSamplerState);
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || static_cast<uint32_t>(type) >= D3DSAMP_STATE_LIMIT) return D3DERR_INVALIDCALL;
    state_.samplerStates[slot][type] = value;
    state_.dirty |= kDirtySampler;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetScissorRect(const RECT* rect)
{
    CountCall(Call::SetScissorRect);
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    // The rectangle is stored without a check against the target. Binding a new render target 0
    // replaces it with the whole surface.
    state_.scissor = *rect;
    state_.dirty |= kDirtyScissor;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetScissorRect(RECT* rect)
{
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

// ---- Vertex input and shaders ------------------------------------------------------------------------

namespace {

// Binds an object of the pipeline's kinds in a slot; INVALIDCALL for a pointer that is no live
// object of the kind.
template <class I>
HRESULT BindPipelineObject(Device& device, I*& slot, I* value, Kind kind, uint32_t dirty)
{
    // Stays null when the slot is being cleared, which skips the lookup and makes the Hold below
    // do nothing.
    ObjectCore* object = nullptr;
    if (value != nullptr) {
        object = device.Lookup(value);
        // The static type of the pointer proves nothing about what the program passed, so the
        // object's own kind is compared as well.
        if (object == nullptr || object->ObjectKind() != kind) return D3DERR_INVALIDCALL;
    }
    // A repeated binding returns here, before any dirty bit is set.
    if (slot == value) return D3D_OK;
    Hold(object);
    I* old = slot;
    slot = value;
    if (old != nullptr) {
        // The pipeline drops what it keeps for the old object before the binding goes, the same
        // order as in ReleaseBindings.
        ForgetPipelineObject(device.PipelineOf(), old);
        Let(device.Lookup(old));
    }
    device.State().dirty |= dirty;
    return D3D_OK;
}

} // namespace

HRESULT STDMETHODCALLTYPE Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    CountCall(Call::SetVertexDeclaration);
    const HRESULT result = BindPipelineObject(*this, state_.declaration, declaration, Kind::VertexDeclaration, kDirtyVertexFormat);
    // A declaration and an FVF code replace each other, so binding one clears the other. A refused
    // pointer or a null declaration leaves the FVF code alone.
    if (result == D3D_OK && declaration != nullptr) state_.fvf = 0;
    return result;
}

HRESULT STDMETHODCALLTYPE Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) { return HandOut(state_.declaration, declaration); }

HRESULT STDMETHODCALLTYPE Device::SetFVF(DWORD fvf)
{
    CountCall(Call::SetFVF);
    // A non-zero code takes the declaration's place; SetFVF(0) keeps the declaration bound. The
    // dirty argument is 0 because the vertex format bit is set below in either case.
    if (fvf != 0) BindPipelineObject<IDirect3DVertexDeclaration9>(*this, state_.declaration, nullptr, Kind::VertexDeclaration, 0);
    state_.fvf = fvf;
    state_.dirty |= kDirtyVertexFormat;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetFVF(DWORD* fvf)
{
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetVertexShader(IDirect3DVertexShader9* shader)
{
    CountCall(Call::SetVertexShader);
    // Null is valid and unbinds the shader, which in Direct3D 9 returns the stage to the
    // fixed-function pipeline. SetPixelShader works the same way.
    return BindPipelineObject(*this, state_.vertexShader, shader, Kind::VertexShader, kDirtyVertexShader);
}

HRESULT STDMETHODCALLTYPE Device::GetVertexShader(IDirect3DVertexShader9** shader) { return HandOut(state_.vertexShader, shader); }

HRESULT STDMETHODCALLTYPE Device::SetPixelShader(IDirect3DPixelShader9* shader)
{
    CountCall(Call::SetPixelShader);
    return BindPipelineObject(*this, state_.pixelShader, shader, Kind::PixelShader, kDirtyPixelShader);
}

HRESULT STDMETHODCALLTYPE Device::GetPixelShader(IDirect3DPixelShader9** shader) { return HandOut(state_.pixelShader, shader); }

namespace {

// Copies `count` elements into the table from `start`, both counted in elements of T. For
// four-float registers, start 10 and count 4 write 64 bytes to registers 10 to 13. N is deduced
// from the table, so the limit follows its declared size.
template <class T, size_t N>
HRESULT SetConstants(T (&table)[N], UINT start, const T* data, UINT count, uint32_t& dirty, uint32_t bit)
{
    // A range that does not fit is refused whole and not cut short, so the table is unchanged on
    // failure. Null data fails even when count is 0.
    if (data == nullptr || !RangeFits(start, count, static_cast<UINT>(N))) return D3DERR_INVALIDCALL;
    std::memcpy(&table[start], data, sizeof(T) * count);
    dirty |= bit;
    return D3D_OK;
}

template <class T, size_t N>
HRESULT GetConstants(const T (&table)[N], UINT start, T* data, UINT count)
{
    if (data == nullptr || !RangeFits(start, count, static_cast<UINT>(N))) return D3DERR_INVALIDCALL;
    std::memcpy(data, &table[start], sizeof(T) * count);
    return D3D_OK;
}

using Vec4f = float[4];
using Vec4i = int[4];

} // namespace

HRESULT STDMETHODCALLTYPE Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    CountCall(Call::SetVertexShaderConstantF);
    // The flat float pointer is viewed as rows of four, so `count` means registers and not floats:
    // the caller must supply 4 * count values.
    return SetConstants<Vec4f>(state_.vertexConstantsF, start, reinterpret_cast<const Vec4f*>(data), count, state_.dirty, kDirtyVertexConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants<Vec4f>(state_.vertexConstantsF, start, reinterpret_cast<Vec4f*>(data), count);
}
HRESULT STDMETHODCALLTYPE Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    // Integer and boolean constants share the float constants' dirty bit, so a change to one kind
    // marks all the constants of that stage.
    return SetConstants<Vec4i>(state_.vertexConstantsI, start, reinterpret_cast<const Vec4i*>(data), count, state_.dirty, kDirtyVertexConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants<Vec4i>(state_.vertexConstantsI, start, reinterpret_cast<Vec4i*>(data), count);
}
HRESULT STDMETHODCALLTYPE Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    // Booleans are single values, so here start and count are in BOOLs and no cast is needed.
    return SetConstants<BOOL>(state_.vertexConstantsB, start, data, count, state_.dirty, kDirtyVertexConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) { return GetConstants<BOOL>(state_.vertexConstantsB, start, data, count); }
HRESULT STDMETHODCALLTYPE Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    CountCall(Call::SetPixelShaderConstantF);
    return SetConstants<Vec4f>(state_.pixelConstantsF, start, reinterpret_cast<const Vec4f*>(data), count, state_.dirty, kDirtyPixelConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants<Vec4f>(state_.pixelConstantsF, start, reinterpret_cast<Vec4f*>(data), count);
}
HRESULT STDMETHODCALLTYPE Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    return SetConstants<Vec4i>(state_.pixelConstantsI, start, reinterpret_cast<const Vec4i*>(data), count, state_.dirty, kDirtyPixelConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants<Vec4i>(state_.pixelConstantsI, start, reinterpret_cast<Vec4i*>(data), count);
}
HRESULT STDMETHODCALLTYPE Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return SetConstants<BOOL>(state_.pixelConstantsB, start, data, count, state_.dirty, kDirtyPixelConstants);
}
HRESULT STDMETHODCALLTYPE Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) { return GetConstants<BOOL>(state_.pixelConstantsB, start, data, count); }

HRESULT STDMETHODCALLTYPE Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    CountCall(Call::SetStreamSource);
    if (stream >= kMaxStreams || stride > caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
    VertexBuffer* found = nullptr;
    if (buffer != nullptr) {
        found = FindVertexBuffer(buffer);
        // An offset equal to the buffer's size is still accepted. Without a buffer the offset is
        // not checked, but it is stored all the same.
        if (found == nullptr || offset > found->size) return D3DERR_INVALIDCALL;
    }
    StreamSource& slot = state_.streams[stream];
    // Offset and stride can change while the buffer stays the same, so they are stored and the
    // dirty bit is set even when Rebind has nothing to do.
    Rebind(slot.buffer, found);
    slot.offset = offset;
    slot.stride = stride;
    state_.dirty |= kDirtyStreams;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    // All three outputs are required, and nothing is written unless all are given. An empty stream
    // returns null with its stored offset and stride, and D3D_OK.
    if (stream >= kMaxStreams || buffer == nullptr || offset == nullptr || stride == nullptr) return D3DERR_INVALIDCALL;
    const StreamSource& slot = state_.streams[stream];
    *offset = slot.offset;
    *stride = slot.stride;
    return HandOut<IDirect3DVertexBuffer9>(slot.buffer, buffer);
}

HRESULT STDMETHODCALLTYPE Device::SetStreamSourceFreq(UINT stream, UINT setting)
{
    // The top two bits are the indexed-data and instance-data flags, and the rest is the count,
    // which must not be zero. 0x40000064 (indexed, 100 instances) passes, 0x40000000 fails. The
    // setting is stored with its flags, and GetStreamSourceFreq returns it unchanged.
    if (stream >= kMaxStreams || (setting & 0x3FFFFFFFu) == 0) return D3DERR_INVALIDCALL;
    state_.streams[stream].frequency = setting;
    state_.dirty |= kDirtyStreams;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    if (stream >= kMaxStreams || setting == nullptr) return D3DERR_INVALIDCALL;
    *setting = state_.streams[stream].frequency;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetIndices(IDirect3DIndexBuffer9* indexData)
{
    CountCall(Call::SetIndices);
    IndexBuffer* found = nullptr;
    if (indexData != nullptr) {
        found = FindIndexBuffer(indexData);
        if (found == nullptr) return D3DERR_INVALIDCALL;
    }
    // Null unbinds the index buffer; GetIndices then returns null with D3D_OK.
    Rebind(state_.indices, found);
    state_.dirty |= kDirtyIndices;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Device::GetIndices(IDirect3DIndexBuffer9** indexData) { return HandOut<IDirect3DIndexBuffer9>(state_.indices, indexData); }

} // namespace platform::d3d9
