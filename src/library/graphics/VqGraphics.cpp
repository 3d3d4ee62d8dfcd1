// The graphics core's settings, start and end, device re-creation and the restore callbacks.
#include "graphics/VqGraphics.h"

#include <thread>

#include "font/VqFont.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqASyncLoad.h"
#include "input/VqInput.h"
#include "math/VqMath.h"
#include "model/VqModel.h"
#include "movie/VqMovie.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

// Holds the graphics settings shared by the whole core and drives the device through its life.
// Start registers the handle types, brings up a device or the software screen, then the draw
// state, fonts and masks; the end takes these down, users before what they use. A rebuild first
// lets pending loads finish, then goes to the active back end or sets up the software path again.
// The shared rebuild sequence discards the device objects, sets up the device, restores resources
// and puts the draw state back.
GRAPHICS_SETTINGS g_GraphicsSettings = [] {
    GRAPHICS_SETTINGS g{};
    // SetWidth and SetHeight stay 0, which Graphics_Initialize reads as unset; only the effective
    // size starts out usable.
    g.EffectiveWidth = 640;
    g.EffectiveHeight = 480;
    g.FullScreenMode = DISPLAY_MODE{-1, -1, -1, -1};
    return g;
}();

namespace {

struct HANDLE_TYPE_ENTRY {
    int Type;
    int DataSize;
    int MaxCount;
    HANDLE_INIT_CALLBACK InitCallback;
    HANDLE_DELETE_CALLBACK DeleteCallback;
    const char16_t* Name;
};

// Graphics_Initialize registers each row. Graphics_Terminate does not walk this table but
// unregisters by number from two literal lists, so a new row needs its number in both. Vertex and
// index buffers share one record type and one pair of callbacks.
const HANDLE_TYPE_ENTRY kHandleTypes[] = {
    {HANDLE_TYPE_GRAPH, sizeof(GRAPH_HANDLE_DATA), 32768, &Graphics_OnGraphCreate, &Graphics_OnGraphDelete, u"Graph"},
    {HANDLE_TYPE_SHADER, sizeof(SHADER_HANDLE_DATA), 4096, &Graphics_OnShaderCreate, &Graphics_OnShaderDelete,
     u"Shader"},
    {HANDLE_TYPE_SHADER_CONSTANT_BUFFER, sizeof(CONSTANT_BUFFER_HANDLE_DATA), 8192,
     &Graphics_OnShaderConstantBufferCreate, &Graphics_OnShaderConstantBufferDelete, u"ShaderConstantBuffer"},
    {HANDLE_TYPE_VERTEX_BUFFER, sizeof(BUFFER_HANDLE_DATA), 16384, &Graphics_OnBufferCreate, &Graphics_OnBufferDelete,
     u"VertexBuffer"},
    {HANDLE_TYPE_INDEX_BUFFER, sizeof(BUFFER_HANDLE_DATA), 16384, &Graphics_OnBufferCreate, &Graphics_OnBufferDelete,
     u"IndexBuffer"},
    {HANDLE_TYPE_SHADOW_MAP, sizeof(SHADOWMAP_HANDLE_DATA), 8192, &Graphics_OnShadowMapCreate,
     &Graphics_OnShadowMapDelete, u"ShadowMap"},
};

}  // namespace

// The option word itself is the verdict. The cast needs the handle header to sit at the very start
// of GRAPH_HANDLE_DATA.
int Graphics_GraphDeleteFilter(HANDLE_HEADER* record)
{
    return reinterpret_cast<GRAPH_HANDLE_DATA*>(record)->CreateOption;
}

// Keeps the raw request and the usable size apart, each side on its own: 800 x 0 is stored as 800
// x 0 but takes effect as 800 x 480. The default aspect follows the effective size, so it never
// sees a zero or negative side.
int Graphics_SetScreenSize(int width, int height)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.SetWidth = width;
    g.SetHeight = height;
    g.EffectiveWidth = width > 0 ? width : 640;
    g.EffectiveHeight = height > 0 ? height : 480;
    Math_SetDefaultAspectSize(g.EffectiveWidth, g.EffectiveHeight);
    return 0;
}

