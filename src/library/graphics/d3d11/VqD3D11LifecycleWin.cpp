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

}  // namespace

int Graphics_D3D11_Device_Setup()
{
    const auto volume = [] {
        // Its result does not stop the set-up; a draw that needs it finds no view.
        Graphics_D3D11_RgbToMaxBrightnessVolume_Create();
        g_D3D11RgbToMaxBrightnessVolume.CreateTried = 1;
        return true;
    };
    const bool ok = D3D11API_LoadDLL() == 0 && D3D11API_LoadDXGIDLL() == 0 &&
                    Graphics_D3D11_Device_CreateDevice() == 0 && Graphics_D3D11_DepthBuffer_Create() == 0 &&
                    Graphics_D3D11_Shader_CreateBaseShaders() == 0 &&
                    Graphics_D3D11_ConstantBuffer_CreateBaseSet() == 0 &&
                    Graphics_D3D11_InputLayout_CreateBase() == 0 && Graphics_D3D11_VertexBuffer_CreateStandard() == 0 &&
                    volume() && (Window_IsWindowed() != 0 || Graphics_D3D11_SubBackBuffer_Create() == 0) &&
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
    // Mend: the core falls back to the next device kind and never terminates this back end, so the
    // shader packages the set-up opened are closed here as the end would close them. Left open, they
    // point into memory the library frees at its end, and the next start makes its shaders from it.
    Graphics_D3D11_ShaderPackage_Close();
    Graphics_D3D11_ShaderPackage_CloseNormal3DAndModel();
    g_GraphicsSettings.HardwarePath = 0;  // the core falls back to the next device kind
    return -1;
}

int Graphics_D3D11_Device_Destroy()
{
    const bool device = D3D11API_Device_IsCreated() != 0;
    if (device) {
        // Model vertex buffers live on the device: released first, set up again after a rebuild.
        Model_ReleaseAllVertexBuffers();
        Graphics_D3D11_SimpleTransfer_Release();
    }
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    if (device) {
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
        // Mend: the full-screen flag is set before the swap chain is made, so a full-screen set-up
        // whose swap chain could not be made has the flag and no swap chain to leave full screen:
        // the switch is skipped then (the flag is cleared all the same).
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
    D3D11API_FreeDLL();
    D3D11API_FreeDXGIDLL();
    D3D11API_DumpObjectCount();
    ClearCachedBindings(true);
    return 0;
}

int Graphics_D3D11_Device_Terminate()
{
    Graphics_D3D11_Device_Destroy();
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
    const D3D11_OUTPUT_WINDOW& window = g_D3D11OutputWindows.Windows[0];
    Graphics_D3D11_DeviceState_SetRenderTarget(window.BackBuffer, window.RenderTargetView, 0);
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
        Graphics_D3D11_DeviceState_RefreshAll,
    };
    return Graphics_RebuildDevice(kSteps, newMode, width, height, bits, refresh);
}

}  // namespace ViRez
