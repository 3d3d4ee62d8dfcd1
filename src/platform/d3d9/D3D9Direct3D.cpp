// The Direct3D object: the one adapter (the primary display and the GL driver), its
// capabilities and format checks, device creation; and d3d9.dll's export table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "PlatformWin32.h"
#include "core/PlatformModule.h"
#include "d3d9/D3D9Internal.h"
#include "gl/GlWindowSystem.h"

namespace platform::d3d9 {

namespace {

using gl::Displays;
using gl::ProbedCapabilities;

} // namespace

// Describes the first display in the list. The format is always X8R8G8B8, also for a 16-bit
// desktop, and CheckParameters uses it when a windowed device leaves its format open. Without a
// display the answer is 640x480 at 60 Hz, so callers need no error path.
D3DDISPLAYMODE DesktopMode()
{
    D3DDISPLAYMODE mode{640, 480, 60, D3DFMT_X8R8G8B8};
    const std::vector<DisplayInfo> displays = Displays();
    if (!displays.empty()) {
        // The size is the difference of the edges, so a display whose left edge is not 0 still
        // gives its true width: 1920 to 3840 is 1920.
        mode.Width = static_cast<UINT>(displays[0].bounds.right - displays[0].bounds.left);
        mode.Height = static_cast<UINT>(displays[0].bounds.bottom - displays[0].bounds.top);
        // A refresh rate of 0 or less means it is not known; 60 is reported so that callers never
        // see 0.
        mode.RefreshRate = static_cast<UINT>(displays[0].refresh > 0 ? displays[0].refresh : 60);
    }
    return mode;
}

namespace {

// Knows only the formats a display mode can have, and returns 0 for the rest. AdapterFormat is
// built on that 0, so adding a format here also makes it acceptable as an adapter format in the
// checks below. Formats with alpha are left out on purpose: CheckDeviceType lets them in by name.
int BitsOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return 16;
    default: return 0;
    }
}

// The display modes of the primary display in a format, in the display's order.
std::vector<D3DDISPLAYMODE> ModesOf(D3DFORMAT format)
{
    std::vector<D3DDISPLAYMODE> modes;
    const int bits = BitsOf(format);
    // X1R5G5B5 is a valid adapter format but has no modes of its own, so GetAdapterModeCount gives
    // 0 for it. Listing the 16-bit modes under both formats would show each one twice.
    if (bits == 0 || format == D3DFMT_X1R5G5B5) return modes;  // 16-bit modes are listed as R5G6B5
    const std::vector<DisplayInfo> displays = Displays();
    if (!displays.empty())
        for (const DisplayInfo::Mode& m : displays[0].modes)
            if (m.bits == bits) modes.push_back({static_cast<UINT>(m.width), static_cast<UINT>(m.height), static_cast<UINT>(m.refresh > 0 ? m.refresh : 60), format});
    // Keeps the 32-bit list from being empty, so an application that picks a mode from it finds at
    // least the desktop's. The 16-bit list may stay empty.
    if (modes.empty() && bits == 32) modes.push_back(DesktopMode());
    return modes;
}

bool AdapterFormat(D3DFORMAT format) { return BitsOf(format) != 0; }

// Block-compressed formats depend on the driver's S3TC support. Every other format in the table is
// taken as offered.
bool FormatOffered(const gl::Capabilities& caps, const FormatInfo& format)
{
    if (format.layout == Layout::Block) return caps.s3tc;
    return true;
}

// The table says whether a format can be a target at all. R5G6B5 also needs the GL ES 2
// compatibility feature, which is what makes RGB565 a format that desktop GL must be able to
// render to.
bool RenderTargetOffered(const gl::Capabilities& caps, const FormatInfo& format)
{
    if (!format.renderTarget) return false;
    if (format.format == D3DFMT_R5G6B5) return caps.es2Compatibility;
    return true;
}

} // namespace

