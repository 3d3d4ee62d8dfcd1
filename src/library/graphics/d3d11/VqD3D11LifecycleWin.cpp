// Direct3D 11 device lifecycle: set-up, start-up state, discard before a deactivation or a mode
// change, rebuild, destruction and termination.
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Draw.h"
#include "graphics/d3d11/VqD3D11Filter.h"
#include "graphics/d3d11/VqD3D11Present.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "graphics/d3d11/VqModelD3D11.h"
#include "graphics/filter/VqGraphFilter.h"
#include "input/VqInput.h"
#include "model/VqModel.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Forgets every binding the cache records (the objects belong to their owners).
void ClearCachedBindings(bool stateObjects)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (stateObjects) {
        for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) c.SamplerObjects[i] = nullptr;
        c.RasterizerObject = nullptr;
        c.DepthStencilObject = nullptr;
        c.BlendObject = nullptr;
    }
    for (ID3D11ShaderResourceView*& view : c.ShaderResources) view = nullptr;
    c.InputLayout = nullptr;
    Graphics_Cache_ForgetShadersAndBuffers(c);
    for (int i = 0; i < DEVICE_RENDER_TARGET_SLOTS; ++i) {
        c.TargetTextures[i] = nullptr;
        c.TargetViews[i] = nullptr;
        c.TargetDescs[i] = D3D11_TEXTURE2D_DESC{};
    }
    c.DepthTexture = nullptr;
    c.DepthView = nullptr;
    c.DepthDesc = D3D11_TEXTURE2D_DESC{};
    for (ID3D11Buffer*& buffer : c.VsConstantBuffers) buffer = nullptr;
    for (ID3D11Buffer*& buffer : c.PsConstantBuffers) buffer = nullptr;
    c.Draw.Texture = nullptr;
    c.Draw.TextureView = nullptr;
    c.Draw.BlendTexture = nullptr;
    c.Draw.BlendTextureView = nullptr;
}

// What a warm-up draw changes of the library's own state, kept to be put back afterwards.
struct WARM_UP_SAVE {
    D3D11_RENDER_STATE_CACHE Cache;
    DRAW_STATE Draw;
    int BatchKindGroup, BatchKind, BatchTopology, BatchDrawCount;
    uint32_t BatchDrawColor;
    uint8_t* BatchWritePosition;
    uint8_t Constants[8192];  // the base constant buffers' system copies, one after another
};

// The state objects a warm-up made outside the reuse tables (descriptions no table holds), released.
void ReleaseWarmUpOwnedObjects(D3D11_RENDER_STATE_CACHE& c)
{
    if (c.RasterizerOwned != 0) D3D11API_RasterizerState_Release(c.RasterizerObject);
    if (c.DepthStencilOwned != 0) D3D11API_DepthStencilState_Release(c.DepthStencilObject);
    if (c.BlendOwned != 0) D3D11API_BlendState_Release(c.BlendObject);
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i)
        if (c.SamplerOwned[i] != 0) D3D11API_SamplerState_Release(c.SamplerObjects[i]);
}

bool OwnsStateObjects(const D3D11_RENDER_STATE_CACHE& c)
{
    bool owns = c.RasterizerOwned != 0 || c.DepthStencilOwned != 0 || c.BlendOwned != 0;
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) owns = owns || c.SamplerOwned[i] != 0;
    return owns;
}

