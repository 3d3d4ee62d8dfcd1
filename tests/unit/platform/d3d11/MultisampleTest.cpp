// Multisampling: the quality levels GL offers, multisampled textures and their views, a
// multisampled target read as a plain texture (resolved) or sample by sample (texelFetch), and a
// swap chain drawn multisampled and resolved when it presents (SwapChainTest.cpp).
#include <cstdlib>

#include "D3D11TestSupport.h"

namespace d3d11test {
namespace {

// Draws a slanted triangle into textures of one or four samples, copies them through a pixel
// shader onto a plain target and judges the bytes read back there. DrawTriangle makes the picture
// and leaves its viewport set; Copied then draws with that viewport, so it has to come second.
// Multisampled and View create the textures and views, and Intermediate tells hard edges from
// blended ones by counting grey pixels. A first test needs no triangle: it checks which sample
// counts, texture descriptions, view dimensions and copies the device accepts.
constexpr UINT kSize = 32;

// Pixels strictly between black and white in the red channel of an R8G8B8A8 read-back.
int Intermediate(const std::vector<uint8_t>& bytes)
{
    // The step of 4 visits only the red byte of each texel. A white edge over black covered by two
    // of four samples lands near 128 and counts, while 0 and 255 do not.
    int count = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) count += bytes[i] != 0 && bytes[i] != 255 ? 1 : 0;
    return count;
}

// The whole of texture 0 over the whole target, a texel per pixel.
std::vector<TexturedVertex> WholeQuad()
{
    // The corners run top left, top right, bottom left, bottom right, the order a triangle strip
    // needs. Position takes four floats and the texture coordinate two, matching the layout in
    // Copied. With v = 0 at y = 1, pixel centre 0.5/32 falls on the centre of texel 0.
    return {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
}

// A multisampled texture read sample by sample: the average of its four samples.
const char* kFetchPixelSource = R"(#version 330 core
uniform sampler2DMS Texture0;
out vec4 Target0;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);  // targets and textures alike keep row 0 on top
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texelFetch(Texture0, at, i);
    Target0 = sum / 4.0;
}
)";

