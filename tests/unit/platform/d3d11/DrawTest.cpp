// Drawing: where pixels land, blending, culling with no state bound, sampling through a view
// whose texture was released, indexed draws, and the render-target / shader-slot exclusion.
#include "D3D11TestSupport.h"

namespace d3d11test {
namespace {

// Draws small shapes into a 4x4 RGBA target and compares the bytes read back with exact texel
// values, or with a small tolerance where rounding plays a part. SetUp builds the target, binds it
// as the sole render target and selects a colour pipeline, so a test body can clear, draw and read
// back at once. The context is one state machine shared by the steps of a test: bindings last
// until replaced, so the order of clears, state changes and draws is part of what is checked.
// GoogleTest makes a new fixture object for each test and runs SetUp before its body. Other tests
// check return codes and reference counts rather than pixels.
class D3D11DrawTest : public D3D11Fixture {
protected:
    void SetUp() override
    {
        // Must come first, as the device and context used below are inherited. If there is still
        // no device afterwards, the early return leaves target and rtv null.
        D3D11Fixture::SetUp();
        if (device == nullptr) return;
        // The shader-resource flag is needed beside the render-target one because a later test
        // makes a view of this same texture for reading.
        target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        rtv = Target(target);
        // No depth view is bound here. Tests that need depth bind the target again together with a
        // depth view.
        context->OMSetRenderTargets(1, &rtv, nullptr);
        Viewport(4, 4);
        UseColorPipeline();
    }