// Has the driver make its drawing code for the 2D path's usual first draw (a transparent graph with
// an alpha channel in the blend mode of the moment) while the device is made, rather than inside
// the first frame: one such draw of a one-texel transparent texture of the graphs' format, wholly
// outside the target, after which the render-state cache (but for the state objects its tables
// gained), the base constant buffers' copies, the batch and the draw settings are put back as they
// were and sent to the device again. Nothing is drawn, logged or counted as the library's draw.
void WarmUpGraphDrawing()
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    if (D3D11API_Device_IsCreated() == 0 || OwnsStateObjects(c) || g_D3D11VertexBatch.Count != 0) return;
    size_t constantBytes = 0;
    for (const D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers)
        if (buffer != nullptr) constantBytes += static_cast<size_t>(buffer->Size);
    static WARM_UP_SAVE save;
    if (constantBytes > sizeof save.Constants) return;

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 1;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.ColorFormat[0]);  // every plain graph's format
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const uint32_t texel = 0;
    const D3D11_SUBRESOURCE_DATA data{&texel, 4, 4};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (D3D11API_Device_CreateTexture2D(&desc, &data, &texture) != S_OK) return;
    if (D3D11API_Device_CreateShaderResourceView(texture, nullptr, &view) != S_OK) {
        D3D11API_Texture2D_Release(texture);
        return;
    }

    const D3D11_VERTEX_BATCH& b = g_D3D11VertexBatch;
    save.Cache = c;
    save.Draw = g_DrawState;
    save.BatchKindGroup = b.KindGroup;
    save.BatchKind = b.Kind;
    save.BatchTopology = b.Topology;
    save.BatchDrawCount = b.DrawCount;
    save.BatchDrawColor = b.DrawColor;
    save.BatchWritePosition = b.WritePosition;
    uint8_t* at = save.Constants;
    for (const D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) {
        if (buffer == nullptr) continue;
        std::memcpy(at, buffer->Image, static_cast<size_t>(buffer->Size));
        at += buffer->Size;
    }

    Graphics_D3D11_DrawGraphOutsideTarget(texture, view);

    ReleaseWarmUpOwnedObjects(c);
    std::memcpy(save.Cache.RasterizerTable, c.RasterizerTable, sizeof c.RasterizerTable);
    std::memcpy(save.Cache.DepthStencilTable, c.DepthStencilTable, sizeof c.DepthStencilTable);
    std::memcpy(save.Cache.BlendTable, c.BlendTable, sizeof c.BlendTable);
    std::memcpy(save.Cache.SamplerTable, c.SamplerTable, sizeof c.SamplerTable);
    c = save.Cache;
    g_DrawState = save.Draw;
    D3D11_VERTEX_BATCH& batch = g_D3D11VertexBatch;
    batch.Count = 0;  // a warm-up starts only on an empty batch
    batch.KindGroup = save.BatchKindGroup;
    batch.Kind = save.BatchKind;
    batch.Topology = save.BatchTopology;
    batch.DrawCount = save.BatchDrawCount;
    batch.DrawColor = save.BatchDrawColor;
    batch.WritePosition = save.BatchWritePosition;
    at = save.Constants;
    for (D3D11_CONSTANT_BUFFER* buffer : c.BaseBuffers) {
        if (buffer == nullptr) continue;
        std::memcpy(buffer->Image, at, static_cast<size_t>(buffer->Size));
        at += buffer->Size;
    }
    // The device gets the cached state back: what the refresh sends, and the bindings it leaves alone.
    Graphics_D3D11_DeviceState_RefreshAll();
    const UINT offset = 0;
    D3D11API_DeviceContext_IASetInputLayout(c.InputLayout);
    D3D11API_DeviceContext_VSSetShader(c.VertexShader, nullptr, 0);
    D3D11API_DeviceContext_IASetVertexBuffers(0, 1, &c.VertexBuffer, &c.VertexStride, &offset);
    D3D11API_DeviceContext_PSSetShaderResources(0, 2, c.ShaderResources);
    D3D11API_ShaderResourceView_Release(view);
    D3D11API_Texture2D_Release(texture);
}

int RefreshAllAndWarmUp()
{
    const int result = Graphics_D3D11_DeviceState_RefreshAll();
    WarmUpGraphDrawing();
    return result;
}

}  // namespace

