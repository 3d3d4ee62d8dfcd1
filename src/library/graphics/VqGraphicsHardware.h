// The graphics-API selector and the dispatchers that route every device operation to the chosen
// back end (Direct3D 9, Direct3D 11) or answer for the software path; the back ends' operations.
#pragma once

#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"
#include "math/VqMath.h"

namespace ViRez {

// The records the operations pass; defined by the modules that own them.
struct GRAPH_ORIGINAL;
struct GRAPH_HANDLE_DATA;
struct SHADOWMAP_HANDLE_DATA;
struct SHADER_HANDLE_DATA;
struct BUFFER_HANDLE_DATA;
struct CONSTANT_BUFFER_HANDLE_DATA;
struct MOVIE_HANDLE_DATA;
struct VERTEX2D;
struct LIGHT_PARAM;
struct GRAPH_FILTER_CONTEXT;
struct GRAPH_FILTER_PARAMS;

// 0 software, 1 Direct3D 9, 2 Direct3D 11. Written only by Graphics_Hardware_Device_Initialize
// (before each attempt, so that a back end's own calls during its set-up reach it); kept after
// Graphics_Terminate.
enum GRAPHICS_API_KIND { GRAPHICS_API_NONE = 0, GRAPHICS_API_D3D9 = 1, GRAPHICS_API_D3D11 = 2 };
extern int g_GraphicsApi;

// Direct3D 11 (unless ruled out), then Direct3D 9, then the software path with its DirectDraw
// object (the vertical-blank clock); 0 or -1.
int Graphics_Hardware_Device_Initialize();
// The software path's device: the DirectDraw object, the full-screen display mode when not in a
// window, and the measured vertical-blank period; 0, or -1 with the object released.
int Graphics_Software_Device_Setup();
// The back end's start-up state: -1 when it fails, else 0 (0 without API).
int Graphics_Hardware_Device_ApplyStartupState();
// -1 without API.
int Graphics_Hardware_Device_IsCreated();
int Graphics_Hardware_Device_CheckLost();  // -2 without API or on Direct3D 11
// Frees the monitor table on every path.
int Graphics_Hardware_Device_Terminate();
int Graphics_Hardware_Device_SetDialogBoxMode(int flag);
int Graphics_Hardware_ReleaseIdlePools();  // -1 without API, 1 on Direct3D 11
int Graphics_Hardware_Pools_Release();
int Graphics_Hardware_GetShaderModelVersion();
// Null without API.
const PIXEL_FORMAT* Graphics_Hardware_GetScreenColorFormat();
int Graphics_Hardware_MovieFrame_Transfer(MOVIE_HANDLE_DATA* movie, GRAPH_HANDLE_DATA* graph);
int Graphics_Hardware_VertexBatch_Flush(int fromLoadingThread);
int Graphics_Hardware_DepthTarget_Check(int graph, GRAPH_HANDLE_DATA* record);
int Graphics_Hardware_SetWorldMatrix(const MAT4F* matrix);
int Graphics_Hardware_SetTextureTransform(int enable, const MAT4F* matrix, int stage);
int Graphics_Hardware_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* buffer);
int Graphics_Hardware_VertexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count);
int Graphics_Hardware_IndexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count);
// Nothing to do on Direct3D 11, whose shaders read the shadow-map slots from the constants.
int Graphics_Hardware_ShadowMap_SlotChanged(int slot);
// Re-sends DRAW_STATE's fog switch when the back end's cache differs (Graphics_Hardware_Fog_Reapply);
// 0.
int Graphics_ReapplyFogEnable();
// The vertex diffuse word the back ends form from the draw state: (A << 24) | (R << 16) | (G << 8)
// | B with A the blend parameter (255 for blend mode 0 unless the settings make the parameter the
// vertex alpha); bgra 0 exchanges R and B.
uint32_t Graphics_GetDrawDiffuseColor(int bgra);

#define VQ_HARDWARE_OP(type, name, params, args, none) type Graphics_Hardware_##name params;
#define VQ_HARDWARE_OP_AS(type, name, target, params, args, none) type Graphics_Hardware_##name params;
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP_AS
#undef VQ_HARDWARE_OP

// ---- The back ends ---------------------------------------------------------------------------
#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D9_##name params;                  \
    type Graphics_D3D11_##name params;
#define VQ_HARDWARE_OP_AS(type, name, target, params, args, none) \
    type Graphics_D3D9_##target params;                           \
    type Graphics_D3D11_##target params;
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP_AS
#undef VQ_HARDWARE_OP
#define VQ_D3D11_OP(type, name, params) type name params;
#define VQ_D3D9_OP(type, name, params) type name params;
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
