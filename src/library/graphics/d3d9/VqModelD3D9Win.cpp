// The Direct3D 9 half of the model module's device work: the vertex and index buffers of the
// blocks (DEFAULT pool, write-only, filled once while locked), a Model's own dynamic buffers for
// the lists of shape meshes, the release of both, and the operation table of the back end.
#include "graphics/d3d9/VqModelD3D9.h"

#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "memory/VqMemory.h"
#include "model/VqModelBackEnd.h"
#include "model/VqModelSkin.h"
#include "system/VqSystem.h"

namespace ViRez {

namespace {

MODEL_D3D9_VERTEX_BUFFER_OBJECTS* Objects(const MODEL_VERTEX_BUFFER_BLOCK* block)
{
    return static_cast<MODEL_D3D9_VERTEX_BUFFER_OBJECTS*>(block->DeviceObjects);
}

int CreateBlockBuffers(MODEL_VERTEX_BUFFER_BLOCK* block, int group, int normalMap, int textureSets, int asyncFlag)
{
    // Without programmable shaders only the rigid layout without normal map can be drawn (by the
    // fixed-function pipeline); the lists of the other layouts are drawn from system memory.
    if ((group != 0 || normalMap != 0) && g_GraphicsSettings.ProgrammableShaders == 0) return 1;
    MODEL_D3D9_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    block->VertexSize = Model_D3D9_GetVertexSize(group, normalMap, textureSets);
    objects->Fvf = Model_D3D9_GetLayoutFvf(group, normalMap, textureSets);
    const uint64_t vertexBytes = static_cast<uint64_t>(block->VertexCount) * block->VertexSize;
    const uint64_t indexBytes = static_cast<uint64_t>(block->IndexCount) * 2;
    if (block->VertexSize == 0 || vertexBytes == 0 || vertexBytes > UINT32_MAX || indexBytes == 0) return -1;
    if (D3D9API_Device_CreateVertexBuffer_AnyThread(static_cast<UINT>(vertexBytes), D3DUSAGE_WRITEONLY, objects->Fvf,
                                                    D3DPOOL_DEFAULT, &objects->VertexBuffer, asyncFlag) < 0)
        return -1;
    if (D3D9API_Buffer_Lock_AnyThread(objects->VertexBuffer, 0, 0, &block->VertexData, 0, asyncFlag) != 0) {
        block->VertexData = nullptr;
        return -1;
    }
    if (D3D9API_Device_CreateIndexBuffer_AnyThread(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                   D3DPOOL_DEFAULT, &objects->IndexBuffer, asyncFlag) < 0)
        return -1;
    if (D3D9API_Buffer_Lock_AnyThread(objects->IndexBuffer, 0, 0, &block->IndexData, 0, asyncFlag) != 0) {
        block->IndexData = nullptr;
        return -1;
    }
    return 0;
}

void WriteListVertices(const MODELBASE_HANDLE_DATA* /*base*/, const MODELBASE_TRIANGLE_LIST* list, int group,
                       int normalMap, int textureSets, int copies)
{
    const MODEL_VERTEX_BUFFER_BLOCK* block = list->Block;
    uint8_t* out =
        static_cast<uint8_t*>(block->VertexData) + static_cast<size_t>(block->VertexSize) * list->BlockFirstVertex;
    Model_D3D9_WriteListVertices(out, list, group, normalMap, textureSets, nullptr);
    Model_D3D9_WritePackCopies(out, list, group, normalMap, textureSets, copies);
}

int HandOverBlock(MODEL_VERTEX_BUFFER_BLOCK* block, int asyncFlag)
{
    MODEL_D3D9_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    D3D9API_Buffer_Unlock_AnyThread(objects->VertexBuffer, asyncFlag);
    D3D9API_Buffer_Unlock_AnyThread(objects->IndexBuffer, asyncFlag);
    return 0;
}

void FreeBlockCopies(MODEL_VERTEX_BUFFER_BLOCK* /*block*/) {}

void ReleaseBlock(MODEL_VERTEX_BUFFER_BLOCK* block, int duringSetup)
{
    MODEL_D3D9_VERTEX_BUFFER_OBJECTS* objects = Objects(block);
    if (objects->VertexBuffer != nullptr) {
        if (duringSetup != 0 && block->VertexData != nullptr) D3D9API_Buffer_Unlock_AnyThread(objects->VertexBuffer, 0);
        D3D9API_Object_Release_AnyThread(objects->VertexBuffer, 0);
    }
    if (objects->IndexBuffer != nullptr) {
        if (duringSetup != 0 && block->IndexData != nullptr) D3D9API_Buffer_Unlock_AnyThread(objects->IndexBuffer, 0);
        D3D9API_Object_Release_AnyThread(objects->IndexBuffer, 0);
    }
    *objects = MODEL_D3D9_VERTEX_BUFFER_OBJECTS{};
    block->VertexData = nullptr;
    block->IndexData = nullptr;
}

int SetupModelListBuffer(MODEL_HANDLE_DATA* model, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList,
                         int asyncFlag)
{
    const bool fixedPath = Model_D3D9_DeviceCanHoldModelBuffers();
    const bool shaderPath = g_GraphicsSettings.ProgrammableShaders != 0;
    if (!fixedPath && !shaderPath) return 0;
    MODEL_TRIANGLE_LIST_BUFFER* buffer = modelList->Buffer;
    const MODEL_VERTEX_BUFFER_BLOCK* block = list->Block;
    if (buffer == nullptr || block == nullptr || buffer->VertexBuffer != nullptr) return 0;
    // Mend: no own buffer for a Model of a pack-drawn base, as on Direct3D 11: one copy of the list
    // in it, the pack draw would read the further copies past its end.
    if (model->Base->PackDraw != 0) return 0;
    const bool wanted = list->Kind == MODEL_LIST_RIGID ? fixedPath : shaderPath;
    if (!wanted) return 0;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    // A Model buffer that cannot be made is not reported: the list keeps drawing from the block.
    const uint64_t bytes = static_cast<uint64_t>(block->VertexSize) * list->VertexCount;
    if (bytes != 0 && bytes <= UINT32_MAX &&
        D3D9API_Device_CreateVertexBuffer_AnyThread(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                                    Objects(block)->Fvf, D3DPOOL_DEFAULT, &vertexBuffer,
                                                    asyncFlag) == 0)
        buffer->VertexBuffer = vertexBuffer;
    return 1;
}

void ReleaseModelListBuffer(MODEL_TRIANGLE_LIST_BUFFER* buffer)
{
    if (buffer->VertexBuffer == nullptr) return;
    D3D9API_Object_Release_AnyThread(static_cast<IDirect3DVertexBuffer9*>(buffer->VertexBuffer), 0);
    buffer->VertexBuffer = nullptr;
}

const MODEL_VERTEX_BUFFER_DEVICE kDevice = {
    0,  // kind 3 lists get no block: they are always drawn from system memory
    0,
    0,
    MODEL_VERTEX_BUFFER_DEVICE_OPERATIONS,
};

}  // namespace

int Model_D3D9_DeviceCanHoldModelBuffers()
{
    if (g_GraphicsSettings.HardwarePath == 0) return 0;
    if (g_D3D9DeviceCaps.VertexShader20 != 0 && g_D3D9DeviceCaps.PixelShader20 != 0) return 1;
    return g_D3D9DeviceCaps.Caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) ? 1 : 0;
}

