// Direct3D 11 device facts: what device creation decided (the device format behind each library
// colour-format index, the depth formats, the feature level) and the limits it gives the graphics
// core.
#pragma once

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsDeviceLimits.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

struct D3D11_DEVICE_CAPS {
    int FeatureLevel;
    int ScreenFormat;                            // always DXGI_FORMAT_R8G8B8A8_UNORM
    int ColorFormat[DEVICE_COLOR_FORMAT_COUNT];  // 0: the device has none for that index
    int DepthTextureFormat[3];                   // 16, 24 and 32 bits
    int DepthViewFormat[3];
};

extern D3D11_DEVICE_CAPS g_D3D11DeviceCaps;

// The DXGI adapters and their outputs, enumerated once per process.
constexpr int D3D11_ADAPTER_MAX = 16;
constexpr int D3D11_ADAPTER_OUTPUT_MAX = 32;
struct D3D11_ADAPTER_INFO {
    DXGI_ADAPTER_DESC Desc;
    int OutputCount;
    DXGI_OUTPUT_DESC Outputs[D3D11_ADAPTER_OUTPUT_MAX];
};
struct D3D11_ADAPTER_TABLE {
    int Valid;
    int Count;
    D3D11_ADAPTER_INFO Adapters[D3D11_ADAPTER_MAX];
};
extern D3D11_ADAPTER_TABLE g_D3D11Adapters;

// Fills the adapter table through the factory (once; later calls return 0 at once): at most 16
// adapters of at most 32 outputs each. Without a factory it makes one for the walk (loading
// dxgi.dll when needed) and gives it back afterwards. 0, or -1 when no factory can be made.
int Graphics_D3D11_EnumAdapters();
// The desktop rectangle of an output of adapter 0; an index the adapter does not have falls back
// to output 0. False without any output.
bool Graphics_D3D11_GetOutputRect(int output, RECT* rect);

// The limits of a feature level into the graphics settings (texture sizes, render targets,
// primitive count, vertex colour order, pixel centres). A level outside the seven known keeps
// the size, target, primitive and colour-order limits. 0.
int Graphics_D3D11_Device_SetLimits(int featureLevel);
// The depth and colour formats of the device, each decision logged. screenBits (16 or 32) picks
// the screen-sized target's format. 0, or -1 when not even R8G8B8A8 textures are offered.
int Graphics_D3D11_Device_ChooseFormats(int screenBits);

// Factory, device on adapter 0 and the output window's swap chain (screen size), then the limits
// and formats. 0, or -1 with what was made left for Graphics_D3D11_Device_Destroy.
int Graphics_D3D11_Device_CreateDevice();
// The library pixel format of a DXGI format of the table (records built once), null for others.
const PIXEL_FORMAT* Graphics_D3D11_Texture_GetColorFormat(int format);

// ---- Lifecycle ------------------------------------------------------------------------------------
// Set-up, in order: the DLLs, the device with its swap chain, the default depth buffer, the base
// shaders, the base constant buffers, the input layouts and the batch buffer, the sub back buffer
// (full screen), the simple transfer. 0, or -1 after Graphics_D3D11_Device_Destroy.
int Graphics_D3D11_Device_Setup();
// Releases every device object, the device, the factory and the DLLs, then clears the cached
// bindings; the hardware-path setting is left to Initialize and Terminate. 0.
int Graphics_D3D11_Device_Destroy();
// The start-up defaults written into the render-state cache (forced), then refreshed; the batch
// emptied. 0.
int Graphics_D3D11_Device_SetupInitialState();
// The device objects of every handle released (the handles stay), then the cache's bindings
// cleared. 0.
int Graphics_D3D11_Device_ReleaseHandleObjects();
// Gives every handle its device objects back after a rebuild. 0.
int Graphics_D3D11_Device_RestoreHandleObjects();

}  // namespace ViRez