int Graphics_Initialize()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.Initialised != 0) return 0;
    // One unset side is enough to replace both: 800 x 0 starts as 640 x 480, not 800 x 480.
    if (g.SetWidth == 0 || g.SetHeight == 0) Graphics_SetScreenSize(640, 480);
    if (g.ColorBits == 0) {
        g.ColorBits = 16;
        MemImg_SetDefaultFormatType(0);
    }
    for (const HANDLE_TYPE_ENTRY& t : kHandleTypes)
        Handle_RegisterType(t.Type, t.DataSize, t.MaxCount, t.InitCallback, t.DeleteCallback, t.Name);
    if (Graphics_Hardware_Device_Initialize() != 0) {
        Graphics_Terminate();
        return -1;
    }
    // Set before the remaining steps so that a failure in the startup state below gets the full
    // teardown. A failed device start above leaves it 0, and Graphics_Terminate then takes its
    // short path.
    g.Initialised = 1;
    if (g.HardwarePath != 0) {
        Graphics_Hardware_Device_SetupInitialState();
    } else {
        Graphics_CreateSoftwareScreen();
    }
    Graphics_InitDrawState();
    MemImg_BuildBlendTables();
    Font_Startup();
    Mask_Startup();
    if (Graphics_Hardware_Device_ApplyStartupState() != 0) {
        Graphics_Terminate();
        return -1;
    }
    return 0;
}

int Graphics_Terminate()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    Font_Shutdown();
    if (g.Initialised == 0) {
        // A failed start: undo what it began (the types and the DirectDraw object).
        for (const int type : {18, 15, 16, 12, 19, 1}) Handle_UnregisterType(type);
        DDrawAPI_Release();
        Graphics_FreeDisplayInfo();
        return 0;
    }
    Mask_Shutdown();
    // Models go first, then their bases, and only then the graphs, buffers and shaders. The device
    // ends after all these deletions, so the delete callbacks run while it still exists.
    Model_DeleteAllModels();
    Model_DeleteAllModelBases();
    Handle_DeleteAll(HANDLE_TYPE_GRAPH, &Graphics_GraphDeleteFilter);
    Handle_DeleteAll(HANDLE_TYPE_SHADOW_MAP, nullptr);
    Graphics_Hardware_Pools_Release();
    Handle_DeleteAll(HANDLE_TYPE_VERTEX_BUFFER, nullptr);
    Handle_DeleteAll(HANDLE_TYPE_INDEX_BUFFER, nullptr);
    Handle_DeleteAll(HANDLE_TYPE_SHADER_CONSTANT_BUFFER, nullptr);
    Handle_DeleteAll(HANDLE_TYPE_SHADER, nullptr);
    Graphics_DeleteAllLights();
    DeleteLight(g_Lights.DefaultLight);
    g_Lights.DefaultLight = -1;
    Graphics_ReleaseSoftwareScreens();
    Graphics_Hardware_Device_Terminate();
    // The software path's DirectDraw object ends with it: no device end releases that one.
    DDrawAPI_Release();
    Graphics_Draw_Terminate();
    for (const int type : {18, 15, 16, 12, 19, 1}) Handle_UnregisterType(type);
    g.Initialised = 0;
    return 0;
}

// Size, depth and refresh rate count only when newMode is 1; any other mode keeps the current
// settings.
int Graphics_Hardware_Device_Rebuild(int newMode, int width, int height, int colorBits, int refreshRate)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    // hardware_concurrency may report 0 when the count is unknown; that is treated like a single
    // processor, with the longer sleep.
    const bool several = std::thread::hardware_concurrency() > 1;
    // Loads still running could touch objects about to be discarded. The loop also serves the
    // calls they post to the main thread, since a load waiting for one would otherwise keep the
    // count above zero.
    while (ASyncLoad_GetRequestCount() > 0) {
        ASyncLoad_ServeMainThreadCalls();
        Sleep(several ? 0 : 2);
    }
    if (g.HardwarePath != 0) {
        switch (g_GraphicsApi) {
        case GRAPHICS_API_D3D9: return Graphics_D3D9_Device_Rebuild(newMode, width, height, colorBits, refreshRate);
        case GRAPHICS_API_D3D11: return Graphics_D3D11_Device_Rebuild(newMode, width, height, colorBits, refreshRate);
        default: return 0;
        }
    }
    DDrawAPI_Release();
    if (newMode == 1) {
        Graphics_SetScreenSize(width, height);
        g.ColorBits = colorBits;
        g.RefreshRate = refreshRate;
    }
    g.EffectiveFullScreenMode = g.RequestedFullScreenMode;
    return Graphics_Software_Device_Setup();
}

