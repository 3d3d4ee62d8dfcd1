// Direct3D 9 user shaders with the constant table read from their code, the shader model, shadow
// maps and their constants, the lighting constants, handle vertex and index buffers, the vertex
// grid, and the forwarders of lights, fog and matrices to the render-state cache.
#include "graphics/d3d9/VqD3D9ShadowMap.h"

#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Turns the library's shader, shadow map, buffer, light and fog requests into Direct3D 9 calls.
// Shader creation replaces the old object only after the new one exists, while shadow map creation
// fills just the empty slots of its record. Releasing a shader or buffer first drops the same
// object from g_D3D9StateCache, then nulls the pointer in the handle. The shadow and lighting
// updates combine slot, light and material values on the CPU and send them as shader constants
// through SetFloats. The setters at the end go straight to the state cache, whose fog flag can be
// brought back in line with g_DrawState.
template <typename T> void ReleaseSlot(T*& slot)
{
    if (slot == nullptr) return;
    D3D9API_Object_Release(slot);
    slot = nullptr;
}

// The count is in registers of four floats, so values has to hold 4 x count floats: a 16-float
// matrix goes with count 4, a single colour with count 1.
void SetFloats(int type, int first, const float* values, int count)
{
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, type, 0, first, values, count, 1);
}

// Serves vertex and index buffers alike by lock, copy and unlock. A missing handle, device buffer
// or device is no error and gives 0; a bad range gives -1 before anything is locked. With 28-byte
// elements, first 10 and count 5 lock 140 bytes at offset 280.
int SetBufferData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count, const char16_t* lockFailed)
{
    if (buffer == nullptr || buffer->Data == nullptr) return 0;
    IDirect3DResource9* device = Graphics_D3D9_BufferSlot(buffer);
    if (device == nullptr || D3D9API_Device_IsCreated() == 0) return 0;
    // Mend: a negative first element, count or element size, elements past the buffer's end, or
    // elements to write from no data would have the lock and the copy reach outside the buffer or
    // read from nowhere.
    if (first < 0 || count < 0 || buffer->ElementSize < 0 || (count > 0 && data == nullptr)) return -1;
    // Widened to 64 bits before multiplying, so that two large int factors cannot wrap and slip
    // under the range check below.
    const int64_t offset = static_cast<int64_t>(first) * buffer->ElementSize;
    const int64_t bytes = static_cast<int64_t>(count) * buffer->ElementSize;
    // The range is checked in elements and then in bytes; the byte limit keeps offset and size
    // within a positive int, so the casts to UINT in the lock lose nothing.
    if (static_cast<int64_t>(first) + count > buffer->ElementCount || offset + bytes > 0x7FFFFFFF) return -1;
    // A count of 0 is locked as any other (a lock of 0 bytes reaches to the buffer's end) and
    // copies nothing.
    void* bits = nullptr;
    if (FAILED(D3D9API_Buffer_Lock(device, static_cast<UINT>(offset), static_cast<UINT>(bytes), &bits, 0)) ||
        bits == nullptr)
        return Log_WriteFormatError(lockFailed);
    if (bytes > 0) std::memcpy(bits, data, static_cast<size_t>(bytes));
    D3D9API_Buffer_Unlock(device);
    return 0;
}

}  // namespace

// ---- User shaders ------------------------------------------------------------------------------------

