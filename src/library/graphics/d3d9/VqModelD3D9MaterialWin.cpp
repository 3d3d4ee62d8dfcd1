// The Direct3D 9 model mesh's device state: material, culling, specular, vertex-colour sources
// and lighting, the blend header of the texture-set record and the model shader index terms; the
// mesh textures in shader form and as fixed-function stage programs; the outline pass's material
// and textures.
#include <algorithm>
#include <cmath>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "graphics/d3d9/VqModelD3D9.h"
#include "model/VqModel.h"

namespace ViRez {

namespace {

constexpr float kInvisibleAlpha = 1e-7f;
constexpr int kClamp = D3DTADDRESS_CLAMP;

struct StageArgs {
    int ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
};

void SetOps(D3D9_TEXTURE_SET_STAGE& stage, const StageArgs& a)
{
    stage.ColorOp = a.ColorOp;
    stage.ColorArg1 = a.ColorArg1;
    stage.ColorArg2 = a.ColorArg2;
    stage.AlphaOp = a.AlphaOp;
    stage.AlphaArg1 = a.AlphaArg1;
    stage.AlphaArg2 = a.AlphaArg2;
}

// A stage without texture that passes nothing on: the terminator of a stage program.
void SetDisabled(D3D9_TEXTURE_SET_STAGE& stage)
{
    stage.Texture = nullptr;
    stage.Handle = -1;
    stage.TexCoordIndex = 0;
    stage.ResultArg = 0;
    SetOps(stage, StageArgs{D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE, -1, -1});
}

MODEL_HANDLE_DATA* MeshModel(const MODEL_MESH* mesh) { return mesh->Frame != nullptr ? mesh->Frame->Model : nullptr; }

// The Model texture of an index, null outside the Model's textures.
MODEL_TEXTURE* ModelTexture(const MODEL_MESH* mesh, int index)
{
    const MODEL_HANDLE_DATA* model = MeshModel(mesh);
    if (model == nullptr || model->Textures == nullptr || model->Base == nullptr) return nullptr;
    if (index < 0 || index >= model->Base->TextureCount) return nullptr;
    return &model->Textures[index];
}

// After a built-in texture taken where the steps say so, the scene the mesh draw goes on in is
// begun (again): a no-op while it is open, and making a graph here leaves it open.
void ReopenScene() { Graphics_D3D9_Device_BeginScene(); }

int WhiteTexture()
{
    if (g_ModelState.WhiteTexture < 0) {
        Model_CreateDefaultTextures();
        ReopenScene();
    }
    return g_ModelState.WhiteTexture;
}

int BlackTexture()
{
    if (g_ModelState.BlackTexture < 0) {
        Model_CreateDefaultTextures();
        ReopenScene();
    }
    return g_ModelState.BlackTexture;
}

// The graph of a texture: the Model's user graph, its own graph, the base's user graph, the
// base's graph; the white texture for an index outside the Model's textures.
int TextureGraph(const MODEL_TEXTURE* texture)
{
    if (texture == nullptr) return WhiteTexture();
    if (texture->UserGraphSet != 0) return texture->UserGraph;
    if (texture->OwnTextureSet != 0) return texture->OwnGraph;
    const MODELBASE_TEXTURE* base = texture->BaseTexture;
    if (base == nullptr) return WhiteTexture();
    if (base->UserGraphSet != 0) return base->UserGraph;
    return base->Graph;
}

// The sphere map's graph: the user graphs as ever, the own and base graphs only while valid; an
// invalid base texture gives white (blend type 2) or black.
int SphereGraph(const MODEL_TEXTURE* texture, int blendType)
{
    if (texture == nullptr) return WhiteTexture();
    if (texture->UserGraphSet != 0) return texture->UserGraph;
    if (texture->OwnTextureSet != 0 && texture->OwnInvalid == 0) return texture->OwnGraph;
    const MODELBASE_TEXTURE* base = texture->BaseTexture;
    if (base != nullptr && base->UserGraphSet != 0) return base->UserGraph;
    if (base != nullptr && base->Invalid == 0) return base->Graph;
    return blendType == 2 ? WhiteTexture() : BlackTexture();
}

// Minification, magnification and mip filters of a stage for a filter index (0 point, 1 bilinear,
// 2 anisotropic: a texture's filter, or the draw interpolation); others count as bilinear.
void SetStageFilters(int stage, int filter)
{
    static const int kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                       {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                       {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
    const int row = filter >= 0 && filter <= 2 ? filter : 1;
    Graphics_D3D9_DeviceState_SetSampleFilter(stage, 17, kFilters[row][0]);
    Graphics_D3D9_DeviceState_SetSampleFilter(stage, 16, kFilters[row][1]);
    Graphics_D3D9_DeviceState_SetSampleFilter(stage, 18, kFilters[row][2]);
}

void SamplerSetup(int stage, const MODEL_TEXTURE* texture, int clampAll)
{
    const int u = clampAll != 0 || texture == nullptr ? kClamp : texture->AddressU;
    const int v = clampAll != 0 || texture == nullptr ? kClamp : texture->AddressV;
    Graphics_D3D9_DeviceState_SetTextureAddressUVW(u, v, kClamp, stage);
    SetStageFilters(stage, texture != nullptr ? texture->Filter : 1);
}

void SetStageTexture(D3D9_TEXTURE_SET_STAGE& stage, int graph, int texCoordIndex)
{
    stage.Texture = nullptr;
    stage.Handle = graph;
    stage.TexCoordIndex = texCoordIndex;
    stage.ResultArg = 0;
}

// A material texture on a stage, with its sampler set-up.
void SetMaterialTexture(D3D9_TEXTURE_SET_STAGE& stage, int stageIndex, const MODEL_MESH* mesh, int index,
                        int texCoordIndex)
{
    const MODEL_TEXTURE* texture = ModelTexture(mesh, index);
    SetStageTexture(stage, TextureGraph(texture), texCoordIndex);
    SamplerSetup(stageIndex, texture, 0);
}

// A toon ramp: the material's texture, or the built-in ramp of a negative code.
int RampGraph(const MODEL_MESH* mesh, int index, const MODEL_TEXTURE** texture)
{
    *texture = nullptr;
    if (index < 0) return Model_GetDefaultToonTexture(index);
    *texture = ModelTexture(mesh, index);
    return TextureGraph(*texture);
}

int BlendModeOf(const MODEL_MESH* mesh) { return mesh->BlendMode != -1 ? mesh->BlendMode : mesh->Material->BlendMode; }

bool IsToon(const MODELBASE_MATERIAL* base) { return base != nullptr && (base->Type == 1 || base->Type == 2); }

// Blend factors of a mode into the header; 0 takes the back end's cached values; the modes the
// table leaves out write nothing.
void WriteBlend(D3D9_TEXTURE_SET* set, int mode, int srcOverOne)
{
    const D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    auto write = [set](int enable, int src, int dest) {
        set->AlphaBlendEnable = enable;
        set->SrcBlend = src;
        set->DestBlend = dest;
        set->BlendOp = D3DBLENDOP_ADD;
    };
    switch (mode) {
    case 0:
        set->AlphaBlendEnable = 0;
        set->SrcBlend = c.SrcBlend;
        set->DestBlend = c.DestBlend;
        set->BlendOp = c.BlendOp;
        break;
    case 1: write(1, srcOverOne ? D3DBLEND_ONE : D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
    case 2: write(1, srcOverOne ? D3DBLEND_ONE : D3DBLEND_SRCALPHA, D3DBLEND_ONE); break;
    case 4:
    case 11: write(1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR); break;
    case 10: write(1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
    case 14: write(1, D3DBLEND_ONE, D3DBLEND_ZERO); break;
    default: break;
    }
}

// The opacity stage (only for a factor other than opaque white) and the terminator from stage f;
// the stage count.
int FinishFixedStages(D3D9_TEXTURE_SET* set, int f, int blendMode)
{
    if (static_cast<uint32_t>(set->TextureFactor) != 0xFFFFFFFFu && f < D3D9_STAGE_COUNT - 1) {
        D3D9_TEXTURE_SET_STAGE& stage = set->Stages[f];
        SetStageTexture(stage, -1, 0);
        if (blendMode == 11) {
            SetOps(stage, StageArgs{D3DTOP_BLENDFACTORALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
                                    D3DTA_CURRENT, -1});
        } else {
            SetOps(stage,
                   StageArgs{D3DTOP_SELECTARG1, D3DTA_CURRENT, -1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR});
        }
        ++f;
    }
    SetDisabled(set->Stages[f]);
    return f + 1;
}

}  // namespace

void Model_D3D9_ClearTextureSet(D3D9_TEXTURE_SET* set)
{
    set->AlphaTestEnable = set->AlphaRef = set->AlphaFunc = -1;
    set->AlphaBlendEnable = set->SeparateAlphaBlendEnable = -1;
    set->TextureFactor = -1;
    set->SrcBlend = set->DestBlend = set->BlendOp = -1;
    set->SrcBlendAlpha = set->DestBlendAlpha = set->BlendOpAlpha = -1;
    set->TextureCount = 0;
    for (D3D9_TEXTURE_SET_STAGE& stage : set->Stages) {
        SetDisabled(stage);
        stage.TexCoordIndex = -1;
    }
}

uint32_t Model_D3D9_GetTextureFactor(int blendParam, float opacity)
{
    // Clamped: a product above 255 (or below 0) would carry into the bits above the alpha and come
    // out as some other, often transparent, alpha.
    float alpha = static_cast<float>(blendParam) * opacity;
    if (!(alpha > 0.0f)) alpha = 0.0f;  // also NaN
    if (alpha > 255.0f) alpha = 255.0f;
    return (static_cast<uint32_t>(static_cast<int>(alpha)) << 24) | 0xFFFFFFu;
}

bool Model_D3D9_SetupMaterialState(int* vertexIndex, int* pixelIndex, int* vertexAltIndex, int* pixelAltIndex,
                                   D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, int* specularOut)
{
    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* base = material->BaseMaterial;
    const MODELBASE_MESH* baseMesh = mesh->BaseMesh;
    const MODEL_HANDLE_DATA* model = MeshModel(mesh);

    MATERIAL_PARAM param{};
    const float* colours[4] = {material->Diffuse, material->Ambient, material->Specular, material->Emissive};
    float* out[4] = {param.Diffuse, param.Ambient, param.Specular, param.Emissive};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            out[k][c] = colours[k][c] * (mesh->Draw.ColorScaleSet != 0 ? mesh->Draw.ColorScale[4 * k + c] : 1.0f);
    if (param.Diffuse[3] <= kInvisibleAlpha) return false;
    param.Power = material->Power;
    g_DrawState.Changed = 1;
    g_DrawState.MaterialChanged = 1;  // the next ordinary lit draw sends its own material again
    g_D3D9StateCache.DrawDirty = 1;
    Graphics_D3D9_DeviceState_SetMaterial(&param);

    const bool shadowMap = g_DrawState.ShadowMapDrawActive != 0;
    Graphics_D3D9_DeviceState_SetCullMode(shadowMap || baseMesh == nullptr ? 0 : baseMesh->CullMode);

    set->SeparateAlphaBlendEnable = 0;
    set->SrcBlendAlpha = set->DestBlendAlpha = set->BlendOpAlpha = -1;
    set->AlphaTestEnable = material->UseAlphaTest;
    set->AlphaFunc = material->AlphaFunc;
    set->AlphaRef = material->AlphaRef;
    const int blendParam = mesh->BlendParam != -1 ? mesh->BlendParam : material->BlendParam;
    set->TextureFactor = static_cast<int>(Model_D3D9_GetTextureFactor(blendParam, mesh->Draw.Opacity));
    const int premultiplied = model != nullptr ? model->PremultipliedAlpha : 0;
    WriteBlend(set, shadowMap ? 0 : BlendModeOf(mesh), premultiplied != 0);
    set->TextureCount = material->DiffuseLayerCount;

    const bool toon = IsToon(base);
    const bool programmable = g_GraphicsSettings.ProgrammableShaders != 0;
    int specular = 0;
    if ((baseMesh != nullptr && baseMesh->UseVertexSpecular != 0) || param.Specular[0] > 0.00001f ||
        param.Specular[1] > 0.00001f || param.Specular[2] > 0.00001f)
        specular = 1;
    if (!programmable && toon) specular = 0;
    Graphics_D3D9_DeviceState_SetSpecularEnable(specular);
    *specularOut = specular;

    if (!programmable && toon) {
        Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(1);
        Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(1);
    } else {
        Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(baseMesh != nullptr ? baseMesh->UseVertexDiffuse : 0);
        Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(baseMesh != nullptr ? baseMesh->UseVertexSpecular : 0);
    }
    if (toon) {
        Graphics_D3D9_DeviceState_SetLighting(0);
    } else {
        EnableLighting(g_DrawState.LightingOff == 0 ? 1 : 0);
    }

    if (base != nullptr) {
        if (base->Type == 1) {
            *pixelIndex += 1920;
            *pixelAltIndex += 161280;
            if (material->DiffuseGradBlend == 2) {
                *pixelIndex += 160;
                *pixelAltIndex += 1344;
            }
            if (material->SpecularGradBlend == 1 && specular != 0) {
                *pixelIndex += 80;
                *pixelAltIndex += 672;
            }
        } else if (base->Type == 2) {
            *pixelIndex += 2880;
            *pixelAltIndex += 169344;
            if (base->SphereMapTexture >= 0 && material->SphereMapBlend == 2) {
                *pixelIndex += 320;
                *pixelAltIndex += 2688;
            } else if (base->SphereMapTexture >= 0 && material->SphereMapBlend == 1) {
                *pixelIndex += 640;
                *pixelAltIndex += 5376;
            }
        }
        if (base->DiffuseLayerCount >= 2) {
            *pixelIndex += 3840 * (base->SecondDiffuseBlendType + 1);
            *pixelAltIndex += 16128 * (base->SecondDiffuseBlendType + 1);
        }
        if (base->NormalLayerCount != 0) {
            *vertexIndex += 160;
            *vertexAltIndex += 4;
            *pixelIndex += 20;
            *pixelAltIndex += 168;
        }
    }
    if (specular != 0) {
        *vertexIndex += 1;
        *pixelIndex += 1;
        *pixelAltIndex += 1;
    }
    if (material->SpecularLayerCount > 0) {
        *pixelIndex += 40;
        *pixelAltIndex += 336;
    }
    return true;
}

namespace {

// Shader form: the texture-coordinate rows in vertex-shader registers 88-89: with the frame's
// texture-matrix flag or a scale, the frame's texture matrix (scaled by the first diffuse layer's
// scale), else the identity.
void SendTextureRows(const MODEL_FRAME* frame, int frameMatrix, const MODEL_TEXTURE* first, bool scaled)
{
    float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    if (frameMatrix != 0 || scaled) {
        const MAT4F& m = frame->TextureMatrix;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c) rows[r][c] = m.m[c][r];
        if (scaled) {
            rows[0][0] *= first->ScaleU;
            rows[1][1] *= first->ScaleV;
        }
    }
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 2, 88, rows, 2, 0);
}

// Shader form, toon materials: the diffuse and specular ramps (stages 3 and 4), the sphere map
// (5), the maximum-brightness volume (6) and the outline colour and inverse width constants.
void FillShaderToonStages(D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, const MODEL_MATERIAL* material,
                          const MODELBASE_MATERIAL* baseMaterial)
{
    set->TextureCount = 5;
    const MODEL_TEXTURE* ramp = nullptr;
    int graph;
    if (material->DiffuseGradTexture >= 0 || baseMaterial->Type == 1) {
        graph = RampGraph(mesh, material->DiffuseGradTexture, &ramp);
    } else {
        graph = WhiteTexture();
    }
    if (material->DiffuseGradTexture < 0 && baseMaterial->Type == 1) ReopenScene();  // a built-in ramp
    SetStageTexture(set->Stages[3], graph, 3);
    if (ramp != nullptr) SamplerSetup(3, ramp, 0);
    graph = RampGraph(mesh, material->SpecularGradTexture, &ramp);
    SetStageTexture(set->Stages[4], graph, 4);
    if (ramp != nullptr) SamplerSetup(4, ramp, 0);
    if (material->SphereMapTexture >= 0) {
        const MODEL_TEXTURE* sphere = ModelTexture(mesh, material->SphereMapTexture);
        SetStageTexture(set->Stages[5], SphereGraph(sphere, material->SphereMapBlend), 5);
        SamplerSetup(5, sphere, 0);
        set->TextureCount = 6;
    }
    if (D3D9API_Device_IsCreated() != 0) {
        D3D9API_Device_SetTexture(6, Graphics_D3D9_RgbToMaxBrightnessVolume_Get());
        for (int kind = 16; kind <= 18; ++kind) Graphics_D3D9_DeviceState_SetSampleFilter(6, kind, D3DTEXF_LINEAR);
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(kClamp, kClamp, kClamp, 6);
    }
    const float outline[2][4] = {
        {material->OutlineColor[0], material->OutlineColor[1], material->OutlineColor[2], material->OutlineColor[3]},
        {0, 0, 0, 0}};
    float constants[2][4];
    std::copy(&outline[0][0], &outline[0][0] + 8, &constants[0][0]);
    const float inverse = 1.0f / material->OutlineWidth;
    for (float& v : constants[1]) v = inverse;
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 2, 6, constants, 2, 0);
}

// Shader form: the shadow maps of the three slots on stages 8-10, clamped and linear.
void FillShaderShadowMapStages(D3D9_TEXTURE_SET* set)
{
    for (int slot = 0; slot < 3; ++slot) {
        const int shadowMap = g_DrawState.ShadowMapSlots[slot];
        if (shadowMap <= 0) continue;
        SetStageTexture(set->Stages[8 + slot], shadowMap, 8 + slot);
        Graphics_D3D9_DeviceState_SetTextureAddressUVW(kClamp, kClamp, kClamp, 8 + slot);
        for (int kind = 16; kind <= 18; ++kind)
            Graphics_D3D9_DeviceState_SetSampleFilter(8 + slot, kind, D3DTEXF_LINEAR);
        set->TextureCount = 11;
    }
}

// Shader form under a user shader: the user's shader textures with their address modes and the
// filters of the draw interpolation; stages past the set's count without one are cleared.
void FillShaderUserStages(D3D9_TEXTURE_SET* set)
{
    int last = -1;
    for (int s = 0; s < D3D9_STAGE_COUNT; ++s) {
        const int user = g_DrawState.ShaderTextures[s];
        if (user > 0) {
            SetStageTexture(set->Stages[s], user, s);
            Graphics_D3D9_DeviceState_SetTextureAddressUVW(g_DrawState.AddressMode[s][0], g_DrawState.AddressMode[s][1],
                                                           g_DrawState.AddressMode[s][2], s);
            SetStageFilters(s, g_DrawState.Interpolation);
            last = s;
        } else if (s >= set->TextureCount) {
            SetStageTexture(set->Stages[s], -1, s);
        }
    }
    set->TextureCount = std::max(set->TextureCount, last + 1);
}

// The shader form's stages: diffuse (0), normal (1), specular (2), the toon stages, the second
// diffuse layer (7), shadow maps and user textures.
void FillShaderFormTextures(D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, bool toon, const MODEL_TEXTURE* first, bool scaled,
                            int frameMatrix)
{
    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* baseMaterial = material->BaseMaterial;
    SendTextureRows(mesh->Frame, frameMatrix, first, scaled);
    for (int s = 0; s < 12; ++s) SetStageTexture(set->Stages[s], -1, s);
    if (material->DiffuseLayerCount > 0) {
        SetMaterialTexture(set->Stages[0], 0, mesh, material->DiffuseTexture, 0);
    } else {
        SetStageTexture(set->Stages[0], WhiteTexture(), 0);
    }
    set->TextureCount = 1;
    if (baseMaterial != nullptr && baseMaterial->NormalLayerCount != 0) {
        SetMaterialTexture(set->Stages[1], 1, mesh, baseMaterial->NormalLayerTexture, 1);
        set->TextureCount = 2;
    }
    if (material->SpecularLayerCount > 0) {
        SetMaterialTexture(set->Stages[2], 2, mesh, material->SpecularTexture, 2);
        set->TextureCount = 3;
    } else if (toon) {
        SetStageTexture(set->Stages[2], WhiteTexture(), 2);
    }
    if (toon) FillShaderToonStages(set, mesh, material, baseMaterial);
    if (material->DiffuseLayerCount >= 2) {
        SetMaterialTexture(set->Stages[7], 7, mesh, material->SecondDiffuseTexture, 0);
        set->TextureCount = 8;
    }
    FillShaderShadowMapStages(set);
    if (g_ModelState.UserShaderMode != 0) FillShaderUserStages(set);
}

// Fixed-function form: the texture transform of stages 0-3: with a scale, the frame's texture
// matrix (the identity while its flag is clear) scaled by the first diffuse layer's scale and on;
// else the frame's texture matrix with the frame's flag.
void SetFixedTextureTransform(const MODEL_FRAME* frame, int frameMatrix, const MODEL_TEXTURE* first, bool scaled)
{
    MAT4F transform = frame->TextureMatrix;
    if (scaled) {
        if (frameMatrix == 0) Math_MatrixIdentityF(&transform);
        transform.m[0][0] *= first->ScaleU;
        transform.m[1][1] *= first->ScaleV;
    }
    for (int s = 0; s < 4; ++s) Graphics_SetTextureTransform(scaled || frameMatrix != 0 ? 1 : 0, &transform, s);
}

// Fixed-function form, toon materials: the sphere map (type 2), the diffuse ramp and the specular
// ramp or specular add after stage 0, the ramps reading the coordinate sets after the mesh's own
// (`meshSets`). The first stage left free.
int FillFixedToonStages(D3D9_TEXTURE_SET_STAGE* st, MODEL_MESH* mesh, const MODEL_MATERIAL* material, int type,
                        int meshSets)
{
    int f = 1;
    int c = 1;
    if (type == 2 && material->SphereMapTexture >= 0 && material->SphereMapBlend != 3) {
        const MODEL_TEXTURE* sphere = ModelTexture(mesh, material->SphereMapTexture);
        SetStageTexture(st[1], SphereGraph(sphere, material->SphereMapBlend), meshSets + 1);
        SamplerSetup(1, sphere, 1);
        if (material->SphereMapBlend == 1 || material->SphereMapBlend == 2) {
            SetOps(st[1], StageArgs{material->SphereMapBlend == 1 ? D3DTOP_ADD : D3DTOP_MODULATE, D3DTA_TEXTURE,
                                    D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
        }
        c = 2;
    }
    const MODEL_TEXTURE* ramp;
    SetStageTexture(st[c], RampGraph(mesh, material->DiffuseGradTexture, &ramp), meshSets);
    SamplerSetup(c, ramp, 1);
    if (material->DiffuseGradBlend == 0 || material->DiffuseGradBlend == 2) {
        SetOps(st[c], StageArgs{material->DiffuseGradBlend == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_MODULATE,
                                D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
    }
    if (type == 1) {
        const int specularType = material->SpecularGradBlend;
        const bool temp = g_D3D9DeviceCaps.TempRegister != 0;
        int graph;
        if (material->SpecularGradTexture == -1 || (!temp && specularType == 1)) {
            graph = Model_GetDefaultToonTexture(material->SpecularGradTexture);
            ramp = nullptr;
        } else {
            graph = RampGraph(mesh, material->SpecularGradTexture, &ramp);
        }
        SetStageTexture(st[c + 1], graph, meshSets + 1);
        SamplerSetup(c + 1, ramp, 1);
        if (temp) {
            st[c].ResultArg = 1;
            SetOps(st[c + 1],
                   StageArgs{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
            SetStageTexture(st[c + 2], -1, 0);
            if (specularType == 0 || specularType == 1) {
                SetOps(st[c + 2], StageArgs{specularType == 1 ? D3DTOP_ADD : D3DTOP_BLENDCURRENTALPHA,
                                            static_cast<int>(specularType == 1 ? D3DTA_TEMP : D3DTA_CURRENT),
                                            static_cast<int>(specularType == 1 ? D3DTA_CURRENT : D3DTA_TEMP),
                                            D3DTOP_SELECTARG1, D3DTA_TEMP, -1});
            }
            f = c + 3;
        } else {
            if (specularType == 0 || specularType == 1) {
                SetOps(st[c + 1], StageArgs{specularType == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_ADD, D3DTA_TEXTURE,
                                            D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
            }
            f = c + 2;
        }
    } else {
        st[c + 1].Texture = nullptr;
        st[c + 1].Handle = -1;
        st[c + 1].ResultArg = 0;
        SetOps(st[c + 1], StageArgs{D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
        f = c + 2;
    }
    return f;
}

// Fixed-function form: the second diffuse layer on stage 1 with its blend. The first stage left
// free.
int FillFixedSecondLayer(D3D9_TEXTURE_SET_STAGE* st, MODEL_MESH* mesh, const MODEL_MATERIAL* material)
{
    SetMaterialTexture(st[1], 1, mesh, material->SecondDiffuseTexture, 1);
    int op;
    switch (material->SecondLayerBlend) {
    case 1: op = D3DTOP_ADD; break;
    case 2: op = D3DTOP_MODULATE; break;
    case 3: op = D3DTOP_MODULATE2X; break;
    default: op = D3DTOP_BLENDTEXTUREALPHA; break;
    }
    SetOps(st[1], StageArgs{op, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1});
    return 2;
}

// The fixed-function form's stages: diffuse modulated by the vertex colour, then the toon or
// second-layer stages, then the blend stages.
void FillFixedFunctionTextures(D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, bool toon, const MODEL_TEXTURE* first,
                               bool scaled, int frameMatrix, int blendMode)
{
    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* baseMaterial = material->BaseMaterial;
    // The toon ramps read the two coordinate sets that follow the mesh's own (the software toon
    // lighting writes them there).
    const int meshSets = mesh->BaseMesh != nullptr ? mesh->BaseMesh->TexCoordCount : 0;
    SetFixedTextureTransform(mesh->Frame, frameMatrix, first, scaled);
    D3D9_TEXTURE_SET_STAGE* st = set->Stages;
    if (material->DiffuseLayerCount > 0) {
        SetMaterialTexture(st[0], 0, mesh, material->DiffuseTexture, 0);
    } else {
        SetStageTexture(st[0], WhiteTexture(), 0);
    }
    SetOps(st[0],
           StageArgs{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE});
    int f = 1;
    const int type = baseMaterial != nullptr ? baseMaterial->Type : 0;
    if (toon) f = FillFixedToonStages(st, mesh, material, type, meshSets);
    else if (material->DiffuseLayerCount >= 2) f = FillFixedSecondLayer(st, mesh, material);
    set->TextureCount = FinishFixedStages(set, f, blendMode);
}

}  // namespace

void Model_D3D9_FillMeshTextures(MODELBASE_HANDLE_DATA* /*base*/, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh,
                                 int shaderForm, int specular)
{
    const MODEL_MATERIAL* material = mesh->Material;
    const bool toon = IsToon(material->BaseMaterial);
    Graphics_D3D9_DeviceState_SetSpecularEnable(shaderForm == 0 && toon ? 0 : specular);
    const MODEL_TEXTURE* first =
        material->DiffuseLayerCount > 0 ? ModelTexture(mesh, material->DiffuseTexture) : nullptr;
    const bool scaled =
        first != nullptr && (std::fabs(first->ScaleU - 1.0f) > 0.0001f || std::fabs(first->ScaleV - 1.0f) > 0.0001f);
    const int frameMatrix = mesh->Frame != nullptr ? mesh->Frame->TextureMatrixSet : 0;
    if (shaderForm != 0) FillShaderFormTextures(set, mesh, toon, first, scaled, frameMatrix);
    else FillFixedFunctionTextures(set, mesh, toon, first, scaled, frameMatrix, BlendModeOf(mesh));
}

void Model_D3D9_SetupMeshTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, int shaderForm,
                                  int specular)
{
    Model_D3D9_FillMeshTextures(base, set, mesh, shaderForm, specular);
    Graphics_D3D9_DeviceState_SetDrawTextures(set, shaderForm != 0 ? 1 : 0, 1, 1);
    if (shaderForm != 0) Graphics_D3D9_DeviceState_ResetTexCoordIndex();
}

int Model_D3D9_SetupOutlineMaterial(D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, float width)
{
    const MODEL_MATERIAL* material = mesh->Material;
    MATERIAL_PARAM param{};
    for (int c = 0; c < 3; ++c) param.Diffuse[c] = material->OutlineColor[c];
    param.Diffuse[3] = 1.0f;
    g_DrawState.Changed = 1;
    g_DrawState.MaterialChanged = 1;  // the next ordinary lit draw sends its own material again
    g_D3D9StateCache.DrawDirty = 1;
    Graphics_D3D9_DeviceState_SetMaterial(&param);
    const float widths[4] = {width, width, width, width};
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 2, 42, widths, 1, 0);
    Graphics_D3D9_DeviceState_SetCullMode(2);
    set->AlphaTestEnable = material->UseAlphaTest;
    set->AlphaFunc = material->AlphaFunc;
    set->AlphaRef = material->AlphaRef;
    const int blendParam = mesh->BlendParam != -1 ? mesh->BlendParam : material->BlendParam;
    set->TextureFactor = static_cast<int>(Model_D3D9_GetTextureFactor(blendParam, mesh->Draw.Opacity));
    const int mode = BlendModeOf(mesh);
    // The outline never takes the premultiplied factors; modes 1 and 10 blend alike, and mode 14
    // (like the modes without a row) leaves the header's blend entries as they are.
    if (mode != 14) WriteBlend(set, mode == 1 ? 10 : mode, 0);
    set->TextureCount = 1;
    Graphics_D3D9_DeviceState_SetSpecularEnable(0);
    return Graphics_D3D9_DeviceState_SetLighting(0);
}

void Model_D3D9_FillOutlineTextures(MODELBASE_HANDLE_DATA* /*base*/, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh,
                                    int shaderForm)
{
    const int mode = BlendModeOf(mesh);
    const int white = WhiteTexture();
    SetStageTexture(set->Stages[0], white, 0);
    if (shaderForm != 0) {
        set->TextureCount = 3;
        return;
    }
    SetOps(set->Stages[0],
           StageArgs{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE});
    set->TextureCount = FinishFixedStages(set, 1, mode);
}

void Model_D3D9_SetupOutlineTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh,
                                     int shaderForm)
{
    Model_D3D9_FillOutlineTextures(base, set, mesh, shaderForm);
    Graphics_D3D9_DeviceState_SetDrawTextures(set, shaderForm != 0 ? 1 : 0, 1, 1);
    if (shaderForm != 0) Graphics_D3D9_DeviceState_ResetTexCoordIndex();
}

}  // namespace ViRez
