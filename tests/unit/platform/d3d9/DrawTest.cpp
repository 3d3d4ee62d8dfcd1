// Drawing through the Direct3D 9 layer: pre-transformed vertices land texel for pixel, flat and
// Gouraud shading, the texture-stage operations, the alpha test, blending, clipping to the
// viewport, lights, fog, shaders from byte code, the program cache, and refused draws.
#include <cmath>

#include "D3D9ShaderAssembler.h"
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Pipeline.h"

namespace d3d9test {
namespace {

// 28 bytes: position 16, colour 4, texture coordinates 8, in the order kTlFvf names them. sizeof
// is used as the stride, so the fields and the format must change together.
struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;


// Most tests here take a Canvas, set states, draw a Quad in pixel coordinates and read back
// through PixelAt or Pixels. States set on the device stay set until the end of the test.
class D3D9DrawTest : public D3D9Fixture {
protected:
    // A 32x32 A8R8G8B8 target, cleared, with the viewport on it.
    IDirect3DSurface9* Canvas(D3DCOLOR clear = 0, UINT size = 32)
    {
        // The target is bound before the clear because Clear acts on the bound target, and binding
        // also resets the viewport to the target's full size.
        IDirect3DSurface9* target = Target(size, size, D3DFMT_A8R8G8B8);
        EXPECT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
        return target;
    }

    // A quad from (x0, y0) to (x1, y1) in render-target pixels as a strip.
    HRESULT Quad(float x0, float y0, float x1, float y1, D3DCOLOR color)
    {
        // Strip order is top left, top right, bottom left, bottom right, which gives two
        // triangles. An rhw of 1 means no perspective division, and the texture runs once over the
        // quad.
        const TlVertex v[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                               {x1, y0, 0.5f, 1, color, 1, 0},
                               {x0, y1, 0.5f, 1, color, 0, 1},
                               {x1, y1, 0.5f, 1, color, 1, 1}};
        // Set on each call, so a test may use another vertex format or declaration between quads.
        // The result returned is that of the draw.
        device->SetFVF(kTlFvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex));
    }

    // Creates and binds a vertex and a pixel shader from assembler text; false when either fails.
    bool BindShaders(const char* vertexText, const char* pixelText)
    {
        std::string error;
        const std::vector<uint32_t> vs = AssembleShader(vertexText, &error);
        const std::vector<uint32_t> ps = AssembleShader(pixelText, &error);
        EXPECT_TRUE(!vs.empty() && !ps.empty()) << error;
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        // The checks run from left to right, so an assembly that failed stops here before its
        // empty code reaches the device.
        if (vs.empty() || ps.empty() ||
            device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &vertex) != D3D_OK ||
            device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixel) != D3D_OK)
            return false;
        // Keep takes the creation references, so the shaders live until TearDown even if the test
        // binds others in the meantime.
        Keep(vertex);
        Keep(pixel);
        device->SetVertexShader(vertex);
        device->SetPixelShader(pixel);
        return true;
    }

    // Copies the whole target back for one pixel; tests that look at many pixels call Pixels once
    // instead. The size must be the canvas width, as it is used to step from row to row.
    uint32_t PixelAt(IDirect3DSurface9* target, int x, int y, UINT size = 32)
    {
        return Pixels(target)[static_cast<size_t>(y) * size + x];
    }
};

TEST_F(D3D9DrawTest, PretransformedTexelsLandOnePerPixel)
{
    IDirect3DSurface9* target = Canvas();
    // Each of the 16 texels gets its own colour, so a shifted, flipped or transposed image shows.
    // Column 1 of row 2 is red 70, green 130, blue 135.
    std::vector<uint32_t> texels(16);
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i)
            texels[j * 4 + i] = 0xFF000000u | (i * 60 + 10) << 16 | (j * 60 + 10) << 8 | (i + j * 4) * 15;
    IDirect3DTexture9* texture = TextureOf(4, 4, texels);
    device->SetTexture(0, texture);
    // Point sampling returns texels unmixed, which allows an exact comparison below.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // Direct3D 9 puts pixel centres at whole coordinates, so edges at 9.5 and 13.5 enclose pixels
    // 10 to 13. The centre of pixel 10 lies 0.5 inside the edge, at u = 0.125, the middle of texel
    // 0.
    ASSERT_EQ(Quad(9.5f, 19.5f, 13.5f, 23.5f, 0xFFFFFFFFu), D3D_OK);
    const std::vector<uint32_t> pixels = Pixels(target);
    // The range goes two pixels beyond the quad on each side, so a quad one pixel too large or out
    // of place fails as well.
    for (int y = 18; y < 26; ++y)
        for (int x = 8; x < 16; ++x) {
            const bool inside = x >= 10 && x < 14 && y >= 20 && y < 24;
            const uint32_t expected = inside ? texels[(y - 20) * 4 + (x - 10)] : 0u;
            ASSERT_EQ(pixels[y * 32 + x], expected) << x << "," << y;
        }
}

// Draws the same six vertices under both shading modes, so the difference in the pictures comes
// from the mode alone.
TEST_F(D3D9DrawTest, FlatShadingTakesTheFirstVertexGouraudInterpolates)
{
    IDirect3DSurface9* target = Canvas();
    // Two triangles of a quad; only vertices 0 and 3 carry a colour.
    const ColorVertex v[6] = {{0, 0, 0.5f, 1, 0xFFFF0000u},  {16, 0, 0.5f, 1, 0},  {0, 16, 0.5f, 1, 0},
                              {16, 0, 0.5f, 1, 0xFF00FF00u}, {16, 16, 0.5f, 1, 0}, {0, 16, 0.5f, 1, 0}};
    // The vertices without colour are zero in alpha too. Under flat shading they must have no
    // influence; with the last vertex as the source, both triangles would come out empty.
    device->SetFVF(kColorFvf);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColorVertex)), D3D_OK);
    std::vector<uint32_t> pixels = Pixels(target);
    // The diagonal is x + y = 16. (2, 2) and (2, 12) lie in the first triangle, (13, 13) and (14,
    // 3) in the second, so each triangle is tested at two places for one even colour.
    EXPECT_EQ(pixels[2 * 32 + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[12 * 32 + 2], 0xFFFF0000u);
    EXPECT_EQ(pixels[13 * 32 + 13], 0xFF00FF00u);
    EXPECT_EQ(pixels[3 * 32 + 14], 0xFF00FF00u);
    // Cleared so that no flat-shaded pixel remains to be mistaken for the second draw.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColorVertex)), D3D_OK);
    pixels = Pixels(target);
    // Four pixels in and four down, vertex 0 weighs 1 - 4/16 - 4/16 = 0.5, so red is near 128. The
    // wide bounds only rule out the flat value 255 and a missing contribution.
    const int red = Channel(pixels[4 * 32 + 4], 16);
    EXPECT_GT(red, 64);
    EXPECT_LT(red, 250);
    // Green belongs to the other triangle's vertex and must not appear here.
    EXPECT_EQ(pixels[4 * 32 + 4] & 0xFF00u, 0u);
}

