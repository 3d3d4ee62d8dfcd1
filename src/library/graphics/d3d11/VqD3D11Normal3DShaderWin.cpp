// The Direct3D 11 standard 3D shaders of the lit 3D vertex kind: the pair for the current lights,
// fog, shadow maps, blend mode and alpha test, made from the standard-3D package on first use and
// bound before each draw of the kind.
#include <cstring>

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// First entries of the package's groups.
constexpr int kSixLightVertex = 0;
constexpr int kSixLightPixel = kSixLightVertex + D3D11_NORMAL3D_GROUP_SIZES[0];
constexpr int kSingleVertex = kSixLightPixel + D3D11_NORMAL3D_GROUP_SIZES[1];
constexpr int kThreeLightVertex = kSingleVertex + D3D11_NORMAL3D_GROUP_SIZES[2];
constexpr int kShadowMapPixel = kThreeLightVertex + D3D11_NORMAL3D_GROUP_SIZES[3];
constexpr int kUnlitPixel = kShadowMapPixel + D3D11_NORMAL3D_GROUP_SIZES[4];
constexpr int kThreeLightPixel = kUnlitPixel + D3D11_NORMAL3D_GROUP_SIZES[5];
static_assert(kThreeLightPixel + D3D11_NORMAL3D_GROUP_SIZES[6] == D3D11_NORMAL3D_SHADER_ENTRIES);
constexpr int kSingleShadowMap = 0, kSingleUnlit = 2;  // single 1 is the one nothing uses

bool Present(int entry)
{
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Normal3D[entry];
    return code.Code != nullptr && code.Size > 0;
}

// The shader of a slot, made from its entry when the slot is empty; false (logged, the slot left
// empty) when the entry is absent or the shader cannot be made.
template <class Shader, class Create> bool Made(Shader*& slot, int entry, Create create, const char16_t* failure)
{
    if (slot != nullptr) return true;
    if (Present(entry) && create(&g_D3D11ShaderCode.Normal3D[entry], &slot, 1) == 0 && slot != nullptr) return true;
    slot = nullptr;
    Log_WriteTextUtf16(failure);
    return false;
}

// The slot of a vertex (pixel) entry of the package.
ID3D11VertexShader*& VertexSlot(int entry)
{
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    if (entry < kSixLightPixel) return s.SixLightVertex[entry - kSixLightVertex];
    if (entry < kThreeLightVertex) {
        const int single = entry - kSingleVertex;
        if (single == kSingleShadowMap) return s.ShadowMapVertex;
        if (single < kSingleUnlit) return s.UnusedSingleVertex;
        return s.UnlitVertex[single - kSingleUnlit];
    }
    return s.ThreeLightVertex[entry - kThreeLightVertex];
}

ID3D11PixelShader*& PixelSlot(int entry)
{
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    if (entry < kSingleVertex) return s.SixLightPixel[entry - kSixLightPixel];
    if (entry < kUnlitPixel) return s.ShadowMapPixel[entry - kShadowMapPixel];
    if (entry < kThreeLightPixel) return s.UnlitPixel[entry - kUnlitPixel];
    return s.ThreeLightPixel[entry - kThreeLightPixel];
}

// The light types of slots 0-5 (0 for a slot switched off).
void LightTypes(const D3D11_RENDER_STATE_CACHE& c, int types[6])
{
    for (int n = 0; n < 6; ++n) {
        const int type = c.LightEnabled[n] != 0 ? c.Lights[n].Type : 0;
        types[n] = type >= 0 && type <= 3 ? type : 0;
    }
}

int Reduced(int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; }

