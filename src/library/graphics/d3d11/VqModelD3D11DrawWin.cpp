// The Direct3D 11 model mesh draw: begin, the mesh draw with its matrices, pack loop and toon
// outline pass, end; the mesh material, texture slots and samplers; the choice and creation of
// the model shaders and input layouts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "graphics/d3d11/VqModelD3D11.h"
#include "model/VqModelSkin.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Draws model meshes: it loads material, textures and matrices into the state cache and constant
// images, picks a shader pair and issues indexed draws. BeginRender sets the model-wide state,
// RenderMesh draws one mesh and then its toon outline, and EndRender puts the world matrix back;
// they reach the model module through the table at the end. RenderMesh sets material and textures
// once, then DrawList handles each triangle list, asking ShaderSetup for shaders and layout before
// it writes matrices. Shaders and input layouts are created on first use and kept in shared slots.
constexpr int kTableCount = 18;
// Entries per shader table; changing one moves the start of each later table. The sizes follow the
// index formulas in Model_D3D11_ShaderSetup: table 9 has 20 light triples x 4 fog modes x 2
// normal-map states x 3 skinning kinds x 2 shadow states = 960.
constexpr int kTableSizes[kTableCount] = {48, 192, 72, 240, 6, 24, 6, 24, 960, 12, 12, 2, 4, 4, 10, 320, 120, 400};
constexpr int kFilterTable[3] = {0x00, 0x15, 0x15};  // point, linear, linear
// A matrix takes three rows of four floats, so matrix j starts at float 12 x j of the local-matrix
// constants.
constexpr int kLocalMatrixFloats = 12;
constexpr int kWorldRowsFloat = 44;  // the world rows of the transform constants

// Indexed by kind + 3 x normal-map flag, so kind 2 with a normal map is entry 5.
ID3D11InputLayout* g_modelLayouts[6];

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

float* ConstantImage(D3D11_BASE_CONSTANT_BUFFER buffer) { return Graphics_D3D11_ConstantBuffer_BaseImage(buffer); }
// Has to follow a write into the image, or the changed constants are not known to need sending.
void MarkDirty(D3D11_BASE_CONSTANT_BUFFER buffer) { Graphics_D3D11_ConstantBuffer_MarkBaseDirty(buffer); }

// A mesh without a base material counts as type 0, which is not toon.
bool IsToon(const MODEL_MESH* mesh)
{
    const int type = mesh->BaseMesh->Material != nullptr ? mesh->BaseMesh->Material->Type : 0;
    return type == 1 || type == 2;
}

int ToonType(const MODEL_MESH* mesh)
{
    return mesh->BaseMesh->Material != nullptr ? mesh->BaseMesh->Material->Type : 0;
}

