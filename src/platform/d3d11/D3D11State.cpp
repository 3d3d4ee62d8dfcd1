// State objects: validated as Direct3D 11 validates them (a zero or unknown enumeration value is
// E_INVALIDARG) and translated to GL once, at creation.
#include <cmath>

#include "d3d11/D3D11Internal.h"

namespace platform::d3d11 {

namespace {

// Relies on gl::BlendFactor giving GL_INVALID_ENUM for a value it cannot translate. alphaSlot is
// true for the factors of the alpha equation.
bool ValidBlendFactor(D3D11_BLEND factor, bool alphaSlot)
{
    if (gl::BlendFactor(static_cast<uint32_t>(factor), alphaSlot) == GL_INVALID_ENUM) return false;
    // Colour factors have no place in the alpha equation.
    if (alphaSlot)
        switch (factor) {
        case D3D11_BLEND_SRC_COLOR:
        case D3D11_BLEND_INV_SRC_COLOR:
        case D3D11_BLEND_DEST_COLOR:
        case D3D11_BLEND_INV_DEST_COLOR:
        case D3D11_BLEND_SRC1_COLOR:
        case D3D11_BLEND_INV_SRC1_COLOR: return false;
        default: break;
        }
    return true;
}

// Factors and operations are checked even when BlendEnable is off, because TranslateTarget
// translates them either way. The write mask has one bit per channel, so 15 is the largest value.
bool ValidTarget(const D3D11_RENDER_TARGET_BLEND_DESC& t)
{
    return ValidBlendFactor(t.SrcBlend, false) && ValidBlendFactor(t.DestBlend, false) && ValidBlendFactor(t.SrcBlendAlpha, true) &&
           ValidBlendFactor(t.DestBlendAlpha, true) && gl::BlendOperation(static_cast<uint32_t>(t.BlendOp)) != GL_INVALID_ENUM &&
           gl::BlendOperation(static_cast<uint32_t>(t.BlendOpAlpha)) != GL_INVALID_ENUM && t.RenderTargetWriteMask <= 15;
}

// Expects a target that passed ValidTarget; otherwise GL_INVALID_ENUM could end up in the stored
// state.
gl::BlendTarget TranslateTarget(const D3D11_RENDER_TARGET_BLEND_DESC& t)
{
    gl::BlendTarget out;
    out.enable = t.BlendEnable != FALSE;
    out.source = gl::BlendFactor(static_cast<uint32_t>(t.SrcBlend), false);
    out.destination = gl::BlendFactor(static_cast<uint32_t>(t.DestBlend), false);
    out.operation = gl::BlendOperation(static_cast<uint32_t>(t.BlendOp));
    out.sourceAlpha = gl::BlendFactor(static_cast<uint32_t>(t.SrcBlendAlpha), true);
    out.destinationAlpha = gl::BlendFactor(static_cast<uint32_t>(t.DestBlendAlpha), true);
    out.operationAlpha = gl::BlendOperation(static_cast<uint32_t>(t.BlendOpAlpha));
    out.writeMask = t.RenderTargetWriteMask;
    return out;
}

// Called for both faces whether or not the stencil test is enabled, since the DepthStencilState
// constructor translates both regardless.
bool ValidStencilFace(const D3D11_DEPTH_STENCILOP_DESC& f)
{
    return gl::StencilOperation(static_cast<uint32_t>(f.StencilFailOp)) != GL_INVALID_ENUM && gl::StencilOperation(static_cast<uint32_t>(f.StencilDepthFailOp)) != GL_INVALID_ENUM &&
           gl::StencilOperation(static_cast<uint32_t>(f.StencilPassOp)) != GL_INVALID_ENUM && gl::Comparison(static_cast<uint32_t>(f.StencilFunc)) != GL_INVALID_ENUM;
}

gl::StencilFace TranslateFace(const D3D11_DEPTH_STENCILOP_DESC& f)
{
    gl::StencilFace out;
    out.fail = gl::StencilOperation(static_cast<uint32_t>(f.StencilFailOp));
    out.depthFail = gl::StencilOperation(static_cast<uint32_t>(f.StencilDepthFailOp));
    out.pass = gl::StencilOperation(static_cast<uint32_t>(f.StencilPassOp));
    out.function = gl::Comparison(static_cast<uint32_t>(f.StencilFunc));
    return out;
}

// A mipmap filter is chosen in every case, because a Direct3D filter always has a mip part. Linear
// minification with point mips, for example, gives GL_LINEAR_MIPMAP_NEAREST.
GLenum MinFilter(bool minLinear, bool mipLinear)
{
    if (minLinear) return mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    return mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

} // namespace

BlendState::BlendState(Device& device, const D3D11_BLEND_DESC& d) : Child(device, Kind::BlendState, IID_IUnknown), desc(d)
{
    // Without independent blending, target 0 is copied to all eight. Entries 1 to 7 must not be
    // read then, since CreateBlendState has not validated them.
    for (int i = 0; i < 8; ++i) gl.targets[i] = TranslateTarget(d.RenderTarget[d.IndependentBlendEnable ? i : 0]);
    gl.alphaToCoverage = d.AlphaToCoverageEnable != FALSE;
}

DepthStencilState::DepthStencilState(Device& device, const D3D11_DEPTH_STENCIL_DESC& d) : Child(device, Kind::DepthStencilState, IID_IUnknown), desc(d)
{
    gl.depthEnable = d.DepthEnable != FALSE;
    // Direct3D writes no depth while the depth test is off, so the write flag needs both settings.
    gl.depthWrite = d.DepthEnable != FALSE && d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
    gl.depthFunction = gl::Comparison(static_cast<uint32_t>(d.DepthFunc));
    gl.stencilEnable = d.StencilEnable != FALSE;
    gl.readMask = d.StencilReadMask;
    gl.writeMask = d.StencilWriteMask;
    gl.front = TranslateFace(d.FrontFace);
    gl.back = TranslateFace(d.BackFace);
}

RasterizerState::RasterizerState(Device& device, const D3D11_RASTERIZER_DESC& d) : Child(device, Kind::RasterizerState, IID_IUnknown), desc(d)
{
    // CreateRasterizerState lets only three cull modes through, so what is neither none nor front
    // is back.
    gl.cull = d.CullMode == D3D11_CULL_NONE ? GL_NONE : d.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK;
    gl.frontCounterClockwise = d.FrontCounterClockwise != FALSE;
    gl.wireframe = d.FillMode == D3D11_FILL_WIREFRAME;
    gl.depthClip = d.DepthClipEnable != FALSE;
    gl.scissor = d.ScissorEnable != FALSE;
    // The integer bias becomes a float, which is exact up to 16777216 in magnitude and rounded
    // beyond that.
    gl.depthBias = static_cast<float>(d.DepthBias);
    gl.slopeBias = d.SlopeScaledDepthBias;
    // From 10_1 on the flag only chooses how lines are smoothed: triangles on multisampled targets
    // are always rasterised per sample. Below, without it they are sampled at pixel centres.
    gl.multisample = d.MultisampleEnable != FALSE || device.GetFeatureLevel() >= D3D_FEATURE_LEVEL_10_1;
}

// Expects a description that passed CreateSamplerState, as the translated enumerations go to GL
// unchecked. The GL sampler is made here, so Enter comes before everything else.
SamplerState::SamplerState(Device& device, const D3D11_SAMPLER_DESC& d) : Child(device, Kind::SamplerState, IID_IUnknown), desc(d)
{
    device.Enter();
    const gl::FilterParts parts = gl::SplitFilter(static_cast<uint32_t>(d.Filter));
    const gl::Capabilities& caps = device.Gl().Caps();
    // Anisotropy where the driver has it; otherwise the filter is plain linear.
    const bool anisotropic = parts.anisotropic && caps.anisotropic;
    // These three follow the requested filter, not the driver's ability. An anisotropic request
    // therefore becomes linear in all three parts even where the extension is lacking.
    const bool minLinear = parts.anisotropic ? true : parts.minLinear;
    const bool magLinear = parts.anisotropic ? true : parts.magLinear;
    const bool mipLinear = parts.anisotropic ? true : parts.mipLinear;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(MinFilter(minLinear, mipLinear)));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl::AddressMode(static_cast<uint32_t>(d.AddressU))));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl::AddressMode(static_cast<uint32_t>(d.AddressV))));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl::AddressMode(static_cast<uint32_t>(d.AddressW))));
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.MipLODBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.MinLOD);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, d.MaxLOD);
    if (anisotropic) {
        // The smaller of the request and the driver's limit is used: 16 asked for on a driver that
        // allows 8 gives 8. GL refuses values below 1, hence the floor.
        const float amount = std::fmin(static_cast<float>(d.MaxAnisotropy), caps.maxAnisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount < 1 ? 1 : amount);
    }
    // Other samplers keep GL's default compare mode, GL_NONE, and return the texel itself rather
    // than a comparison result.
    if (parts.comparison) {
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl::Comparison(static_cast<uint32_t>(d.ComparisonFunc))));
    }
}