int Graphics_D3D9_Shader_Create(int shader, int kind, const void* code, int size, int freeCode, int loadingThreadFlag)
{
    // The lambda does the device part: check the stream, copy it, create the object from the copy,
    // then store both in the record. A step that fails returns -1 with the record's old shader
    // still in place, because nothing is stored before creation has succeeded.
    return Graphics_Shader_CreateWith<D3D9_SHADER_HANDLE_OBJECTS>(
        shader, kind, code, size, freeCode, loadingThreadFlag, D3D9API_Device_IsCreated() != 0,
        [&](SHADER_HANDLE_DATA* record, D3D9_SHADER_HANDLE_OBJECTS* o, bool vertex) {
            const char16_t* failed =
                vertex ? u"頂点シェーダーの作成に失敗しました\n" : u"ピクセルシェーダーの作成に失敗しました\n";
            // Mend: the device reads the stream up to its end token and takes no size, so a stream
            // that does not end inside the block (empty code among them) would be read past it; it
            // is never handed over, and fails with the device's line.
            if (Graphics_D3D9_Shader_CodeTokens(code, size) == 0) {
                Log_WriteTextUtf16(failed);
                return -1;
            }
            void* copy = VQ_ALLOC_ZEROED(static_cast<size_t>(size));
            if (copy == nullptr) {
                Log_WriteTextUtf16(u"メモリの確保に失敗しました");
                return -1;
            }
            // Made from the copy: the caller's block need not be aligned to its tokens.
            std::memcpy(copy, code, static_cast<size_t>(size));
            IUnknown* object = nullptr;
            HRESULT created;
            // The two shader interfaces have separate create calls; the result is held as IUnknown
            // so that the failure check and the storage below serve both.
            if (vertex) {
                IDirect3DVertexShader9* vs = nullptr;
                created = D3D9API_Device_CreateVertexShader_AnyThread(static_cast<const DWORD*>(copy), &vs,
                                                                      loadingThreadFlag);
                object = vs;
            } else {
                IDirect3DPixelShader9* ps = nullptr;
                created =
                    D3D9API_Device_CreatePixelShader_AnyThread(static_cast<const DWORD*>(copy), &ps, loadingThreadFlag);
                object = ps;
            }
            // Until Graphics_Shader_Keep has run, the object and the copy belong to this lambda,
            // so a failure has to give both back here.
            if (FAILED(created) || object == nullptr) {
                if (object != nullptr) D3D9API_Object_Release_AnyThread(object, loadingThreadFlag);
                VQ_FREE(copy);
                Log_WriteTextUtf16(failed);
                return -1;
            }
            // A shader made again (after a rebuild) replaces the old object.
            if (o->Shader != nullptr) D3D9API_Object_Release_AnyThread(o->Shader, loadingThreadFlag);
            Graphics_Shader_Keep(record, o, copy, object, size, vertex);
            Graphics_D3D9_Shader_ReadConstantTable(copy, size, &o->ConstantCount, &o->Constants);
            return 0;
        });
}

int Graphics_D3D9_Shader_Release(SHADER_HANDLE_DATA* shader)
{
    if (shader == nullptr || shader->Data == nullptr) return 0;
    D3D9_SHADER_HANDLE_OBJECTS* o = Graphics_D3D9_ShaderObjects(shader);
    // The constant table is only forgotten here, not freed, and this happens even when the device
    // object is already gone.
    o->ConstantCount = 0;
    o->Constants = nullptr;
    if (o->Shader == nullptr) return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    // Both cached shader slots are compared, as the kind is not looked up here. This must come
    // before ReleaseSlot, which nulls o->Shader; afterwards the match could not be found and the
    // cache would keep a pointer to a released object.
    if (static_cast<IUnknown*>(c.VertexShader) == o->Shader) c.VertexShader = nullptr;
    if (static_cast<IUnknown*>(c.PixelShader) == o->Shader) c.PixelShader = nullptr;
    ReleaseSlot(o->Shader);
    return 0;
}

int Graphics_D3D9_GetShaderModelVersion()
{
    // A live device with programmable shaders turned off reports 0 whatever the hardware can do.
    // Before the device exists the setting is not consulted and only the Direct3D object is
    // needed.
    if (D3D9API_Device_IsCreated() != 0 && g_GraphicsSettings.ProgrammableShaders == 0) return 0;
    if (D3D9API_Direct3D_IsCreated() == 0) return 0;
    const GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    const UINT adapter = s.UserDisplaySet != 0 ? static_cast<UINT>(s.UserDisplayIndex) : 0;
    D3DCAPS9 caps{};
    if (FAILED(D3D9API_Direct3D_GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps))) return 0;
    // The low word of a version holds the major number in its high byte and the minor in its low
    // byte, so 3.0 reads as 0x300.
    const DWORD v = caps.VertexShaderVersion & 0xFFFF, p = caps.PixelShaderVersion & 0xFFFF;
    if (v < 0x200 && p < 0x200) return 0;
    // The answer 300 needs both stages at 3.0: vertex 0x300 with pixel 0x200 gives 200.
    return v >= 0x300 && p >= 0x300 ? 300 : 200;
}