// Fills the whole structure from the GL limits and the pipeline's shader model.
// Direct3D::GetDeviceCaps passes the probed capabilities, and the device passes those of its own
// context. What is promised here must agree with the format checks below and with what the
// pipeline can draw, because applications choose their rendering path from it.
void FillCaps(const gl::Capabilities& gl, D3DCAPS9& caps)
{
    // Clearing first means that a field not set below reads as 0, that is, not supported. The
    // fields under the shader model tests rely on this.
    std::memset(&caps, 0, sizeof caps);
    // The model holds the major version in the high byte and the minor in the low one: 0x300 is
    // 3.0. Zero means no shaders, and both version fields then stay 0.
    const DWORD model = PipelineShaderModel();
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = 0;
    caps.Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
    caps.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                                 D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                   D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_PERSTAGECONSTANT | D3DPMISCCAPS_FOGANDSPECULARALPHA |
                             D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                      D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                      D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS |
                      (gl.anisotropic ? D3DPRASTERCAPS_ANISOTROPY : 0u);
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFFu;  // all eight comparisons
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFFu;  // ZERO ... BLENDFACTOR
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP |
                       D3DPTEXTURECAPS_MIPCUBEMAP;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    const DWORD anisotropic = gl.anisotropic ? D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC : 0u;
    // Anisotropic filtering is offered for 2D and cube textures but not for volumes, and only when
    // GL has it. RasterCaps and MaxAnisotropy follow the same flag, so the three never contradict
    // each other.
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = filters | anisotropic;
    caps.VolumeTextureFilterCaps = filters;
    caps.TextureAddressCaps = caps.VolumeTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                                                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    // The max with 0 guards the cast: a negative limit would become a huge unsigned size.
    caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(std::max(gl.maxTextureSize, 0));
    caps.MaxVolumeExtent = static_cast<DWORD>(std::max(gl.max3DTextureSize, 0));
    caps.MaxTextureRepeat = 8192;
    // The ratio is bounded only by the width, so a texture as wide as the limit and one texel high
    // is allowed.
    caps.MaxTextureAspectRatio = caps.MaxTextureWidth;
    // Without the feature the value is 1, which means no anisotropy, and not 0.
    caps.MaxAnisotropy = gl.anisotropic ? static_cast<DWORD>(gl.maxAnisotropy) : 1u;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -32768.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 32767.0f;
    caps.StencilCaps = 0x1FFu;  // KEEP ... DECR, TWOSIDED
    caps.FVFCaps = 8u | D3DFVFCAPS_PSIZE;
    caps.TextureOpCaps = 0x03FFFFFFu;  // DISABLE ... LERP
    // Both limits come from the constant that also bounds the layer's texture stages, so an
    // application is not told of a stage it cannot set.
    caps.MaxTextureBlendStages = kMaxTextureStages;
    caps.MaxSimultaneousTextures = kMaxTextureStages;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 6;
    caps.MaxVertexBlendMatrices = 4;
    caps.MaxPointSize = 256.0f;
    caps.MaxPrimitiveCount = 0xFFFFFu;
    caps.MaxVertexIndex = 0xFFFFFFu;
    caps.MaxStreams = kMaxStreams;
    caps.MaxStreamStride = 508;
    // With model 0x300 this is D3DVS_VERSION(3, 0). The macro adds the marker for the shader kind,
    // so vertex and pixel versions differ even for the same model.
    caps.VertexShaderVersion = model != 0 ? D3DVS_VERSION(model >> 8, model & 0xFF) : 0u;
    caps.MaxVertexShaderConst = kVertexConstantsF;
    caps.PixelShaderVersion = model != 0 ? D3DPS_VERSION(model >> 8, model & 0xFF) : 0u;
    caps.PixelShader1xMaxValue = 65504.0f;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = 0x3FFu;  // UBYTE4 ... FLOAT16_4
    // Held between 1 and the layer's own limit. A driver reporting 0 gives 1, since one target
    // always exists, and a driver that offers more than kMaxSimultaneousTargets is cut down to it.
    caps.NumSimultaneousRTs = static_cast<DWORD>(std::clamp(gl.maxDrawBuffers, 1, static_cast<int>(kMaxSimultaneousTargets)));
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (model != 0) {
        // The fields are set in the order of the structure: flags, dynamic flow control depth,
        // temporary registers, static flow control depth. The pixel shader version has the
        // instruction slots as a fifth.
        caps.VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
        caps.PS20Caps = {0x1Fu, 24, 32, 4, 512};
    }
    if (model >= 0x300) {
        // Vertex textures begin with model 3.0. CheckDeviceFormat uses the same limit for
        // D3DUSAGE_QUERY_VERTEXTEXTURE, so the two must change together.
        caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
        caps.MaxVShaderInstructionsExecuted = caps.MaxPShaderInstructionsExecuted = 65535;
        caps.MaxVertexShader30InstructionSlots = caps.MaxPixelShader30InstructionSlots = 32768;
    }
}