MAT4F Identity()
{
    MAT4F m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The MAT4F of the draw state's double view matrix as the model draw folds it.
MAT34D ViewAs34()
{
    // Reduces the view to three rows so that it can be multiplied with the double world and bone
    // matrices.
    MAT34D v{};
    Math_MatrixToMat34D(&v, &g_DrawState.View);
    return v;
}

void WriteMat34(float* out, const MAT34F& m) { std::memcpy(out, m.m, sizeof m.m); }
// Narrows to float only here, after the double arithmetic is finished.
void WriteMat34(float* out, const MAT34D& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = static_cast<float>(m.m[r][c]);
}

// ---- Textures ------------------------------------------------------------------------------------

int SimpleChoice(const MODEL_TEXTURE* texture)
{
    // The order of precedence is the user's graph on this model, the model's own texture, the
    // user's graph on the base, then the base's graph; -1 means that none exists.
    if (texture->UserGraphSet != 0) return texture->UserGraph;
    if (texture->OwnTextureSet != 0) return texture->OwnGraph;
    const MODELBASE_TEXTURE* base = texture->BaseTexture;
    if (base == nullptr) return -1;
    return base->UserGraphSet != 0 ? base->UserGraph : base->Graph;
}

// Follows the same precedence as SimpleChoice but passes over textures marked invalid and ends at
// a default texture instead of -1. A user graph is taken without looking at the invalid marks.
int GuardedChoice(const MODEL_TEXTURE* texture, int blendType)
{
    if (texture->UserGraphSet != 0) return texture->UserGraph;
    if (texture->OwnTextureSet != 0 && texture->OwnInvalid == 0) return texture->OwnGraph;
    const MODELBASE_TEXTURE* base = texture->BaseTexture;
    if (base != nullptr && base->UserGraphSet != 0) return base->UserGraph;
    if (base != nullptr && base->Invalid == 0) return base->Graph;
    // Creates the defaults on demand, when either of the two is still missing.
    if (g_ModelState.WhiteTexture < 0 || g_ModelState.BlackTexture < 0) Model_CreateDefaultTextures();
    return blendType == 2 ? g_ModelState.WhiteTexture : g_ModelState.BlackTexture;
}

// Returns null for an index outside the model's textures, so callers can pass the -1 of an unused
// layer.
const MODEL_TEXTURE* ModelTexture(const MODEL_MESH* mesh, int index)
{
    const MODEL_HANDLE_DATA* model = mesh->Frame->Model;
    if (index < 0 || index >= model->Base->TextureCount) return nullptr;
    return &model->Textures[index];
}

void SetSampler(int slot, int u, int v, int w, int filter)
{
    Graphics_D3D11_DeviceState_SetTextureAddressUVW(u, v, w, slot);
    Graphics_D3D11_DeviceState_SetSampleFilter(filter, slot);
}

void SetTextureSampler(const MODEL_TEXTURE* texture, int slot)
{
    // A filter value outside the table gets the linear filter.
    const int filter = texture->Filter >= 0 && texture->Filter <= 2 ? kFilterTable[texture->Filter] : 0x15;
    SetSampler(slot, texture->AddressU, texture->AddressV, 3, filter);
}

// Slot of a texture index: its view (null when its graph has no record) and its sampler; the
// white texture for an index outside the Model's textures.
ID3D11ShaderResourceView* TextureSlot(const MODEL_MESH* mesh, int index, int slot)
{
    // For an index out of range the slot keeps the sampler it had, since there is no texture to
    // take the addressing from.
    const MODEL_TEXTURE* texture = ModelTexture(mesh, index);
    if (texture == nullptr) return Model_D3D11_GetWhiteTextureView();
    ID3D11ShaderResourceView* view = Model_D3D11_GetModelTextureView(texture);
    SetTextureSampler(texture, slot);
    return view;
}

// A ramp slot: a texture index, or a negative built-in ramp code.
ID3D11ShaderResourceView* RampSlot(const MODEL_MESH* mesh, int index, int slot, bool whiteForBuiltIn)
{
    // Negative codes, too, leave the slot's sampler unchanged; they supply a view alone.
    if (index >= 0) return TextureSlot(mesh, index, slot);
    if (whiteForBuiltIn) return Model_D3D11_GetWhiteTextureView();
    return Model_D3D11_GetGraphTextureView(Model_GetDefaultToonTexture(index));
}

// Gives null for a handle with no shadow map record and for a record without data; the caller then
// binds an empty slot or tries no further.
ID3D11ShaderResourceView* ShadowMapView(int handle)
{
    SHADOWMAP_HANDLE_DATA* record = Graphics_GetShadowMapRecord(handle, 0);
    if (record == nullptr || record->Data == nullptr) return nullptr;
    return Graphics_D3D11_ShadowMapObjects(record)->ShaderResourceView;
}

// ---- Shaders ---------------------------------------------------------------------------------------

int SortedLightTriple(const D3D11_RENDER_STATE_CACHE& c, bool reduced)
{
    // Looks at the first three lights alone and takes a disabled light or an unknown type as 0.
    // The digits form a table index: types 3, 1, 0 give (3 x 4 + 1) x 4 + 0 = 52. Reduced, type 3
    // becomes 2 and types 1 and 2 become 1, so the same lights give (2 x 3 + 1) x 3 + 0 = 21.
    int t[3];
    for (int i = 0; i < 3; ++i) {
        const int type = c.LightEnabled[i] != 0 ? c.Lights[i].Type : 0;
        t[i] = type >= 0 && type <= 3 ? type : 0;
        if (reduced) t[i] = t[i] == 0 ? 0 : t[i] == 3 ? 2 : 1;
    }
    if (reduced) return g_D3D11ShaderCode.ReducedLightTable[(t[0] * 3 + t[1]) * 3 + t[2]];
    return g_D3D11ShaderCode.ThreeLightTable[(t[0] * 4 + t[1]) * 4 + t[2]];
}

// Counts six lights, three more than SortedLightTriple looks at; a higher count is what makes
// ShaderSetup prefer per-pixel lighting.
int EnabledLights(const D3D11_RENDER_STATE_CACHE& c)
{
    int count = 0;
    for (int i = 0; i < 6; ++i) count += c.LightEnabled[i] != 0 ? 1 : 0;
    return count;
}

// Tables are numbered from 1, hence the - 1. The range test comes first because an index past its
// table would land in the next one.
bool EntryExists(int table, int index)
{
    if (index < 0 || index >= kTableSizes[table - 1]) return false;
    return g_D3D11ShaderCode.Model[Model_D3D11_GetShaderTableStart(table) + index].Code != nullptr;
}

// Creates (when needed) and binds one shader of the pair from its code entry; false with the
// message when it cannot be made.
bool BindShader(int table, int index, bool vertex, bool perPixel)
{
    // One slot array holds vertex and pixel shaders alike, so the vertex argument must agree with
    // the table: 1 and 5 to 9 are vertex tables, the others pixel tables. The casts below rely on
    // this.
    const int entry = Model_D3D11_GetShaderTableStart(table) + index;
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Model[entry];
    IUnknown*& slot = g_D3D11Shaders.Model[entry];
    if (slot == nullptr) {
        ID3D11VertexShader* vertexShader = nullptr;
        ID3D11PixelShader* pixelShader = nullptr;
        int made = -1;
        // An entry without code leaves made at -1 and so takes the same failure path as a failed
        // creation.
        if (code.Code != nullptr && code.Size > 0)
            made = vertex ? Graphics_D3D11_Shader_CreateVertexShaderList(&code, &vertexShader, 1)
                          : Graphics_D3D11_Shader_CreatePixelShaderList(&code, &pixelShader, 1);
        if (made != 0 || (vertexShader == nullptr && pixelShader == nullptr)) {
            if (vertex)
                Log_Printf(perPixel ? u"Model_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１"
                                    : u"Model_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２");
            else
                Log_Printf(perPixel ? u"Model_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１"
                                    : u"Model_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２");
            return false;
        }
        // Stored only on success, so a failed entry is tried again at the next call and a made one
        // is reused.
        slot = vertex ? static_cast<IUnknown*>(vertexShader) : static_cast<IUnknown*>(pixelShader);
    }
    if (vertex) Graphics_D3D11_DeviceState_SetVertexShader(static_cast<ID3D11VertexShader*>(slot), 0);
    else Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(slot), 0);
    return true;
}

// Tells whether world and view must stay apart. With double matrices they are normally folded into
// one product, which leaves no plain world matrix in the constants; a shadow map slot in use
// prevents that.
int SeparateWorld()
{
    if (g_DrawState.DoubleMatrices == 0) return 0;
    for (int slot : g_DrawState.ShadowMapSlots)
        if (slot != 0) return 1;
    return 0;
}

// Undoes the identity view that the matrix set-up put in place when folding, so its condition must
// stay the same as theirs. It has to run after the draw.
void RestoreViewAfterFolding(int separateWorld)
{
    if (g_DrawState.DoubleMatrices != 0 && separateWorld == 0)
        Graphics_D3D11_DeviceState_SetViewMatrix(&g_DrawState.ViewF);
}

const MAT34F kIdentity34F = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

const int kIndexFormat = DXGI_FORMAT_R16_UINT;