int Graphics_D3D11_Device_Setup()
{
    // The maximum-brightness volume is made at its first use (RgbToMaxBrightnessVolume_GetView).
    const bool ok = D3D11API_LoadDLL() == 0 && D3D11API_LoadDXGIDLL() == 0 &&
                    Graphics_D3D11_Device_CreateDevice() == 0 && Graphics_D3D11_DepthBuffer_Create() == 0 &&
                    Graphics_D3D11_Shader_CreateBaseShaders() == 0 &&
                    Graphics_D3D11_ConstantBuffer_CreateBaseSet() == 0 &&
                    Graphics_D3D11_InputLayout_CreateBase() == 0 && Graphics_D3D11_VertexBuffer_CreateStandard() == 0 &&
                    (Window_IsWindowed() != 0 || Graphics_D3D11_SubBackBuffer_Create() == 0) &&
                    Graphics_D3D11_SimpleTransfer_Setup() == 0;
    if (!ok) {
        Graphics_D3D11_Device_Destroy();
        return -1;
    }
    g_GraphicsSettings.HardwarePath = 1;
    return 0;
}

int Graphics_D3D11_Device_Initialize()
{
    if (Graphics_D3D11_Device_Setup() == 0) return 0;
    g_GraphicsSettings.HardwarePath = 0;  // the core falls back to the next device kind
    return -1;
}

int Graphics_D3D11_Device_Destroy()
{
    if (D3D11API_Device_IsCreated() != 0) {
        // Model vertex buffers live on the device: released first, set up again after a rebuild.
        Model_ReleaseAllVertexBuffers();
        Graphics_D3D11_SimpleTransfer_Release();
        Graphics_D3D11_DeviceState_ReleaseBlendStates();
        Graphics_D3D11_DeviceState_ReleaseDepthStencilStates();
        Graphics_D3D11_DeviceState_ReleaseRasterizerStates();
        Graphics_D3D11_DeviceState_ReleaseSamplerStates();
        Graphics_D3D11_GeneralBuffers_Release();
        Graphics_D3D11_VertexBuffer_ReleaseStandard();
        Graphics_D3D11_InputLayout_ReleaseBase();
        Graphics_D3D11_InputLayout_Model_Release();
        Graphics_D3D11_Shader_ReleaseBaseShaders();
        Graphics_D3D11_ConstantBuffer_DeleteBaseSet();
        D3D11_OUTPUT_WINDOWS& windows = g_D3D11OutputWindows;
        if (windows.FullScreen != 0 && windows.Windows[0].SwapChain != nullptr)
            D3D11API_DXGISwapChain_SetFullscreenState(windows.Windows[0].SwapChain, FALSE, nullptr);
        windows.FullScreen = 0;
        Graphics_D3D11_DepthBuffer_Release();
        Graphics_D3D11_SubBackBuffer_Release();
        Graphics_D3D11_RgbToMaxBrightnessVolume_Release();
    }
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i) Graphics_D3D11_OutputWindow_Release(nullptr, i);
    D3D11API_ReleaseDevice();
    D3D11API_ReleaseDXGIFactory();
    D3D11API_FreeDXGIDLL();
    D3D11API_FreeDLL();
    D3D11API_DumpObjectCount();
    ClearCachedBindings(true);
    return 0;
}

int Graphics_D3D11_Device_Terminate()
{
    Graphics_D3D11_Device_Destroy();
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    Graphics_D3D11_ShaderPackage_Close();
    Graphics_D3D11_ShaderPackage_CloseNormal3DAndModel();
    g_GraphicsSettings.HardwarePath = 0;
    return 0;
}

