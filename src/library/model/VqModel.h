// Models: the model-base (13) and model (14) handle types, the module's state, its start and end,
// the held-back model draw with its mesh sorting, model textures and their restore after device
// loss, the delete callbacks with the physics teardown, and the device vertex buffers.
//
// The library has no model loader: no operation of its own creates a ModelBase or a Model, so the
// loops over live handles find none in a game. The records are in VqModelRecords.h; the back ends'
// halves are reached through VqModelBackEnd.h.
#pragma once

#include <cstdint>

#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"
#include "model/VqModelRecords.h"

namespace ViRez {

enum MODEL_HANDLE_TYPE {
    HANDLE_TYPE_MODEL_BASE = 13,
    HANDLE_TYPE_MODEL = 14,
};
constexpr int MODEL_MAX_HANDLES = 32768;
constexpr int MODEL_SINE_TABLE_SIZE = 65536;

// A pending entry of the state update's walk.
struct MODEL_WALK_ENTRY {
    MODEL_FRAME* Frame;
    int FollowSiblings;
};

struct MODEL_MODULE_STATE {
    uint8_t Initialised;
    float SineTable[MODEL_SINE_TABLE_SIZE];  // entry i: sine of i x 2pi / 65536
    MODEL_HANDLE_DATA* PendingModel;         // the held-back draw, or null
    MODEL_MESH** DrawLists;                  // opaque, semi-transparent, late semi-transparent
    int DrawListCapacity;                    // meshes per list; grows, never shrinks
    MODEL_WALK_ENTRY* WalkStack;             // the state update's stack; grows with the frame count
    int WalkStackCapacity;
    int WhiteTexture;  // built-in textures, -1 while not made
    int BlackTexture;
    int ToonRampTexture;
    int GreyRampTexture;
    int SemiTransparentDrawMode;  // 0 all lists, 1 semi-transparent only, 2 opaque only
    int UserShaderMode;
    int WorldIsIdentity;  // Direct3D 9 mesh draw: the device world holds the identity
};

extern MODEL_MODULE_STATE g_ModelState;

// ---- Module (VqModel.cpp) -----------------------------------------------------------------------
// Registers both types and fills the sine table, on the hardware path only; always 0.
int Model_Initialize();
// Deletes Models, then bases, frees the draw lists, ends the back end, unregisters; 0.
int Model_Terminate();
// Handle_DeleteAll of type 14 (13); -1 when the type is not registered.
int Model_DeleteAllModels();
int Model_DeleteAllModelBases();
// After a device rebuild: sets every ModelBase up again; -1 when type 13 is not registered.
int Model_SetupAllVertexBuffers(int asyncFlag);
// Before a device destroy: flushes, then releases every ModelBase and every Model; 0.
int Model_ReleaseAllVertexBuffers();
// The ModelBase (Model) record of a valid handle, or null; loading handles refused with
// refuseLoading.
MODELBASE_HANDLE_DATA* Model_GetModelBaseRecord(int handle, int refuseLoading);
MODEL_HANDLE_DATA* Model_GetModelRecord(int handle, int refuseLoading);

// ---- Held-back draw and sorting (VqModelDraw.cpp) ------------------------------------------------
// 1 while a Model's draw is held back; the graphics core flushes it before every state change.
int Model_IsDrawPending();
// 0 when nothing is held; else clears the pending model first and returns its draw's result.
int Model_FlushPendingDraw();
// Draws one live Model through the back end: 0, or -1 when the module is not initialised or the
// draw lists cannot be grown (nothing drawn).
int Model_DrawModelMeshes(MODEL_HANDLE_DATA* model);
// Brings a changed frame subtree's draw state up to date, or only the mesh when its frame is
// unchanged; a null frame means the mesh's frame.
void Model_UpdateDrawState(MODEL_FRAME* frame, MODEL_MESH* mesh);
// 1 semi-transparent, 0 opaque; -1 uninitialised, bad or loading handle, index outside the meshes.
int Model_GetMeshSemiTransparent(int model, int meshIndex);
void Model_ClearChangeFlags(const MODEL_CHANGE_CHECK* check, uint32_t* word);
// out = a followed by b (a first); out must be a third matrix.
MAT34D* Model_MultiplyMat34D(MAT34D* out, const MAT34D* a, const MAT34D* b);

// ---- Textures (VqModelTexture.cpp) ---------------------------------------------------------------
// Decodes the colour and/or alpha image held in memory (at least one given) into rasters that the
// caller releases with BaseImage_Release: bump turns the colour into a normal map, sizes become
// powers of two (within half the maximum texture size), flip turns them upside down, and colour
// and alpha end at one size. 0, or -1 after a log line with nothing left allocated.
int ModelCreateTextureColorBaseImage(RASTER_IMAGE* color, RASTER_IMAGE* alpha, const void* colorImage, int colorSize,
                                     const void* alphaImage, int alphaSize, int bump, float bumpScale, int flip);
// Makes the white and black built-in textures (results ignored).
void Model_CreateDefaultTextures();
// -1: the toon ramp, -2: the grey ramp, each made on first use; other codes -1.
int Model_GetDefaultToonTexture(int code);
int Model_CreateGreyRampTexture();
// Refills the graph with the grey ramp; the handle, or -1 when the image could not be made.
int Model_ReloadGreyRampTexture(int graph);
// After a device rebuild: refills built-in and model textures; -1 when type 13 is not registered.
int Model_RestoreAllTextures();
// The embedded TGA images of the white, black and toon ramp textures.
const uint8_t* Model_GetBuiltInTextureImage(int index, int* size);

// ---- Deletion and physics (VqModelDelete.cpp, VqModelPhysics.cpp) ------------------------------
// 1 keeps the base (references remain), 0 released.
int Model_OnModelBaseDelete(HANDLE_HEADER* record);
int Model_OnModelDelete(HANDLE_HEADER* record);  // 0
// 0; -1 uninitialised, bad or loading handle, slot outside 0 .. capacity - 1.
int Model_ReleaseAttachSlot(int model, int slot);
// 0; -1 bad or loading handle, frame index outside -1 .. frame count - 1.
int Model_ReleaseAuxiliaryBlock(int model, int frameIndex);
int Model_Physics_ReleaseModel(MODEL_HANDLE_DATA* model);  // 0
// -1 when the world has no dynamics world, else 0 with everything deleted and cleared.
int Model_Physics_ReleaseWorld(MODEL_PHYSICS_WORLD* world);

// ---- Vertex buffers (VqModelVertexBuffer.cpp): dispatchers on GRAPHICS_API -------------------------
// Any API but Direct3D 9 and 11 does nothing and gives 0.
int Model_SetupModelBaseVertexBuffer(int base, int value, int asyncFlag);
int Model_SetupModelVertexBuffer(int model, int asyncFlag);
int Model_ReleaseModelBaseVertexBuffer(int base);
int Model_ReleaseModelVertexBuffer(int model);
int Model_TerminateModelBaseBackEnd(MODELBASE_HANDLE_DATA* base);
int Model_TerminateTriangleListBackEnd(MODELBASE_TRIANGLE_LIST* list);
int Model_TerminateBackEnd();
// The draw's back-end steps; their results are not used.
int Model_RefreshShapeVertices(int model);
int Model_BeginRender(MODEL_HANDLE_DATA* model);
int Model_RenderMesh(MODEL_MESH* mesh, int triangleList);
int Model_EndRender();

}  // namespace ViRez
