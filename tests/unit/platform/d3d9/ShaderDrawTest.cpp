// Pixel shaders drawn through the Direct3D 9 layer against their formulas: the ps_1_x
// texture-address instructions (a table per family), and texture coordinates that are NaN or
// infinite (projective divides by zero, arithmetic on infinities), which sample the texel the
// layer documents instead of reaching the driver.
#include <array>
#include <cstring>

#include "D3D9ShaderAssembler.h"
#include "D3D9TestSupport.h"

namespace d3d9test {
namespace {

// Pre-transformed vertices with four 4-component texture coordinates.
struct TexVertex {
    float x, y, z, rhw;
    float tc[4][4];
};
constexpr DWORD kTexFvf = D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) |
                          D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3);
using Coordinates = std::array<std::array<float, 4>, 4>;

// The source texel the address instructions read from t0: a 0x60, r 0xA0, g 0x20, b 0xE0.
constexpr uint32_t kSource = 0x60A020E0u;

// Texel (i, j) of the 4x4 lookup texture: red 64 i + 32, green 64 j + 32.
constexpr uint32_t Lookup(int i, int j)
{
    return 0xFF000000u | static_cast<uint32_t>(i * 64 + 32) << 16 | static_cast<uint32_t>(j * 64 + 32) << 8;
}

// Cube face n is blue 40 n + 10 (+X is face 0, +Z face 4).
constexpr uint32_t Face(int n) { return 0xFF000000u | static_cast<uint32_t>(n * 40 + 10); }