int Graphics_D3D11_Device_SetupInitialState()
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    DRAW_STATE& d = g_DrawState;
    // A new device has none of the old filter shaders.
    Graphics_Filter_ResetCache();
    c.Force = 1;
    Graphics_D3D11_DeviceState_SetStartupDescriptions();
    for (auto& stage : d.AddressMode)
        for (int& mode : stage)
            if (mode == 0) mode = D3D11_TEXTURE_ADDRESS_CLAMP;
    Graphics_D3D11_DeviceState_SetSampleFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, -1);
    Graphics_D3D11_DeviceState_SetMaxAnisotropy(16, -1);
    MAT4F identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    Graphics_D3D11_DeviceState_SetTextureTransform(0, &identity);
    Graphics_D3D11_DeviceState_SetLighting(1);
    // The new device's light constants are all zero: the cache forgets the lights of the last
    // start, else a light equal to one of them would count as set and never reach the device.
    for (int n = 0; n < 6; ++n) {
        c.Lights[n] = LIGHT_PARAM{};
        c.LightEnabled[n] = 0;
    }
    c.HighestLight = 0;
    const MATERIAL_PARAM material = {
        {0.8f, 0.8f, 0.8f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 0.8f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 20.0f};
    Graphics_D3D11_DeviceState_SetMaterial(&material);
    Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(1);
    Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(1);
    Graphics_D3D11_DeviceState_SetSpecularEnable(1);
    Graphics_D3D11_DeviceState_SetFogEnable(0);
    c.FogMode = 0;
    Graphics_D3D11_DeviceState_SetFogColor(0);
    c.FogDensity = 1.0f;
    Graphics_D3D11_DeviceState_SetFogStartEnd(0.0f, 1.0f);
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Graphics_D3D11_DeviceState_SetAmbientColor(ambient);
    Graphics_D3D11_DeviceState_SetRenderTarget(Graphics_D3D11_ScreenSource_GetTexture(),
                                               Graphics_D3D11_ScreenSource_GetTargetView(), 0);
    Graphics_D3D11_DeviceState_SetViewportRect(0.0f, 0.0f, static_cast<float>(g_GraphicsSettings.EffectiveWidth),
                                               static_cast<float>(g_GraphicsSettings.EffectiveHeight));
    Graphics_D3D11_DeviceState_SetBlendMode(0);
    Graphics_D3D11_DrawState_SetBlendMode(0, 0, 0);
    Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Graphics_D3D11_DrawState_SetAlphaTest(-1, 0);
    Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
    Graphics_D3D11_DrawState_SetBlendTexture(nullptr, nullptr, 0, 0);
    c.Force = 0;
    Graphics_D3D11_DeviceState_RefreshAll();
    c.DrawDirty = 1;
    Graphics_D3D11_VertexBatch_Reset();
    c.Draw.SkipDraw = 0;
    return 0;
}

int Graphics_D3D11_Device_ApplyStartupState()
{
    Graphics_D3D11_DeviceState_RefreshAll();
    Graphics_D3D11_ClearDrawTarget(nullptr);
    WarmUpGraphDrawing();
    return 0;
}

int Graphics_D3D11_Device_ReleaseHandleObjects()
{
    Graphics_ReleaseHandleObjects<Graphics_D3D11_ShadowMap_Release, Graphics_D3D11_Buffer_Release,
                                  Graphics_D3D11_Shader_Release>();
    ClearCachedBindings(false);
    return 0;
}

int Graphics_D3D11_Device_DiscardAll()
{
    Mask_FreeScreenSurfaces();
    Graphics_D3D11_Device_ReleaseHandleObjects();
    return Graphics_D3D11_Device_Destroy();
}

int Graphics_D3D11_Device_Rebuild(int newMode, int width, int height, int bits, int refresh)
{
    static const DEVICE_REBUILD_STEPS kSteps = {
        Graphics_D3D11_Device_Setup,
        // The filter shaders of the old device are deleted and made again on first use.
        Graphics_Filter_ReleaseShaders,
        Graphics_D3D11_Device_RestoreHandleObjects,
        [] { Graphics_D3D11_Device_RestoreDrawSettings(); },
        RefreshAllAndWarmUp,
    };
    return Graphics_RebuildDevice(kSteps, newMode, width, height, bits, refresh);
}

}  // namespace ViRez