// Channels in the order red, green, blue, alpha. Alpha is index 3 although it takes the top byte
// of a packed colour, which is why the packing code treats it separately.
struct Rgba {
    float c[4];
};
// 0x804080C0 becomes about (0.251, 0.502, 0.753, 0.502).
Rgba FromColor(uint32_t color)
{
    return {{Channel(color, 16) / 255.0f, Channel(color, 8) / 255.0f, Channel(color, 0) / 255.0f,
             Channel(color, 24) / 255.0f}};
}

// Direct3D 9's stage operations on one channel value set, as its documentation gives them.
float Reference(DWORD op, float a1, float a2, float diffuseAlpha, float textureAlpha, float factorAlpha,
                float currentAlpha)
{
    // Results are not clamped here: SUBTRACT can fall below 0 and MODULATE4X rise above 1, and the
    // caller limits them. In the blend operations the alpha weighs the first argument and its
    // complement the second.
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return 2 * a1 * a2;
    case D3DTOP_MODULATE4X: return 4 * a1 * a2;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * diffuseAlpha + a2 * (1 - diffuseAlpha);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * textureAlpha + a2 * (1 - textureAlpha);
    case D3DTOP_BLENDFACTORALPHA: return a1 * factorAlpha + a2 * (1 - factorAlpha);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * currentAlpha + a2 * (1 - currentAlpha);
    default: return -1;
    }
}

// Tries 14 operations with 3 first and 2 second arguments, 84 draws, and compares each with the
// arithmetic in Reference. Colour and alpha get the same operation and arguments, so one formula
// serves all four channels.
TEST_F(D3D9DrawTest, EveryStageOperationWithFixedInputs)
{
    IDirect3DSurface9* target = Canvas();
    // The three alphas, 0x80, 0x60 and 0x20, differ, so a blend operation that took its weight
    // from the wrong source would give another colour.
    const uint32_t diffuse = 0x804080C0u, texel = 0x60A02040u, factor = 0x20C08010u;
    // With a single texel, the texture coordinates have no effect on the result.
    IDirect3DTexture9* texture = TextureOf(1, 1, {texel});
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    const Rgba d = FromColor(diffuse), t = FromColor(texel), f = FromColor(factor);
    struct Arg {
        DWORD value;
        const char* name;
    };
    // The arguments cover a plain source, a complemented one and an alpha spread over the colour
    // channels; the second list adds both modifiers at once.
    const Arg args1[] = {{D3DTA_TEXTURE, "TEXTURE"},
                         {D3DTA_TEXTURE | D3DTA_COMPLEMENT, "1-TEXTURE"},
                         {D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, "TFACTOR.a"}};
    const Arg args2[] = {{D3DTA_DIFFUSE, "DIFFUSE"},
                         {D3DTA_CURRENT | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE, "1-CURRENT.a"}};
    const DWORD ops[] = {D3DTOP_SELECTARG1,       D3DTOP_SELECTARG2,        D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,       D3DTOP_MODULATE4X,        D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,        D3DTOP_ADDSIGNED2X,       D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,        D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA,
                         D3DTOP_BLENDFACTORALPHA, D3DTOP_BLENDCURRENTALPHA};
    auto value = [&](DWORD arg, int channel, bool alpha) {
        const Rgba* source = (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE   ? &t
                             : (arg & D3DTA_SELECTMASK) == D3DTA_TFACTOR ? &f
                                                                         : &d;  // CURRENT is diffuse at stage 0
        // Replication comes before the complement. For the argument 1-CURRENT.a, the diffuse alpha
        // 0x80 is first copied to each colour channel and then inverted, giving about 0.498.
        float v = (arg & D3DTA_ALPHAREPLICATE) && !alpha ? source->c[3] : source->c[channel];
        if (arg & D3DTA_COMPLEMENT) v = 1 - v;
        return v;
    };
    for (DWORD op : ops)
        for (const Arg& a1 : args1)
            for (const Arg& a2 : args2) {
                device->SetTextureStageState(0, D3DTSS_COLOROP, op);
                device->SetTextureStageState(0, D3DTSS_COLORARG1, a1.value);
                device->SetTextureStageState(0, D3DTSS_COLORARG2, a2.value);
                device->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
                device->SetTextureStageState(0, D3DTSS_ALPHAARG1, a1.value);
                device->SetTextureStageState(0, D3DTSS_ALPHAARG2, a2.value);
                // Blending is off, so each quad replaces the one before and no clear is needed
                // inside the loop.
                ASSERT_EQ(Quad(0, 0, 4, 4, diffuse), D3D_OK);
                uint32_t expected = 0;
                for (int c = 0; c < 4; ++c) {
                    const bool alpha = c == 3;
                    // The diffuse alpha is passed twice, because at stage 0 the current colour is
                    // still the diffuse one.
                    float r = Reference(op, value(a1.value, c, alpha), value(a2.value, c, alpha), d.c[3], t.c[3],
                                        f.c[3], d.c[3]);
                    // ADD of TEXTURE and DIFFUSE gives red 0xA0 + 0x40 = 0xE0, green 0x20 + 0x80 =
                    // 0xA0, blue 0x40 + 0xC0, which passes 1 and is cut to 0xFF, and alpha 0x60 +
                    // 0x80 = 0xE0: 0xE0E0A0FF.
                    r = std::clamp(r, 0.0f, 1.0f);
                    const uint32_t byte = static_cast<uint32_t>(std::lround(r * 255));
                    // Channels 0, 1 and 2 go to bits 16, 8 and 0; alpha goes to bit 24.
                    expected |= byte << (c == 3 ? 24 : 16 - 8 * c);
                }
                ExpectNear(PixelAt(target, 1, 1), expected,
                           std::string("op ") + std::to_string(op) + " " + a1.name + ", " + a2.name);
            }
    // Stage 0 disabled: the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Disabling the colour operation ends the whole cascade, alpha included, so the vertex colour
    // arrives exactly, with its alpha of 0x80.
    ASSERT_EQ(Quad(0, 0, 4, 4, diffuse), D3D_OK);
    EXPECT_EQ(PixelAt(target, 1, 1), diffuse);
}

// Three stages work together: stage 0 puts the diffuse colour in CURRENT, stage 1 writes the ramp
// to TEMP and leaves CURRENT alone, and stage 2 adds the two.
TEST_F(D3D9DrawTest, TempRegisterProgram)
{
    IDirect3DSurface9* target = Canvas();
    // A horizontal ramp: texel i = 40 * i in every channel.
    IDirect3DTexture9* ramp = TextureOf(4, 1, {0xFF000000u, 0xFF282828u, 0xFF505050u, 0xFF787878u});
    // Bound to stage 1 only, so the filter states below are set for sampler 1.
    device->SetTexture(1, ramp);
    device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Without this the ramp would replace the diffuse colour in CURRENT, and stage 2 would have
    // nothing left to add it to.
    device->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_TEMP);
    // Stage 1 reads coordinate set 1 by default, but these vertices carry only set 0.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TEMP);
    // Alpha is passed through and not added, so it stays at the diffuse 0xFF.
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF102030u), D3D_OK);
    const std::vector<uint32_t> pixels = Pixels(target);
    // Texel 2 adds 80, or 0x50, to each colour channel: 0x10, 0x20 and 0x30 become 0x60, 0x70 and
    // 0x80.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t ramped = 40 * i;
        ExpectNear(pixels[32 + i], 0xFF000000u | (0x10 + ramped) << 16 | (0x20 + ramped) << 8 | (0x30 + ramped),
                   "texel " + std::to_string(i));
    }
}

