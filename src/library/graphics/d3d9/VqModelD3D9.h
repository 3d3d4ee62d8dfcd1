// The Direct3D 9 half of model drawing: the six model vertex layouts and the rigid layout's
// flexible vertex format, the device objects of a vertex-buffer block, and the CPU work of the
// fixed-function route (the system-memory vertex copy, the outline vertex array, software
// skinning, software toon lighting).
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "math/VqMath.h"
#include "model/VqModelRecords.h"

namespace ViRez {

// The device objects behind each block (MODEL_VERTEX_BUFFER_BLOCK::DeviceObjects).
struct MODEL_D3D9_VERTEX_BUFFER_OBJECTS {
    uint32_t Fvf;  // 0 for the layouts drawn through a vertex declaration
    IDirect3DVertexBuffer9* VertexBuffer;
    IDirect3DIndexBuffer9* IndexBuffer;
};
static_assert(sizeof(MODEL_D3D9_VERTEX_BUFFER_OBJECTS) <= MODEL_BLOCK_DEVICE_OBJECTS_SIZE);

// 1 when the device gets model buffers: the hardware path on a device with shader model 2 vertex
// processing (the lists are otherwise drawn from system memory).
int Model_D3D9_DeviceCanHoldModelBuffers();

// Byte offsets of one layout's elements (-1 where the layout has none) and its vertex size
// without the texture sets (each set adds 16 bytes).
struct MODEL_D3D9_VERTEX_LAYOUT {
    int Position, BlendIndices0, BlendIndices4, BlendWeights0, BlendWeights4;
    int Tangent, Binormal, Normal, Diffuse, Specular, TexCoords;
    int BaseSize;
};

// The layout of a group (0 rigid, 1 four weights, 2 eight weights) with or without a normal map;
// null for other values.
const MODEL_D3D9_VERTEX_LAYOUT* Model_D3D9_GetVertexLayout(int group, int normalMap);
// The vertex size of a layout with textureSets sets; 0 for an unknown layout.
int Model_D3D9_GetVertexSize(int group, int normalMap, int textureSets);
// The flexible vertex format of the rigid layout without normal map (position, normal, diffuse,
// specular, textureSets four-float sets); the other layouts have none (0).
uint32_t Model_D3D9_GetLayoutFvf(int group, int normalMap, int textureSets);
// Position, normal, diffuse, specular and count four-float texture-coordinate sets (at most the
// eight a flexible vertex format can name: a copy with more sets is drawn with its first eight).
uint32_t Model_D3D9_GetFixedFunctionFvf(int textureSets);

// Writes copy 0 of the list's vertices at `out` in the layout (group, normalMap, textureSets):
// positions, blend weights and indices from the list's position records (a rigid list in a
// weight layout gets weight 1 on matrix 0), normals from the frame's normals, colours and texture
// sets from the mesh vertices. With shapeVertices (per mesh vertex) the position and normal come
// from there instead.
void Model_D3D9_WriteListVertices(uint8_t* out, const MODELBASE_TRIANGLE_LIST* list, int group, int normalMap,
                                  int textureSets, const MODEL_SHAPE_VERTEX* shapeVertices);
// The list's vertices in pack copies 1 .. copies - 1 after copy 0 at `out` (a byte copy of copy 0
// with each copy's blend indices).
void Model_D3D9_WritePackCopies(uint8_t* out, const MODELBASE_TRIANGLE_LIST* list, int group, int normalMap,
                                int textureSets, int copies);

// One list of a shape mesh after its frame's shapes changed, from the mesh's work array (one
// entry per mesh vertex): lists the device draws get their Model buffer rewritten (locked with
// DISCARD; nothing without a buffer or when the lock fails); lists of the fixed-function route
// (weight lists always) without a Model buffer get the positions in the Model list's shape
// positions (records of the list's kind, from the first 16-byte boundary).
void Model_D3D9_WriteShapeList(const MODELBASE_HANDLE_DATA* base, const MODELBASE_TRIANGLE_LIST* list,
                               MODEL_TRIANGLE_LIST* modelList, const MODEL_SHAPE_VERTEX* work);

// ---- The fixed-function route ------------------------------------------------------------------
// The list's system-memory vertex copy (stride (texture sets + 4) x 16, kept in the list's
// VertexSize: position, normal, diffuse, specular, the mesh's sets as (u, v, 1, 1), then the two
// sets the toon lighting writes); true when it exists or was made, false when it cannot be
// allocated. Rigid lists get their positions and normals; the others are posed by the skinning.
bool Model_D3D9_SetupSoftwareVertices(MODELBASE_TRIANGLE_LIST* list);
// The list's outline vertex array ((vertex count + 1) x 16 bytes, used from its first 16-byte
// boundary): true when it exists or was made.
bool Model_D3D9_SetupOutlineVertices(MODELBASE_TRIANGLE_LIST* list);
// The outline array's first entry (16-byte aligned); null without an array.
uint8_t* Model_D3D9_GetOutlineVertices(const MODELBASE_TRIANGLE_LIST* list);
// Every outline vertex = the copy's position + width x its normal, with the colour (D3DCOLOR).
void Model_D3D9_FillOutlineVertices(MODELBASE_TRIANGLE_LIST* list, float width, uint32_t color);
// Copies the shape positions (records of the list's kind) into the copy's positions.
void Model_D3D9_CopyShapePositions(MODELBASE_TRIANGLE_LIST* list, const void* shapePositions);

// Software skinning of a kind 1-3 list into its copy's positions and normals. skinMatrices are
// the frame's skin matrix pointers (MAT34F, or MAT34D with doubleMatrices), skinMatrixCount of
// them: kinds 1 and 2 reach them through the list's bone list (a slot outside it, or a missing
// matrix, counts as the identity), kind 3 directly (a matrix number outside them is left out).
// positions: the records to pose (null: the list's own). Rigid lists and lists without a copy
// are left alone.
void Model_D3D9_SkinSoftwareVertices(MODELBASE_TRIANGLE_LIST* list, void* const* skinMatrices, int skinMatrixCount,
                                     int doubleMatrices, const void* positions);

// What the software toon lighting reads: the material kind and the mesh's colour sources, the
// lights in device slot order with the vertex-shader constants last sent to the device (256
// registers: 1 ambient, 11 material diffuse, 12 material specular, 13.x power, per light i
// 16 + 7i diffuse, 17 + 7i specular, 18 + 7i ambient products, 19 + 7i .z .w and 20 + 7i .x the
// attenuation constants) and the float view matrix.
struct MODEL_D3D9_TOON_LIGHTING {
    int MaterialType;  // 1 or 2
    int SphereMap;     // the material has a sphere map texture
    int UseVertexDiffuse, UseVertexSpecular;
    int LightCount;
    const LIGHT_PARAM* Lights;
    const float (*Constants)[4];
    const MAT4F* View;
};
// The inputs above from the device's constant copy, the light cache, the graphics core's active
// light count and view matrix, and the list's mesh and material.
void Model_D3D9_GetToonLighting(MODEL_D3D9_TOON_LIGHTING* out, const MODELBASE_TRIANGLE_LIST* list);
// Lights the copy's vertices for a toon material: vertex colours and the ramp coordinates of the
// two extra sets (set A the diffuse brightness, set B the specular brightness or the sphere-map
// coordinate). scale: renormalise the normals; world: the transform of a rigid list's copy (null:
// the copy is already in world space).
void Model_D3D9_ShadeToonVertices(MODELBASE_TRIANGLE_LIST* list, uint8_t scale, const MAT4F* world);
void Model_D3D9_ShadeToonVerticesWith(const MODEL_D3D9_TOON_LIGHTING* lighting, MODELBASE_TRIANGLE_LIST* list,
                                      uint8_t scale, const MAT4F* world);
// Each channel over the largest one; (1, 1, 1) for black and for greys.
void Model_D3D9_RgbToMaxBrightnessRgbF(float r, float g, float b, float* outR, float* outG, float* outB);

// ---- Material, blend and texture state of a mesh -------------------------------------------------
// Every header entry "leave" (-1), no stages, every stage without texture and DISABLE: the state
// of a texture-set record before a mesh's set-ups fill it.
void Model_D3D9_ClearTextureSet(D3D9_TEXTURE_SET* set);
// The texture factor of a blend parameter at an opacity: white with alpha parameter x opacity,
// clamped to 0-255.
uint32_t Model_D3D9_GetTextureFactor(int blendParam, float opacity);
// Material, culling, specular, vertex-colour sources and lighting of the mesh; the header of the
// record (alpha test, texture factor, blend by mode, the diffuse layer count); the mesh's terms
// added to the four shader indexes. false (nothing set) for an invisible mesh.
bool Model_D3D9_SetupMaterialState(int* vertexIndex, int* pixelIndex, int* vertexAltIndex, int* pixelAltIndex,
                                   D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, int* specularOut);
// The mesh's textures and samplers into the record: the shader form (stages 0-11, the texture
// coordinate transform and outline constants, shadow maps, user textures) or the fixed-function
// stage program (ramps on the coordinate sets after the mesh's own, opacity stage, DISABLE).
void Model_D3D9_FillMeshTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, int shaderForm,
                                 int specular);
// The fill, then the record applied to the device.
void Model_D3D9_SetupMeshTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, int shaderForm,
                                  int specular);
// The outline pass: outline colour as material, width constant, clockwise culling, the header's
// blend (never premultiplied), no specular, no lighting (the lighting setter's result).
int Model_D3D9_SetupOutlineMaterial(D3D9_TEXTURE_SET* set, MODEL_MESH* mesh, float width);
void Model_D3D9_FillOutlineTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh,
                                    int shaderForm);
void Model_D3D9_SetupOutlineTextures(MODELBASE_HANDLE_DATA* base, D3D9_TEXTURE_SET* set, MODEL_MESH* mesh,
                                     int shaderForm);

}  // namespace ViRez