class D3D9ShaderDrawTest : public D3D9Fixture {
protected:
    void SetUp() override
    {
        D3D9Fixture::SetUp();
        if (device == nullptr) return;
        target = Target(8, 8, D3DFMT_A8R8G8B8);
        ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (DWORD st = 0; st < 4; ++st) {
            device->SetSamplerState(st, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(st, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            device->SetSamplerState(st, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }

    IDirect3DCubeTexture9* CubeOfFaces()
    {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        Keep(cube);
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
            *static_cast<uint32_t*>(locked.pBits) = Face(face);
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        return cube;
    }

    // Creates the pixel shader (D3D_OK expected) and binds it; null when creation fails.
    IDirect3DPixelShader9* PixelShader(const std::string& text)
    {
        std::string error;
        const std::vector<uint32_t> code = AssembleShader(text, &error);
        EXPECT_FALSE(code.empty()) << error;
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3D_OK) << text;
        Keep(shader);
        device->SetPixelShader(shader);
        return shader;
    }

    // A 4x4 quad at the target's corner, every vertex with the same coordinates; the pixel at (1, 1).
    uint32_t DrawQuad(const Coordinates& tc)
    {
        TexVertex v[4] = {{0, 0, 0.5f, 1, {}}, {4, 0, 0.5f, 1, {}}, {0, 4, 0.5f, 1, {}}, {4, 4, 0.5f, 1, {}}};
        for (TexVertex& vertex : v)
            for (int set = 0; set < 4; ++set)
                for (int c = 0; c < 4; ++c) vertex.tc[set][c] = tc[set][c];
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        device->SetFVF(kTexFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
        return Pixels(target)[8 + 1];
    }

    IDirect3DSurface9* target = nullptr;
};

void SetStageFloat(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type, float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, 4);
    device->SetTextureStageState(stage, type, bits);
}

TEST_F(D3D9ShaderDrawTest, TextureAddressInstructionsDrawTheirFormulas)
{
    std::vector<uint32_t> lookup;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) lookup.push_back(Lookup(i, j));
    device->SetTexture(0, TextureOf(1, 1, {kSource}));
    IDirect3DTexture9* table = TextureOf(4, 4, lookup);
    device->SetTexture(1, table);
    device->SetTexture(2, table);
    device->SetTexture(3, CubeOfFaces());
    // Stage 1 bumps by the identity; its luminance is half the blue of t0.
    SetStageFloat(device, 1, D3DTSS_BUMPENVMAT00, 1.0f);
    SetStageFloat(device, 1, D3DTSS_BUMPENVMAT01, 0.0f);
    SetStageFloat(device, 1, D3DTSS_BUMPENVMAT10, 0.0f);
    SetStageFloat(device, 1, D3DTSS_BUMPENVMAT11, 1.0f);
    SetStageFloat(device, 1, D3DTSS_BUMPENVLSCALE, 0.5f);
    SetStageFloat(device, 1, D3DTSS_BUMPENVLOFFSET, 0.0f);
    // t0 = (r, g, b, a) = (0.627, 0.125, 0.878, 0.376): on the lookup table 2, 0, 3 and 1.
    const Coordinates none{};
    const Coordinates identity{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}}};
    struct Case {
        const char* text;
        Coordinates tc;
        uint32_t expected;
    };
    const Case cases[] = {
        {"ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", none, Lookup(1, 2)},
        {"ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1", none, Lookup(0, 3)},
        {"ps_1_2\ntex t0\ntexreg2rgb t1, t0\nmov r0, t1", none, Lookup(2, 0)},
        // u = dot(t1's coordinate, t0.rgb), v = 0.
        {"ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", {{{0, 0, 0, 0}, {0, 0, 1, 0}}}, Lookup(3, 0)},
        {"ps_1_2\ntex t0\ntexdp3 t1, t0\nmov r0, t1", {{{0, 0, 0, 0}, {0.5f, 0, 0, 0}}}, 0x50505050u},
        // (u, v) = (b, g) through two rows, sampled on stage 2.
        {"ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
         {{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}}},
         Lookup(3, 0)},
        {"ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3", identity, 0xFFA020E0u},
        // N = t0.rgb points to +Z; its reflection of the eye (0, 0, 1) to +X.
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3", identity, Face(4)},
        {"ps_1_1\ndef c0, 0, 0, 1, 0\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\n"
         "mov r0, t3",
         identity, Face(0)},
        {"ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3", identity, Face(0)},
        // (0.1, 0.6) + (r, g) = (0.727, 0.725).
        {"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", {{{0, 0, 0, 0}, {0.1f, 0.6f, 0, 0}}}, Lookup(2, 2)},
        {"ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1", {{{0, 0, 0, 0}, {0.1f, 0.6f, 0, 0}}}, 0xFF464600u},
        {"ps_1_4\ndef c0, 0.1, 0.6, 0, 0\ntexld r0, t0\nbem r1.rg, c0, r0\nphase\ntexld r1, r1\nmov r0, r1", none,
         Lookup(2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (PixelShader(c.text) == nullptr) continue;
        ExpectNear(DrawQuad(c.tc), c.expected, c.text);
    }
}

// A coordinate that is NaN samples at 0; an infinite one at +-2^24, which wraps to 0 and clamps
// to the edge. The first case is a ps_1_4 divide by a z that vertices without coordinates leave 0.
TEST_F(D3D9ShaderDrawTest, NonFiniteCoordinatesSampleTheDocumentedTexel)
{
    constexpr uint32_t kFirst = 0xFF0000FFu, kLast = 0xFF00FF00u;
    IDirect3DTexture9* texture = TextureOf(2, 1, {kFirst, kLast});
    device->SetTexture(0, texture);
    device->SetTexture(2, texture);  // ps_1_4's texld r2 samples stage 2
    {
        PixelShader("ps_1_4\ntexld r2, t0_dz\nmov r0, r2");
        struct ColorVertex {
            float x, y, z, rhw;
            D3DCOLOR color;
        };
        const ColorVertex points[2] = {{1, 1, 0.5f, 1, 0xFFFFFFFFu}, {3, 3, 0.5f, 1, 0xFFFFFFFFu}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(ColorVertex)), D3D_OK);
        EXPECT_EQ(Pixels(target)[8 + 1], kFirst);
    }
    // u = 0.75 / 0 is +infinity.
    const Coordinates infinite{{{0.75f, 0.25f, 0, 0}}};
    const char* const divides[] = {"ps_1_4\ntexld r0, t0_dw",
                                   "ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0",
                                   "ps_2_0\ndcl t0\ndcl_2d s0\ndef c0, 1, 1, 1, 0\nrcp r1.w, c0.w\n"
                                   "mul r1.xy, t0, r1.w\nmul r1.y, r1.y, c0.w\ntexld r0, r1, s0\nmov oC0, r0"};
    for (const char* text : divides) {
        SCOPED_TRACE(text);
        PixelShader(text);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        EXPECT_EQ(DrawQuad(infinite), kFirst);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        EXPECT_EQ(DrawQuad(infinite), kLast);
    }
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    // 0 * infinity is NaN: the first texel under any address mode.
    PixelShader("ps_2_0\ndcl t0\ndcl_2d s0\ndef c0, 0, 0, 0, 0\ndef c1, inf, inf, inf, inf\n"
                "mul r1, c0, c1\ntexld r0, r1, s0\nmov oC0, r0");
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(DrawQuad(infinite), kFirst);
}

// Malformed streams are refused at creation (not at the draw), and a shader that is accepted draws.
TEST_F(D3D9ShaderDrawTest, MalformedStreamsAreRefusedAtCreation)
{
    for (const char* text : {"ps_1_4\ntexld r21, t0\nmov r0, r21", "ps_2_0\ndcl t0\nm3x3 r0, t0, v0\nmov oC0, r0",
                             "ps_1_1\ntex t0\nm3x3 r0, t0, v0"}) {
        SCOPED_TRACE(text);
        std::string error;
        const std::vector<uint32_t> code = AssembleShader(text, &error);
        ASSERT_FALSE(code.empty()) << error;
        IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
        EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), &shader), D3DERR_INVALIDCALL);
        EXPECT_EQ(shader, nullptr);
    }
}

}  // namespace
}  // namespace d3d9test
