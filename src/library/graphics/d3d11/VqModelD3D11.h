// The Direct3D 11 half of the model module: the model vertex layout and its buffers, the mesh
// draw with materials, textures and the model shader package, shapes and CPU skinning.
#pragma once

#include "PlatformD3D11.h"
#include "model/VqModelBackEnd.h"

namespace ViRez {

// Vertex sizes of the one layout family: 64 (88 with a normal map), +20 for kinds 1 and 2, +20
// more for kind 2 (kind = the layout group; kind 3 is group 0).
int Model_D3D11_GetVertexSize(int normalMap, int kind);
// Writes one vertex and advances *out past it: position, normal, diffuse and specular reordered
// to R, G, B, A (source bytes 2, 1, 0, 3), two texture sets as (u, v, 1, 1) ((0, 0, 1, 1) for a
// null set), tangent and binormal when given, then each given index set (each byte times 3, kept
// in 8 bits) and weight set in the order indices0, weights0, indices1, weights1.
void Model_D3D11_WriteVertex(unsigned char** out, const float* position, const float* normal, const uint8_t* diffuse,
                             const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                             const float* binormal, const uint8_t* indices0, const float* weights0,
                             const uint8_t* indices1, const float* weights1);
// The grow-only work buffer: 0 when it holds at least `bytes`; otherwise it is replaced by a
// block of bytes + 16384 rounded up to 16 (logged and -1 when that fails, the buffer empty).
int Model_D3D11_ReserveWorkBuffer(int bytes);
void* Model_D3D11_GetWorkBuffer();
int Model_D3D11_GetWorkBufferSize();
// Skins a weight list (kind 3) once per mesh draw into its CPU copy and uploads the list's part
// of the block; -1 when the copy cannot be allocated (the list is then drawn from what its block
// held last).
int Model_D3D11_SkinFreeBoneVertices(MODELBASE_FRAME* baseFrame, MODELBASE_TRIANGLE_LIST* list, MODEL_FRAME* frame,
                                     MODEL_TRIANGLE_LIST* modelList);

// Mesh state (material, textures, outline material).
bool Model_D3D11_SetupMaterialState(MODEL_MESH* mesh);
int Model_D3D11_SetupMeshTextures(MODEL_MESH* mesh);
void Model_D3D11_SetupOutlineMaterial(MODEL_MESH* mesh, float width);
ID3D11ShaderResourceView* Model_D3D11_GetGraphTextureView(int graph);
ID3D11ShaderResourceView* Model_D3D11_GetWhiteTextureView();
ID3D11ShaderResourceView* Model_D3D11_GetModelTextureView(const MODEL_TEXTURE* texture);
// The Direct3D 11 blend mode of a material blend mode (-1: keep the current one).
int Model_D3D11_GetBlendMode(int blendMode, int premultiplied);

// Binds the shaders and input layout of one list: the per-pixel lighting pair when the package
// has it and more than three lights are on (or the state cache's per-pixel lighting setting is),
// else the per-vertex pair; in user-shader mode the user's shaders where they can be bound. 1, or
// 0 when the package cannot be opened or a shader cannot be made or is missing (logged; the list
// is skipped).
int Model_D3D11_ShaderSetup(MODEL_MESH* mesh, int kind, int outline);
// The first entry of table 1-18 in the package.
int Model_D3D11_GetShaderTableStart(int table);

void Model_D3D11_SetFrameWorldMatrix(const void* worldMatrix, int separateWorld);
void Model_D3D11_SetSkinMatrices(MODEL_FRAME* frame, MODELBASE_TRIANGLE_LIST* list, int separateWorld);

// The six model input layouts (normal-map flag x 3 + skinning kind), made on first use; released
// with the device.
int Graphics_D3D11_InputLayout_Model_Create(int normalMap, int kind);
int Graphics_D3D11_InputLayout_Model_Release();
ID3D11InputLayout* Graphics_D3D11_InputLayout_Model_Get(int normalMap, int kind);

}  // namespace ViRez

namespace ViRez {
// The device buffers of a block.
ID3D11Buffer* Model_D3D11_BlockVertexBuffer(const MODEL_VERTEX_BUFFER_BLOCK* block);
ID3D11Buffer* Model_D3D11_BlockIndexBuffer(const MODEL_VERTEX_BUFFER_BLOCK* block);
}  // namespace ViRez
