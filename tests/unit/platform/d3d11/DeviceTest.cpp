// Device creation, feature levels, format support and the refusal of bad descriptions.
#include <epoxy/gl.h>

#include "D3D11TestSupport.h"

namespace d3d11test {
namespace {

class D3D11DeviceTest : public D3D11Fixture {};

// Runs the same level list with and without a cap, then tries the list, count and driver type
// combinations that must fail.
TEST_F(D3D11DeviceTest, CreatesTheHighestListedLevelTheContextMeetsAndNeverEleven1)
{
    // Listed from highest to lowest, since the first level that can be met is taken.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    struct Case {
        // A limit of 0 means no cap. With the cap at 10_1 the expected result is 10_0, because
        // 10_1 itself is not in the list.
        D3D_FEATURE_LEVEL limit;
        D3D_FEATURE_LEVEL expected;
    } cases[] = {{static_cast<D3D_FEATURE_LEVEL>(0), D3D_FEATURE_LEVEL_11_0}, {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0}};
    for (const Case& c : cases) {
        D3D11Test::SetMaxFeatureLevel(c.limit);
        ID3D11Device* d = nullptr;
        ID3D11DeviceContext* ctx = nullptr;
        D3D_FEATURE_LEVEL got{};
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 3, D3D11_SDK_VERSION, &d, &got, &ctx), S_OK);
        EXPECT_EQ(got, c.expected);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetFeatureLevel(), c.expected);
        ctx->Release();
        // The context goes first; a count of 0 then shows that nothing else still holds the
        // device.
        EXPECT_EQ(d->Release(), 0u);
    }
    // The last case left the cap at 10_1. Lifting it makes sure the next failure comes from asking
    // for 11_1 alone.
    D3D11Test::SetMaxFeatureLevel(static_cast<D3D_FEATURE_LEVEL>(0));
    const D3D_FEATURE_LEVEL only111[] = {D3D_FEATURE_LEVEL_11_1};
    ID3D11Device* d = nullptr;
    EXPECT_TRUE(FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, only111, 1, D3D11_SDK_VERSION, &d, nullptr, nullptr)));
    EXPECT_EQ(d, nullptr);
    // A list with count 0 is an error, unlike the null list with count 0 that SetUp passes.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 0, D3D11_SDK_VERSION, &d, nullptr, nullptr), E_INVALIDARG);
    // An adapter asks for driver type UNKNOWN.
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter* second = nullptr;
    // Exactly one adapter is listed, so index 1 is already past the end.
    EXPECT_EQ(factory->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    // An explicit adapter together with the HARDWARE type is contradictory and refused; the same
    // adapter with UNKNOWN succeeds on the next line.
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &d, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, D3D11_SDK_VERSION, &d, nullptr, nullptr), S_OK);
    DXGI_ADAPTER_DESC desc{};
    EXPECT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_NE(desc.Description[0], 0);
    SafeRelease(d);
    adapter->Release();
    factory->Release();
}

TEST_F(D3D11DeviceTest, IsAlsoTheDxgiDevice)
{
    // QueryInterface adds a reference of its own, which is released at the end while the fixture
    // keeps its device.
    IDXGIDevice1* dxgi = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi)), S_OK);
    // 1 differs from the DXGI default of 3, so reading it back shows that the value was stored.
    EXPECT_EQ(dxgi->SetMaximumFrameLatency(1), S_OK);
    UINT latency = 0;
    EXPECT_EQ(dxgi->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 1u);
    dxgi->Release();
}

