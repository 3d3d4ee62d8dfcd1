// The Direct3D 9 render-state cache: compare-flush-apply setters of render, sampler and
// texture-stage states and bindings, the layer-0 shader constants of the built-in shaders, and
// the whole-cache refresh and restore.
#include "graphics/d3d9/VqD3D9StateCache.h"

#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "system/VqLog.h"

namespace ViRez {

D3D9_RENDER_STATE_CACHE g_D3D9StateCache;

static_assert(sizeof(LIGHT_PARAM) == sizeof(D3DLIGHT9), "the library's light record is Direct3D 9's");
static_assert(sizeof(MATERIAL_PARAM) == sizeof(D3DMATERIAL9), "the library's material record is Direct3D 9's");

namespace {

D3D9_RENDER_STATE_CACHE& Cache() { return g_D3D9StateCache; }
bool HasDevice() { return D3D9API_Device_IsCreated() != 0; }
bool Forced() { return Cache().Force != 0; }
bool ShadersInUse() { return g_GraphicsSettings.ProgrammableShaders == 1; }

// The start of a comparing setter: -2 without a device, 1 when the value is in force (nothing to
// do), else the pending draws flushed and 0.
int Begin(bool unchanged)
{
    if (!HasDevice()) return -2;
    if (unchanged && !Forced()) return 1;
    Graphics_FlushPendingDraws();
    return 0;
}
// Begin's answer as the setter's result: `noDevice` without a device, 0 when nothing was to do.
int Early(int start, int noDevice) { return start == -2 ? noDevice : 0; }

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int State(D3DRENDERSTATETYPE state, DWORD value)
{
    return FAILED(D3D9API_Device_SetRenderState(state, value)) ? -1 : 0;
}

// Layer-0 constant registers of the built-in shaders.
void VertexFloats(int first, const float* values, int count)
{
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, first, values, count, 1);
}
void PixelFloats(int first, const float* values, int count)
{
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, first, values, count, 1);
}
void VertexBool(int index, bool value)
{
    const BOOL b = value ? TRUE : FALSE;
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_BOOL, 0, index, &b, 1, 1);
}

// Column j of the matrix as register j (the matrix transposed), `columns` registers.
void TransposedRegisters(const MAT4F& matrix, int columns, float* out)
{
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < 4; ++i) out[4 * j + i] = matrix.m[i][j];
}

// The number of stages the sampler setters walk: the stages in use, at least 4, at most 16.
int SamplerStages()
{
    const int n = Cache().StagesInUse > 4 ? Cache().StagesInUse : 4;
    return n > DEVICE_SAMPLER_COUNT ? DEVICE_SAMPLER_COUNT : n;
}

// The device's texture stages (at most 16).
int DeviceStages()
{
    const int n = g_D3D9DeviceCaps.TextureStageCount;
    return n < 0 ? 0 : n > D3D9_STAGE_COUNT ? D3D9_STAGE_COUNT : n;
}

void EndOpenScene()
{
    if (g_D3D9InScene != 0 && D3D9API_Direct3D_IsCreated() != 0) {
        D3D9API_Device_EndScene();
        g_D3D9InScene = 0;
    }
}

// The fog constant register: (end / (end - start), -1 / (end - start), density, e).
void WriteFogConstants()
{
    const D3D9_RENDER_STATE_CACHE& c = Cache();
    float values[4] = {0.0f, 0.0f, c.FogDensity, 2.7182817f};
    Graphics_FogLinearTerms(c.FogStart, c.FogEnd, &values[0], &values[1]);
    VertexFloats(10, values, 1);
}

// The material registers: diffuse, specular, (power, 0, 0, 0).
void WriteMaterialConstants()
{
    const MATERIAL_PARAM& m = Cache().Material;
    float values[12] = {};
    std::memcpy(values, m.Diffuse, sizeof m.Diffuse);
    std::memcpy(values + 4, m.Specular, sizeof m.Specular);
    values[8] = m.Power;
    VertexFloats(11, values, 3);
    PixelFloats(2, values, 3);
}

void WriteVertexColorSources()
{
    const D3D9_RENDER_STATE_CACHE& c = Cache();
    const float values[4] = {c.UseVertexDiffuse == 1 ? 1.0f : 0.0f, c.UseVertexSpecular == 1 ? 1.0f : 0.0f, 0.0f, 0.0f};
    VertexFloats(43, values, 1);
}

