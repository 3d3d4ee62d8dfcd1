// Direct3D 11 render-state cache: the record, the setters of the state-object descriptions and
// the base constant buffers with their system-memory images.
#include <cstring>

#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "system/VqLog.h"

namespace ViRez {

// Static storage starts all zero, so before start-up every description reads as cleared, every
// binding is null and the force flag is off. The setters below edit this record and raise dirty
// flags in it; the descriptions become device objects only in the Apply functions.
D3D11_RENDER_STATE_CACHE g_D3D11StateCache;
// Bytes, indexed by D3D11_BASE_CONSTANT_BUFFER. Direct3D 11 wants constant-buffer sizes in
// multiples of 16, and the float indices used below must stay inside them: 768 bytes are 192
// floats, so the fog colour's f[191] is the last float of the common buffer.
const int D3D11_BASE_CONSTANT_BUFFER_SIZES[D3D11_CB_BASE_COUNT] = {768, 256, 288, 2592, 48, 96, 256};

namespace {

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

// The system-memory image of a base constant buffer as floats (null before the device made it),
// and its dirty flag.
float* Image(D3D11_BASE_CONSTANT_BUFFER buffer) { return Graphics_D3D11_ConstantBuffer_BaseImage(buffer); }
// Only flags the image; the upload happens later in Graphics_D3D11_ConstantBuffer_Update, so
// several writes before one draw cost a single upload.
void MarkBuffer(D3D11_BASE_CONSTANT_BUFFER buffer) { Graphics_D3D11_ConstantBuffer_MarkBaseDirty(buffer); }

// The start of a changing setter: -1 without a device, 1 when the value is in force (nothing to
// do), else the pending batch and any held-back model draw drawn and 0.
int Begin(bool unchanged)
{
    // This test stands before any store in the callers, so a setter that goes through here leaves
    // the cache untouched while there is no device.
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // With the force flag up, an equal value still goes through. The refresh depends on this,
    // because it hands the setters the values they already hold.
    if (unchanged && Cache().Force == 0) return 1;
    // Vertices gathered so far belong to the old value. They have to be drawn before the caller
    // overwrites the cache or a constant image, or they would come out with the new setting.
    Graphics_FlushPendingDraws();
    return 0;
}

// Sets one description field through `edit` with the usual setter steps.
template <typename Field, typename Value> int SetField(Field& field, Value value, int& dirty)
{
    // The value is cast to the field's type before the comparison, so plain integers can be
    // compared with Direct3D enum fields. `field` and `dirty` are references into the cache, and
    // `dirty` must be the flag of the description that holds `field`.
    const int start = Begin(field == static_cast<Field>(value));
    // Begin's 1 means the value is already in force, which is success for the caller, so it
    // becomes 0; only a missing device gives -1. The other setters translate the result in the
    // same way.
    if (start != 0) return start < 0 ? -1 : 0;
    field = static_cast<Field>(value);
    // The kind's flag makes its Apply function choose an object again; DrawDirty makes the draw
    // set-up run again. Both are needed for the new value to reach the next draw.
    dirty = 1;
    Cache().DrawDirty = 1;
    return 0;
}

// A sampler setter over one sampler (0-15) or all (negative): `same` tests, `apply` sets.
template <typename Same, typename Apply> int SetSamplers(int sampler, Same same, Apply apply)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // A negative index widens the range to all samplers. There is no upper check here, so callers
    // must turn away an index of DEVICE_SAMPLER_COUNT or more before calling.
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? DEVICE_SAMPLER_COUNT - 1 : sampler;
    bool unchanged = true;
    // The early return needs all samplers of the range to match. One that differs is enough to go
    // on, and then the pending draws are flushed once for the whole range.
    for (int i = first; i <= last; ++i) unchanged = unchanged && same(c.Samplers[i]);
    const int start = Begin(unchanged);
    if (start != 0) return start < 0 ? -1 : 0;
    for (int i = first; i <= last; ++i) {
        // Samplers that already match are left clean. If only sampler 3 of the full range differs,
        // only its flag rises and its neighbours keep their objects. Under the force flag each one
        // is rewritten.
        if (same(c.Samplers[i]) && c.Force == 0) continue;
        apply(c.Samplers[i]);
        c.SamplerDirty[i] = 1;
        // The summary flag accompanies the per-sampler flag, so that one test can tell whether any
        // sampler needs work.
        c.AnySamplerDirty = 1;
    }
    c.DrawDirty = 1;
    return 0;
}

}  // namespace

namespace {

// The start-up values of the wanted descriptions.
void StartupRasterizer(D3D11_RASTERIZER_DESC& d)
{
    // Clearing first gives the fields not named below, such as the depth bias and the scissor
    // switch, a defined zero.
    d = D3D11_RASTERIZER_DESC{};
    d.FillMode = D3D11_FILL_SOLID;
    d.CullMode = D3D11_CULL_NONE;
    // A zeroed description would have depth clipping off and a fill mode of 0, which is not a
    // Direct3D fill mode. Both are therefore set explicitly.
    d.DepthClipEnable = 1;
    d.MultisampleEnable = 1;
}

void StartupDepthStencil(D3D11_DEPTH_STENCIL_DESC& d)
{
    // The zeros left in place mean depth test off, depth writes off and stencil off.
    d = D3D11_DEPTH_STENCIL_DESC{};
    d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    d.StencilReadMask = 0xFF;
    d.StencilWriteMask = 0xFF;
    // Stencil operations and comparison functions start at 1 in Direct3D 11, so the faces need
    // valid values even though the stencil test is off.
    const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                             D3D11_COMPARISON_ALWAYS};
    d.FrontFace = d.BackFace = keep;
}

// The point filter has the value 0, but the clamp addressing and the anisotropy of 16 are not
// zero, so a start-up sampler is never mistaken for a cleared one.
void StartupSampler(D3D11_SAMPLER_DESC& d) { d = Graphics_D3D11_StandardSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT); }

// True when every byte is zero. This works as a mark for "cleared by the teardown" because the
// start-up descriptions all hold some non-zero field: fill mode, depth function or address mode.
template <typename Desc> bool IsCleared(const Desc& d)
{
    const Desc zero{};
    return std::memcmp(&d, &zero, sizeof d) == 0;
}

// The descriptions the device's teardown cleared get the start-up values again (and are flagged
// dirty), so that the objects made after a rebuild never come from a zeroed description; the
// values a caller set are kept.
void RestoreClearedDescriptions()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (IsCleared(c.Rasterizer)) {
        StartupRasterizer(c.Rasterizer);
        c.RasterizerDirty = 1;
    }
    if (IsCleared(c.DepthStencil)) {
        StartupDepthStencil(c.DepthStencil);
        c.DepthStencilDirty = 1;
    }
    // Each sampler is judged by itself, so one that still holds a caller's values survives while a
    // cleared neighbour is reset.
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        if (!IsCleared(c.Samplers[i])) continue;
        StartupSampler(c.Samplers[i]);
        c.SamplerDirty[i] = 1;
        c.AnySamplerDirty = 1;
    }
}

}  // namespace

