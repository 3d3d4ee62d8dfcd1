// Direct3D 11 user shaders, shadow maps and their constants, lights, fog and the texture transform.
#include <cstring>

#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Makes and releases the device objects of user shaders and shadow maps, and carries fog, light,
// shadow and texture transform settings to the device state. The objects sit in the back-end data
// of their handles, where a null pointer means that there is nothing to release. Shadow constants
// are written into the base image of a constant buffer, which is then marked dirty for a later
// upload. Most settings are simply passed on to the device state functions; the fog mode is
// instead written to the state cache here, after pending draws have been flushed.
float* ConstantImage(int buffer) { return Graphics_D3D11_ConstantBuffer_BaseImage(buffer); }

// Nulls the slot after the release, so releasing twice does no harm and shadow map creation can
// see that the object is gone.
template <typename T> void ReleaseSlot(T*& slot, ULONG (*release)(T*))
{
    if (slot == nullptr) return;
    release(slot);
    slot = nullptr;
}

}  // namespace

// ---- User shaders ------------------------------------------------------------------------------------

int Graphics_D3D11_Shader_Create(int shader, int kind, const void* code, int size, int freeCode, int loadingThreadFlag)
{
    // The shared routine is given the device state and the arguments, and the lambda supplies the
    // Direct3D part: it makes the shader, copies its code and returns 0, or -1 on failure.
    return Graphics_Shader_CreateWith<D3D11_SHADER_HANDLE_OBJECTS>(
        shader, kind, code, size, freeCode, loadingThreadFlag, D3D11API_Device_IsCreated() != 0,
        [&](SHADER_HANDLE_DATA* record, D3D11_SHADER_HANDLE_OBJECTS* o, bool vertex) {
            // Both shader types are held through their common base, so one check and one storing
            // call below serve the two branches.
            IUnknown* object = nullptr;
            HRESULT created;
            if (vertex) {
                ID3D11VertexShader* vs = nullptr;
                created = D3D11API_Device_CreateVertexShader_AnyThread(code, static_cast<SIZE_T>(size), nullptr, &vs,
                                                                       loadingThreadFlag);
                object = vs;
            } else {
                ID3D11PixelShader* ps = nullptr;
                created = D3D11API_Device_CreatePixelShader_AnyThread(code, static_cast<SIZE_T>(size), nullptr, &ps,
                                                                      loadingThreadFlag);
                object = ps;
            }
            if (created != S_OK || object == nullptr) {
                Log_WriteTextUtf16(vertex ? u"頂点シェーダーの作成に失敗しました\n"
                                          : u"ピクセルシェーダーの作成に失敗しました\n");
                return -1;
            }
            // The handle gets its own copy of the code and does not depend on how long the
            // caller's block lives.
            void* copy = VQ_ALLOC_ZEROED(static_cast<size_t>(size));
            if (copy == nullptr) {
                Log_WriteTextUtf16(u"メモリの確保に失敗しました");
                // Nothing else refers to the new shader yet, so it has to be released here or it
                // would leak. The kind decides which interface the base pointer is cast back to.
                if (vertex)
                    D3D11API_VertexShader_Release_AnyThread(static_cast<ID3D11VertexShader*>(object),
                                                            loadingThreadFlag);
                else D3D11API_PixelShader_Release_AnyThread(static_cast<ID3D11PixelShader*>(object), loadingThreadFlag);
                return -1;
            }
            std::memcpy(copy, code, static_cast<size_t>(size));
            // The record receives the copy and the object as the last step, when nothing more can
            // fail, so the failing paths above hand it nothing.
            Graphics_Shader_Keep(record, o, copy, object, size, vertex);
            return 0;
        });
}