Direct3D::Direct3D() = default;

HRESULT STDMETHODCALLTYPE Direct3D::QueryInterface(REFIID iid, void** object)
{
    // Only IUnknown and IDirect3D9 are answered. A hit adds a reference for the caller; a miss
    // sets the pointer to null.
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirect3D9)) {
        AddRef();
        *object = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Direct3D::Release()
{
    // Works as Device::Release does: a count of 0 stays 0, and the step from 1 to 0 deletes the
    // object. Each device holds a reference, so this object outlives the devices it made.
    ULONG expected = references_.load();
    do {
        if (expected == 0) return 0;
    } while (!references_.compare_exchange_weak(expected, expected - 1));
    if (expected == 1) delete this;
    return expected - 1;
}

HRESULT STDMETHODCALLTYPE Direct3D::RegisterSoftwareDevice(void*) { return D3DERR_NOTAVAILABLE; }

HRESULT STDMETHODCALLTYPE Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    CountCall(Call::GetAdapterIdentifier);
    if (adapter != 0 || identifier == nullptr) return D3DERR_INVALIDCALL;
    // Clears the fields not set below, so no old bytes of the caller's structure are left in them.
    std::memset(identifier, 0, sizeof *identifier);
    const gl::Capabilities* caps = ProbedCapabilities();
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "vqplatform-opengl");
    // Shows the GL renderer's name when the probe worked and a plain "OpenGL" otherwise, so this
    // call succeeds even without capabilities. snprintf cuts a long name to the field and ends it
    // with a zero.
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s", caps != nullptr ? caps->renderer.c_str() : "OpenGL");
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "%s", "\\\\.\\DISPLAY1");
    identifier->DriverVersion.QuadPart = 0x0009000000000000LL;
    identifier->DeviceIdentifier = {0x5644a9ff, 0x0d1f, 0x4c3b, {0x9a, 0x2e, 0x71, 0x56, 0x44, 0x33, 0x44, 0x39}};
    return D3D_OK;
}

UINT STDMETHODCALLTYPE Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter != 0) return 0;
    // The list is built anew on each call, here and in EnumAdapterModes. If the displays change
    // between the two, an index below this count can be out of range there.
    return static_cast<UINT>(ModesOf(format).size());
}