// The state tracker is told before the name is deleted, because GL may give the same name to a
// later sampler.
SamplerState::~SamplerState()
{
    Owner().Enter();
    Owner().Gl().State().ForgetSampler(sampler);
    glDeleteSamplers(1, &sampler);
}

// The order is shared by the four creation methods here: clear out, validate, answer S_FALSE when
// no object is wanted, and only then ask for a creation failure and allocate. Validation has to be
// complete at that point, because the constructors cannot report an error.
HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out)
{
    CountCall(Call::CreateBlendState);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    // With independent blending off only entry 0 counts, so a caller may leave the other seven
    // unset.
    const int targets = desc->IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < targets; ++i)
        if (!ValidTarget(desc->RenderTarget[i])) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateBlendState)) return E_OUTOFMEMORY;
    *out = new BlendState(*this, *desc);
    return S_OK;
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out)
{
    CountCall(Call::CreateDepthStencilState);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    // The mask must be one of the two named values, even when DepthEnable is off.
    if (desc->DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO && desc->DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ALL) return E_INVALIDARG;
    if (gl::Comparison(static_cast<uint32_t>(desc->DepthFunc)) == GL_INVALID_ENUM || !ValidStencilFace(desc->FrontFace) || !ValidStencilFace(desc->BackFace))
        return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateDepthStencilState)) return E_OUTOFMEMORY;
    *out = new DepthStencilState(*this, *desc);
    return S_OK;
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out)
{
    CountCall(Call::CreateRasterizerState);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    if (desc->FillMode != D3D11_FILL_WIREFRAME && desc->FillMode != D3D11_FILL_SOLID) return E_INVALIDARG;
    // The three cull modes are consecutive values starting at 1, so this range test also refuses a
    // zeroed field.
    if (desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) return E_INVALIDARG;
    // Only NaN is refused; infinite values pass.
    if (std::isnan(desc->DepthBiasClamp) || std::isnan(desc->SlopeScaledDepthBias)) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateRasterizerState)) return E_OUTOFMEMORY;
    *out = new RasterizerState(*this, *desc);
    return S_OK;
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out)
{
    CountCall(Call::CreateSamplerState);
    if (out != nullptr) *out = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    const gl::FilterParts parts = gl::SplitFilter(static_cast<uint32_t>(desc->Filter));
    if (!parts.valid) return E_INVALIDARG;
    // All three address modes are checked, whatever kind of texture the sampler will be used with.
    for (D3D11_TEXTURE_ADDRESS_MODE mode : {desc->AddressU, desc->AddressV, desc->AddressW})
        if (gl::AddressMode(static_cast<uint32_t>(mode)) == GL_INVALID_ENUM) return E_INVALIDARG;
    // The upper limit of 16 holds for every filter, but zero is refused only for an anisotropic
    // one. A point filter with MaxAnisotropy 0 passes.
    if (desc->MaxAnisotropy > 16 || (parts.anisotropic && desc->MaxAnisotropy == 0)) return E_INVALIDARG;
    // Checked for every filter, although the constructor reads the function only for comparison
    // filters.
    if (gl::Comparison(static_cast<uint32_t>(desc->ComparisonFunc)) == GL_INVALID_ENUM) return E_INVALIDARG;
    // NaN needs its own tests because any comparison with it is false, so MinLOD > MaxLOD would
    // let it through. Equal limits are allowed and pin the level of detail to one value.
    if (std::isnan(desc->MipLODBias) || std::isnan(desc->MinLOD) || std::isnan(desc->MaxLOD) || desc->MinLOD > desc->MaxLOD) return E_INVALIDARG;
    for (float c : desc->BorderColor)
        if (std::isnan(c)) return E_INVALIDARG;
    if (out == nullptr) return S_FALSE;
    if (TakeCreationFailure(Call::CreateSamplerState)) return E_OUTOFMEMORY;
    *out = new SamplerState(*this, *desc);
    return S_OK;
}

} // namespace platform::d3d11
