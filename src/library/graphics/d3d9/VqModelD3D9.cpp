// The Direct3D 9 model vertex layouts and the CPU work of the fixed-function model route: the
// system-memory vertex copy, the outline vertex array, software skinning and software toon
// lighting.
#include "graphics/d3d9/VqModelD3D9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelSkin.h"

namespace ViRez {

namespace {

// Rows: group x 2 + normal-map flag.
constexpr MODEL_D3D9_VERTEX_LAYOUT kLayouts[6] = {
    {0, -1, -1, -1, -1, -1, -1, 12, 24, 28, 32, 64},  // rigid layout with 32 unwritten bytes
    {0, -1, -1, -1, -1, 12, 24, 36, 48, 52, 56, 56}, {0, 12, -1, 16, -1, -1, -1, 32, 44, 48, 52, 52},
    {0, 12, -1, 16, -1, 32, 44, 56, 68, 72, 76, 76}, {0, 12, 16, 20, 36, -1, -1, 52, 64, 68, 72, 72},
    {0, 12, 16, 20, 36, 52, 64, 76, 88, 92, 96, 96},
};

// These elements take 12 + 12 + 4 + 4 = 32 bytes in the order a flexible vertex format fixes,
// which is why kCopyHead is 32 and why the first layout row puts its normal at 12 and its colours
// at 24 and 28.
constexpr uint32_t kFvfPositionNormalColors = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
// Bytes of the copy before its texture sets, and of each set.
constexpr int kCopyHead = 32;
// A set is four floats: the mesh's u and v, then two ones. D3DFVF_TEXCOORDSIZE4 in the vertex
// format depends on this size.
constexpr int kSetSize = 16;

// SkinList uses these identities for a bone slot without a matrix, so such a slot leaves its share
// of the vertex in place. The translation is the fourth column.
const MAT34F kIdentity34F = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
const MAT34D kIdentity34D = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Mesh vertices have a per-mesh size, so they are addressed in bytes. The index is not checked;
// the cast to size_t keeps the product from overflowing an int.
const uint8_t* MeshVertex(const MODELBASE_MESH* mesh, int vertex)
{
    return mesh->Vertices + static_cast<size_t>(vertex) * mesh->VertexSize;
}

// The normal entry of a mesh vertex in its frame.
const MODELBASE_NORMAL* VertexNormal(const MODELBASE_MESH* mesh, const MODELBASE_MESH_VERTEX* vertex)
{
    return &mesh->Frame->Normals[vertex->NormalIndex];
}

// Finds the position inside a record of the list's kind. The two skin kinds have their own
// structures; for any other kind the record must begin with three position floats.
const float* RecordPosition(const MODELBASE_TRIANGLE_LIST* list, const uint8_t* record)
{
    switch (list->Kind) {
    case MODEL_LIST_SKIN4: return reinterpret_cast<const MODEL_POSITION_SKIN4*>(record)->Position;
    case MODEL_LIST_SKIN8: return reinterpret_cast<const MODEL_POSITION_SKIN8*>(record)->Position;
    default: return reinterpret_cast<const float*>(record);
    }
}

const uint8_t* AlignedRecords(const void* records)
{
    // Rounds up to a 16-byte boundary: an address ending in 0x09 moves to the next 0x10, one
    // ending in 0x10 stays. The block therefore needs up to 15 spare bytes, and writer and reader
    // must both go through this rounding.
    const auto start = (reinterpret_cast<uintptr_t>(records) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<const uint8_t*>(start);
}

void Put3(uint8_t* out, const float* v) { std::memcpy(out, v, 12); }

// The setup of the copy and the toon shading both take their set count from here. They have to
// agree, because the ramp sets are placed directly behind these sets.
int CopyTextureSets(const MODELBASE_TRIANGLE_LIST* list) { return list->Mesh->TexCoordCount; }

// Blended matrix of one vertex, as float rows or double rows.
template <class Real> struct Blend34 {
    Real m[3][4];
};

// Adds to what is already in the matrix, so Assign has to run first for every vertex; the blend
// matrix is not cleared anywhere else.
template <class Matrix, class Real> inline void Accumulate(Blend34<Real>& out, const Matrix* m, Real w)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] += w * static_cast<Real>(m->m[r][c]);
}

template <class Matrix, class Real> inline void Assign(Blend34<Real>& out, const Matrix* m, Real w)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = w * static_cast<Real>(m->m[r][c]);
}

// Matrix rows times a column vector, unlike TransformPoint below. The translation applies to the
// position but not to the normal, and the normal is not brought back to unit length, so a scaling
// matrix scales it too. Writes six floats.
template <class Real> inline void Pose(const Blend34<Real>& m, const float* position, const float* normal, float* out)
{
    const Real x = position[0], y = position[1], z = position[2];
    const Real nx = normal[0], ny = normal[1], nz = normal[2];
    for (int r = 0; r < 3; ++r) {
        out[r] = static_cast<float>(m.m[r][0] * x + m.m[r][1] * y + m.m[r][2] * z + m.m[r][3]);
        out[3 + r] = static_cast<float>(m.m[r][0] * nx + m.m[r][1] * ny + m.m[r][2] * nz);
    }
}

