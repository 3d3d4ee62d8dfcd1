// The test-only model builder and back-end switch (in virez_testsupport, not in the library): makes
// ModelBase and Model records in memory the way a loader would (frames with parents and matrices,
// meshes, materials, textures from image files held in memory, triangle lists of kinds 0-3 with
// bones, shapes, physics records). The library has no loader; its tests and benchmarks reach every
// model behaviour through this builder only.
//
// Geometry is generated: list vertex i uses mesh vertex i mod the mesh's vertex count, position
// (i, 0, 0) with normal (0, 0, 1); index k of a list is k mod its vertex count; blend index j of a
// vertex is (i + j) mod the bone count. Frames start at the identity, visible, opacity 1.
#pragma once

#include "model/VqModel.h"
#include "model/VqModelBackEnd.h"

namespace ViRez {

struct MODEL_BUILD_FRAME {
    int Parent;  // -1 for a root; otherwise an earlier frame (frame 0 is a root)
    float BoxMin[3];
    float BoxMax[3];
    int NoCulling;
    int ShapeCount;
};

struct MODEL_BUILD_MATERIAL {
    float Diffuse[4];
    int BlendMode;
    int BlendParam;
    int DiffuseTexture;  // texture index, -1 for an untextured material
    int NormalLayerCount;
};

struct MODEL_BUILD_TEXTURE {
    const void* ColorImage;  // image files held in memory (copied); either may be null
    int ColorImageSize;
    const void* AlphaImage;
    int AlphaImageSize;
    int Bump;
    float BumpScale;
    int HasAlpha;
};

struct MODEL_BUILD_MESH {
    int Frame;  // meshes are given frame by frame (non-decreasing)
    int Material;
    int TexCoordCount;
    int VertexCount;  // mesh vertices, at least 1
    int UseVertexDiffuse;
    int VertexDiffuseTransparent;
    int LateSemiTransparent;
    int HasShapes;
};

struct MODEL_BUILD_LIST {
    int Mesh;  // lists are given mesh by mesh (non-decreasing)
    int Kind;  // 0-3
    int VertexCount;
    int IndexCount;  // 1-65535
    int OutlineIndexCount;
    int BoneCount;
    int PackCopies;
    int MaxWeightCount;  // kind 3
};

struct MODEL_BUILD_DESC {
    const MODEL_BUILD_FRAME* Frames;
    int FrameCount;
    const MODEL_BUILD_MATERIAL* Materials;
    int MaterialCount;
    const MODEL_BUILD_TEXTURE* Textures;
    int TextureCount;
    const MODEL_BUILD_MESH* Meshes;
    int MeshCount;
    const MODEL_BUILD_LIST* Lists;
    int ListCount;
    int PackDraw;
    int MaterialOrder;
    int RigidBodyCount;
    int JointCount;
    int ShapeCount;
    int AttachCapacity;  // attachment slots of each Model
};

// A new ModelBase handle (reference count 1, the creator's), or -1 with nothing left made: an
// invalid description (a parent outside the earlier frames, an index outside its array, a zero
// size), a texture that does not decode, an unregistered type or exhausted memory. With graphics
// up on a device each texture gets its graph.
int ModelBuilder_CreateModelBase(const MODEL_BUILD_DESC* desc);
// A new Model of the base (which gains a reference), or -1. When the base's buffers are set up,
// the Model's own buffers are set up too, as a loader would.
int ModelBuilder_CreateModel(int base);
// Marks the whole Model changed (every change bit, bit 0 included), or one frame's own bit.
void ModelBuilder_MarkModelChanged(MODEL_HANDLE_DATA* model);
void ModelBuilder_MarkFrameChanged(MODEL_FRAME* frame);

// Replaces the back-end table of one API (1 Direct3D 9, 2 Direct3D 11; null restores the
// library's own) and returns the previous one, or null for another API: how tests and benchmarks
// put a counting back end in place of a device.
const MODEL_BACKEND_OPS* Model_SetBackEnd(int api, const MODEL_BACKEND_OPS* ops);

}  // namespace ViRez