HRESULT STDMETHODCALLTYPE Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    if (adapter != 0 || displayMode == nullptr) return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE> modes = ModesOf(format);
    // An empty list means the format has no modes and gives NOTAVAILABLE; an index past the end of
    // a list that has some gives INVALIDCALL. Callers that count up until a failure stop on
    // either.
    if (modes.empty()) return D3DERR_NOTAVAILABLE;
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = DesktopMode();
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL windowed)
{
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!AdapterFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format means "the desktop's" and makes sense only in a window, the
    // same rule CheckParameters applies.
    if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    const FormatInfo* format = FindFormat(backBufferFormat);
    const gl::Capabilities* caps = ProbedCapabilities();
    if (format == nullptr || caps == nullptr || !RenderTargetOffered(*caps, *format)) return D3DERR_NOTAVAILABLE;
    // BitsOf knows only display formats, so the two with alpha are named here. Other render
    // targets, such as the floating-point ones, pass the test above but cannot be a back buffer.
    // The accepted set is the one BackBufferFormat lists.
    if (BitsOf(backBufferFormat) == 0 && backBufferFormat != D3DFMT_A8R8G8B8 && backBufferFormat != D3DFMT_A1R5G5B5) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Goes from the general to the particular: adapter and format first, then usages that no resource
// type supports, then the rules of each type. Bad arguments give INVALIDCALL; a combination that
// is merely not offered gives NOTAVAILABLE, on which applications try the next format.
HRESULT STDMETHODCALLTYPE Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    CountCall(Call::CheckDeviceFormat);
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!AdapterFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const gl::Capabilities* caps = ProbedCapabilities();
    const FormatInfo* format = FindFormat(checkFormat);
    if (caps == nullptr || format == nullptr || !FormatOffered(*caps, *format)) return D3DERR_NOTAVAILABLE;
    // One of these bits is enough to refuse, whatever else the usage holds. An application that
    // asks about sRGB reading is told no even for a format that is fine without it.
    if (usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_DMAP)) return D3DERR_NOTAVAILABLE;
    // Reading textures in a vertex shader needs shader model 3.0 and one of the two 32-bit
    // floating-point formats.
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && !(PipelineShaderModel() >= 0x300 && (checkFormat == D3DFMT_R32F || checkFormat == D3DFMT_A32B32G32R32F)))
        return D3DERR_NOTAVAILABLE;
    const bool depth = format->layout == Layout::Depth;
    switch (resourceType) {
    case D3DRTYPE_SURFACE:
        // Depth is tested before the render target bit, so a usage with both is judged as a depth
        // surface.
        if (usage & D3DUSAGE_DEPTHSTENCIL) return depth ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET) return RenderTargetOffered(*caps, *format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return depth ? D3DERR_NOTAVAILABLE : D3D_OK;  // off-screen plain surfaces of every other format
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
        // Depth formats are offered as 2D textures but not as cubes. This returns before the
        // texture flag is looked at, so that flag does not decide for a depth texture.
        if (usage & D3DUSAGE_DEPTHSTENCIL) return depth && resourceType == D3DRTYPE_TEXTURE ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (!format->texture) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) && !RenderTargetOffered(*caps, *format)) return D3DERR_NOTAVAILABLE;
        // D3DOK_NOAUTOGEN is a success code: the texture can be made, but its mip levels will not
        // be generated. Callers that test only for failure go on with the format.
        if ((usage & D3DUSAGE_AUTOGENMIPMAP) && format->layout == Layout::Block) return D3DOK_NOAUTOGEN;
        return D3D_OK;
    case D3DRTYPE_VOLUMETEXTURE:
        // Volumes can only be sampled. The layout test below also keeps block-compressed and depth
        // formats out of them.
        if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_NOTAVAILABLE;
        return format->texture && format->layout == Layout::Plain ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

// Says how many quality values a multisample type has, 0 meaning that it is not offered. Valid
// qualities run from 0 to one less than the result. A numbered type has one level at most;
// NONMASKABLE has one for each sample count GL offers.
DWORD QualityLevelsOf(const gl::Capabilities& caps, const FormatInfo& format, D3DMULTISAMPLE_TYPE type)
{
    if (type == D3DMULTISAMPLE_NONE) return 1;
    // The format's pixel value is the index into sampleCounts, so an unknown one must be turned
    // away before the lookup.
    if ((!format.renderTarget && format.layout != Layout::Depth) || format.pixel == gl::PixelFormat::Unknown) return 0;
    const uint64_t offered = caps.sampleCounts[static_cast<size_t>(format.pixel)];
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        DWORD levels = 0;
        // Counting starts at 2, since one sample is no multisampling. If GL offers 2, 4 and 8,
        // NONMASKABLE has three levels.
        for (uint32_t count = 2; count <= gl::kMaxSampleCount; ++count)
            levels += gl::OffersSampleCount(offered, count) ? 1 : 0;
        return levels;
    }
    const auto count = static_cast<uint32_t>(type);
    // The numbered types have their sample count as their value, so type 4 asks for exactly 4
    // samples and gets no nearest match.
    return count >= 2 && count <= 16 && gl::OffersSampleCount(offered, count) ? 1 : 0;
}