// ---- Shadow maps ---------------------------------------------------------------------------------------

int Graphics_D3D9_ShadowMap_Create(SHADOWMAP_HANDLE_DATA* shadowMap, int loadingThreadFlag)
{
    // Filled in by Graphics_ShadowMap_BeginCreate, which also returns the record's objects, or
    // null to refuse. After that each object is made only when its slot is null, so what is
    // already there is kept. The texture has to precede its surface, which is taken from it.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3D9_SHADOWMAP_OBJECTS* o = Graphics_ShadowMap_BeginCreate<D3D9_SHADOWMAP_OBJECTS>(
        shadowMap, D3D9API_Device_IsCreated() != 0, g_D3D9DeviceCaps.ColorFormat, &format);
    if (o == nullptr) return -1;
    const UINT w = static_cast<UINT>(shadowMap->Width), h = static_cast<UINT>(shadowMap->Height);
    // The depth surface gets the texture's size and no multisampling, because Direct3D 9 wants a
    // depth buffer at least as large as the render target and of the same sample type.
    if (o->DepthSurface == nullptr && (FAILED(D3D9API_Device_CreateDepthStencilSurface_AnyThread(
                                           w, h, g_D3D9DeviceCaps.DepthFormat[o->DepthFormatIndex], D3DMULTISAMPLE_NONE,
                                           0, FALSE, &o->DepthSurface, nullptr, loadingThreadFlag)) ||
                                       o->DepthSurface == nullptr)) {
        o->DepthSurface = nullptr;
        return Log_WriteFormatError(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    }
    if (o->Texture != nullptr && o->Surface != nullptr) return 0;
    // A render-target texture has to live in the default pool, which also means that it must be
    // released before the device can be reset.
    if (o->Texture == nullptr &&
        (FAILED(D3D9API_Device_CreateTexture_AnyThread(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                                       &o->Texture, nullptr, loadingThreadFlag)) ||
         o->Texture == nullptr)) {
        o->Texture = nullptr;
        return Log_WriteFormatError(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    }
    // Fetching the level adds a reference, so the surface needs a release of its own besides the
    // texture's.
    if (FAILED(D3D9API_Texture_GetSurfaceLevel_AnyThread(o->Texture, 0, &o->Surface, loadingThreadFlag)) ||
        o->Surface == nullptr) {
        o->Surface = nullptr;
        return Log_WriteFormatError(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    }
    return 0;
}

int Graphics_D3D9_ShadowMap_Release(SHADOWMAP_HANDLE_DATA* shadowMap)
{
    if (shadowMap == nullptr || shadowMap->Data == nullptr) return 0;
    D3D9_SHADOWMAP_OBJECTS* o = Graphics_D3D9_ShadowMapObjects(shadowMap);
    // Slots that are null are skipped and the others nulled after release, so a half-made shadow
    // map or a second call needs no special care.
    ReleaseSlot(o->DepthSurface);
    ReleaseSlot(o->Surface);
    ReleaseSlot(o->Texture);
    return 0;
}

int Graphics_D3D9_ShadowMap_UpdateParamConstants()
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    // Five values a slot, packed; the sixteenth float is sent too and is zero.
    float values[16] = {};
    // Slots start at floats 0, 5 and 10 and so do not line up with registers: slot 2 begins in the
    // third component of the third register (10 = 2 x 4 + 2). A shader has to unpack them the same
    // way.
    for (int s = 0; s < 3; ++s) Graphics_ShadowMap_SlotParams(s, values + 5 * s);
    SetFloats(D3D9_SHADERCONST_PS_FLOAT, D3D9_PS_SHADOW_PARAM_REGISTER, values, 4);
    return 0;
}

// Each slot's matrix takes four vertex registers, so slot 2 fills the base register + 8 to + 11.
int Graphics_D3D9_ShadowMap_UpdateShaderConstants()
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    for (int s = 0; s < 3; ++s) {
        float matrix[16];
        Graphics_ShadowMap_SlotMatrix(s, matrix);
        SetFloats(D3D9_SHADERCONST_VS_FLOAT, D3D9_VS_SHADOW_MATRIX_REGISTER + 4 * s, matrix, 4);
    }
    return 0;
}