// One pass over the list's vertices; Matrix is MAT34F or MAT34D, Real the precision of the sums.
template <class Matrix, class Real>
void SkinList(MODELBASE_TRIANGLE_LIST* list, void* const* skinMatrices, int skinMatrixCount, const uint8_t* records,
              const Matrix* identity)
{
    const int stride = Model_GetListPositionStride(list);
    const int copyStride = list->VertexSize;
    auto* copy = static_cast<uint8_t*>(list->WorkCopy);
    float posed[6];
    Blend34<Real> m;

    // Kinds 1 and 2: bone slots (bytes) through the list's bone list.
    const Matrix* slots[256];
    // Fills an entry for every value a byte can hold, so the vertex loop can index with any bone
    // byte unchecked. With a BoneCount of 3, slots 3 to 255 are all the identity, as is a slot
    // whose frame is out of range or has no matrix.
    for (int s = 0; s < 256; ++s) {
        const int bone = s < list->BoneCount && list->BoneFrames != nullptr ? list->BoneFrames[s] : -1;
        slots[s] = bone >= 0 && bone < skinMatrixCount && skinMatrices[bone] != nullptr
                       ? static_cast<const Matrix*>(skinMatrices[bone])
                       : identity;
    }
    const bool eight = list->Kind == MODEL_LIST_SKIN8;
    for (int i = 0; i < list->VertexCount; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * stride;
        const float* weights;
        // A four-bone record fills the first four entries; the loop limit below keeps the rest
        // from being read.
        uint8_t bones[8];
        const float* position;
        const float* normal;
        if (eight) {
            const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN8*>(record);
            weights = r->Weights;
            std::memcpy(bones, r->Indices0, 4);
            std::memcpy(bones + 4, r->Indices4, 4);
            position = r->Position;
            normal = r->Normal;
        } else {
            const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN4*>(record);
            weights = r->Weights;
            std::memcpy(bones, r->Indices, 4);
            position = r->Position;
            normal = r->Normal;
        }
        // The first weight is applied even when it is 0, since this assignment is what resets the
        // matrix left by the previous vertex.
        Assign(m, slots[bones[0]], static_cast<Real>(weights[0]));
        // A first weight of exactly 1 means a single bone, and the other weights are not looked
        // at. Weights 0.75, 0.25, 0, 0 give one Assign and one Accumulate.
        if (weights[0] != 1.0f) {
            const int count = eight ? 8 : 4;
            for (int k = 1; k < count; ++k)
                if (weights[k] != 0.0f) Accumulate(m, slots[bones[k]], static_cast<Real>(weights[k]));
        }
        Pose(m, position, normal, posed);
        // Replaces the first 24 bytes, position and normal. The colours and texture sets behind
        // them stay as the setup or the toon shading left them.
        std::memcpy(copy + static_cast<size_t>(i) * copyStride, posed, sizeof posed);
    }
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v x the upper 3x3 of m (a direction), or with w = 1 a point.
void TransformDir(float* out, const float* v, const MAT4F* m)
{
    // Row vector times matrix: the sum runs down a column, so the translation of a MAT4F sits in
    // row 3. The MAT34 matrices of the skinning are laid out the other way round.
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c];
}
void TransformPoint(float* out, const float* v, const MAT4F* m)
{
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c] + m->m[3][c];
}
void Normalize(float* v)
{
    const VEC3F n = Math_Vec3NormalizeF(VEC3F{v[0], v[1], v[2]});
    v[0] = n.x;
    v[1] = n.y;
    v[2] = n.z;
}

uint8_t ClampByte(float v)
{
    // Written as a negated comparison so that a NaN also gives 0; converting a NaN or an
    // out-of-range float to a byte is undefined. Fractions are cut off, so 254.9999 becomes 254.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// Registers of the vertex-shader constants the toon lighting reads.
constexpr int kAmbientRegister = 1;
constexpr int kMaterialDiffuseRegister = 11;
constexpr int kMaterialSpecularRegister = 12;
constexpr int kPowerRegister = 13;
constexpr int kFirstLightRegister = 16;
// Light i starts at register 16 + 7 * i, and the shading reads its first five registers. The limit
// below works out as 235 / 7 + 1 = 34 lights, the last one reading registers 247 to 251.
constexpr int kLightRegisters = 7;
// Lights whose five registers fit in the 256.
constexpr int kMaxToonLights = (256 - kFirstLightRegister - 5) / kLightRegisters + 1;

}  // namespace

// ---- Layouts -------------------------------------------------------------------------------------

const MODEL_D3D9_VERTEX_LAYOUT* Model_D3D9_GetVertexLayout(int group, int normalMap)
{
    // The table has six rows, so MODEL_LAYOUT_GROUPS must not exceed 3 without new rows. Callers
    // have to handle the null result.
    if (group < 0 || group >= MODEL_LAYOUT_GROUPS || (normalMap != 0 && normalMap != 1)) return nullptr;
    return &kLayouts[group * 2 + normalMap];
}

