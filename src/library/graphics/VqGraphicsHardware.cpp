// The graphics-API selector, the device set-up with its fall-back order, and the dispatchers.
#include "graphics/VqGraphicsHardware.h"

#include <cstdint>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

// Shared switch behind the device calls below: set-up stores the back end being tried here, and
// the dispatchers read it on every call to pick the Direct3D 9 or Direct3D 11 function or a fixed
// answer when neither is chosen. Device set-up therefore has to run before a dispatcher can reach
// a back end.
int g_GraphicsApi = GRAPHICS_API_NONE;

// Each attempt returns as soon as it succeeds, leaving the selector on that back end; a failure
// falls through and the next attempt overwrites it. With SoftwareOnly set neither Direct3D attempt
// is made, and with D3D11RuledOut set the order starts at Direct3D 9.
int Graphics_Hardware_Device_Initialize()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (g.SoftwareOnly == 0) {
        if (g.D3D11RuledOut == 0) {
            g_GraphicsApi = GRAPHICS_API_D3D11;
            if (Graphics_D3D11_Device_Initialize() == 0) return 0;
        }
        g_GraphicsApi = GRAPHICS_API_D3D9;
        if (Graphics_D3D9_Device_Initialize() == 0) return 0;
    }
    // Clears the value a failed Direct3D 9 attempt left, so that the dispatchers give their no-API
    // answers instead of calling into a device that was not set up.
    g_GraphicsApi = GRAPHICS_API_NONE;
    // The software path loads no shader package: a flag that a device of an earlier start left set
    // would let shader handles be made without one.
    g.ProgrammableShaders = 0;
    return Graphics_Software_Device_Setup();
}

int Graphics_Software_Device_Setup()
{
    // Mend: a screen whose image no software image can address (a row of more than 2^31 - 1 bytes,
    // or more than 2^31 bytes in all, as the screen is made: 2 or 4 bytes a pixel, rows rounded up
    // to 16 bytes) is refused here. Set up as any other, its screen could not be made after the
    // start had gone too far to fail, and the program would end with a fatal error; refused, the
    // start fails and a mode change falls back to the mode before. Any screen that can be made is
    // set up, whatever its sides.
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    // Held in 64 bits so that the products below are formed in 64 bits as well; an int product
    // could overflow before the limits are compared.
    const int64_t bytesPerPixel = g.ColorBits == 16 ? 2 : 4;
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 1366 pixels at 16
    // bits give 2732 bytes, 2747 after the addition, and a pitch of 2736.
    const int64_t pitch = (bytesPerPixel * g.EffectiveWidth + 15) & ~int64_t{15};
    // A total of exactly 2^31 bytes still passes: 16384 pixels at 4 bytes make a pitch of 65536,
    // so a height of 32768 is accepted and 32769 refused.
    if (pitch > 0x7FFFFFFF || pitch * g.EffectiveHeight > (int64_t{1} << 31))
        return Log_WriteFormatError(u"%d x %d の画面はソフトウェア描画では作成できません\n", g.EffectiveWidth,
                                    g.EffectiveHeight);
    if (DDrawAPI_Create() != 0) return -1;
    // In a window the left side is already true, so the display mode is not touched; otherwise the
    // mode has to be applied before the vertical-blank period is measured.
    if (Window_IsWindowed() != 0 || Graphics_ApplyFullScreenDisplayMode() == 0) {
        DDrawAPI_MeasureVSyncPeriod();
        return 0;
    }
    // Only a failed display mode gets here, with the DirectDraw object already created, so it is
    // given back before the failure is reported.
    DDrawAPI_Release();
    return -1;
}

int Graphics_Hardware_Device_ApplyStartupState()
{
    int result = 0;
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: result = Graphics_D3D9_Device_ApplyStartupState(); break;
    case GRAPHICS_API_D3D11: result = Graphics_D3D11_Device_ApplyStartupState(); break;
    default: break;
    }
    // Folds every negative back-end result into -1 and every other one into 0, so callers see just
    // these two values.
    return result < 0 ? -1 : 0;
}

// Writes one dispatcher per entry of the operations list included below. The name forms the public
// function, the target the function called in both back ends, and the last argument is the answer
// without an API. The header expands the same list into the declarations, so an entry added there
// needs a function in both back ends.
#define VQ_HARDWARE_OP_AS(type, name, target, params, args, none)     \
    type Graphics_Hardware_##name params                              \
    {                                                                 \
        switch (g_GraphicsApi) {                                      \
        case GRAPHICS_API_D3D9: return Graphics_D3D9_##target args;   \
        case GRAPHICS_API_D3D11: return Graphics_D3D11_##target args; \
        default: return none;                                         \
        }                                                             \
    }
// Short form for entries whose back-end functions carry the same name as the dispatcher.
#define VQ_HARDWARE_OP(type, name, params, args, none) VQ_HARDWARE_OP_AS(type, name, name, params, args, none)
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP_AS
#undef VQ_HARDWARE_OP

int Graphics_Hardware_Device_IsCreated()
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return D3D9API_Device_IsCreated();
    case GRAPHICS_API_D3D11: return D3D11API_Device_IsCreated();
    default: return -1;
    }
}

int Graphics_Hardware_Device_CheckLost()
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_Device_CheckLost();
    case GRAPHICS_API_D3D11: return 0;
    default: return -2;
    }
}