int Graphics_D3D11_Shader_Release(SHADER_HANDLE_DATA* shader)
{
    if (shader == nullptr || shader->Data == nullptr) return 0;
    D3D11_SHADER_HANDLE_OBJECTS* o = Graphics_D3D11_ShaderObjects(shader);
    // A handle whose shader was never made or is already released counts as success.
    if (o->Shader == nullptr) return 0;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (shader->Kind == SHADER_KIND_VERTEX) {
        auto* vs = static_cast<ID3D11VertexShader*>(o->Shader);
        // The cache forgets the shader before it goes. Otherwise a new shader created at the same
        // address would look already bound and would not be set.
        if (c.VertexShader == vs) c.VertexShader = nullptr;
        D3D11API_VertexShader_Release(vs);
    } else {
        auto* ps = static_cast<ID3D11PixelShader*>(o->Shader);
        if (c.PixelShader == ps) c.PixelShader = nullptr;
        D3D11API_PixelShader_Release(ps);
    }
    // Marks the shader as gone; the rest of the handle's data is left alone here.
    o->Shader = nullptr;
    return 0;
}

// ---- Shadow maps ---------------------------------------------------------------------------------------

int Graphics_D3D11_ShadowMap_Create(SHADOWMAP_HANDLE_DATA* shadowMap, int loadingThreadFlag)
{
    int format = 0;
    // The shared start returns the object area of the handle and writes the colour format into
    // format. Null means that creation cannot go ahead.
    D3D11_SHADOWMAP_OBJECTS* o = Graphics_ShadowMap_BeginCreate<D3D11_SHADOWMAP_OBJECTS>(
        shadowMap, D3D11API_Device_IsCreated() != 0, g_D3D11DeviceCaps.ColorFormat, &format);
    if (o == nullptr) return -1;
    const UINT w = static_cast<UINT>(shadowMap->Width), h = static_cast<UINT>(shadowMap->Height);
    if (o->DepthTexture == nullptr) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = w;
        desc.Height = h;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        // One index chooses both the texture format here and the view format below, so the two
        // stay a matching pair.
        desc.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.DepthTextureFormat[o->DepthFormatIndex]);
        // Shadow maps have a single sample, which is why the views below use the plain 2D
        // dimension. The quality stays 0 from the empty initialiser.
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (D3D11API_Device_CreateTexture2D_AnyThread(&desc, nullptr, &o->DepthTexture, loadingThreadFlag) != S_OK) {
            o->DepthTexture = nullptr;
            return Log_WriteFormatError(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        dsv.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.DepthViewFormat[o->DepthFormatIndex]);
        dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (D3D11API_Device_CreateDepthStencilView_AnyThread(o->DepthTexture, &dsv, &o->DepthStencilView,
                                                             loadingThreadFlag) != S_OK) {
            o->DepthStencilView = nullptr;
            return Log_WriteFormatError(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
        }
    }
    // An existing colour texture is kept as it is, so calling this for a finished shadow map
    // changes nothing.
    if (o->Texture != nullptr) return 0;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = w;
    desc.Height = h;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // The texture is used in two ways, drawn into as a render target and later read by shaders,
    // and each view needs its own flag here.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11API_Device_CreateTexture2D_AnyThread(&desc, nullptr, &o->Texture, loadingThreadFlag) != S_OK) {
        o->Texture = nullptr;
        return Log_WriteFormatError(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    }
    D3D11_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = desc.Format;
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (D3D11API_Device_CreateRenderTargetView_AnyThread(o->Texture, &rtv, &o->RenderTargetView, loadingThreadFlag) !=
        S_OK) {
        o->RenderTargetView = nullptr;
        // The two view lines go through Log_Printf with their own line feed, so an empty line
        // follows each, as for a texture's views.
        Log_Printf(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   format, shadowMap->Width, shadowMap->Height);
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    // Both views repeat the texture's format, which is a fully typed one as the render target view
    // uses it too.
    srv.Format = desc.Format;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MipLevels = 1;
    if (D3D11API_Device_CreateShaderResourceView_AnyThread(o->Texture, &srv, &o->ShaderResourceView,
                                                           loadingThreadFlag) != S_OK) {
        o->ShaderResourceView = nullptr;
        Log_Printf(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                   format, shadowMap->Width, shadowMap->Height);
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ShadowMap_Release(SHADOWMAP_HANDLE_DATA* shadowMap)
{
    // A null handle or one without data has nothing to release and gives 0.
    if (shadowMap == nullptr || shadowMap->Data == nullptr) return 0;
    D3D11_SHADOWMAP_OBJECTS* o = Graphics_D3D11_ShadowMapObjects(shadowMap);
    // The texture may go before its views, as each Direct3D view holds its own reference to the
    // resource; the memory is freed with the last of them.
    ReleaseSlot(o->Texture, D3D11API_Texture2D_Release);
    ReleaseSlot(o->ShaderResourceView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(o->RenderTargetView, D3D11API_RenderTargetView_Release);
    ReleaseSlot(o->DepthTexture, D3D11API_Texture2D_Release);
    ReleaseSlot(o->DepthStencilView, D3D11API_DepthStencilView_Release);
    return 0;
}

int Graphics_D3D11_ShadowMap_UpdateParamConstants()
{
    // Without a device there is no buffer to fill, and that is not treated as an error.
    if (D3D11API_Device_IsCreated() == 0) return 0;
    float* f = ConstantImage(D3D11_CB_PIXEL2);
    if (f == nullptr) return 0;
    // Three slots of 8 floats lie one after another, so slot 2 starts at float 16 and the block
    // ends after 24.
    for (int s = 0; s < 3; ++s) Graphics_ShadowMap_SlotParams(s, f + 8 * s);
    // Comes after the writes: the mark is what makes the new values in the base image count for a
    // later upload.
    Graphics_D3D11_ConstantBuffer_MarkBaseDirty(D3D11_CB_PIXEL2);
    return 0;
}

int Graphics_D3D11_ShadowMap_UpdateShaderConstants()
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    float* f = ConstantImage(D3D11_CB_VERTEX2);
    if (f == nullptr) return 0;
    // Each slot has one 4 x 4 matrix of 16 floats, so slot 2 starts at float 32 and the three take
    // 48.
    for (int s = 0; s < 3; ++s) Graphics_ShadowMap_SlotMatrix(s, f + 16 * s);
    Graphics_D3D11_ConstantBuffer_MarkBaseDirty(D3D11_CB_VERTEX2);
    return 0;
}

// ---- Lights, fog and the texture transform ----------------------------------------------------------

int Graphics_D3D11_Light_SetEnable(int slot, int flag) { return Graphics_D3D11_DeviceState_SetLightEnable(slot, flag); }

int Graphics_D3D11_Light_SetParam(int slot, const LIGHT_PARAM* param)
{
    // Light calls hand back the result of the device state, while the fog calls below return 0 in
    // every case.
    return Graphics_D3D11_DeviceState_SetLight(slot, param);
}

int Graphics_D3D11_Fog_SetColor(unsigned int color)
{
    Graphics_D3D11_DeviceState_SetFogColor(color);
    return 0;
}

int Graphics_D3D11_Fog_SetRange(float start, float end)
{
    Graphics_D3D11_DeviceState_SetFogStartEnd(start, end);
    return 0;
}

int Graphics_D3D11_Fog_SetEnable(int flag)
{
    Graphics_D3D11_DeviceState_SetFogEnable(flag);
    return 0;
}

int Graphics_D3D11_Fog_Reapply()
{
    // Brings the device state back in line with the fog setting held in the draw state. The setter
    // is called only if the two differ, so a matching state costs one comparison.
    const int wanted = g_DrawState.FogEnable;
    if (Graphics_D3D11_DeviceState_GetFogEnable() != wanted) Graphics_D3D11_DeviceState_SetFogEnable(wanted);
    return 0;
}

int Graphics_D3D11_Fog_SetMode(int mode)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Without a device the mode is not remembered either, so it has to be set again once there is
    // one.
    if (D3D11API_Device_IsCreated() == 0) return 0;
    // A repeated mode is skipped unless Force is set, which makes even an equal value go through.
    if (c.FogMode == mode && c.Force == 0) return 0;
    // Vertices still waiting were queued under the old fog mode, so they must be drawn before the
    // cache changes.
    Graphics_FlushPendingDraws();
    c.FogMode = mode;
    // Tells the next draw that the state it depends on has changed.
    c.DrawDirty = 1;
    return 0;
}

int Graphics_D3D11_SetTextureTransform(int enable, const MAT4F* matrix)
{
    Graphics_D3D11_DeviceState_SetTextureTransform(enable, matrix);
    return 0;
}

}  // namespace ViRez
