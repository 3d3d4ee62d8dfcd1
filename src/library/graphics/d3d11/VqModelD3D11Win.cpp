// The Direct3D 11 model vertex layout and buffers: blocks filled in system memory and uploaded
// once, a Model's own buffers for shape meshes, the shape refresh into them, CPU skinning of
// weight lists, and the grow-only work buffer.
#include "graphics/d3d11/VqModelD3D11.h"

#include <cstring>

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "memory/VqMemory.h"
#include "model/VqModelSkin.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Packs model vertices into one interleaved byte layout and moves them to GPU buffers. For a base,
// CreateBlockBuffers must run first, because it sets the vertex size and allocates the memory that
// WriteListVertices fills; HandOverBlock then uploads that memory, and FreeBlockCopies can drop
// it. A Model with shapes gets storage of its own from SetupModelListBuffer, which WriteShapeList
// refills on each refresh: a vertex buffer for most lists, plain positions for weight lists.
// Model_D3D11_SkinFreeBoneVertices reads those positions, skins on the CPU and overwrites the
// list's range in the block's buffer. Model_D3D11_GetVertexSize and Model_D3D11_WriteVertex must
// agree on the layout, since every offset here is a vertex number times that size.
struct MODEL_D3D11_VERTEX_BUFFER_OBJECTS {
    ID3D11Buffer* VertexBuffer;
    ID3D11Buffer* IndexBuffer;
};
// Objects() views the storage at DeviceObjects as this struct, so adding a member that outgrows
// the reserved size has to stop the build rather than overwrite what follows.
static_assert(sizeof(MODEL_D3D11_VERTEX_BUFFER_OBJECTS) <= MODEL_BLOCK_DEVICE_OBJECTS_SIZE, "block objects too large");

MODEL_D3D11_VERTEX_BUFFER_OBJECTS* Objects(const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    return static_cast<MODEL_D3D11_VERTEX_BUFFER_OBJECTS*>(block->DeviceObjects);
}

// Pointer and Size change together: a null Pointer goes with Size 0, which makes the next reserve
// of one byte or more allocate.
struct WorkBuffer {
    void* Pointer;
    int Size;
};
WorkBuffer g_work;

// Position 12, normal 12, two colours 8 and two texture sets of 16 each make 64. The extra 24 are
// tangent and binormal, and a blend group is 4 index bytes plus 16 bytes of weights. Change these
// together with Model_D3D11_WriteVertex.
constexpr int kVertexBaseSize = 64;
constexpr int kNormalMapExtra = 24;
constexpr int kBlendGroupSize = 20;

D3D11_BUFFER_DESC BufferDesc(UINT bytes, UINT bind)
{
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    // Default usage gives the CPU no mapping, so contents arrive through UpdateSubresource. The
    // zeroed desc leaves the CPU access and misc flags at none.
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

void Upload(ID3D11Buffer* buffer, UINT left, UINT right, const void* data, int asyncFlag)
{
    // For a buffer the box counts bytes from left up to but not including right. Bottom and back
    // must be 1, because a box with no height or depth is empty and would copy nothing.
    const D3D11_BOX box = {left, 0, 0, right, 1, 1};
    D3D11API_DeviceContext_UpdateSubresource_AnyThread(buffer, 0, &box, data, 0, 0, asyncFlag);
}

const MODELBASE_MESH_VERTEX* MeshVertex(const MODELBASE_MESH* mesh, int index)
{
    // Mesh vertices are stepped by the mesh's own VertexSize, as texture coordinates follow each
    // head; plain array indexing on the struct type would use the wrong stride.
    return reinterpret_cast<const MODELBASE_MESH_VERTEX*>(mesh->Vertices +
                                                          static_cast<size_t>(index) * mesh->VertexSize);
}

const float* TexCoords(const MODELBASE_MESH* mesh, const MODELBASE_MESH_VERTEX* vertex, int set)
{
    // Set 1 exists only when TexCoordCount is 2 or more, and lies two floats (8 bytes) after set
    // 0. A null result makes Model_D3D11_WriteVertex write zero coordinates.
    if (mesh->TexCoordCount <= set) return nullptr;
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(vertex) + MODEL_MESH_VERTEX_HEAD_SIZE) +
           2 * set;
}

