// Direct3D 9 objects of ShadowMap and Shader handles (their records' back-end areas).
#pragma once

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsShader.h"

namespace ViRez {

struct D3D9_SHADOWMAP_OBJECTS {
    IDirect3DTexture9* Texture;  // colour texture: render target and shader input
    IDirect3DSurface9* Surface;  // its level 0
    IDirect3DSurface9* DepthSurface;
    int ColorFormatIndex;  // written at creation
    int DepthFormatIndex;
    int FloatFormat;  // the shadow map asks for a float format
    int BitDepth;     // 16 or other
};
static_assert(sizeof(D3D9_SHADOWMAP_OBJECTS) <= GRAPHICS_OBJECT_BACKEND_AREA_SIZE, "shadow-map area too small");

inline D3D9_SHADOWMAP_OBJECTS* Graphics_D3D9_ShadowMapObjects(SHADOWMAP_HANDLE_DATA* record)
{
    return static_cast<D3D9_SHADOWMAP_OBJECTS*>(record->Data);
}

struct D3D9_SHADER_HANDLE_OBJECTS {
    IUnknown* Shader;   // IDirect3DVertexShader9 or IDirect3DPixelShader9 by the record's kind
    int ConstantCount;  // entries of the constant table read from the code
    void* Constants;
    int CodeSize;  // bytes of the record's code copy
};
static_assert(sizeof(D3D9_SHADER_HANDLE_OBJECTS) <= GRAPHICS_OBJECT_BACKEND_AREA_SIZE, "shader area too small");

inline D3D9_SHADER_HANDLE_OBJECTS* Graphics_D3D9_ShaderObjects(SHADER_HANDLE_DATA* record)
{
    return static_cast<D3D9_SHADER_HANDLE_OBJECTS*>(record->Data);
}

}  // namespace ViRez
