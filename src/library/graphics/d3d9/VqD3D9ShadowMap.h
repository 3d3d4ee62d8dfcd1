// Direct3D 9 objects of ShadowMap, Shader, VertexBuffer and IndexBuffer handles (their records'
// back-end areas) and the register layout of the lighting and shadow-map constants the built-in
// shaders read.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9ShaderCode.h"

namespace ViRez {

struct D3D9_SHADOWMAP_OBJECTS : SHADOWMAP_FORMAT_CHOICE {
    IDirect3DTexture9* Texture;  // render target, DEFAULT pool
    IDirect3DSurface9* Surface;  // its level 0
    IDirect3DSurface9* DepthSurface;
};

inline D3D9_SHADOWMAP_OBJECTS* Graphics_D3D9_ShadowMapObjects(SHADOWMAP_HANDLE_DATA* record)
{
    return Graphics_BackEndArea<D3D9_SHADOWMAP_OBJECTS>(record);
}

struct D3D9_SHADER_HANDLE_OBJECTS {
    IUnknown* Shader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9 by the record's kind
    int ConstantCount;
    const D3D9_SHADER_CONSTANT_INFO* Constants;  // inside the record's code copy, or null
    int CodeSize;                                // bytes of the record's code copy
};

inline D3D9_SHADER_HANDLE_OBJECTS* Graphics_D3D9_ShaderObjects(SHADER_HANDLE_DATA* record)
{
    return Graphics_BackEndArea<D3D9_SHADER_HANDLE_OBJECTS>(record);
}

// The device buffer of a VertexBuffer / IndexBuffer handle (an IDirect3DVertexBuffer9 or
// IDirect3DIndexBuffer9, null while none exists): its slot in the record's back-end area.
inline IDirect3DResource9*& Graphics_D3D9_BufferSlot(BUFFER_HANDLE_DATA* record)
{
    return *static_cast<IDirect3DResource9**>(record->Data);
}

// Shadow-map objects for the record's size and formats (when missing); 0, or -1 with a log line
// (no format for the map, a creation failed; what was made stays and is released with the map).
int Graphics_D3D9_ShadowMap_Create(SHADOWMAP_HANDLE_DATA* shadowMap, int loadingThreadFlag);

// A grid of VERTEX2D (row r, column c at r x columns + c) drawn as 16-bit index strips of at most
// 1000 entries by DrawIndexedPrimitiveUP with the current state, the batch drawn first. 0 (also
// without a device); -1 for a null list, fewer than 2 or more than 499 columns, fewer than 2 rows
// or more vertices than 16-bit indices reach.
int Graphics_D3D9_DrawVertexGrid2D(const void* vertices, int columns, int rows);

// Register layout (float registers) of the lighting constants the built-in shaders read.
constexpr int D3D9_VS_AMBIENT_REGISTER = 1;               // and PS 1: global ambient x material + emissive
constexpr int D3D9_VS_LIGHT_AMBIENT_REGISTER = 18;        // + 7 x light (lights 0-3)
constexpr int D3D9_PS_LIGHT_AMBIENT_REGISTER = 11;        // + 3 x light (lights 0-3)
constexpr int D3D9_PS_LIGHT_BLOCK_AMBIENT_REGISTER = 36;  // + 7 x light (lights 0-5)
constexpr int D3D9_PS_SHADOW_PARAM_REGISTER = 18;         // 18-21
constexpr int D3D9_VS_SHADOW_MATRIX_REGISTER = 44;        // + 4 x slot

}  // namespace ViRez