class D3D11MultisampleTest : public D3D11Fixture {
protected:
    // Makes a kSize square texture with one mip level, one array slice and quality 0. The bind
    // flags are a parameter because a depth format needs the depth-stencil flag in place of the
    // render-target one. A refusal is reported with the count, and the test then carries on.
    ID3D11Texture2D* Multisampled(UINT count, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                  UINT bind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)
    {
        D3D11_TEXTURE2D_DESC desc{kSize, kSize, 1, 1, format, {count, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK) << count;
        return Keep(texture);
    }

    ID3D11ShaderResourceView* View(ID3D11Texture2D* texture)
    {
        ID3D11ShaderResourceView* view = nullptr;
        // A null description makes the view take its format and dimension from the texture, so the
        // same call serves one sample and four.
        EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        return Keep(view);
    }

    // Draws the slanted triangle into a target of `count` samples with its own depth buffer, and
    // returns the target.
    ID3D11Texture2D* DrawTriangle(UINT count)
    {
        ID3D11Texture2D* target = Multisampled(count);
        // Depth and colour targets bound together must have the same sample count, hence the
        // shared `count`.
        ID3D11Texture2D* depth = Multisampled(count, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
        ID3D11RenderTargetView* rtv = Target(target);
        ID3D11DepthStencilView* dsv = nullptr;
        EXPECT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
        Keep(dsv);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(rtv, black);
        // Depth starts at the far value 1.0, so that under the default less-than test the
        // triangle's fragments are not hidden by old contents.
        context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
        context->OMSetRenderTargets(1, &rtv, dsv);
        Viewport(kSize, kSize);
        UseColorPipeline();
        DrawVertices(SlantedTriangle(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        return target;
    }

    // Draws texture `source` through a pixel shader over a plain target and reads that back.
    std::vector<uint8_t> Copied(ID3D11Texture2D* source, const std::vector<uint8_t>& pixelShader)
    {
        ID3D11Texture2D* plain = Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        ID3D11RenderTargetView* rtv = Target(plain);
        // Replaces the bindings DrawTriangle left, depth included. The source thereby stops being
        // an output before it is bound as a shader input below; a texture cannot be both at once.
        context->OMSetRenderTargets(1, &rtv, nullptr);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        UsePipeline(VertexContainer(kTextureVertexSource, {Input("POSITION"), Input("TEXCOORD", 0, 2)}), pixelShader,
                    elements, 2);
        ID3D11ShaderResourceView* view = View(source);
        context->PSSetShaderResources(0, 1, &view);
        DrawVertices(WholeQuad(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // Slot 0 is emptied before returning, so that a caller can write to the source again
        // without it still being bound for reading.
        ID3D11ShaderResourceView* none = nullptr;
        context->PSSetShaderResources(0, 1, &none);
        return ReadBack(plain);
    }
};

TEST_F(D3D11MultisampleTest, QualityLevelsFollowWhatGlOffersAndHostileDescriptionsAreRefused)
{
    UINT levels = 7;
    // Expected answers for each format and count. A count within 1 to 32 that cannot be used still
    // succeeds, with 0 levels, as 3 samples or a block-compressed format do; counts of 0 or above
    // 32 are errors.
    struct Level {
        DXGI_FORMAT format;
        UINT count;
        HRESULT result;
        UINT levels;
    } table[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 1, S_OK, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, S_OK, 1},
        {DXGI_FORMAT_D16_UNORM, 4, S_OK, 1},
        {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, S_OK, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 3, S_OK, 0},
        {DXGI_FORMAT_BC1_UNORM, 4, S_OK, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 0, E_INVALIDARG, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 33, E_INVALIDARG, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 0xFFFFFFFFu, E_INVALIDARG, 0},
    };
    for (const Level& l : table) {
        // 7 is an answer no row expects, so a call that leaves the output unwritten fails the
        // check, including in the rows that return an error and expect 0.
        levels = 7;
        EXPECT_EQ(device->CheckMultisampleQualityLevels(l.format, l.count, &levels), l.result)
            << l.format << " x" << l.count;
        EXPECT_EQ(levels, l.levels) << l.format << " x" << l.count;
    }
    // Taken before the refused creations and compared after them, so a texture object left behind
    // by a failed call shows up as a difference.
    const long before = D3D11Test::LiveObjects("Texture2D");
    const D3D11_TEXTURE2D_DESC good{kSize,
                                    kSize,
                                    1,
                                    1,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    {4, 0},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                    0,
                                    0};
    const uint32_t texels[kSize * kSize] = {};
    const D3D11_SUBRESOURCE_DATA init{texels, kSize * 4, 0};
    // Each entry alters a copy of `good`, which is acceptable as it stands, so the refusal comes
    // from the named change. The lambdas capture nothing and therefore convert to plain function
    // pointers.
    struct Bad {
        const char* name;
        void (*change)(D3D11_TEXTURE2D_DESC&);
        bool withData;
    } bad[] = {
        {"count 3", [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 3; }, false},
        {"count 64", [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Count = 64; }, false},
        {"quality 1", [](D3D11_TEXTURE2D_DESC& d) { d.SampleDesc.Quality = 1; }, false},
        {"quality 1 at count 1",
         [](D3D11_TEXTURE2D_DESC& d) {
             // A count with one quality level accepts only quality 0, and that holds for a single
             // sample too.
             d.SampleDesc = {1, 1};
         },
         false},
        {"mip chain", [](D3D11_TEXTURE2D_DESC& d) { d.MipLevels = 0; }, false},
        {"array", [](D3D11_TEXTURE2D_DESC& d) { d.ArraySize = 2; }, false},
        {"staging",
         [](D3D11_TEXTURE2D_DESC& d) {
             // A staging texture may have no bind flags and needs CPU access, so all three fields
             // change together; the four samples are then what is left to refuse.
             d.Usage = D3D11_USAGE_STAGING, d.BindFlags = 0, d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
         },
         false},
        {"not a target", [](D3D11_TEXTURE2D_DESC& d) { d.BindFlags = D3D11_BIND_SHADER_RESOURCE; }, false},
        {"initial data", [](D3D11_TEXTURE2D_DESC&) {}, true},
        {"compressed", [](D3D11_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_BC1_UNORM; }, false},
    };
    for (const Bad& b : bad) {
        D3D11_TEXTURE2D_DESC desc = good;
        b.change(desc);
        // A non-null starting value, never dereferenced, lets the check below prove that the
        // failed call itself wrote null.
        ID3D11Texture2D* t = reinterpret_cast<ID3D11Texture2D*>(1);
        EXPECT_EQ(device->CreateTexture2D(&desc, b.withData ? &init : nullptr, &t), E_INVALIDARG) << b.name;
        EXPECT_EQ(t, nullptr) << b.name;
    }
    EXPECT_EQ(D3D11Test::LiveObjects("Texture2D"), before);
    // Views of a multisampled texture are TEXTURE2DMS ones; a plain texture has none.
    ID3D11Texture2D* ms = Multisampled(4);
    ID3D11Texture2D* plain =
        Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Only the TEXTURE2D dimension reads this field; the multisampled dimension used further down
    // has no mip range.
    srv.Texture2D.MipLevels = 1;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(ms, &srv, &view), E_INVALIDARG);
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    EXPECT_EQ(device->CreateShaderResourceView(plain, &srv, &view), E_INVALIDARG);
    ASSERT_EQ(device->CreateShaderResourceView(ms, &srv, &view), S_OK);
    Keep(view);
    D3D11_RENDER_TARGET_VIEW_DESC rtv{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, {}};
    ID3D11RenderTargetView* target = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(ms, &rtv, &target), E_INVALIDARG);
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    EXPECT_EQ(device->CreateRenderTargetView(plain, &rtv, &target), E_INVALIDARG);
    ASSERT_EQ(device->CreateRenderTargetView(ms, &rtv, &target), S_OK);
    Keep(target);
    D3D11_RENDER_TARGET_VIEW_DESC made{};
    target->GetDesc(&made);
    EXPECT_EQ(made.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
    // Copies only between textures of one sample count; nothing changes otherwise.
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(target, white);
    ID3D11RenderTargetView* plainTarget = Target(plain);
    // Alpha is 0 as well, so an untouched texel reads as 0 in all four bytes, whereas a copy from
    // the white texture would have made it 0xFFFFFFFF.
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(plainTarget, black);
    context->CopyResource(plain, ms);
    EXPECT_EQ(Texel(ReadBack(plain), kSize, 3, 3), 0u);
}

TEST_F(D3D11MultisampleTest, EdgesDrawnWithFourSamplesReadBackResolvedWithIntermediateCoverage)
{
    // One sample: hard edges. Four: coverage between the two colours along both slanted edges.
    for (UINT count : {1u, 4u}) {
        ID3D11Texture2D* target = DrawTriangle(count);
        const std::vector<uint8_t> resolved = Copied(target, PixelContainer(kTexturePixelSource, 1));
        ASSERT_EQ(resolved.size(), size_t{kSize} * kSize * 4);
        if (count == 1) {
            // With one sample a pixel is either covered or not, so no grey can appear.
            EXPECT_EQ(Intermediate(resolved), 0);
        } else {
            EXPECT_GE(Intermediate(resolved), 20) << "anti-aliased edges";
        }
        // The inside of the triangle is white, a far corner black.
        EXPECT_EQ(resolved[(16 * kSize + 14) * 4], 255);
        // The index is (y * width + x) * 4: here x = 30, y = 1, so (32 + 30) * 4 = 248, the red
        // byte of a pixel near the top right corner.
        EXPECT_EQ(resolved[(1 * kSize + 30) * 4], 0);
        context->ClearState();
    }
}

TEST_F(D3D11MultisampleTest, SamplesFetchedOneByOneAverageToTheResolvedPicture)
{
    ID3D11Texture2D* target = DrawTriangle(4);
    const std::vector<uint8_t> resolved = Copied(target, PixelContainer(kTexturePixelSource, 1));
    ShaderContainer fetch;
    fetch.stage = ShaderStage::Pixel;
    fetch.textureSlots = 1;
    // The slot has to be declared multisampled to match the sampler2DMS in the source, so the
    // container is filled in by hand here.
    fetch.textureKinds[0] = TextureKind::Texture2DMS;
    fetch.targets = 1;
    fetch.source = kFetchPixelSource;
    const std::vector<uint8_t> fetched = Copied(target, platform::d3d11::WriteShaderContainer(fetch));
    ASSERT_EQ(fetched.size(), resolved.size());
    int differing = 0;
    // A difference of 1 is allowed because the two averages may round differently: one white
    // sample in four gives 63.75, stored as 63 or 64. All four channels are compared.
    for (size_t i = 0; i < fetched.size(); ++i) differing += std::abs(int(fetched[i]) - int(resolved[i])) > 1 ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // Two blank pictures would also agree, so this makes sure that blended edges were really there
    // to compare.
    EXPECT_GE(Intermediate(fetched), 20);
    // Drawn into again, the texture reads back the new picture, not the earlier resolve.
    ID3D11RenderTargetView* rtv = Target(target);
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(rtv, white);
    const std::vector<uint8_t> again = Copied(target, PixelContainer(kTexturePixelSource, 1));
    // This is the corner pixel that lies outside the triangle, so 255 can only come from the clear
    // just made.
    EXPECT_EQ(again[(1 * kSize + 30) * 4], 255);
}

}  // namespace
}  // namespace d3d11test