// The slot number is ignored, as the fixed-function index is worked out again as a whole.
int Graphics_D3D9_ShadowMap_SlotChanged(int /*slot*/)
{
    Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
    return 0;
}

// ---- Lighting constants --------------------------------------------------------------------------------

int Graphics_D3D9_DeviceState_UpdateLightingConstants()
{
    // Reads lights and material from the cache, so both must be stored there first. The constants
    // hold products of the two, so a change to either calls for another run.
    const D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    const MATERIAL_PARAM& m = c.Material;
    // Only lights 0-5 have registers.
    const int last = c.HighestLight < 5 ? c.HighestLight : 5;
    for (int i = 0; i <= last; ++i) {
        // The registers of a disabled light keep their earlier values.
        if (c.LightEnabled[i] == 0) continue;
        float product[4];
        for (int k = 0; k < 4; ++k) product[k] = c.Lights[i].Ambient[k] * m.Ambient[k];
        // Lights 4 and 5 go only to the pixel light block. Light 2 lands at + 14 in the vertex
        // registers, + 6 in the first pixel set and + 14 in the block; light 5 only at + 35 in the
        // block.
        if (i < 4) {
            SetFloats(D3D9_SHADERCONST_VS_FLOAT, D3D9_VS_LIGHT_AMBIENT_REGISTER + 7 * i, product, 1);
            SetFloats(D3D9_SHADERCONST_PS_FLOAT, D3D9_PS_LIGHT_AMBIENT_REGISTER + 3 * i, product, 1);
        }
        SetFloats(D3D9_SHADERCONST_PS_FLOAT, D3D9_PS_LIGHT_BLOCK_AMBIENT_REGISTER + 7 * i, product, 1);
    }
    float global[4];
    // The material scales the scene ambient and its emissive part is added unscaled: 0.5 x 0.8 +
    // 0.1 gives 0.5. The sum is not clamped here.
    for (int k = 0; k < 4; ++k) global[k] = c.Ambient[k] * m.Ambient[k] + m.Emissive[k];
    SetFloats(D3D9_SHADERCONST_VS_FLOAT, D3D9_VS_AMBIENT_REGISTER, global, 1);
    SetFloats(D3D9_SHADERCONST_PS_FLOAT, D3D9_VS_AMBIENT_REGISTER, global, 1);
    return 0;
}

// ---- Handle buffers and the vertex grid ------------------------------------------------------------------

int Graphics_D3D9_VertexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    return SetBufferData(buffer, first, data, count, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_IndexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    return SetBufferData(buffer, first, data, count, u"インデックスバッファのロックに失敗しました\n");
}

int Graphics_D3D9_Buffer_Release(BUFFER_HANDLE_DATA* buffer)
{
    if (buffer == nullptr || buffer->Data == nullptr) return 0;
    // A reference to the handle's own slot, so that ReleaseSlot nulls the pointer in the handle
    // and not a local copy.
    IDirect3DResource9*& device = Graphics_D3D9_BufferSlot(buffer);
    if (device == nullptr) return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    // Compared while the slot still holds the pointer, so that the cache does not go on naming a
    // released buffer.
    if (static_cast<IDirect3DResource9*>(c.VertexBuffer) == device) c.VertexBuffer = nullptr;
    if (static_cast<IDirect3DResource9*>(c.IndexBuffer) == device) c.IndexBuffer = nullptr;
    ReleaseSlot(device);
    return 0;
}

