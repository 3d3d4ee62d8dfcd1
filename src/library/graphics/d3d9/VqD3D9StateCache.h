// The Direct3D 9 render-state cache: the last value of every render, sampler and texture-stage
// state and binding the back end sent, with the force flag, the draw set-up dirty flag and the
// draw-state section. The values the built-in shaders read are also written into layer 0 of the
// shader-constant cache. Main thread only.
//
// Setters: -1 without a device (a few answer 0, as listed); 0 at once when the value is the cached
// one and the force flag is clear; otherwise the pending batch and any held-back model draw are
// drawn first, then the value is sent, stored and the draw set-up marked dirty.
#pragma once

#include "PlatformD3D9.h"
#include "graphics/VqGraphicsDeviceLimits.h"
#include "graphics/VqGraphicsDrawState.h"
#include "math/VqMath.h"

namespace ViRez {

constexpr int D3D9_STAGE_COUNT = 16;

// One texture stage as the texture-stage programs set it.
struct D3D9_STAGE_ENTRY {
    IDirect3DBaseTexture9* Texture;
    int TexCoordIndex;
    int ResultArg;  // 0 CURRENT, 1 TEMP
    int AlphaArg1, AlphaArg2, AlphaOp;
    int ColorArg1, ColorArg2, ColorOp;
};

// The draw-state section: what the draw-state preparation last applied.
struct D3D9_DRAW_STATE_SECTION {
    int LastFlags;
    int AlphaBlend;
    int ColorKey;
    int AlphaTestMode;  // -1 default, else D3DCMPFUNC
    int AlphaTestRef;
    int BlendMode;
    int BlendDirty;
    int TextureChanged;
    int IgnoreColor;
    int UseVertexColor;
    int UseVertexAlpha;
    int BlendKind;  // 0 cross-fade, 1 threshold, 2 mask
    int CrossFadeParam;
    int BorderParam, BorderRange;
    float BlendWidth, BlendHeight, BlendInvWidth, BlendInvHeight;
    IDirect3DBaseTexture9* Texture;
    IDirect3DBaseTexture9* BlendTexture;
};

struct D3D9_SAMPLER_ENTRY {
    int MagFilter, MinFilter, MipFilter, MaxAnisotropy, AddressU, AddressV, AddressW;
};

struct D3D9_RENDER_STATE_CACHE {
    int Force;      // set while a refresh re-sends every value
    int DrawDirty;  // the draw set-up must run again
    D3D9_DRAW_STATE_SECTION Draw;

    // Blend and alpha-test render states (written by the draw-state preparation).
    int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable, SeparateAlphaBlendEnable, TextureFactor;
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;

    D3D9_STAGE_ENTRY Stages[D3D9_STAGE_COUNT];
    int StagesInUse;

    int CullMode;  // library value
    int DepthBias;
    int FilterMode;  // DRAW_INTERPOLATION 0-2, 3 after a single sampler filter
    int FillMode;
    int FogEnable;
    int FogMode;   // D3DFOGMODE 0-3
    int FogColor;  // 0x00RRGGBB
    float FogStart, FogEnd, FogDensity;
    float Ambient[4];  // R, G, B, A, each 0.0-1.0
    int Lighting;
    MATERIAL_PARAM Material;
    int UseVertexDiffuse, UseVertexSpecular;
    int MaxAnisotropy;  // for all stages, -1 when set per stage
    int ShadeMode;
    int SpecularEnable;
    int ZEnable, ZFunc, ZWrite;

    int HighestLight;
    int LightEnabled[LIGHT_DEVICE_SLOTS];
    LIGHT_PARAM Lights[LIGHT_DEVICE_SLOTS];

    D3D9_SAMPLER_ENTRY Samplers[DEVICE_SAMPLER_COUNT];

    int TextureTransformUse[D3D9_STAGE_COUNT];
    MAT4F TextureTransform[D3D9_STAGE_COUNT];

