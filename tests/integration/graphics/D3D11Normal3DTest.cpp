// The standard 3D shaders of the lit 3D vertex kind on Direct3D 11: the pair the set-up binds for
// the lights (three-light and six-light pairs, an absent six-light entry, a missing entry, the
// force flag, the vertex shader bound before the pixel shader is made), and a lit, textured mesh of the kind drawn through the general buffer compared,
// case by case, with the same vertices drawn by Direct3D 9's fixed-function stages (a spot whose
// cones are equal among them: its infinite spot word draws a hard edge); the default fog on both
// after a screen-mode change.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "PlatformD3D11Test.h"
#include "PlatformD3D9Test.h"
#include "SystemTestSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Draw.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/image/VqBaseImage.h"
#include "system/VqLog.h"

using namespace ViRez;

namespace {

// A vertex of the lit 3D kind (48 bytes), also Direct3D 9's XYZ | NORMAL | DIFFUSE | SPECULAR | TEX2.
struct LitVertex {
    float Position[3];
    float Normal[3];
    uint32_t Diffuse, Specular;
    float Uv[2], Uv2[2];
};
static_assert(sizeof(LitVertex) == 48);
constexpr DWORD kLitFvf = 0x2D2;
constexpr int kGrid = 8;  // quads per side

// A grid of kGrid x kGrid quads over -1..1 at z = depth, facing the camera, with colours across it.
void BuildMesh(std::vector<LitVertex>& vertices, std::vector<uint16_t>& indices, float depth = 5.0f)
{
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            LitVertex v{};
            v.Position[0] = -1.0f + 2.0f * i / kGrid;
            v.Position[1] = 1.0f - 2.0f * j / kGrid;
            v.Position[2] = depth;
            v.Normal[2] = -1.0f;
            v.Diffuse = 0xFF000000u | static_cast<uint32_t>(64 + 20 * i) << 16 |
                        static_cast<uint32_t>(220 - 15 * j) << 8 | 0x80u;
            v.Specular = 0xFF285078u;
            v.Uv[0] = static_cast<float>(i) / kGrid;
            v.Uv[1] = static_cast<float>(j) / kGrid;
            vertices.push_back(v);
        }
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const auto a = static_cast<uint16_t>(j * (kGrid + 1) + i);
            const auto b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + kGrid + 1),
                       d = static_cast<uint16_t>(c + 1);
            for (uint16_t k : {a, b, c, c, b, d}) indices.push_back(k);
        }
}

LIGHT_PARAM Light(int type, float x, float y, float z)
{
    LIGHT_PARAM l{};
    l.Type = type;
    for (int i = 0; i < 3; ++i) {
        l.Diffuse[i] = 0.6f + 0.1f * i;
        l.Specular[i] = 0.8f;
        l.Ambient[i] = 0.05f;
    }
    l.Diffuse[3] = l.Specular[3] = l.Ambient[3] = 1.0f;
    l.Range = 100.0f;
    l.Attenuation0 = 1.0f;
    if (type == 3) {
        const float length = std::sqrt(x * x + y * y + z * z);
        l.Direction[0] = x / length;
        l.Direction[1] = y / length;
        l.Direction[2] = z / length;
    } else {
        l.Position[0] = x;
        l.Position[1] = y;
        l.Position[2] = z;
    }
    return l;
}

LIGHT_PARAM PointLight()
{
    LIGHT_PARAM l = Light(1, 0.6f, 0.4f, 3.0f);
    l.Range = 10.0f;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.2f;
    l.Attenuation2 = 0.05f;
    return l;
}

LIGHT_PARAM SpotLight(float theta = 0.5f, float phi = 1.2f)
{
    LIGHT_PARAM l = Light(2, 0.2f, -0.1f, 2.0f);
    l.Direction[2] = 1.0f;
    l.Theta = theta;
    l.Phi = phi;
    l.Falloff = 1.0f;
    return l;
}

struct LightingCase {
    const char* Name;
    std::vector<LIGHT_PARAM> Lights;
    int Fog;  // -1 off, else the fog mode 0-3
    bool Specular, VertexDiffuse, AlphaTest;
    float Alpha;  // material diffuse alpha
    // Per channel between the two back ends; more where a quad's vertices are lit on one side of a
    // hard spot edge only (the steep colour ramp across it rounds differently).
    int Tolerance = 3;
};