// Direct3D 9 has no constant buffer objects, so the answer is -1 for whatever is passed.
int Graphics_D3D9_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* /*buffer*/) { return -1; }

int Graphics_D3D9_DrawVertexGrid2D(const void* vertices, int columns, int rows)
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    // A strip needs two columns and two rows, and 16-bit indices reach vertex 65535: 256 x 256
    // vertices just fit, 256 x 257 are refused. The product is taken in 64 bits so that a huge row
    // count cannot wrap.
    if (vertices == nullptr || columns < 2 || rows < 2 || columns > 499 || static_cast<int64_t>(columns) * rows > 65536)
        return -1;
    // Vertices batched earlier are drawn first, which keeps the drawing order.
    Graphics_FlushPendingDraws();
    // Position with rhw (16 bytes), diffuse (4) and one texture coordinate pair (8) make the
    // 28-byte stride given to the draw below.
    Graphics_D3D9_DeviceState_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The callback captures nothing and gets the vertices through its context pointer. The struct
    // is a local, so the strips have to be drawn before this function returns.
    struct Grid {
        const void* Vertices;
        UINT Count;
    } grid{vertices, static_cast<UINT>(columns * rows)};
    return Graphics_VertexGrid_BuildStrips(
        columns, rows,
        [](const uint16_t* list, int length, void* context) {
            const Grid* g = static_cast<const Grid*>(context);
            // A strip of n indices makes n - 2 triangles, so 10 indices draw 8.
            D3D9API_Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, g->Count, static_cast<UINT>(length - 2), list,
                                                  D3DFMT_INDEX16, g->Vertices, 28);
        },
        &grid);
}

// ---- Forwarders: lights, fog, the texture transform and the view matrix -----------------------------

int Graphics_D3D9_Light_SetEnable(int slot, int flag) { return Graphics_D3D9_DeviceState_SetLightEnable(slot, flag); }

// Unlike the fog setters, which answer 0, the light forwarders pass on the cache's result.
int Graphics_D3D9_Light_SetParam(int slot, const LIGHT_PARAM* param)
{
    return Graphics_D3D9_DeviceState_SetLight(slot, param);
}

int Graphics_D3D9_Fog_SetColor(unsigned int color)
{
    Graphics_D3D9_DeviceState_SetFogColor(color);
    return 0;
}

// Only the cache is changed here; a flag that differs from g_DrawState.FogEnable is undone by the
// next Graphics_D3D9_Fog_Reapply.
int Graphics_D3D9_Fog_SetEnable(int flag)
{
    Graphics_D3D9_DeviceState_SetFogEnable(flag);
    return 0;
}

int Graphics_D3D9_Fog_Reapply()
{
    // The draw state holds the wanted flag, the cache the current one; the setter runs only when
    // they differ.
    const int wanted = g_DrawState.FogEnable;
    if (Graphics_D3D9_DeviceState_GetFogEnable() != wanted) Graphics_D3D9_DeviceState_SetFogEnable(wanted);
    return 0;
}

int Graphics_D3D9_Fog_SetMode(int mode)
{
    Graphics_D3D9_DeviceState_SetFogMode(mode);
    return 0;
}

int Graphics_D3D9_Fog_SetRange(float start, float end)
{
    Graphics_D3D9_DeviceState_SetFogStartEnd(start, end);
    return 0;
}

int Graphics_D3D9_SetTextureTransform(int use, const MAT4F* matrix, int stage)
{
    Graphics_D3D9_DeviceState_SetTextureTransform(use, matrix, stage);
    return 0;
}

int Graphics_D3D9_SetViewMatrix(const MAT4F* matrix)
{
    Graphics_D3D9_DeviceState_SetViewMatrix(matrix);
    return 0;
}

}  // namespace ViRez
