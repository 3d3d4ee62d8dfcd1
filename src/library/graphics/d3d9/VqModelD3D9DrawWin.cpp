// The Direct3D 9 model mesh draw: the per-Model begin, and per mesh the material pass over its
// triangle lists (the model shader route from the device buffers, the packed route, or the
// fixed-function route from the posed system-memory copy) and the toon outline pass.
#include <algorithm>
#include <cmath>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "graphics/d3d9/VqModelD3D9.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelSkin.h"

namespace ViRez {

namespace {

constexpr int kWorldRegister = 94;
constexpr uint32_t kOutlineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const MAT34F kIdentity34F = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

struct ShaderIndexes {
    int Vertex, VertexAlt, Pixel, PixelAlt;
};

// What one pass over a mesh's lists shares.
struct MeshPass {
    MODEL_MESH* Mesh;
    MODELBASE_HANDLE_DATA* Base;
    MODEL_FRAME* Frame;
    D3D9_TEXTURE_SET* Set;
    ShaderIndexes Indexes;
    int Specular;
    int Form;  // textures applied: -1 none yet, 1 shader form, 0 fixed-function form
    bool Outline;
    float Width;
    bool ShadowMapInUse;
};

bool DoubleMatrices() { return g_DrawState.DoubleMatrices != 0; }

// The frame's world as a MAT4F.
MAT4F FrameWorldF(const MODEL_FRAME* frame)
{
    MAT4F m;
    Math_Mat34AnyToMatrixF(&m, &frame->WorldF);  // the world's storage, read as WorldD while matrices are double
    return m;
}

// A frame or bone matrix for the shader constants: double matrices are multiplied by the view in
// double precision unless a shadow map is in use (the device view is then the identity).
MAT34F ConstantMatrix(const void* matrix, bool shadowMapInUse, bool* viewReplaced)
{
    MAT34F out;
    if (!DoubleMatrices()) return *static_cast<const MAT34F*>(matrix);
    const auto* d = static_cast<const MAT34D*>(matrix);
    if (shadowMapInUse) return *Math_Mat34DoubleToFloat(&out, d);
    MAT34D view, product;
    Math_MatrixToMat34D(&view, &g_DrawState.View);
    Model_MultiplyMat34D(&product, d, &view);
    *viewReplaced = true;
    return *Math_Mat34DoubleToFloat(&out, &product);
}

void ReplaceView()
{
    MAT4F identity;
    Math_MatrixIdentityF(&identity);
    Graphics_D3D9_DeviceState_SetViewMatrix(&identity);
}

void RestoreView() { Graphics_D3D9_DeviceState_SetViewMatrix(&g_DrawState.ViewF); }

bool OffUnit(float lengthSquared) { return lengthSquared < 0.999f || lengthSquared > 1.001f; }

template <class Matrix> bool RowsOffUnit(const Matrix* m)
{
    for (int r = 0; r < 3; ++r) {
        const auto l = m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2];
        if (OffUnit(static_cast<float>(l))) return true;
    }
    return false;
}

bool MatrixOffUnit(const void* m)
{
    if (m == nullptr) return false;
    return DoubleMatrices() ? RowsOffUnit(static_cast<const MAT34D*>(m)) : RowsOffUnit(static_cast<const MAT34F*>(m));
}

// Whether the toon lighting must renormalise: an axis of the matrices that posed the list is not
// of unit length.
uint8_t ScaleFlag(const MODELBASE_TRIANGLE_LIST* list, const MODEL_FRAME* frame, const MAT4F& world)
{
    if (list->Kind == MODEL_LIST_RIGID) {
        for (int c = 0; c < 3; ++c) {
            const float l =
                world.m[0][c] * world.m[0][c] + world.m[1][c] * world.m[1][c] + world.m[2][c] * world.m[2][c];
            if (OffUnit(l)) return 1;
        }
        return 0;
    }
    if (list->Kind == MODEL_LIST_WEIGHT_LIST) {
        const int count = frame->BaseFrame != nullptr ? frame->BaseFrame->SkinBoneCount : 0;
        for (int b = 0; b < count; ++b)
            if (MatrixOffUnit(Model_GetFrameSkinMatrix(frame, b))) return 1;
        return 0;
    }
    for (int b = 0; b < list->BoneCount; ++b)
        if (MatrixOffUnit(Model_GetFrameSkinMatrix(frame, list->BoneFrames[b]))) return 1;
    return 0;
}

void SetWorldForList(const MODELBASE_TRIANGLE_LIST* list, const MAT4F& world)
{
    if (list->Kind == MODEL_LIST_RIGID) {
        Graphics_SetWorldMatrixDirect(&world);
        g_ModelState.WorldIsIdentity = 0;
    } else if (g_ModelState.WorldIsIdentity == 0) {
        MAT4F identity;
        Math_MatrixIdentityF(&identity);
        Graphics_SetWorldMatrixDirect(&identity);
        g_ModelState.WorldIsIdentity = 1;
    }
}

void UnbindForUserPointers(uint32_t fvf)
{
    Graphics_D3D9_DeviceState_SetVertexShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetPixelShader(nullptr, 0);
    Graphics_D3D9_DeviceState_SetIndexBuffer(nullptr);
    Graphics_D3D9_DeviceState_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_DeviceState_SetFVF(fvf);
}

// The pass's textures in a form (1 shader, 0 fixed-function), unless that form is in place.
void ApplyTextures(MeshPass& p, int form)
{
    if (p.Form == form) return;
    if (p.Outline) {
        Model_D3D9_SetupOutlineTextures(p.Base, p.Set, p.Mesh, form);
    } else {
        Model_D3D9_SetupMeshTextures(p.Base, p.Set, p.Mesh, form, p.Specular);
    }
    p.Form = form;
}

// The fixed-function route of one list in either pass; nothing when the copy (or the outline
// array) cannot be made.
void DrawFixed(MeshPass& p, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList)
{
    const MODELBASE_MESH* baseMesh = p.Mesh->BaseMesh;
    ApplyTextures(p, 0);
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    Graphics_D3D9_DeviceState_ResetPixelShader(0);
    const MAT4F world = FrameWorldF(p.Frame);
    SetWorldForList(list, world);
    if (!Model_D3D9_SetupSoftwareVertices(list)) return;
    const void* shapePositions = baseMesh->HasShapes != 0 && modelList != nullptr ? modelList->ShapePositions : nullptr;

    if (p.Outline) {
        if (!Model_D3D9_SetupOutlineVertices(list)) return;
        const float* c = p.Mesh->Material->OutlineColor;
        auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFF; };
        const uint32_t color = 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
        Model_D3D9_FillOutlineVertices(list, p.Width, color);
        UnbindForUserPointers(kOutlineFvf);
        D3D9API_Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                              list->OutlineIndexCount / 3u, list->OutlineIndices, D3DFMT_INDEX16,
                                              Model_D3D9_GetOutlineVertices(list), 16);
        return;
    }

    if (list->Kind == MODEL_LIST_RIGID) {
        if (shapePositions != nullptr) Model_D3D9_CopyShapePositions(list, shapePositions);
    } else {
        const int count = p.Frame->BaseFrame != nullptr ? p.Frame->BaseFrame->SkinBoneCount : 0;
        Model_D3D9_SkinSoftwareVertices(list, p.Frame->SkinMatrixPointers,
                                        p.Frame->SkinMatrixPointers != nullptr ? count : 0, DoubleMatrices() ? 1 : 0,
                                        shapePositions);
    }
    const MODELBASE_MATERIAL* material = p.Mesh->Material->BaseMaterial;
    if (material != nullptr && (material->Type == 1 || material->Type == 2))
        Model_D3D9_ShadeToonVertices(list, ScaleFlag(list, p.Frame, world),
                                     list->Kind == MODEL_LIST_RIGID ? &world : nullptr);
    UnbindForUserPointers(Model_D3D9_GetFixedFunctionFvf(baseMesh->TexCoordCount + 2));
    D3D9API_Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list->VertexCount),
                                          list->IndexCount / 3u, list->Indices, D3DFMT_INDEX16, list->WorkCopy,
                                          list->VertexSize);
}