std::vector<LightingCase> LightingCases()
{
    const LIGHT_PARAM d1 = Light(3, 0.3f, -0.4f, 1.0f);
    std::vector<LIGHT_PARAM> six;
    for (int n = 0; n < 6; ++n) {
        LIGHT_PARAM l = Light(3, -0.5f + 0.2f * n, 0.3f - 0.1f * n, 1.0f);
        for (float& c : l.Diffuse) c *= 0.3f;
        six.push_back(l);
    }
    return {
        {"no light", {}, -1, false, false, false, 1.0f},
        {"directional", {d1}, -1, false, false, false, 1.0f},
        {"point with attenuation", {PointLight()}, -1, false, false, false, 1.0f},
        {"spot", {SpotLight()}, -1, false, false, false, 1.0f},
        // Equal cones: the spot word is infinite, a hard edge (0.3 radians around the axis, the
        // mesh's middle lit, its corners not).
        {"spot with equal cones", {SpotLight(0.6f, 0.6f)}, -1, false, false, false, 1.0f, 6},
        {"six lights", six, -1, false, false, false, 1.0f},
        {"fog mode 0", {d1}, 0, false, false, false, 1.0f},
        {"fog exponential", {d1}, 1, false, false, false, 1.0f},
        {"fog squared exponential", {d1}, 2, false, false, false, 1.0f},
        {"fog linear", {d1}, 3, false, false, false, 1.0f},
        {"specular on", {d1, PointLight()}, -1, true, false, false, 1.0f},
        {"specular off", {d1, PointLight()}, -1, false, false, false, 1.0f},
        {"vertex colour as diffuse", {d1}, -1, false, true, false, 1.0f},
        {"alpha test passes", {d1}, -1, false, false, true, 0.8f},
        {"alpha test discards", {d1}, -1, false, false, true, 0.3f},
    };
}

// Pixels sampled inside the mesh (160..480, 120..360 on the screen).
std::vector<uint32_t> Samples(const DrawTargetPicture& picture)
{
    std::vector<uint32_t> out;
    for (int y = 130; y < 360; y += 37)
        for (int x = 170; x < 480; x += 41) out.push_back(picture.At(x, y) & 0xFFFFFFu);
    return out;
}

class D3D11Normal3DTest : public SpineTest {
protected:
    void TearDown() override
    {
        SpineTest::TearDown();
        D3D11Test::Reset();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }

    // The camera at the origin looking along +z, x and y halved, z scaled by depthScale into the
    // depth range (parallel projection).
    static void UseCamera(double depthScale)
    {
        MAT4D view{}, projection{};
        for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
        projection.m[0][0] = 0.5;
        projection.m[1][1] = 0.5;
        projection.m[2][2] = depthScale;
        projection.m[3][3] = 1.0;
        Graphics_SetViewMatrix(&view);
        SetCameraScreenCenter(320.0, 240.0);
        Graphics_SetProjectionMatrixUser(&projection);
    }