// The two quads differ by a single step of alpha, which catches a reference scaled or rounded on
// its way to the shader.
TEST_F(D3D9DrawTest, AlphaTestGreaterDropsTheReferenceKeepsOneMore)
{
    IDirect3DSurface9* target = Canvas();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 16);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Alpha 0x10 equals the reference 16 and fails GREATER, so the cleared 0 stays. 0x11 is 17 and
    // passes, and with blending off it is stored unchanged.
    ASSERT_EQ(Quad(0, 0, 4, 4, 0x10FF0000u), D3D_OK);
    ASSERT_EQ(Quad(8, 0, 12, 4, 0x11FF0000u), D3D_OK);
    EXPECT_EQ(PixelAt(target, 1, 1), 0u);
    EXPECT_EQ(PixelAt(target, 9, 1), 0x11FF0000u);
}

// Each comparison function keeps the alphas below, at and above the reference that it names.
TEST_F(D3D9DrawTest, AlphaTestFunctionsKeepTheOutcomesTheyName)
{
    IDirect3DSurface9* target = Canvas();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 16);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // The flags say whether a pixel just under, equal to and just over the reference survives.
    // Together the three outcomes tell all eight functions apart.
    struct Row {
        D3DCMPFUNC function;
        bool below, at, above;  // alpha 15, 16, 17 kept
    };
    const Row rows[] = {
        {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        // The test is switched off to paint the strip opaque black, since NEVER or LESS would drop
        // that paint as well. It wipes out the previous row's result and gives dropped pixels a
        // known colour.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        ASSERT_EQ(Quad(0, 0, 12, 4, 0xFF000000u), D3D_OK);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, row.function);
        const bool kept[3] = {row.below, row.at, row.above};
        for (int i = 0; i < 3; ++i) {
            // i = 0, 1, 2 gives alpha 15, 16 and 17 over the same red. The quads stand side by
            // side at x = 0, 4 and 8 and are read one pixel in.
            const uint32_t color = static_cast<uint32_t>(15 + i) << 24 | 0xFF0000u;
            ASSERT_EQ(Quad(static_cast<float>(i * 4), 0, static_cast<float>(i * 4 + 4), 4, color), D3D_OK);
            EXPECT_EQ(PixelAt(target, i * 4 + 1, 1), kept[i] ? color : 0xFF000000u) << "alpha " << 15 + i;
        }
    }
}

TEST_F(D3D9DrawTest, BlendRows)
{
    struct Row {
        DWORD source, destination, op;
        uint32_t expected;
    };
    // Destination 0xFF204060 (alpha 255), source 0x80C08040 (alpha 128).
    const Row rows[] = {
        {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0},
    };
    // The expected colours are worked out below from these two, which must match the vertex colour
    // of the quad and the clear colour of the canvas.
    const Rgba s = FromColor(0x80C08040u), dst = FromColor(0xFF204060u);
    for (const Row& row : rows) {
        // A fresh target for each row, because blending reads what is already there and a second
        // draw over the first would start from the wrong destination.
        IDirect3DSurface9* target = Canvas(0xFF204060u);
        // The stage passes the vertex colour through unchanged, so the blend unit receives exactly
        // the source colour.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, row.source);
        device->SetRenderState(D3DRS_DESTBLEND, row.destination);
        device->SetRenderState(D3DRS_BLENDOP, row.op);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0x80C08040u), D3D_OK);
        uint32_t expected = 0;
        for (int c = 0; c < 4; ++c) {
            // Alpha has no separate blend settings here, so its factor follows the same rule as
            // the colours: INVDESTCOLOR takes the destination's own channel, and with an alpha of
            // 1 that gives 0.
            auto factor = [&](DWORD f, int channel) {
                switch (f) {
                case D3DBLEND_ONE: return 1.0f;
                case D3DBLEND_ZERO: return 0.0f;
                case D3DBLEND_SRCALPHA: return s.c[3];
                case D3DBLEND_INVSRCALPHA: return 1 - s.c[3];
                case D3DBLEND_INVDESTCOLOR: return 1 - dst.c[channel];
                default: return 0.0f;
                }
            };
            const float a = s.c[c] * factor(row.source, c), b = dst.c[c] * factor(row.destination, c);
            // ONE with INVSRCALPHA gives red 192 + 32 * (1 - 128/255) = 208. REVSUBTRACT is
            // destination minus source: red 32 - 192 is cut to 0 and blue is 96 - 64 = 32.
            const float r = std::clamp(row.op == D3DBLENDOP_REVSUBTRACT ? b - a : a + b, 0.0f, 1.0f);
            expected |= static_cast<uint32_t>(std::lround(r * 255)) << (c == 3 ? 24 : 16 - 8 * c);
        }
        ExpectNear(PixelAt(target, 1, 1), expected,
                   "blend row " + std::to_string(row.source) + "/" + std::to_string(row.destination) + " op " +
                       std::to_string(row.op));
    }
}

