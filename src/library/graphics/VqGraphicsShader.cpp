// Shader, shader-constant-buffer, vertex/index-buffer and shadow-map handles: callbacks, shaders
// from compiled code (now or through the loader), selection of shaders and shader textures,
// buffer contents with their system copy, the shadow map's light basis and projection refit.
#include "graphics/VqGraphicsShader.h"

#include <algorithm>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqMask.h"
#include "graphics/filter/VqGraphFilter.h"
#include "memory/VqMemory.h"
#include "system/VqSystemWin.h"

namespace ViRez {

namespace {

template <class Record> void PointAtStorage(HANDLE_HEADER* header)
{
    auto* record = reinterpret_cast<Record*>(header);
    record->Data = record->Storage;
}

VEC3F Cross(const VEC3F& a, const VEC3F& b)
{
    return VEC3F{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float LengthSquared(const VEC3F& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

void ToDouble(MAT4D* out, const MAT4F& in)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = in.m[r][c];
}

// Fits the shadow projection around the map's volume seen along the light and makes it the
// library's view and projection (mode 2).
void RefitShadowMap(SHADOWMAP_HANDLE_DATA* map)
{
    const VEC3F* box = map->Box[map->CallerBox != 0 ? 0 : 1];
    VEC3F lo{1e8f, 1e8f, 1e8f}, hi{-1e8f, -1e8f, -1e8f};
    for (int i = 0; i < 8; ++i) {
        VEC3F p;
        Math_Vec3TransformDirF(&p, &box[i], &map->LightRotation);
        lo = VEC3F{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = VEC3F{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    map->View.m[3][0] = -(hi.x + lo.x) / 2.0f;
    map->View.m[3][1] = -(hi.y + lo.y) / 2.0f;
    map->View.m[3][2] = -lo.z;
    // A flat volume keeps the previous scale of that axis rather than dividing by zero.
    if (hi.x > lo.x) map->Projection.m[0][0] = 2.0f / (hi.x - lo.x);
    if (hi.y > lo.y) map->Projection.m[1][1] = 2.0f / (hi.y - lo.y);
    if (hi.z > lo.z) map->Projection.m[2][2] = 1.0f / (hi.z - lo.z);
    Math_MatrixMultiplyF(&map->ViewProjection, &map->View, &map->Projection);
    Graphics_FlushPendingDraws();
    MAT4D view, projection;
    ToDouble(&view, map->View);
    ToDouble(&projection, map->Projection);
    Graphics_SetViewMatrix(&view);
    Graphics_SetProjectionMatrixUser(&projection);
}

void ApplyLightDirection(SHADOWMAP_HANDLE_DATA* map, VEC3F direction)
{
    const VEC3F d = Math_Vec3NormalizeF(direction);
    VEC3F side = Cross(VEC3F{0.0f, 1.0f, 0.0f}, d);
    if (LengthSquared(side) <= 1e-7f) side = Cross(VEC3F{1.0f, 0.0f, 0.0f}, d);
    const VEC3F up = Cross(d, side);
    const VEC3F axes[3] = {Math_Vec3NormalizeF(side), Math_Vec3NormalizeF(up), d};
    for (MAT4F* m : {&map->LightRotation, &map->View}) {
        for (int c = 0; c < 3; ++c) {
            m->m[0][c] = axes[c].x;
            m->m[1][c] = axes[c].y;
            m->m[2][c] = axes[c].z;
        }
    }
    map->LightDirection = direction;
    if (map->Drawing != 0) RefitShadowMap(map);
}

BUFFER_HANDLE_DATA* BufferRecord(int handle, int type)
{
    if (g_HandleTypeManagers[type].Initialised == 0) return nullptr;
    return reinterpret_cast<BUFFER_HANDLE_DATA*>(Handle_GetTypedData(handle, type, 1));
}

int SetBufferContents(int type, int first, const void* data, int count, int handle)
{
    BUFFER_HANDLE_DATA* buffer = BufferRecord(handle, type);
    // The range is checked in 64 bits, for every count, 0 included: a first element past the end is
    // refused however few elements follow it.
    if (buffer == nullptr || first < 0 || static_cast<long long>(first) + count > buffer->ElementCount) return -1;
    // Mend: a negative count would pass the range check and reach the device write and the copy as
    // a huge size; elements to write from no data, or of a negative size, would be read from
    // nowhere.
    if (count < 0 || (count > 0 && data == nullptr) || buffer->ElementSize < 0) return -1;
    const int result = type == HANDLE_TYPE_VERTEX_BUFFER
                           ? Graphics_Hardware_VertexBuffer_SetData(buffer, first, data, count)
                           : Graphics_Hardware_IndexBuffer_SetData(buffer, first, data, count);
    if (result < 0) return -1;
    if (buffer->SystemCopy != nullptr && count > 0) {
        const size_t size = static_cast<size_t>(buffer->ElementSize);
        std::memcpy(static_cast<uint8_t*>(buffer->SystemCopy) + static_cast<size_t>(first) * size, data,
                    static_cast<size_t>(count) * size);
    }
    return 0;
}

// Mend: the code of a creation refused before it reaches the back end is freed when the caller
// handed it over to be freed: only the back end's attempt frees it otherwise, and a refused block
// would be lost for good.
void FreeRefusedCode(const void* code, int freeCode)
{
    if (freeCode != 0 && code != nullptr) VQ_FREE(const_cast<void*>(code));
}

}  // namespace

// ---- Callbacks ----------------------------------------------------------------------------------

int Graphics_OnShaderCreate(HANDLE_HEADER* record)
{
    PointAtStorage<SHADER_HANDLE_DATA>(record);
    return 0;
}

int Graphics_OnShaderDelete(HANDLE_HEADER* record)
{
    auto* shader = reinterpret_cast<SHADER_HANDLE_DATA*>(record);
    DRAW_STATE& d = g_DrawState;
    if (d.VertexShader == record->Handle) d.VertexShader = 0;
    if (d.PixelShader == record->Handle) d.PixelShader = 0;
    if (shader->Code != nullptr) VQ_FREE(shader->Code);
    shader->Code = nullptr;
    Graphics_Hardware_Shader_Release(shader);
    return 0;
}

int Graphics_OnShaderConstantBufferCreate(HANDLE_HEADER* record)
{
    PointAtStorage<CONSTANT_BUFFER_HANDLE_DATA>(record);
    return 0;
}

int Graphics_OnShaderConstantBufferDelete(HANDLE_HEADER* record)
{
    Graphics_Hardware_ShaderConstantBuffer_Release(reinterpret_cast<CONSTANT_BUFFER_HANDLE_DATA*>(record));
    return 0;
}

int Graphics_OnBufferCreate(HANDLE_HEADER* record)
{
    PointAtStorage<BUFFER_HANDLE_DATA>(record);
    return 0;
}

int Graphics_OnShadowMapCreate(HANDLE_HEADER* record)
{
    auto* map = reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(record);
    map->Data = map->Storage;
    map->Width = -1;
    map->Height = -1;
    map->DepthBias = 0.002f;
    map->DepthBias2 = 0.0007f;
    map->BlurParam = 0;
    map->LightRotation.m[3][3] = 1.0f;
    map->Projection.m[3][3] = 1.0f;
    // The view's too: the light rotation fills only its upper 3 x 3 and the refit its translation,
    // and a view whose m33 stayed 0 would give every point w = 0 in the view x projection.
    map->View.m[3][3] = 1.0f;
    Math_MatrixMultiplyF(&map->ViewProjection, &map->View, &map->Projection);
    ApplyLightDirection(map, VEC3F{0.0f, -1.0f, 0.0f});
    return 0;
}

int Graphics_OnShadowMapDelete(HANDLE_HEADER* record)
{
    auto* map = reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(record);
    DRAW_STATE& d = g_DrawState;
    for (int slot = 0; slot < 3; ++slot) {
        if (d.ShadowMapSlots[slot] != record->Handle) continue;
        d.ShadowMapSlots[slot] = 0;
        if (d.ShadowMapSlotCount > 0) --d.ShadowMapSlotCount;
        Graphics_Hardware_ShadowMap_SlotChanged(slot);
        Graphics_Hardware_ShadowMap_UpdateShaderConstants();
        Graphics_Hardware_ShadowMap_UpdateParamConstants();
    }
    if (map->Drawing != 0) Graphics_EndShadowMapDraw();
    Graphics_Hardware_ShadowMap_Release(map);
    if (map->LostFlag != nullptr) *map->LostFlag = 1;
    return 0;
}

// ---- Shaders ------------------------------------------------------------------------------------

int CreateShaderFromCode(int kind, const void* code, int size, int freeCode, int asyncFlag, void* asyncContext)
{
    if (Graphics_Hardware_Device_IsCreated() == 0 || g_GraphicsSettings.ProgrammableShaders == 0 ||
        g_GraphicsSettings.Initialised == 0) {
        FreeRefusedCode(code, freeCode);
        return -1;
    }
    // Mend: no code, or a negative size, would have the back end copy its code from nowhere or as
    // a huge block. An empty block (size 0) is the back end's to refuse, as any code it cannot make.
    if (code == nullptr || size < 0) {
        FreeRefusedCode(code, freeCode);
        return -1;
    }
    // Mend: a context says that a loading worker runs the creation, so that the back end has its
    // device calls made on the main thread. Given on the main thread itself, the back end would
    // ask the main thread for them from the main thread, a call from no loading worker, for which
    // the loader ends the program (and which could only wait for itself). It is refused.
    if (asyncContext != nullptr && ASyncLoad_IsMainThread() != 0) {
        FreeRefusedCode(code, freeCode);
        return -1;
    }
    const int shader = Handle_Create(HANDLE_TYPE_SHADER, asyncContext != nullptr ? 1 : 0, -1);
    if (shader == -1) {
        FreeRefusedCode(code, freeCode);
        return -1;
    }
    // The kind is the graphics core's to record; the back end fills in the rest.
    reinterpret_cast<SHADER_HANDLE_DATA*>(Handle_GetData(shader))->Kind =
        kind != 0 ? SHADER_KIND_VERTEX : SHADER_KIND_PIXEL;
    if (asyncFlag != 0 && asyncContext == nullptr) {
        int length = 0;
        auto pack = [&](uint8_t* payload) {
            length = 0;
            ASyncLoad_PackInt(payload, &length, shader);
            ASyncLoad_PackInt(payload, &length, kind);
            ASyncLoad_PackPointer(payload, &length, code);
            ASyncLoad_PackInt(payload, &length, size);
            ASyncLoad_PackInt(payload, &length, freeCode);
        };
        pack(nullptr);
        ASYNC_REQUEST* request = ASyncLoad_AllocRequest(length);
        if (request != nullptr) {
            request->Callback = &Graphics_CreateShaderAsyncCallback;
            pack(request->Payload);
            if (Handle_QueueAsyncLoad(shader, request) >= 0) return shader;
            ASyncLoad_FreeRequest(request);
        }
        Handle_Delete(shader);
        FreeRefusedCode(code, freeCode);
        return -1;
    }
    const int result =
        Graphics_Hardware_Shader_Create(shader, kind, code, size, freeCode, asyncContext != nullptr ? 1 : 0);
    if (asyncContext != nullptr) Handle_FinishAsyncLoadStep(shader);
    if (result < 0) {
        Handle_Delete(shader);
        return -1;
    }
    return shader;
}

int Graphics_CreatePixelShaderFromCode(const void* code, int size)
{
    return CreateShaderFromCode(SHADER_KIND_PIXEL, code, size, 0, System_GetAsyncLoadFlag(), nullptr);
}

int Graphics_CreateShaderAsyncCallback(ASYNC_REQUEST* request)
{
    int offset = 0;
    const int shader = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int kind = ASyncLoad_UnpackInt(request->Payload, &offset);
    const void* code = ASyncLoad_UnpackPointer(request->Payload, &offset);
    const int size = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int freeCode = ASyncLoad_UnpackInt(request->Payload, &offset);
    const int result = Graphics_Hardware_Shader_Create(shader, kind, code, size, freeCode, 1);
    Handle_FinishAsyncLoadStep(shader);
    if (result < 0) Handle_Delete(shader);
    return 0;
}

SHADER_HANDLE_DATA* Graphics_GetShaderRecord(int handle, int allowPending)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_SHADER].Initialised == 0) return nullptr;
    return reinterpret_cast<SHADER_HANDLE_DATA*>(
        Handle_GetTypedData(handle, HANDLE_TYPE_SHADER, allowPending != 0 ? 0 : 1));
}

SHADER_HANDLE_DATA* Graphics_GetLoadedShaderRecord(int handle, int kind)
{
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(handle, 0);
    return record != nullptr && record->Kind == kind && record->Data != nullptr ? record : nullptr;
}

SHADOWMAP_HANDLE_DATA* Graphics_GetShadowMapRecord(int handle, int allowPending)
{
    if (g_HandleTypeManagers[HANDLE_TYPE_SHADOW_MAP].Initialised == 0) return nullptr;
    return reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(
        Handle_GetTypedData(handle, HANDLE_TYPE_SHADOW_MAP, allowPending != 0 ? 0 : 1));
}

namespace {

int SelectShader(int shader, int kind, int* word)
{
    if (shader < 1) {
        *word = 0;
        return 0;
    }
    const SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
    if (record == nullptr || record->Kind != kind) return -1;
    *word = shader;
    return 0;
}

}  // namespace

int SelectVertexShader(int shader) { return SelectShader(shader, SHADER_KIND_VERTEX, &g_DrawState.VertexShader); }
int SelectPixelShader(int shader) { return SelectShader(shader, SHADER_KIND_PIXEL, &g_DrawState.PixelShader); }

int SelectShaderTexture(int stage, int handle)
{
    // Mend: a negative stage, refused as one above 15 is, would be stored before the stage table.
    if (stage < 0 || stage > 15) return -1;
    if (handle == -1) {
        g_DrawState.ShaderTextures[stage] = 0;
        return 0;
    }
    if (Graphics_GetGraphRecord(handle, 0) == nullptr && Graphics_GetShadowMapRecord(handle, 0) == nullptr) return -1;
    g_DrawState.ShaderTextures[stage] = handle;
    return 0;
}

// ---- Buffers ------------------------------------------------------------------------------------

int SetVertexBufferContents(int first, const void* data, int count, int buffer)
{
    return SetBufferContents(HANDLE_TYPE_VERTEX_BUFFER, first, data, count, buffer);
}

int SetIndexBufferContents(int first, const void* data, int count, int buffer)
{
    return SetBufferContents(HANDLE_TYPE_INDEX_BUFFER, first, data, count, buffer);
}

// ---- Shadow maps --------------------------------------------------------------------------------

int SetShadowMapLightDirection(int shadowMap, VEC3F direction)
{
    SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(shadowMap, 0);
    if (map == nullptr) return -1;
    ApplyLightDirection(map, direction);
    return 0;
}

void Graphics_ShadowMap_SlotParams(int slot, float out[5])
{
    const SHADOWMAP_HANDLE_DATA* map =
        slot >= 0 && slot < 3 ? Graphics_GetShadowMapRecord(g_DrawState.ShadowMapSlots[slot], 0) : nullptr;
    out[0] = map != nullptr ? map->DepthBias : 1.0f;
    out[1] = map != nullptr ? map->DepthBias2 : 0.0f;
    out[2] = out[3] = out[4] = 1.0f;
    if (map == nullptr) return;
    // The first three lights in device-slot order: a light that does not use this slot's map is
    // lit as if it were not there.
    const LIGHT_TABLE& t = g_Lights;
    const int lights = std::min(t.DeviceSlotsUsed, 3);
    for (int j = 0; j < lights; ++j) {
        const int tableSlot = t.DeviceSlotMap[j];
        const LIGHT_RECORD* light = tableSlot >= 0 && tableSlot < LIGHT_MAX ? t.Records[tableSlot] : nullptr;
        if (light != nullptr && light->UseShadowMap[slot] == 0) out[2 + j] = 0.0f;
    }
}

void Graphics_ShadowMap_SlotMatrix(int slot, float out[16])
{
    const SHADOWMAP_HANDLE_DATA* map =
        slot >= 0 && slot < 3 ? Graphics_GetShadowMapRecord(g_DrawState.ShadowMapSlots[slot], 0) : nullptr;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = map != nullptr ? map->ViewProjection.m[j][i] : (j == 3 ? -1.0f : 0.0f);
}

void Graphics_ShadowMap_ChooseFormats(int floatFormat, int bitDepth, int* colorIndex, int* depthIndex)
{
    if (bitDepth == 16) {
        *colorIndex = floatFormat != 0 ? 19 : 18;
        *depthIndex = 0;
    } else {
        *colorIndex = 20;
        *depthIndex = 2;
    }
}

int Graphics_EndShadowMapDraw()
{
    DRAW_STATE& d = g_DrawState;
    if (d.ShadowMapDrawActive == 0) return -1;
    SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(d.ShadowMapDrawn, 1);
    if (map == nullptr || map->Drawing == 0) {
        d.ShadowMapDrawActive = 0;
        return -1;
    }
    map->Drawing = 0;
    d.ShadowMapDrawActive = 0;
    for (int slot = 0; slot < 8; ++slot) BindRenderTarget(slot, map->SavedTargets[slot], map->SavedSurfaces[slot]);
    Mask_EnableScreen(map->SavedMaskSwitch);
    g_Camera = map->SavedCamera;
    Graphics_SetViewMatrix(&map->SavedView);
    SetCameraScreenCenter(map->SavedCamera.CenterX, map->SavedCamera.CenterY);
    d.ProjectionMode = map->SavedProjectionMode;
    d.Near = map->SavedNear;
    d.Far = map->SavedFar;
    d.AspectScale = map->SavedAspectScale;
    d.FieldOfView = map->SavedFieldOfView;
    d.OrthoSize = map->SavedOrthoSize;
    d.SourceProjection = map->SavedSourceProjection;
    Graphics_SetProjectionMatrix(&map->SavedSourceProjection);
    Graphics_Hardware_ShadowMap_SlotChanged(-1);
    if (map->BlurParam > 0) ApplyGraphFilter(d.ShadowMapDrawn, GRAPH_FILTER_GAUSS, 8, map->BlurParam);
    return 0;
}

}  // namespace ViRez