int Model_D3D9_GetVertexSize(int group, int normalMap, int textureSets)
{
    const MODEL_D3D9_VERTEX_LAYOUT* layout = Model_D3D9_GetVertexLayout(group, normalMap);
    if (layout == nullptr || textureSets < 0 || textureSets > MODEL_MAX_TEXTURE_SETS) return 0;
    // For example, group 1 without a normal map and with two sets takes 52 + 32 = 84 bytes. A
    // result of 0 means that the combination is not valid.
    return layout->BaseSize + kSetSize * textureSets;
}

uint32_t Model_D3D9_GetFixedFunctionFvf(int textureSets)
{
    // A flexible vertex format names at most eight sets; the vertex stride may hold more.
    textureSets = std::clamp(textureSets, 0, MODEL_MAX_TEXTURE_SETS);
    // Describes 32 + 16 * textureSets bytes, which is less than the stride of a group 0 vertex (64
    // + 16 * textureSets). The stride must therefore come from the vertex size and not be derived
    // from this format.
    uint32_t fvf = kFvfPositionNormalColors | (static_cast<uint32_t>(textureSets) << D3DFVF_TEXCOUNT_SHIFT);
    for (int k = 0; k < textureSets; ++k) fvf |= D3DFVF_TEXCOORDSIZE4(k);
    return fvf;
}

uint32_t Model_D3D9_GetLayoutFvf(int group, int normalMap, int textureSets)
{
    // The other layouts have tangents or blend data placed where this format cannot describe them,
    // so they yield 0. Unlike the function above, a set count out of range is refused here, not
    // clamped.
    if (group != 0 || normalMap != 0 || textureSets < 0 || textureSets > MODEL_MAX_TEXTURE_SETS) return 0;
    return Model_D3D9_GetFixedFunctionFvf(textureSets);
}

// ---- Filling a block -------------------------------------------------------------------------------

void Model_D3D9_WriteListVertices(uint8_t* out, const MODELBASE_TRIANGLE_LIST* list, int group, int normalMap,
                                  int textureSets, const MODEL_SHAPE_VERTEX* shapeVertices)
{
    const MODEL_D3D9_VERTEX_LAYOUT* layout = Model_D3D9_GetVertexLayout(group, normalMap);
    if (layout == nullptr || list->Mesh == nullptr) return;
    const MODELBASE_MESH* mesh = list->Mesh;
    // Also the step between output vertices, so textureSets must be in the range
    // Model_D3D9_GetVertexSize accepts; a size of 0 would put all vertices on the same bytes.
    const int size = Model_D3D9_GetVertexSize(group, normalMap, textureSets);
    const uint8_t* records = AlignedRecords(list->Positions);
    const int stride = Model_GetListPositionStride(list);
    // The block may ask for more sets than the mesh has. With textureSets 3 and a mesh with one
    // set, set 0 is copied and sets 1 and 2 get zero coordinates, so no stale bytes remain.
    const int meshSets = std::min(textureSets, mesh->TexCoordCount);
    static const float kWeightOne[4] = {1, 0, 0, 0};
    static const float kNoWeights[4] = {0, 0, 0, 0};
    static const float kOnes[2] = {1.0f, 1.0f};

    for (int i = 0; i < list->VertexCount; ++i) {
        uint8_t* v = out + static_cast<size_t>(i) * size;
        const uint8_t* record = records + static_cast<size_t>(i) * stride;
        const int meshVertex = list->VertexIndices[i];
        const auto* source = reinterpret_cast<const MODELBASE_MESH_VERTEX*>(MeshVertex(mesh, meshVertex));
        const MODELBASE_NORMAL* normals = VertexNormal(mesh, source);

        // Shape vertices are indexed by mesh vertex, whereas the position records run in list
        // order. Mixing up the two indices would pick another vertex's position.
        if (shapeVertices != nullptr) {
            Put3(v + layout->Position, shapeVertices[meshVertex].Position);
        } else {
            Put3(v + layout->Position, RecordPosition(list, record));
        }
        // A negative offset marks an element the layout does not have.
        if (layout->BlendIndices0 >= 0) {
            uint8_t indices[8] = {};
            // Defaults for a list without per-vertex bones in a blended layout: index 0 with full
            // weight, so a single matrix moves the whole vertex.
            const float* weights = kWeightOne;
            const float* weights4 = kNoWeights;
            if (list->Kind == MODEL_LIST_SKIN4) {
                const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN4*>(record);
                // These are the indices for the first copy in the block;
                // Model_D3D9_WritePackCopies shifts them for the later ones.
                for (int k = 0; k < 4; ++k) indices[k] = Model_GetPackBlendIndex(list, r->Indices[k], 0);
                weights = r->Weights;
            } else if (list->Kind == MODEL_LIST_SKIN8) {
                const auto* r = reinterpret_cast<const MODEL_POSITION_SKIN8*>(record);
                for (int k = 0; k < 4; ++k) {
                    indices[k] = Model_GetPackBlendIndex(list, r->Indices0[k], 0);
                    indices[4 + k] = Model_GetPackBlendIndex(list, r->Indices4[k], 0);
                }
                weights = r->Weights;
                weights4 = r->Weights + 4;
            }
            std::memcpy(v + layout->BlendIndices0, indices, 4);
            std::memcpy(v + layout->BlendWeights0, weights, 16);
            // A layout with one index group keeps just the first four influences, so an eight-bone
            // list needs a layout with both groups. In the opposite case, a four-bone list in such
            // a layout gets zero indices and weights here.
            if (layout->BlendIndices4 >= 0) {
                std::memcpy(v + layout->BlendIndices4, indices + 4, 4);
                std::memcpy(v + layout->BlendWeights4, weights4, 16);
            }
        }
        // The tangent and binormal come from the frame's normal entry even when shape vertices
        // supply the position and normal.
        if (layout->Tangent >= 0) {
            Put3(v + layout->Tangent, normals->Tangent);
            Put3(v + layout->Binormal, normals->Binormal);
        }
        Put3(v + layout->Normal, shapeVertices != nullptr ? shapeVertices[meshVertex].Normal : normals->Normal);
        std::memcpy(v + layout->Diffuse, source->Diffuse, 4);
        std::memcpy(v + layout->Specular, source->Specular, 4);
        uint8_t* sets = v + layout->TexCoords;
        for (int k = 0; k < textureSets; ++k) {
            if (k < meshSets) {
                std::memcpy(sets + kSetSize * k, source->TexCoords[k], 8);
            } else {
                std::memset(sets + kSetSize * k, 0, 8);
            }
            std::memcpy(sets + kSetSize * k + 8, kOnes, 8);
        }
    }
}