// The model shader route of one list; false when it cannot run (the caller takes the
// fixed-function route).
bool DrawShader(MeshPass& p, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList)
{
    const MODEL_VERTEX_BUFFER_BLOCK* block = list->Block;
    if (block == nullptr || list->Kind == MODEL_LIST_WEIGHT_LIST) return false;
    const auto* objects = static_cast<const MODEL_D3D9_VERTEX_BUFFER_OBJECTS*>(block->DeviceObjects);
    if (objects->VertexBuffer == nullptr || objects->IndexBuffer == nullptr) return false;
    // In user-shader mode the user's shaders take their stages; one that cannot be bound sends the
    // list to the fixed-function route.
    const bool userVertex = g_ModelState.UserShaderMode != 0 && g_DrawState.VertexShader > 0;
    const bool userPixel = g_ModelState.UserShaderMode != 0 && g_DrawState.PixelShader > 0;
    if (userVertex && Graphics_D3D9_DeviceState_SetVertexShaderFromHandle(g_DrawState.VertexShader) != 0) return false;
    if (userPixel && Graphics_D3D9_DeviceState_SetPixelShaderFromHandle(g_DrawState.PixelShader) != 0) return false;

    const bool packed = p.Base->PackDraw != 0;
    ShaderIndexes ix = p.Indexes;
    if (p.Outline)
        ix = ShaderIndexes{((g_D3D9StateCache.FogEnable != 0 ? g_D3D9StateCache.FogMode : 0) + 192) * 40, 0, 0, 0};
    if (list->Kind == MODEL_LIST_SKIN8) {
        ix.Vertex += 640;
        ix.VertexAlt += 16;
    } else if (list->Kind == MODEL_LIST_SKIN4 || packed) {
        ix.Vertex += 320;
        ix.VertexAlt += 8;
    }
    if (Graphics_D3D9_Shader_SelectModelShaders(userVertex ? -1 : ix.Vertex, ix.VertexAlt, userPixel ? -1 : ix.Pixel,
                                                ix.PixelAlt) == 0)
        return false;
    // Mend: the declaration names at most the sets the block's layout holds. A set the layout lacks
    // would be read from the bytes after the vertex's last set: in the rigid layout without a
    // normal map from the 32 bytes every vertex leaves unwritten (coordinates nobody set), in every
    // other layout from the next vertex, and past the buffer's end at the last one.
    const int sets = p.Outline ? 1 : (p.Mesh->Material->DiffuseLayerCount >= 2 ? 2 : 1);
    const int layoutSets = p.Mesh->BaseMesh->TexCoordCount;
    Graphics_D3D9_DeviceState_SetVertexDeclaration(ix.Vertex / 160 % 2, ix.Vertex / 320 % 3,
                                                   sets < layoutSets ? sets : layoutSets);
    auto* own = modelList != nullptr && modelList->Buffer != nullptr
                    ? static_cast<IDirect3DVertexBuffer9*>(modelList->Buffer->VertexBuffer)
                    : nullptr;
    Graphics_D3D9_DeviceState_SetVertexBuffer(own != nullptr ? own : objects->VertexBuffer,
                                              static_cast<UINT>(block->VertexSize));
    ApplyTextures(p, 1);
    Graphics_D3D9_DeviceState_SetIndexBuffer(objects->IndexBuffer);
    const int baseVertex = own != nullptr ? 0 : list->BlockFirstVertex;
    const int firstIndex = p.Outline ? list->BlockFirstOutlineIndex : list->BlockFirstIndex;
    const int triangles = (p.Outline ? list->OutlineIndexCount : list->IndexCount) / 3;
    MAT34F palette[MODEL_BONE_PALETTE];
    bool viewReplaced = false;

    if (packed) {
        const MODEL_HANDLE_DATA* model = p.Frame->Model;
        const int perCopy = p.Base->PackMatricesPerCopy;
        const int perDraw = list->PackCopiesPerDraw < 1 ? 1 : list->PackCopiesPerDraw;
        const int frameIndex = static_cast<int>(p.Frame - model->Frames);
        const int bones = list->Kind == MODEL_LIST_RIGID ? 1 : list->BoneCount;
        for (int done = 0; done < model->PackCopyCount && model->PackMatrices != nullptr;) {
            const int n = std::min(model->PackCopyCount - done, perDraw);
            // Mend: the palette holds 54 matrices (the set-up gives a list whose copies need more
            // no block, so only counts changed after it meet this).
            if (n * bones > MODEL_BONE_PALETTE) break;
            for (int c = 0; c < n; ++c) {
                const MAT34F* copy = model->PackMatrices + static_cast<size_t>(done + c) * perCopy;
                if (list->Kind == MODEL_LIST_RIGID) {
                    palette[c] = copy[frameIndex + p.Base->PackFrameMatrixOffset];
                    continue;
                }
                // Each bone takes the copy's matrix at its skin matrix's place in the Model's skin
                // matrices (none for a skin matrix that is not one of them).
                for (int b = 0; b < bones; ++b) {
                    const int k =
                        Model_GetSkinMatrixIndex(model, Model_GetFrameSkinMatrix(p.Frame, list->BoneFrames[b]));
                    palette[c * bones + b] = k >= 0 && k < perCopy ? copy[k] : kIdentity34F;
                }
            }
            Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, kWorldRegister, palette,
                                          3 * n * bones, 0);
            D3D9API_Device_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0,
                                                static_cast<UINT>(n * list->VertexCount), static_cast<UINT>(firstIndex),
                                                static_cast<UINT>(n * triangles));
            done += n;
        }
        return true;
    }
    if (list->Kind == MODEL_LIST_RIGID) {
        palette[0] = ConstantMatrix(DoubleMatrices() ? static_cast<const void*>(&p.Frame->WorldD) : &p.Frame->WorldF,
                                    p.ShadowMapInUse, &viewReplaced);
        Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, kWorldRegister, palette, 3, 0);
    } else {
        // Mend: at most the palette's 54 matrices (a list of more bones gets no block).
        const int bones = std::min(list->BoneCount, MODEL_BONE_PALETTE);
        for (int b = 0; b < bones; ++b) {
            const void* m = Model_GetFrameSkinMatrix(p.Frame, list->BoneFrames[b]);
            palette[b] = m != nullptr ? ConstantMatrix(m, p.ShadowMapInUse, &viewReplaced) : kIdentity34F;
        }
        Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, kWorldRegister, palette,
                                      3 * bones, 0);
    }
    if (viewReplaced) ReplaceView();
    D3D9API_Device_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, static_cast<UINT>(list->VertexCount),
                                        static_cast<UINT>(firstIndex), static_cast<UINT>(triangles));
    if (viewReplaced) RestoreView();
    return true;
}