int Graphics_D3D11_DeviceState_SetStartupDescriptions()
{
    // The record is written directly and not through the setters, so nothing is flushed, no device
    // is needed and equal values are still flagged dirty.
    D3D11_RENDER_STATE_CACHE& c = Cache();
    StartupRasterizer(c.Rasterizer);
    StartupDepthStencil(c.DepthStencil);
    c.BlendMode = 0;
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        StartupSampler(c.Samplers[i]);
        c.SamplerDirty[i] = 1;
    }
    // These two summaries must agree with the sampler descriptions just written: mode 0 is the
    // point filter, and 16 is the anisotropy. The whole-range setters return early on them, so a
    // summary that disagreed would make a needed change be skipped.
    c.FilterMode = 0;
    c.MaxAnisotropy = 16;
    c.PerPixelLighting = 0;
    // All four kinds are flagged, whatever the record held before, so that the first Apply calls
    // make objects from these values.
    c.RasterizerDirty = c.DepthStencilDirty = c.BlendDirty = c.AnySamplerDirty = 1;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTestMode(int mode)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.AlphaTestMode == mode);
    if (start != 0) return start < 0 ? -1 : 0;
    // The image is null until the base set exists. The mode is still cached below in that case,
    // only the shader's copy is left out.
    if (Image(D3D11_CB_PIXEL1) != nullptr) {
        // Float slot 8 holds the bits of an integer, so the image is written through an int
        // pointer. Storing 3 as a float would give the bits 0x40400000 instead of 3.
        reinterpret_cast<int*>(Image(D3D11_CB_PIXEL1))[8] = mode;
        MarkBuffer(D3D11_CB_PIXEL1);
    }
    c.AlphaTestMode = mode;
    return 0;
}

int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.AlphaTestRef == reference);
    if (start != 0) return start < 0 ? -1 : 0;
    if (Image(D3D11_CB_PIXEL1) != nullptr) {
        // The shader's copy is a fraction while the cache keeps the integer: 255 becomes 1.0, 128
        // about 0.502 and -1 about -0.004.
        Image(D3D11_CB_PIXEL1)[5] = static_cast<float>(reference) / 255.0f;
        MarkBuffer(D3D11_CB_PIXEL1);
    }
    c.AlphaTestRef = reference;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFactorColor(const float* color)
{
    // The factor colour has no field in the cache; floats 0 to 3 of the image are its only copy.
    // Without the image there is nothing to compare with or store into, hence -1.
    if (D3D11API_Device_IsCreated() == 0 || Image(D3D11_CB_PIXEL1) == nullptr || color == nullptr) return -1;
    float* f = Image(D3D11_CB_PIXEL1);
    // Compares with the image itself. All four components must match for the early return.
    const int start = Begin(f[0] == color[0] && f[1] == color[1] && f[2] == color[2] && f[3] == color[3]);
    if (start != 0) return start < 0 ? -1 : 0;
    for (int i = 0; i < 4; ++i) f[i] = color[i];
    MarkBuffer(D3D11_CB_PIXEL1);
    return 0;
}

int Graphics_D3D11_DeviceState_SetModelPixelFlag(int flag)
{
    if (D3D11API_Device_IsCreated() == 0 || Image(D3D11_CB_PIXEL1) == nullptr) return -1;
    Begin(false);  // no unchanged test: the pending draws go first and the flag is written
    // Any non-zero flag is stored as 1.0, in the float just after the factor colour.
    Image(D3D11_CB_PIXEL1)[4] = flag != 0 ? 1.0f : 0.0f;
    MarkBuffer(D3D11_CB_PIXEL1);
    return 0;
}

// The mode is an index kept beside the blend objects, not a field of a description, but it takes
// the same steps: flush, store, flag.
int Graphics_D3D11_DeviceState_SetBlendMode(int mode) { return SetField(Cache().BlendMode, mode, Cache().BlendDirty); }