// Transformed vertices skip the viewport's scaling but must still be clipped to its rectangle.
TEST_F(D3D9DrawTest, PretransformedTriangleIsClippedToTheViewport)
{
    IDirect3DSurface9* target = Canvas(0xFF000000u);
    // Set after Canvas has cleared, so the whole target is black and not only the part inside the
    // viewport.
    const D3DVIEWPORT9 viewport{8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    // The long side runs along x + y = 100 and the target's far corner is at 31 + 31 = 62, so the
    // triangle covers the entire target. Black pixels can then only come from clipping.
    const ColorVertex v[3] = {
        {-100, -100, 0.5f, 1, 0xFFFFFFFFu}, {200, -100, 0.5f, 1, 0xFFFFFFFFu}, {-100, 200, 0.5f, 1, 0xFFFFFFFFu}};
    device->SetFVF(kColorFvf);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex)), D3D_OK);
    // Inside means 8 to 23 in both directions, the viewport's 16 pixels. Alpha is masked off
    // because the test is about coverage.
    const std::vector<uint32_t> pixels = Pixels(target);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            ASSERT_EQ(pixels[y * 32 + x] & 0xFFFFFFu, inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

// 24 bytes, position and then normal, as the XYZ and NORMAL format used in the draw lays them out.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// With identity transforms the grid is given directly in clip space. Light is worked out at the
// vertices, so the fine grid is what makes the edge of the cone visible.
TEST_F(D3D9DrawTest, LitQuadWithADirectionalAndAHardEdgedSpotLight)
{
    IDirect3DSurface9* target = Canvas(0, 32);
    const D3DMATRIX identity = Identity();
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    // Per-vertex lighting: a grid with one cell per pixel, flat shaded, shows the light of
    // each cell's first vertex.
    std::vector<LitVertex> grid;
    // 33 vertices in each direction, 1/16 apart, which is one pixel on a 32-pixel target. y falls
    // as j rises because clip space points up. The normals point to -z, against the light.
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i) grid.push_back({-1 + i / 16.0f, 1 - j / 16.0f, 0.5f, 0, 0, -1});
    std::vector<uint16_t> indices;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            // A row has 33 vertices, so a0 + 1 is the neighbour to the right and a0 + 33 the one
            // below. The highest index, 1088, fits in 16 bits.
            const uint16_t a0 = static_cast<uint16_t>(j * 33 + i);
            for (uint16_t index : {a0, uint16_t(a0 + 1), uint16_t(a0 + 33), a0, uint16_t(a0 + 33), uint16_t(a0 + 1)})
                indices.push_back(index);
        }
    D3DMATERIAL9 material{};
    // White, so the light's own colour reaches the pixel unscaled.
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT9 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {0.25f, 0.25f, 0.25f, 1};
    // Straight against the normals, so the cosine factor is 1 and the light adds its full 0.25
    // everywhere.
    directional.Direction = {0, 0, 1};
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    spot.Position = {0, 0, -1};
    spot.Direction = {0, 0, 1};
    // The range reaches far beyond the quad, and with only the constant term at 1 the light does
    // not weaken with distance. What remains are the cone and the cosine.
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Falloff = 1;
    // The light stands 1.5 in front of the quad. Both angles are full cone angles, hence the
    // factor 2, and making them equal leaves no zone of falloff between the inner and outer cone.
    spot.Theta = spot.Phi = 2 * std::atan(0.5f / 1.5f);  // a cone of radius 0.5 at the quad
    ASSERT_EQ(device->SetLight(0, &directional), D3D_OK);
    ASSERT_EQ(device->SetLight(1, &spot), D3D_OK);
    device->LightEnable(0, TRUE);
    device->LightEnable(1, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // No ambient part, so the expected values are sums of the two lights alone.
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(grid.size()),
                                             static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                             grid.data(), sizeof(LitVertex)),
              D3D_OK);
    const std::vector<uint32_t> pixels = Pixels(target);
    // (0.25 + 0.5) * 255 is about 191 in the middle, where the spot hits head on; 0.25 * 255 is
    // about 64 in the corner.
    EXPECT_NEAR(Channel(pixels[16 * 32 + 16], 16), 191, 2);  // inside the cone: both lights
    EXPECT_NEAR(Channel(pixels[1 * 32 + 1], 16), 64, 1);     // outside: the directional light
    // A hard edge: along the middle row a cell has the directional light alone or the spot's
    // light too (at least 0.5 x cos 18.4 degrees more at the cone's rim), nothing between.
    int lit = 0;
    // At the rim the spot adds 0.5 * 0.949, so red falls to about 185, still inside the upper
    // band. A soft edge would leave values between the two bands.
    for (int x = 0; x < 32; ++x) {
        const int red = Channel(pixels[16 * 32 + x], 16);
        EXPECT_TRUE(std::abs(red - 64) <= 1 || (red >= 183 && red <= 193)) << x << " " << red;
        lit += red > 128;
    }
    // The cone is 1 wide in clip space, 16 grid steps, which makes 17 vertices if both rim
    // vertices count as lit. The bounds let the rim fall either way.
    EXPECT_GE(lit, 14);
    EXPECT_LE(lit, 17);
}

TEST_F(D3D9DrawTest, LinearFogMixesTheFogColour)
{
    IDirect3DSurface9* target = Canvas();
    const D3DMATRIX identity = Identity();
    D3DMATRIX view = Identity();
    // The quad lies at z = 0 and the view matrix alone gives it depth, so the fog has to be
    // measured after the view transform.
    view._43 = 5;  // the quad at view depth 5
    D3DMATRIX projection = Identity();
    // Scales the depth of 5 to 0.5, since w stays 1 and a depth beyond 1 would be clipped away.
    projection._33 = 0.1f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    struct V {
        float x, y, z;
        D3DCOLOR color;
    };
    const V quad[4] = {
        {-1, 1, 0, 0xFF0000FFu}, {1, 1, 0, 0xFF0000FFu}, {-1, -1, 0, 0xFF0000FFu}, {1, -1, 0, 0xFF0000FFu}};
    const float start = 0, end = 10;
    // Render states are DWORDs, so the floats are handed over as their bit patterns. A conversion
    // to integer would pass 10 where the bits of 10.0f are expected.
    DWORD startBits, endBits;
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000u);
    device->SetRenderState(D3DRS_FOGSTART, startBits);
    device->SetRenderState(D3DRS_FOGEND, endBits);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    // The fog factor is (10 - 5) / 10 = 0.5, so half of the blue vertex colour mixes with half of
    // the red fog. Fog leaves alpha alone.
    ExpectNear(PixelAt(target, 16, 16), 0xFF80007Fu, "half fog");
}

// Runs a ps_2_0 shader behind pre-transformed vertices with no vertex shader, so the layer has to
// join its own vertex stage to the pixel shader.
TEST_F(D3D9DrawTest, PixelShader20DrawsTheValuesComputedByHand)
{
    IDirect3DSurface9* target = Canvas();
    IDirect3DTexture9* texture = TextureOf(1, 1, {0xFF804010u});
    device->SetTexture(0, texture);
    // Constants c0 to c2 are defined in the shader itself, while c3 is left to the application, so
    // both sources of constants are used in one draw.
    std::string error;
    // r0 = texel (0.5, 0.25, 0.125, 1) [r, g, b, a]; r1 = r0 * 2 - c0 (c0 = 0.25);
    // r2.x = 1 / sqrt(dot3(c1, c1)) with c1 = (0, 3, 4): 0.2; cmp picks c2 where r1 < 0.
    const std::vector<uint32_t> code = AssembleShader(R"(ps_2_0
        dcl t0.xy
        dcl_2d s0
        def c0, 0.25, 0.25, 0.25, 0.25
        def c1, 0, 3, 4, 0
        def c2, 0.75, 0.75, 0.75, 0.75
        texld r0, t0, s0
        mad r1, r0, c3.y, -c0
        dp3 r2.x, c1, c1
        rsq r2.x, r2.x
        cmp r3, r1, r1, c2
        mov r3.a, r2.x
        mov oC0, r3)",
                                                      &error);
    ASSERT_FALSE(code.empty()) << error;
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3D_OK);
    Keep(shader);
    const float two[4] = {2, 2, 2, 2};
    // Must be set before the draw: register 3 supplies the factor 2 that the mad instruction reads
    // as c3.y.
    device->SetPixelShaderConstantF(3, two, 1);
    device->SetPixelShader(shader);
    // In bytes, red 0.754 is 0xC0, green 0.252 is 0x40, the replaced blue 0.75 is 0xBF and alpha
    // 0.2 is 0x33.
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), D3D_OK);
    // r1 = 2 * r0 - 0.25 = (0.754, 0.252, -0.124, 1.75); cmp takes 0.75 for blue; alpha 0.2.
    ExpectNear(PixelAt(target, 1, 1), 0x33C040BFu, "ps_2_0");
}