// Checks the least support each format must report, then switches format groups off one at a time
// and expects both the query and the texture creation to fail, and last asks about an unknown
// format and about sample counts.
TEST_F(D3D11DeviceTest, ReportsFormatSupportAndFailsWhatItCannotHonour)
{
    const UINT tex = D3D11_FORMAT_SUPPORT_TEXTURE2D, rt = D3D11_FORMAT_SUPPORT_RENDER_TARGET, ds = D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    struct Case {
        DXGI_FORMAT format;
        UINT bits;
    } cases[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, tex | rt}, {DXGI_FORMAT_B8G8R8X8_UNORM, tex | rt}, {DXGI_FORMAT_B5G6R5_UNORM, tex | rt},
                 {DXGI_FORMAT_R16G16B16A16_UNORM, tex | rt}, {DXGI_FORMAT_R16G16B16A16_FLOAT, tex | rt}, {DXGI_FORMAT_R32G32B32A32_FLOAT, tex | rt},
                 {DXGI_FORMAT_R8_UNORM, tex | rt}, {DXGI_FORMAT_R8G8_UNORM, tex | rt}, {DXGI_FORMAT_R16_UNORM, tex | rt},
                 {DXGI_FORMAT_R16G16_UNORM, tex | rt}, {DXGI_FORMAT_R16_FLOAT, tex | rt}, {DXGI_FORMAT_R16G16_FLOAT, tex | rt},
                 {DXGI_FORMAT_R32_FLOAT, tex | rt}, {DXGI_FORMAT_R32G32_FLOAT, tex | rt}, {DXGI_FORMAT_BC1_UNORM, tex},
                 {DXGI_FORMAT_BC2_UNORM, tex}, {DXGI_FORMAT_BC3_UNORM, tex}, {DXGI_FORMAT_D16_UNORM, ds},
                 {DXGI_FORMAT_D24_UNORM_S8_UINT, ds}, {DXGI_FORMAT_D32_FLOAT, ds}, {DXGI_FORMAT_R24G8_TYPELESS, tex},
                 {DXGI_FORMAT_R32_TYPELESS, tex}};
    for (const Case& c : cases) {
        UINT bits = 0;
        EXPECT_EQ(device->CheckFormatSupport(c.format, &bits), S_OK) << c.format;
        // Only the required bits are compared, so extra support passes. The block-compressed
        // formats need just the texture bit, the colour formats the render target bit as well.
        EXPECT_EQ(bits & c.bits, c.bits) << c.format;
    }
    // One group may govern several formats: D24S8 also covers the typeless R24G8, and
    // BlockCompressed is tried with BC1 and BC3.
    struct Off {
        D3D11Test::FormatGroup group;
        DXGI_FORMAT format;
    } offs[] = {{D3D11Test::FormatGroup::B5G6R5, DXGI_FORMAT_B5G6R5_UNORM},
                {D3D11Test::FormatGroup::BlockCompressed, DXGI_FORMAT_BC1_UNORM},
                {D3D11Test::FormatGroup::BlockCompressed, DXGI_FORMAT_BC3_UNORM},
                {D3D11Test::FormatGroup::D24S8, DXGI_FORMAT_D24_UNORM_S8_UINT},
                {D3D11Test::FormatGroup::D24S8, DXGI_FORMAT_R24G8_TYPELESS}};
    for (const Off& o : offs) {
        D3D11Test::SetFormatSupported(o.group, false);
        // Starts at a nonzero value so that the 0 expected below proves the failing call wrote it.
        UINT bits = 123;
        EXPECT_TRUE(FAILED(device->CheckFormatSupport(o.format, &bits))) << o.format;
        EXPECT_EQ(bits, 0u);
        D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, o.format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        // Depth formats are asked for with a depth binding, so the refusal comes from the
        // switched-off group and not from an unsuitable bind flag.
        if (o.group == D3D11Test::FormatGroup::D24S8) desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &t), E_INVALIDARG);
        // Switched on again before the next pass, so each failure is due to its own group only.
        D3D11Test::SetFormatSupported(o.group, true);
    }
    UINT bits = 0;
    EXPECT_TRUE(FAILED(device->CheckFormatSupport(static_cast<DXGI_FORMAT>(200), &bits)));
    UINT levels = 7;
    // No GL offers 3 samples.
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels), S_OK);
    // An unsupported sample count is not an error: the call succeeds and reports 0 quality levels,
    // overwriting the 7.
    EXPECT_EQ(levels, 0u);
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
    EXPECT_EQ(levels, 1u);
}