int Graphics_D3D11_DeviceState_SetCullMode(int mode)
{
    // The library's mode numbers are not the Direct3D values: mode 1 becomes D3D11_CULL_BACK,
    // which is 3. Any number other than 1 and 2 means no culling.
    const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    return SetField(Cache().Rasterizer.CullMode, cull, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetDepthBias(int bias)
{
    return SetField(Cache().Rasterizer.DepthBias, bias, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetFillMode(int mode)
{
    // The mode is taken as a D3D11_FILL_MODE value without a range check, so 2 and 3 are the
    // usable inputs.
    return SetField(Cache().Rasterizer.FillMode, mode, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetZEnable(int value)
{
    // The value is stored as given, so 1 and 2 count as different although both enable the test;
    // such a switch costs a flush.
    return SetField(Cache().DepthStencil.DepthEnable, value, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetZWrite(int value)
{
    // Reduced to 1 or 0 first, the values of D3D11_DEPTH_WRITE_MASK_ALL and ZERO, so that all
    // non-zero inputs compare as equal.
    return SetField(Cache().DepthStencil.DepthWriteMask, value != 0 ? 1 : 0, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetZFunc(int function)
{
    // Passed on unchanged as a D3D11_COMPARISON_FUNC value, 1 (never) to 8 (always).
    return SetField(Cache().DepthStencil.DepthFunc, function, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetSampleFilterMode(int mode)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // FilterMode is -1 after a sampler was set individually, so modes 0 to 2 then miss the early
    // return and reach the samplers.
    const int start = Begin(c.FilterMode == mode);
    if (start != 0) return start < 0 ? -1 : 0;
    int filter = 0;
    switch (mode) {
    case 0: filter = D3D11_FILTER_MIN_MAG_MIP_POINT; break;
    case 1: filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR; break;
    case 2: filter = D3D11_FILTER_ANISOTROPIC; break;
    default: return -1;
    }
    Graphics_D3D11_DeviceState_SetSampleFilter(filter, -1);
    // Has to follow the call above, because SetSampleFilter resets FilterMode to -1 for each of
    // these three filters. For mode 1 the field goes to -1 inside the call and to 1 here; the
    // other order would leave it at -1.
    c.FilterMode = mode;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetSampleFilter(int filter, int sampler)
{
    // Tested before the device, so an index that is too large gives 0 even when no device exists.
    if (sampler >= DEVICE_SAMPLER_COUNT) return 0;
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // The filter no longer surely matches the stored mode, so the summary is dropped. After one
    // sampler is set to point, SetSampleFilterMode(0) cannot return early; it goes through the
    // range again and rewrites just the samplers that differ.
    if (sampler >= 0 || filter == D3D11_FILTER_MIN_MAG_MIP_POINT || filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR ||
        filter == D3D11_FILTER_ANISOTROPIC)
        c.FilterMode = -1;
    const auto value = static_cast<D3D11_FILTER>(filter);
    return SetSamplers(
        sampler, [&](const D3D11_SAMPLER_DESC& d) { return d.Filter == value; },
        [&](D3D11_SAMPLER_DESC& d) { d.Filter = value; });
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler)
{
    if (sampler >= DEVICE_SAMPLER_COUNT) return 0;
    // SetSamplers would notice a missing device too, but only after the summary below had been
    // changed.
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // Clamped while still signed: -5 becomes 1, whereas a direct cast to UINT would make it a huge
    // number.
    const UINT anisotropy = static_cast<UINT>(value < 1 ? 1 : value);
    if (sampler < 0) {
        // The summary equals the value only when a whole-range call stored it and no single
        // sampler was set since, so the descriptions need not be looked at.
        if (c.MaxAnisotropy == static_cast<int>(anisotropy) && c.Force == 0) return 0;
        // SetSamplers does not touch this field, so it is stored here, before the descriptions are
        // edited.
        c.MaxAnisotropy = static_cast<int>(anisotropy);
    } else {
        // One sampler may now differ from the others, so the next whole-range call must look at
        // the descriptions again.
        c.MaxAnisotropy = -1;
    }
    return SetSamplers(
        sampler, [&](const D3D11_SAMPLER_DESC& d) { return d.MaxAnisotropy == anisotropy; },
        [&](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = anisotropy; });
}

int Graphics_D3D11_DeviceState_SetTextureAddress(int mode, int sampler)
{
    if (sampler >= DEVICE_SAMPLER_COUNT) return -1;
    const auto value = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    // The three axes form one setting here: a sampler that matches in U and V but not in W is
    // rewritten in all three, with one flush.
    return SetSamplers(
        sampler,
        [&](const D3D11_SAMPLER_DESC& d) { return d.AddressU == value && d.AddressV == value && d.AddressW == value; },
        [&](D3D11_SAMPLER_DESC& d) { d.AddressU = d.AddressV = d.AddressW = value; });
}

namespace {

// One body for the three axes; the member pointer selects which address field is compared and
// written. It also holds the upper index check that SetSamplers leaves to its callers.
int SetAddressField(int mode, int sampler, D3D11_TEXTURE_ADDRESS_MODE D3D11_SAMPLER_DESC::*field)
{
    if (sampler >= DEVICE_SAMPLER_COUNT) return -1;
    const auto value = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    return SetSamplers(
        sampler, [&](const D3D11_SAMPLER_DESC& d) { return d.*field == value; },
        [&](D3D11_SAMPLER_DESC& d) { d.*field = value; });
}

}  // namespace

int Graphics_D3D11_DeviceState_SetTextureAddressU(int mode, int sampler)
{
    return SetAddressField(mode, sampler, &D3D11_SAMPLER_DESC::AddressU);
}

int Graphics_D3D11_DeviceState_SetTextureAddressV(int mode, int sampler)
{
    return SetAddressField(mode, sampler, &D3D11_SAMPLER_DESC::AddressV);
}

int Graphics_D3D11_DeviceState_SetTextureAddressW(int mode, int sampler)
{
    return SetAddressField(mode, sampler, &D3D11_SAMPLER_DESC::AddressW);
}

int Graphics_D3D11_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler)
{
    // Three separate setters, each with its own comparison, so an axis that already matches flags
    // nothing. The reasons for a failure, a missing device or an index that is too large, already
    // show up at U, before anything is stored.
    if (Graphics_D3D11_DeviceState_SetTextureAddressU(u, sampler) != 0) return -1;
    if (Graphics_D3D11_DeviceState_SetTextureAddressV(v, sampler) != 0) return -1;
    return Graphics_D3D11_DeviceState_SetTextureAddressW(w, sampler) != 0 ? -1 : 0;
}

// ---- Fog, lights, material ------------------------------------------------------------------------

int Graphics_D3D11_DeviceState_SetFogEnable(int flag)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // The flag is compared and stored as given. No constant is written here; the change is
    // announced through DrawDirty alone.
    const int start = Begin(c.FogEnable == flag);
    if (start != 0) return start < 0 ? -1 : 0;
    c.FogEnable = flag;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_GetFogEnable() { return Cache().FogEnable; }

int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // The top byte is removed before the comparison. Otherwise 0xFF112233 and 0x00112233, the same
    // fog colour, would count as a change and force a flush.
    color &= 0x00FFFFFFu;
    const int start = Begin(c.FogColor == color);
    if (start != 0) return start < 0 ? -1 : 0;
    float* f = Image(D3D11_CB_COMMON0);
    if (f != nullptr) {
        // Red, green and blue as fractions with a fixed 1.0 as the fourth float: 0x00FF8000 gives
        // 1.0, about 0.502, 0.0 and 1.0.
        f[188] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
        f[189] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
        f[190] = static_cast<float>(color & 0xFF) / 255.0f;
        f[191] = 1.0f;
        MarkBuffer(D3D11_CB_COMMON0);
    }
    c.FogColor = color;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_UpdateFogConstants()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    float* f = Image(D3D11_CB_COMMON0);
    // Only the image is needed, not the device. The cached fog values stay as they are, so calling
    // this again once the base set exists brings the constants up to date.
    if (f == nullptr) return -1;
    // Floats 184 to 187 form one four-float register: the two linear terms worked out from start
    // and end, then the density, then the number e.
    Graphics_FogLinearTerms(c.FogStart, c.FogEnd, &f[184], &f[185]);
    f[186] = c.FogDensity;
    f[187] = 2.7182817f;
    MarkBuffer(D3D11_CB_COMMON0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end)
{
    // Passing false means no early return: the pending draws are flushed and DrawDirty is raised
    // even when both distances stay the same. Begin can then give only 0 or -1.
    if (Begin(false) != 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.DrawDirty = 1;
    // The two distances are compared separately, but the linear terms depend on both, so the
    // constants are rewritten once if either was stored.
    bool stored = false;
    if (c.FogStart != start || c.Force != 0) {
        c.FogStart = start;
        stored = true;
    }
    if (c.FogEnd != end || c.Force != 0) {
        c.FogEnd = end;
        stored = true;
    }
    if (stored) Graphics_D3D11_DeviceState_UpdateFogConstants();
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogDensity(float density)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.FogDensity == density);
    if (start != 0) return start < 0 ? -1 : 0;
    c.FogDensity = density;
    c.DrawDirty = 1;
    // The density is already cached at this point, so -1 here means that the base set is missing
    // and not that the value was refused.
    return Graphics_D3D11_DeviceState_UpdateFogConstants();
}

int Graphics_D3D11_DeviceState_UpdateLightingConstants()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    float* f = Image(D3D11_CB_COMMON0);
    if (f == nullptr) return -1;
    const MATERIAL_PARAM& m = c.Material;
    // The bound of 6 protects the Lights and LightEnabled arrays, whatever HighestLight holds; a
    // negative HighestLight skips the loop.
    for (int n = 0; n <= c.HighestLight && n < 6; ++n) {
        if (c.LightEnabled[n] == 0) continue;
        // Each light takes 28 floats, with its ambient at offset 20, so light 2 writes floats 76
        // to 79. The product with the material's ambient is worked out here, which is why a change
        // of light, of enable flag or of material has to end in this function.
        for (int i = 0; i < 4; ++i) f[28 * n + 20 + i] = c.Lights[n].Ambient[i] * m.Ambient[i];
    }
    // The part that belongs to no single light: global ambient times material ambient plus
    // emissive. With 0.5, 0.4 and 0.1 the float becomes 0.3.
    for (int i = 0; i < 4; ++i) f[176 + i] = c.Ambient[i] * m.Ambient[i] + m.Emissive[i];
    MarkBuffer(D3D11_CB_COMMON0);
    return 0;
}

namespace {

// The light's position (with translation) and direction (without) in view space.
void WriteLightPlacement(int n, const MAT4F& view)
{
    // There is no null check here: both callers, SetLight and SetViewMatrix, make sure of the
    // image first and mark the buffer afterwards.
    float* f = Image(D3D11_CB_COMMON0);
    const LIGHT_PARAM& l = Cache().Lights[n];
    for (int j = 0; j < 3; ++j) {
        // A row vector times the view matrix, so the translation is row 3. Light 1 gets its
        // position in floats 32 to 34 and its direction in 36 to 38. The fourth float of each
        // group is left alone, since SetLight keeps the squared range and the falloff there.
        f[28 * n + 4 + j] =
            l.Position[0] * view.m[0][j] + l.Position[1] * view.m[1][j] + l.Position[2] * view.m[2][j] + view.m[3][j];
        f[28 * n + 8 + j] =
            l.Direction[0] * view.m[0][j] + l.Direction[1] * view.m[1][j] + l.Direction[2] * view.m[2][j];
    }
}

// Column j of the matrix as row j of the image at `base`, for `columns` columns.
void WriteColumns(float* f, int base, const MAT4F& matrix, int columns)
{
    // Transposes while copying: with base 44, the x translation m[3][0] lands in f[47]. With three
    // columns the last column is left out, which for an affine matrix is the constant 0, 0, 0, 1.
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < 4; ++i) f[base + 4 * j + i] = matrix.m[i][j];
}

}  // namespace

int Graphics_D3D11_DeviceState_SetAmbientColor(const float* color)
{
    if (color == nullptr) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // A comparison of bytes, so 0.0 and -0.0 count as different; the cost is one extra flush.
    const int start = Begin(std::memcmp(c.Ambient, color, sizeof(c.Ambient)) == 0);
    if (start != 0) return start < 0 ? -1 : 0;
    for (int i = 0; i < 4; ++i) c.Ambient[i] = color[i];
    // The shader gets ambient only as a product with the material, so the products are recomputed
    // from the value just stored.
    Graphics_D3D11_DeviceState_UpdateLightingConstants();
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetLighting(int flag)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.Lighting == flag);
    if (start != 0) return start < 0 ? -1 : 0;
    c.Lighting = flag;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetLightEnable(int light, int flag)
{
    // Tested before the device and the cache, since the index goes straight into arrays of six.
    if (light < 0 || light > 5) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.LightEnabled[light] == flag);
    if (start != 0) return start < 0 ? -1 : 0;
    c.LightEnabled[light] = flag;
    // The new flag is stored first because the helper receives the flag array along with the old
    // highest index.
    c.HighestLight = Graphics_HighestLightAfter(c.LightEnabled, c.HighestLight, light, flag);
    // UpdateLightingConstants skips disabled lights, so a light that has just been enabled gets
    // its ambient product only through this call.
    Graphics_D3D11_DeviceState_UpdateLightingConstants();
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetLight(int light, const LIGHT_PARAM* param)
{
    if (light < 0 || light > 5 || param == nullptr) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(std::memcmp(&c.Lights[light], param, sizeof(LIGHT_PARAM)) == 0);
    if (start != 0) return start < 0 ? -1 : 0;
    // Stored before the image is looked at, so the light stays in the cache even when the base set
    // is missing and the call gives -1.
    c.Lights[light] = *param;
    float* f = Image(D3D11_CB_COMMON0);
    if (f == nullptr) return -1;
    const LIGHT_PARAM& l = c.Lights[light];
    // The stride is 28 floats, so the six lights fill floats 0 to 167 and the material starts
    // directly behind them at 168.
    float* b = f + 28 * light;
    // The type is an integer constant, so its bits are written unconverted.
    reinterpret_cast<int*>(b)[0] = l.Type;
    // The placement is stored in view space, using the current view matrix. The view must
    // therefore be set before the light, or be set again afterwards, which places all lights anew.
    WriteLightPlacement(light, g_DrawState.ViewF);
    // Stored squared: a range of 10 is written as 100.
    b[7] = l.Range * l.Range;
    b[11] = l.Falloff;
    for (int i = 0; i < 3; ++i) {
        b[12 + i] = l.Diffuse[i];
        b[16 + i] = l.Specular[i];
    }
    // The two spot terms fill the fourth floats of the diffuse and specular groups, which the loop
    // above leaves free.
    Graphics_LightSpotTerms(l, &b[15], &b[19]);
    // The light's plain ambient. For an enabled light the call at the end replaces it with the
    // product with the material; a disabled one keeps the plain value until it is enabled.
    for (int i = 0; i < 4; ++i) b[20 + i] = l.Ambient[i];
    b[24] = l.Attenuation0;
    b[25] = l.Attenuation1;
    b[26] = l.Attenuation2;
    MarkBuffer(D3D11_CB_COMMON0);
    return Graphics_D3D11_DeviceState_UpdateLightingConstants();
}

int Graphics_D3D11_DeviceState_SetMaterial(const MATERIAL_PARAM* material)
{
    if (material == nullptr) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(std::memcmp(&c.Material, material, sizeof(MATERIAL_PARAM)) == 0);
    if (start != 0) return start < 0 ? -1 : 0;
    c.Material = *material;
    float* f = Image(D3D11_CB_COMMON0);
    if (f != nullptr) {
        for (int i = 0; i < 4; ++i) {
            f[168 + i] = material->Diffuse[i];
            f[172 + i] = material->Specular[i];
        }
        // Keeps the exponent above zero: a power of 0 or a negative one becomes 1e-11.
        f[180] = material->Power < 1e-11f ? 1e-11f : material->Power;
        MarkBuffer(D3D11_CB_COMMON0);
    }
    // Ambient and emissive are not copied above, because they reach the shader only inside the
    // combined terms made here.
    Graphics_D3D11_DeviceState_UpdateLightingConstants();
    c.DrawDirty = 1;
    return 0;
}

namespace {

// A flag kept as 1.0 or 0.0 in vertex buffer 1 at `index`.
int SetVertexFlag(int& cached, int flag, int index)
{
    // The raw flag is compared, not its 1.0 or 0.0 form, so going from 1 to 2 runs all the steps
    // although the constant stays 1.0.
    const int start = Begin(cached == flag);
    if (start != 0) return start < 0 ? -1 : 0;
    // Stored whether or not the image exists, so a forced call with the cached flag can fill the
    // constant in after the base set is made.
    cached = flag;
    float* f = Image(D3D11_CB_VERTEX1);
    if (f != nullptr) {
        f[index] = flag != 0 ? 1.0f : 0.0f;
        MarkBuffer(D3D11_CB_VERTEX1);
    }
    Cache().DrawDirty = 1;
    return 0;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag)
{
    // The pixel stage reads the switch too (PS1 Params.z): with specular off it skips the specular
    // texture, as the vertex stage skips the specular terms.
    const int result = SetVertexFlag(Cache().SpecularEnable, flag, 62);
    float* f = Image(D3D11_CB_PIXEL1);
    const float value = flag != 0 ? 1.0f : 0.0f;
    // Compares with the image and not with the cache. A base set made anew starts zeroed, so this
    // float can lag behind the cached flag; since SetVertexFlag also gives 0 for an unchanged
    // flag, it is corrected here in that case too.
    if (result == 0 && f != nullptr && f[6] != value) {
        f[6] = value;
        MarkBuffer(D3D11_CB_PIXEL1);
    }
    return result;
}

int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int flag)
{
    return SetVertexFlag(Cache().UseVertexDiffuse, flag, 60);
}

int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int flag)
{
    return SetVertexFlag(Cache().UseVertexSpecular, flag, 61);
}

int Graphics_D3D11_DeviceState_SetOutlineWidth(float width)
{
    if (D3D11API_Device_IsCreated() == 0 || Image(D3D11_CB_VERTEX1) == nullptr) return -1;
    float* f = Image(D3D11_CB_VERTEX1);
    // The width has no cache field, so the image is its stored copy. Looking at the first of the
    // four floats is enough, because the loop below writes them together.
    const int start = Begin(f[56] == width);
    if (start != 0) return start < 0 ? -1 : 0;
    for (int i = 56; i < 60; ++i) f[i] = width;
    MarkBuffer(D3D11_CB_VERTEX1);
    return 0;
}

int Graphics_D3D11_DeviceState_UploadTextureTransform()
{
    float* f = Image(D3D11_CB_VERTEX2);
    if (f == nullptr) return -1;
    // Two columns are eight floats, 48 to 55, of a buffer that holds 72.
    WriteColumns(f, 48, Cache().TextureTransform, 2);
    MarkBuffer(D3D11_CB_VERTEX2);
    return 0;
}

int Graphics_D3D11_DeviceState_SetTextureTransform(int use, const MAT4F* matrix)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // Counts as unchanged only when the transform was off and stays off. With a transform in use
    // the matrix is not compared, so each such call flushes and uploads.
    const int start = Begin(use == 0 && c.TextureTransformUse == 0);
    if (start != 0) return start < 0 ? -1 : 0;
    c.TextureTransformUse = use;
    // The matrix is taken only for a use value of exactly 1 and a non-null pointer. In the other
    // cases an identity is stored, so the shader constants hold a valid transform even when it is
    // switched off.
    if (use == 1 && matrix != nullptr) {
        c.TextureTransform = *matrix;
    } else {
        c.TextureTransform = MAT4F{};
        for (int i = 0; i < 4; ++i) c.TextureTransform.m[i][i] = 1.0f;
    }
    return Graphics_D3D11_DeviceState_UploadTextureTransform();
}

// ---- Matrices -------------------------------------------------------------------------------------

namespace {

int WriteMatrix(D3D11_BASE_CONSTANT_BUFFER buffer, int base, const MAT4F* matrix, int columns)
{
    // Pending vertices are not drawn first here, so a caller that wants them under the old matrix
    // must flush beforehand.
    if (D3D11API_Device_IsCreated() == 0 || matrix == nullptr || Image(buffer) == nullptr) return -1;
    WriteColumns(Image(buffer), base, *matrix, columns);
    MarkBuffer(buffer);
    return 0;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetWorldMatrix(const MAT4F* matrix)
{
    // The matrices share vertex buffer 1 without overlap: draw area 0 to 15, projection 16 to 31,
    // view 32 to 43, world 44 to 55. The outline width follows at 56 and the vertex flags at 60 to
    // 62, so a base or column count cannot change alone.
    return WriteMatrix(D3D11_CB_VERTEX1, 44, matrix, 3);
}

int Graphics_D3D11_DeviceState_SetViewMatrix(const MAT4F* matrix)
{
    if (WriteMatrix(D3D11_CB_VERTEX1, 32, matrix, 3) != 0 || Image(D3D11_CB_COMMON0) == nullptr) return -1;
    // Light placements are held in view space, so a new view moves all six. Disabled lights are
    // included because SetLightEnable does not compute a placement when it switches one on.
    for (int n = 0; n < 6; ++n) WriteLightPlacement(n, *matrix);
    MarkBuffer(D3D11_CB_COMMON0);
    return 0;
}

int Graphics_D3D11_DeviceState_SetProjectionMatrix(const MAT4F* matrix)
{
    return WriteMatrix(D3D11_CB_VERTEX1, 16, matrix, 4);
}

int Graphics_D3D11_DeviceState_SetDrawAreaMatrix(const MAT4F* matrix)
{
    return WriteMatrix(D3D11_CB_VERTEX1, 0, matrix, 4);
}

// ---- Viewport and targets -------------------------------------------------------------------------

int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport)
{
    if (viewport == nullptr) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const D3D11_VIEWPORT& v = c.Viewport;
    const int start = Begin(v.TopLeftX == viewport->TopLeftX && v.TopLeftY == viewport->TopLeftY &&
                            v.Width == viewport->Width && v.Height == viewport->Height);
    if (start != 0) return start < 0 ? -1 : 0;
    // Unlike the state objects, the viewport goes to the device at once, after Begin has drawn
    // what was pending under the old one.
    D3D11API_DeviceContext_RSSetViewports(1, viewport);
    c.Viewport = *viewport;
    return 0;
}

int Graphics_D3D11_DeviceState_SetViewportRect(float x1, float y1, float x2, float y2)
{
    // Corners become origin and size: (10, 20) to (110, 70) gives 100 by 50. The depth range is
    // the full 0 to 1.
    const D3D11_VIEWPORT viewport = {x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f};
    return Graphics_D3D11_DeviceState_SetViewport(&viewport);
}

// Mend: a depth buffer need not be exactly as large as the colour targets: the screen's default one
// serves every smaller draw-target graph (the depth-target choice picks it for them). Demanding
// equal sizes would leave such a graph unbound, its draws landing on the previous target.
ID3D11DepthStencilView* Graphics_D3D11_DeviceState_FittingDepthView()
{
    const D3D11_RENDER_STATE_CACHE& c = Cache();
    for (int i = 0; i < DEVICE_RENDER_TARGET_SLOTS; ++i) {
        if (c.TargetTextures[i] == nullptr) continue;
        // A depth buffer at least as large serves a smaller target; a smaller one cannot.
        if (c.DepthTexture != nullptr &&
            (c.DepthDesc.Width < c.TargetDescs[i].Width || c.DepthDesc.Height < c.TargetDescs[i].Height))
            return nullptr;
        // Only the lowest bound target is looked at; BindRenderTargets has already required the
        // others to have its size. A 1920x1080 depth buffer thus serves a 512x512 target, but not
        // one 2048 wide.
        break;
    }
    // With no colour target bound the loop ends without a comparison, so the depth view can be
    // bound alone. The result is null when there is none.
    return c.DepthView;
}

int Graphics_D3D11_DeviceState_BindRenderTargets()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    int first = -1;
    for (int i = 0; i < DEVICE_RENDER_TARGET_SLOTS && first < 0; ++i)
        if (c.TargetTextures[i] != nullptr) first = i;
    if (first >= 0) {
        // The lowest bound target sets the size for the others. When two targets move from 640x480
        // to 1280x720 one after the other, the first change leaves mixed sizes and binds nothing;
        // the second makes them equal and binds both.
        const UINT width = c.TargetDescs[first].Width, height = c.TargetDescs[first].Height;
        for (int i = first + 1; i < DEVICE_RENDER_TARGET_SLOTS; ++i)
            if (c.TargetTextures[i] != nullptr &&
                (c.TargetDescs[i].Width != width || c.TargetDescs[i].Height != height))
                return 0;  // colour targets of different sizes: the device keeps what it has
    }
    // The whole slot array is passed, so its null entries also unbind targets that were removed
    // from the cache.
    D3D11API_DeviceContext_OMSetRenderTargets(DEVICE_RENDER_TARGET_SLOTS, c.TargetViews,
                                              Graphics_D3D11_DeviceState_FittingDepthView());
    return 0;
}

int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot)
{
    if (slot < 0 || slot >= DEVICE_RENDER_TARGET_SLOTS) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.TargetTextures[slot] == texture && c.TargetViews[slot] == view);
    if (start != 0) return start < 0 ? -1 : 0;
    c.TargetTextures[slot] = texture;
    c.TargetViews[slot] = view;
    // Cleared first so that an emptied slot does not keep the size of its former texture. The
    // sizes must be in place before the bind below, which compares them.
    c.TargetDescs[slot] = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11API_Texture2D_GetDesc(texture, &c.TargetDescs[slot]);
    Graphics_D3D11_DeviceState_BindRenderTargets();
    // A new target in slot 0 resets the viewport to its full area, so a smaller viewport has to be
    // set after the target and not before it.
    if (slot == 0 && texture != nullptr)
        Graphics_D3D11_DeviceState_SetViewportRect(0.0f, 0.0f, static_cast<float>(c.TargetDescs[0].Width),
                                                   static_cast<float>(c.TargetDescs[0].Height));
    return 0;
}

int Graphics_D3D11_DeviceState_SetDepthTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.DepthTexture == texture && c.DepthView == view);
    if (start != 0) return start < 0 ? -1 : 0;
    c.DepthTexture = texture;
    c.DepthView = view;
    c.DepthDesc = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11API_Texture2D_GetDesc(texture, &c.DepthDesc);
    // Direct3D sets colour and depth targets in one call, so a new depth view means binding the
    // whole set again.
    return Graphics_D3D11_DeviceState_BindRenderTargets();
}

// ---- Binding setters ------------------------------------------------------------------------------

int Graphics_D3D11_DeviceState_SetPrimitiveTopology(int topology)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.Topology == topology && c.Force == 0) return 0;
    D3D11API_DeviceContext_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
    c.Topology = topology;
    return 0;
}

int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.InputLayout == layout && c.Force == 0) return 0;
    // A null layout is only recorded, not sent; ResetVertexShader is the function that unbinds a
    // layout on the device.
    if (layout != nullptr) D3D11API_DeviceContext_IASetInputLayout(layout);
    c.InputLayout = layout;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // The stride is part of the binding: the same buffer read with another vertex size has to be
    // bound again.
    if (c.VertexBuffer == buffer && c.VertexStride == stride && c.Force == 0) return 0;
    if (buffer != nullptr) {
        const UINT offset = 0;
        D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    }
    c.VertexBuffer = buffer;
    c.VertexStride = stride;
    return 0;
}

