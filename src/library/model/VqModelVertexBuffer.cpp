// Models: the dispatchers of the back-end operations, and the vertex-buffer steps both back ends
// share: lists assigned to the chains of blocks within the limits, device buffers made and
// filled (pack-draw copies included), handed over, released, torn down on failure; a Model's
// own buffers for the lists of shape meshes.
#include <cstdint>

#include "graphics/VqGraphicsHardware.h"
#include "memory/VqMemory.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelInternal.h"

namespace ViRez {

namespace {

const MODEL_BACKEND_OPS* Ops() { return Model_GetBackEnd(g_GraphicsApi); }

int ChainIndex(int group, int normalMap, int textureSets)
{
    return (group * 2 + normalMap) * (MODEL_MAX_TEXTURE_SETS + 1) + textureSets;
}

// The matrices one draw of a list puts in the 54-matrix palette: kind 0 one per copy (under pack
// draw copy c follows matrix c), kinds 1 and 2 their bones for every copy; -1 for a negative bone
// count. Kind 3 puts none there: its vertices are skinned on the processor and one copy is drawn,
// whatever its pack copies.
int64_t PaletteMatrices(const MODELBASE_TRIANGLE_LIST* list, int copies)
{
    switch (list->Kind) {
    case MODEL_LIST_RIGID: return copies;
    case MODEL_LIST_SKIN4:
    case MODEL_LIST_SKIN8: return list->BoneCount < 0 ? -1 : static_cast<int64_t>(list->BoneCount) * copies;
    default: return 0;
    }
}

// Mend: what the shared steps refuse, so that no block is made for a list it would corrupt: texture
// sets past the 8 a layout holds (past the 54 chains), no copy at all (copy 0 would be written into
// a room of none), copies whose vertices 16-bit indices cannot reach, matrices past the 54-matrix
// palette one draw fills, and indices or positions that are counted but missing. A list without
// any index (neither set) has nothing to draw and takes no block either, so that no block is left
// without indices: one that is not the last of its chain would fail the whole set-up on its empty
// index buffer. A list whose own indices reach the block limit is not refused: it takes an empty
// block of its own.
bool ListFitsBlock(const MODEL_VERTEX_BUFFER_DEVICE* device, const MODELBASE_HANDLE_DATA* base,
                   const MODELBASE_TRIANGLE_LIST* list)
{
    const int textureSets = Model_GetListTextureSets(device, list);
    if (textureSets < 0 || textureSets > MODEL_MAX_TEXTURE_SETS) return false;
    const int copies = Model_GetListCopies(base, list);
    if (copies < 1) return false;
    if (list->VertexCount <= 0 || list->Positions == nullptr) return false;
    if (list->IndexCount + list->OutlineIndexCount == 0) return false;
    if (static_cast<int64_t>(list->VertexCount) * copies > MODEL_LIST_VERTEX_LIMIT) return false;
    // Mend: the indices of all copies are counted in the block's 32-bit index count and take twice
    // as many bytes; many indices times many copies (a weight list's copies have no palette to
    // bound them) would overflow both.
    if ((static_cast<int64_t>(list->IndexCount) + list->OutlineIndexCount) * copies > MODEL_LIST_INDEX_ROOM_LIMIT)
        return false;
    if (list->IndexCount != 0 && list->Indices == nullptr) return false;
    if (list->OutlineIndexCount != 0 && list->OutlineIndices == nullptr) return false;
    const int64_t matrices = PaletteMatrices(list, copies);
    return matrices >= 0 && matrices <= MODEL_BONE_PALETTE;
}

MODEL_VERTEX_BUFFER_BLOCK* NewBlock()
{
    auto* block = static_cast<MODEL_VERTEX_BUFFER_BLOCK*>(
        VQ_ALLOC_ZEROED(sizeof(MODEL_VERTEX_BUFFER_BLOCK) + MODEL_BLOCK_DEVICE_OBJECTS_SIZE));
    if (block != nullptr) block->DeviceObjects = block + 1;
    return block;
}

void ForgetBlock(MODELBASE_HANDLE_DATA* base, const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    for (int i = 0; i < base->TriangleListCount; ++i)
        if (base->TriangleLists[i].Block == block) base->TriangleLists[i].Block = nullptr;
}

// Unlinks a block from its chain, releases what it holds, drops the lists' references, frees it.
void RemoveBlock(const MODEL_VERTEX_BUFFER_DEVICE* device, MODELBASE_HANDLE_DATA* base, int chain,
                 MODEL_VERTEX_BUFFER_BLOCK* block)
{
    if (block->Prev != nullptr) {
        block->Prev->Next = block->Next;
    } else {
        base->ChainFirstBlocks[chain] = block->Next;
    }
    if (block->Next != nullptr) {
        block->Next->Prev = block->Prev;
    } else {
        base->ChainLastBlocks[chain] = block->Prev;
    }
    device->ReleaseBlock(block, 1);
    ForgetBlock(base, block);
    VQ_FREE(block);
    --base->ChainBlockCounts[chain];
    --base->VertexBufferBlockCount;
}

// Every block released and freed, the chains emptied, no list referring to a block.
void ReleaseAllBlocks(const MODEL_VERTEX_BUFFER_DEVICE* device, MODELBASE_HANDLE_DATA* base, int duringSetup)
{
    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
        MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainFirstBlocks[chain];
        while (block != nullptr) {
            MODEL_VERTEX_BUFFER_BLOCK* next = block->Next;
            device->ReleaseBlock(block, duringSetup);
            VQ_FREE(block);
            block = next;
        }
        base->ChainFirstBlocks[chain] = nullptr;
        base->ChainLastBlocks[chain] = nullptr;
        base->ChainBlockCounts[chain] = 0;
    }
    base->VertexBufferBlockCount = 0;
    for (int i = 0; i < base->TriangleListCount; ++i) {
        MODELBASE_TRIANGLE_LIST& list = base->TriangleLists[i];
        list.Block = nullptr;
        list.BlockFirstVertex = 0;
        list.BlockFirstIndex = 0;
    }
}

int FailSetup(const MODEL_VERTEX_BUFFER_DEVICE* device, MODELBASE_HANDLE_DATA* base)
{
    ReleaseAllBlocks(device, base, 1);
    return -1;
}

// The list's indices for each copy, every value raised by the copy's first vertex (16 bits).
void WriteIndices(uint16_t* out, const uint16_t* indices, int count, int vertexCount, int copies)
{
    for (int c = 0; c < copies; ++c) {
        const auto offset = static_cast<uint16_t>(c * vertexCount);
        for (int k = 0; k < count; ++k) out[c * count + k] = static_cast<uint16_t>(indices[k] + offset);
    }
}

// Assigns the lists to the chains' blocks; false when a block cannot be allocated.
bool AssignBlocks(const MODEL_VERTEX_BUFFER_DEVICE* device, MODELBASE_HANDLE_DATA* base)
{
    for (int i = 0; i < base->TriangleListCount; ++i) {
        MODELBASE_TRIANGLE_LIST* list = &base->TriangleLists[i];
        list->Block = nullptr;
        const int group = Model_GetListLayoutGroup(device, base, list);
        if (group < 0 || !ListFitsBlock(device, base, list)) continue;
        const int chain = ChainIndex(group, Model_GetListNormalMapFlag(list), Model_GetListTextureSets(device, list));
        const int copies = Model_GetListCopies(base, list);
        const int vertices = list->VertexCount * copies;
        const int indices = (list->IndexCount + list->OutlineIndexCount) * copies;
        MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainLastBlocks[chain];
        // An empty current block takes the list, even one that alone reaches a limit; a full one is
        // followed by a new block.
        const bool full = block != nullptr && block->IndexCount != 0 &&
                          (block->VertexCount + vertices >= MODEL_BLOCK_VERTEX_LIMIT ||
                           block->IndexCount + indices >= MODEL_BLOCK_INDEX_LIMIT);
        if (block == nullptr || full) {
            MODEL_VERTEX_BUFFER_BLOCK* added = NewBlock();
            if (added == nullptr) return false;
            added->Prev = block;
            if (block != nullptr) {
                block->Next = added;
            } else {
                base->ChainFirstBlocks[chain] = added;
            }
            base->ChainLastBlocks[chain] = added;
            ++base->ChainBlockCounts[chain];
            ++base->VertexBufferBlockCount;
            block = added;
        }
        list->Block = block;
        list->BlockFirstVertex = block->VertexCount;
        list->BlockFirstIndex = block->IndexCount;
        list->BlockFirstOutlineIndex = list->BlockFirstIndex + list->IndexCount * copies;
        block->VertexCount += vertices;
        block->IndexCount += indices;
    }
    return true;
}

}  // namespace