TEST_F(D3D9DrawTest, ShaderModel3PairWithLoopIfAndTexkill)
{
    IDirect3DSurface9* target = Canvas();
    // The vertex shader adds 0.0625 in a loop of four passes and hands the sum over in the z of
    // the texture coordinate. The pixel shader drops pixels where u - 0.5 is negative and writes
    // blue only if b0 is set.
    ASSERT_TRUE(BindShaders(R"(vs_3_0
        dcl_position v0
        dcl_texcoord0 v1
        dcl_position o0
        dcl_texcoord0 o1
        defi i0, 4, 0, 1, 0
        def c10, 0, 0.0625, 1, 0
        mov o0, v0
        mov r0, c10.x
        loop aL, i0
        add r0, r0, c10.y
        endloop
        mov o1, v1
        mov o1.z, r0.x)",
                            R"(ps_3_0
        dcl_texcoord0 v0
        def c0, 0.5, 1, 0, 0
        add r1, v0.x, -c0.x
        texkill r1
        mov r0, c0.z
        mov r0.g, v0.z
        if b0
        mov r0.b, c0.y
        endif
        mov r0.a, c0.y
        mov oC0, r0)"));
    // Describes the 24-byte vertex below: four floats of position at 0 and two of texture
    // coordinates at 16.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    device->SetVertexDeclaration(declaration);
    const BOOL on = TRUE;
    // Switches on the branch that writes blue. If the constant did not arrive, blue would stay 0
    // and the comparison would fail.
    device->SetPixelShaderConstantB(0, &on, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct V {
        float x, y, z, w, u, v;
    };
    // Clip space over the whole target; u runs 0 to 1 from left to right.
    const V quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
    // The stride comes from the call, so the structure and the declaration's offsets have to
    // agree.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    // Column 4 has u near 0.125 and is killed, leaving the cleared 0. Column 28 has u near 0.875
    // and is kept.
    const std::vector<uint32_t> pixels = Pixels(target);
    // Left half: killed. Right half: green = 4 * 0.0625 = 0.25 (64), blue 255 from the if.
    EXPECT_EQ(pixels[16 * 32 + 4], 0u);
    ExpectNear(pixels[16 * 32 + 28], 0xFF0040FFu, "vs_3_0 + ps_3_0");
}

// Changing a stage operation needs another program; going back to one already built must find it
// in the cache.
TEST_F(D3D9DrawTest, SwitchingBetweenCachedProgramsCompilesNothing)
{
    Canvas();
    IDirect3DTexture9* texture = TextureOf(1, 1, {0xFFFFFFFFu});
    device->SetTexture(0, texture);
    // An ASSERT inside the lambda ends only the lambda, and the test goes on after it.
    auto drawBoth = [&]() {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF808080u), D3D_OK);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF808080u), D3D_OK);
    };
    // The first round may compile both programs, so the counter is read only after it. The five
    // rounds that follow switch back and forth and must leave it unchanged.
    drawBoth();
    const uint64_t compiled = platform::d3d9::PipelineStageCompiles();
    for (int i = 0; i < 5; ++i) drawBoth();
    EXPECT_EQ(platform::d3d9::PipelineStageCompiles(), compiled);
}

// Both quads lie in one buffer and differ in place and colour, so drawing from the wrong vertices
// shows up as red at x = 22 or as no green at x = 2.
TEST_F(D3D9DrawTest, DrawsFromBuffersWithBaseVertexAndIndexSizes)
{
    IDirect3DSurface9* target = Canvas();
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ColorVertex), 0, kColorFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    Keep(vb);
    ColorVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    // Vertices 4-7: a quad over (0, 0) - (8, 8) in green; 0-3 elsewhere in red.
    for (int q = 0; q < 2; ++q) {
        // The first group of four lies at x = 20 in red, the second at x = 0 in green, each in
        // strip order.
        const float x = q == 0 ? 20.0f : 0.0f;
        const D3DCOLOR c = q == 0 ? 0xFFFF0000u : 0xFF00FF00u;
        v[q * 4 + 0] = {x, 0, 0.5f, 1, c};
        v[q * 4 + 1] = {x + 8, 0, 0.5f, 1, c};
        v[q * 4 + 2] = {x, 8, 0.5f, 1, c};
        v[q * 4 + 3] = {x + 8, 8, 0.5f, 1, c};
    }
    vb->Unlock();
    device->SetFVF(kColorFvf);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(ColorVertex)), D3D_OK);
    // Starts at vertex 4 and needs 2 + 2 = 4 vertices, so it ends exactly at the buffer's last
    // one, number 7. Starting at 6 would need vertex 9.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_EQ(PixelAt(target, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(target, 22, 2), 0u);
    // Past the buffer: refused, nothing drawn.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    // Runs the same draws with both index widths, since each has its own element size and bounds
    // arithmetic.
    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        IDirect3DIndexBuffer9* ib = nullptr;
        // Room for exactly four indices, 4 * 2 or 4 * 4 bytes, so a start index above 0 already
        // reaches past the end for two strip triangles.
        ASSERT_EQ(
            device->CreateIndexBuffer(format == D3DFMT_INDEX16 ? 8 : 16, 0, format, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
        Keep(ib);
        void* data = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        const uint32_t indices[4] = {0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) {
            // The locked memory is untyped and must be written in the width the buffer was created
            // with.
            if (format == D3DFMT_INDEX16) static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(indices[i]);
            else static_cast<uint32_t*>(data)[i] = indices[i];
        }
        ib->Unlock();
        device->SetIndices(ib);
        device->SetStreamSource(0, vb, 0, sizeof(ColorVertex));  // a draw from user memory unbinds it
        // Base vertex 4: the green quad.
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 4, 0, 4, 0, 2), D3D_OK);
        EXPECT_EQ(PixelAt(target, 2, 2), 0xFF00FF00u);
        EXPECT_EQ(PixelAt(target, 22, 2), 0u);
        // Base vertex 5 reaches vertex 8 past the buffer; start index past the indices.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 5, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        // Two strip triangles from start index 2 need indices 2 to 5, but the buffer ends at 3.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 2, 2), D3DERR_INVALIDCALL);
        // From user memory.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ColorVertex user[4];
        // Locked again because the earlier pointer was valid only until Unlock. The green quad's
        // four vertices are copied out, so the user-memory draw shows the same picture.
        ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_READONLY), D3D_OK);
        std::memcpy(user, v + 4, sizeof user);
        vb->Unlock();
        const uint16_t user16[4] = {0, 1, 2, 3};
        // The indices are passed as untyped memory, so the array has to match the format given in
        // the call.
        const void* userIndices =
            format == D3DFMT_INDEX16 ? static_cast<const void*>(user16) : static_cast<const void*>(indices);
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, userIndices, format, user,
                                                 sizeof(ColorVertex)),
                  D3D_OK);
        // Draws from user memory number their vertices from the array's start, so indices 0 to 3
        // reach the green quad without a base vertex.
        EXPECT_EQ(PixelAt(target, 2, 2), 0xFF00FF00u);
        // An index past the vertices the call names is refused.
        EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 3, 2, userIndices, format, user,
                                                 sizeof(ColorVertex)),
                  D3DERR_INVALIDCALL);
    }
}

