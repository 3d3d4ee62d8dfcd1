// Direct3D 11 render-state cache: the record, the setters of the state-object descriptions and
// the base constant buffers with their system-memory images.
#include <cfloat>

#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "memory/VqMemory.h"

namespace ViRez {

D3D11_RENDER_STATE_CACHE g_D3D11StateCache;
const int D3D11_BASE_CONSTANT_BUFFER_SIZES[D3D11_CB_BASE_COUNT] = {768, 256, 288, 2592, 48, 96, 256};

namespace {

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

// The start of a changing setter: -1 without a device, 1 when the value is in force (nothing to
// do), else the pending batch drawn and 0.
int Begin(bool unchanged)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    if (unchanged && Cache().Force == 0) return 1;
    Graphics_Hardware_VertexBatch_Flush(0);
    return 0;
}

// Sets one description field through `edit` with the usual setter steps.
template <typename Field, typename Value> int SetField(Field& field, Value value, int& dirty)
{
    const int start = Begin(field == static_cast<Field>(value));
    if (start != 0) return start < 0 ? -1 : 0;
    field = static_cast<Field>(value);
    dirty = 1;
    Cache().DrawDirty = 1;
    return 0;
}

// A sampler setter over one sampler (0-15) or all (negative): `same` tests, `apply` sets.
template <typename Same, typename Apply> int SetSamplers(int sampler, Same same, Apply apply)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? D3D11_SAMPLER_COUNT - 1 : sampler;
    bool unchanged = true;
    for (int i = first; i <= last; ++i) unchanged = unchanged && same(c.Samplers[i]);
    const int start = Begin(unchanged);
    if (start != 0) return start < 0 ? -1 : 0;
    for (int i = first; i <= last; ++i) {
        if (same(c.Samplers[i]) && c.Force == 0) continue;
        apply(c.Samplers[i]);
        c.SamplerDirty[i] = 1;
        c.AnySamplerDirty = 1;
    }
    c.DrawDirty = 1;
    return 0;
}

}  // namespace

int Graphics_D3D11_DeviceState_SetStartupDescriptions()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.Rasterizer = D3D11_RASTERIZER_DESC{};
    c.Rasterizer.FillMode = D3D11_FILL_SOLID;
    c.Rasterizer.CullMode = D3D11_CULL_NONE;
    c.Rasterizer.DepthClipEnable = 1;
    c.Rasterizer.MultisampleEnable = 1;
    c.DepthStencil = D3D11_DEPTH_STENCIL_DESC{};
    c.DepthStencil.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    c.DepthStencil.StencilReadMask = 0xFF;
    c.DepthStencil.StencilWriteMask = 0xFF;
    const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                             D3D11_COMPARISON_ALWAYS};
    c.DepthStencil.FrontFace = c.DepthStencil.BackFace = keep;
    c.BlendMode = 0;
    for (int i = 0; i < D3D11_SAMPLER_COUNT; ++i) {
        D3D11_SAMPLER_DESC& d = c.Samplers[i];
        d = D3D11_SAMPLER_DESC{};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MaxAnisotropy = 16;
        d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        d.MinLOD = -FLT_MAX;
        d.MaxLOD = FLT_MAX;
        c.SamplerDirty[i] = 1;
    }
    c.FilterMode = 0;
    c.MaxAnisotropy = 16;
    c.RasterizerDirty = c.DepthStencilDirty = c.BlendDirty = c.AnySamplerDirty = 1;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetBlendMode(int mode) { return SetField(Cache().BlendMode, mode, Cache().BlendDirty); }