// ---- Dispatchers -------------------------------------------------------------------------------------

int Model_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->SetupModelBaseVertexBuffer(base, value, asyncFlag) : 0;
}
int Model_SetupModelVertexBuffer(int model, int asyncFlag)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->SetupModelVertexBuffer(model, asyncFlag) : 0;
}
int Model_ReleaseModelBaseVertexBuffer(int base)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->ReleaseModelBaseVertexBuffer(base) : 0;
}
int Model_ReleaseModelVertexBuffer(int model)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->ReleaseModelVertexBuffer(model) : 0;
}
int Model_TerminateModelBaseBackEnd(MODELBASE_HANDLE_DATA* base)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->TerminateModelBase(base) : 0;
}
int Model_TerminateTriangleListBackEnd(MODELBASE_TRIANGLE_LIST* list)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->TerminateTriangleList(list) : 0;
}
int Model_TerminateBackEnd()
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->Terminate() : 0;
}
int Model_RefreshShapeVertices(int model)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->RefreshShapeVertices(model) : 0;
}
int Model_BeginRender(MODEL_HANDLE_DATA* model)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->BeginRender(model) : 0;
}
int Model_RenderMesh(MODEL_MESH* mesh, int triangleList)
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->RenderMesh(mesh, triangleList) : 0;
}
int Model_EndRender()
{
    const MODEL_BACKEND_OPS* ops = Ops();
    return ops != nullptr ? ops->EndRender() : 0;
}