// Draws one list of a mesh in one pass.
void DrawList(MODEL_MESH* mesh, int i, bool outline, int separateWorld)
{
    MODEL_FRAME* frame = mesh->Frame;
    MODEL_HANDLE_DATA* model = frame->Model;
    MODELBASE_HANDLE_DATA* base = model->Base;
    MODELBASE_TRIANGLE_LIST* list = &mesh->BaseMesh->TriangleLists[i];
    MODEL_TRIANGLE_LIST* modelList = &mesh->TriangleLists[i];
    // A list that was given no block has no buffers to draw from.
    if (list->Block == nullptr) return;
    // Outline triangles are a separate index range in the same block, drawn with the same
    // vertices.
    const int indexCount = outline ? list->OutlineIndexCount : list->IndexCount;
    const int firstIndex = outline ? list->BlockFirstOutlineIndex : list->BlockFirstIndex;
    const int packed = base->PackDraw != 0 && list->Kind != MODEL_LIST_WEIGHT_LIST;
    // A packed rigid list uses the kind 1 shaders and layout, because each copy finds its matrix
    // among the local matrices through its blend indices.
    const int shaderKind = list->Kind == MODEL_LIST_RIGID && base->PackDraw != 0 ? 1 : list->Kind;
    // Comes before the buffers and matrices are set, so a list without usable shaders is skipped
    // with nothing else changed for it.
    if (Model_D3D11_ShaderSetup(mesh, shaderKind, outline ? 1 : 0) == 0) return;
    Graphics_D3D11_DeviceState_SetIndexBuffer(Model_D3D11_BlockIndexBuffer(list->Block),
                                              static_cast<DXGI_FORMAT>(kIndexFormat));
    // A model can have its own vertex buffer for the list. It starts with the list's first vertex,
    // so the base vertex becomes 0, while the stride still comes from the block: both buffers need
    // the same vertex layout.
    ID3D11Buffer* own =
        modelList->Buffer != nullptr ? static_cast<ID3D11Buffer*>(modelList->Buffer->VertexBuffer) : nullptr;
    Graphics_D3D11_DeviceState_SetVertexBuffer(own != nullptr ? own : Model_D3D11_BlockVertexBuffer(list->Block),
                                               static_cast<UINT>(list->Block->VertexSize));
    const int baseVertex = own != nullptr ? 0 : list->BlockFirstVertex;
    switch (list->Kind) {
    case MODEL_LIST_RIGID:
    case MODEL_LIST_SKIN4:
    case MODEL_LIST_SKIN8:
        if (!packed) {
            // A rigid list needs just its frame's world matrix, a skinned one a matrix for each
            // bone it names.
            if (list->Kind == MODEL_LIST_RIGID) Model_D3D11_SetFrameWorldMatrix(&frame->WorldF, separateWorld);
            else Model_D3D11_SetSkinMatrices(frame, list, separateWorld);
            Graphics_D3D11_DeviceState_ApplyStateObjects();
            D3D11API_DeviceContext_DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex),
                                               baseVertex);
            RestoreViewAfterFolding(separateWorld);
        } else {
            // Mend: no more matrices are written than the 54 the local-matrix constants hold, and a
            // list without copies draws nothing (its loop would not end). The set-up gives no block
            // to a list whose draws would need either, so only counts changed after it meet this.
            float* locals = ConstantImage(D3D11_CB_VERTEX3);
            if (locals == nullptr || model->PackMatrices == nullptr || list->PackCopiesPerDraw < 1) return;
            // Works by pointer distance, so the frame has to be an element of the model's own
            // Frames array.
            const int frameIndex = static_cast<int>(frame - model->Frames);
            // Each copy owns a run of PackMatricesPerCopy matrices. A rigid list starts at its
            // frame's place within the run, a skinned list at the beginning of the run, which it
            // then indexes by skin matrix.
            const MAT34F* first =
                model->PackMatrices + (list->Kind == MODEL_LIST_RIGID ? frameIndex + base->PackFrameMatrixOffset : 0);
            // Draws the copies in batches: 10 copies at 4 per draw go out as 4, 4 and 2.
            for (int remaining = model->PackCopyCount; remaining > 0;) {
                const int n = remaining < list->PackCopiesPerDraw ? remaining : list->PackCopiesPerDraw;
                int matrix = 0;
                for (int c = 0; c < n; ++c) {
                    const MAT34F* copy = first + static_cast<size_t>(c) * base->PackMatricesPerCopy;
                    if (list->Kind == MODEL_LIST_RIGID) {
                        if (matrix < MODEL_BONE_PALETTE) WriteMat34(locals + kLocalMatrixFloats * matrix++, copy[0]);
                        continue;
                    }
                    // Matrices lie copy after copy: with 10 bones, bone 3 of copy 2 becomes matrix
                    // 2 x 10 + 3 = 23 and starts at float 276.
                    for (int j = 0; j < list->BoneCount && matrix < MODEL_BONE_PALETTE; ++j) {
                        // A bone whose skin matrix is not one of the Model's has no pack matrix.
                        const int k =
                            Model_GetSkinMatrixIndex(model, Model_GetFrameSkinMatrix(frame, list->BoneFrames[j]));
                        const bool known = k >= 0 && k < base->PackMatricesPerCopy;
                        // The identity fills the place of an unknown bone, so that the bones after
                        // it keep the positions their blend indices expect.
                        WriteMat34(locals + kLocalMatrixFloats * matrix++, known ? copy[k] : kIdentity34F);
                    }
                }
                // The constants must be marked and applied inside the loop, since each batch
                // overwrites the same matrices.
                MarkDirty(D3D11_CB_VERTEX3);
                Graphics_D3D11_DeviceState_ApplyStateObjects();
                // The index buffer must hold the copies' indices one after another from
                // firstIndex; n copies of 300 indices are one draw of 900.
                D3D11API_DeviceContext_DrawIndexed(static_cast<UINT>(indexCount * n), static_cast<UINT>(firstIndex),
                                                   baseVertex);
                remaining -= n;
                // The next batch draws the next copies (not the first ones again).
                first += static_cast<size_t>(n) * base->PackMatricesPerCopy;
            }
        }
        break;
    case MODEL_LIST_WEIGHT_LIST: {
        const MAT4F identity = Identity();
        // The vertices are skinned on the CPU, so no frame matrix may be applied to them again.
        Graphics_D3D11_DeviceState_SetWorldMatrix(&identity);
        // Without its CPU copy the list is drawn from what its block held last.
        Model_D3D11_SkinFreeBoneVertices(frame->BaseFrame, list, frame, modelList);
        Graphics_D3D11_DeviceState_ApplyStateObjects();
        D3D11API_DeviceContext_DrawIndexed(static_cast<UINT>(indexCount), static_cast<UINT>(firstIndex), baseVertex);
        break;
    }
    default: break;
    }
}