// The result can only come from Direct3D 11; the other paths report 0. The selector is left as it
// was.
int Graphics_Hardware_Device_Terminate()
{
    int result = 0;
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: Graphics_D3D9_Device_Terminate(); break;
    case GRAPHICS_API_D3D11: result = Graphics_D3D11_Device_Terminate(); break;
    default: break;
    }
    Graphics_FreeDisplayInfo();
    return result;
}

// Goes to the Direct3D 9 function whatever the selector holds.
int Graphics_Hardware_Device_SetDialogBoxMode(int flag) { return Graphics_D3D9_Device_SetDialogBoxMode(flag); }

// On Direct3D 9 both pools are handled, but only the surface pool's result is returned.
int Graphics_Hardware_ReleaseIdlePools()
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9:
        Graphics_D3D9_SysMemTexturePool_ReleaseIdle();
        return Graphics_D3D9_SysMemSurfacePool_ReleaseIdle();
    case GRAPHICS_API_D3D11: return 1;
    default: return -1;
    }
}

int Graphics_Hardware_Pools_Release() { return g_GraphicsApi == GRAPHICS_API_D3D9 ? Graphics_D3D9_Pools_Release() : 0; }

int Graphics_Hardware_GetShaderModelVersion()
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_GetShaderModelVersion();
    case GRAPHICS_API_D3D11: return Graphics_D3D11_GetShaderModelVersion();
    default: return 0;
    }
}

const PIXEL_FORMAT* Graphics_Hardware_GetScreenColorFormat()
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_GetScreenColorFormat();
    case GRAPHICS_API_D3D11: return Graphics_D3D11_GetScreenColorFormat();
    default: return nullptr;
    }
}

int Graphics_Hardware_MovieFrame_Transfer(MOVIE_HANDLE_DATA* movie, GRAPH_HANDLE_DATA* graph)
{
    return g_GraphicsApi == GRAPHICS_API_D3D9 ? Graphics_D3D9_MovieFrame_Transfer(movie, graph) : 0;
}

// The Direct3D 11 flush takes an additional first argument, which is always -1 from here.
int Graphics_Hardware_VertexBatch_Flush(int fromLoadingThread)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_VertexBatch_Flush(fromLoadingThread);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_VertexBatch_Flush(-1, fromLoadingThread);
    default: return 0;
    }
}

int Graphics_Hardware_DepthTarget_Check(int graph, GRAPH_HANDLE_DATA* record)
{
    return g_GraphicsApi == GRAPHICS_API_D3D9 ? Graphics_D3D9_DepthTarget_Check(graph, record) : 0;
}

int Graphics_Hardware_SetWorldMatrix(const MAT4F* matrix)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_DeviceState_SetWorldMatrix(matrix);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_SetWorldMatrix(matrix);
    default: return 0;
    }
}

// The stage reaches Direct3D 9 only; the Direct3D 11 function has no parameter for it.
int Graphics_Hardware_SetTextureTransform(int enable, const MAT4F* matrix, int stage)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_SetTextureTransform(enable, matrix, stage);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_SetTextureTransform(enable, matrix);
    default: return 0;
    }
}

int Graphics_Hardware_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* buffer)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_ShaderConstantBuffer_Release(buffer);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_ShaderConstantBuffer_Release(buffer);
    default: return 0;
    }
}

// Direct3D 11 fills vertex and index buffers through one shared function, while Direct3D 9 has one
// for each kind; a change to the shared one also affects the index path below.
int Graphics_Hardware_VertexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_VertexBuffer_SetData(buffer, first, data, count);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_Buffer_SetData(buffer, first, data, count);
    default: return 0;
    }
}

int Graphics_Hardware_IndexBuffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D9: return Graphics_D3D9_IndexBuffer_SetData(buffer, first, data, count);
    case GRAPHICS_API_D3D11: return Graphics_D3D11_Buffer_SetData(buffer, first, data, count);
    default: return 0;
    }
}

int Graphics_Hardware_ShadowMap_SlotChanged(int slot)
{
    return g_GraphicsApi == GRAPHICS_API_D3D9 ? Graphics_D3D9_ShadowMap_SlotChanged(slot) : 0;
}

// Drops whatever the dispatcher answers, so the caller cannot tell whether anything was sent.
int Graphics_ReapplyFogEnable()
{
    Graphics_Hardware_Fog_Reapply();
    return 0;
}

uint32_t Graphics_GetDrawDiffuseColor(int bgra)
{
    const DRAW_STATE& d = g_DrawState;
    // The shift by 24 below keeps only the low eight bits of the parameter: 128 becomes an alpha
    // byte of 0x80.
    const uint32_t a = d.BlendMode != 0 || g_GraphicsSettings.BlendParamAsVertexAlpha != 0
                           ? static_cast<uint32_t>(d.BlendParam)
                           : 255u;
    const uint32_t r = d.TintRed, g = d.TintGreen, b = d.TintBlue;
    // With alpha 255 and a tint of red 255, green 128, blue 0 this gives 0xFFFF8000; the other
    // order below gives 0xFF0080FF.
    if (bgra != 0) return (a << 24) | (r << 16) | (g << 8) | b;
    return (a << 24) | (b << 16) | (g << 8) | r;
}

}  // namespace ViRez