// ---- List formats -------------------------------------------------------------------------------------

int Model_GetListLayoutGroup(const MODEL_VERTEX_BUFFER_DEVICE* device, const MODELBASE_HANDLE_DATA* base,
                             const MODELBASE_TRIANGLE_LIST* list)
{
    switch (list->Kind) {
    case MODEL_LIST_RIGID: return base->PackDraw != 0 ? 1 : 0;
    case MODEL_LIST_SKIN4: return 1;
    case MODEL_LIST_SKIN8: return 2;
    case MODEL_LIST_WEIGHT_LIST: return device->WeightListsRigid != 0 ? 0 : -1;
    default: return -1;
    }
}

int Model_GetListNormalMapFlag(const MODELBASE_TRIANGLE_LIST* list)
{
    const MODELBASE_MATERIAL* material = list->Mesh != nullptr ? list->Mesh->Material : nullptr;
    return material != nullptr && material->NormalLayerCount != 0 ? 1 : 0;
}

int Model_GetListTextureSets(const MODEL_VERTEX_BUFFER_DEVICE* device, const MODELBASE_TRIANGLE_LIST* list)
{
    if (device->FixedTwoTextureSets != 0) return 2;
    return list->Mesh != nullptr ? list->Mesh->TexCoordCount : 0;
}

int Model_GetListCopies(const MODELBASE_HANDLE_DATA* base, const MODELBASE_TRIANGLE_LIST* list)
{
    return base->PackDraw != 0 ? list->PackCopiesPerDraw : 1;
}

uint8_t Model_GetPackBlendIndex(const MODELBASE_TRIANGLE_LIST* list, int matrix, int copy)
{
    if (list->Kind == MODEL_LIST_RIGID) return static_cast<uint8_t>(3 * copy);
    return static_cast<uint8_t>(3 * (matrix + copy * list->BoneCount));
}

int Model_GetListPositionStride(const MODELBASE_TRIANGLE_LIST* list)
{
    switch (list->Kind) {
    case MODEL_LIST_RIGID: return static_cast<int>(sizeof(MODEL_POSITION_RIGID));
    case MODEL_LIST_SKIN4: return static_cast<int>(sizeof(MODEL_POSITION_SKIN4));
    case MODEL_LIST_SKIN8: return static_cast<int>(sizeof(MODEL_POSITION_SKIN8));
    default: return list->PositionSize;
    }
}