// Needs the first copy already written at out, and room there for all the copies. Each further
// copy is the first one with its blend indices moved on to the next group of matrices.
void Model_D3D9_WritePackCopies(uint8_t* out, const MODELBASE_TRIANGLE_LIST* list, int group, int normalMap,
                                int textureSets, int copies)
{
    const MODEL_D3D9_VERTEX_LAYOUT* layout = Model_D3D9_GetVertexLayout(group, normalMap);
    if (layout == nullptr || layout->BlendIndices0 < 0) return;
    const int size = Model_D3D9_GetVertexSize(group, normalMap, textureSets);
    const size_t copyBytes = static_cast<size_t>(list->VertexCount) * size;
    // Blend indices advance by 3 for each matrix. A rigid list uses one matrix per copy; a skinned
    // list with 5 bones uses 15 index steps, so copy 2 adds 30.
    const int step = list->Kind == MODEL_LIST_RIGID ? 3 : 3 * list->BoneCount;
    for (int c = 1; c < copies; ++c) {
        uint8_t* copy = out + copyBytes * c;
        std::memcpy(copy, out, copyBytes);
        // The indices are bytes and wrap above 255, so the caller must limit the copies. With 20
        // bones, copy 3 reaches 180 + 57 = 237, while copy 4 would pass 255. The offset is
        // absolute because every copy starts from the first one.
        const auto add = static_cast<uint8_t>(step * c);
        for (int i = 0; i < list->VertexCount; ++i) {
            uint8_t* v = copy + static_cast<size_t>(i) * size;
            if (list->Kind == MODEL_LIST_RIGID) {
                // A rigid vertex has its whole weight on the first index, so the other three can
                // stay 0.
                v[layout->BlendIndices0] = static_cast<uint8_t>(v[layout->BlendIndices0] + add);
                continue;
            }
            for (int k = 0; k < 4; ++k)
                v[layout->BlendIndices0 + k] = static_cast<uint8_t>(v[layout->BlendIndices0 + k] + add);
            if (layout->BlendIndices4 >= 0)
                for (int k = 0; k < 4; ++k)
                    v[layout->BlendIndices4 + k] = static_cast<uint8_t>(v[layout->BlendIndices4 + k] + add);
        }
    }
}

// ---- The fixed-function route's vertices -------------------------------------------------------------