int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.IndexBuffer == buffer && c.Force == 0) return 0;
    if (buffer != nullptr) D3D11API_DeviceContext_IASetIndexBuffer(buffer, format, 0);
    c.IndexBuffer = buffer;
    c.IndexFormat = format;
    return 0;
}

namespace {

// A shader binding with its draw-state-owned flag; a foreign shader marks the draw set-up dirty.
template <typename Shader, typename Bind>
int SetShader(Shader*& cached, int& cachedOwned, Shader* shader, int drawStateOwned, Bind bind)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Ownership is part of the comparison, so a shader that passes from the library's drawing to a
    // caller, or back, updates the flag even though the shader is the same.
    if (cached == shader && cachedOwned == drawStateOwned && Cache().Force == 0) return 0;
    bind(shader, nullptr, 0);
    cached = shader;
    cachedOwned = drawStateOwned;
    // A shader bound from outside replaces the library's own choice, so the draw set-up must run
    // again. A bind made by that set-up itself must not raise the flag.
    if (drawStateOwned == 0) Cache().DrawDirty = 1;
    return 0;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int drawStateOwned)
{
    return SetShader(Cache().VertexShader, Cache().VertexShaderOwned, shader, drawStateOwned,
                     D3D11API_DeviceContext_VSSetShader);
}