void DrawLists(MeshPass& p, int listIndex)
{
    MODELBASE_MESH* baseMesh = p.Mesh->BaseMesh;
    for (int k = 0; k < baseMesh->TriangleListCount; ++k) {
        if (listIndex >= 0 && k != listIndex) continue;
        MODELBASE_TRIANGLE_LIST* list = &baseMesh->TriangleLists[k];
        MODEL_TRIANGLE_LIST* modelList = p.Mesh->TriangleLists != nullptr ? &p.Mesh->TriangleLists[k] : nullptr;
        if (p.Outline && list->OutlineIndexCount == 0) continue;
        if (!DrawShader(p, list, modelList)) DrawFixed(p, list, modelList);
    }
}

// The outline width: never thinner on screen than the dot width.
float OutlineWidth(const MODEL_FRAME* frame, float width, float dotWidth)
{
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = DoubleMatrices() ? frame->WorldD.m[i][3] : static_cast<double>(frame->WorldF.m[i][3]);
    const MAT4D& view = g_DrawState.View;
    VEC3D s1, s2;
    Graphics_ProjectWorldToScreen(&s1, t[0], t[1], t[2]);
    Graphics_ProjectWorldToScreen(&s2, t[0] + width * view.m[0][0], t[1] + width * view.m[1][0],
                                  t[2] + width * view.m[2][0]);
    return Model_GetOutlineDrawWidth(std::fabs(s1.x - s2.x), width, dotWidth);
}

}  // namespace

