// The recording Direct3D 11 back end (see FakeD3D11.h), linked instead of the library's own.
#include "FakeD3D11.h"

#include <algorithm>
#include <sstream>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"

namespace FakeD3D11 {

std::vector<Call> g_Log;
std::map<std::string, int> g_Results;
Caps g_Caps;
int g_InitializeResult = 0;
std::vector<std::pair<int, int>> g_RefusedSizes;

void Reset()
{
    g_Log.clear();
    g_Results.clear();
    g_Caps = Caps{};
    g_InitializeResult = 0;
    g_RefusedSizes.clear();
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const Call& c : g_Log) names.push_back(c.Name);
    return names;
}

int Count(const std::string& name)
{
    return static_cast<int>(std::count_if(g_Log.begin(), g_Log.end(), [&](const Call& c) { return c.Name == name; }));
}

namespace {

template <class T> std::string Text(const T& value)
{
    std::ostringstream out;
    if constexpr (std::is_pointer_v<T>) {
        out << (value == nullptr ? "null" : "ptr");
    } else {
        out << value;
    }
    return out.str();
}

template <class... A> int Record(const char* name, const A&... args)
{
    g_Log.push_back(Call{name, {Text(args)...}});
    // The back end forms its vertex colour from the draw state on every colour update.
    if (std::string(name) == "DrawColor_Update")
        g_Log.back().Args.push_back(
            Text(ViRez::Graphics_GetDrawDiffuseColor(ViRez::g_GraphicsSettings.BgraVertexColors)));
    const auto it = g_Results.find(name);
    return it != g_Results.end() ? it->second : 0;
}

}  // namespace

}  // namespace FakeD3D11

namespace ViRez {

using FakeD3D11::Record;

#define VQ_COMMA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D11_##name params { return Record(#name VQ_COMMA_ARGS args); }
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP

int D3D11API_Device_IsCreated() { return Record("D3D11API_Device_IsCreated"); }

int Graphics_D3D11_Device_Initialize()
{
    Record("Device_Initialize", g_GraphicsSettings.EffectiveWidth, g_GraphicsSettings.EffectiveHeight,
           g_GraphicsSettings.ColorBits);
    for (const auto& size : FakeD3D11::g_RefusedSizes)
        if (size.first == g_GraphicsSettings.EffectiveWidth && size.second == g_GraphicsSettings.EffectiveHeight)
            return -1;
    if (FakeD3D11::g_InitializeResult != 0) return -1;
    const FakeD3D11::Caps& c = FakeD3D11::g_Caps;
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.SubtractSupported = c.Subtract;
    g.SquareTexturesOnly = c.SquareOnly;
    g.NonPow2Conditional = c.NonPow2Conditional;
    g.Pow2Required = c.Pow2Required;
    g.MaxTextureWidth = c.MaxWidth;
    g.MaxTextureHeight = c.MaxHeight;
    g.MaxTextureSize = c.MaxWidth < c.MaxHeight ? c.MaxWidth : c.MaxHeight;
    g.RenderTargetSlots = c.RenderTargetSlots;
    g.ProgrammableShaders = c.Shaders;
    g.BgraVertexColors = c.Bgra;
    g.ExactPixelCenter = 1;
    g.HardwarePath = 1;
    return 0;
}

int Graphics_D3D11_Device_ApplyStartupState() { return Record("Device_ApplyStartupState"); }

int Graphics_D3D11_Device_Terminate()
{
    g_GraphicsSettings.HardwarePath = 0;
    return Record("Device_Terminate");
}

int Graphics_D3D11_Device_Rebuild(int newMode, int width, int height, int bits, int refresh)
{
    const int result = Record("Device_Rebuild", newMode, width, height, bits, refresh);
    g_Lights.ForceAll = 1;
    Graphics_RunRestoreCallbacks();
    return result;
}

int Graphics_D3D11_Present() { return Record("Present"); }
int Graphics_D3D11_GetShaderModelVersion() { return Record("GetShaderModelVersion"); }
const PIXEL_FORMAT* Graphics_D3D11_GetScreenColorFormat()
{
    Record("GetScreenColorFormat");
    return BaseImage_GetStandardFormat(STANDARD_FORMAT_XRGB8);
}
int Graphics_D3D11_VertexBatch_Flush(int leading, int fromLoadingThread)
{
    return Record("VertexBatch_Flush", leading, fromLoadingThread);
}
int Graphics_D3D11_SetWorldMatrix(const MAT4F* matrix) { return Record("SetWorldMatrix", matrix); }
int Graphics_D3D11_SetTextureTransform(int enable, const MAT4F* matrix)
{
    return Record("SetTextureTransform", enable, matrix);
}
int Graphics_D3D11_ShaderConstantBuffer_Release(CONSTANT_BUFFER_HANDLE_DATA* buffer)
{
    return Record("ShaderConstantBuffer_Release", buffer);
}
int Graphics_D3D11_Buffer_SetData(BUFFER_HANDLE_DATA* buffer, int first, const void* data, int count)
{
    return Record("Buffer_SetData", buffer, first, data, count);
}
int Graphics_D3D11_DeviceState_SetFogEnable(int flag) { return Record("DeviceState_SetFogEnable", flag); }
int Graphics_D3D11_DeviceState_GetFogEnable() { return Record("DeviceState_GetFogEnable"); }

}  // namespace ViRez