// The parts of list vertex i that do not depend on the kind: mesh vertex, its normals entry.
struct ListVertex {
    const MODELBASE_MESH_VERTEX* Vertex;
    const MODELBASE_NORMAL* Normal;
};

ListVertex GetListVertex(const MODELBASE_TRIANGLE_LIST* list, int i)
{
    const MODELBASE_MESH* mesh = list->Mesh;
    // Two lookups are chained: the list's index picks a mesh vertex, and that vertex's NormalIndex
    // picks the frame's normals entry. Several mesh vertices can therefore share one entry.
    const MODELBASE_MESH_VERTEX* vertex = MeshVertex(mesh, list->VertexIndices[i]);
    return {vertex, &mesh->Frame->Normals[vertex->NormalIndex]};
}

// One vertex of a list in its block layout, the normal (and tangent and binormal) from its normals
// entry; indices are the untripled matrix numbers.
void WriteLayoutVertex(unsigned char** out, const MODELBASE_TRIANGLE_LIST* list, int i, int normalMap,
                       const float* position, const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                       const float* weights1)
{
    // Position comes in separately because callers take it either from the list's record or from
    // the shaped vertices. Everything else but the blend data is read from the base mesh, so
    // normals stay those of the base.
    const ListVertex v = GetListVertex(list, i);
    Model_D3D11_WriteVertex(out, position, v.Normal->Normal, v.Vertex->Diffuse, v.Vertex->Specular,
                            TexCoords(list->Mesh, v.Vertex, 0), TexCoords(list->Mesh, v.Vertex, 1),
                            normalMap ? v.Normal->Tangent : nullptr, normalMap ? v.Normal->Binormal : nullptr, indices0,
                            weights0, indices1, weights1);
}

// Vertex i of copy c of a list in the layout of `group`.
void WriteBlockVertex(unsigned char** out, const MODELBASE_TRIANGLE_LIST* list, int i, int group, int normalMap,
                      int copy)
{
    const void* record = Model_GetListPositionRecord(list, i);
    static const float kRigidWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // The group matters only for rigid lists; the other kinds fix their layout themselves. The
    // group used to size the block must match, or each following vertex would start at the wrong
    // byte.
    switch (list->Kind) {
    case MODEL_LIST_RIGID: {
        const auto* r = static_cast<const MODEL_POSITION_RIGID*>(record);
        if (group == 0) {
            WriteLayoutVertex(out, list, i, normalMap, r->Position, nullptr, nullptr, nullptr, nullptr);
        } else {
            // A rigid list of a pack-drawn base: the copy's matrix, every blend field written.
            const uint8_t indices[4] = {static_cast<uint8_t>(copy), 0, 0, 0};
            WriteLayoutVertex(out, list, i, normalMap, r->Position, indices, kRigidWeights, nullptr, nullptr);
        }
        break;
    }
    case MODEL_LIST_SKIN4: {
        const auto* r = static_cast<const MODEL_POSITION_SKIN4*>(record);
        uint8_t indices[4];
        // Each copy uses its own run of matrices, BoneCount long. With 20 bones, index 3 of copy 2
        // becomes 43, and is stored as 129 once Model_D3D11_WriteVertex triples it.
        for (int k = 0; k < 4; ++k) indices[k] = static_cast<uint8_t>(r->Indices[k] + copy * list->BoneCount);
        WriteLayoutVertex(out, list, i, normalMap, r->Position, indices, r->Weights, nullptr, nullptr);
        break;
    }
    case MODEL_LIST_SKIN8: {
        const auto* r = static_cast<const MODEL_POSITION_SKIN8*>(record);
        uint8_t indices0[4], indices1[4];
        for (int k = 0; k < 4; ++k) {
            indices0[k] = static_cast<uint8_t>(r->Indices0[k] + copy * list->BoneCount);
            indices1[k] = static_cast<uint8_t>(r->Indices4[k] + copy * list->BoneCount);
        }
        WriteLayoutVertex(out, list, i, normalMap, r->Position, indices0, r->Weights, indices1, r->Weights + 4);
        break;
    }
    default: {
        // A weight list in the rigid layout: its record's position, the normal of its normals entry
        // (the skinning rewrites both before every draw).
        const auto* r = static_cast<const MODEL_POSITION_WEIGHT_LIST*>(record);
        WriteLayoutVertex(out, list, i, normalMap, r->Position, nullptr, nullptr, nullptr, nullptr);
        break;
    }
    }
}