int Model_D3D9_BeginRender(MODEL_HANDLE_DATA* model)
{
    const bool userLayer = g_ModelState.UserShaderMode != 0 && g_GraphicsSettings.ProgrammableShaders != 0;
    Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, userLayer ? 13 : 5);
    // With a mask in use the meshes go through one masked pass over the whole draw area, left open
    // for the draws that follow (the mask ends it where it ends pending passes).
    MASK_SCREEN_STATE& mask = g_MaskScreen;
    if (mask.Active != 0 && mask.Pending == 0) {
        Mask_BeginMaskedDraw(g_DrawState.DrawArea);
        mask.Pending = 1;
    }
    Graphics_FlushPendingDraws();
    Graphics_ApplyLights();
    g_ModelState.WorldIsIdentity = 0;
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_DeviceState_SetZEnable(model->ZEnable);
    Graphics_D3D9_DeviceState_SetZWrite(model->ZWrite);
    Graphics_D3D9_DeviceState_SetZFunc(model->ZFunc);
    Graphics_D3D9_DeviceState_SetDepthBias(model->DepthBias);
    Graphics_D3D9_DeviceState_SetShadeMode(D3DSHADE_GOURAUD);
    Graphics_ReapplyFogEnable();
    for (int stage = 0; stage < 3; ++stage) Graphics_D3D9_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, stage);
    Graphics_D3D9_DeviceState_SetFillMode(model->Wireframe != 0 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    g_DrawState.OwnTextureMatrix = 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    c.FilterMode = 3;
    c.Draw.AlphaTestMode = -1;
    c.Draw.AlphaTestRef = 0;
    c.DrawDirty = 1;
    const float premultiplied[4] = {model->PremultipliedAlpha != 0 ? 1.0f : 0.0f, 0, 0, 0};
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, 22, premultiplied, 1, 1);
    return 0;
}