// A light's position (with translation) and direction (without) through a view matrix.
void ViewSpace(const LIGHT_PARAM& l, const MAT4F& positionView, const MAT4F& directionView, float* position,
               float* direction)
{
    for (int j = 0; j < 3; ++j) {
        position[j] = l.Position[0] * positionView.m[0][j] + l.Position[1] * positionView.m[1][j] +
                      l.Position[2] * positionView.m[2][j] + positionView.m[3][j];
        direction[j] = l.Direction[0] * directionView.m[0][j] + l.Direction[1] * directionView.m[1][j] +
                       l.Direction[2] * directionView.m[2][j];
    }
    position[3] = 1.0f;
    direction[3] = 0.0f;
}

// The first two registers of light n's blocks (lights 0-3 vertex, 0-5 pixel).
void WriteLightPlacement(int n, const MAT4F& positionView, const MAT4F& directionView)
{
    float placement[8];
    ViewSpace(Cache().Lights[n], positionView, directionView, placement, placement + 4);
    if (n < 4) VertexFloats(14 + 7 * n, placement, 2);
    PixelFloats(32 + 7 * n, placement, 2);
}

// The seven registers of light n (0-5), its colours for the pixel shaders (0-3) and its kind
// flags (0-3).
void WriteLightConstants(int n)
{
    const LIGHT_PARAM& l = Cache().Lights[n];
    float r[28];
    ViewSpace(l, g_DrawState.ViewF, g_DrawState.ViewF, r, r + 4);
    std::memcpy(r + 8, l.Diffuse, sizeof l.Diffuse);
    std::memcpy(r + 12, l.Specular, sizeof l.Specular);
    std::memcpy(r + 16, l.Ambient, sizeof l.Ambient);
    r[20] = l.Range * l.Range;
    r[21] = l.Falloff;
    r[22] = l.Attenuation0;
    r[23] = l.Attenuation1;
    r[24] = l.Attenuation2;
    Graphics_LightSpotTerms(l, &r[25], &r[26]);
    r[27] = 0.0f;
    if (n < 4) {
        VertexFloats(14 + 7 * n, r, 7);
        PixelFloats(9 + 3 * n, r + 8, 3);
        VertexBool(5 + 3 * n, l.Type == 1 || l.Type == 2);
        VertexBool(6 + 3 * n, l.Type == 2);
    }
    PixelFloats(32 + 7 * n, r, 7);
}

// One sampler state of a stage when its cached value differs (or forced).
void SamplerState(int stage, int D3D9_SAMPLER_ENTRY::*field, D3DSAMPLERSTATETYPE type, int value)
{
    int& cached = Cache().Samplers[stage].*field;
    if (cached == value && !Forced()) return;
    D3D9API_Device_SetSamplerState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value));
    cached = value;
}

// One address setter (U, V or W) for a stage or all 16.
int SetAddress(int D3D9_SAMPLER_ENTRY::*field, D3DSAMPLERSTATETYPE type, int mode, int stage)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (stage > 15) return -1;
    bool unchanged = true;
    if (stage < 0) {
        for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) unchanged = unchanged && c.Samplers[i].*field == mode;
    } else {
        unchanged = c.Samplers[stage].*field == mode;
    }
    const int start = Begin(unchanged);
    if (start != 0) return Early(start, 0);
    int result = 0;
    const int first = stage < 0 ? 0 : stage, last = stage < 0 ? DEVICE_SAMPLER_COUNT - 1 : stage;
    for (int i = first; i <= last; ++i) {
        const HRESULT hr = D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), type, static_cast<DWORD>(mode));
        if (i == first && FAILED(hr)) result = -1;
        c.Samplers[i].*field = mode;
    }
    c.DrawDirty = 1;
    return result;
}

}  // namespace

int Graphics_D3D9_DeviceState_ClearBookkeeping()
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    c.Viewport = D3DVIEWPORT9{};
    c.ScissorRect = RECT{};
    for (IDirect3DSurface9*& target : c.RenderTargets) target = nullptr;
    Graphics_Cache_ForgetShadersAndBuffers(c);
    c.VertexDeclaration = nullptr;
    c.Fvf = 0;
    for (D3D9_STAGE_ENTRY& stage : c.Stages) stage.Texture = nullptr;
    c.Draw.Texture = nullptr;
    c.Draw.BlendTexture = nullptr;
    c.DrawDirty = 1;
    return 0;
}

// ---- Render states ----------------------------------------------------------------------------

int Graphics_D3D9_DeviceState_SetCullMode(int mode)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.CullMode == mode);
    if (start != 0) return Early(start, 0);
    const DWORD cull = mode == 0 ? D3DCULL_NONE : mode == 2 ? D3DCULL_CW : D3DCULL_CCW;
    D3D9API_Device_SetRenderState(D3DRS_CULLMODE, cull);
    c.CullMode = mode;
    c.DrawDirty = 1;
    return 0;
}