const void* Model_GetListPositionRecord(const MODELBASE_TRIANGLE_LIST* list, int vertex)
{
    const auto start = (reinterpret_cast<uintptr_t>(list->Positions) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<const uint8_t*>(start) + static_cast<size_t>(vertex) * Model_GetListPositionStride(list);
}

// ---- The shared steps -------------------------------------------------------------------------------

int Model_SetupModelBaseVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int handle, int value, int asyncFlag)
{
    MODELBASE_HANDLE_DATA* base = Model_GetModelBaseRecord(handle, 1);
    if (base == nullptr) return -1;
    if (base->VertexBuffersSetUp != 0) return 0;
    base->VertexBufferSetupValue = value;
    ReleaseAllBlocks(device, base, 1);
    if (!AssignBlocks(device, base)) return FailSetup(device, base);

    // No device buffer is made empty: a block that got no vertices or no indices goes.
    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
        MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainFirstBlocks[chain];
        while (block != nullptr) {
            MODEL_VERTEX_BUFFER_BLOCK* next = block->Next;
            if (block->VertexCount == 0 || block->IndexCount == 0) RemoveBlock(device, base, chain, block);
            block = next;
        }
    }

    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
        const int textureSets = chain % (MODEL_MAX_TEXTURE_SETS + 1);
        const int normalMap = chain / (MODEL_MAX_TEXTURE_SETS + 1) % 2;
        const int group = chain / (2 * (MODEL_MAX_TEXTURE_SETS + 1));
        for (MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainFirstBlocks[chain]; block != nullptr; block = block->Next)
            if (device->CreateBlockBuffers(block, group, normalMap, textureSets, asyncFlag) < 0)
                return FailSetup(device, base);
    }

    for (int i = 0; i < base->TriangleListCount; ++i) {
        const MODELBASE_TRIANGLE_LIST* list = &base->TriangleLists[i];
        MODEL_VERTEX_BUFFER_BLOCK* block = list->Block;
        if (block == nullptr || block->VertexData == nullptr || block->IndexData == nullptr) continue;
        const int copies = Model_GetListCopies(base, list);
        device->WriteListVertices(base, list, Model_GetListLayoutGroup(device, base, list),
                                  Model_GetListNormalMapFlag(list), Model_GetListTextureSets(device, list), copies);
        auto* indices = static_cast<uint16_t*>(block->IndexData);
        WriteIndices(indices + list->BlockFirstIndex, list->Indices, list->IndexCount, list->VertexCount, copies);
        if (list->OutlineIndexCount != 0)
            WriteIndices(indices + list->BlockFirstOutlineIndex, list->OutlineIndices, list->OutlineIndexCount,
                         list->VertexCount, copies);
    }

    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
        MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainFirstBlocks[chain];
        while (block != nullptr) {
            MODEL_VERTEX_BUFFER_BLOCK* next = block->Next;
            if (block->VertexData == nullptr || block->IndexData == nullptr) {
                RemoveBlock(device, base, chain, block);
            } else if (device->HandOverBlock(block, asyncFlag) != 0) {
                return FailSetup(device, base);
            }
            block = next;
        }
    }
    for (int chain = 0; chain < MODEL_VERTEX_BUFFER_CHAINS; ++chain) {
        for (MODEL_VERTEX_BUFFER_BLOCK* block = base->ChainFirstBlocks[chain]; block != nullptr; block = block->Next) {
            device->FreeBlockCopies(block);
            block->VertexData = nullptr;
            block->IndexData = nullptr;
        }
    }
    base->VertexBuffersSetUp = 1;

    Model_ForEachLiveHandle(HANDLE_TYPE_MODEL, [base, asyncFlag](HANDLE_HEADER* record) {
        const auto* model = reinterpret_cast<const MODEL_HANDLE_DATA*>(record);
        if (record->LoadingCount.load() == 0 && model->Base == base)
            Model_SetupModelVertexBuffer(record->Handle, asyncFlag);
    });
    return 0;
}

int Model_SetupModelVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int handle, int asyncFlag)
{
    if (g_ModelState.Initialised == 0) return -1;
    // The Model's own loader (asyncFlag 1) sets it up before its load has finished.
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, asyncFlag == 0 ? 1 : 0);
    if (model == nullptr || model->Base == nullptr) return -1;
    MODELBASE_HANDLE_DATA* base = model->Base;
    for (int f = 0; f < base->FrameCount; ++f) {
        const MODELBASE_FRAME& baseFrame = base->Frames[f];
        if (baseFrame.ShapeCount == 0) continue;
        const MODEL_FRAME& frame = model->Frames[f];
        for (int j = 0; j < baseFrame.MeshCount; ++j) {
            MODELBASE_MESH& baseMesh = baseFrame.Meshes[j];
            if (baseMesh.HasShapes == 0) continue;
            MODEL_MESH& mesh = frame.Meshes[j];
            for (int k = 0; k < baseMesh.TriangleListCount; ++k) {
                MODEL_TRIANGLE_LIST& modelList = mesh.TriangleLists[k];
                const int made = device->SetupModelListBuffer(model, &baseMesh.TriangleLists[k], &modelList, asyncFlag);
                if (made > 0) {
                    model->ShapesChanged = 1;
                    modelList.Mesh->Frame->ShapeChanged = 1;
                } else if (made < 0 && device->StopAtModelBufferFailure != 0) {
                    return -1;
                }
            }
        }
    }
    return 0;
}

int Model_ReleaseModelBaseVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int handle)
{
    MODELBASE_HANDLE_DATA* base = Model_GetModelBaseRecord(handle, 1);
    if (base == nullptr) return -1;
    if (base->VertexBuffersSetUp == 0) return 0;
    ReleaseAllBlocks(device, base, 0);
    base->VertexBuffersSetUp = 0;
    Model_ForEachLiveHandle(HANDLE_TYPE_MODEL, [base](HANDLE_HEADER* record) {
        const auto* model = reinterpret_cast<const MODEL_HANDLE_DATA*>(record);
        if (record->LoadingCount.load() == 0 && model->Base == base) Model_ReleaseModelVertexBuffer(record->Handle);
    });
    return 0;
}

int Model_ReleaseModelVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int handle)
{
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 0);
    if (model == nullptr || model->Base == nullptr) return -1;
    if (model->TriangleLists == nullptr) return 0;
    for (int i = 0; i < model->Base->TriangleListCount; ++i)
        if (model->TriangleLists[i].Buffer != nullptr) device->ReleaseModelListBuffer(model->TriangleLists[i].Buffer);
    return 0;
}

}  // namespace ViRez
