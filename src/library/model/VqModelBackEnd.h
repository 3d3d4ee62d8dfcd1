// The back ends' halves of the model module: one operation table per graphics API, which the
// dispatchers of VqModel.h index by GRAPHICS_API, and the device primitives through which both
// back ends run the shared vertex-buffer steps (block assignment, limits, pack-draw replication,
// hand-over, teardown on failure, a Model's own buffers).
#pragma once

#include "model/VqModel.h"

namespace ViRez {

struct MODEL_BACKEND_OPS {
    int (*SetupModelBaseVertexBuffer)(int base, int value, int asyncFlag);
    int (*SetupModelVertexBuffer)(int model, int asyncFlag);
    int (*ReleaseModelBaseVertexBuffer)(int base);
    int (*ReleaseModelVertexBuffer)(int model);
    int (*TerminateModelBase)(MODELBASE_HANDLE_DATA* base);
    int (*TerminateTriangleList)(MODELBASE_TRIANGLE_LIST* list);
    int (*Terminate)();
    int (*RefreshShapeVertices)(int model);
    int (*BeginRender)(MODEL_HANDLE_DATA* model);
    int (*RenderMesh)(MODEL_MESH* mesh, int triangleList);
    int (*EndRender)();
};

// The tables of Direct3D 9 and Direct3D 11 (graphics/d3d11/VqModelD3D11DrawWin.cpp).
extern const MODEL_BACKEND_OPS g_ModelD3D9BackEnd;
extern const MODEL_BACKEND_OPS g_ModelD3D11BackEnd;

// The table the dispatchers use for an API (1 Direct3D 9, 2 Direct3D 11); null for others.
const MODEL_BACKEND_OPS* Model_GetBackEnd(int api);
// The tables by API (index 0 unused); tests swap them through Model_SetBackEnd (model/VqModelBuilder.h).
extern const MODEL_BACKEND_OPS* g_ModelBackEnds[3];

// ---- The shared vertex-buffer steps --------------------------------------------------------------
// What a back end does with the device for them.
struct MODEL_VERTEX_BUFFER_DEVICE {
    // Kind 3 (weight lists): 1 gives them the rigid layouts, 0 no block.
    int WeightListsRigid;
    // 1: every layout carries two texture sets; 0: the mesh's own count.
    int FixedTwoTextureSets;
    // 1: a failed own buffer of a Model ends that Model's set-up with -1; 0: ignored.
    int StopAtModelBufferFailure;
    // Gives the block its vertex size, buffers of its counts and writable VertexData/IndexData:
    // 0 made, 1 a layout the device cannot draw (nothing made), -1 failure.
    int (*CreateBlockBuffers)(MODEL_VERTEX_BUFFER_BLOCK* block, int group, int normalMap, int textureSets,
                              int asyncFlag);
    // Writes the list's copies (one, or pack copies) at VertexData + VertexSize x first vertex.
    void (*WriteListVertices)(const MODELBASE_HANDLE_DATA* base, const MODELBASE_TRIANGLE_LIST* list, int group,
                              int normalMap, int textureSets, int copies);
    // Hands a filled block to the device (unlock or upload); 0 or -1.
    int (*HandOverBlock)(MODEL_VERTEX_BUFFER_BLOCK* block, int asyncFlag);
    // Frees the system-memory copies of a handed-over block.
    void (*FreeBlockCopies)(MODEL_VERTEX_BUFFER_BLOCK* block);
    // Releases whatever device buffers and copies the block holds (duringSetup: not yet handed
    // over) and clears them.
    void (*ReleaseBlock)(MODEL_VERTEX_BUFFER_BLOCK* block, int duringSetup);
    // A list of a shape mesh: 1 when it got an own buffer, 0 when it needs none, -1 failure.
    int (*SetupModelListBuffer)(MODEL_HANDLE_DATA* model, MODELBASE_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST* modelList,
                                int asyncFlag);
    void (*ReleaseModelListBuffer)(MODEL_TRIANGLE_LIST_BUFFER* buffer);
};

// A back end's table names its seven operations after the members they fill, in this order:
// `{weightListsRigid, fixedTwoTextureSets, stopAtModelBufferFailure,
// MODEL_VERTEX_BUFFER_DEVICE_OPERATIONS}` with the seven functions defined in the back end's file.
#define MODEL_VERTEX_BUFFER_DEVICE_OPERATIONS                                                                  \
    CreateBlockBuffers, WriteListVertices, HandOverBlock, FreeBlockCopies, ReleaseBlock, SetupModelListBuffer, \
        ReleaseModelListBuffer

// The layout group of a list (-1: no block), its normal-map flag and texture set count.
int Model_GetListLayoutGroup(const MODEL_VERTEX_BUFFER_DEVICE* device, const MODELBASE_HANDLE_DATA* base,
                             const MODELBASE_TRIANGLE_LIST* list);
int Model_GetListNormalMapFlag(const MODELBASE_TRIANGLE_LIST* list);
int Model_GetListTextureSets(const MODEL_VERTEX_BUFFER_DEVICE* device, const MODELBASE_TRIANGLE_LIST* list);
// Copies of a list in its block: pack copies while the base draws packed, else 1.
int Model_GetListCopies(const MODELBASE_HANDLE_DATA* base, const MODELBASE_TRIANGLE_LIST* list);
// The blend-index bytes (three times the matrix number) of record i's matrix number m in copy c
// of a list: kind 0 under pack draw gives 3c; kinds 1 and 2 give 3 x (m + c x bone count).
uint8_t Model_GetPackBlendIndex(const MODELBASE_TRIANGLE_LIST* list, int matrix, int copy);
// Bytes per position record of the list's kind (kind 3: the list's position size).
int Model_GetListPositionStride(const MODELBASE_TRIANGLE_LIST* list);
// The position record of list vertex i (the array raised to a multiple of 16).
const void* Model_GetListPositionRecord(const MODELBASE_TRIANGLE_LIST* list, int vertex);

// The bodies of the four vertex-buffer operations over a device's primitives.
int Model_SetupModelBaseVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int base, int value, int asyncFlag);
int Model_SetupModelVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int model, int asyncFlag);
int Model_ReleaseModelBaseVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int base);
int Model_ReleaseModelVertexBufferOn(const MODEL_VERTEX_BUFFER_DEVICE* device, int model);