bool Model_D3D9_SetupSoftwareVertices(MODELBASE_TRIANGLE_LIST* list)
{
    // A second call keeps the existing copy, with whatever skinning or lighting it holds.
    if (list->WorkCopy != nullptr) return true;
    const MODELBASE_MESH* mesh = list->Mesh;
    if (mesh == nullptr || list->VertexCount <= 0 || mesh->TexCoordCount < 0 ||
        mesh->TexCoordCount > MODEL_MAX_TEXTURE_SETS)
        return false;
    const int sets = CopyTextureSets(list);
    // The four extra units are the 32-byte head and room for two ramp sets. A mesh with two sets
    // gets 96 bytes: head at 0, its sets at 32 and 48, ramp sets at 64 and 80.
    const int stride = (sets + 4) * kSetSize;
    // Zeroed because not everything is filled here: skinned lists get their position and normal
    // from the skinning, and the ramp sets are written by the toon shading.
    auto* copy = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(static_cast<size_t>(list->VertexCount) * stride));
    if (copy == nullptr) return false;
    list->VertexSize = static_cast<uint16_t>(stride);
    const uint8_t* records = AlignedRecords(list->Positions);
    static const float kOnes[2] = {1.0f, 1.0f};
    for (int i = 0; i < list->VertexCount; ++i) {
        uint8_t* v = copy + static_cast<size_t>(i) * stride;
        const auto* source = reinterpret_cast<const MODELBASE_MESH_VERTEX*>(MeshVertex(mesh, list->VertexIndices[i]));
        std::memcpy(v + 24, source->Diffuse, 4);
        std::memcpy(v + 28, source->Specular, 4);
        for (int k = 0; k < sets; ++k) {
            std::memcpy(v + kCopyHead + kSetSize * k, source->TexCoords[k], 8);
            std::memcpy(v + kCopyHead + kSetSize * k + 8, kOnes, 8);
        }
        // Rigid lists are not touched by the skinning, so their position and normal have to be
        // stored now.
        if (list->Kind == MODEL_LIST_RIGID) {
            const auto* r = reinterpret_cast<const MODEL_POSITION_RIGID*>(records + sizeof(MODEL_POSITION_RIGID) * i);
            Put3(v, r->Position);
            Put3(v + 12, r->Normal);
        }
    }
    // Set last, so that a non-null WorkCopy implies a filled copy and a valid VertexSize. A failed
    // call leaves it null and can be repeated.
    list->WorkCopy = copy;
    return true;
}

bool Model_D3D9_SetupOutlineVertices(MODELBASE_TRIANGLE_LIST* list)
{
    if (list->WorkOutline != nullptr) return true;
    if (list->VertexCount <= 0) return false;
    // Entries are 16 bytes: a position and a colour. The one extra entry leaves room for rounding
    // the start up to a 16-byte boundary.
    list->WorkOutline = VQ_ALLOC(static_cast<size_t>(list->VertexCount + 1) * 16);
    return list->WorkOutline != nullptr;
}

uint8_t* Model_D3D9_GetOutlineVertices(const MODELBASE_TRIANGLE_LIST* list)
{
    // The result may lie up to 15 bytes past WorkOutline, so it must not be used to free the
    // block.
    if (list->WorkOutline == nullptr) return nullptr;
    return const_cast<uint8_t*>(AlignedRecords(list->WorkOutline));
}

void Model_D3D9_FillOutlineVertices(MODELBASE_TRIANGLE_LIST* list, float width, uint32_t color)
{
    uint8_t* out = Model_D3D9_GetOutlineVertices(list);
    const auto* copy = static_cast<const uint8_t*>(list->WorkCopy);
    // Does nothing until both setups have succeeded. The copy must already hold this frame's pose,
    // since the outline is built from its positions and normals.
    if (out == nullptr || copy == nullptr) return;
    for (int i = 0; i < list->VertexCount; ++i) {
        const auto* v = reinterpret_cast<const float*>(copy + static_cast<size_t>(i) * list->VertexSize);
        // Pushes the vertex out along its normal: position (1, 0, 0), normal (0, 0, 1) and width
        // 0.5 give (1, 0, 0.5). The normal is used at its stored length, so a scaled normal widens
        // the outline.
        float entry[3] = {v[0] + width * v[3], v[1] + width * v[4], v[2] + width * v[5]};
        std::memcpy(out + 16 * static_cast<size_t>(i), entry, 12);
        std::memcpy(out + 16 * static_cast<size_t>(i) + 12, &color, 4);
    }
}

void Model_D3D9_CopyShapePositions(MODELBASE_TRIANGLE_LIST* list, const void* shapePositions)
{
    auto* copy = static_cast<uint8_t*>(list->WorkCopy);
    // Replaces positions and leaves the normals alone. For skinned lists
    // Model_D3D9_SkinSoftwareVertices overwrites both, so the shape positions must be passed to
    // that call as well.
    if (copy == nullptr || shapePositions == nullptr) return;
    const uint8_t* records = AlignedRecords(shapePositions);
    const int stride = Model_GetListPositionStride(list);
    for (int i = 0; i < list->VertexCount; ++i)
        Put3(copy + static_cast<size_t>(i) * list->VertexSize,
             RecordPosition(list, records + static_cast<size_t>(i) * stride));
}

void Model_D3D9_SkinSoftwareVertices(MODELBASE_TRIANGLE_LIST* list, void* const* skinMatrices, int skinMatrixCount,
                                     int doubleMatrices, const void* positions)
{
    if (list->Kind == MODEL_LIST_RIGID || list->WorkCopy == nullptr) return;
    if (list->Kind > MODEL_LIST_WEIGHT_LIST) return;
    // With a count of 0 the bone range test in SkinList fails before the array is read, so a null
    // array poses every vertex with the identity.
    if (skinMatrices == nullptr) skinMatrixCount = 0;
    const uint8_t* records = AlignedRecords(positions != nullptr ? positions : list->Positions);
    if (list->Kind == MODEL_LIST_WEIGHT_LIST) {
        // Weight lists: the vertex skinning both back ends share, into the copy, each vertex posed
        // by its record (the shape positions' one for a mesh with shapes).
        const int stride = Model_GetListPositionStride(list);
        auto* copy = static_cast<uint8_t*>(list->WorkCopy);
        for (int i = 0; i < list->VertexCount; ++i) {
            float posed[6];
            Model_SkinWeightListVertex(list, records + static_cast<size_t>(i) * stride, skinMatrices, skinMatrixCount,
                                       doubleMatrices, nullptr, posed, posed + 3);
            std::memcpy(copy + static_cast<size_t>(i) * list->VertexSize, posed, sizeof posed);
        }
        return;
    }
    // The flag must match the real element type of skinMatrices, which arrives as untyped
    // pointers. The double route keeps its sums in double until Pose writes the floats.
    if (doubleMatrices != 0) {
        SkinList<MAT34D, double>(list, skinMatrices, skinMatrixCount, records, &kIdentity34D);
    } else {
        SkinList<MAT34F, float>(list, skinMatrices, skinMatrixCount, records, &kIdentity34F);
    }
}