int CreateBlockBuffers(MODEL_VERTEX_BUFFER_BLOCK* block, int group, int normalMap, int, int asyncFlag)
{
    MODEL_D3D11_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    // The size is stored in the block because WriteListVertices, HandOverBlock, the Models' own
    // buffers and the skinning all take their stride from it.
    block->VertexSize = Model_D3D11_GetVertexSize(normalMap, group);
    const size_t vertexBytes = static_cast<size_t>(block->VertexCount) * block->VertexSize;
    const size_t indexBytes = static_cast<size_t>(block->IndexCount) * 2;
    D3D11_BUFFER_DESC desc = BufferDesc(static_cast<UINT>(vertexBytes), D3D11_BIND_VERTEX_BUFFER);
    // A failure at any step returns -1 and leaves what was already made in the block. ReleaseBlock
    // tests each pointer, so it can clear a half-built block; that is why a failed creation sets
    // its pointer back to null.
    if (D3D11API_Device_CreateBuffer_AnyThread(&desc, nullptr, &objects->VertexBuffer, asyncFlag) < 0) {
        objects->VertexBuffer = nullptr;
        return -1;
    }
    block->VertexData = VQ_ALLOC(vertexBytes);
    if (block->VertexData == nullptr) return -1;
    desc = BufferDesc(static_cast<UINT>(indexBytes), D3D11_BIND_INDEX_BUFFER);
    if (D3D11API_Device_CreateBuffer_AnyThread(&desc, nullptr, &objects->IndexBuffer, asyncFlag) < 0) {
        objects->IndexBuffer = nullptr;
        return -1;
    }
    block->IndexData = VQ_ALLOC(indexBytes);
    return block->IndexData != nullptr ? 0 : -1;
}

void WriteListVertices(const MODELBASE_HANDLE_DATA*, const MODELBASE_TRIANGLE_LIST* list, int group, int normalMap, int,
                       int copies)
{
    const MODEL_VERTEX_BUFFER_BLOCK* block = list->Block;
    // With a vertex size of 84 and BlockFirstVertex 10, writing starts at byte 840. The out
    // pointer runs on through both loops, so copy 1 of a 100-vertex list begins at vertex 110.
    auto* out = static_cast<unsigned char*>(block->VertexData) +
                static_cast<size_t>(block->VertexSize) * static_cast<size_t>(list->BlockFirstVertex);
    // Every copy is written, weight lists included: nothing uninitialised reaches the device.
    for (int c = 0; c < copies; ++c)
        for (int i = 0; i < list->VertexCount; ++i) WriteBlockVertex(&out, list, i, group, normalMap, c);
}

int HandOverBlock(MODEL_VERTEX_BUFFER_BLOCK* block, int asyncFlag)
{
    MODEL_D3D11_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    // Uploads the whole block in one go, so every list must have been written before this call.
    // The system memory copies are kept here; freeing them is left to FreeBlockCopies.
    Upload(objects->VertexBuffer, 0, static_cast<UINT>(block->VertexCount) * block->VertexSize, block->VertexData,
           asyncFlag);
    if (objects->IndexBuffer != nullptr)
        Upload(objects->IndexBuffer, 0, static_cast<UINT>(block->IndexCount) * 2, block->IndexData, asyncFlag);
    return 0;
}