// Vertices and indices given by pointer travel through one streaming store that starts again at
// its beginning when full. Each case fills the store up to `room` bytes before its end (points
// off the target) and then draws a green quad whose data reaches past the end, with and without
// the device's work finished in between; the quad keeps its vertices and indices.
TEST_F(D3D9DrawTest, UserMemoryDrawsKeepTheirDataWhereTheStreamStoreStartsAgain)
{
    IDirect3DSurface9* target = Canvas();
    device->SetFVF(kColorFvf);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const ColorVertex quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00u},
                                 {8, 0, 0.5f, 1, 0xFF00FF00u},
                                 {0, 8, 0.5f, 1, 0xFF00FF00u},
                                 {8, 8, 0.5f, 1, 0xFF00FF00u}};
    const uint16_t indices[4] = {0, 1, 2, 3};
    constexpr size_t kStore = platform::d3d9::Pipeline::kStreamBytes;
    // Uploads take whole 16-byte units: the quad's vertices 80 bytes, its indices 16.
    struct Case {
        const char* what;
        size_t room;
        bool indexed;
        bool finish;
    };
    const Case cases[] = {
        {"vertices fit, indices do not", 80, true, false},
        {"vertices fit, indices do not, after a finish", 80, true, true},
        {"indexed vertices do not fit", 64, true, false},
        {"vertices do not fit", 64, false, false},
        {"vertices do not fit, after a finish", 64, false, true},
    };
    // Enough points to fill the store as far as whole 20-byte vertices go. They stand at (40, 40),
    // outside the 32-pixel target, so they use up the store without leaving a mark.
    const std::vector<ColorVertex> points(kStore / sizeof(ColorVertex), ColorVertex{40, 40, 0.5f, 1, 0xFFFF0000u});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // A whole store's worth ends at the store's end, wherever the last draw left off; the
        // next upload then starts at the beginning and leaves `room` bytes.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(points.size()), points.data(), sizeof(ColorVertex)), D3D_OK);
        // The assertion below checks that this many vertices, rounded up to 16 bytes, end exactly
        // `room` bytes before the end. If a change of the store's size broke that, the case would
        // no longer test the boundary.
        const UINT count = static_cast<UINT>((kStore - c.room) / sizeof(ColorVertex));
        ASSERT_EQ((count * sizeof(ColorVertex) + 15) & ~size_t{15}, kStore - c.room);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, count, points.data(), sizeof(ColorVertex)), D3D_OK);
        if (c.finish) {
            // Reading a pixel back makes the device complete its pending work, which is the finish
            // meant here. It also shows that the points left the target untouched.
            EXPECT_EQ(PixelAt(target, 2, 2), 0u);
        }
        if (c.indexed) {
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(ColorVertex)), D3D_OK);
        } else {
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
        }
        const std::vector<uint32_t> pixels = Pixels(target);
        // The two triangles meet along x + y = 8, so (2, 2) tests the first and (7, 7) the second,
        // which needs the last vertex. (9, 9) lies outside and must stay clear.
        EXPECT_EQ(pixels[2 * 32 + 2], 0xFF00FF00u);
        EXPECT_EQ(pixels[7 * 32 + 7], 0xFF00FF00u);
        EXPECT_EQ(pixels[9 * 32 + 9], 0u);
    }
}

// Frames that stream many times the store's size through it, each ended by a present (the work
// of earlier frames may still be drawing when the store starts again), make the store only while it
// grows to its full size (four doublings at most), never again; the last frame's quad is whole.
TEST_F(D3D9DrawTest, SteadyFramesStreamThroughOneStore)
{
    // An offscreen target of its own, so its contents survive the presents and can be read after
    // the last frame.
    IDirect3DSurface9* target = Canvas();
    device->SetFVF(kColorFvf);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    constexpr size_t kStore = platform::d3d9::Pipeline::kStreamBytes;
    // 40 frames of about half a store add up to roughly 20 times its size, far more than it could
    // hold without starting again.
    constexpr int kFrames = 40, kDrawsPerFrame = 64;
    // Points off the target, about half a store per frame: the store starts again every other frame.
    const std::vector<ColorVertex> points(kStore / 2 / kDrawsPerFrame / sizeof(ColorVertex),
                                         ColorVertex{40, 40, 0.5f, 1, 0xFFFF0000u});
    const ColorVertex quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00u},
                                 {8, 0, 0.5f, 1, 0xFF00FF00u},
                                 {0, 8, 0.5f, 1, 0xFF00FF00u},
                                 {8, 8, 0.5f, 1, 0xFF00FF00u}};
    // Read as a baseline, because the counter may already include stores made by earlier tests in
    // the same process.
    const uint64_t before = platform::d3d9::PipelineStreamStores();
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        for (int draw = 0; draw < kDrawsPerFrame; ++draw)
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(points.size()), points.data(),
                                              sizeof(ColorVertex)),
                      D3D_OK);
        // Comes after the frame's points, so its data lands at changing places in the store from
        // frame to frame.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // The limit covers growth only. A store made anew each time it fills would bring the count to
    // about 20.
    EXPECT_LE(platform::d3d9::PipelineStreamStores() - before, 4u);
    const std::vector<uint32_t> pixels = Pixels(target);
    EXPECT_EQ(pixels[2 * 32 + 2], 0xFF00FF00u);
    EXPECT_EQ(pixels[7 * 32 + 7], 0xFF00FF00u);
    EXPECT_EQ(pixels[9 * 32 + 9], 0u);
}