namespace {

// A comparing render-state setter that sends `value` as it is.
int PlainState(int& cached, int value, D3DRENDERSTATETYPE state, DWORD sent, int noDevice, bool checkResult)
{
    const int start = Begin(cached == value);
    if (start != 0) return Early(start, noDevice);
    const int result = State(state, sent);
    cached = value;
    Cache().DrawDirty = 1;
    return checkResult ? result : 0;
}

}  // namespace

int Graphics_D3D9_DeviceState_SetDepthBias(int bias)
{
    return PlainState(Cache().DepthBias, bias, D3DRS_DEPTHBIAS, static_cast<DWORD>(bias), -1, false);
}
int Graphics_D3D9_DeviceState_SetFillMode(int mode)
{
    return PlainState(Cache().FillMode, mode, D3DRS_FILLMODE, static_cast<DWORD>(mode), -1, false);
}
int Graphics_D3D9_DeviceState_SetShadeMode(int mode)
{
    return PlainState(Cache().ShadeMode, mode, D3DRS_SHADEMODE, static_cast<DWORD>(mode), 0, true);
}
int Graphics_D3D9_DeviceState_SetZEnable(int value)
{
    return PlainState(Cache().ZEnable, value, D3DRS_ZENABLE, value == 1 ? TRUE : FALSE, -1, false);
}
int Graphics_D3D9_DeviceState_SetZWrite(int value)
{
    return PlainState(Cache().ZWrite, value, D3DRS_ZWRITEENABLE, static_cast<DWORD>(value), -1, false);
}
int Graphics_D3D9_DeviceState_SetZFunc(int function)
{
    return PlainState(Cache().ZFunc, function, D3DRS_ZFUNC, static_cast<DWORD>(function), -1, false);
}
int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag)
{
    return PlainState(Cache().SpecularEnable, flag, D3DRS_SPECULARENABLE, static_cast<DWORD>(flag), 0, true);
}

int Graphics_D3D9_DeviceState_SetLighting(int flag)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    if (c.Lighting == flag && !Forced()) return 0;
    const int result = State(D3DRS_LIGHTING, static_cast<DWORD>(flag));
    c.Lighting = flag;
    c.DrawDirty = 1;
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    return result;
}

int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int flag)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.UseVertexDiffuse == flag);
    if (start != 0) return Early(start, 0);
    c.UseVertexDiffuse = flag;
    WriteVertexColorSources();
    c.DrawDirty = 1;
    return State(D3DRS_DIFFUSEMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
}

int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int flag)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.UseVertexSpecular == flag);
    if (start != 0) return Early(start, 0);
    c.UseVertexSpecular = flag;
    WriteVertexColorSources();
    c.DrawDirty = 1;
    return State(D3DRS_SPECULARMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
}

int Graphics_D3D9_DeviceState_SetAmbientColor(unsigned int color)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    Graphics_FlushPendingDraws();
    c.Ambient[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    c.Ambient[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    c.Ambient[2] = static_cast<float>(color & 0xFF) / 255.0f;
    c.Ambient[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
    Graphics_D3D9_DeviceState_UpdateLightingConstants();
    return State(D3DRS_AMBIENT, color);
}

int Graphics_D3D9_DeviceState_SetMaterial(const MATERIAL_PARAM* material)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    if (material == nullptr) return -1;
    const MATERIAL_PARAM& m = c.Material;
    const bool unchanged = std::memcmp(m.Diffuse, material->Diffuse, sizeof m.Diffuse) == 0 &&
                           std::memcmp(m.Ambient, material->Ambient, sizeof m.Ambient) == 0 &&
                           std::memcmp(m.Specular, material->Specular, sizeof m.Specular) == 0 &&
                           std::memcmp(m.Emissive, material->Emissive, sizeof m.Emissive) == 0 &&
                           m.Power == material->Power;
    if (Begin(unchanged) != 0) return 0;
    c.Material = *material;
    WriteMaterialConstants();
    Graphics_D3D9_DeviceState_UpdateLightingConstants();
    D3DMATERIAL9 sent;
    std::memcpy(&sent, material, sizeof sent);
    return FAILED(D3D9API_Device_SetMaterial(&sent)) ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetLightEnable(int light, int flag)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    Graphics_FlushPendingDraws();
    // Only indexes of the tables are cached; the device answers any other.
    if (light >= 0 && light < LIGHT_DEVICE_SLOTS) {
        c.LightEnabled[light] = flag;
        c.HighestLight = Graphics_HighestLightAfter(c.LightEnabled, c.HighestLight, light, flag);
        Graphics_D3D9_DeviceState_UpdateLightingConstants();
        if (light < 4 && ShadersInUse()) VertexBool(4 + 3 * light, flag != 0);
    }
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    return FAILED(D3D9API_Device_LightEnable(static_cast<DWORD>(light), flag != 0 ? TRUE : FALSE)) ? -1 : 0;
}

int Graphics_D3D9_DeviceState_SetLight(int light, const LIGHT_PARAM* param)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    if (param == nullptr) return -1;
    Graphics_FlushPendingDraws();
    if (light >= 0 && light < LIGHT_DEVICE_SLOTS) {
        c.Lights[light] = *param;
        if (light < 6) {
            WriteLightConstants(light);
            Graphics_D3D9_DeviceState_UpdateLightingConstants();
        }
    }
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    D3DLIGHT9 sent;
    std::memcpy(&sent, param, sizeof sent);
    return FAILED(D3D9API_Device_SetLight(static_cast<DWORD>(light), &sent)) ? -1 : 0;
}