// ---- The back ends' bodies --------------------------------------------------------------------------
int Model_D3D9_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag);
int Model_D3D9_SetupModelVertexBuffer(int model, int asyncFlag);
int Model_D3D9_ReleaseModelBaseVertexBuffer(int base);
int Model_D3D9_ReleaseModelVertexBuffer(int model);
int Model_D3D9_TerminateModelBase(MODELBASE_HANDLE_DATA* base);
int Model_D3D9_TerminateTriangleList(MODELBASE_TRIANGLE_LIST* list);
int Model_D3D9_RefreshShapeVertices(int model);
int Model_D3D9_BeginRender(MODEL_HANDLE_DATA* model);
int Model_D3D9_RenderMesh(MODEL_MESH* mesh, int triangleList);

int Model_D3D11_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag);
int Model_D3D11_SetupModelVertexBuffer(int model, int asyncFlag);
int Model_D3D11_ReleaseModelBaseVertexBuffer(int base);
int Model_D3D11_ReleaseModelVertexBuffer(int model);
int Model_D3D11_TerminateModelBase(MODELBASE_HANDLE_DATA* base);
int Model_D3D11_TerminateTriangleList(MODELBASE_TRIANGLE_LIST* list);
int Model_D3D11_Terminate();
int Model_D3D11_RefreshShapeVertices(int model);
int Model_D3D11_BeginRender(MODEL_HANDLE_DATA* model);
int Model_D3D11_RenderMesh(MODEL_MESH* mesh, int triangleList);
int Model_D3D11_EndRender();

}  // namespace ViRez