void Model_D3D9_WriteShapeList(const MODELBASE_HANDLE_DATA* base, const MODELBASE_TRIANGLE_LIST* list,
                               MODEL_TRIANGLE_LIST* modelList, const MODEL_SHAPE_VERTEX* work)
{
    // Weight lists have no device route: they are drawn from system memory whatever the shaders,
    // so their shape positions are written with programmable shaders on too (else those lists
    // would keep their first shape).
    const bool deviceRoute = list->Kind == MODEL_LIST_RIGID         ? Model_D3D9_DeviceCanHoldModelBuffers() != 0
                             : list->Kind == MODEL_LIST_WEIGHT_LIST ? false
                                                                    : g_GraphicsSettings.ProgrammableShaders != 0;
    void* ownBuffer = modelList->Buffer != nullptr ? modelList->Buffer->VertexBuffer : nullptr;
    if (deviceRoute) {
        if (ownBuffer == nullptr || list->Block == nullptr) return;
        const int group = Model_GetListLayoutGroup(&kDevice, base, list);
        const int normalMap = Model_GetListNormalMapFlag(list);
        const int sets = Model_GetListTextureSets(&kDevice, list);
        // Only a buffer in the block's own layout is written.
        if (group < 0 || Model_D3D9_GetVertexSize(group, normalMap, sets) != list->Block->VertexSize) return;
        auto* buffer = static_cast<IDirect3DVertexBuffer9*>(ownBuffer);
        void* data = nullptr;
        if (D3D9API_Buffer_Lock_AnyThread(buffer, 0, 0, &data, D3DLOCK_DISCARD, 0) != 0 || data == nullptr) return;
        Model_D3D9_WriteListVertices(static_cast<uint8_t*>(data), list, group, normalMap, sets, work);
        D3D9API_Buffer_Unlock(buffer);
        return;
    }
    // The fixed-function route poses the shape positions of lists without a Model buffer.
    if (ownBuffer != nullptr || modelList->ShapePositions == nullptr) return;
    const auto start = (reinterpret_cast<uintptr_t>(modelList->ShapePositions) + 15) & ~static_cast<uintptr_t>(15);
    auto* records = reinterpret_cast<uint8_t*>(start);
    const int stride = Model_GetListPositionStride(list);
    const int offset = list->Kind == MODEL_LIST_SKIN4 ? 16 : list->Kind == MODEL_LIST_SKIN8 ? 48 : 0;
    for (int i = 0; i < list->VertexCount; ++i)
        std::memcpy(records + static_cast<size_t>(i) * stride + offset, work[list->VertexIndices[i]].Position, 12);
}