// ---- Fog --------------------------------------------------------------------------------------

int Graphics_D3D9_DeviceState_SetFogEnable(int flag)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.FogEnable == flag);
    if (start != 0) return Early(start, 0);
    const int result = State(D3DRS_FOGENABLE, static_cast<DWORD>(flag));
    c.FogEnable = flag;
    VertexBool(3, flag != 0);
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    c.DrawDirty = 1;
    return result;
}

int Graphics_D3D9_DeviceState_GetFogEnable() { return Cache().FogEnable; }

int Graphics_D3D9_DeviceState_SetFogMode(int mode)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.FogMode == mode);
    if (start != 0) return Early(start, 0);
    c.FogMode = mode;
    if (ShadersInUse()) {
        VertexBool(0, mode == D3DFOG_LINEAR);
        VertexBool(1, mode == D3DFOG_EXP);
        VertexBool(2, mode == D3DFOG_EXP2);
        VertexBool(3, mode != D3DFOG_NONE);
    }
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    return State(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode));
}

int Graphics_D3D9_DeviceState_SetFogColor(unsigned int color)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(static_cast<unsigned int>(c.FogColor) == color);
    if (start != 0) return Early(start, 0);
    c.FogColor = static_cast<int>(color);
    const float values[4] = {static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(color & 0xFF) / 255.0f, 1.0f};
    PixelFloats(8, values, 1);
    return State(D3DRS_FOGCOLOR, color);
}

int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    Graphics_FlushPendingDraws();
    if (c.FogStart != start || Forced()) {
        c.FogStart = start;
        State(D3DRS_FOGSTART, FloatBits(start));
        WriteFogConstants();
    }
    if (c.FogEnd != end || Forced()) {
        c.FogEnd = end;
        State(D3DRS_FOGEND, FloatBits(end));
        WriteFogConstants();
    }
    return 0;
}

int Graphics_D3D9_DeviceState_SetFogDensity(float density)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.FogDensity == density);
    if (start != 0) return Early(start, 0);
    c.FogDensity = density;
    WriteFogConstants();
    return State(D3DRS_FOGDENSITY, FloatBits(density));
}

// ---- Samplers and texture stages ------------------------------------------------------------------

int Graphics_D3D9_DeviceState_SetSampleFilterMode(int mode)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int start = Begin(c.FilterMode == mode);
    if (start != 0) return Early(start, -1);
    int mag, min, mip;
    switch (mode) {
    case 0: mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_NONE; break;
    case 1: mag = D3DTEXF_LINEAR, min = D3DTEXF_LINEAR, mip = D3DTEXF_NONE; break;
    case 2: mag = D3DTEXF_LINEAR, min = D3DTEXF_ANISOTROPIC, mip = D3DTEXF_LINEAR; break;
    default: return -1;
    }
    const int stages = SamplerStages();
    for (int i = 0; i < stages; ++i) {
        SamplerState(i, &D3D9_SAMPLER_ENTRY::MagFilter, D3DSAMP_MAGFILTER, mag);
        SamplerState(i, &D3D9_SAMPLER_ENTRY::MinFilter, D3DSAMP_MINFILTER, min);
        SamplerState(i, &D3D9_SAMPLER_ENTRY::MipFilter, D3DSAMP_MIPFILTER, mip);
    }
    c.FilterMode = mode;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetSampleFilter(int stage, int kind, int value)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    if (stage < 0 || stage > 15) return 0;
    c.FilterMode = 3;
    c.DrawDirty = 1;
    switch (kind) {
    case 16: SamplerState(stage, &D3D9_SAMPLER_ENTRY::MagFilter, D3DSAMP_MAGFILTER, value); break;
    case 17: SamplerState(stage, &D3D9_SAMPLER_ENTRY::MinFilter, D3DSAMP_MINFILTER, value); break;
    case 18: SamplerState(stage, &D3D9_SAMPLER_ENTRY::MipFilter, D3DSAMP_MIPFILTER, value); break;
    default: break;
    }
    return 0;
}

