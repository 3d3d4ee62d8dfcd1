// Direct3D 9 device facts: what device creation decided (the device format behind each library
// colour-format index, the depth formats, the shader versions, the vertex processing) and the
// back-buffer surface kept for the device's life.
#pragma once

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsDeviceLimits.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

struct D3D9_DEVICE_CAPS {
    D3DCAPS9 Caps;                                     // GetDeviceCaps of the device
    int TextureStageCount;                             // MaxTextureBlendStages
    int TempRegister;                                  // D3DPMISCCAPS_TSSARGTEMP
    int BlendOp;                                       // D3DPMISCCAPS_BLENDOP (subtractive blending)
    int BackBufferLock;                                // reading the back buffer by locking it was measured faster
    D3DFORMAT BackBufferFormat;                        // as created
    D3DFORMAT ColorFormat[DEVICE_COLOR_FORMAT_COUNT];  // 0: none for that index
    D3DFORMAT DepthFormat[3];                          // for 16-, 24- and 32-bit depth
    int VertexShader20, PixelShader20;
    int VertexShader30, PixelShader30;  // both 0 unless both versions are 3.0
    int VertexProcessing;               // 1: the device was asked for mixed vertex processing, 0: software
    DWORD HardwareVertexShaderVersion;  // of the adapter, read before the device was made
    int DeviceIsEx;                     // the device came from the extended interface
};

extern D3D9_DEVICE_CAPS g_D3D9DeviceCaps;
// Back buffer 0 of swap chain 0, got by device creation (null without a device).
extern IDirect3DSurface9* g_D3D9BackBuffer;
// Set between BeginScene and EndScene.
extern int g_D3D9InScene;

// Device creation with its fall-backs (32-bit colour, 800 x 600, 1024 x 768), the refresh-period
// measurement, caps and settings words, the format choice and the back-buffer read timing (a lock
// against a copy through a render target, three passes: BackBufferLock when the lock was faster);
// each step logged. 0; -1 (no Direct3D object, no device after four attempts, a missing 16-bit,
// alpha or alpha-test texture format); -2 at once when the extended interface could make no device
// (the set-up then makes a plain Direct3D object and comes back).
int Graphics_D3D9_Device_CreateDevice();
// The device lifecycle (the rest of it is reached through the graphics core's dispatchers):
// d3d9.dll, the DirectDraw object, the Direct3D object, the device with its Z buffer, built-in
// shaders, declarations, volume texture and (full screen) sub back buffer: 0, or -1 with all of it
// released again. Destroy releases the device's own objects in reverse order of creation (handle
// objects are released by Graphics_D3D9_Device_ReleaseHandleObjects first). Both 0.
int Graphics_D3D9_Device_Setup();
int Graphics_D3D9_Device_Destroy();
int Graphics_D3D9_Device_ReleaseHandleObjects();
// The library pixel format of a D3DFORMAT of the table (records built once), null for others.
const PIXEL_FORMAT* Graphics_D3D9_Texture_GetColorFormat(int format);

}  // namespace ViRez