int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int drawStateOwned)
{
    return SetShader(Cache().PixelShader, Cache().PixelShaderOwned, shader, drawStateOwned,
                     D3D11API_DeviceContext_PSSetShader);
}

namespace {

// The device shader of a valid, loaded Shader handle of the kind, or null.
IUnknown* HandleShader(int handle, int kind)
{
    SHADER_HANDLE_DATA* record = Graphics_GetLoadedShaderRecord(handle, kind);
    return record != nullptr ? Graphics_D3D11_ShaderObjects(record)->Shader : nullptr;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetVertexShaderFromHandle(int shader)
{
    IUnknown* object = HandleShader(shader, SHADER_KIND_VERTEX);
    if (object == nullptr) return -1;
    // The downcast holds because the handle was looked up with the vertex kind. The 0 marks the
    // shader as bound from outside the draw set-up.
    return Graphics_D3D11_DeviceState_SetVertexShader(static_cast<ID3D11VertexShader*>(object), 0);
}

int Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(int shader)
{
    IUnknown* object = HandleShader(shader, SHADER_KIND_PIXEL);
    if (object == nullptr) return -1;
    return Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(object), 0);
}

int Graphics_D3D11_DeviceState_ResetVertexShader(int keepOwned)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // With keepOwned set, a shader bound by the library's own drawing stays, which saves unbinding
    // something the next batch may use again.
    if (keepOwned != 0 && c.VertexShaderOwned != 0 && c.Force == 0) return 0;
    // Nothing to unbind counts as success, even without a device, because this test stands before
    // the device test.
    if (c.VertexShader == nullptr && c.InputLayout == nullptr && c.Force == 0) return 0;
    if (D3D11API_Device_IsCreated() == 0) return -1;
    if (c.VertexShader != nullptr || c.Force != 0) D3D11API_DeviceContext_VSSetShader(nullptr, nullptr, 0);
    if (c.InputLayout != nullptr || c.Force != 0) D3D11API_DeviceContext_IASetInputLayout(nullptr);
    c.VertexShader = nullptr;
    c.InputLayout = nullptr;
    c.VertexShaderOwned = 0;
    // Shader and layout are gone, so the next draw has to choose them again.
    c.DrawDirty = 1;
    return 0;
}