int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int stage)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    if (value < 1) value = 1;
    if (stage > 15) return 0;
    if (stage < 0) {
        const int start = Begin(c.MaxAnisotropy == value);
        if (start != 0) return Early(start, 0);
        const int stages = SamplerStages();
        for (int i = 0; i < stages; ++i)
            SamplerState(i, &D3D9_SAMPLER_ENTRY::MaxAnisotropy, D3DSAMP_MAXANISOTROPY, value);
        c.MaxAnisotropy = value;
    } else {
        if (c.Samplers[stage].MaxAnisotropy == value && !Forced()) return 0;
        SamplerState(stage, &D3D9_SAMPLER_ENTRY::MaxAnisotropy, D3DSAMP_MAXANISOTROPY, value);
        c.MaxAnisotropy = -1;
    }
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int stage)
{
    return SetAddress(&D3D9_SAMPLER_ENTRY::AddressU, D3DSAMP_ADDRESSU, mode, stage);
}
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int stage)
{
    return SetAddress(&D3D9_SAMPLER_ENTRY::AddressV, D3DSAMP_ADDRESSV, mode, stage);
}
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int stage)
{
    return SetAddress(&D3D9_SAMPLER_ENTRY::AddressW, D3DSAMP_ADDRESSW, mode, stage);
}

int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int stage)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (stage > 15) return -1;
    const auto holds = [&](int i) {
        const D3D9_SAMPLER_ENTRY& s = c.Samplers[i];
        return s.AddressU == mode && s.AddressV == mode && s.AddressW == mode;
    };
    bool unchanged = true;
    if (stage < 0) {
        for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) unchanged = unchanged && holds(i);
    } else {
        unchanged = holds(stage);
    }
    const int start = Begin(unchanged);
    if (start != 0) return Early(start, 0);
    int result = 0;
    const int first = stage < 0 ? 0 : stage, last = stage < 0 ? DEVICE_SAMPLER_COUNT - 1 : stage;
    for (int i = first; i <= last; ++i) {
        for (const D3DSAMPLERSTATETYPE type : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            if (FAILED(D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), type, static_cast<DWORD>(mode))) &&
                i == first)
                result = -1;
        c.Samplers[i].AddressU = c.Samplers[i].AddressV = c.Samplers[i].AddressW = mode;
    }
    c.DrawDirty = 1;
    return result;
}

int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int stage)
{
    Graphics_D3D9_DeviceState_SetTextureAddressU(u, stage);
    Graphics_D3D9_DeviceState_SetTextureAddressV(v, stage);
    return Graphics_D3D9_DeviceState_SetTextureAddressW(w, stage);
}

int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const MAT4F* matrix, int stage)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    Graphics_FlushPendingDraws();
    const auto apply = [&](int i, bool sendCount) {
        if (use == 1) {
            if (sendCount)
                D3D9API_Device_SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXTURETRANSFORMFLAGS,
                                                    D3DTTFF_COUNT3);
            if (matrix != nullptr) {
                D3DMATRIX m;
                std::memcpy(&m, matrix, sizeof m);
                D3D9API_Device_SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i), &m);
                c.TextureTransform[i] = *matrix;
            }
        } else {
            D3D9API_Device_SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
        c.TextureTransformUse[i] = use == 1 ? 1 : 0;
    };
    if (stage < 0) {
        for (int i = 0; i < 4; ++i) apply(i, true);
    } else if (stage < DeviceStages() && (c.TextureTransformUse[stage] != 0 || use == 1)) {
        apply(stage, c.TextureTransformUse[stage] == 0 || Forced());
    }
    return 0;
}

int Graphics_D3D9_DeviceState_ResetTexCoordIndex()
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    const int stages = DeviceStages();
    for (int i = 0; i < stages; ++i) {
        if (c.Stages[i].TexCoordIndex == i && !Forced()) continue;
        D3D9API_Device_SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(i));
        c.Stages[i].TexCoordIndex = i;
    }
    return 0;
}

// ---- Matrices, viewport, scissor and targets ----------------------------------------------------------

int Graphics_D3D9_DeviceState_SetWorldMatrix(const MAT4F* matrix)
{
    if (!HasDevice() || matrix == nullptr) return -1;
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    D3D9API_Device_SetTransform(D3DTS_WORLD, &m);
    float registers[16];
    TransposedRegisters(*matrix, 4, registers);
    VertexFloats(94, registers, 4);
    return 0;
}