    // Starts the library (on Direct3D 9 when d3d11.dll is switched off) with the camera of
    // UseCamera(0.1) and a 2 x 2 texture.
    void Start(bool d3d9)
    {
        ResetLibrarySettings();
        PlatformTest::SetModuleDisabled("d3d11.dll", d3d9);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, d3d9 ? GRAPHICS_API_D3D9 : GRAPHICS_API_D3D11);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        UseCamera(0.1);
        ASSERT_NO_FATAL_FAILURE(MakeTexture());
    }

    // The 2 x 2 texture (graphs do not outlive a restart of graphics).
    void MakeTexture()
    {
        RASTER_IMAGE image{};
        ASSERT_EQ(BaseImage_CreateARGB8(2, 2, &image), 0);
        const uint32_t texels[4] = {0xFFE0C0A0u, 0xFFE0C0A0u, 0xFFE0C0A0u, 0xFFE0C0A0u};
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, texels + 2 * y, 8);
        texture_ = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        ASSERT_GE(texture_, 0);
    }

    const GRAPH_TEXTURE_PIECE* Piece() const
    {
        const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(texture_, 0);
        return record != nullptr && record->Original != nullptr ? &record->Original->Pieces[0] : nullptr;
    }

    // The state of a case, through the graphics core and the back end's dispatchers.
    static void ApplyCase(const LightingCase& c, bool d3d9)
    {
        MATERIAL_PARAM& m = g_DrawState.Material;
        m = MATERIAL_PARAM{};
        const float diffuse[4] = {0.9f, 0.8f, 0.7f, c.Alpha};
        for (int i = 0; i < 4; ++i) {
            m.Diffuse[i] = diffuse[i];
            m.Ambient[i] = 1.0f;
            m.Specular[i] = i < 3 ? 0.7f : 0.0f;
            m.Emissive[i] = i < 3 ? 0.1f : 0.0f;
        }
        m.Power = 12.0f;
        g_DrawState.LightingOff = 0;
        for (int n = 0; n < 6; ++n) {
            if (n < static_cast<int>(c.Lights.size())) Graphics_Hardware_Light_SetParam(n, &c.Lights[n]);
            Graphics_Hardware_Light_SetEnable(n, n < static_cast<int>(c.Lights.size()) ? 1 : 0);
        }
        g_Lights.Changed = 0;
        if (c.Fog >= 0) {
            SetFogMode(c.Fog);
            SetFogColor(0x00406080u);
            SetFogRange(1.0f, 12.0f);
            if (d3d9) Graphics_D3D9_DeviceState_SetFogDensity(0.15f);
            else Graphics_D3D11_DeviceState_SetFogDensity(0.15f);
        }
        EnableFog(c.Fog >= 0 ? 1 : 0);
        SetAlphaTestCompare(c.AlphaTest ? 5 : -1, 128);  // GREATER than 128
        // Direct3D 11's preparation takes the vertex colour source from the core's word.
        g_DrawState.VertexDiffuseOff = c.VertexDiffuse ? 0 : 1;
        if (d3d9) Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(c.VertexDiffuse ? 1 : 0);
        else Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(c.VertexDiffuse ? 1 : 0);
    }

    static int Flags(const LightingCase& c) { return 0x200 | 0x80 | (c.Specular ? 0x400 : 0); }

    // The mesh drawn through the general buffer with the standard 3D shaders, the texture on.
    static void DrawD3D11(const D3D11_TEXTURE_OBJECTS* objects, int flags, const std::vector<LitVertex>& vertices,
                          const std::vector<uint16_t>& indices)
    {
        Graphics_D3D11_DrawState_SetTexture(objects->Texture, objects->ShaderResourceView);
        Graphics_D3D11_PrepareDrawState(flags);
        ASSERT_EQ(Graphics_D3D11_GeneralBuffer_DrawIndexed(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices.data(),
                                                           static_cast<int>(vertices.size()), indices.data(),
                                                           static_cast<int>(indices.size()), DXGI_FORMAT_R16_UINT, 1),
                  0);
    }

    // The mesh drawn by Direct3D 9's fixed-function stages under the prepared render states:
    // texture times diffuse, the alpha test as render states.
    static void DrawD3D9(IDirect3DBaseTexture9* texture, int flags, bool alphaTest,
                         const std::vector<LitVertex>& vertices, const std::vector<uint16_t>& indices)
    {
        IDirect3DDevice9* device = g_D3D9Api.Device;
        ASSERT_NE(device, nullptr);
        Graphics_D3D9_DrawState_SetTexture(texture);
        Graphics_D3D9_PrepareDrawState(flags);
        Graphics_D3D9_DeviceState_ResetVertexShader(0);
        Graphics_D3D9_DeviceState_ResetPixelShader(0);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest ? TRUE : FALSE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 128);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        device->SetFVF(kLitFvf);
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                                 static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                                 vertices.data(), sizeof(LitVertex)),
                  D3D_OK);
        g_D3D9StateCache.DrawDirty = 1;
    }

    // The lights of the device slots from slot 0, the other slots switched off.
    static void UseLights(std::vector<LIGHT_PARAM> set)
    {
        for (int n = 0; n < 6; ++n) {
            if (n < static_cast<int>(set.size())) Graphics_Hardware_Light_SetParam(n, &set[n]);
            Graphics_Hardware_Light_SetEnable(n, n < static_cast<int>(set.size()) ? 1 : 0);
        }
    }

    int texture_ = -1;
};

}  // namespace