// Each of the shader modes 0 and 1 has its own switch in the model; in other modes there is no
// outline. Either width above 1e-6 is enough, as the dot width can carry an outline whose world
// width is 0.
bool OutlinePassOn(const MODEL_MESH* mesh)
{
    const MODEL_HANDLE_DATA* model = mesh->Frame->Model;
    const bool allowed = (model->OutlineOff == 0 && g_ModelState.UserShaderMode == 0) ||
                         (model->UserShaderOutlineOff == 0 && g_ModelState.UserShaderMode == 1);
    const MODEL_MATERIAL* material = mesh->Material;
    return allowed && IsToon(mesh) && (material->OutlineWidth > 1e-6f || material->OutlineDotWidth > 1e-6f);
}

// The outline width for this frame (never thinner on screen than the dot width).
float OutlineWidth(const MODEL_MESH* mesh)
{
    const MODEL_FRAME* frame = mesh->Frame;
    // The translation is the fourth column of the world matrix, read in the precision now in use.
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = g_DrawState.DoubleMatrices != 0 ? frame->WorldD.m[i][3] : static_cast<double>(frame->WorldF.m[i][3]);
    const float w = mesh->Material->OutlineWidth;
    const MAT4D& v = g_DrawState.View;
    VEC3D p0{}, p1{};
    Graphics_ProjectWorldToScreen(&p0, t[0], t[1], t[2]);
    // Moves the frame's origin by the outline width along the camera's right axis, the first
    // column of the view. The horizontal distance between the two projected points is then the
    // outline's width on screen at that depth.
    Graphics_ProjectWorldToScreen(&p1, t[0] + w * v.m[0][0], t[1] + w * v.m[1][0], t[2] + w * v.m[2][0]);
    return Model_GetOutlineDrawWidth(std::fabs(p0.x - p1.x), w, mesh->Material->OutlineDotWidth);
}

}  // namespace

// Adds up the sizes of the tables before this one: table 1 starts at 0, table 2 at 48 and table 4
// at 48 + 192 + 72 = 312.
int Model_D3D11_GetShaderTableStart(int table)
{
    int start = 0;
    for (int i = 1; i < table && i <= kTableCount; ++i) start += kTableSizes[i - 1];
    return start;
}

// ---- Input layouts ---------------------------------------------------------------------------------