int Graphics_D3D9_DeviceState_SetViewMatrix(const MAT4F* matrix)
{
    if (!HasDevice()) return 0;
    if (matrix == nullptr) return -1;
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    D3D9API_Device_SetTransform(D3DTS_VIEW, &m);
    float registers[16];
    TransposedRegisters(*matrix, 4, registers);
    VertexFloats(6, registers, 4);
    MAT4F rotation = *matrix;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    for (int n = 0; n < 6; ++n) WriteLightPlacement(n, g_DrawState.ViewF, rotation);
    return 0;
}

int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9* viewport)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice() || viewport == nullptr) return -1;
    const D3DVIEWPORT9& v = c.Viewport;
    const bool unchanged =
        v.X == viewport->X && v.Y == viewport->Y && v.Width == viewport->Width && v.Height == viewport->Height;
    if (unchanged && !Forced()) return 0;
    Graphics_FlushPendingDraws();
    EndOpenScene();
    const HRESULT hr = D3D9API_Device_SetViewport(viewport);
    if (FAILED(hr)) {
        Log_WriteFormat(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned int>(hr));
        return -1;
    }
    c.Viewport = *viewport;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2)
{
    D3DVIEWPORT9 viewport{};
    viewport.X = static_cast<DWORD>(x1);
    viewport.Y = static_cast<DWORD>(y1);
    viewport.Width = static_cast<DWORD>(x2 - x1);
    viewport.Height = static_cast<DWORD>(y2 - y1);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    return Graphics_D3D9_DeviceState_SetViewport(&viewport);
}

int Graphics_D3D9_DeviceState_SetScissorRect(const RECT* rect)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice() || rect == nullptr) return -1;
    const RECT& r = c.ScissorRect;
    const bool unchanged =
        r.left == rect->left && r.top == rect->top && r.right == rect->right && r.bottom == rect->bottom;
    if (unchanged && !Forced()) return 0;
    Graphics_FlushPendingDraws();
    EndOpenScene();
    D3D9API_Device_SetScissorRect(rect);
    c.ScissorRect = *rect;
    return 0;
}

int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int index)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (index < 0 || index >= DEVICE_RENDER_TARGET_SLOTS) return -1;
    const int start = Begin(c.RenderTargets[index] == surface);
    if (start != 0) return Early(start, -1);
    D3D9API_Device_SetRenderTarget(static_cast<DWORD>(index), surface);
    c.RenderTargets[index] = surface;
    if (index == 0 && surface != nullptr) {
        D3DSURFACE_DESC desc{};
        D3D9API_Surface_GetDesc(surface, &desc);
        Graphics_D3D9_DeviceState_SetViewportRect(0, 0, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    }
    return 0;
}

// ---- Bindings ------------------------------------------------------------------------------------

int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    if (c.VertexDeclaration != nullptr || Forced()) {
        D3D9API_Device_SetVertexDeclaration(nullptr);
        c.VertexDeclaration = nullptr;
        c.Fvf = 0;
        c.DrawDirty = 1;
    }
    if (fvf != 0) D3D9API_Device_SetFVF(fvf);
    c.Fvf = fvf;
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexDeclaration(int tangent, int skin, int texCoords)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    if (tangent < 0 || tangent > 1 || skin < 0 || skin > 2 || texCoords < 0 || texCoords > 8) return -1;
    IDirect3DVertexDeclaration9* declaration = g_D3D9ModelDeclarations[tangent * 27 + skin * 9 + texCoords];
    if (declaration != c.VertexDeclaration || Forced()) {
        D3D9API_Device_SetVertexDeclaration(declaration);
        c.VertexDeclaration = declaration;
    }
    c.Fvf = 0;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9* buffer)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    if (c.IndexBuffer == buffer && !Forced()) return 0;
    if (buffer != nullptr) D3D9API_Device_SetIndices(buffer);
    c.IndexBuffer = buffer;
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    if (c.VertexBuffer == buffer && c.VertexStride == stride && !Forced()) return 0;
    if (buffer != nullptr) D3D9API_Device_SetStreamSource(0, buffer, 0, stride);
    c.VertexBuffer = buffer;
    c.VertexStride = stride;
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int owned)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    c.VertexShaderOwned = owned;
    if (c.VertexShader == shader && !Forced()) return 0;
    D3D9API_Device_SetVertexShader(shader);
    c.VertexShader = shader;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int owned)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    c.PixelShaderOwned = owned;
    if (c.PixelShader == shader && !Forced()) return 0;
    D3D9API_Device_SetPixelShader(shader);
    c.PixelShader = shader;
    if (owned == 0) c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexShaderFromHandle(int shader)
{
    SHADER_HANDLE_DATA* record = Graphics_GetLoadedShaderRecord(shader, SHADER_KIND_VERTEX);
    if (record == nullptr) return -1;
    return Graphics_D3D9_DeviceState_SetVertexShader(
        static_cast<IDirect3DVertexShader9*>(Graphics_D3D9_ShaderObjects(record)->Shader), 0);
}