    // The texture behind rtv; tests read it back to see what a draw or clear did.
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
};

// The quad is given by its pixel edges, 1,0 to 3,1, then the viewport size, then the colour.
// Pixels are hit by their centres: 1.5 and 2.5 lie between 1 and 3, while 0.5 and 3.5 do not, so
// the right and bottom edges are exclusive.
TEST_F(D3D11DrawTest, QuadOverPixelsOneToTwoHitsExactlyThose)
{
    // Alpha is 0 as well, so an untouched texel compares equal to plain 0.
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv, black);
    // Columns 1-2 of the top row only: row 0 is on top.
    DrawVertices(Quad(1, 0, 3, 1, 4, 4, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const std::vector<uint8_t> bytes = ReadBack(target);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(Texel(bytes, 4, x, y), (y == 0 && (x == 1 || x == 2)) ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

// Viewports reach 32767 across, beyond the side GL takes (its largest target's): pixels land where
// the whole viewport puts them, and the same shaders draw as given again under a small one.
TEST_F(D3D11DrawTest, ViewportsLongerThanATargetSidePlacePixelsAsGiven)
{
    const float black[4] = {0, 0, 0, 0};
    // The offsets still leave the whole target covered: -19990 + 20000 puts the right edge at 10,
    // past the target's 4 columns, and -30000 + 30004 puts the bottom edge exactly at 4.
    const D3D11_VIEWPORT viewports[] = {{0, 0, 20000, 4, 0, 1},
                                        {0, 0, 4, 20000, 0, 1},
                                        {-19990, 0, 20000, 4, 0, 1},
                                        {0, -30000, 4, 30004, 0, 1},
                                        {0, 0, 32767, 32767, 0, 1}};
    // Taking the viewport's corner from the pixel edges gives positions inside the viewport. With
    // TopLeftX -19990, target columns 1 to 3 become 19991 to 19993 of 20000, so a small error in
    // scale or offset moves the quad off its pixels.
    for (const D3D11_VIEWPORT& v : viewports) {
        context->RSSetViewports(1, &v);
        // Every pass expects the same two pixels, so without this clear a draw that landed nowhere
        // would pass on the previous pass's result.
        context->ClearRenderTargetView(rtv, black);
        // Target pixels 1-2 of row 1, in the viewport's own terms.
        DrawVertices(Quad(1 - v.TopLeftX, 1 - v.TopLeftY, 3 - v.TopLeftX, 2 - v.TopLeftY, v.Width, v.Height, 1, 1, 1, 1),
                     D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        const std::vector<uint8_t> bytes = ReadBack(target);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                EXPECT_EQ(Texel(bytes, 4, x, y), (y == 1 && (x == 1 || x == 2)) ? 0xFFFFFFFFu : 0u)
                    << v.TopLeftX << "," << v.TopLeftY << " " << v.Width << " x " << v.Height << ": " << x << "," << y;
    }
    // Any scale or offset kept from the 32767 viewport would move this one-pixel quad away from
    // the corner.
    Viewport(4, 4);
    context->ClearRenderTargetView(rtv, black);
    DrawVertices(Quad(0, 0, 1, 1, 4, 4, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const std::vector<uint8_t> bytes = ReadBack(target);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) EXPECT_EQ(Texel(bytes, 4, x, y), x == 0 && y == 0 ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

// For each case the clear supplies the destination colour and a quad over the whole target
// supplies the source, so one texel is enough to judge the equation.
TEST_F(D3D11DrawTest, BlendTable)
{
    struct Case {
        const char* name;
        D3D11_BLEND source, destination;
        D3D11_BLEND_OP operation;
        // The expected values are worked out by hand. First case, red: 0.4 + 0.6 * (1 - 0.5) =
        // 0.7. Second, alpha: 0.5 * 0.5 + 0.2 = 0.45. Third, destination minus source: red 0.6 -
        // 0.2 = 0.4, and green 0.4 - 0.5 is negative, so it clamps to 0. Fourth, red: 1.0 * (1 -
        // 0.25) = 0.75.
        float src[4], dst[4], expected[4];
    } cases[] = {
        {"ONE/INV_SRC_ALPHA", D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, {0.4f, 0.2f, 0.0f, 0.5f}, {0.6f, 0.8f, 1.0f, 1.0f}, {0.7f, 0.6f, 0.5f, 1.0f}},
        {"SRC_ALPHA/ONE", D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, {0.8f, 0.4f, 0.2f, 0.5f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.6f, 0.4f, 0.3f, 0.45f}},
        {"REV_SUBTRACT", D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_REV_SUBTRACT, {0.2f, 0.5f, 0.1f, 0.25f}, {0.6f, 0.4f, 0.9f, 1.0f}, {0.4f, 0.0f, 0.8f, 0.75f}},
        {"INV_DEST_COLOR", D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, {1.0f, 0.5f, 1.0f, 1.0f}, {0.25f, 0.5f, 1.0f, 1.0f}, {0.75f, 0.25f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        D3D11_BLEND_DESC desc{};
        // The alpha half starts as ONE, ZERO, ADD, which keeps the source alpha; the branches
        // below replace the parts that differ.
        desc.RenderTarget[0] = {TRUE, c.source, c.destination, c.operation, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
        // The alpha channel follows the same factors where they apply to alpha.
        if (c.operation == D3D11_BLEND_OP_REV_SUBTRACT) {
            // This case is tested by operation before any test of the source factor, because its
            // source is ONE too and the ONE branch would otherwise take it and leave alpha adding.
            desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
            desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
            desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_REV_SUBTRACT;
        } else if (c.source == D3D11_BLEND_SRC_ALPHA) {
            desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
            desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
        } else if (c.source == D3D11_BLEND_ONE) {
            // The source alpha factor is already ONE from the initial values, so just the
            // destination needs changing: 0.5 + 1.0 * (1 - 0.5) = 1.0.
            desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
        } else {
            // Direct3D does not accept the _COLOR factors for alpha, so the alpha form stands in.
            // With a destination alpha of 1 the source adds 1.0 * (1 - 1) = 0, and the
            // destination's ONE keeps 1.0.
            desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_INV_DEST_ALPHA;
            desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
        }
        ID3D11BlendState* blend = nullptr;
        ASSERT_EQ(device->CreateBlendState(&desc, &blend), S_OK) << c.name;
        context->ClearRenderTargetView(rtv, c.dst);
        context->OMSetBlendState(blend, nullptr, 0xffffffffu);
        DrawVertices(Quad(0, 0, 4, 4, 4, 4, c.src[0], c.src[1], c.src[2], c.src[3]), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // Back to the default state, so no case's blending carries over into the next one.
        context->OMSetBlendState(nullptr, nullptr, 0xffffffffu);
        blend->Release();
        const std::vector<uint8_t> bytes = ReadBack(target);
        // The first four bytes are the top-left texel in R, G, B, A order. The tolerance allows
        // one 8-bit step, since both the cleared destination and the blended result are rounded to
        // 8 bits.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(bytes[static_cast<size_t>(channel)], c.expected[channel] * 255.0f, 1.01f) << c.name << " channel " << channel;
    }
}

// The three vertices cover the upper-left half of the target, so texel 0,0 lies well inside the
// triangle whichever way round it is given.
TEST_F(D3D11DrawTest, WithNoStateBoundCounterClockwiseTrianglesAreCulled)
{
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv, black);
    // Counter-clockwise on the screen: culled by the default back-face culling.
    DrawVertices<ColorVertex>({{-1, 1, 0.5f, 1, 1, 0, 0, 1}, {-1, -1, 0.5f, 1, 1, 0, 0, 1}, {1, 1, 0.5f, 1, 1, 0, 0, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // A texel still at 0 also means the next draw needs no clear before it.
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 0), 0u);
    // The same triangle clockwise is drawn.
    DrawVertices<ColorVertex>({{-1, 1, 0.5f, 1, 1, 0, 0, 1}, {1, 1, 0.5f, 1, 1, 0, 0, 1}, {-1, -1, 0.5f, 1, 1, 0, 0, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Texel gives red in the highest byte and alpha in the lowest, so opaque red is 0xFF0000FF.
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 0), 0xFF0000FFu);
    // FrontCounterClockwise turns it round.
    D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_BACK, TRUE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    ID3D11RasterizerState* raster = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&r, &raster), S_OK);
    context->RSSetState(raster);
    // The context holds its own reference to a bound state, so the test can give up its reference
    // before drawing.
    raster->Release();
    context->ClearRenderTargetView(rtv, black);
    // The vertex order is that of the culled triangle above. Green tells this draw from the
    // earlier red one.
    DrawVertices<ColorVertex>({{-1, 1, 0.5f, 1, 0, 1, 0, 1}, {-1, -1, 0.5f, 1, 0, 1, 0, 1}, {1, 1, 0.5f, 1, 0, 1, 0, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 0), 0x00FF00FFu);
}

TEST_F(D3D11DrawTest, DepthDefaultsToLessAndClearsIgnoreScissorAndMasks)
{
    // A typeless format lets one texture be seen as D24_UNORM_S8_UINT for depth and as
    // R24_UNORM_X8_TYPELESS for reading; a typed depth format would not allow the second view.
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R24G8_TYPELESS, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
    Keep(depth);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
    Keep(dsv);
    ID3D11DepthStencilView* typelessNull = nullptr;
    EXPECT_EQ(device->CreateDepthStencilView(depth, nullptr, &typelessNull), E_INVALIDARG);  // a typeless resource needs a format
    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
    srvDesc.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Has to be set, because the zeroed description would otherwise ask for a view of no mip
    // levels.
    srvDesc.Texture2D.MipLevels = 1;
    ID3D11ShaderResourceView* srv = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(depth, &srvDesc, &srv), S_OK);
    SafeRelease(srv);
    // No depth-stencil state is set in this test, so the default applies: depth test on,
    // comparison LESS, depth writes on.
    context->OMSetRenderTargets(1, &rtv, dsv);
    // A scissor of nothing and a write mask of nothing do not stop clears.
    D3D11_RASTERIZER_DESC r{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
    // Culling is off in this state, so the scissor alone accounts for the missing quad below.
    ID3D11RasterizerState* raster = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&r, &raster), S_OK);
    // Left equals right and top equals bottom, so no pixel is inside. The rectangle counts only
    // while a state with scissoring enabled is bound.
    const D3D11_RECT none{0, 0, 0, 0};
    context->RSSetScissorRects(1, &none);
    context->RSSetState(raster);
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv, black);
    // 1.0 is the farthest depth. The scissored quad writes no depth either, so this value still
    // stands when the depth draws begin.
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    DrawVertices(Quad(0, 0, 4, 4, 4, 4, 1, 1, 1, 1), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 0), 0u);  // scissored away
    const float blue[4] = {0, 0, 1, 1};
    // The empty scissor is still bound here, which is the point: the same state that stopped the
    // quad lets the clear through.
    context->ClearRenderTargetView(rtv, blue);
    EXPECT_EQ(Texel(ReadBack(target), 4, 3, 3), 0x0000FFFFu);
    // The default state has scissoring off, so the quads below can reach the target.
    context->RSSetState(nullptr);
    raster->Release();
    // Depth LESS: a nearer quad covers, a farther one does not.
    auto quad = [&](float z, float r, float g) {
        std::vector<ColorVertex> v = Quad(0, 0, 4, 4, 4, 4, r, g, 0, 1);
        for (auto& p : v) p.z = z;
        DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    };
    // Against the cleared 1.0, 0.5 passes and stores red. Then 0.7 is not less than 0.5 and green
    // is rejected. Last, 0.2 is less than 0.5 and green replaces red. A draw that did not store
    // its depth would let the 0.7 quad through.
    quad(0.5f, 1, 0);
    quad(0.7f, 0, 1);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0xFF0000FFu);
    quad(0.2f, 0, 1);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0x00FF00FFu);
}

TEST_F(D3D11DrawTest, ClearsOfBoundTargetsReachOnlyTheirOwnView)
{
    ID3D11Texture2D* second = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    ID3D11RenderTargetView* secondView = Target(second);
    ID3D11Texture2D* depth = Texture(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ID3D11DepthStencilView* dsv = nullptr;
    // A null description works here because the texture has a full depth format, unlike a typeless
    // one.
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
    Keep(dsv);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Both colour targets and the depth target bound: each clear reaches its own view only.
    ID3D11RenderTargetView* both[2] = {rtv, secondView};
    context->OMSetRenderTargets(2, both, dsv);
    context->ClearRenderTargetView(rtv, red);
    context->ClearRenderTargetView(secondView, green);
    // Just the depth flag is given, so the stencil argument has no effect.
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 0.25f, 0);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0xFF0000FFu);
    EXPECT_EQ(Texel(ReadBack(second), 4, 2, 2), 0x00FF00FFu);
    // The second target cleared while it is not bound; the first keeps its colour.
    context->OMSetRenderTargets(1, &rtv, dsv);
    // The target set now holds rtv alone, so a clear that went to whatever is bound would turn the
    // first target blue, which the second check below would show.
    context->ClearRenderTargetView(secondView, blue);
    EXPECT_EQ(Texel(ReadBack(second), 4, 2, 2), 0x0000FFFFu);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0xFF0000FFu);
    // The depth clear landed: LESS against 0.25 stops a quad at 0.5 and passes one at 0.125.
    auto quad = [&](float z, float g) {
        // Blue is 1 in both quads and green tells them apart: the quad at 0.5 would leave
        // 0x00FFFFFF, while the one at 0.125 leaves 0x0000FFFF.
        std::vector<ColorVertex> v = Quad(0, 0, 4, 4, 4, 4, 0, g, 1, 1);
        for (auto& p : v) p.z = z;
        DrawVertices(v, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    };
    quad(0.5f, 1);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0xFF0000FFu);
    quad(0.125f, 0);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0x0000FFFFu);
}

TEST_F(D3D11DrawTest, TextureReleasedBeforeItsViewStillSamples)
{
    const uint32_t green = 0xFF00FF00u;  // bytes 00 FF 00 FF
    std::vector<uint32_t> pixels(4, green);
    D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch is 8 bytes: two texels of four bytes.
    D3D11_SUBRESOURCE_DATA init{pixels.data(), 8, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &init, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    // Release returns the count that is left. The remaining 1 is the view's hold on its texture,
    // which keeps the pixels alive for the draw.
    EXPECT_EQ(texture->Release(), 1u);
    UseTexturePipeline();
    context->PSSetShaderResources(0, 1, &view);
    // From here the shader slot's reference alone keeps the view alive, and the view in turn the
    // texture.
    view->Release();
    // The four texels are alike, so the result does not depend on filtering or on the exact
    // coordinates.
    DrawVertices<TexturedVertex>({{-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 1, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Texel(ReadBack(target), 4, 1, 1), 0x00FF00FFu);
}

TEST_F(D3D11DrawTest, DrawIndexedWithBaseVertexAndBgraColours)
{
    // Layout with a B8G8R8A8 colour (bytes B, G, R, A) read as red, green, blue, alpha.
    const auto vs = VertexContainer(kColorVertexSource, {Input("POSITION"), Input("COLOR")});
    // Four floats take 16 bytes, which is why the colour element sits at offset 16; with its four
    // bytes the stride is 20.
    struct PackedVertex {
        float x, y, z, w;
        uint8_t b, g, r, a;
    };
    // The second name is in lower case on purpose to the effect that it must still match the
    // shader's COLOR: semantic names are compared without regard to case.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                                 {"color", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
    Keep(layout);
    // The shader wants COLOR; a layout without it is refused.
    ID3D11InputLayout* missing = nullptr;
    // The same array with a count of 1 hides the colour element from the call.
    EXPECT_EQ(device->CreateInputLayout(elements, 1, vs.data(), vs.size(), &missing), E_INVALIDARG);
    EXPECT_EQ(missing, nullptr);
    context->IASetInputLayout(layout);
    std::vector<PackedVertex> vertices(3);  // three unused vertices before the quad
    // The quad's vertices land at places 3 to 6. Its own colour is dropped for the bytes 30 20 10
    // FF, which read as B, G, R, A give red 0x10, green 0x20 and blue 0x30.
    for (const ColorVertex& c : Quad(0, 0, 2, 2, 4, 4, 0, 0, 0, 0)) vertices.push_back({c.x, c.y, c.z, c.w, 0x30, 0x20, 0x10, 0xFF});
    // If the start index were ignored, the leading 9s would be drawn, and with the base added they
    // point at vertex 12 of 7. The second triangle runs 2, 1, 3 so that it winds the same way as
    // the first and is not culled.
    const uint16_t indices[] = {9, 9, 0, 1, 2, 2, 1, 3};  // start at index 2
    D3D11_BUFFER_DESC vb{static_cast<UINT>(vertices.size() * sizeof(PackedVertex)), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_BUFFER_DESC ib{sizeof(indices), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vData{vertices.data(), 0, 0}, iData{indices, 0, 0};
    ID3D11Buffer* vBuffer = nullptr;
    ID3D11Buffer* iBuffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vb, &vData, &vBuffer), S_OK);
    ASSERT_EQ(device->CreateBuffer(&ib, &iData, &iBuffer), S_OK);
    Keep(vBuffer);
    Keep(iBuffer);
    const UINT stride = sizeof(PackedVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vBuffer, &stride, &offset);
    context->IASetIndexBuffer(iBuffer, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv, black);
    // Six indices from place 2, with 3 added to each: 0, 1, 2 and 2, 1, 3 fetch vertices 3, 4, 5
    // and 5, 4, 6. Without the base, the zeroed vertices would be fetched.
    context->DrawIndexed(6, 2, 3);
    const std::vector<uint8_t> bytes = ReadBack(target);
    EXPECT_EQ(Texel(bytes, 4, 1, 1), 0x102030FFu);
    // The quad ends at pixel edge 2, so 1,1 is its last texel and 2,2 is outside it.
    EXPECT_EQ(Texel(bytes, 4, 2, 2), 0u);
}

// AddRef returns the new count, so each AddRef and Release pair reads the view's count without
// changing it.
TEST_F(D3D11DrawTest, BindingAsRenderTargetUnbindsFromShaderSlots)
{
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(target, nullptr, &view), S_OK);
    Keep(view);
    // While it is the render target, the view cannot be bound for reading...
    context->PSSetShaderResources(0, 1, &view);
    // One reference is the test's and one is this probe's; a bound view would make it 3.
    EXPECT_EQ(view->AddRef(), 2u);  // the context took no reference
    view->Release();
    // ...and binding it as a target drops it from the shader slots.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    context->PSSetShaderResources(0, 1, &view);
    // The test, the shader slot and the probe hold one each.
    EXPECT_EQ(view->AddRef(), 3u);
    view->Release();
    context->OMSetRenderTargets(1, &rtv, nullptr);
    // Down from 3 to 2: the slot let go of its reference when the texture became the target.
    EXPECT_EQ(view->AddRef(), 2u);
    view->Release();
}

} // namespace
} // namespace d3d11test

namespace d3d11test {
namespace {

TEST_F(D3D11DrawTest, IntegerInputsAndARenderTargetPerCubeFace)
{
    // R8G8B8A8_UINT reaches the shader as integers.
    const char* source = R"(#version 330 core
in vec4 in_POSITION0;
in uvec4 in_BLENDINDICES0;
out vec4 color;
void main()
{
    gl_Position = in_POSITION0;
    color = vec4(in_BLENDINDICES0) / 255.0;
}
)";
    const D3D11_INPUT_ELEMENT_DESC elements[] = {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                                 {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // The second input is declared as four unsigned components. Layout creation checks the element
    // format against this declaration.
    const auto vs = VertexContainer(source, {Input("POSITION"), Input("BLENDINDICES", 0, 4, ComponentType::Unsigned)});
    // A float format for an integer input is refused.
    D3D11_INPUT_ELEMENT_DESC floats[] = {elements[0], elements[1]};
    // UNORM has the same size and channels as UINT but reaches the shader as floats, so the number
    // type is the sole reason for the refusal.
    floats[1].Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    ID3D11InputLayout* refused = nullptr;
    EXPECT_EQ(device->CreateInputLayout(floats, 2, vs.data(), vs.size(), &refused), E_INVALIDARG);
    UsePipeline(vs, PixelContainer(kColorPixelSource), elements, 2);
    struct V {
        float x, y, z, w;
        uint8_t i[4];
    };
    std::vector<V> quad;
    // The shader divides by 255 and the target multiplies by it again, so the bytes come back
    // unchanged: 17, 34, 51, 255 are 0x11, 0x22, 0x33, 0xFF.
    for (const ColorVertex& c : Quad(0, 0, 4, 4, 4, 4, 0, 0, 0, 0)) quad.push_back({c.x, c.y, c.z, c.w, {17, 34, 51, 255}});
    DrawVertices(quad, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Texel(ReadBack(target), 4, 2, 2), 0x112233FFu);

    // A cube texture is an array of six slices with the cube flag set, one slice to a face.
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                              0, D3D11_RESOURCE_MISC_TEXTURECUBE};
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &cube), S_OK);
    Keep(cube);
    for (UINT face = 0; face < 6; ++face) {
        D3D11_RENDER_TARGET_VIEW_DESC rd{};
        rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        // The view covers one slice starting at this face, so its clear must leave the other five
        // alone.
        rd.Texture2DArray.FirstArraySlice = face;
        rd.Texture2DArray.ArraySize = 1;
        ID3D11RenderTargetView* view = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(cube, &rd, &view), S_OK);
        const float color[4] = {face / 8.0f, 0, 0, 1};
        context->ClearRenderTargetView(view, color);
        view->Release();
    }
    // Read after all six clears, so a clear that spilled onto another face shows up. Red should be
    // face * 255 / 8, rounded: face 3 gives 95.6, so 96. Neighbouring faces are about 32 apart,
    // far beyond the tolerance of 1.
    for (UINT face = 0; face < 6; ++face) EXPECT_NEAR(static_cast<int>(ReadBack(cube, face)[0]), static_cast<int>(face * 255 / 8.0f + 0.5f), 1) << face;
}

} // namespace
} // namespace d3d11test

namespace d3d11test {
namespace {

TEST_F(D3D11DrawTest, BorderColourAndClearsPastAWriteMaskOfNothing)
{
    const uint32_t white = 0xFFFFFFFFu;
    D3D11_TEXTURE2D_DESC desc{1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init{&white, 4, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &init, &texture), S_OK);
    Keep(texture);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    Keep(view);
    // The border colour is opaque blue, which cannot be mistaken for the white texel or for the
    // red clear at the end.
    D3D11_SAMPLER_DESC s{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER, D3D11_TEXTURE_ADDRESS_BORDER, D3D11_TEXTURE_ADDRESS_BORDER,
                         0, 1, D3D11_COMPARISON_ALWAYS, {0, 0, 1, 1}, 0, D3D11_FLOAT32_MAX};
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&s, &sampler), S_OK);
    Keep(sampler);
    UseTexturePipeline();
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &sampler);
    // The left half samples inside the texture, the right half beyond it: the border colour.
    DrawVertices<TexturedVertex>({{-1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 2, 0}, {-1, -1, 0, 1, 0, 1}, {1, -1, 0, 1, 2, 1}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // The horizontal coordinate runs from 0 to 2 over four pixels, so the centres sample at 0.25,
    // 0.75, 1.25 and 1.75. Column 0 falls inside the texture and column 3 beyond it.
    std::vector<uint8_t> bytes = ReadBack(target);
    EXPECT_EQ(Texel(bytes, 4, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(bytes, 4, 3, 1), 0x0000FFFFu);
    // A blend state that writes nothing does not stop a clear.
    D3D11_BLEND_DESC b{};
    // Blending is off and the last value, the write mask, is 0, so the mask alone keeps the draw
    // from changing the target.
    b.RenderTarget[0] = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0};
    ID3D11BlendState* none = nullptr;
    ASSERT_EQ(device->CreateBlendState(&b, &none), S_OK);
    Keep(none);
    context->OMSetBlendState(none, nullptr, 0xffffffffu);
    // All border colour, were it written.
    DrawVertices<TexturedVertex>({{-1, 1, 0, 1, 5, 5}, {1, 1, 0, 1, 6, 5}, {-1, -1, 0, 1, 5, 6}, {1, -1, 0, 1, 6, 6}}, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 1), 0xFFFFFFFFu);  // masked away
    const float red[4] = {1, 0, 0, 1};
    // The empty write mask is still bound at this point; the texel has to go from white to red all
    // the same.
    context->ClearRenderTargetView(rtv, red);
    EXPECT_EQ(Texel(ReadBack(target), 4, 0, 1), 0xFF0000FFu);
}

} // namespace
} // namespace d3d11test