int Graphics_RebuildDevice(const DEVICE_REBUILD_STEPS& steps, int newMode, int width, int height, int bits, int refresh)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    // Without graphics only the settings or the input are renewed; the function returns 0 before
    // any device step.
    const bool noGraphics = g_SystemState.NoGraphics != 0;
    if (!noGraphics) Graphics_Hardware_Device_DiscardAll();
    if (newMode == 1) {
        Graphics_SetScreenSize(width, height);
        g.ColorBits = bits;
        g.RefreshRate = refresh;
    } else {
        Input_Terminate();
        Input_Initialize();
    }
    if (noGraphics) return 0;
    // Setup starts again from the mode asked for, so an earlier fall-back does not stick.
    g.EffectiveFullScreenMode = g.RequestedFullScreenMode;
    // Without a new device the restore steps have nothing to work on. The device path stays chosen,
    // so the next rebuild (the window's next activation) tries again.
    if (steps.Setup() != 0) return -1;
    // The one optional step; the others are called without a null test.
    if (steps.AfterSetup != nullptr) steps.AfterSetup();
    steps.RestoreHandleObjects();
    Mask_RecreateScreen();
    // Copied before the binding and restore steps, which may overwrite these matrices in the draw
    // state; they are set again from the copies at the end.
    const MAT4D view = d.View, projection = d.Projection, viewport = d.CameraViewport;
    BindRenderTarget(0, d.DrawTarget, d.SurfaceIndex[0]);
    steps.RestoreDrawSettings();
    Graphics_DeleteGraphsReleasedOnDeviceLost();
    Graphics_RunRestoreCallbacks();
    steps.RefreshAll();
    Model_SetupAllVertexBuffers(0);
    d.Changed = 1;
    if (newMode != 1) {
        const RECT area = d.DrawArea;
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
        const MAT4D world = d.World;
        Graphics_SetWorldMatrix(&world);
        Graphics_SetViewMatrix(&view);
        Graphics_SetProjectionMatrix(&projection);
        Graphics_SetViewportMatrix(&viewport);
    }
    // Slot 0 was bound before the restore steps. With 4 slots this binds 1, 2 and 3; with one slot
    // it does nothing. The bound of 8 keeps the index inside the target arrays.
    for (int slot = 1; slot < g.RenderTargetSlots && slot < 8; ++slot)
        BindRenderTarget(slot, d.RenderTargets[slot], d.SurfaceIndex[slot]);
    return 0;
}

// The -1 values are unused because mode 0 keeps the settings. The rebuild's result is dropped, so
// callers cannot learn of a failure here.
int Graphics_RecreateDevice()
{
    Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1);
    return 0;
}

int Graphics_RunRestoreCallbacks()
{
    const int asyncFlag = System_GetAsyncLoadFlag();
    // Reloads must be complete when this returns, so asynchronous loading is off meanwhile; the
    // caller's flag comes back at the end.
    System_SetAsyncLoadFlag(0);
    // An installed callback replaces the default reload of graphs; model textures, fonts and movie
    // graphs are restored either way.
    if (g_GraphicsSettings.ReloadCallback != nullptr) {
        g_GraphicsSettings.ReloadCallback();
    } else {
        Graphics_ReloadAllGraphs();
    }
    Model_RestoreAllTextures();
    Font_RecreateAll();
    // Movie graphs have no source to reload from: their movies deliver the frame on show again.
    const HANDLE_TYPE_MANAGER& graphs = g_HandleTypeManagers[HANDLETYPE_GRAPH];
    if (graphs.Initialised != 0 && graphs.Slots != nullptr) {
        // The highest slot is included, and empty slots within the range are null.
        for (int slot = graphs.LowestSlot; slot <= graphs.HighestSlot; ++slot) {
            const GRAPH_HANDLE_DATA* record = reinterpret_cast<const GRAPH_HANDLE_DATA*>(graphs.Slots[slot]);
            if (record != nullptr && record->Movie > 0) Movie_MarkYuvSurfaceLost(record->Movie);
        }
    }
    System_SetAsyncLoadFlag(asyncFlag);
    return 0;
}

int EnableHardwareRendering(int flag)
{
    if (System_IsInitialized() != 0) return -1;
    // Stored inverted, as is NoVSync, so that zeroed settings mean hardware allowed and
    // vertical-blank wait on.
    g_GraphicsSettings.SoftwareOnly = flag == 0 ? 1 : 0;
    return 0;
}

int SetVSyncWait(int flag)
{
    if (System_IsInitialized() != 0) return -1;
    g_GraphicsSettings.NoVSync = flag == 0 ? 1 : 0;
    return 0;
}

int GetVSyncWait() { return g_GraphicsSettings.NoVSync == 0 ? 1 : 0; }
int Graphics_IsHardwareAllowed() { return g_GraphicsSettings.SoftwareOnly == 0 ? 1 : 0; }
int Graphics_GetPixelCenterExactFlag() { return g_GraphicsSettings.ExactPixelCenter; }
int Graphics_IsFullScreen() { return Window_IsWindowed() == 0 ? 1 : 0; }
int Graphics_HasRestoreCallback() { return g_GraphicsSettings.ReloadCallback != nullptr ? 1 : 0; }

}  // namespace ViRez