int Graphics_D3D11_InputLayout_Model_Create(int normalMap, int kind)
{
    if (normalMap < 0 || normalMap > 1 || kind < 0 || kind > 2) return -1;
    // Twelve is exactly the longest case, six common elements, two for the normal map and four for
    // kind 2; another element needs a larger array.
    D3D11_INPUT_ELEMENT_DESC elements[12];
    UINT count = 0;
    auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
        elements[count++] = {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
    };
    add("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
    add("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
    add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
    add("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
    add("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
    add("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
    // The skin data begins after the common part, at 64, or at 88 with tangent and binormal. Each
    // index and weight set takes 4 + 16 = 20 bytes, so kind 2 with a normal map ends at 88 + 40 =
    // 128, the size Model_D3D11_GetVertexSize has to report.
    UINT d = 64;
    if (normalMap != 0) {
        add("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
        add("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
        d = 88;
    }
    if (kind >= 1) {
        add("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, d);
        add("BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, d + 4);
    }
    if (kind == 2) {
        add("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, d + 20);
        add("BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, d + 24);
    }
    if (D3D11API_Device_IsCreated() == 0) return -1;
    ID3D11InputLayout*& layout = g_modelLayouts[kind + 3 * normalMap];
    // An existing layout counts as success, which makes repeated calls cheap.
    if (layout != nullptr) return 0;
    if (Graphics_D3D11_ShaderPackage_OpenModel() == 0) return -1;
    // The group's first vertex shader: the unlit one without fog.
    const int table = 8;
    // The factor 4 steps over the fog modes, so this is fog mode 0. A normal map with kind 2 gives
    // 4 x (1 + 4) = 20, and with table 8 starting at 588 that is entry 608.
    const int index = 4 * (normalMap + 2 * kind);
    const int entry = Model_D3D11_GetShaderTableStart(table) + index;
    // The slot is the one BindShader uses, so a shader made here for its signature is later bound
    // without being made again.
    IUnknown*& slot = g_D3D11Shaders.Model[entry];
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Model[entry];
    if (slot == nullptr) {
        ID3D11VertexShader* shader = nullptr;
        if (code.Code == nullptr ||
            D3D11API_Device_CreateVertexShader(code.Code, static_cast<SIZE_T>(code.Size), nullptr, &shader) != S_OK) {
            Log_Printf(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
            return -1;
        }
        slot = shader;
    }
    return D3D11API_Device_CreateInputLayout(elements, count, code.Code, static_cast<SIZE_T>(code.Size), &layout) ==
                   S_OK
               ? 0
               : -1;
}

// Returns -1 without a device and leaves the pointers as they are. After a release the entries are
// null, and ShaderSetup makes each layout again when it is next needed.
int Graphics_D3D11_InputLayout_Model_Release()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    for (ID3D11InputLayout*& layout : g_modelLayouts) {
        if (layout != nullptr) D3D11API_InputLayout_Release(layout);
        layout = nullptr;
    }
    return 0;
}

// Does not create anything: null means an argument out of range or a layout not made yet.
ID3D11InputLayout* Graphics_D3D11_InputLayout_Model_Get(int normalMap, int kind)
{
    if (normalMap < 0 || normalMap > 1 || kind < 0 || kind > 2) return nullptr;
    return g_modelLayouts[kind + 3 * normalMap];
}

// ---- Shader choice -----------------------------------------------------------------------------------

int Model_D3D11_ShaderSetup(MODEL_MESH* mesh, int kind, int outline)
{
    // Must come first, as the shader code, the light tables and the entry checks below read what
    // the opened package supplies.
    if (Graphics_D3D11_ShaderPackage_OpenModel() == 0) return 0;
    const D3D11_RENDER_STATE_CACHE& c = Cache();
    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* baseMaterial = mesh->BaseMesh->Material;
    // The letters from here on are digits of the table indices, so each must stay within the range
    // its table was sized for. Kinds other than 1 and 2 share group 0.
    const int k = kind == 1 || kind == 2 ? kind : 0;
    const int n = baseMaterial != nullptr && baseMaterial->NormalLayerCount > 0 ? 1 : 0;
    const int a = Graphics_D3D11_Shader_TestFlagExceptKind5(material->UseAlphaTest, material->AlphaFunc);
    // An unknown fog mode counts as no fog.
    const int f = c.FogEnable != 0 && c.FogMode >= 1 && c.FogMode <= 3 ? c.FogMode : 0;
    const int s = g_DrawState.ShadowMapSlotCount != 0 ? 1 : 0;
    const int t = ToonType(mesh);
    const int g1 = material->DiffuseGradBlend == 2 ? 1 : 0;
    const int g2 = material->SpecularGradBlend == 1 ? 1 : 0;
    // The package numbers the two sphere map blends the other way round: blend 1 gives 2 and blend
    // 2 gives 1.
    const int p = material->SphereMapTexture < 0  ? 0
                  : material->SphereMapBlend == 1 ? 2
                  : material->SphereMapBlend == 2 ? 1
                                                  : 0;
    // m = the second layer's blend type + 1. Mend: a blend type outside -1..3 would give an m past
    // the five the tables are built for, indexing another variant's entries or past the table; it
    // is held to 0-4 (type -1 keeps its m of 0).
    const int m = baseMaterial == nullptr || baseMaterial->DiffuseLayerCount <= 1
                      ? 0
                      : std::clamp(baseMaterial->SecondDiffuseBlendType, -1, 3) + 1;
    const int lights = EnabledLights(c);
    // Held to 1-6 because L - 1 is used as a digit of six values in the per-pixel tables.
    const int L = lights < 1 ? 1 : lights > 6 ? 6 : lights;
    const int v = SortedLightTriple(c, false);
    const int q = SortedLightTriple(c, true);
    const bool intoShadowMap = g_DrawState.ShadowMapDrawActive != 0;

    int vt, vi, pt, pi;
    int ppvt = 0, ppvi = 0, pppt = 0, pppi = 0;
    bool perPixelAvailable = false;
    // The order of the cases matters: outline and shadow map drawing ignore the lights, so they
    // are settled before the lighting state is looked at.
    if (outline != 0 && intoShadowMap) {
        vt = 5, vi = n + 2 * k, pt = 12, pi = a;
    } else if (outline != 0) {
        vt = 6, vi = f + 4 * (n + 2 * k), pt = 15, pi = a;
    } else if (intoShadowMap) {
        vt = 7, vi = n + 2 * k;
        if (t == 1) pt = 10, pi = a + 2 * g1;
        else if (t == 2) pt = 11, pi = a + 4 * p;
        else pt = 12, pi = a;
    } else if (c.Lighting == 0) {
        vt = 8, vi = f + 4 * (n + 2 * k);
        if (t == 1) pt = 13, pi = a + 2 * g1;
        else if (t == 2) pt = 14, pi = a;
        else pt = 15, pi = a + 2 * m;
    } else {
        // The light triple is the fastest digit, then fog, normal map, kind and shadow. Triple 5,
        // fog 1, a normal map, kind 1 and no shadow give 5 + 20 x (1 + 4 x (1 + 2 x 1)) = 265.
        vt = 9, vi = v + 20 * (f + 4 * (n + 2 * (k + 3 * s)));
        if (t == 1) pt = 16, pi = a + 2 * (q + 10 * (n + 2 * (g2 + 2 * (g1 + 2 * s))));
        else if (t == 2) pt = 17, pi = a + 2 * (q + 10 * (p + 3 * s));
        else pt = 18, pi = a + 2 * (q + 10 * (n + 2 * (m + 5 * s)));
        if (lights >= 1) {
            // The per-pixel vertex index carries no light digit; the pixel index carries the light
            // count instead of a triple. For a plain material with alpha test, four lights, a
            // normal map and nothing else, that is 1 + 2 x (3 + 6 x 1) = 19.
            ppvt = 1, ppvi = f + 4 * (n + 2 * (k + 3 * s));
            if (t == 1) pppt = 2, pppi = a + 2 * ((L - 1) + 6 * (n + 2 * (g2 + 2 * (g1 + 2 * s))));
            else if (t == 2) pppt = 3, pppi = a + 2 * ((L - 1) + 6 * (p + 3 * s));
            else pppt = 4, pppi = a + 2 * ((L - 1) + 6 * (n + 2 * (m + 5 * s)));
            // Both halves must exist, as a per-pixel shader cannot be paired with a per-vertex
            // one; otherwise the per-vertex pair chosen above stands.
            perPixelAvailable = EntryExists(ppvt, ppvi) && EntryExists(pppt, pppi);
        }
    }

    // A user handle of 0 or less is passed over and is no failure. If either given handle fails to
    // bind, the built-in pair is bound over both, so user and built-in shaders are not mixed by a
    // failure.
    bool builtIn = true;
    if (g_ModelState.UserShaderMode != 0) {
        bool failed = false;
        if (g_DrawState.VertexShader > 0 &&
            Graphics_D3D11_DeviceState_SetVertexShaderFromHandle(g_DrawState.VertexShader) != 0)
            failed = true;
        if (g_DrawState.PixelShader > 0 &&
            Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(g_DrawState.PixelShader) != 0)
            failed = true;
        builtIn = failed;
    }
    if (builtIn) {
        // The per-vertex tables describe the first three lights, so more than three need the
        // per-pixel pair.
        const bool perPixel = perPixelAvailable && (lights > 3 || c.PerPixelLighting != 0);
        if (perPixel) vt = ppvt, vi = ppvi, pt = pppt, pi = pppi;
        if (!BindShader(vt, vi, true, perPixel)) return 0;
        if (!BindShader(pt, pi, false, perPixel)) return 0;
    }
    // The same k and n chose the built-in vertex shader, so the layout agrees with its inputs.
    if (g_modelLayouts[k + 3 * n] == nullptr) Graphics_D3D11_InputLayout_Model_Create(n, k);
    Graphics_D3D11_DeviceState_SetInputLayout(g_modelLayouts[k + 3 * n]);
    return 1;
}

// ---- Material and textures -------------------------------------------------------------------------

int Model_D3D11_GetBlendMode(int blendMode, int premultiplied)
{
    switch (blendMode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: return blendMode;
    case 1: return premultiplied != 0 ? 17 : 1;
    case 2: return premultiplied != 0 ? 18 : 2;
    default: return -1;
    }
}

namespace {

// Factor colour and blend mode of a mesh (also the outline's).
void SetFactorAndBlend(const MODEL_MESH* mesh)
{
    const MODEL_MATERIAL* material = mesh->Material;
    // On the mesh, -1 stands for the material's value. The parameter is scaled by the opacity into
    // an alpha: 128 at opacity 0.5 gives 128 x 0.5 / 255, about 0.25.
    const int param = mesh->BlendParam == -1 ? material->BlendParam : mesh->BlendParam;
    const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(param) * mesh->Draw.Opacity / 255.0f};
    Graphics_D3D11_DeviceState_SetFactorColor(factor);
    // Drawing into a shadow map overrides both the mesh's and the material's blend mode with 0.
    const int blend = g_DrawState.ShadowMapDrawActive != 0 ? 0
                      : mesh->BlendMode == -1              ? material->BlendMode
                                                           : mesh->BlendMode;
    const int mode = Model_D3D11_GetBlendMode(blend, mesh->Frame->Model->PremultipliedAlpha);
    if (mode >= 0) Graphics_D3D11_DeviceState_SetBlendMode(mode);
}

}  // namespace

// Returns false for a mesh whose diffuse alpha, after scaling, is practically 0; RenderMesh then
// skips its outline as well. This is decided before the draw state is touched.
bool Model_D3D11_SetupMaterialState(MODEL_MESH* mesh)
{
    const MODEL_MATERIAL* material = mesh->Material;
    MATERIAL_PARAM param{};
    const float* sources[4] = {material->Diffuse, material->Ambient, material->Specular, material->Emissive};
    float* targets[4] = {param.Diffuse, param.Ambient, param.Specular, param.Emissive};
    if (mesh->Draw.ColorScaleSet != 0) {
        if (mesh->Draw.ColorScale[3] * material->Diffuse[3] <= 1e-7f) return false;
        // The scale holds four factors for each colour in the order of sources, so the green of
        // the specular colour uses ColorScale[4 x 2 + 1] = ColorScale[9].
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) targets[i][j] = sources[i][j] * mesh->Draw.ColorScale[4 * i + j];
    } else {
        if (material->Diffuse[3] <= 1e-7f) return false;
        for (int i = 0; i < 4; ++i) std::memcpy(targets[i], sources[i], 16);
    }
    param.Power = material->Power;
    g_DrawState.Changed = 1;
    g_DrawState.MaterialChanged = 1;  // the next ordinary lit draw sends its own material again
    Cache().DrawDirty = 1;
    Graphics_D3D11_DeviceState_SetMaterial(&param);
    Graphics_D3D11_DeviceState_SetCullMode(g_DrawState.ShadowMapDrawActive != 0 ? 0 : mesh->BaseMesh->CullMode);
    SetFactorAndBlend(mesh);
    // Tests the scaled colour, so a mesh whose specular is scaled to 0 is drawn without it unless
    // it takes specular from its vertices.
    const bool specular = mesh->BaseMesh->UseVertexSpecular != 0 || param.Specular[0] > 1e-5f ||
                          param.Specular[1] > 1e-5f || param.Specular[2] > 1e-5f;
    Graphics_D3D11_DeviceState_SetSpecularEnable(specular ? 1 : 0);
    Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(mesh->BaseMesh->UseVertexDiffuse);
    Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(mesh->BaseMesh->UseVertexSpecular);
    return true;
}

int Model_D3D11_SetupMeshTextures(MODEL_MESH* mesh)
{
    // Slots that are not filled below stay null and are bound as null, so that no texture of the
    // previous mesh remains in them.
    ID3D11ShaderResourceView* views[16] = {};
    const MODEL_MATERIAL* material = mesh->Material;
    const MODELBASE_MATERIAL* baseMaterial = mesh->BaseMesh->Material;
    const bool toon = IsToon(mesh);
    const MODEL_FRAME* frame = mesh->Frame;

    const MODEL_TEXTURE* first =
        material->DiffuseLayerCount > 0 ? ModelTexture(mesh, material->DiffuseTexture) : nullptr;
    // Only the first diffuse layer's scale counts, and a scale within 1e-4 of 1 is taken as none.
    const bool scaled =
        first != nullptr && (std::fabs(first->ScaleU - 1.0f) > 1e-4f || std::fabs(first->ScaleV - 1.0f) > 1e-4f);
    if (frame->TextureMatrixSet != 0 || scaled) {
        g_DrawState.OwnTextureMatrix = 0;
        MAT4F m = frame->TextureMatrix;
        if (scaled) {
            // Multiplies the diagonal of a local copy, so the frame's own matrix is unchanged: a
            // frame scale of 2 and a texture scale of 3 give 6.
            m.m[0][0] *= first->ScaleU;
            m.m[1][1] *= first->ScaleV;
        }
        Graphics_D3D11_DeviceState_SetTextureTransform(1, &m);
    } else {
        if (g_DrawState.TextureMatrixUse != 0) g_DrawState.OwnTextureMatrix = 0;
        Graphics_D3D11_DeviceState_SetTextureTransform(0, nullptr);
    }

    views[0] = material->DiffuseLayerCount > 0 ? TextureSlot(mesh, material->DiffuseTexture, 0)
                                               : Model_D3D11_GetWhiteTextureView();
    if (baseMaterial != nullptr && baseMaterial->NormalLayerCount != 0)
        views[1] = TextureSlot(mesh, baseMaterial->NormalLayerTexture, 1);
    views[2] = material->SpecularLayerCount != 0 ? TextureSlot(mesh, material->SpecularTexture, 2)
                                                 : Model_D3D11_GetWhiteTextureView();
    if (toon) {
        // For toon type 2 a built-in ramp code gives the white texture; for type 1 it gives the
        // default ramp of that code. The specular ramp uses its default in both types.
        views[3] = RampSlot(mesh, material->DiffuseGradTexture, 3, ToonType(mesh) == 2);
        views[4] = RampSlot(mesh, material->SpecularGradTexture, 4, false);
        if (material->SphereMapTexture >= 0) {
            const MODEL_TEXTURE* sphere = ModelTexture(mesh, material->SphereMapTexture);
            if (sphere != nullptr) {
                // A sphere map goes through GuardedChoice, so an invalid texture is replaced by
                // white or black according to the blend.
                views[5] = Model_D3D11_GetGraphTextureView(GuardedChoice(sphere, material->SphereMapBlend));
                SetTextureSampler(sphere, 5);
            }
        }
        views[6] = Graphics_D3D11_RgbToMaxBrightnessVolume_GetView();
        SetSampler(6, 3, 3, 3, 0x15);
    }
    if (material->DiffuseLayerCount > 1) views[7] = TextureSlot(mesh, material->SecondDiffuseTexture, 7);
    for (int i = 0; i < 3; ++i) {
        if (g_DrawState.ShadowMapSlots[i] <= 0) continue;
        views[8 + i] = ShadowMapView(g_DrawState.ShadowMapSlots[i]);
        SetSampler(8 + i, 3, 3, 3, 0x15);
    }

    // Slots 0-10 are sent in every case, including the three shadow maps at 8-10.
    int count = 11;
    // User textures replace the mesh's views slot by slot. A handle is looked up as a graph first
    // and as a shadow map second; one that gives no view leaves the mesh's own view and sampler.
    if (g_ModelState.UserShaderMode != 0) {
        int highest = -1;
        for (int i = 0; i < 16; ++i) {
            const int handle = g_DrawState.ShaderTextures[i];
            ID3D11ShaderResourceView* view = nullptr;
            if (Graphics_GetGraphRecord(handle, 0) != nullptr) view = Model_D3D11_GetGraphTextureView(handle);
            else view = ShadowMapView(handle);
            if (view == nullptr) continue;
            views[i] = view;
            const int interpolation =
                g_DrawState.Interpolation >= 0 && g_DrawState.Interpolation <= 2 ? g_DrawState.Interpolation : 1;
            SetSampler(i, g_DrawState.AddressMode[i][0], g_DrawState.AddressMode[i][1], g_DrawState.AddressMode[i][2],
                       kFilterTable[interpolation]);
            highest = i;
        }
        // The range grows only when a user texture lies beyond slot 10: slot 12 gives a count of
        // 13.
        if (highest > 0 && highest + 1 > count) count = highest + 1;
    }
    return Graphics_D3D11_DeviceState_SetPSShaderResources(0, count, views);
}

// Puts the outline colour in diffuse with the other colours at 0. Its opacity comes from the
// factor colour, so the outline fades and blends together with its mesh.
void Model_D3D11_SetupOutlineMaterial(MODEL_MESH* mesh, float width)
{
    const MODEL_MATERIAL* material = mesh->Material;
    MATERIAL_PARAM param{};
    param.Diffuse[0] = material->OutlineColor[0];
    param.Diffuse[1] = material->OutlineColor[1];
    param.Diffuse[2] = material->OutlineColor[2];
    param.Diffuse[3] = 1.0f;
    g_DrawState.Changed = 1;
    g_DrawState.MaterialChanged = 1;  // the next ordinary lit draw sends its own material again
    Cache().DrawDirty = 1;
    Graphics_D3D11_DeviceState_SetMaterial(&param);
    Graphics_D3D11_DeviceState_SetOutlineWidth(width);
    Graphics_D3D11_DeviceState_SetCullMode(2);
    SetFactorAndBlend(mesh);
    Graphics_D3D11_DeviceState_SetSpecularEnable(0);
}

// Binds the first piece of the graph's original image. Null comes back when the graph has no
// record, no image or no pieces.
ID3D11ShaderResourceView* Model_D3D11_GetGraphTextureView(int graph)
{
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr || record->Original == nullptr || record->Original->PieceCount < 1 ||
        record->Original->Pieces == nullptr)
        return nullptr;
    const D3D11_TEXTURE_OBJECTS* objects = Graphics_D3D11_PieceObjects(&record->Original->Pieces[0]);
    return objects != nullptr ? objects->ShaderResourceView : nullptr;
}

ID3D11ShaderResourceView* Model_D3D11_GetWhiteTextureView()
{
    if (g_ModelState.WhiteTexture < 0) Model_CreateDefaultTextures();
    return Model_D3D11_GetGraphTextureView(g_ModelState.WhiteTexture);
}

ID3D11ShaderResourceView* Model_D3D11_GetModelTextureView(const MODEL_TEXTURE* texture)
{
    return Model_D3D11_GetGraphTextureView(SimpleChoice(texture));
}

// ---- Matrices -----------------------------------------------------------------------------------------

void Model_D3D11_SetFrameWorldMatrix(const void* worldMatrix, int separateWorld)
{
    // worldMatrix is read as float or double according to the DoubleMatrices setting, so it must
    // lead to a matrix of the precision in use.
    float* f = ConstantImage(D3D11_CB_VERTEX1);
    if (f == nullptr) return;
    if (g_DrawState.DoubleMatrices == 0) {
        WriteMat34(f + kWorldRowsFloat, *static_cast<const MAT34F*>(worldMatrix));
    } else if (separateWorld != 0) {
        WriteMat34(f + kWorldRowsFloat, *static_cast<const MAT34D*>(worldMatrix));
    } else {
        // Multiplying in double before narrowing keeps detail far from the origin. An object at
        // 10000000.25 seen from 10000000 ends up at 0.25, whereas a float near that size has steps
        // of 1 and would lose the fraction.
        const MAT34D view = ViewAs34();
        MAT34D product{};
        Model_MultiplyMat34D(&product, static_cast<const MAT34D*>(worldMatrix), &view);
        WriteMat34(f + kWorldRowsFloat, product);
        const MAT4F identity = Identity();
        // The product already contains the view, so the view constants become identity, or it
        // would be applied twice. RestoreViewAfterFolding puts it back after the draw.
        Graphics_D3D11_DeviceState_SetViewMatrix(&identity);
    }
    MarkDirty(D3D11_CB_VERTEX1);
}

void Model_D3D11_SetSkinMatrices(MODEL_FRAME* frame, MODELBASE_TRIANGLE_LIST* list, int separateWorld)
{
    float* f = ConstantImage(D3D11_CB_VERTEX3);
    if (f == nullptr) return;
    // Chooses the same cases as SetFrameWorldMatrix, so rigid and skinned lists of one mesh are
    // placed alike.
    const bool fold = g_DrawState.DoubleMatrices != 0 && separateWorld == 0;
    const MAT34D view = fold ? ViewAs34() : MAT34D{};
    // Mend: at most the 54 matrices the constants hold (a list of more bones gets no block).
    const int bones = list->BoneCount < MODEL_BONE_PALETTE ? list->BoneCount : MODEL_BONE_PALETTE;
    for (int j = 0; j < bones; ++j) {
        const void* bone = Model_GetFrameSkinMatrix(frame, list->BoneFrames[j]);
        // Keeps the position of a missing bone, so the later bones still match their indices; its
        // constants hold what was written there before.
        if (bone == nullptr) continue;
        if (g_DrawState.DoubleMatrices == 0) {
            WriteMat34(f + kLocalMatrixFloats * j, *static_cast<const MAT34F*>(bone));
        } else if (!fold) {
            WriteMat34(f + kLocalMatrixFloats * j, *static_cast<const MAT34D*>(bone));
        } else {
            MAT34D product{};
            Model_MultiplyMat34D(&product, static_cast<const MAT34D*>(bone), &view);
            WriteMat34(f + kLocalMatrixFloats * j, product);
        }
    }
    // Set once after the loop, since the products of all the bones contain the view.
    if (fold) {
        const MAT4F identity = Identity();
        Graphics_D3D11_DeviceState_SetViewMatrix(&identity);
    }
    MarkDirty(D3D11_CB_VERTEX3);
}

// ---- The draw -------------------------------------------------------------------------------------------

int Model_D3D11_BeginRender(MODEL_HANDLE_DATA* model)
{
    // Pending batched vertices have to go out first, while the state they were queued for is still
    // in force.
    Graphics_FlushPendingDraws();
    Graphics_ApplyLights();
    g_ModelState.WorldIsIdentity = 0;
    Graphics_D3D11_DeviceState_SetZEnable(model->ZEnable);
    Graphics_D3D11_DeviceState_SetZWrite(model->ZWrite);
    Graphics_D3D11_DeviceState_SetZFunc(model->ZFunc);
    Graphics_D3D11_DeviceState_SetDepthBias(model->DepthBias);
    Graphics_ReapplyFogEnable();
    for (int stage = 0; stage < 3; ++stage) Graphics_D3D11_DeviceState_SetMaxAnisotropy(model->MaxAnisotropy, stage);
    // These are the Direct3D fill modes, 2 for wireframe and 3 for solid.
    Graphics_D3D11_DeviceState_SetFillMode(model->Wireframe != 0 ? 2 : 3);
    g_DrawState.OwnTextureMatrix = 0;
    D3D11_RENDER_STATE_CACHE& c = Cache();
    // The cached values and flags are reset because the mesh draws set blending, samplers and
    // textures of their own, and ordinary drawing afterwards has to work out its state anew.
    c.FilterMode = 3;
    c.Draw.AlphaTestMode = -1;
    c.Draw.AlphaTestRef = 0;
    c.DrawDirty = 1;
    c.Draw.BlendDirty = 1;
    c.Draw.TextureChanged = 1;
    Graphics_D3D11_DeviceState_SetModelPixelFlag(model->PremultipliedAlpha);
    return 0;
}

// The lists leave their own world rows or an identity matrix in the constants, so the draw state's
// world matrix is put back for ordinary drawing.
int Model_D3D11_EndRender()
{
    Graphics_D3D11_DeviceState_SetWorldMatrix(&g_DrawState.WorldF);
    return 0;
}

// A negative listIndex draws all the lists of the mesh, otherwise just the one with that index.
// The result is 0 also when nothing is drawn.
int Model_D3D11_RenderMesh(MODEL_MESH* mesh, int listIndex)
{
    if (Graphics_Hardware_Device_IsCreated() == 0) return 0;
    const int separateWorld = SeparateWorld();
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!Model_D3D11_SetupMaterialState(mesh)) return 0;
    Model_D3D11_SetupMeshTextures(mesh);
    MODELBASE_MESH* baseMesh = mesh->BaseMesh;
    // Cleared once before both passes, so that a weight list is skinned for this draw and the
    // outline pass can use the same vertices.
    for (int i = 0; i < baseMesh->TriangleListCount; ++i) baseMesh->TriangleLists[i].WorkFlag = 0;
    MODEL_HANDLE_DATA* model = mesh->Frame->Model;
    // Switching the mesh pass off leaves the outline pass in force.
    if (model->MeshPassOff == 0)
        for (int i = 0; i < baseMesh->TriangleListCount; ++i)
            if (listIndex < 0 || listIndex == i) DrawList(mesh, i, false, separateWorld);
    if (!OutlinePassOn(mesh)) return 0;
    // Runs after the mesh pass because it overwrites the material and cull mode the mesh lists
    // need.
    Model_D3D11_SetupOutlineMaterial(mesh, OutlineWidth(mesh));
    if (g_ModelState.WhiteTexture < 0) Model_CreateDefaultTextures();
    if (g_ModelState.WhiteTexture < 0) Model_CreateDefaultTextures();
    ID3D11ShaderResourceView* white = Model_D3D11_GetGraphTextureView(g_ModelState.WhiteTexture);
    // Replaces slot 0 alone, so the outline shows its plain colour; the other slots keep the
    // mesh's textures.
    Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &white);
    for (int i = 0; i < baseMesh->TriangleListCount; ++i)
        if ((listIndex < 0 || listIndex == i) && baseMesh->TriangleLists[i].OutlineIndexCount != 0)
            DrawList(mesh, i, true, separateWorld);
    return 0;
}

// The entries are matched by position, so their order must be that of the members of
// MODEL_BACKEND_OPS.
const MODEL_BACKEND_OPS g_ModelD3D11BackEnd = {
    Model_D3D11_SetupModelBaseVertexBuffer,
    Model_D3D11_SetupModelVertexBuffer,
    Model_D3D11_ReleaseModelBaseVertexBuffer,
    Model_D3D11_ReleaseModelVertexBuffer,
    Model_D3D11_TerminateModelBase,
    Model_D3D11_TerminateTriangleList,
    Model_D3D11_Terminate,
    Model_D3D11_RefreshShapeVertices,
    Model_D3D11_BeginRender,
    Model_D3D11_RenderMesh,
    Model_D3D11_EndRender,
};

}  // namespace ViRez