void FreeBlockCopies(MODEL_VERTEX_BUFFER_BLOCK* block)
{
    if (block->VertexData != nullptr) VQ_FREE(block->VertexData);
    if (block->IndexData != nullptr) VQ_FREE(block->IndexData);
    // Clearing the pointers lets ReleaseBlock call this again after the copies have already been
    // dropped.
    block->VertexData = nullptr;
    block->IndexData = nullptr;
}

void ReleaseBlock(MODEL_VERTEX_BUFFER_BLOCK* block, int)
{
    FreeBlockCopies(block);
    MODEL_D3D11_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    if (objects->VertexBuffer != nullptr) D3D11API_Buffer_Release_AnyThread(objects->VertexBuffer, 0);
    if (objects->IndexBuffer != nullptr) D3D11API_Buffer_Release_AnyThread(objects->IndexBuffer, 0);
    objects->VertexBuffer = nullptr;
    objects->IndexBuffer = nullptr;
}

int SetupModelListBuffer(MODEL_HANDLE_DATA* model, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList,
                         int asyncFlag)
{
    // Returns 1 when something was created, 0 when nothing was needed or it already exists, and -1
    // on failure. Calling it again for the same list makes no second buffer.
    MODEL_TRIANGLE_LIST_BUFFER* buffer = modelList->Buffer;
    if (buffer == nullptr) return 0;
    if (list->Kind == MODEL_LIST_WEIGHT_LIST) {
        if (buffer->Positions != nullptr) return 0;
        // Three floats per list vertex, kept in system memory because the CPU skinning reads them;
        // the GPU never sees this array.
        buffer->Positions = VQ_ALLOC(static_cast<size_t>(list->VertexCount) * 12);
        return buffer->Positions != nullptr ? 1 : -1;
    }
    // Mend: a Model of a pack-drawn base gets no own buffer. One would hold one copy of the list,
    // and the pack draw, which draws several copies from the buffer it is given, would read the
    // copies after the first past its end. Such a base draws every copy from its block, unshaped
    // (its weight lists, skinned from positions of their own, keep their shapes).
    if (list->Block == nullptr || buffer->VertexBuffer != nullptr || model->Base->PackDraw != 0) return 0;
    // Uses the block's stride but holds this list alone, so its vertices start at 0 here and not
    // at BlockFirstVertex.
    const D3D11_BUFFER_DESC desc = BufferDesc(
        static_cast<UINT>(list->Block->VertexSize) * static_cast<UINT>(list->VertexCount), D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* made = nullptr;
    if (D3D11API_Device_CreateBuffer_AnyThread(&desc, nullptr, &made, asyncFlag) < 0 || made == nullptr) return -1;
    buffer->VertexBuffer = made;
    return 1;
}

void ReleaseModelListBuffer(MODEL_TRIANGLE_LIST_BUFFER* buffer)
{
    // Frees what the record points to, not the record itself. Clearing both pointers lets
    // SetupModelListBuffer fill it again.
    if (buffer->Positions != nullptr) VQ_FREE(buffer->Positions);
    buffer->Positions = nullptr;
    if (buffer->VertexBuffer != nullptr) D3D11API_Buffer_Release(static_cast<ID3D11Buffer*>(buffer->VertexBuffer));
    buffer->VertexBuffer = nullptr;
}

const MODEL_VERTEX_BUFFER_DEVICE g_device = {
    1,  // weight lists take the rigid layout
    1,  // always two texture sets
    1,  // a failed own buffer ends the Model's set-up
    MODEL_VERTEX_BUFFER_DEVICE_OPERATIONS,
};

// The shape refresh's device part for one list of a shape mesh.
void WriteShapeList(void*, MODEL_HANDLE_DATA*, MODEL_MESH* mesh, MODELBASE_TRIANGLE_LIST* list,
                    MODEL_TRIANGLE_LIST* modelList)
{
    MODEL_TRIANGLE_LIST_BUFFER* buffer = modelList->Buffer;
    if (buffer == nullptr || mesh->ShapeVertices == nullptr) return;
    if (list->Kind == MODEL_LIST_WEIGHT_LIST) {
        if (buffer->Positions == nullptr) return;
        auto* positions = static_cast<float*>(buffer->Positions);
        // ShapeVertices is indexed by mesh vertex, while Positions is in list order. The skinning
        // can then read entry v directly, without going through VertexIndices.
        for (int v = 0; v < list->VertexCount; ++v)
            std::memcpy(positions + 3 * v, mesh->ShapeVertices[list->VertexIndices[v]].Position, 12);
        return;
    }
    if (buffer->VertexBuffer == nullptr || list->Block == nullptr) return;
    const int size = list->Block->VertexSize;
    // If no work memory can be had, the refresh of this list is skipped and its buffer keeps its
    // earlier contents.
    if (Model_D3D11_ReserveWorkBuffer(size * list->VertexCount) != 0) return;
    // This flag must lead to the same layout the block was sized with, as the upload below counts
    // size bytes for each vertex.
    const int normalMap = Model_GetListNormalMapFlag(list);
    auto* out = static_cast<unsigned char*>(g_work.Pointer);
    for (int v = 0; v < list->VertexCount; ++v) {
        const float* position = mesh->ShapeVertices[list->VertexIndices[v]].Position;
        const void* record = Model_GetListPositionRecord(list, v);
        if (list->Kind == MODEL_LIST_SKIN4) {
            const auto* r = static_cast<const MODEL_POSITION_SKIN4*>(record);
            // Bone indices go in without a copy offset, since a Model's own buffer holds a single
            // copy.
            WriteLayoutVertex(&out, list, v, normalMap, position, r->Indices, r->Weights, nullptr, nullptr);
        } else if (list->Kind == MODEL_LIST_SKIN8) {
            const auto* r = static_cast<const MODEL_POSITION_SKIN8*>(record);
            WriteLayoutVertex(&out, list, v, normalMap, position, r->Indices0, r->Weights, r->Indices4, r->Weights + 4);
        } else {
            WriteLayoutVertex(&out, list, v, normalMap, position, nullptr, nullptr, nullptr, nullptr);
        }
    }
    Upload(static_cast<ID3D11Buffer*>(buffer->VertexBuffer), 0, static_cast<UINT>(size * list->VertexCount),
           g_work.Pointer, 0);
}

}  // namespace