int Model_D3D9_RenderMesh(MODEL_MESH* mesh, int listIndex)
{
    if (Graphics_Hardware_Device_IsCreated() != 1 || mesh == nullptr || mesh->BaseMesh == nullptr ||
        mesh->Frame == nullptr)
        return 0;
    MODEL_HANDLE_DATA* model = mesh->Frame->Model;
    if (model == nullptr || model->Base == nullptr) return 0;
    D3D9_TEXTURE_SET set;
    Model_D3D9_ClearTextureSet(&set);
    MeshPass p{};
    p.Mesh = mesh;
    p.Base = model->Base;
    p.Frame = mesh->Frame;
    p.Set = &set;
    p.Form = -1;
    p.ShadowMapInUse = DoubleMatrices() && (g_DrawState.ShadowMapSlots[0] > 0 || g_DrawState.ShadowMapSlots[1] > 0 ||
                                            g_DrawState.ShadowMapSlots[2] > 0);
    const D3D9_FIXED_FUNCTION_INDEX& f = g_D3D9FixedFunctionIndex;
    p.Indexes = ShaderIndexes{f.VertexNumber, f.SixLightVertexNumber, f.PixelNumber, f.SixLightPixelNumber};
    if (!Model_D3D9_SetupMaterialState(&p.Indexes.Vertex, &p.Indexes.Pixel, &p.Indexes.VertexAlt, &p.Indexes.PixelAlt,
                                       &set, mesh, &p.Specular))
        return 0;
    if (model->MeshPassOff == 0) DrawLists(p, listIndex);

    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* baseMaterial = material->BaseMaterial;
    const bool switchedOn =
        g_ModelState.UserShaderMode == 0 ? model->OutlineOff == 0 : model->UserShaderOutlineOff == 0;
    if (!switchedOn || baseMaterial == nullptr || (baseMaterial->Type != 1 && baseMaterial->Type != 2)) return 0;
    if (material->OutlineWidth > 1e-6f || material->OutlineDotWidth > 1e-6f) {
        p.Outline = true;
        p.Width = OutlineWidth(mesh->Frame, material->OutlineWidth, material->OutlineDotWidth);
        Model_D3D9_SetupOutlineMaterial(&set, mesh, p.Width);
        p.Form = -1;
        DrawLists(p, listIndex);
    }
    Graphics_D3D9_DeviceState_SetLighting(g_DrawState.LightingOff == 0 ? 1 : 0);
    return 0;
}

}  // namespace ViRez
