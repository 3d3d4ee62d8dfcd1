// Shader, shader-constant-buffer, vertex- and index-buffer and shadow-map handles: their records,
// init and delete callbacks, shaders made from compiled code, the shader and shader-texture
// selection for later draws, buffer contents, and the shadow map's light basis and projection.
#pragma once

#include <cstdint>

#include "graphics/VqGraphicsDrawState.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"
#include "math/VqMath.h"

namespace ViRez {

// Bytes of the back end's inline area at the end of each record (its device objects); the
// record's Data pointer points at it after the init callback.
constexpr int GRAPHICS_OBJECT_BACKEND_AREA_SIZE = 64;

// A back end's objects in a record's inline area (checked to fit when the accessor is made).
template <typename Objects, typename Record> Objects* Graphics_BackEndArea(Record* record)
{
    static_assert(sizeof(Objects) <= GRAPHICS_OBJECT_BACKEND_AREA_SIZE, "back-end area too small");
    return static_cast<Objects*>(record->Data);
}

// The formats a shadow map was made with: both back ends keep them after their device objects.
struct SHADOWMAP_FORMAT_CHOICE {
    int ColorFormatIndex;  // written at creation
    int DepthFormatIndex;
    int FloatFormat;  // the shadow map asks for a float format
    int BitDepth;     // 16 or other
};

// Shader kinds.
enum SHADER_KIND { SHADER_KIND_PIXEL = 0, SHADER_KIND_VERTEX = 1 };

struct SHADER_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Kind;    // SHADER_KIND
    void* Code;  // the back end's copy of the compiled code, freed on delete
    void* Data;  // -> Storage
    alignas(void*) uint8_t Storage[GRAPHICS_OBJECT_BACKEND_AREA_SIZE];  // shader object, code size ...
};

struct CONSTANT_BUFFER_HANDLE_DATA {
    HANDLE_HEADER Header;
    void* Data;  // -> Storage
    alignas(void*) uint8_t Storage[GRAPHICS_OBJECT_BACKEND_AREA_SIZE];
};

// A VertexBuffer or IndexBuffer record.
struct BUFFER_HANDLE_DATA {
    HANDLE_HEADER Header;
    int Format;        // vertex format or index size word
    int ElementSize;   // bytes
    int ElementCount;  //
    void* SystemCopy;  // ElementSize x ElementCount bytes mirroring the device buffer, or null
    void* Data;        // -> Storage
    alignas(void*) uint8_t Storage[GRAPHICS_OBJECT_BACKEND_AREA_SIZE];
};

struct SHADOWMAP_HANDLE_DATA {
    HANDLE_HEADER Header;
    int* LostFlag;             // receives 1 when the handle is deleted
    VEC3F Box[2][8];           // the volume to cover: [0] the caller's box, [1] the default one
    int CallerBox;             // 1: Box[0] is used
    int Width, Height;         // -1 x -1 until set up
    int Drawing;               // drawing into the map is active
    MAT4F View;                //
    MAT4F Projection;          //
    MAT4F ViewProjection;      //
    float DepthBias;           // 0.002
    int BlurParam;             // 0: no blur
    float DepthBias2;          // 0.0007
    int SavedTargets[8];       // the render-target slots when drawing began
    int SavedSurfaces[8];      //
    int SavedMaskSwitch;       //
    VEC3F LightDirection;      // as given
    MAT4F LightRotation;       // m33 = 1
    CAMERA_STATE SavedCamera;  // camera record and screen centre
    MAT4D SavedView;
    int SavedProjectionMode;
    double SavedNear, SavedFar, SavedAspectScale, SavedFieldOfView, SavedOrthoSize;
    MAT4D SavedSourceProjection;
    void* Data;  // -> Storage
    alignas(void*) uint8_t Storage[GRAPHICS_OBJECT_BACKEND_AREA_SIZE];
};

// ---- Handle callbacks ----------------------------------------------------------------------------
int Graphics_OnShaderCreate(HANDLE_HEADER* record);
int Graphics_OnShaderDelete(HANDLE_HEADER* record);
int Graphics_OnShaderConstantBufferCreate(HANDLE_HEADER* record);
int Graphics_OnShaderConstantBufferDelete(HANDLE_HEADER* record);
int Graphics_OnBufferCreate(HANDLE_HEADER* record);
// Graphics_OnBufferDelete is declared with the graph callbacks (VqGraphicsGraph.h).
int Graphics_OnShadowMapCreate(HANDLE_HEADER* record);
int Graphics_OnShadowMapDelete(HANDLE_HEADER* record);

// ---- Shaders -------------------------------------------------------------------------------------
// kind: SHADER_KIND; freeCode: the block (library allocator) is freed by the back end after the
// attempt, or here when the call is refused. asyncFlag without a context queues the creation (the
// caller's code must stay valid until it ran). asyncContext: given by a loading worker that runs
// the creation (the back end's device calls then run on the main thread); refused on the main
// thread. A Shader handle or -1.
int CreateShaderFromCode(int kind, const void* code, int size, int freeCode, int asyncFlag, void* asyncContext);
int Graphics_CreatePixelShaderFromCode(const void* code, int size);
int Graphics_CreateShaderAsyncCallback(ASYNC_REQUEST* request);
// The record or null; allowPending 0 refuses a handle still being loaded.
SHADER_HANDLE_DATA* Graphics_GetShaderRecord(int handle, int allowPending);
// The record of a valid, loaded Shader handle of the kind (SHADER_KIND) whose back end made its
// objects, or null.
SHADER_HANDLE_DATA* Graphics_GetLoadedShaderRecord(int handle, int kind);
SHADOWMAP_HANDLE_DATA* Graphics_GetShadowMapRecord(int handle, int allowPending);
int SelectVertexShader(int shader);
int SelectPixelShader(int shader);
int SelectShaderTexture(int stage, int handle);

// ---- Buffers -------------------------------------------------------------------------------------
// first < 0, count < 0 or first + count past the element count: -1 before anything is written;
// count 0 within the range goes to the back end like any other (and copies nothing): 0.
int SetVertexBufferContents(int first, const void* data, int count, int buffer);
int SetIndexBufferContents(int first, const void* data, int count, int buffer);

// ---- Shadow maps ---------------------------------------------------------------------------------
int SetShadowMapLightDirection(int shadowMap, VEC3F direction);
// What both device back ends send for shadow-map slot `slot` (0-2) of the draw state: its five
// parameters (bias 1, bias 2, the factors of the first three lights in device-slot order: 1.0, or
// 0.0 for a light whose use-shadow-map word of the slot is 0), 1.0 and 0.0 for the biases of an
// empty slot and all factors 1.0; and its view-projection matrix transposed
// (column i as floats 4i-4i+3), (0, 0, 0, -1) four times for an empty slot.
void Graphics_ShadowMap_SlotParams(int slot, float out[5]);
void Graphics_ShadowMap_SlotMatrix(int slot, float out[16]);
// The colour- and depth-format indices of a shadow map: 16 bits: 19 (float) or 18, depth 0; any
// other depth: 20, depth 2.
void Graphics_ShadowMap_ChooseFormats(int floatFormat, int bitDepth, int* colorIndex, int* depthIndex);
// Ends drawing into the active shadow map: targets, mask switch, camera and projection restored;
// 0, or -1 when none is active.
int Graphics_EndShadowMapDraw();

}  // namespace ViRez