int Graphics_D3D9_DeviceState_SetPixelShaderFromHandle(int shader)
{
    SHADER_HANDLE_DATA* record = Graphics_GetLoadedShaderRecord(shader, SHADER_KIND_PIXEL);
    if (record == nullptr) return -1;
    return Graphics_D3D9_DeviceState_SetPixelShader(
        static_cast<IDirect3DPixelShader9*>(Graphics_D3D9_ShaderObjects(record)->Shader), 0);
}

int Graphics_D3D9_DeviceState_ResetVertexShader(int keepOwned)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (keepOwned != 0 && c.VertexShaderOwned != 0 && !Forced()) return 0;
    if (c.VertexShader == nullptr && c.VertexDeclaration == nullptr && !Forced()) return 0;
    if (!HasDevice()) return -1;
    if (c.VertexShader != nullptr || Forced()) D3D9API_Device_SetVertexShader(nullptr);
    if (c.VertexDeclaration != nullptr || Forced()) D3D9API_Device_SetVertexDeclaration(nullptr);
    c.VertexShader = nullptr;
    c.VertexDeclaration = nullptr;
    c.Fvf = 0;
    c.VertexShaderOwned = 0;
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D9_DeviceState_ResetPixelShader(int keepOwned)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (keepOwned != 0 && c.PixelShaderOwned != 0 && !Forced()) return 0;
    if (c.PixelShader == nullptr && !Forced()) return 0;
    if (!HasDevice()) return -1;
    D3D9API_Device_SetPixelShader(nullptr);
    c.PixelShader = nullptr;
    c.PixelShaderOwned = 0;
    c.DrawDirty = 1;
    return 0;
}

// ---- The whole cache -----------------------------------------------------------------------------

int Graphics_D3D9_DeviceState_ResetBasicStates()
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return -1;
    if (!Forced()) Graphics_FlushPendingDraws();
    for (int i = 0; i < 4; ++i) {
        D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), D3DSAMP_ADDRESSU,
                                       static_cast<DWORD>(c.Samplers[i].AddressU));
        D3D9API_Device_SetSamplerState(static_cast<DWORD>(i), D3DSAMP_ADDRESSV,
                                       static_cast<DWORD>(c.Samplers[i].AddressV));
    }
    static const int kTexCoord[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        D3D9API_Device_SetTextureStageState(static_cast<DWORD>(i), D3DTSS_TEXCOORDINDEX,
                                            static_cast<DWORD>(kTexCoord[i]));
        c.Stages[i].TexCoordIndex = kTexCoord[i];
    }
    if (g_D3D9DeviceCaps.TempRegister != 0) {
        for (int i = 0; i < 4; ++i) {
            D3D9API_Device_SetTextureStageState(static_cast<DWORD>(i), D3DTSS_RESULTARG, D3DTA_CURRENT);
            c.Stages[i].ResultArg = 0;
        }
    }
    D3D9API_Device_SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(c.ShadeMode));
    D3D9API_Device_SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.Lighting));
    D3D9API_Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9API_Device_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    const float vertexBase[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float pixelBase[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    VertexFloats(0, vertexBase, 1);
    PixelFloats(0, pixelBase, 1);
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    c.IndexBuffer = nullptr;
    c.VertexBuffer = nullptr;
    c.VertexStride = 0;
    return 0;
}

int Graphics_D3D9_DeviceState_RefreshAll()
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return 0;
    c.Force = 1;
    c.DrawDirty = 1;
    Graphics_D3D9_DeviceState_SetFogEnable(c.FogEnable);
    const D3DVIEWPORT9 viewport = c.Viewport;
    Graphics_D3D9_DeviceState_SetViewport(&viewport);
    const RECT scissor = c.ScissorRect;
    Graphics_D3D9_DeviceState_SetScissorRect(&scissor);
    Graphics_D3D9_DrawState_SetTexture(c.Draw.Texture);
    Graphics_D3D9_DeviceState_ResetBasicStates();
    Graphics_D3D9_DeviceState_SetSampleFilterMode(c.FilterMode);
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 0);
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1);
    Graphics_D3D9_DeviceState_SetZEnable(c.ZEnable);
    Graphics_D3D9_DeviceState_SetZWrite(c.ZWrite);
    Graphics_D3D9_DeviceState_SetZFunc(c.ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(c.DepthBias);
    Graphics_D3D9_DeviceState_SetFillMode(c.FillMode);
    Graphics_D3D9_DeviceState_SetCullMode(c.CullMode);
    Graphics_D3D9_DeviceState_SetShadeMode(c.ShadeMode);
    const MATERIAL_PARAM material = c.Material;
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    Graphics_D3D9_DeviceState_SetSpecularEnable(c.SpecularEnable);
    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(c.UseVertexDiffuse);
    Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(c.UseVertexSpecular);
    int result = 0;
    for (int type = 0; type < D3D9_SHADERCONST_TYPES; ++type)
        result = Graphics_D3D9_ShaderConst_Upload(&g_D3D9ShaderConst, type, 0, g_D3D9ShaderConst.Device[type].Values,
                                                  D3D9_SHADERCONST_REGISTER_COUNT[type]);
    c.Force = 0;
    return result;
}