int Graphics_D3D11_DeviceState_SetCullMode(int mode)
{
    const D3D11_CULL_MODE cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    return SetField(Cache().Rasterizer.CullMode, cull, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetDepthBias(int bias)
{
    return SetField(Cache().Rasterizer.DepthBias, bias, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetFillMode(int mode)
{
    return SetField(Cache().Rasterizer.FillMode, mode, Cache().RasterizerDirty);
}

int Graphics_D3D11_DeviceState_SetZEnable(int value)
{
    return SetField(Cache().DepthStencil.DepthEnable, value, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetZWrite(int value)
{
    return SetField(Cache().DepthStencil.DepthWriteMask, value != 0 ? 1 : 0, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetZFunc(int function)
{
    return SetField(Cache().DepthStencil.DepthFunc, function, Cache().DepthStencilDirty);
}

int Graphics_D3D11_DeviceState_SetSampleFilter(int filter, int sampler)
{
    if (sampler >= D3D11_SAMPLER_COUNT) return 0;
    const auto value = static_cast<D3D11_FILTER>(filter);
    const int result = SetSamplers(
        sampler, [&](const D3D11_SAMPLER_DESC& d) { return d.Filter == value; },
        [&](D3D11_SAMPLER_DESC& d) { d.Filter = value; });
    if (result == 0) Cache().FilterMode = -1;
    return result;
}

int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler)
{
    if (sampler >= D3D11_SAMPLER_COUNT) return 0;
    const UINT anisotropy = static_cast<UINT>(value < 1 ? 1 : value);
    const int result = SetSamplers(
        sampler, [&](const D3D11_SAMPLER_DESC& d) { return d.MaxAnisotropy == anisotropy; },
        [&](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = anisotropy; });
    if (result == 0) Cache().MaxAnisotropy = sampler < 0 ? static_cast<int>(anisotropy) : -1;
    return result;
}

int Graphics_D3D11_DeviceState_SetTextureAddress(int mode, int sampler)
{
    if (sampler >= D3D11_SAMPLER_COUNT) return -1;
    const auto value = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    return SetSamplers(
        sampler,
        [&](const D3D11_SAMPLER_DESC& d) { return d.AddressU == value && d.AddressV == value && d.AddressW == value; },
        [&](D3D11_SAMPLER_DESC& d) { d.AddressU = d.AddressV = d.AddressW = value; });
}

// ---- Base constant buffers ----------------------------------------------------------------------

int Graphics_D3D11_ConstantBuffer_CreateBaseSet()
{
    for (int i = 0; i < D3D11_CB_BASE_COUNT; ++i) {
        D3D11_CONSTANT_BUFFER& buffer = Cache().BaseBuffers[i];
        const int size = D3D11_BASE_CONSTANT_BUFFER_SIZES[i];
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(size);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        buffer.Image = VQ_ALLOC_ZEROED(static_cast<size_t>(size));
        if (buffer.Image == nullptr || D3D11API_Device_CreateBuffer(&desc, nullptr, &buffer.Buffer) != S_OK) {
            buffer.Buffer = nullptr;
            Graphics_D3D11_ConstantBuffer_ReleaseBaseSet();
            return -1;
        }
        buffer.Size = size;
        buffer.Dirty = 1;
    }
    return 0;
}

int Graphics_D3D11_ConstantBuffer_ReleaseBaseSet()
{
    for (D3D11_CONSTANT_BUFFER& buffer : Cache().BaseBuffers) {
        if (buffer.Buffer != nullptr) D3D11API_Buffer_Release(buffer.Buffer);
        if (buffer.Image != nullptr) VQ_FREE(buffer.Image);
        buffer = D3D11_CONSTANT_BUFFER{};
    }
    return 0;
}

int Graphics_D3D11_ConstantBuffer_Update(D3D11_CONSTANT_BUFFER* buffer)
{
    if (buffer == nullptr || buffer->Buffer == nullptr) return -1;
    if (buffer->Dirty == 0) return 0;
    D3D11API_DeviceContext_UpdateSubresource(buffer->Buffer, 0, nullptr, buffer->Image, 0, 0);
    buffer->Dirty = 0;
    return 0;
}

}  // namespace ViRez