TEST_F(D3D11Normal3DTest, TheSetUpBindsThePairOfTheLightsAndFallsBackWithoutError)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    Graphics_D3D11_DeviceState_SetLighting(1);
    Graphics_D3D11_DeviceState_SetFogEnable(0);
    const LIGHT_PARAM directional = Light(3, 0, 0, 1), point = PointLight();
    const auto lights = UseLights;
    const int type = g_D3D11BlendTable[c.Draw.BlendMode].ColorCode, a = c.AlphaTestGeneral;
    ASSERT_EQ(Graphics_D3D11_ShaderPackage_OpenNormal3D(), 1);

    // Three directional lights: the three-light pair with c3 = 19 and r = 9.
    lights({directional, directional, directional});
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.ThreeLightVertex[19]);
    EXPECT_NE(c.VertexShader, nullptr);
    EXPECT_EQ(c.PixelShader, s.ThreeLightPixel[(9 * 7 + type) * 2 + a]);
    EXPECT_EQ(c.VertexShaderOwned, 0);
    // One directional and one point light: c3 = 11, r = 5.
    lights({directional, point});
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.ThreeLightVertex[11]);
    EXPECT_EQ(c.PixelShader, s.ThreeLightPixel[(5 * 7 + type) * 2 + a]);
    // Six directional lights: the six-light pair with c6 = 83.
    lights(std::vector<LIGHT_PARAM>(6, directional));
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.SixLightVertex[0]);
    EXPECT_EQ(c.PixelShader, s.SixLightPixel[(83 * 7 + type) * 2 + a]);

    // Lighting off: the unlit pair by fog mode and type; drawing into a shadow map: its pair.
    Graphics_D3D11_DeviceState_SetLighting(0);
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.UnlitVertex[0]);
    EXPECT_EQ(c.PixelShader, s.UnlitPixel[type * 2 + a]);
    g_DrawState.ShadowMapDrawActive = 1;
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    g_DrawState.ShadowMapDrawActive = 0;
    EXPECT_EQ(c.VertexShader, s.ShadowMapVertex);
    EXPECT_EQ(c.PixelShader, s.ShadowMapPixel[a]);
    EXPECT_NE(c.PixelShader, nullptr);
    Graphics_D3D11_DeviceState_SetLighting(1);

    // An absent six-light entry: the three-light pair, without an error (the log written afresh).
    Log_CloseFile();
    EnableLogFile(1);
    ASSERT_EQ(Log_OpenFile(), 0);
    const auto logHas = [](const std::u16string& text) {
        return SystemTestSupport::LogText().find(text) != std::u16string::npos;
    };
    const int sixEntry = D3D11_NORMAL3D_GROUP_SIZES[0] + (83 * 7 + type) * 2 + a;
    D3D11_SHADER_CODE_ENTRY saved = g_D3D11ShaderCode.Normal3D[sixEntry];
    g_D3D11ShaderCode.Normal3D[sixEntry] = D3D11_SHADER_CODE_ENTRY{nullptr, 0};
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.ThreeLightVertex[19]);
    EXPECT_EQ(c.PixelShader, s.ThreeLightPixel[(9 * 7 + type) * 2 + a]);
    g_D3D11ShaderCode.Normal3D[sixEntry] = saved;
    EXPECT_FALSE(logHas(u"Normal3DDraw_Setup"));

    // A missing three-light vertex entry: 0 with the vertex text, the slot left empty.
    lights({directional, directional});
    const int threeEntry = D3D11_NORMAL3D_GROUP_SIZES[0] + D3D11_NORMAL3D_GROUP_SIZES[1] +
                           D3D11_NORMAL3D_GROUP_SIZES[2] + 16;  // c3 = 16: (3, 3, 0)
    saved = g_D3D11ShaderCode.Normal3D[threeEntry];
    g_D3D11ShaderCode.Normal3D[threeEntry] = D3D11_SHADER_CODE_ENTRY{nullptr, 0};
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    EXPECT_EQ(s.ThreeLightVertex[16], nullptr);
    EXPECT_TRUE(logHas(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました"));
    g_D3D11ShaderCode.Normal3D[threeEntry] = saved;
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.VertexShader, s.ThreeLightVertex[16]);

    // The same pair again binds nothing; under the force flag it is sent again.
    const long vs = D3D11Test::CallCount("VSSetShader"), ps = D3D11Test::CallCount("PSSetShader");
    ASSERT_GE(vs, 0);
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(D3D11Test::CallCount("VSSetShader"), vs);
    c.Force = 1;
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    c.Force = 0;
    EXPECT_EQ(D3D11Test::CallCount("VSSetShader"), vs + 1);
    EXPECT_EQ(D3D11Test::CallCount("PSSetShader"), ps + 1);
}