// ---- Software toon lighting ----------------------------------------------------------------------------

void Model_D3D9_RgbToMaxBrightnessRgbF(float r, float g, float b, float* outR, float* outG, float* outB)
{
    const float high = std::max({r, g, b});
    const float low = std::min({r, g, b});
    // Near-black and near-grey input both become white. For black this avoids 0 / 0. Otherwise the
    // largest channel becomes 1: (0.2, 0.4, 0.1) gives (0.5, 1, 0.25).
    if (r + g + b < 0.00001f || high - low < 0.00001f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    *outR = r / high;
    *outG = g / high;
    *outB = b / high;
}

void Model_D3D9_GetToonLighting(MODEL_D3D9_TOON_LIGHTING* out, const MODELBASE_TRIANGLE_LIST* list)
{
    const MODELBASE_MESH* mesh = list->Mesh;
    // A missing mesh or material is allowed and gives type 0 without a sphere map.
    const MODELBASE_MATERIAL* material = mesh != nullptr ? mesh->Material : nullptr;
    out->MaterialType = material != nullptr ? material->Type : 0;
    out->SphereMap = material != nullptr && material->SphereMapTexture >= 0 ? 1 : 0;
    out->UseVertexDiffuse = mesh != nullptr ? mesh->UseVertexDiffuse : 0;
    out->UseVertexSpecular = mesh != nullptr ? mesh->UseVertexSpecular : 0;
    out->LightCount = g_Lights.DeviceSlotsUsed;
    // Lights, constants and view are pointers into the live global state, not copies. Use the
    // structure before that state changes, and call this after the lights, material and view have
    // been set.
    out->Lights = g_D3D9StateCache.Lights;
    out->Constants = reinterpret_cast<const float(*)[4]>(g_D3D9ShaderConst.Device[D3D9_SHADERCONST_VS_FLOAT].Values);
    out->View = &g_DrawState.ViewF;
}

void Model_D3D9_ShadeToonVertices(MODELBASE_TRIANGLE_LIST* list, uint8_t scale, const MAT4F* world)
{
    MODEL_D3D9_TOON_LIGHTING lighting;
    Model_D3D9_GetToonLighting(&lighting, list);
    Model_D3D9_ShadeToonVerticesWith(&lighting, list, scale, world);
}

// Lights the copy in place: reads position and normal, writes the two colours and the ramp sets.
// Skinning therefore has to come first. The base colours come from the mesh or the material, never
// from the copy, so repeated shading does not build up.
void Model_D3D9_ShadeToonVerticesWith(const MODEL_D3D9_TOON_LIGHTING* lighting, MODELBASE_TRIANGLE_LIST* list,
                                      uint8_t scale, const MAT4F* world)
{
    auto* copy = static_cast<uint8_t*>(list->WorkCopy);
    const MODELBASE_MESH* mesh = list->Mesh;
    if (copy == nullptr || mesh == nullptr) return;
    const float(*k)[4] = lighting->Constants;
    const MAT4F& view = *lighting->View;
    const int type = lighting->MaterialType;
    // Keeps both the register reads and the two cosine arrays below in bounds.
    const int lightCount = std::clamp(lighting->LightCount, 0, kMaxToonLights);
    const int stride = list->VertexSize;
    // The two ramp sets follow the mesh's own sets, inside the vertex: at fixed bytes 48 and 64 a
    // mesh without texture sets (a 64-byte vertex) would have its second ramp set written into the
    // next vertex, and past the copy's end at the last one. With one set, the places are those.
    const int sets = CopyTextureSets(list);
    const int setA = kCopyHead + kSetSize * sets;
    const int setB = setA + kSetSize;

    // Material colour bytes in D3DCOLOR order (B, G, R, A).
    uint8_t materialDiffuse[4], materialSpecular[4];
    for (int c = 0; c < 4; ++c) {
        const int byte = c < 3 ? 2 - c : 3;
        materialDiffuse[byte] = ClampByte(std::trunc(k[kMaterialDiffuseRegister][c] * 255.0f));
        materialSpecular[byte] = ClampByte(std::trunc(k[kMaterialSpecularRegister][c] * 255.0f));
    }
    const float power = k[kPowerRegister][0];
    float cosHalfPhi[kMaxToonLights], cosHalfTheta[kMaxToonLights];
    for (int i = 0; i < lightCount; ++i) {
        float sine;
        // Phi and Theta are full cone angles, so half of each is compared with the angle from the
        // axis. Computed once per light, as they do not depend on the vertex; the sine is not
        // needed.
        Math_SinCosF(lighting->Lights[i].Phi * 0.5f, &sine, &cosHalfPhi[i]);
        Math_SinCosF(lighting->Lights[i].Theta * 0.5f, &sine, &cosHalfTheta[i]);
    }

    for (int v = 0; v < list->VertexCount; ++v) {
        uint8_t* vertex = copy + static_cast<size_t>(v) * stride;
        const auto* meshVertex =
            reinterpret_cast<const MODELBASE_MESH_VERTEX*>(MeshVertex(mesh, list->VertexIndices[v]));
        float P[3], N[3];
        // The world transform below works on these locals. The position and normal in the copy
        // stay untransformed for drawing.
        std::memcpy(P, vertex, 12);
        std::memcpy(N, vertex + 12, 12);
        if (world != nullptr) {
            float p[3], n[3];
            TransformPoint(p, P, world);
            TransformDir(n, N, world);
            std::memcpy(P, p, 12);
            std::memcpy(N, n, 12);
            Normalize(N);
        }
        // Brings normals to unit length that the skinning or a scaled model has stretched; without
        // it a longer normal would light brighter.
        if (scale != 0) {
            // Mend: a zero normal stays zero; divided by its length it would be 0 / 0 in every
            // channel of the lighting and of the ramp coordinates.
            const float lengthSquared = Dot3(N, N);
            if (lengthSquared > 0.0f) {
                const float length = Math_SqrtF(lengthSquared);
                for (float& c : N) c /= length;
            }
        }
        float A[3] = {}, D[3] = {}, G[3] = {}, S[3] = {};
        float I = 0.0f;
        float Pv[3], Nv[3];
        // Diffuse light is worked out in the space of P and N, the highlight in view space, where
        // the eye is at the origin.
        TransformPoint(Pv, P, &view);
        TransformDir(Nv, N, &view);
        for (int i = 0; i < lightCount; ++i) {
            const LIGHT_PARAM& light = lighting->Lights[i];
            const float* diffuse = k[kFirstLightRegister + kLightRegisters * i];
            const float* specular = k[kFirstLightRegister + kLightRegisters * i + 1];
            const float* ambient = k[kFirstLightRegister + kLightRegisters * i + 2];
            float T[3], lambert, attenuation = 1.0f, spot = 1.0f;
            // Type 3 lights by direction alone, so attenuation and spot keep their value of 1. In
            // both branches T points from the light towards the vertex.
            if (light.Type == 3) {
                std::memcpy(T, light.Direction, 12);
                lambert = std::max(0.0f, -Dot3(T, N));
            } else {
                float V[3] = {light.Position[0] - P[0], light.Position[1] - P[1], light.Position[2] - P[2]};
                const float d = Math_Vec3LengthF(VEC3F{V[0], V[1], V[2]});
                // Mend: at the light's own position L is 0 (the light lights nothing there but its
                // ambient term); V / d would be 0 / 0 and carry the NaN into every sum.
                float L[3];
                for (int c = 0; c < 3; ++c) L[c] = d > 0.0f ? V[c] / d : 0.0f;
                for (int c = 0; c < 3; ++c) T[c] = -L[c];
                const float a0 = k[kFirstLightRegister + kLightRegisters * i + 3][2];
                const float a1 = k[kFirstLightRegister + kLightRegisters * i + 3][3];
                const float a2 = k[kFirstLightRegister + kLightRegisters * i + 4][0];
                // Mend: a zero denominator (all three constants 0, or only a1 and a2 with the
                // vertex at the light) attenuates to 0, not to an infinity the products with zero
                // terms turn into NaN.
                const float denominator = a0 + a1 * d + a2 * d * d;
                attenuation = denominator != 0.0f ? 1.0f / denominator : 0.0f;
                lambert = std::max(0.0f, Dot3(N, L));
                if (light.Type == 2) {
                    // Cosine of the angle between the light's axis and the vertex. Larger means
                    // nearer the axis, so below the outer cosine is dark and above the inner one
                    // fully lit. With 0.5 and 0.9 as the cone cosines, 0.7 gives a spot factor of
                    // 0.5.
                    const float rho = -Dot3(light.Direction, L);
                    if (rho < cosHalfPhi[i]) {
                        spot = 0.0f;
                    } else if (rho > cosHalfTheta[i]) {
                        spot = 1.0f;
                    } else {
                        const float range = cosHalfTheta[i] - cosHalfPhi[i];
                        // theta = phi: a hard edge (the cone cosine itself counts as inside).
                        spot = range > 0.0f ? (rho - cosHalfPhi[i]) / range : 1.0f;
                    }
                }
            }
            if (type == 2) {
                I += attenuation * lambert * spot;
                for (int c = 0; c < 3; ++c) {
                    A[c] += diffuse[c];
                    G[c] += ambient[c];
                }
            } else {
                const float f = attenuation * lambert * spot;
                for (int c = 0; c < 3; ++c) {
                    // For the other types D decides the hue of the vertex colour, while A feeds
                    // the brightness that becomes the ramp coordinate.
                    D[c] += diffuse[c] * f;
                    A[c] += (diffuse[c] * lambert + ambient[c]) * attenuation * spot;
                }
            }
            float Tv[3], E[3] = {-Pv[0], -Pv[1], -Pv[2]};
            TransformDir(Tv, T, &view);
            Normalize(E);
            // Tv points away from the light, so subtracting it adds the direction to the light. H
            // is the half vector between eye and light.
            float H[3] = {E[0] - Tv[0], E[1] - Tv[1], E[2] - Tv[2]};
            Normalize(H);
            const float nh = Dot3(Nv, H);
            // A surface facing away from the half vector gets no highlight; this also keeps a
            // negative base out of the power function.
            const float s = nh < 0.0f ? 0.0f : Math_PowF(nh, power);
            const float weight = light.Type == 3 ? s : spot * attenuation * s;
            for (int c = 0; c < 3; ++c) S[c] += specular[c] * weight;
        }

        uint8_t* outDiffuse = vertex + 24;
        uint8_t* outSpecular = vertex + 28;
        // Both sources are bytes in B, G, R, A order, so the code below can index either one in
        // the same way.
        const uint8_t* diffuseSource = lighting->UseVertexDiffuse != 0 ? meshVertex->Diffuse : materialDiffuse;
        const uint8_t* specularSource = lighting->UseVertexSpecular != 0 ? meshVertex->Specular : materialSpecular;
        float coordA, coordB[2];
        bool writeB = true;
        if (type == 2) {
            for (int c = 0; c < 3; ++c) {
                const int byte = 2 - c;
                // The source is already 0 to 255, whereas the ambient terms are 0 to 1 and need
                // scaling. A byte of 128 with A 0.5 and ambient terms summing to 0.1 gives 64 +
                // 25.5 = 89.5, stored as 89.
                const float value = diffuseSource[byte] * A[c] + (k[kAmbientRegister][c] + G[c]) * 255.0f;
                // The cap lies just below 255 and the fraction is cut, so a fully lit channel is
                // stored as 254.
                outDiffuse[byte] = ClampByte(std::min(value, 254.9999f));
                const float s = S[c] > 0.0f ? std::min(S[c], 254.9999f) : 0.0f;
                // The specular byte saturates instead of wrapping for sums above 1.
                outSpecular[byte] = ClampByte(std::trunc(specularSource[byte] * s));
            }
            // Alpha is taken over unlit.
            outDiffuse[3] = diffuseSource[3];
            outSpecular[3] = specularSource[3];
            coordA = I;
            if (lighting->SphereMap != 0) {
                const float nx = N[0] * view.m[0][0] + N[1] * view.m[1][0] + N[2] * view.m[2][0];
                const float ny = N[0] * view.m[0][1] + N[1] * view.m[1][1] + N[2] * view.m[2][1];
                // Maps the view-space normal from -1..1 to 0..1. The second coordinate is flipped,
                // so a normal pointing up (ny = 1) reads the top row at 0.
                coordB[0] = nx * 0.5f + 0.5f;
                coordB[1] = 0.5f - ny * 0.5f;
            } else {
                // Without a sphere map the second set keeps what it held before.
                writeB = false;
            }
        } else {
            float dn[3], sn[3];
            // Scales the light sums so that their strongest channel is 1. The vertex colour then
            // carries hue alone, and the strength is passed on through the ramp coordinates.
            Model_D3D9_RgbToMaxBrightnessRgbF(D[0], D[1], D[2], &dn[0], &dn[1], &dn[2]);
            Model_D3D9_RgbToMaxBrightnessRgbF(S[0], S[1], S[2], &sn[0], &sn[1], &sn[2]);
            float m = -1e30f;
            for (int c = 0; c < 3; ++c) {
                const int byte = 2 - c;
                outDiffuse[byte] = ClampByte(std::trunc(diffuseSource[byte] * dn[c]));
                outSpecular[byte] = ClampByte(std::trunc(specularSource[byte] * sn[c]));
                // The brightest channel of ambient plus light picks the ramp position: sums of
                // 0.3, 0.6 and 0.2 give 0.6. The very low start value lets any real sum win.
                m = std::max(m, k[kAmbientRegister][c] + A[c]);
            }
            outDiffuse[3] = diffuseSource[3];
            outSpecular[3] = specularSource[3];
            coordA = m;
            coordB[0] = coordB[1] = std::max({S[0], S[1], S[2]});
        }
        // The same value goes into u and v, so the ramp is read along its diagonal. Just the first
        // 8 bytes of the set are written.
        const float a[2] = {coordA, coordA};
        std::memcpy(vertex + setA, a, 8);
        if (writeB) std::memcpy(vertex + setB, coordB, 8);
    }
}

}  // namespace ViRez
