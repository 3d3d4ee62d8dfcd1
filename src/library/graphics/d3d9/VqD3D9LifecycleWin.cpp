// Direct3D 9 device lifecycle: set-up, start-up state, discard before a deactivation or a mode
// change, the loss check, the dialog-box mode, rebuild, destruction and termination.
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Present.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqHandle.h"
#include "model/VqModel.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// What set-up made before a failure, released; also the end of Destroy.
void ReleaseDeviceObjects()
{
    Graphics_D3D9_ZBuffer_Release();
    Graphics_D3D9_SubBackBuffer_Release();
    if (g_D3D9BackBuffer != nullptr) D3D9API_Object_Release(g_D3D9BackBuffer);
    g_D3D9BackBuffer = nullptr;
    Graphics_D3D9_RgbToMaxBrightnessVolume_Release();
    if (D3D9API_Device_IsCreated() != 0) D3D9API_ReleaseDevice();
    g_D3D9InScene = 0;
    D3D9API_ReleaseDirect3D();
    DDrawAPI_Release();
    D3D9API_FreeDLL();
    Graphics_D3D9_DeviceState_ClearBookkeeping();
}

int Setup()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.HardwarePath = 0;
    const auto fail = [] {
        // Mend: the base shaders and vertex declarations made before a later step failed go too.
        // Kept, they would hold the released device alive, and the next set-up would take their
        // stale pointers for objects of its own device and draw with them.
        Graphics_D3D9_VertexDeclarations_Release();
        Graphics_D3D9_Shader_ReleaseBaseShaders();
        ReleaseDeviceObjects();
        return -1;
    };
    if (D3D9API_LoadDLL() != 0 || DDrawAPI_Create() != 0 || D3D9API_CreateDirect3D() != 0) return fail();
    int created = Graphics_D3D9_Device_CreateDevice();
    if (created == -2) {
        // No extended device: the layer makes the plain object from now on.
        D3D9API_ReleaseDirect3D();
        if (D3D9API_CreateDirect3D() != 0) return fail();
        created = Graphics_D3D9_Device_CreateDevice();
    }
    if (created != 0 || Graphics_D3D9_ZBuffer_Create() != 0) return fail();
    // Layer 0 active once a device exists (the cache refuses a layer change without one), so the
    // built-in shaders' constants stored next reach the device and its copy.
    Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, 1);
    Graphics_D3D9_Shader_CreateBaseShaders();
    if (g.ProgrammableShaders != 0) {
        if (Graphics_D3D9_VertexDeclarations_Create() != 0 || Graphics_D3D9_RgbToMaxBrightnessVolume_Create() != 0)
            return fail();
        if (Window_IsWindowed() == 0 && Graphics_D3D9_SubBackBuffer_Create() != 0) return fail();
    }
    g.HardwarePath = 1;
    return 0;
}

// The render states the start-up sends straight to the device.
struct StartState {
    D3DRENDERSTATETYPE State;
    DWORD Value;
};

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    static_assert(sizeof bits == sizeof value, "float as DWORD");
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

int Graphics_D3D9_Device_Setup() { return Setup(); }

int Graphics_D3D9_Device_Initialize()
{
    // The cache starts clean before the set-up, so the built-in shaders' constants that the set-up
    // stores on layer 0 are kept (a rebuild keeps them the same way).
    Graphics_D3D9_ShaderConst_Init(&g_D3D9ShaderConst);
    if (Setup() == 0) return 0;
    // Mend: the core falls back to the next device kind and never terminates this back end, so the
    // shader packages the set-up opened are closed here as the end would close them. Left open, they
    // point into memory the library frees at its end, and the next start reads them.
    Graphics_D3D9_ShaderPackage_Close();
    g_GraphicsSettings.HardwarePath = 0;
    return -1;
}

int Graphics_D3D9_Device_ApplyStartupState()
{
    Graphics_D3D9_DeviceState_RefreshAll();
    return 0;
}