// Each bad description breaks a valid one. Apart from the error code, the test checks that
// out-pointers are cleared, that the number of live objects is unchanged and that GL has recorded
// no error.
TEST_F(D3D11DeviceTest, RefusesBadDescriptionsWithoutCreatingAnything)
{
    // Taken before the first attempt and compared at the end, after the one buffer that does get
    // created has been released.
    const long before = D3D11Test::LiveObjects("Texture2D") + D3D11Test::LiveObjects("Buffer");
    auto texture = [&](D3D11_TEXTURE2D_DESC desc) {
        // A made-up non-null pointer, never dereferenced: finding null afterwards shows that the
        // failed call cleared it.
        ID3D11Texture2D* t = reinterpret_cast<ID3D11Texture2D*>(1);
        const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &t);
        EXPECT_EQ(t, nullptr);
        return hr;
    };
    // The valid starting point. It is copied back into d before each case, so that no earlier
    // change can cause a later refusal.
    const D3D11_TEXTURE2D_DESC good{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_TEXTURE2D_DESC d = good;
    // One more than 16384, the largest 2D texture side in Direct3D 11.
    d.Width = 16385;
    EXPECT_EQ(texture(d), E_INVALIDARG);
    d = good;
    d.Width = 0;
    EXPECT_EQ(texture(d), E_INVALIDARG);
    d = good;
    // A 16 x 16 texture has five levels (16, 8, 4, 2, 1), so six are too many.
    d.MipLevels = 6;
    EXPECT_EQ(texture(d), E_INVALIDARG);
    d = good;
    // Four samples on a texture that is bound only as a shader resource.
    d.SampleDesc.Count = 4;
    EXPECT_EQ(texture(d), E_INVALIDARG);
    d = good;
    d.Usage = D3D11_USAGE_STAGING;
    EXPECT_EQ(texture(d), E_INVALIDARG);  // staging needs CPU access and no bind flags
    d = good;
    d.Format = DXGI_FORMAT_BC1_UNORM;
    // BC1 stores blocks of 4 x 4 texels, and 6 is not a multiple of 4.
    d.Width = 6;
    EXPECT_EQ(texture(d), E_INVALIDARG);
    d = good;
    d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    EXPECT_EQ(texture(d), E_INVALIDARG);  // a cube has six slices
    EXPECT_EQ(device->CreateTexture2D(nullptr, nullptr, nullptr), E_INVALIDARG);
    // A valid description with no out-pointer only validates.
    EXPECT_EQ(device->CreateTexture2D(&good, nullptr, nullptr), S_FALSE);
    D3D11_BUFFER_DESC b{20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &buffer), E_INVALIDARG);  // not a multiple of 16
    // This is a multiple of 16, so it passes the rule tested before and has to be refused for its
    // size.
    b.ByteWidth = 0xFFFFFFF0u;
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &buffer), E_INVALIDARG);
    b = {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &buffer), E_INVALIDARG);  // immutable needs data
    // Affects a single creation: the valid description below first fails with E_OUTOFMEMORY, and
    // the identical call after it succeeds.
    D3D11Test::FailNextCreation();
    b.Usage = D3D11_USAGE_DEFAULT;
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &buffer), E_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &buffer), S_OK);
    SafeRelease(buffer);
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D") + D3D11Test::LiveObjects("Buffer"), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // no stray GL error either
}