    D3DVIEWPORT9 Viewport;
    RECT ScissorRect;
    IDirect3DSurface9* RenderTargets[DEVICE_RENDER_TARGET_SLOTS];
    IDirect3DVertexShader9* VertexShader;
    int VertexShaderOwned;  // bound by the draw-state preparation
    IDirect3DPixelShader9* PixelShader;
    int PixelShaderOwned;
    IDirect3DVertexDeclaration9* VertexDeclaration;
    DWORD Fvf;
    IDirect3DIndexBuffer9* IndexBuffer;
    IDirect3DVertexBuffer9* VertexBuffer;
    UINT VertexStride;
};

extern D3D9_RENDER_STATE_CACHE g_D3D9StateCache;

// The vertex declarations: 11 of the library's vertex kinds, 54 of model vertices (tangent x 27 +
// skin x 9 + extra texture coordinates); null where one could not be made.
constexpr int D3D9_KIND_DECLARATIONS = 11;
constexpr int D3D9_MODEL_DECLARATIONS = 54;
extern IDirect3DVertexDeclaration9* g_D3D9KindDeclarations[D3D9_KIND_DECLARATIONS];
extern IDirect3DVertexDeclaration9* g_D3D9ModelDeclarations[D3D9_MODEL_DECLARATIONS];
// The element list of a declaration (ended by D3DDECL_END); the element count without the end.
int Graphics_D3D9_VertexDeclarations_KindElements(int number, D3DVERTEXELEMENT9* out);
int Graphics_D3D9_VertexDeclarations_ModelElements(int number, D3DVERTEXELEMENT9* out);
int Graphics_D3D9_VertexDeclarations_Create();
int Graphics_D3D9_VertexDeclarations_Release();

// Forgets the cached bindings and states after a device creation (the next setting of each
// reaches the new device); the library values stay. 0.
int Graphics_D3D9_DeviceState_ClearBookkeeping();

int Graphics_D3D9_DeviceState_SetCullMode(int mode);
int Graphics_D3D9_DeviceState_SetDepthBias(int bias);
int Graphics_D3D9_DeviceState_SetFillMode(int mode);
int Graphics_D3D9_DeviceState_SetShadeMode(int mode);
int Graphics_D3D9_DeviceState_SetZEnable(int value);
int Graphics_D3D9_DeviceState_SetZWrite(int value);
int Graphics_D3D9_DeviceState_SetZFunc(int function);
int Graphics_D3D9_DeviceState_SetLighting(int flag);
int Graphics_D3D9_DeviceState_SetSpecularEnable(int flag);
int Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor(int flag);
int Graphics_D3D9_DeviceState_SetUseVertexSpecularColor(int flag);
int Graphics_D3D9_DeviceState_SetAmbientColor(unsigned int color);  // 0xAARRGGBB
int Graphics_D3D9_DeviceState_SetMaterial(const MATERIAL_PARAM* material);
int Graphics_D3D9_DeviceState_SetLightEnable(int light, int flag);
int Graphics_D3D9_DeviceState_SetLight(int light, const LIGHT_PARAM* param);
int Graphics_D3D9_DeviceState_SetFogEnable(int flag);
int Graphics_D3D9_DeviceState_GetFogEnable();
int Graphics_D3D9_DeviceState_SetFogMode(int mode);
int Graphics_D3D9_DeviceState_SetFogColor(unsigned int color);  // 0x00RRGGBB
int Graphics_D3D9_DeviceState_SetFogStartEnd(float start, float end);
int Graphics_D3D9_DeviceState_SetFogDensity(float density);
int Graphics_D3D9_DeviceState_SetSampleFilterMode(int mode);
int Graphics_D3D9_DeviceState_SetSampleFilter(int stage, int kind, int value);
int Graphics_D3D9_DeviceState_SetMaxAnisotropy(int value, int stage);
int Graphics_D3D9_DeviceState_SetTextureAddressU(int mode, int stage);
int Graphics_D3D9_DeviceState_SetTextureAddressV(int mode, int stage);
int Graphics_D3D9_DeviceState_SetTextureAddressW(int mode, int stage);
int Graphics_D3D9_DeviceState_SetTextureAddress(int mode, int stage);
int Graphics_D3D9_DeviceState_SetTextureAddressUVW(int u, int v, int w, int stage);
int Graphics_D3D9_DeviceState_SetTextureTransform(int use, const MAT4F* matrix, int stage);
int Graphics_D3D9_DeviceState_ResetTexCoordIndex();
int Graphics_D3D9_DeviceState_SetWorldMatrix(const MAT4F* matrix);
int Graphics_D3D9_DeviceState_SetViewMatrix(const MAT4F* matrix);
int Graphics_D3D9_DeviceState_SetViewport(const D3DVIEWPORT9* viewport);
int Graphics_D3D9_DeviceState_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_DeviceState_SetScissorRect(const RECT* rect);
int Graphics_D3D9_DeviceState_SetRenderTarget(IDirect3DSurface9* surface, int index);
int Graphics_D3D9_DeviceState_SetFVF(DWORD fvf);
int Graphics_D3D9_DeviceState_SetVertexDeclaration(int tangent, int skin, int texCoords);
int Graphics_D3D9_DeviceState_SetIndexBuffer(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_DeviceState_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride);
int Graphics_D3D9_DeviceState_SetVertexShader(IDirect3DVertexShader9* shader, int owned);
int Graphics_D3D9_DeviceState_SetPixelShader(IDirect3DPixelShader9* shader, int owned);
// The device shader of a valid, loaded Shader handle of the vertex (pixel) kind, bound with the
// draw-state-owned flag 0; -1 for a stale, loading or wrong-kind handle (nothing bound).
int Graphics_D3D9_DeviceState_SetVertexShaderFromHandle(int shader);
int Graphics_D3D9_DeviceState_SetPixelShaderFromHandle(int shader);
int Graphics_D3D9_DeviceState_ResetVertexShader(int keepOwned);
int Graphics_D3D9_DeviceState_ResetPixelShader(int keepOwned);

// Re-sends every cached value (force flag set meanwhile) and the shader-constant cache's device
// copies whole: 0 without a device, else the last constant upload's result.
int Graphics_D3D9_DeviceState_RefreshAll();
// Stage addressing, texture coordinates, result arguments, shade mode, lighting, cull none, no
// dither, the built-in shaders' base constants, no shaders, forgotten buffers. -1 without a device.
int Graphics_D3D9_DeviceState_ResetBasicStates();
// After a device reset or re-creation: the device's state rebuilt from the cache.
void Graphics_D3D9_Device_RestoreDrawSettings();

// ---- Operations of the built-in shaders, lights and the vertex batch that the cache calls (the
// draw-state setters and the apply it calls are declared in VqD3D9DrawState.h).
int Graphics_D3D9_DeviceState_UpdateLightingConstants();
int Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
int Graphics_D3D9_VertexBatch_Discard();
}  // namespace ViRez