TEST_F(D3D11Normal3DTest, AMissingPixelEntryFailsWithTheChosenVertexShaderAlreadyBound)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Graphics_D3D11_DeviceState_SetFogEnable(0);
    Graphics_D3D11_DeviceState_SetLighting(1);
    UseLights({Light(3, 0, 0, 1)});
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    ID3D11PixelShader* litPixel = c.PixelShader;
    ASSERT_NE(litPixel, nullptr);
    ASSERT_NE(c.VertexShader, nullptr);

    // Lighting off chooses the unlit pair; its pixel entry is missing.
    Graphics_D3D11_DeviceState_SetLighting(0);
    const int type = g_D3D11BlendTable[c.Draw.BlendMode].ColorCode, a = c.AlphaTestGeneral;
    const int unlitPixel = type * 2 + a;
    ASSERT_EQ(s.UnlitPixel[unlitPixel], nullptr);
    const int entry = D3D11_NORMAL3D_GROUP_SIZES[0] + D3D11_NORMAL3D_GROUP_SIZES[1] + D3D11_NORMAL3D_GROUP_SIZES[2] +
                      D3D11_NORMAL3D_GROUP_SIZES[3] + D3D11_NORMAL3D_GROUP_SIZES[4] + unlitPixel;
    Log_CloseFile();
    EnableLogFile(1);
    ASSERT_EQ(Log_OpenFile(), 0);
    const D3D11_SHADER_CODE_ENTRY saved = g_D3D11ShaderCode.Normal3D[entry];
    g_D3D11ShaderCode.Normal3D[entry] = D3D11_SHADER_CODE_ENTRY{nullptr, 0};
    const long vsCalls = D3D11Test::CallCount("VSSetShader");
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
    g_D3D11ShaderCode.Normal3D[entry] = saved;
    EXPECT_NE(s.UnlitVertex[0], nullptr);
    EXPECT_EQ(c.VertexShader, s.UnlitVertex[0]) << "the chosen vertex shader is bound";
    EXPECT_EQ(c.VertexShaderOwned, 0);
    EXPECT_EQ(D3D11Test::CallCount("VSSetShader"), vsCalls + 1) << "and sent to the device";
    EXPECT_EQ(c.PixelShader, litPixel) << "the pixel shader stays as it was";
    EXPECT_EQ(s.UnlitPixel[unlitPixel], nullptr);
    EXPECT_NE(SystemTestSupport::LogText().find(
                  u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました"),
              std::u16string::npos);

    // With the entry back the pair is complete.
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(c.PixelShader, s.UnlitPixel[unlitPixel]);
    EXPECT_NE(c.PixelShader, nullptr);
}

TEST_F(D3D11Normal3DTest, ALitTexturedMeshMatchesDirect3D9FixedFunctionCaseByCase)
{
    std::vector<LitVertex> vertices;
    std::vector<uint16_t> indices;
    BuildMesh(vertices, indices);
    const std::vector<LightingCase> cases = LightingCases();
    std::vector<std::vector<uint32_t>> d3d11;

    ASSERT_NO_FATAL_FAILURE(Start(false));
    const D3D11_TEXTURE_OBJECTS* objects = Graphics_D3D11_PieceObjects(Piece());
    ASSERT_NE(objects, nullptr);
    for (const LightingCase& c : cases) {
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        Graphics_FlushPendingDraws();
        ApplyCase(c, false);
        ASSERT_NO_FATAL_FAILURE(DrawD3D11(objects, Flags(c), vertices, indices)) << c.Name;
        d3d11.push_back(Samples(DrawTargetPicture::ReadBackScreen()));
    }
    EXPECT_EQ(g_D3D11StateCache.VertexShader, g_D3D11Shaders.ThreeLightVertex[10]);  // the last case's: (3, 0, 0)
    // Equal cones light the middle (up to the colour of the spot with a soft edge) and leave the
    // corners dark: an infinite spot word is a hard edge, not a picture of its own.
    for (size_t k = 0; k < cases.size(); ++k) {
        if (std::string(cases[k].Name) != "spot with equal cones") continue;
        const std::vector<uint32_t>& soft = d3d11[k - 1];
        const std::vector<uint32_t>& hard = d3d11[k];
        const size_t middle = hard.size() / 2, corner = 0;
        EXPECT_NEAR(static_cast<int>(hard[middle] >> 8 & 0xFF), static_cast<int>(soft[middle] >> 8 & 0xFF), 3)
            << std::hex << hard[middle] << " " << soft[middle];
        EXPECT_LT(static_cast<int>(hard[corner] >> 8 & 0xFF), static_cast<int>(hard[middle] >> 8 & 0xFF) / 2)
            << std::hex << hard[corner] << " " << hard[middle];
    }
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    EndLibrary();

    ASSERT_NO_FATAL_FAILURE(Start(true));
    IDirect3DBaseTexture9* texture = Graphics_D3D9_PieceObjects(Piece())->Texture;
    ASSERT_NE(g_D3D9Api.Device, nullptr);
    for (size_t k = 0; k < cases.size(); ++k) {
        const LightingCase& c = cases[k];
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        Graphics_FlushPendingDraws();
        ApplyCase(c, true);
        ASSERT_NO_FATAL_FAILURE(DrawD3D9(texture, Flags(c), c.AlphaTest, vertices, indices)) << c.Name;
        const std::vector<uint32_t> d3d9 = Samples(DrawTargetPicture::ReadBackScreen());
        ASSERT_EQ(d3d9.size(), d3d11[k].size());
        for (size_t p = 0; p < d3d9.size(); ++p)
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>(d3d11[k][p] >> shift & 0xFF),
                          b = static_cast<int>(d3d9[p] >> shift & 0xFF);
                EXPECT_NEAR(a, b, c.Tolerance) << c.Name << ", sample " << p << ", shift " << shift << std::hex
                                               << ": Direct3D 11 " << d3d11[k][p] << ", Direct3D 9 " << d3d9[p];
            }
    }
    Graphics_D3D9_DrawState_SetTexture(nullptr);
}