int Graphics_D3D9_Device_SetupInitialState()
{
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    DRAW_STATE& d = g_DrawState;
    // A new device has none of the old filter shaders.
    Graphics_Filter_ResetCache();
    Graphics_D3D9_VertexBatch_Prefill();
    const bool device = D3D9API_Device_IsCreated() != 0;
    static const DWORD kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                         {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                         {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    // The cache's interpolation (3, the value after a single sampler filter, filters as 0 does).
    const int interpolation = c.FilterMode >= 0 && c.FilterMode <= 2 ? c.FilterMode : 0;
    const DWORD* filters = kFilters[interpolation];
    for (int stage = 0; stage < DEVICE_SAMPLER_COUNT; ++stage) {
        for (int& mode : d.AddressMode[stage])
            if (mode == 0) mode = D3DTADDRESS_CLAMP;
        D3D9_SAMPLER_ENTRY& s = c.Samplers[stage];
        s.AddressU = d.AddressMode[stage][0];
        s.AddressV = d.AddressMode[stage][1];
        s.AddressW = d.AddressMode[stage][2];
        s.MagFilter = static_cast<int>(filters[0]);
        s.MinFilter = static_cast<int>(filters[1]);
        s.MipFilter = static_cast<int>(filters[2]);
        if (!device) continue;
        const DWORD sampler = static_cast<DWORD>(stage);
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_ADDRESSU, static_cast<DWORD>(s.AddressU));
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_ADDRESSV, static_cast<DWORD>(s.AddressV));
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_ADDRESSW, static_cast<DWORD>(s.AddressW));
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_MAGFILTER, filters[0]);
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_MINFILTER, filters[1]);
        D3D9API_Device_SetSamplerState(sampler, D3DSAMP_MIPFILTER, filters[2]);
    }
    if (device) {
        const StartState states[] = {
            {D3DRS_CULLMODE, D3DCULL_NONE},     {D3DRS_LIGHTING, TRUE},
            {D3DRS_SHADEMODE, D3DSHADE_FLAT},   {D3DRS_DITHERENABLE, FALSE},
            {D3DRS_SPECULARENABLE, TRUE},       {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
            {D3DRS_NORMALIZENORMALS, TRUE},     {D3DRS_FOGENABLE, FALSE},
            {D3DRS_FOGVERTEXMODE, D3DFOG_NONE}, {D3DRS_FOGCOLOR, 0},
            {D3DRS_FOGSTART, FloatBits(0.0f)},  {D3DRS_FOGEND, FloatBits(1.0f)},
        };
        for (const StartState& s : states) D3D9API_Device_SetRenderState(s.State, s.Value);
        D3DMATERIAL9 material{};
        if (D3D9API_Device_GetMaterial(&material) == D3D_OK) {
            const D3DCOLORVALUE* colors[4] = {&material.Diffuse, &material.Ambient, &material.Specular,
                                              &material.Emissive};
            float* targets[4] = {c.Material.Diffuse, c.Material.Ambient, c.Material.Specular, c.Material.Emissive};
            for (int i = 0; i < 4; ++i) {
                targets[i][0] = colors[i]->r;
                targets[i][1] = colors[i]->g;
                targets[i][2] = colors[i]->b;
                targets[i][3] = colors[i]->a;
            }
            c.Material.Power = material.Power;
        }
    }
    for (D3D9_STAGE_ENTRY& stage : c.Stages) stage = D3D9_STAGE_ENTRY{};
    c.Lighting = 1;
    c.MaxAnisotropy = 1;
    c.ShadeMode = D3DSHADE_FLAT;
    c.ZEnable = 1;
    c.ZWrite = 0;
    c.ZFunc = D3DCMP_LESSEQUAL;
    c.DepthBias = 0;
    c.FillMode = D3DFILL_SOLID;
    c.CullMode = 0;
    c.SpecularEnable = 1;
    c.FogEnable = 0;
    c.FogColor = 0;
    c.FogMode = 0;
    c.FogStart = 0.0f;
    c.FogEnd = 1.0f;
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    c.Viewport =
        D3DVIEWPORT9{0, 0, static_cast<DWORD>(g.EffectiveWidth), static_cast<DWORD>(g.EffectiveHeight), 0.0f, 1.0f};
    c.FilterMode = 3;  // no setter stores it: the next setting always reaches the device
    for (IDirect3DSurface9*& target : c.RenderTargets) target = nullptr;
    c.RenderTargets[0] = Graphics_D3D9_ScreenSource_GetSurface();
    c.Draw.AlphaTestMode = -1;
    c.Draw.AlphaTestRef = 0;
    c.Draw.CrossFadeParam = -1;
    c.Draw.Texture = nullptr;
    c.Draw.BlendTexture = nullptr;
    Graphics_D3D9_DeviceState_RefreshAll();
    Graphics_D3D9_Device_BeginScene();
    Graphics_D3D9_PrepareDrawState(0);
    // The batch starts empty: a point left pending here would be drawn by the first draw's flush,
    // a stray pixel at (0, 0) in whatever colour the slot's buffer last held.
    Graphics_D3D9_VertexBatch_Discard();
    g_D3D9VertexBatch.PrimitiveType = D3DPT_TRIANGLELIST;
    return 0;
}