// Gathers the refusals in one test. The target is checked once after the draws, because it starts
// at 0 and any draw that got through would leave white.
TEST_F(D3D9DrawTest, BadInputIsRefusedAndDrawsNothing)
{
    IDirect3DSurface9* target = Canvas();
    // Nothing bound: no FVF, no declaration.
    const TlVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                           {8, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                           {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                           {8, 8, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
    // Must come before the first SetFVF, since a format stays set once given and Canvas sets none.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    device->SetFVF(kTlFvf);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);                  // no stream
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no indices
    // 0 and 7 are the values on either side of the valid primitive types, 1 to 6.
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(0), 2, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(7), 2, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    // The format needs 28 bytes for each vertex, so a stride of 8 would let elements reach into
    // the vertices that follow.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 8), D3DERR_INVALIDCALL);  // elements past the stride
    // A colour format is given where an index format belongs, so the width of an index is
    // undefined. The vertex array serves as index data only because some non-null pointer is
    // needed.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, v, D3DFMT_A8R8G8B8, v, sizeof(TlVertex)),
              D3DERR_INVALIDCALL);
    // An FVF with impossible bits.
    device->SetFVF(0x4004);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3DERR_INVALIDCALL);
    for (uint32_t pixel : Pixels(target)) ASSERT_EQ(pixel, 0u);

    // A declaration without its end within 64 elements.
    std::vector<D3DVERTEXELEMENT9> endless;
    // Usages change every 16 elements so that no pair of usage and index repeats. The elements are
    // otherwise valid, which leaves the missing end as the reason for refusal.
    for (int i = 0; i < 65; ++i) {
        const BYTE usage = i < 16   ? D3DDECLUSAGE_TEXCOORD
                           : i < 32 ? D3DDECLUSAGE_COLOR
                           : i < 48 ? D3DDECLUSAGE_TANGENT
                           : i < 64 ? D3DDECLUSAGE_BINORMAL
                                    : D3DDECLUSAGE_FOG;
        endless.push_back({0, static_cast<WORD>(4 * i), D3DDECLTYPE_FLOAT1, 0, usage, static_cast<BYTE>(i % 16)});
    }
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(endless.data(), &declaration), D3DERR_INVALIDCALL);
    // The output started as null and must still be null after the refusal.
    EXPECT_EQ(declaration, nullptr);
    EXPECT_EQ(device->CreateVertexDeclaration(nullptr, &declaration), D3DERR_INVALIDCALL);

    // Shader byte code: a comment block that swallows the end token, a random stream, the wrong kind.
    IDirect3DPixelShader9* pixel = nullptr;
    // A ps_2_0 version word, then a comment token whose upper half gives a length of 2. That
    // covers the end token and the word after it, so a reader that honours the length never sees
    // the end.
    std::vector<DWORD> swallowed = {0xFFFF0200u, 0x0002FFFEu, 0x0000FFFFu};
    // The vector ends after 64 words, so the reader has to give up on what it finds there and not
    // search on for an end.
    swallowed.resize(64, 0x80000000u);  // what follows holds no end
    EXPECT_EQ(device->CreatePixelShader(swallowed.data(), &pixel), D3DERR_INVALIDCALL);
    std::vector<DWORD> random(256);
    // A fixed seed gives the same words on each run, so a failure can be repeated.
    uint32_t seed = 40;
    for (DWORD& t : random) t = seed = seed * 1664525u + 1013904223u;
    // The stream gets a valid ps_3_0 version word and an end token, so the refusal has to come
    // from the words in between.
    random[0] = 0xFFFF0300u;
    random.back() = 0x0000FFFFu;
    EXPECT_EQ(device->CreatePixelShader(random.data(), &pixel), D3DERR_INVALIDCALL);
    // This code is well formed, so only its vertex shader version can be the reason for the
    // refusal.
    const std::vector<uint32_t> vs = AssembleShader("vs_2_0\ndcl_position v0\nmov oPos, v0");
    EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(vs.data()), &pixel), D3DERR_INVALIDCALL);
    EXPECT_EQ(pixel, nullptr);
}

// The library reads a shader's constant table from its code: the count at byte 24 and the
// 20-byte descriptions from byte 40, when bytes 4 and 5 are 0xFE 0xFF.
TEST_F(D3D9DrawTest, ConstantTableReadsBackThroughGetFunction)
{
    // The comment token follows the version word at byte 4, and its contents start at byte 8. Byte
    // 24 is thus the fifth word of the comment, 00000002, and byte 40 the ninth.
    const std::vector<uint32_t> code = AssembleShader(R"(ps_2_0
        comment 42415443 0000001C 00000000 FFFF0200 00000002 0000001C 00000000 00000000 00000050 00020003 00000001 00000000 00000060 00000002 00010003 00000000
        mov oC0, c2)");
    ASSERT_FALSE(code.empty());
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3D_OK);
    Keep(shader);
    UINT size = 0;
    // A null buffer asks only for the size in bytes; the second call fills a buffer of that size.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    ASSERT_EQ(size, code.size() * 4);
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(shader->GetFunction(bytes.data(), &size), D3D_OK);
    EXPECT_EQ(bytes[4], 0xFE);
    EXPECT_EQ(bytes[5], 0xFF);
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 24, 4);
    EXPECT_EQ(count, 2u);
    uint16_t registerIndex = 0;
    // Byte 46 is the upper half of the word 00020003, so the first description names register 2,
    // the one the shader reads as c2.
    std::memcpy(&registerIndex, bytes.data() + 40 + 6, 2);
    EXPECT_EQ(registerIndex, 2);
    // The code must come back byte for byte, comment included, since a reader of the constant
    // table depends on it.
    EXPECT_EQ(std::memcmp(bytes.data(), code.data(), size), 0);
}

TEST_F(D3D9DrawTest, CubeAndVolumeTexturesOnStages)
{
    IDirect3DSurface9* target = Canvas();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Keep(cube);
    // Each face gets its own blue value, 10, 50, 90 and so on, so the pixel tells which face was
    // sampled.
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
        *static_cast<uint32_t*>(locked.pBits) = 0xFF000000u | static_cast<uint32_t>(face * 40 + 10);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }
    IDirect3DVolumeTexture9* volume = nullptr;
    // One texel wide and high and two deep, so the third coordinate alone decides the result.
    ASSERT_EQ(device->CreateVolumeTexture(1, 1, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    Keep(volume);
    D3DLOCKED_BOX box{};
    // Slices lie SlicePitch bytes apart, which is how the second texel is reached below.
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(box.pBits) = 0xFF112233u;
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.pBits) + box.SlicePitch) = 0xFF445566u;
    volume->UnlockBox(0);
    struct V {
        float x, y, z, rhw;
        float s, t, r;
    };
    // A declaration in place of an FVF code, with three-component coordinates at byte 16, which
    // both the cube direction and the volume position need.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    device->SetVertexDeclaration(declaration);
    // All four corners carry the same coordinates, so the whole quad samples a single point of the
    // texture.
    auto draw = [&](float s, float t, float r) {
        const V quad[4] = {
            {0, 0, 0.5f, 1, s, t, r}, {4, 0, 0.5f, 1, s, t, r}, {0, 4, 0.5f, 1, s, t, r}, {4, 4, 0.5f, 1, s, t, r}};
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    };
    device->SetTexture(0, cube);
    // The component of largest magnitude and its sign choose the face: face 1 holds 1 * 40 + 10 =
    // 50 and face 4 holds 4 * 40 + 10 = 170.
    ASSERT_EQ(draw(-1, 0, 0), D3D_OK);  // -X: face 1
    EXPECT_EQ(PixelAt(target, 1, 1), 0xFF000000u | 50u);
    ASSERT_EQ(draw(0, 0, 1), D3D_OK);  // +Z: face 4
    EXPECT_EQ(PixelAt(target, 1, 1), 0xFF000000u | 170u);
    device->SetTexture(0, volume);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // Two slices have their centres at 0.25 and 0.75. Point filtering then returns one slice
    // without mixing in the other.
    ASSERT_EQ(draw(0.5f, 0.5f, 0.75f), D3D_OK);
    EXPECT_EQ(PixelAt(target, 1, 1), 0xFF445566u);
    ASSERT_EQ(draw(0.5f, 0.5f, 0.25f), D3D_OK);
    EXPECT_EQ(PixelAt(target, 1, 1), 0xFF112233u);
}