namespace {

template <typename Bind>
int SetConstantBuffers(ID3D11Buffer** cached, int first, int count, ID3D11Buffer* const* buffers, Bind bind)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // The range must end within the device's 14 slots: first 12 with count 2 fits, with count 3 it
    // does not, and nothing is bound.
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_BUFFER_SLOTS) return -1;
    if (buffers == nullptr && count > 0) return -1;
    bool differs = Cache().Force != 0;
    // One differing slot is enough to bind the whole range again in a single call.
    for (int i = 0; i < count; ++i) differs = differs || cached[first + i] != buffers[i];
    // A count of 0 never reaches the device, even under the force flag.
    if (!differs || count == 0) return 0;
    bind(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
    for (int i = 0; i < count; ++i) cached[first + i] = buffers[i];
    return 0;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers)
{
    return SetConstantBuffers(Cache().VsConstantBuffers, first, count, buffers,
                              D3D11API_DeviceContext_VSSetConstantBuffers);
}

int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers)
{
    return SetConstantBuffers(Cache().PsConstantBuffers, first, count, buffers,
                              D3D11API_DeviceContext_PSSetConstantBuffers);
}

int Graphics_D3D11_DeviceState_SetPSShaderResources(int first, int count, ID3D11ShaderResourceView* const* views)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    if (first < 0 || count < 0 || first + count > D3D11_SHADER_RESOURCE_SLOTS) return -1;
    if (views == nullptr && count > 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    bool differs = false;
    for (int i = 0; i < count; ++i) {
        // The cache is updated during the comparison, so `differs` must remember the result;
        // afterwards the old views are gone. The device then gets the whole range, not just the
        // changed slots.
        if (c.ShaderResources[first + i] == views[i]) continue;
        c.ShaderResources[first + i] = views[i];
        differs = true;
    }
    if ((differs || c.Force != 0) && count > 0)
        D3D11API_DeviceContext_PSSetShaderResources(static_cast<UINT>(first), static_cast<UINT>(count), views);
    return 0;
}

