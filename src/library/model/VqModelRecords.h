// The model records: the shared side of a loaded model (MODELBASE_*), one drawable instance of it
// (MODEL_*), the vertex-buffer blocks that hold a base's geometry on the device, and the physics
// objects a Model owns.
//
// No loader exists in the library: whoever fills these records (the test builder,
// VqModelBuilder.h) keeps them consistent: counts with their arrays, the frame tree links, each
// mesh's frame, each frame's meshes consecutive in the mesh array, each mesh's triangle lists
// consecutive in the list array, change checks pointing into the Model's change flags.
#pragma once

#include <cstdint>

#include "handle/VqHandle.h"
#include "math/VqMath.h"

class btCollisionShape;
class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btOverlapFilterCallback;

namespace ViRez {

struct MODELBASE_HANDLE_DATA;
struct MODELBASE_MESH;
struct MODEL_HANDLE_DATA;
struct MODEL_FRAME;
struct MODEL_MESH;
struct MODEL_AUXILIARY_BLOCK;
struct MODEL_SHAPE_STATE;

// ---- Vertex-buffer blocks ------------------------------------------------------------------------
// Chains: (layout group x 2 + normal-map flag) x 9 + texture set count.
constexpr int MODEL_VERTEX_BUFFER_CHAINS = 54;
constexpr int MODEL_LAYOUT_GROUPS = 3;             // 0 rigid, 1 four weights, 2 eight weights
constexpr int MODEL_MAX_TEXTURE_SETS = 8;          // per vertex
constexpr int MODEL_BLOCK_VERTEX_LIMIT = 0x60000;  // a block takes a list while it stays below
constexpr int MODEL_BLOCK_INDEX_LIMIT = 0xC0000;
constexpr int MODEL_LIST_VERTEX_LIMIT = 65536;           // 16-bit indices relative to a list's first vertex
constexpr int MODEL_LIST_INDEX_ROOM_LIMIT = 0x3FFFFFFF;  // a list's indices, all copies: their bytes fit 32 bits
constexpr int MODEL_BONE_PALETTE = 54;                   // matrices one draw can blend between

// One vertex buffer and one 16-bit index buffer shared by the lists of one vertex format. One
// zero-filled allocation holds the block and, right after it, the back end's device objects.
struct MODEL_VERTEX_BUFFER_BLOCK {
    int32_t VertexCount;  // vertices assigned (all lists, all pack copies)
    int32_t IndexCount;   // indices assigned (both index sets, all pack copies)
    void* VertexData;     // where the set-up writes vertices; valid only during the set-up
    void* IndexData;
    int32_t VertexSize;  // stride of the block's layout
    void* DeviceObjects;
    MODEL_VERTEX_BUFFER_BLOCK* Next;
    MODEL_VERTEX_BUFFER_BLOCK* Prev;
};

// Room for the back ends' device objects behind each block.
constexpr int MODEL_BLOCK_DEVICE_OBJECTS_SIZE = 32;

// Position records of the triangle-list kinds (the record array starts at a multiple of 16).
struct MODEL_POSITION_RIGID {  // kind 0, 32 bytes
    float Position[3];
    float Unused0;
    float Normal[3];
    float Unused1;
};
struct MODEL_POSITION_SKIN4 {  // kind 1, 48 bytes
    float Weights[4];
    float Position[3];
    float Unused;
    float Normal[3];
    uint8_t Indices[4];  // matrix numbers in the list's matrix list
};
struct MODEL_POSITION_SKIN8 {  // kind 2, 64 bytes
    float Weights[8];
    float Normal[3];
    uint8_t Indices0[4];
    float Position[3];
    uint8_t Indices4[4];
};
// Kind 3: PositionSize bytes: position, one float, normal, one float, then (int32 matrix index,
// float weight) pairs ended by index -1 or after MaxWeightCount pairs.
struct MODEL_POSITION_WEIGHT_LIST {
    float Position[3];
    float Unused0;
    float Normal[3];
    float Unused1;
};
struct MODEL_MATRIX_WEIGHT {
    int32_t Matrix;
    float Weight;
};

enum MODEL_LIST_KIND : uint16_t {
    MODEL_LIST_RIGID = 0,
    MODEL_LIST_SKIN4 = 1,
    MODEL_LIST_SKIN8 = 2,
    MODEL_LIST_WEIGHT_LIST = 3,
};

struct MODELBASE_TRIANGLE_LIST {
    MODELBASE_MESH* Mesh;
    uint16_t Kind;
    uint16_t PositionSize;  // kind 3: bytes per position record
    uint16_t VertexSize;    // Direct3D 9: element size of the system-memory vertex copy
    int32_t VertexCount;
    int32_t MaxWeightCount;
    int32_t BoneCount;  // frame matrices the list uses, listed in BoneFrames
    int32_t* BoneFrames;
    int32_t* VertexIndices;  // per list vertex: its vertex in the mesh's Vertices
    int32_t VertexIndicesOwned;
    // Back-end work fields: Direct3D 9 the system-memory vertex copy and the outline positions;
    // Direct3D 11 the flag byte and the CPU vertex copy.
    void* WorkCopy;
    void* WorkOutline;
    uint8_t WorkFlag;
    int32_t Unused0[2];
    void* Positions;  // raised to a multiple of 16 before use
    int32_t PositionsOwned;
    uint16_t IndexCount;
    uint16_t* Indices;  // three per triangle, relative to the list's first vertex
    uint16_t OutlineIndexCount;
    uint16_t* OutlineIndices;
    int32_t PackCopiesPerDraw;
    MODEL_VERTEX_BUFFER_BLOCK* Block;  // null while the list has no block
    int32_t BlockFirstVertex;
    int32_t BlockFirstIndex;
    int32_t BlockFirstOutlineIndex;
    int32_t Unused1;
};

// ---- The shared side ---------------------------------------------------------------------------
struct MODELBASE_NORMAL {
    float Normal[3];
    float Tangent[3];
    float Binormal[3];
};

// The fixed head of a mesh vertex (VertexSize bytes); TexCoordCount pairs (u, v) follow.
struct MODELBASE_MESH_VERTEX {
    int32_t PositionIndex;
    int32_t NormalIndex;  // into the frame's Normals
    uint8_t Diffuse[4];   // blue, green, red, alpha
    uint8_t Specular[4];
    int32_t Unused;
    float TexCoords[1][2];
};
constexpr int MODEL_MESH_VERTEX_HEAD_SIZE = 20;

struct MODELBASE_MATERIAL {
    int NormalLayerCount;  // not 0 when the material has a normal map
    // What each Model's own material starts from.
    float Diffuse[4];
    int DiffuseTexture;  // -1 untextured
    int BlendMode;
    int BlendParam;
    int Type;                // 1 and 2: the two toon types
    int NormalLayerTexture;  // texture index of the normal map
    // The base side of the material as the Direct3D 9 shader indexes read it.
    int SphereMapTexture;  // texture index of the sphere map, negative for none
    int DiffuseLayerCount;
    int SecondDiffuseBlendType;  // blend type of the second diffuse layer
};

struct MODELBASE_FRAME {
    int Parent;       // index of the parent frame, -1 for a root
    float BoxMin[3];  // in the frame's local space
    float BoxMax[3];
    int NoCulling;
    int MeshCount;
    MODELBASE_MESH* Meshes;  // the frame's first mesh; the others follow
    MODELBASE_NORMAL* Normals;
    int NormalsOwned;
    int ShapeCount;     // shapes that deform the frame's meshes
    float* Positions;   // one float3 per position of the frame (a mesh vertex's PositionIndex)
    int SkinBoneCount;  // skin matrices the frame's meshes use
};

struct MODELBASE_MESH {
    MODELBASE_FRAME* Frame;
    MODELBASE_MATERIAL* Material;
    int TriangleListCount;
    MODELBASE_TRIANGLE_LIST* TriangleLists;  // the mesh's first list; the others follow
    uint8_t HasShapes;
    int TexCoordCount;
    int VertexSize;
    uint8_t* Vertices;  // MODELBASE_MESH_VERTEX records, VertexSize bytes apart
    int VerticesOwned;
    int UseVertexDiffuse;
    int VertexDiffuseTransparent;
    uint8_t LateSemiTransparent;
    int UseVertexSpecular;
    uint8_t CullMode;  // 0 none, 1 counter-clockwise faces culled, 2 clockwise faces culled
    int VertexCount;   // records in Vertices
};

struct MODEL_NAME_PAIR {
    int Owned;
    void* Blocks[2];
};

struct MODELBASE_TEXTURE {
    MODEL_NAME_PAIR Names[2];
    void* AlphaImage;  // an image file held in memory, owned
    int AlphaImageSize;
    MODEL_NAME_PAIR ThirdNames;
    void* ColorImage;
    int ColorImageSize;
    int HasAlpha;
    int Bump;  // the colour image is a height map to be turned into a normal map
    float BumpScale;
    int Graph;
    int Invalid;
    int UserGraphSet;
    int UserGraph;
    int UserGraphHasAlpha;
};

// One moved vertex of a shape: its index in the mesh's Vertices and the full-weight deltas.
struct MODELBASE_SHAPE_DELTA {
    int32_t Index;
    float Position[3];
    float Normal[3];
};
struct MODELBASE_SHAPE_MESH {
    MODELBASE_MESH* Mesh;
    int DeltaCount;
    MODELBASE_SHAPE_DELTA* Deltas;
};

struct MODELBASE_SHAPE {
    int Unused[2];
    void* Block;
    int Owned;
    int MeshCount;
    MODELBASE_SHAPE_MESH* Meshes;
};

struct MODELBASE_PAIRED_BLOCK {
    int Owned;
    void* Blocks[2];
};

// A block of the base's chain of owned blocks: the pointer to the next in its third word.
struct MODELBASE_CHAIN_BLOCK {
    void* Unused[2];
    MODELBASE_CHAIN_BLOCK* Next;
};

struct MODELBASE_HANDLE_DATA {
    HANDLE_HEADER Header;
    void* DataBlock;  // holds the base's arrays; freed last
    int ModelCount;
    MODEL_HANDLE_DATA* FirstModel;
    MODEL_HANDLE_DATA* LastModel;
    int PackDraw;       // several copies per draw call; frustum culling off
    int MaterialOrder;  // one list sorted by material index
    int RefCount;       // one per Model, plus the creator's
    int FrameCount;
    MODELBASE_FRAME* Frames;
    int MaterialCount;
    MODELBASE_MATERIAL* Materials;
    int TextureCount;
    MODELBASE_TEXTURE* Textures;
    int TexturesOwned;
    int MeshCount;
    MODELBASE_MESH* Meshes;
    int ShapeCount;
    MODELBASE_SHAPE* Shapes;
    int RigidBodyCount;
    int JointCount;
    int TriangleListCount;
    MODELBASE_TRIANGLE_LIST* TriangleLists;
    void* VertexData;
    void* VertexDataPointers[9];
    int PairedBlockCount;
    MODELBASE_PAIRED_BLOCK* PairedBlocks;
    MODELBASE_CHAIN_BLOCK* BlockChain;
    // Device buffers.
    int VertexBufferBlockCount;
    int VertexBuffersSetUp;
    int ChainBlockCounts[MODEL_VERTEX_BUFFER_CHAINS];
    MODEL_VERTEX_BUFFER_BLOCK* ChainFirstBlocks[MODEL_VERTEX_BUFFER_CHAINS];
    MODEL_VERTEX_BUFFER_BLOCK* ChainLastBlocks[MODEL_VERTEX_BUFFER_CHAINS];
    int VertexBufferSetupValue;  // stored only
    // Pack draw: matrices of one copy in a Model's PackMatrices (skin matrices first), and where
    // the frame matrices start among them.
    int PackMatricesPerCopy;
    int PackFrameMatrixOffset;
};

// ---- The instance side ---------------------------------------------------------------------------
// Visible, colour scale (four colours x R, G, B, A; the first scales the diffuse colour) and
// opacity: a node's own values, and the draw values inherited down the frame tree.
struct MODEL_NODE_STATE {
    uint8_t Visible;
    uint8_t ColorScaleSet;
    float ColorScale[16];
    float Opacity;
};

// A frame or mesh is changed when FirstMask & *ChangeWord is not 0. MaskWords (or FirstMask
// alone when null) are the bits its state update clears.
struct MODEL_CHANGE_CHECK {
    uint32_t* MaskWords;
    int MaskWordCount;
    uint32_t FirstMask;
};

struct MODEL_MATERIAL {
    MODELBASE_MATERIAL* BaseMaterial;
    float Diffuse[4];
    int DiffuseLayerCount;  // 0 = untextured
    int DiffuseTexture;     // texture index of the first diffuse layer
    int BlendMode;
    int BlendParam;
    float Ambient[4];
    float Specular[4];
    float Emissive[4];
    float Power;
    int SecondDiffuseTexture;  // the second diffuse layer (DiffuseLayerCount above 1)
    int SecondLayerBlend;      // its blend type 0-3
    int SpecularLayerCount;
    int SpecularTexture;
    int DiffuseGradTexture;  // texture index, or a negative built-in ramp code
    int SpecularGradTexture;
    int DiffuseGradBlend;   // 2: the diffuse ramp multiplies
    int SpecularGradBlend;  // 1: the specular ramp is added
    int SphereMapTexture;   // below 0: none
    int SphereMapBlend;
    float OutlineColor[4];
    float OutlineWidth;
    float OutlineDotWidth;
    int UseAlphaTest;
    int AlphaFunc;  // compare function 1-8; 5 (greater) counts as no alpha test
    int AlphaRef;   // alpha-test reference 0-255
};

struct MODEL_TEXTURE {
    MODELBASE_TEXTURE* BaseTexture;
    // A texture the Model loaded for itself: each image held in memory after its owned name blocks.
    MODEL_NAME_PAIR AlphaNames;
    void* AlphaImage;
    int AlphaImageSize;
    MODEL_NAME_PAIR ColorNames;
    void* ColorImage;
    int ColorImageSize;
    int HasAlpha;
    int Bump;
    float BumpScale;
    int OwnTextureSet;
    int OwnGraph;  // -1 when none
    int OwnInvalid;
    int UserGraphSet;
    int UserGraph;
    int UserGraphHasAlpha;
    int AddressU, AddressV;  // 1 wrap, 2 mirror, 3 clamp, 4 border
    float ScaleU, ScaleV;
    int Filter;  // 0 nearest, 1 linear, 2 anisotropic
};

// A list's own buffer for one Model (lists of shape meshes); null entries draw from the base's
// block. Direct3D 9 uses the vertex buffer, Direct3D 11 both.
struct MODEL_TRIANGLE_LIST_BUFFER {
    void* Positions;
    void* VertexBuffer;
};

struct MODEL_TRIANGLE_LIST {
    MODEL_MESH* Mesh;
    int Unused0;
    void* ShapePositions;
    MODEL_TRIANGLE_LIST_BUFFER* Buffer;
    int Unused1[2];
};

struct MODEL_FRAME {
    MODEL_HANDLE_DATA* Model;
    MODELBASE_FRAME* BaseFrame;
    MODEL_FRAME* Parent;
    MODEL_FRAME* FirstChild;
    MODEL_FRAME* NextSibling;
    union {
        MAT34F WorldF;
        MAT34D WorldD;  // while the draw state's double-matrix flag is set
    };
    void* Caches[4];
    MODEL_AUXILIARY_BLOCK* Auxiliary;
    MODEL_MESH* Meshes;  // the frame's first mesh in the Model's mesh array
    MODEL_CHANGE_CHECK* ChangeCheck;
    uint32_t* ChangeWord;
    MODEL_NODE_STATE Own;
    MODEL_NODE_STATE Draw;
    uint8_t UpdateFlag;  // cleared by every state update of the frame
    uint8_t ShapeChanged;
    int TextureMatrixSet;
    MAT4F TextureMatrix;             // row-major
    void** SkinMatrixPointers;       // one per skin bone: an entry of the Model's SkinMatrices
    MODEL_SHAPE_STATE* ShapeStates;  // one per shape of the base frame
};

// A shape of a frame and its weight.
struct MODEL_SHAPE_STATE {
    MODELBASE_SHAPE* Shape;
    float Weight;
};

// A vertex of a shape mesh after the shapes: position and normal.
struct MODEL_SHAPE_VERTEX {
    float Position[3];
    float Normal[3];
};

struct MODEL_MESH {
    MODEL_FRAME* Frame;
    MODELBASE_MESH* BaseMesh;
    MODEL_MATERIAL* Material;
    MODEL_CHANGE_CHECK* ChangeCheck;
    uint32_t* ChangeWord;
    MODEL_NODE_STATE Own;
    MODEL_NODE_STATE Draw;  // Draw.ColorScale[3] is the diffuse alpha scale
    uint8_t SemiTransparentKnown;
    uint8_t SemiTransparent;
    MODEL_TRIANGLE_LIST* TriangleLists;
    int BlendMode;                      // -1: the material's
    int BlendParam;                     // -1: the material's
    MODEL_SHAPE_VERTEX* ShapeVertices;  // one per base-mesh vertex, for meshes with shapes
};

struct MODEL_ATTACH_SLOT {
    uint8_t InUse;
    uint8_t ShapesOff;  // non-zero keeps the attachment's shape rates out
    void* Data;
};
struct MODEL_FRAME_ATTACH {
    uint8_t Flag;
    int Value;
    float Blend;              // how much of the attachment applies
    const float* ShapeRates;  // one rate per shape of the frame
};

// An auxiliary block holds a pointer to a page-list head; the head's and each page's fourth
// word is the next page.
struct MODEL_AUXILIARY_PAGE {
    void* Words[3];
    MODEL_AUXILIARY_PAGE* Next;
};
struct MODEL_AUXILIARY_BLOCK {
    MODEL_AUXILIARY_PAGE* Head;
};

struct MODEL_RIGID_BODY {
    btCollisionShape* Shape;  // owned, deleted through its virtual destructor
    void* Words[2];
};
struct MODEL_JOINT {
    void* Words[2];
};

// The Bullet objects of a Model's physics: four world parts, the dynamics world and one further
// object, all owned.
struct MODEL_PHYSICS_WORLD {
    btCollisionConfiguration* CollisionConfiguration;
    btDispatcher* Dispatcher;
    btBroadphaseInterface* Broadphase;
    btConstraintSolver* Solver;
    btDiscreteDynamicsWorld* World;
    btOverlapFilterCallback* FilterCallback;
};

struct MODEL_HANDLE_DATA {
    HANDLE_HEADER Header;
    void* DataBlock;  // freed last
    MODEL_HANDLE_DATA* NextModel;
    MODEL_HANDLE_DATA* PrevModel;
    int BaseHandle;
    MODELBASE_HANDLE_DATA* Base;
    uint32_t* ChangeFlags;  // bit 0 of the first byte: the whole Model changed
    int ChangeFlagsSize;    // bytes
    uint8_t StateByte0;
    MODEL_FRAME* Frames;
    int PackCopyCount;
    MODEL_RIGID_BODY* RigidBodies;
    MODEL_JOINT* Joints;
    MODEL_MESH* Meshes;
    MODEL_TEXTURE* Textures;
    int TexturesOwned;
    void* Caches[4];
    MODEL_AUXILIARY_BLOCK* Auxiliary;
    int AttachCount;
    int AttachCapacity;
    MODEL_ATTACH_SLOT* AttachSlots;
    MODEL_FRAME_ATTACH* FrameAttach;  // frame f, slot s at f x capacity + s
    uint8_t StateByte1;
    MODEL_NODE_STATE State;  // the Model-wide values the root frames inherit
    uint8_t ShapesChanged;
    MODEL_TRIANGLE_LIST* TriangleLists;  // one per base triangle list
    uint8_t BackEndSettings[64];
    MODEL_PHYSICS_WORLD Physics;
    // Draw settings for the whole Model.
    uint8_t PremultipliedAlpha;
    int MeshPassOff;
    int OutlineOff;
    int UserShaderOutlineOff;
    int ZEnable, ZWrite, ZFunc, DepthBias;
    uint8_t Wireframe;
    int MaxAnisotropy;
    uint8_t ShapesOff;
    MAT34F* PackMatrices;  // PackMatricesPerCopy per copy
    // 96-byte entries, one per skin bone: a MAT34D with the draw state's double-matrix flag, else
    // a MAT34F in the first 48 bytes.
    uint8_t* SkinMatrices;
    int SkinMatrixCount;
};

}  // namespace ViRez