void Graphics_D3D9_Device_RestoreDrawSettings()
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (!HasDevice()) return;
    D3D9API_Device_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    c.Force = 1;
    c.DrawDirty = 1;
    c.Draw.Texture = nullptr;
    Graphics_D3D9_VertexBatch_Discard();
    Graphics_D3D9_DrawState_SetBlendMode(c.Draw.BlendMode, c.Draw.ColorKey, c.Draw.AlphaBlend);
    Graphics_D3D9_DrawState_SetIgnoreColor(c.Draw.IgnoreColor);
    Graphics_D3D9_DeviceState_SetCullMode(c.CullMode);
    Graphics_D3D9_DeviceState_SetSampleFilterMode(c.FilterMode);
    Graphics_D3D9_DeviceState_SetShadeMode(c.ShadeMode);
    Graphics_D3D9_DeviceState_SetMaxAnisotropy(c.MaxAnisotropy, -1);
    Graphics_D3D9_DeviceState_SetCullMode(c.CullMode);
    for (int i = 0; i < 8; ++i) {
        Graphics_D3D9_DeviceState_SetTextureAddressU(c.Samplers[i].AddressU, i);
        Graphics_D3D9_DeviceState_SetTextureAddressV(c.Samplers[i].AddressV, i);
        Graphics_D3D9_DeviceState_SetTextureAddressW(c.Samplers[i].AddressW, i);
    }
    for (int i = 0; i < 8; ++i) {
        const MAT4F matrix = c.TextureTransform[i];
        Graphics_D3D9_DeviceState_SetTextureTransform(c.TextureTransformUse[i], &matrix, i);
    }
    Graphics_D3D9_DeviceState_SetFogEnable(c.FogEnable);
    Graphics_D3D9_DeviceState_SetFogMode(c.FogMode);
    Graphics_D3D9_DeviceState_SetFogColor(static_cast<unsigned int>(c.FogColor));
    Graphics_D3D9_DeviceState_SetFogStartEnd(c.FogStart, c.FogEnd);
    Graphics_D3D9_DeviceState_SetFogDensity(c.FogDensity);
    Graphics_D3D9_DeviceState_SetZEnable(c.ZEnable);
    Graphics_D3D9_DeviceState_SetZWrite(c.ZWrite);
    Graphics_D3D9_DeviceState_SetZFunc(c.ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(c.DepthBias);
    Graphics_D3D9_DeviceState_SetFillMode(c.FillMode);
    Graphics_SetWorldMatrix(&g_DrawState.World);
    Graphics_SetViewMatrix(&g_DrawState.View);
    Graphics_SetProjectionMatrix(&g_DrawState.Projection);
    Graphics_SetViewportMatrix(&g_DrawState.CameraViewport);
    const MATERIAL_PARAM material = c.Material;
    Graphics_D3D9_DeviceState_SetMaterial(&material);
    Graphics_D3D9_DeviceState_SetSpecularEnable(c.SpecularEnable);
    Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(c.UseVertexDiffuse);
    Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(c.UseVertexSpecular);
    const auto channel = [&](int i) { return static_cast<unsigned int>(c.Ambient[i] * 255.0f) & 0xFF; };
    Graphics_D3D9_DeviceState_SetAmbientColor(channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2));
    Graphics_D3D9_DeviceState_SetLighting(c.Lighting);
    for (int n = 0; n < LIGHT_DEVICE_SLOTS; ++n) {
        if (c.Lights[n].Type == 0) continue;
        const LIGHT_PARAM light = c.Lights[n];
        Graphics_D3D9_DeviceState_SetLight(n, &light);
        Graphics_D3D9_DeviceState_SetLightEnable(n, c.LightEnabled[n]);
    }
    const RECT area = g_DrawState.DrawArea;
    Graphics_D3D9_DeviceState_SetViewportRect(area.left, area.top, area.right, area.bottom);
    Graphics_D3D9_DeviceState_SetScissorRect(&area);
    Graphics_D3D9_DeviceState_ResetTexCoordIndex();
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 0);
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, 1);
    Graphics_D3D9_DeviceState_RefreshAll();
    c.Force = 0;
}

}  // namespace ViRez
