// Direct3D 11 objects of ShadowMap and Shader handles (their records' back-end areas).
#pragma once

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsShader.h"

namespace ViRez {

struct D3D11_SHADOWMAP_OBJECTS {
    ID3D11Texture2D* Texture;  // colour texture: render target and shader resource
    ID3D11ShaderResourceView* ShaderResourceView;
    ID3D11RenderTargetView* RenderTargetView;
    ID3D11Texture2D* DepthTexture;
    ID3D11DepthStencilView* DepthStencilView;
    int ColorFormatIndex;  // written at creation
    int DepthFormatIndex;
    int FloatFormat;  // the shadow map asks for a float format
    int BitDepth;     // 16 or other
};
static_assert(sizeof(D3D11_SHADOWMAP_OBJECTS) <= GRAPHICS_OBJECT_BACKEND_AREA_SIZE, "shadow-map area too small");

inline D3D11_SHADOWMAP_OBJECTS* Graphics_D3D11_ShadowMapObjects(SHADOWMAP_HANDLE_DATA* record)
{
    return static_cast<D3D11_SHADOWMAP_OBJECTS*>(record->Data);
}

struct D3D11_SHADER_HANDLE_OBJECTS {
    IUnknown* Shader;   // ID3D11VertexShader or ID3D11PixelShader by the record's kind
    int ConstantCount;  // 0 under Direct3D 11
    void* Constants;
    int CodeSize;  // bytes of the record's code copy
};
static_assert(sizeof(D3D11_SHADER_HANDLE_OBJECTS) <= GRAPHICS_OBJECT_BACKEND_AREA_SIZE, "shader area too small");

inline D3D11_SHADER_HANDLE_OBJECTS* Graphics_D3D11_ShaderObjects(SHADER_HANDLE_DATA* record)
{
    return static_cast<D3D11_SHADER_HANDLE_OBJECTS*>(record->Data);
}

int Graphics_D3D11_ShadowMap_Create(SHADOWMAP_HANDLE_DATA* shadowMap, int loadingThreadFlag);

}  // namespace ViRez