// ---- Vertices -----------------------------------------------------------------------------------

int Model_D3D11_GetVertexSize(int normalMap, int kind)
{
    // Kind 0 gives 64 bytes, or 88 with a normal map. Kind 1 with a normal map gives 108, and kind
    // 2 gives 128. Both texture sets are counted even when the mesh has fewer.
    int size = kVertexBaseSize + (normalMap != 0 ? kNormalMapExtra : 0);
    if (kind == 1 || kind == 2) size += kBlendGroupSize;
    if (kind == 2) size += kBlendGroupSize;
    return size;
}

// Null pointers select the layout: a null tangent, binormal, index or weight argument writes no
// bytes at all. The caller must pass the set that matches Model_D3D11_GetVertexSize. On return
// *out points just past the vertex, ready for the next one.
void Model_D3D11_WriteVertex(unsigned char** out, const float* position, const float* normal, const uint8_t* diffuse,
                             const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                             const float* binormal, const uint8_t* indices0, const float* weights0,
                             const uint8_t* indices1, const float* weights1)
{
    unsigned char* p = *out;
    auto put = [&p](const void* data, size_t bytes) {
        std::memcpy(p, data, bytes);
        p += bytes;
    };
    put(position, 12);
    put(normal, 12);
    // The first and third bytes of each colour trade places and the fourth stays: 10, 20, 30, 40
    // is written as 30, 20, 10, 40.
    const uint8_t colours[8] = {diffuse[2],  diffuse[1],  diffuse[0],  diffuse[3],
                                specular[2], specular[1], specular[0], specular[3]};
    put(colours, 8);
    for (const float* uv : {uv0, uv1}) {
        // Unlike the tangent, a missing set is still written, as 0, 0, 1, 1, so the later fields
        // keep their offsets.
        const float set[4] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, 1.0f, 1.0f};
        put(set, 16);
    }
    if (tangent != nullptr) put(tangent, 12);
    if (binormal != nullptr) put(binormal, 12);
    for (int group = 0; group < 2; ++group) {
        const uint8_t* indices = group == 0 ? indices0 : indices1;
        const float* weights = group == 0 ? weights0 : weights1;
        if (indices != nullptr) {
            // Matrix number 5 is stored as 15. The result has to fit in a byte, so 85, giving 255,
            // is the highest number that can be stored.
            const uint8_t tripled[4] = {static_cast<uint8_t>(indices[0] * 3), static_cast<uint8_t>(indices[1] * 3),
                                        static_cast<uint8_t>(indices[2] * 3), static_cast<uint8_t>(indices[3] * 3)};
            put(tripled, 4);
        }
        if (weights != nullptr) put(weights, 16);
    }
    *out = p;
}