// Turns a type and quality into the number of samples to allocate, with 0 for a pair that is not
// offered and 1 for no multisampling. CheckParameters uses the 0 to refuse a device.
UINT SampleCountOf(const gl::Capabilities& caps, const FormatInfo& format, D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    // This bound also makes sure that the search below finds a count: the quality is less than the
    // number of counts on offer.
    if (quality >= QualityLevelsOf(caps, format, type)) return 0;
    if (type == D3DMULTISAMPLE_NONE) return 1;
    if (type != D3DMULTISAMPLE_NONMASKABLE) return static_cast<UINT>(type);
    const uint64_t offered = caps.sampleCounts[static_cast<size_t>(format.pixel)];
    // Walks the offered counts upwards and uses the quality as a countdown. With 2, 4 and 8
    // offered and quality 1, count 2 lowers it to 0 and count 4 is returned. The && order matters:
    // counts that are not offered must not lower it. It must visit the same counts as
    // QualityLevelsOf.
    for (uint32_t count = 2; count <= gl::kMaxSampleCount; ++count)
        if (gl::OffersSampleCount(offered, count) && quality-- == 0) return count;
    return 0;
}

HRESULT STDMETHODCALLTYPE Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels)
{
    CountCall(Call::CheckDeviceMultiSampleType);
    // Set before the checks, so every failure leaves 0 levels. The pointer is optional, for
    // callers that want only the yes or no.
    if (qualityLevels != nullptr) *qualityLevels = 0;
    // The cast to unsigned makes one comparison enough: a negative type becomes a large number and
    // is refused with those above 16.
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL || static_cast<uint32_t>(type) > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    const FormatInfo* format = FindFormat(surfaceFormat);
    const gl::Capabilities* caps = ProbedCapabilities();
    if (format == nullptr || caps == nullptr) return D3DERR_NOTAVAILABLE;
    // The counts GL offers for the format as a target, one quality level each.
    const DWORD levels = QualityLevelsOf(*caps, *format, type);
    if (levels == 0) return D3DERR_NOTAVAILABLE;
    if (qualityLevels != nullptr) *qualityLevels = levels;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    CountCall(Call::CheckDepthStencilMatch);
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!AdapterFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const FormatInfo* target = FindFormat(renderTargetFormat);
    const FormatInfo* depth = FindFormat(depthStencilFormat);
    // Any render target goes with any depth format; colour and depth sizes need not match. The
    // target is judged by the table alone, without asking the driver.
    if (target == nullptr || depth == nullptr || !target->renderTarget || depth->layout != Layout::Depth) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat, D3DFORMAT targetFormat)
{
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    const FormatInfo* source = FindFormat(sourceFormat);
    const FormatInfo* target = FindFormat(targetFormat);
    // The source must be a plain colour format, because depth and block-compressed data are not
    // converted. The target has to be one that can be rendered to.
    if (source == nullptr || target == nullptr || source->layout == Layout::Depth || source->layout == Layout::Block || !target->renderTarget)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT STDMETHODCALLTYPE Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps)
{
    CountCall(Call::GetDeviceCaps);
    if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const gl::Capabilities* gl = ProbedCapabilities();
    // Without a successful probe there are no limits to report, so the call fails and the caller's
    // structure stays untouched.
    if (gl == nullptr) return D3DERR_NOTAVAILABLE;
    FillCaps(*gl, *caps);
    return D3D_OK;
}

HMONITOR STDMETHODCALLTYPE Direct3D::GetAdapterMonitor(UINT adapter)
{
    if (adapter != 0) return nullptr;
    // The origin always lies on the primary monitor, the one adapter 0 stands for.
    const POINT origin{0, 0};
    return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// CreateDevice is with the device (D3D9Device.cpp).

} // namespace platform::d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    platform::d3d9::CountCall(platform::d3d9::Call::Direct3DCreate9);
    // An application built against another SDK version gets null, the only way this function can
    // report an error.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    // The object goes to the caller without a further AddRef; the caller's Release ends it once no
    // device holds it.
    return new platform::d3d9::Direct3D();
}

namespace platform {

const PlatformModule& D3D9Module()
{
    // Both tables are static, so they are built on the first call and last until the program ends,
    // and the returned reference stays valid. A new export of d3d9.dll is added as a row here.
    static const ModuleExport exports[] = {
        {"Direct3DCreate9", Export(&Direct3DCreate9)},
    };
    static const PlatformModule module = ModuleTable("d3d9.dll", exports);
    return module;
}

} // namespace platform