// Each kind of state object is tried with values outside its enumerations, as a zeroed or
// half-filled description would contain. The rasterizer and sampler parts first show that a valid
// description is accepted.
TEST_F(D3D11DeviceTest, StateObjectsRefuseZeroAndUnknownEnumerations)
{
    D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* raster = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&r, &raster), S_OK);
    SafeRelease(raster);
    // The cull modes start at 1, so a zeroed field is not a valid mode.
    r.CullMode = static_cast<D3D11_CULL_MODE>(0);
    EXPECT_EQ(device->CreateRasterizerState(&r, &raster), E_INVALIDARG);
    EXPECT_EQ(raster, nullptr);
    r.CullMode = D3D11_CULL_NONE;
    // The fill modes are 2 and 3. The cull mode was made valid again just before, which leaves
    // this as the only bad field.
    r.FillMode = static_cast<D3D11_FILL_MODE>(1);
    EXPECT_EQ(device->CreateRasterizerState(&r, &raster), E_INVALIDARG);

    D3D11_SAMPLER_DESC s{D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                         0, 1, D3D11_COMPARISON_ALWAYS, {0, 0, 0, 0}, -D3D11_FLOAT32_MAX, D3D11_FLOAT32_MAX};
    const D3D11_FILTER filters[] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR, D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
                                    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR, D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
                                    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_FILTER_ANISOTROPIC,
                                    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT, D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
                                    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT, D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
                                    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT, D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
                                    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
                                    D3D11_FILTER_COMPARISON_ANISOTROPIC};
    // Creates all 18 filters with each of the 5 address modes, 90 samplers in total. Only AddressU
    // varies; V and W stay clamped.
    for (D3D11_FILTER f : filters)
        for (int address = 1; address <= 5; ++address) {
            s.Filter = f;
            s.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(address);
            // 16 is the highest anisotropy allowed; 17 is refused further down, even with a point
            // filter.
            s.MaxAnisotropy = 16;
            ID3D11SamplerState* sampler = nullptr;
            EXPECT_EQ(device->CreateSamplerState(&s, &sampler), S_OK) << f << " " << address;
            SafeRelease(sampler);
        }
    ID3D11SamplerState* sampler = nullptr;
    s.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
    EXPECT_EQ(device->CreateSamplerState(&s, &sampler), E_INVALIDARG);
    s.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    // The filter value has its linear bits at 0x01, 0x04 and 0x10, so 0x02 names no filter.
    // AddressU was set back to a valid mode first.
    s.Filter = static_cast<D3D11_FILTER>(0x02);
    EXPECT_EQ(device->CreateSamplerState(&s, &sampler), E_INVALIDARG);
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.MaxAnisotropy = 17;
    EXPECT_EQ(device->CreateSamplerState(&s, &sampler), E_INVALIDARG);

    D3D11_DEPTH_STENCIL_DESC ds{};
    ID3D11DepthStencilState* depth = nullptr;
    EXPECT_EQ(device->CreateDepthStencilState(&ds, &depth), E_INVALIDARG);  // DepthFunc 0
    D3D11_BLEND_DESC blend{};
    ID3D11BlendState* blendState = nullptr;
    EXPECT_EQ(device->CreateBlendState(&blend, &blendState), E_INVALIDARG);  // SrcBlend 0
    // The other fields are valid, so the refusal can only come from the alpha source factor.
    blend.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
    EXPECT_EQ(device->CreateBlendState(&blend, &blendState), E_INVALIDARG);  // a colour factor for alpha
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Follows the reference counts through a chain: the context holds the view and the view holds the
// texture. The objects are not given to Keep, because the test releases its own references along
// the way.
TEST_F(D3D11DeviceTest, ReleaseReturnsTheNewCountAndViewsHoldTheirResource)
{
    ID3D11Texture2D* texture = nullptr;
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    EXPECT_EQ(texture->Release(), 1u);  // the view holds it
    context->PSSetShaderResources(0, 1, &view);
    EXPECT_EQ(view->Release(), 1u);  // the context holds the view
    // The test has no references left, yet the texture is still alive through the bound view.
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D"), 1);
    // Unbinding drops the last reference to the view, which in turn drops the last one to the
    // texture, so both counts fall to 0.
    context->ClearState();
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D"), 0);
    EXPECT_EQ(D3D11Test::LiveObjects("ShaderResourceView"), 0);
}

// Passes pointers the device must not accept: an object of another device, memory that was never
// an object, and an object already released.
TEST_F(D3D11DeviceTest, ForeignAndReleasedPointersAreRefused)
{
    ID3D11Texture2D* texture = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ID3D11Device* other = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &other, nullptr, nullptr), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(other->CreateShaderResourceView(texture, nullptr, &view), E_INVALIDARG);  // another device's texture
    // A virtual call through this zeroed memory would crash, so the pointer has to be recognised
    // as foreign without calling into it.
    uint64_t junk[8] = {};
    EXPECT_EQ(device->CreateShaderResourceView(reinterpret_cast<ID3D11Resource*>(junk), nullptr, &view), E_INVALIDARG);
    ID3D11Texture2D* gone = nullptr;
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &gone), S_OK);
    // This was the only reference, so the pointer dangles from here on; the next calls use it on
    // purpose.
    gone->Release();
    EXPECT_EQ(device->CreateShaderResourceView(gone, nullptr, &view), E_INVALIDARG);
    const uint8_t bytes[64] = {};
    // UpdateSubresource returns nothing, so the check is simply that the test goes on. The data
    // itself is well formed: 4 rows of 4 texels at 4 bytes, 16 bytes a row and 64 in all.
    context->UpdateSubresource(gone, 0, nullptr, bytes, 16, 0);  // nothing happens
    other->Release();
}

} // namespace
} // namespace d3d11test