int Model_D3D11_ReserveWorkBuffer(int bytes)
{
    if (bytes <= g_work.Size) return 0;
    // The old block is freed before the new one is allocated, so contents don't survive growth and
    // pointers from Model_D3D11_GetWorkBuffer go stale. After a failure the buffer is left empty.
    if (g_work.Pointer != nullptr) VQ_FREE(g_work.Pointer);
    g_work.Pointer = nullptr;
    g_work.Size = 0;
    // Adds 16384 bytes of headroom and rounds up to a multiple of 16, so slightly larger requests
    // don't reallocate: 100 bytes becomes 16496. The sum is done in 64 bits because it could
    // overflow an int near the limit.
    const int64_t rounded = (static_cast<int64_t>(bytes) + 16399) / 16 * 16;
    if (bytes < 0 || rounded > 0x7FFFFFFF) {
        Log_Printf(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", static_cast<int>(rounded));
        return -1;
    }
    g_work.Pointer = VQ_ALLOC(static_cast<size_t>(rounded));
    if (g_work.Pointer == nullptr) {
        Log_Printf(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", static_cast<int>(rounded));
        return -1;
    }
    g_work.Size = static_cast<int>(rounded);
    return 0;
}

// Null until a reserve has allocated, and again after Model_D3D11_Terminate. Fetch it after
// reserving, not before.
void* Model_D3D11_GetWorkBuffer() { return g_work.Pointer; }
int Model_D3D11_GetWorkBufferSize() { return g_work.Size; }

// ---- Buffers -------------------------------------------------------------------------------------

int Model_D3D11_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag)
{
    return Model_SetupModelBaseVertexBufferOn(&g_device, base, value, asyncFlag);
}

int Model_D3D11_SetupModelVertexBuffer(int model, int asyncFlag)
{
    return Model_SetupModelVertexBufferOn(&g_device, model, asyncFlag);
}

int Model_D3D11_ReleaseModelBaseVertexBuffer(int base) { return Model_ReleaseModelBaseVertexBufferOn(&g_device, base); }

int Model_D3D11_ReleaseModelVertexBuffer(int model) { return Model_ReleaseModelVertexBufferOn(&g_device, model); }

int Model_D3D11_TerminateModelBase(MODELBASE_HANDLE_DATA*) { return 0; }

int Model_D3D11_TerminateTriangleList(MODELBASE_TRIANGLE_LIST* list)
{
    // The copy is built on demand, so clearing the pointer makes the next skinning of this list
    // rebuild it.
    if (list->WorkCopy != nullptr) VQ_FREE(list->WorkCopy);
    list->WorkCopy = nullptr;
    return 0;
}

int Model_D3D11_Terminate()
{
    if (g_work.Pointer != nullptr) VQ_FREE(g_work.Pointer);
    // Resetting both fields lets a later reserve start from an empty buffer.
    g_work.Pointer = nullptr;
    g_work.Size = 0;
    return 0;
}

// ---- Shapes and CPU skinning ----------------------------------------------------------------------

int Model_D3D11_RefreshShapeVertices(int handle)
{
    if (g_ModelState.Initialised == 0) return -1;
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 1);
    if (model == nullptr || model->Base == nullptr) return -1;
    // WriteShapeList is handed over as the callback that puts each list's shaped vertices into the
    // Model's own storage; it ignores its first argument.
    Model_UpdateShapeVertices(model, WriteShapeList, nullptr);
    return 0;
}