int Model_D3D9_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag)
{
    if (!Model_D3D9_DeviceCanHoldModelBuffers()) return 0;
    return Model_SetupModelBaseVertexBufferOn(&kDevice, base, value, asyncFlag);
}

int Model_D3D9_SetupModelVertexBuffer(int model, int asyncFlag)
{
    return Model_SetupModelVertexBufferOn(&kDevice, model, asyncFlag);
}

int Model_D3D9_ReleaseModelBaseVertexBuffer(int base) { return Model_ReleaseModelBaseVertexBufferOn(&kDevice, base); }

int Model_D3D9_ReleaseModelVertexBuffer(int model) { return Model_ReleaseModelVertexBufferOn(&kDevice, model); }

int Model_D3D9_TerminateModelBase(MODELBASE_HANDLE_DATA* /*base*/) { return 0; }

int Model_D3D9_TerminateTriangleList(MODELBASE_TRIANGLE_LIST* list)
{
    if (list->WorkCopy != nullptr) VQ_FREE(list->WorkCopy);
    if (list->WorkOutline != nullptr) VQ_FREE(list->WorkOutline);
    list->WorkCopy = nullptr;
    list->WorkOutline = nullptr;
    return 0;
}

int Model_D3D9_RefreshShapeVertices(int handle)
{
    if (g_ModelState.Initialised == 0) return -1;
    MODEL_HANDLE_DATA* model = Model_GetModelRecord(handle, 1);
    if (model == nullptr || model->Base == nullptr) return -1;
    Model_UpdateShapeVertices(
        model,
        [](void*, MODEL_HANDLE_DATA* owner, MODEL_MESH* mesh, MODELBASE_TRIANGLE_LIST* list,
           MODEL_TRIANGLE_LIST* modelList) {
            if (mesh->ShapeVertices != nullptr)
                Model_D3D9_WriteShapeList(owner->Base, list, modelList, mesh->ShapeVertices);
        },
        nullptr);
    return 0;
}

const MODEL_BACKEND_OPS g_ModelD3D9BackEnd = {
    Model_D3D9_SetupModelBaseVertexBuffer,
    Model_D3D9_SetupModelVertexBuffer,
    Model_D3D9_ReleaseModelBaseVertexBuffer,
    Model_D3D9_ReleaseModelVertexBuffer,
    Model_D3D9_TerminateModelBase,
    Model_D3D9_TerminateTriangleList,
    System_ReturnZero,  // nothing to end
    Model_D3D9_RefreshShapeVertices,
    Model_D3D9_BeginRender,
    Model_D3D9_RenderMesh,
    System_ReturnZero,  // nothing is restored after the meshes
};

}  // namespace ViRez