// The shaders read which slots light from the y of each light's type row, and whether the draw is
// textured from the pixel flags' w: both written here, where the pair is bound.
void WriteDrawConstants(const D3D11_RENDER_STATE_CACHE& c, int lighting)
{
    float* lights = Graphics_D3D11_ConstantBuffer_BaseImage(D3D11_CB_COMMON0);
    if (lighting != 0 && lights != nullptr) {
        for (int n = 0; n < 6; ++n) {
            const float enabled = c.LightEnabled[n] != 0 ? 1.0f : 0.0f;
            if (lights[28 * n + 1] == enabled) continue;
            lights[28 * n + 1] = enabled;
            Graphics_D3D11_ConstantBuffer_MarkBaseDirty(D3D11_CB_COMMON0);
        }
    }
    float* flags = Graphics_D3D11_ConstantBuffer_BaseImage(D3D11_CB_PIXEL1);
    const float textured = c.Draw.TextureView != nullptr ? 1.0f : 0.0f;
    if (flags != nullptr && flags[7] != textured) {
        flags[7] = textured;
        Graphics_D3D11_ConstantBuffer_MarkBaseDirty(D3D11_CB_PIXEL1);
    }
}

}  // namespace

int Graphics_D3D11_Shader_Normal3DDraw_Setup()
{
    if (Graphics_D3D11_ShaderPackage_OpenNormal3D() == 0) return 0;
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    const D3D11_DRAW_STATE_SECTION& s = c.Draw;
    int mode = s.BlendMode >= 0 && s.BlendMode < BLEND_MODE_COUNT ? s.BlendMode : 0;
    if (mode == 0 && s.Texture != nullptr && (s.AlphaBlend != 0 || s.ColorKey != 0)) mode = 1;
    else if (mode == 3) mode = 16;
    const int type = g_D3D11BlendTable[mode].ColorCode;
    const int fog = c.FogEnable != 0 && c.FogMode >= 0 && c.FogMode <= 3 ? c.FogMode : 0;
    const int shadow = g_DrawState.ShadowMapSlotCount != 0 ? 1 : 0;
    const int a = c.AlphaTestGeneral != 0 ? 1 : 0;

    int vertex, pixel;
    if (g_DrawState.ShadowMapDrawActive != 0) {
        vertex = kSingleVertex + kSingleShadowMap;
        pixel = kShadowMapPixel + a;
    } else if (c.Lighting == 0) {
        vertex = kSingleVertex + kSingleUnlit + fog;
        pixel = kUnlitPixel + type * 2 + a;
    } else {
        int t[6];
        LightTypes(c, t);
        const int c6 =
            g_D3D11ShaderCode.SixLightTable[((((t[0] * 4 + t[1]) * 4 + t[2]) * 4 + t[3]) * 4 + t[4]) * 4 + t[5]];
        const int c3 = g_D3D11ShaderCode.ThreeLightTable[(t[0] * 4 + t[1]) * 4 + t[2]];
        const int r = g_D3D11ShaderCode.ReducedLightTable[(Reduced(t[0]) * 3 + Reduced(t[1])) * 3 + Reduced(t[2])];
        int lights = 0;
        for (int n = 0; n < 6; ++n) lights += t[n] != 0 ? 1 : 0;
        const int sixVertex = kSixLightVertex + fog + 4 * shadow;
        const int sixPixel = kSixLightPixel + ((shadow * 84 + c6) * 7 + type) * 2 + a;
        // An absent six-light entry leaves the draw to the three-light pair, without an error.
        if (lights > 3 && Present(sixVertex) && Present(sixPixel)) {
            vertex = sixVertex;
            pixel = sixPixel;
        } else {
            vertex = kThreeLightVertex + (fog + 4 * shadow) * 20 + c3;
            pixel = kThreeLightPixel + ((shadow * 10 + r) * 7 + type) * 2 + a;
        }
    }

    // The vertex shader is bound before the pixel shader is made: a missing pixel entry fails the
    // set-up with the chosen vertex shader already in place.
    ID3D11VertexShader*& vs = VertexSlot(vertex);
    if (!Made(vs, vertex, Graphics_D3D11_Shader_CreateVertexShaderList,
              u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n"))
        return 0;
    if (D3D11API_Device_IsCreated() != 0) Graphics_D3D11_DeviceState_SetVertexShader(vs, 0);
    ID3D11PixelShader*& ps = PixelSlot(pixel);
    if (!Made(ps, pixel, Graphics_D3D11_Shader_CreatePixelShaderList,
              u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n"))
        return 0;
    if (D3D11API_Device_IsCreated() != 0) Graphics_D3D11_DeviceState_SetPixelShader(ps, 0);
    WriteDrawConstants(c, c.Lighting);
    return 1;
}

}  // namespace ViRez