// ---- Whole-cache operations -----------------------------------------------------------------------

int Graphics_D3D11_DeviceState_RefreshAll()
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // Each setter below is given its own cached value and would return at once without this flag.
    c.Force = 1;
    c.DrawDirty = 1;
    Graphics_D3D11_DeviceState_SetFogEnable(c.FogEnable);
    // A copy, so the setter does not read its argument from the same field it writes.
    const D3D11_VIEWPORT viewport = c.Viewport;
    Graphics_D3D11_DeviceState_SetViewport(&viewport);
    Graphics_D3D11_DrawState_SetTexture(c.Draw.Texture, c.Draw.TextureView);
    Graphics_Hardware_VertexBatch_Flush(0);
    Graphics_D3D11_DeviceState_ApplySamplerStates();
    Graphics_D3D11_DeviceState_ApplyRasterizerState();
    Graphics_D3D11_DeviceState_ApplyDepthStencilState();
    Graphics_D3D11_DeviceState_ApplyBlendState();
    // When the samplers are mixed this passes -1, which changes no sampler; their own descriptions
    // were applied above.
    Graphics_D3D11_DeviceState_SetSampleFilterMode(c.FilterMode);
    Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
    // These setters store equal values but flag the descriptions dirty again, so the state objects
    // are applied once more before a later draw.
    Graphics_D3D11_DeviceState_SetZEnable(c.DepthStencil.DepthEnable);
    // The setter takes an on/off value, so the stored write mask is turned back into one.
    Graphics_D3D11_DeviceState_SetZWrite(c.DepthStencil.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
    Graphics_D3D11_DeviceState_SetZFunc(c.DepthStencil.DepthFunc);
    Graphics_D3D11_DeviceState_SetDepthBias(c.Rasterizer.DepthBias);
    Graphics_D3D11_DeviceState_SetFillMode(c.Rasterizer.FillMode);
    // The reverse of the mapping in SetCullMode: front gives 2, back gives 1, anything else 0.
    // Passing the Direct3D value directly would choose the wrong side.
    Graphics_D3D11_DeviceState_SetCullMode(c.Rasterizer.CullMode == D3D11_CULL_FRONT  ? 2
                                           : c.Rasterizer.CullMode == D3D11_CULL_BACK ? 1
                                                                                      : 0);
    const MATERIAL_PARAM material = c.Material;
    Graphics_D3D11_DeviceState_SetMaterial(&material);
    Graphics_D3D11_DeviceState_SetSpecularEnable(c.SpecularEnable);
    Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(c.UseVertexDiffuse);
    Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(c.UseVertexSpecular);
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(c.Topology);
    ID3D11Buffer* vertex[4] = {};
    ID3D11Buffer* pixel[4] = {};
    // The position in these lists is the shader slot. The common buffer is slot 0 of both stages;
    // the other three differ per stage.
    const D3D11_BASE_CONSTANT_BUFFER vertexSet[4] = {D3D11_CB_COMMON0, D3D11_CB_VERTEX1, D3D11_CB_VERTEX2,
                                                     D3D11_CB_VERTEX3};
    const D3D11_BASE_CONSTANT_BUFFER pixelSet[4] = {D3D11_CB_COMMON0, D3D11_CB_PIXEL1, D3D11_CB_PIXEL2,
                                                    D3D11_CB_PIXEL3};
    for (D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) {
        if (buffer == nullptr) continue;
        // Update skips clean buffers, so the flag is raised first to force a full upload of each
        // image.
        buffer->Dirty = 1;
        Graphics_D3D11_ConstantBuffer_Update(buffer);
    }
    for (int i = 0; i < 4; ++i) {
        const D3D11_CONSTANT_BUFFER* v = c.BaseBuffers[vertexSet[i]];
        const D3D11_CONSTANT_BUFFER* p = c.BaseBuffers[pixelSet[i]];
        vertex[i] = v != nullptr ? v->Buffer : nullptr;
        pixel[i] = p != nullptr ? p->Buffer : nullptr;
    }
    Graphics_D3D11_DeviceState_SetVSConstantBuffers(0, 4, vertex);
    const int result = Graphics_D3D11_DeviceState_SetPSConstantBuffers(0, 4, pixel);
    // Must come down again, or every later setter would flush and re-send unchanged values.
    c.Force = 0;
    return result;
}