// Fog after a screen-mode change on each back end: the device made anew holds its own start values
// (no fog mode, black, 0 to 1), so the library's defaults (linear, white, 0 to 1500) must reach it
// with the restart; afterwards only EnableFog is called. A mesh at z = 1200 (fog factor 0.2) looks
// the same before and after the change, and mostly white.
TEST_F(D3D11Normal3DTest, TheDefaultFogReachesTheDeviceAfterAScreenModeChange)
{
    std::vector<LitVertex> vertices;
    std::vector<uint16_t> indices;
    BuildMesh(vertices, indices, 1200.0f);
    const LightingCase c = {
        "directional, fog by default", {Light(3, 0.3f, -0.4f, 1.0f)}, -1, false, false, false, 1.0f};
    for (const bool d3d9 : {false, true}) {
        SCOPED_TRACE(d3d9 ? "Direct3D 9" : "Direct3D 11");
        ASSERT_NO_FATAL_FAILURE(Start(d3d9));
        std::vector<uint32_t> pictures[2];
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                ASSERT_EQ(SetScreenMode(800, 600, GetScreenColorBits(), 0), 0);
                ASSERT_EQ(SetScreenMode(640, 480, GetScreenColorBits(), 0), 0);
                ASSERT_EQ(g_GraphicsApi, d3d9 ? GRAPHICS_API_D3D9 : GRAPHICS_API_D3D11);
                ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
                ASSERT_NO_FATAL_FAILURE(MakeTexture());
            }
            UseCamera(1.0 / 2000.0);
            ASSERT_EQ(ClearDrawTarget(nullptr), 0);
            Graphics_FlushPendingDraws();
            ApplyCase(c, d3d9);
            EXPECT_EQ(EnableFog(1), 0);
            ASSERT_NE(Piece(), nullptr);
            if (d3d9) {
                ASSERT_NO_FATAL_FAILURE(
                    DrawD3D9(Graphics_D3D9_PieceObjects(Piece())->Texture, Flags(c), false, vertices, indices));
            } else {
                ASSERT_NO_FATAL_FAILURE(DrawD3D11(Graphics_D3D11_PieceObjects(Piece()), Flags(c), vertices, indices));
            }
            pictures[pass] = Samples(DrawTargetPicture::ReadBackScreen());
        }
        if (d3d9) Graphics_D3D9_DrawState_SetTexture(nullptr);
        else Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
        EndLibrary();
        ASSERT_EQ(pictures[0].size(), pictures[1].size());
        for (size_t p = 0; p < pictures[0].size(); ++p) {
            EXPECT_GE(static_cast<int>(pictures[0][p] & 0xFF), 200)
                << "sample " << p << " not fogged: " << std::hex << pictures[0][p];
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>(pictures[1][p] >> shift & 0xFF),
                            static_cast<int>(pictures[0][p] >> shift & 0xFF), 3)
                    << "sample " << p << ", shift " << shift << std::hex << ": after the change " << pictures[1][p]
                    << ", before " << pictures[0][p];
        }
    }
}