int Graphics_D3D9_Device_ReleaseHandleObjects()
{
    Graphics_ReleaseHandleObjects<Graphics_D3D9_ShadowMap_Release, Graphics_D3D9_Buffer_Release,
                                  Graphics_D3D9_Shader_Release>();
    Graphics_D3D9_Pools_ReleaseObjects();
    return 0;
}

int Graphics_D3D9_Device_DiscardAll()
{
    Mask_FreeScreenSurfaces();
    Graphics_D3D9_Device_ReleaseHandleObjects();
    return Graphics_D3D9_Device_Destroy();
}

int Graphics_D3D9_Device_CheckLost()
{
    // The rebuild presents the front screen when it binds the targets again, and that present can
    // find the device still lost: the running rebuild is not started again from inside itself.
    static bool rebuilding = false;
    if (rebuilding) return 0;
    bool lost = true;  // a rebuild that failed left no device: lost, so each activation tries again
    if (D3D9API_Device_IsCreated() != 0) {
        Graphics_D3D9_Device_EndScene();
        lost = D3D9API_Device_TestCooperativeLevel() != 0;
    } else if (g_GraphicsSettings.Initialised == 0) {
        lost = false;
    }
    if (lost) {
        rebuilding = true;
        Graphics_RecreateDevice();
        rebuilding = false;
    }
    return 0;
}

int Graphics_D3D9_Device_SetDialogBoxMode(int flag)
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    Graphics_D3D9_Device_EndScene();
    D3D9API_Device_SetDialogBoxMode(flag != 0 ? TRUE : FALSE);
    return 0;
}

int Graphics_D3D9_Device_Rebuild(int newMode, int width, int height, int bits, int refresh)
{
    static const DEVICE_REBUILD_STEPS kSteps = {
        Setup,
        nullptr,
        Graphics_D3D9_Device_RestoreHandleObjects,
        Graphics_D3D9_Device_RestoreDrawSettings,
        Graphics_D3D9_DeviceState_RefreshAll,
    };
    if (newMode == 1) MemImg_SetDefaultFormatType(bits == 32 ? 1 : 0);
    if (Graphics_RebuildDevice(kSteps, newMode, width, height, bits, refresh) == 0) return 0;
    // The device path stays chosen without a device: presents count it as lost and the next loss
    // check (the window's next activation) tries again.
    g_GraphicsSettings.HardwarePath = 1;
    return -1;
}

int Graphics_D3D9_Device_Destroy()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    Model_ReleaseAllVertexBuffers();
    Graphics_D3D9_VertexDeclarations_Release();
    Graphics_D3D9_Shader_ReleaseBaseShaders();
    if (g.DisplayChanged != 0) {
        g.DisplayChanged = 0;
        ChangeDisplaySettingsA(nullptr, 0);
    }
    ReleaseDeviceObjects();
    Graphics_FreeDisplayInfo();
    return 0;
}

int Graphics_D3D9_Device_Terminate()
{
    Graphics_D3D9_Device_Destroy();
    Graphics_D3D9_ShaderPackage_Close();
    g_GraphicsSettings.HardwarePath = 0;
    return 0;
}

}  // namespace ViRez