int Graphics_D3D11_Device_RestoreDrawSettings()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // After a rebuild the constant images start zeroed while the cache still holds the old values.
    // Only forced setters write these equal values into the images again.
    c.Force = 1;
    c.DrawDirty = 1;
    // Comes before the setters below, since the sampler loop reads its address modes from these
    // descriptions.
    RestoreClearedDescriptions();
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);  // forced: nothing is drawn
    c.Draw.AlphaBlend = 0;
    c.Draw.ColorKey = 0;
    // Vertices left from before the rebuild are dropped: the count and the write position go back
    // to the start together, so a later flush finds an empty batch.
    g_D3D11VertexBatch.Count = 0;
    g_D3D11VertexBatch.WritePosition = g_D3D11VertexBatch.Vertices;
    Graphics_D3D11_DrawState_SetBlendMode(c.Draw.BlendMode, 0, 0);
    Graphics_D3D11_DrawState_SetIgnoreColor(c.Draw.IgnoreColor);
    Graphics_D3D11_DeviceState_SetMaxAnisotropy(c.MaxAnisotropy, -1);
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        // Taken by value, because the setters write to the same sampler description.
        const D3D11_SAMPLER_DESC d = c.Samplers[i];
        if (Graphics_D3D11_DeviceState_SetTextureAddressU(d.AddressU, i) != 0) continue;
        if (Graphics_D3D11_DeviceState_SetTextureAddressV(d.AddressV, i) != 0) continue;
        Graphics_D3D11_DeviceState_SetTextureAddressW(d.AddressW, i);
    }
    const MAT4F transform = c.TextureTransform;
    Graphics_D3D11_DeviceState_SetTextureTransform(c.TextureTransformUse, &transform);
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(c.Topology);
    Graphics_D3D11_DeviceState_SetFogColor(c.FogColor);
    Graphics_D3D11_DeviceState_SetFogStartEnd(c.FogStart, c.FogEnd);
    Graphics_D3D11_DeviceState_UpdateFogConstants();
    DRAW_STATE& d = g_DrawState;
    const MAT4D world = d.World, view = d.View, projection = d.Projection, viewport = d.CameraViewport;
    // The matrices go first: SetLight places each light with the current view matrix, so lights
    // restored earlier would use an outdated one.
    Graphics_SetWorldMatrix(&world);
    Graphics_SetViewMatrix(&view);
    Graphics_SetProjectionMatrix(&projection);
    Graphics_SetViewportMatrix(&viewport);
    const float ambient[4] = {c.Ambient[0], c.Ambient[1], c.Ambient[2], c.Ambient[3]};
    Graphics_D3D11_DeviceState_SetAmbientColor(ambient);
    for (int n = 0; n < 6; ++n) {
        // A light of type 0 holds nothing to restore and is skipped together with its enable flag.
        if (c.Lights[n].Type == 0) continue;
        const LIGHT_PARAM light = c.Lights[n];
        Graphics_D3D11_DeviceState_SetLight(n, &light);
        Graphics_D3D11_DeviceState_SetLightEnable(n, c.LightEnabled[n]);
    }
    // RefreshAll raises and lowers the flag itself. It comes last because it uploads the images
    // refilled above and binds the base buffers.
    c.Force = 0;
    Graphics_D3D11_DeviceState_RefreshAll();
    return 0;
}

// ---- Base constant buffers ----------------------------------------------------------------------

int Graphics_D3D11_ConstantBuffer_CreateBaseSet()
{
    Log_WriteTextUtf16(u"各種シェーダー用定数バッファの作成.... ");
    for (int i = 0; i < D3D11_CB_BASE_COUNT; ++i) {
        // Expects that no base set exists yet: an entry that is already filled would be
        // overwritten below without being deleted.
        D3D11_CONSTANT_BUFFER* buffer = Graphics_D3D11_ConstantBuffer_Create(D3D11_BASE_CONSTANT_BUFFER_SIZES[i], 0);
        if (buffer == nullptr) {
            Log_WriteTextUtf16(u"失敗\n");
            // Entries not reached yet are null and are skipped, so exactly the buffers made so far
            // are deleted and the set is either complete or absent.
            Graphics_D3D11_ConstantBuffer_DeleteBaseSet();
            return -1;
        }
        buffer->Dirty = 1;  // the device buffer starts with the zeroed copy
        Cache().BaseBuffers[i] = buffer;
    }
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D11_ConstantBuffer_DeleteBaseSet()
{
    // A reference to the pointer, so the null is written into the cache. The setters test for it,
    // and a stale pointer would let them write into a deleted image.
    for (D3D11_CONSTANT_BUFFER*& buffer : Cache().BaseBuffers) {
        if (buffer != nullptr) Graphics_D3D11_ConstantBuffer_Delete(buffer);
        buffer = nullptr;
    }
    return 0;
}

int Graphics_D3D11_ConstantBuffer_Update(D3D11_CONSTANT_BUFFER* buffer)
{
    if (buffer == nullptr || buffer->Buffer == nullptr) return -1;
    if (buffer->Dirty == 0) return 0;
    // A null box means the whole buffer is replaced, so the image must always hold all of its
    // values and not just the changed ones. The two pitches have no meaning for a buffer and are
    // 0.
    D3D11API_DeviceContext_UpdateSubresource(buffer->Buffer, 0, nullptr, buffer->Image, 0, 0);
    buffer->Dirty = 0;
    return 0;
}

}  // namespace ViRez
