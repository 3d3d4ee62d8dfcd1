// Direct3D 11 objects of ShadowMap and Shader handles (their records' back-end areas).
#pragma once

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsShader.h"

namespace ViRez {

struct D3D11_SHADOWMAP_OBJECTS : SHADOWMAP_FORMAT_CHOICE {
    ID3D11Texture2D* Texture;  // colour texture: render target and shader resource
    ID3D11ShaderResourceView* ShaderResourceView;
    ID3D11RenderTargetView* RenderTargetView;
    ID3D11Texture2D* DepthTexture;
    ID3D11DepthStencilView* DepthStencilView;
};

inline D3D11_SHADOWMAP_OBJECTS* Graphics_D3D11_ShadowMapObjects(SHADOWMAP_HANDLE_DATA* record)
{
    return Graphics_BackEndArea<D3D11_SHADOWMAP_OBJECTS>(record);
}

struct D3D11_SHADER_HANDLE_OBJECTS {
    IUnknown* Shader;   // ID3D11VertexShader or ID3D11PixelShader by the record's kind
    int ConstantCount;  // 0 under Direct3D 11
    void* Constants;
    int CodeSize;  // bytes of the record's code copy
};

inline D3D11_SHADER_HANDLE_OBJECTS* Graphics_D3D11_ShaderObjects(SHADER_HANDLE_DATA* record)
{
    return Graphics_BackEndArea<D3D11_SHADER_HANDLE_OBJECTS>(record);
}

int Graphics_D3D11_ShadowMap_Create(SHADOWMAP_HANDLE_DATA* shadowMap, int loadingThreadFlag);

}  // namespace ViRez
