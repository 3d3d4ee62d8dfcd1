// The Direct3D 9 back end's operations not built yet: stand-ins whose device set-up fails, so the
// selector moves on to the software path; every other operation does nothing. An operation that
// is built is renamed away before the list is read (VqD3D9Built.h), so its stand-in becomes an
// unused function of another name.
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"

namespace ViRez {

// Operations of the draw-state preparation, the texture-stage programs, the built-in shaders,
// lights and the vertex batch that the render-state cache calls.
int Graphics_D3D9_Shader_UpdateFixedFunctionIndex() { return 0; }
int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* /*texture*/) { return 0; }
int Graphics_D3D9_DrawState_SetBlendMode(int /*mode*/, int /*colorKey*/, int /*alphaBlend*/) { return 0; }
int Graphics_D3D9_DrawState_SetIgnoreColor(int /*flag*/) { return 0; }
int Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(const D3D9_TEXTURE_SET* /*textureSet*/, int /*keep*/,
                                                       int /*handles*/, int /*shaderAllowed*/)
{
    return 0;
}
void Graphics_D3D9_PrepareDrawState(int /*flags*/) {}
int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* /*texture*/, int /*width*/, int /*height*/)
{
    return 0;
}
int Graphics_D3D9_Shader_CreateBaseShaders() { return 0; }
int Graphics_D3D9_Shader_ReleaseBaseShaders() { return 0; }
int Graphics_D3D9_ShaderPackage_Close() { return 0; }
int Graphics_D3D9_RgbToMaxBrightnessVolume_Create() { return 0; }
int Graphics_D3D9_RgbToMaxBrightnessVolume_Release() { return 0; }
int Graphics_D3D9_ZBuffer_Create() { return 0; }
int Graphics_D3D9_ZBuffer_Release() { return 0; }
int Graphics_D3D9_Pools_ReleaseObjects() { return 0; }
int Graphics_D3D9_Device_RestoreHandleObjects() { return 0; }
// The draw-target records the presentation fills, and the screen surface.
D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer;
D3D9_DRAW_VERTEX_SETUP g_D3D9DrawVertexSetup = {1, 0};
IDirect3DSurface9* Graphics_D3D9_ScreenSource_GetSurface()
{
    return g_D3D9SubBackBuffer.Surface != nullptr ? g_D3D9SubBackBuffer.Surface : g_D3D9BackBuffer;
}

#include "graphics/d3d9/VqD3D9Built.h"

#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D9_##name params { return none; }
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP
#define VQ_D3D11_OP(type, name, params)
#define VQ_D3D9_OP(type, name, params, standIn) \
    type name params { return standIn; }
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