int Model_D3D11_SkinFreeBoneVertices(MODELBASE_FRAME* baseFrame, MODELBASE_TRIANGLE_LIST* list, MODEL_FRAME* frame,
                                     MODEL_TRIANGLE_LIST* modelList)
{
    // A set flag means this list's range is already skinned, so the call succeeds without work.
    // The flag has to be cleared before a new pose or another Model can take effect.
    if (list->WorkFlag != 0) return 0;
    if (list->Block == nullptr) return -1;
    const int size = list->Block->VertexSize;
    // The first call builds full vertices in the rigid layout. Later calls reuse them and change
    // only position and normal, so colours and texture coordinates are written once.
    if (list->WorkCopy == nullptr) {
        list->WorkCopy = VQ_ALLOC(static_cast<size_t>(list->VertexCount) * size);
        if (list->WorkCopy == nullptr) return -1;
        auto* out = static_cast<unsigned char*>(list->WorkCopy);
        const int normalMap = Model_GetListNormalMapFlag(list);
        for (int i = 0; i < list->VertexCount; ++i) WriteBlockVertex(&out, list, i, 0, normalMap, 0);
    }
    // Null unless the Model has shaped positions for this list; the skinning call is then given no
    // replacement position.
    const float* positions = modelList != nullptr && modelList->Buffer != nullptr
                                 ? static_cast<const float*>(modelList->Buffer->Positions)
                                 : nullptr;
    // Without matrix pointers the count is 0, so it never promises entries that a null array can't
    // supply.
    const int matrixCount = frame->SkinMatrixPointers != nullptr ? baseFrame->SkinBoneCount : 0;
    auto* copy = static_cast<unsigned char*>(list->WorkCopy);
    for (int v = 0; v < list->VertexCount; ++v) {
        float position[3], normal[3];
        Model_SkinWeightListVertex(list, Model_GetListPositionRecord(list, v), frame->SkinMatrixPointers, matrixCount,
                                   g_DrawState.DoubleMatrices, positions != nullptr ? positions + 3 * v : nullptr,
                                   position, normal);
        // Position and normal are the first 24 bytes of a vertex in this layout. With a size of
        // 88, vertex 2 has its position at byte 176 and its normal at 188. Reordering
        // Model_D3D11_WriteVertex would break these offsets.
        std::memcpy(copy + static_cast<size_t>(v) * size, position, 12);
        std::memcpy(copy + static_cast<size_t>(v) * size + 12, normal, 12);
    }
    list->WorkFlag = 1;
    // Byte range of this list's first copy within the block. First vertex 50, 30 vertices and a
    // size of 64 give bytes 3200 up to 5120, leaving the neighbouring lists untouched.
    const D3D11_BOX box = {static_cast<UINT>(list->BlockFirstVertex * size),
                           0,
                           0,
                           static_cast<UINT>((list->BlockFirstVertex + list->VertexCount) * size),
                           1,
                           1};
    D3D11API_DeviceContext_UpdateSubresource(Objects(list->Block)->VertexBuffer, 0, &box, list->WorkCopy, 0, 0);
    return 0;
}

// The block's buffers for the mesh draw.
ID3D11Buffer* Model_D3D11_BlockVertexBuffer(const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    // The block keeps ownership and no reference is added, so the pointer must not be used after
    // ReleaseBlock.
    return Objects(block)->VertexBuffer;
}
ID3D11Buffer* Model_D3D11_BlockIndexBuffer(const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    return Objects(block)->IndexBuffer;
}

}  // namespace ViRez