TEST_F(D3D9DrawTest, TextureTransformCount3MovesTwoDimensionalCoordinates)
{
    IDirect3DSurface9* target = Canvas();
    // Left texel red, right texel green; the quad's coordinates cover the left half only.
    IDirect3DTexture9* texture = TextureOf(2, 1, {0xFFFF0000u, 0xFF00FF00u});
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    const TlVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                           {4, 0, 0.5f, 1, 0xFFFFFFFFu, 0.5f, 0},
                           {0, 4, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                           {4, 4, 0.5f, 1, 0xFFFFFFFFu, 0.5f, 1}};
    device->SetFVF(kTlFvf);
    // Drawn first without a transform as a reference: u at pixel 2 is 0.25, the middle of the left
    // texel.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    EXPECT_EQ(PixelAt(target, 2, 2), 0xFFFF0000u);
    // (u, v, 1) times the matrix: the third row moves u by half the texture.
    D3DMATRIX shift = Identity();
    // Adds 0.5 * 1 to u, so pixel 2 moves from 0.25 to 0.75, the middle of the right texel.
    shift._31 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &shift);
    // The matrix has no effect until the flags switch it on. COUNT3 is used although the vertices
    // supply only two components and the texture needs only two.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
    EXPECT_EQ(PixelAt(target, 2, 2), 0xFF00FF00u);
}

TEST_F(D3D9DrawTest, VertexShaderReadsAVertexTexture)
{
    IDirect3DSurface9* target = Canvas();
    // Four floats for each texel, stored in the order red, green, blue, alpha, so the array below
    // can be copied in as it is.
    IDirect3DTexture9* heights = Texture(1, 1, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED);
    ASSERT_NE(heights, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(heights->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(locked.pBits, texel, sizeof texel);
    heights->UnlockRect(0);
    // Vertex textures have sampler numbers of their own, apart from the pixel stages, and the
    // shader's s0 refers to this one.
    ASSERT_EQ(device->SetTexture(D3DVERTEXTEXTURESAMPLER0, heights), D3D_OK);
    // The vertex shader looks up the texel and passes it on as a colour, and the pixel shader only
    // copies it. texldl takes the mip level from the coordinate's w, here 0.
    ASSERT_TRUE(BindShaders(R"(vs_3_0
        dcl_position v0
        dcl_2d s0
        dcl_position o0
        dcl_color0 o1
        def c0, 0.5, 0.5, 0, 0
        mov o0, v0
        texldl r0, c0, s0
        mov o1, r0)",
                            "ps_3_0\ndcl_color0 v0\nmov oC0, v0"));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZW);
    const float quad[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16), D3D_OK);
    // The four vertices read the same texel, so the colour is even: 0.25, 0.5 and 0.75 become
    // 0x40, 0x80 and 0xBF.
    ExpectNear(PixelAt(target, 16, 16), 0xFF4080BFu, "vertex texture");
}

// Shaders that only sample and move channels around, drawn one after another into one target
// without clearing in between: each must write its own channel order (a driver's fast path for
// simple texture copies got the red/blue order of such shaders wrong after the first draw).
TEST_F(D3D9DrawTest, ChannelMovingShadersInSequenceWriteTheirOwnOrder)
{
    IDirect3DSurface9* target = Canvas();
    // The four channels hold different values, so each possible swap shows in the result.
    IDirect3DTexture9* texture = TextureOf(1, 1, {0x13804010u});  // a 0x13, r 0x80, g 0x40, b 0x10
    device->SetTexture(0, texture);
    struct Case {
        const char* body;
        uint32_t expected;
    };
    // For .zyxw, red takes the texel's blue 0x10 and blue its red 0x80, giving 0x13104080. The
    // plain copy stands among the swaps, so an order left over from a neighbouring draw would
    // show.
    const Case cases[] = {
        {"mov r1, r0.zyxw\nmov oC0, r1", 0x13104080u},
        {"mov r1, r0.yzxw\nmov oC0, r1", 0x13401080u},
        {"mov oC0, r0", 0x13804010u},
        {"mov r1.x, r0.z\nmov r1.y, r0.y\nmov r1.z, r0.x\nmov r1.w, r0.w\nmov oC0, r1", 0x13104080u},
        {"mov oC0, r0.wzyx", 0x80131040u},
        {"mul r1, r0.zyxw, v0\nmov oC0, r1", 0x13104080u},
        {"mov oC0, r0.xxxw", 0x13808080u},
    };
    for (const Case& c : cases) {
        std::string error;
        // The cases share their declarations and the texture read; only the body that moves the
        // channels differs. The white vertex colour leaves the multiplying case unchanged.
        const std::string text = std::string("ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n") + c.body;
        const std::vector<uint32_t> code = AssembleShader(text.c_str(), &error);
        ASSERT_FALSE(code.empty()) << error;
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3D_OK);
        Keep(shader);
        device->SetPixelShader(shader);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), D3D_OK);
        ExpectNear(PixelAt(target, 1, 1), c.expected, c.body);
    }
}

// A texel with little alpha drawn as a copy (ONE/ZERO blending, alpha test ALWAYS) keeps its
// alpha, first by the stage programs and then, over it, by a shader that modulates the texel by
// the diffuse colour, whatever the blend and test switches (the same driver path read the colour
// from another interpolant there).
TEST_F(D3D9DrawTest, CopiedTexelKeepsItsAlphaThroughStagesAndAModulatingShader)
{
    IDirect3DSurface9* target = Canvas();
    IDirect3DTexture9* texture = TextureOf(1, 1, {0x13804010u});
    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // With ALWAYS the alpha test drops nothing, and ONE with ZERO makes blending a plain copy. The
    // switches toggled below therefore must not change the result.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    std::string error;
    const std::vector<uint32_t> code =
        AssembleShader("ps_2_0\ndcl v0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0", &error);
    ASSERT_FALSE(code.empty()) << error;
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3D_OK);
    Keep(shader);
    // The null entry unbinds the pixel shader, so the first round runs through the texture stages
    // and the second through the shader.
    for (IDirect3DPixelShader9* program : {static_cast<IDirect3DPixelShader9*>(nullptr), shader}) {
        device->SetPixelShader(program);
        // Bit 0 switches blending and bit 1 the alpha test, so 0 to 3 covers the four combinations
        // for each program, eight draws in all.
        for (int states = 0; states < 4; ++states) {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, states & 1);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, (states >> 1) & 1);
            ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), D3D_OK);
            ExpectNear(PixelAt(target, 1, 1), 0x13804010u,
                       std::string(program ? "shader" : "stages") + ", blend/test " + std::to_string(states));
        }
    }
}

}  // namespace
}  // namespace d3d9test
