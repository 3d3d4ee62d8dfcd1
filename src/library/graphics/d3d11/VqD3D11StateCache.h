// The Direct3D 11 render-state cache: the last value of every setting the back end made, the
// wanted descriptions of the four state-object kinds with their dirty flags, bound objects and
// reuse tables, and the base constant buffers the built-in shaders read. Main thread only.
//
// Setters: -1 without a device; 0 at once when the value is the cached one and the force flag is
// clear; otherwise the pending batch is drawn first, the value applied (a description edited and
// flagged dirty), stored, and the draw set-up marked dirty.
#pragma once

#include <cfloat>
#include <cstdint>

#include "PlatformD3D11.h"
#include "graphics/VqGraphicsDeviceLimits.h"
#include "graphics/VqGraphicsDrawState.h"
#include "math/VqMath.h"

namespace ViRez {

// Reuse-table sizes: the key range of each kind's standard descriptions.
constexpr int D3D11_FILTER_INDEX_COUNT = 18;
constexpr int D3D11_RASTERIZER_TABLE = 4 * 4 * 2 * 2;                          // cull, fill, clip, multisample
constexpr int D3D11_DEPTH_STENCIL_TABLE = 2 * 2 * 9;                           // test, write, function
constexpr int D3D11_SAMPLER_TABLE = D3D11_FILTER_INDEX_COUNT * 6 * 6 * 6 * 2;  // filter, U, V, W, anisotropy

// The device's slots for constant buffers and shader resources.
constexpr int D3D11_CONSTANT_BUFFER_SLOTS = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
constexpr int D3D11_SHADER_RESOURCE_SLOTS = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;

// A constant buffer with its system-memory image, uploaded whole when dirty.
struct D3D11_CONSTANT_BUFFER {
    ID3D11Buffer* Buffer;
    void* Image;
    int Size;
    int Dirty;
};

// The seven base constant buffers, in creation order.
enum D3D11_BASE_CONSTANT_BUFFER {
    D3D11_CB_COMMON0,  // 768 bytes, VS0 and PS0: lights, material, fog
    D3D11_CB_VERTEX1,  // 256 bytes, VS1: matrices, vertex flags
    D3D11_CB_VERTEX2,  // 288 bytes, VS2: shadow-map matrices, texture transform
    D3D11_CB_VERTEX3,  // 2592 bytes, VS3: model matrices
    D3D11_CB_PIXEL1,   // 48 bytes, PS1: factor colour, model flag, alpha-test reference, specular
                       // switch, alpha-test mode
    D3D11_CB_PIXEL2,   // 96 bytes, PS2: shadow-map parameters
    D3D11_CB_PIXEL3,   // 256 bytes, PS3: graph-filter parameters
    D3D11_CB_BASE_COUNT
};
extern const int D3D11_BASE_CONSTANT_BUFFER_SIZES[D3D11_CB_BASE_COUNT];

// One row of the blend table: colour-operation code, the target's blend description, and whether
// pixels of alpha 0 may be dropped by the default alpha test.
struct D3D11_BLEND_ROW {
    int ColorCode;
    D3D11_RENDER_TARGET_BLEND_DESC Desc;
    int AutoAlphaTest;
};
extern const D3D11_BLEND_ROW g_D3D11BlendTable[BLEND_MODE_COUNT];

// The draw-state section: the current draw's texture, blend mode and alpha test as the pixel-shader
// choice sees them.
struct D3D11_DRAW_STATE_SECTION {
    int LastFlags;      // the flags word of the last preparation
    int AlphaBlend;     // the textured draw needs alpha blending even in blend mode 0
    int ColorKey;       // transparent texels are removed by the alpha test
    int AlphaTestMode;  // D3D compare function 1-8, -1 the default
    int AlphaTestRef;   // 0-255
    int BlendMode;      // BLEND_MODE 0-22
    int BlendDirty;     // changed since the last ApplyDrawTextureAndBlend
    int TextureChanged;
    int IgnoreColor;
    int BlendKind;       // 0 cross-fade, 1 threshold, 2 mask
    int CrossFadeParam;  // P0
    int BorderParam;     // P1
    int BorderRange;     // R
    float BlendWidth, BlendHeight, BlendInvWidth, BlendInvHeight;
    ID3D11Texture2D* Texture;
    ID3D11ShaderResourceView* TextureView;
    ID3D11Texture2D* BlendTexture;
    ID3D11ShaderResourceView* BlendTextureView;
    int SkipDraw;  // the pending vertices are dropped, not drawn
};

struct D3D11_RENDER_STATE_CACHE {
    // Control
    int Force;      // set while a refresh re-sends every value
    int DrawDirty;  // the draw set-up must run again

    D3D11_DRAW_STATE_SECTION Draw;

    // Rasterizer
    int RasterizerDirty;
    D3D11_RASTERIZER_DESC Rasterizer;
    ID3D11RasterizerState* RasterizerObject;
    int RasterizerOwned;
    ID3D11RasterizerState* RasterizerTable[D3D11_RASTERIZER_TABLE];

    // Depth-stencil
    D3D11_DEPTH_STENCIL_DESC DepthStencil;
    int DepthStencilDirty;
    ID3D11DepthStencilState* DepthStencilObject;
    int DepthStencilOwned;
    ID3D11DepthStencilState* DepthStencilTable[D3D11_DEPTH_STENCIL_TABLE];

    // Blend
    int BlendMode;  // 0-22, or -1 for the custom description
    int BlendDirty;
    D3D11_BLEND_DESC CustomBlend;
    ID3D11BlendState* BlendObject;
    int BlendOwned;
    ID3D11BlendState* BlendTable[BLEND_MODE_COUNT];
    float BlendFactor[4];

    // Samplers
    int AnySamplerDirty;
    int SamplerDirty[DEVICE_SAMPLER_COUNT];
    D3D11_SAMPLER_DESC Samplers[DEVICE_SAMPLER_COUNT];
    ID3D11SamplerState* SamplerObjects[DEVICE_SAMPLER_COUNT];
    int SamplerOwned[DEVICE_SAMPLER_COUNT];
    ID3D11SamplerState* SamplerTable[D3D11_SAMPLER_TABLE];
    int FilterMode;     // the DRAW_INTERPOLATION last applied to all samplers, -1 when mixed
    int MaxAnisotropy;  // the value last applied to all samplers, -1 when mixed

    // Fixed-function values kept for the built-in shaders
    int FogEnable;
    int FogMode;
    uint32_t FogColor;  // 0x00RRGGBB
    float FogStart, FogEnd, FogDensity;
    float Ambient[4];
    int HighestLight;
    int LightEnabled[6];
    LIGHT_PARAM Lights[6];
    int Lighting;
    int PerPixelLighting;  // models lit per pixel whatever the light count; cleared with the device
    int SpecularEnable;
    MATERIAL_PARAM Material;
    int UseVertexDiffuse;
    int UseVertexSpecular;
    int TextureTransformUse;
    MAT4F TextureTransform;

    // Bindings: what the cache believes bound on the device
    D3D11_VIEWPORT Viewport;
    int Topology;  // D3D11_PRIMITIVE_TOPOLOGY
    ID3D11InputLayout* InputLayout;
    ID3D11Buffer* VertexBuffer;  // slot 0, offset 0
    UINT VertexStride;
    ID3D11Buffer* IndexBuffer;
    DXGI_FORMAT IndexFormat;
    ID3D11VertexShader* VertexShader;
    int VertexShaderOwned;  // bound by the library's own batched drawing
    ID3D11PixelShader* PixelShader;
    int PixelShaderOwned;
    ID3D11Buffer* VsConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    ID3D11Buffer* PsConstantBuffers[D3D11_CONSTANT_BUFFER_SLOTS];
    ID3D11ShaderResourceView* ShaderResources[D3D11_SHADER_RESOURCE_SLOTS];
    ID3D11Texture2D* TargetTextures[DEVICE_RENDER_TARGET_SLOTS];
    D3D11_TEXTURE2D_DESC TargetDescs[DEVICE_RENDER_TARGET_SLOTS];
    ID3D11RenderTargetView* TargetViews[DEVICE_RENDER_TARGET_SLOTS];
    ID3D11Texture2D* DepthTexture;
    D3D11_TEXTURE2D_DESC DepthDesc;
    ID3D11DepthStencilView* DepthView;
    // Pixel-shader alpha test: enabled, compare mode, reference, general-compare (shader "ach")
    int AlphaTestEnabled;
    int AlphaTestMode;
    int AlphaTestRef;
    int AlphaTestGeneral;

    // Base constant buffers (on the list of all constant buffers; null while the set does not exist)
    D3D11_CONSTANT_BUFFER* BaseBuffers[D3D11_CB_BASE_COUNT];
};

extern D3D11_RENDER_STATE_CACHE g_D3D11StateCache;

// The system copy of a base constant buffer as floats; null while the base set does not exist.
inline float* Graphics_D3D11_ConstantBuffer_BaseImage(int buffer)
{
    const D3D11_CONSTANT_BUFFER* b = g_D3D11StateCache.BaseBuffers[buffer];
    return b != nullptr ? static_cast<float*>(b->Image) : nullptr;
}
// Marks a base constant buffer for upload before the next draw (nothing without the base set).
inline void Graphics_D3D11_ConstantBuffer_MarkBaseDirty(int buffer)
{
    if (D3D11_CONSTANT_BUFFER* b = g_D3D11StateCache.BaseBuffers[buffer]) b->Dirty = 1;
}

// A sampler description of the reuse table's standard kind: the filter, clamped addressing,
// anisotropy 16, the comparison always passing and the full level-of-detail range.
inline D3D11_SAMPLER_DESC Graphics_D3D11_StandardSamplerDesc(D3D11_FILTER filter)
{
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxAnisotropy = 16;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = -FLT_MAX;
    desc.MaxLOD = FLT_MAX;
    return desc;
}

// Writes the start-up descriptions (solid fill, no culling, depth clip, multisample; depth test off,
// LESSEQUAL, no stencil; blend mode 0; every sampler point, clamped, anisotropy 16, full LOD range) and
// marks every kind dirty. The device's start-up calls it before the refresh; after a rebuild the
// draw-settings restore gives these values to the descriptions the teardown cleared, so no state
// object is made from a zeroed description. 0.
int Graphics_D3D11_DeviceState_SetStartupDescriptions();

// ---- Setters ------------------------------------------------------------------------------------
int Graphics_D3D11_DeviceState_SetAlphaTestMode(int mode);
int Graphics_D3D11_DeviceState_SetAlphaTestRef(int reference);  // 0-255 or -1
int Graphics_D3D11_DeviceState_SetFactorColor(const float* color);
int Graphics_D3D11_DeviceState_SetModelPixelFlag(int flag);
int Graphics_D3D11_DeviceState_SetBlendMode(int mode);  // BLEND_MODE 0-22, -1 the custom description
int Graphics_D3D11_DeviceState_SetCullMode(int mode);   // 0 none, 1 back, 2 front
int Graphics_D3D11_DeviceState_SetDepthBias(int bias);
int Graphics_D3D11_DeviceState_SetFillMode(int mode);  // 2 wireframe, 3 solid
int Graphics_D3D11_DeviceState_SetZEnable(int value);
int Graphics_D3D11_DeviceState_SetZWrite(int value);
int Graphics_D3D11_DeviceState_SetZFunc(int function);
// D3D11_FILTER value for one sampler (0-15) or all (negative); an index above 15 is ignored.
int Graphics_D3D11_DeviceState_SetSampleFilter(int filter, int sampler);
// Values below 1 become 1; one sampler or all; an index above 15 is ignored.
int Graphics_D3D11_DeviceState_SetMaxAnisotropy(int value, int sampler);
// AddressU, V and W together; one sampler or all; an index above 15 gives -1.
int Graphics_D3D11_DeviceState_SetTextureAddress(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D11_DeviceState_SetTextureAddressUVW(int u, int v, int w, int sampler);
// DRAW_INTERPOLATION 0 point, 1 bilinear, 2 anisotropic; another mode: -1 (after the flush).
int Graphics_D3D11_DeviceState_SetSampleFilterMode(int mode);
int Graphics_D3D11_DeviceState_SetFogEnable(int flag);
int Graphics_D3D11_DeviceState_GetFogEnable();
int Graphics_D3D11_DeviceState_SetFogColor(uint32_t color);
int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end);
// Stores the density (flushing when it changes) and rewrites the fog constants.
int Graphics_D3D11_DeviceState_SetFogDensity(float density);
int Graphics_D3D11_DeviceState_SetAmbientColor(const float* color);
int Graphics_D3D11_DeviceState_SetLighting(int flag);
int Graphics_D3D11_DeviceState_SetLightEnable(int light, int flag);
int Graphics_D3D11_DeviceState_SetLight(int light, const LIGHT_PARAM* param);
int Graphics_D3D11_DeviceState_SetMaterial(const MATERIAL_PARAM* material);
int Graphics_D3D11_DeviceState_SetSpecularEnable(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor(int flag);
int Graphics_D3D11_DeviceState_SetUseVertexSpecularColor(int flag);
int Graphics_D3D11_DeviceState_SetOutlineWidth(float width);
int Graphics_D3D11_DeviceState_SetTextureTransform(int use, const MAT4F* matrix);
// Matrices: no comparison and no flush.
int Graphics_D3D11_DeviceState_SetWorldMatrix(const MAT4F* matrix);
int Graphics_D3D11_DeviceState_SetViewMatrix(const MAT4F* matrix);
int Graphics_D3D11_DeviceState_SetProjectionMatrix(const MAT4F* matrix);
int Graphics_D3D11_DeviceState_SetDrawAreaMatrix(const MAT4F* matrix);
int Graphics_D3D11_DeviceState_SetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_DeviceState_SetViewportRect(float x1, float y1, float x2, float y2);
// Targets: a slot above 7 gives -1. Colour targets of other sizes than the lowest bound one are
// not bound; a depth view at least as large binds with them, a smaller one is left out; a depth
// view alone binds alone.
int Graphics_D3D11_DeviceState_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_DeviceState_SetDepthTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_DeviceState_BindRenderTargets();
// The cached depth view when it is at least as large as the lowest bound colour target (or there
// is none), else null.
ID3D11DepthStencilView* Graphics_D3D11_DeviceState_FittingDepthView();

// ---- Binding setters (no flush) -----------------------------------------------------------------
int Graphics_D3D11_DeviceState_SetPrimitiveTopology(int topology);
int Graphics_D3D11_DeviceState_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_DeviceState_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride);
int Graphics_D3D11_DeviceState_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
int Graphics_D3D11_DeviceState_SetVertexShader(ID3D11VertexShader* shader, int drawStateOwned);
int Graphics_D3D11_DeviceState_SetPixelShader(ID3D11PixelShader* shader, int drawStateOwned);
// A valid, loaded Shader handle of the vertex (pixel) kind bound as not draw-state-owned; -1 for
// any other handle.
int Graphics_D3D11_DeviceState_SetVertexShaderFromHandle(int shader);
int Graphics_D3D11_DeviceState_SetPixelShaderFromHandle(int shader);
int Graphics_D3D11_DeviceState_ResetVertexShader(int keepOwned);
int Graphics_D3D11_DeviceState_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers);
int Graphics_D3D11_DeviceState_SetPSShaderResources(int first, int count, ID3D11ShaderResourceView* const* views);

// ---- Derived constants and whole-cache operations -----------------------------------------------
int Graphics_D3D11_DeviceState_UpdateLightingConstants();
int Graphics_D3D11_DeviceState_UpdateFogConstants();
int Graphics_D3D11_DeviceState_UploadTextureTransform();
// Re-sends the whole cache to the device (force flag raised); 0.
int Graphics_D3D11_DeviceState_RefreshAll();
// Pushes the cached values through the setters again after a new device (descriptions the
// teardown cleared start from the start-up values); -1 without one.
int Graphics_D3D11_Device_RestoreDrawSettings();

// ---- Draw state (preparation of the pixel shader, blend and textures) ---------------------------
void Graphics_D3D11_PrepareDrawState(int flags);
int Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
int Graphics_D3D11_DrawState_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_DrawState_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                             int height);
int Graphics_D3D11_DrawState_SetBlendParam(int kind, const int* parameters);
int Graphics_D3D11_DrawState_SetBlendMode(int mode, int colorKey, int alphaBlend);
int Graphics_D3D11_DrawState_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_DrawState_SetIgnoreColor(int flag);

// ---- State objects ----------------------------------------------------------------------------
// Samplers, rasterizer, depth-stencil and blend (results ignored), then the dirty base constant
// buffers uploaded. 0.
int Graphics_D3D11_DeviceState_ApplyStateObjects();
// 0 on success or when nothing was dirty; -1 when a creation failed (logged; nothing bound).
int Graphics_D3D11_DeviceState_ApplySamplerStates();
int Graphics_D3D11_DeviceState_ApplyRasterizerState();
int Graphics_D3D11_DeviceState_ApplyDepthStencilState();
int Graphics_D3D11_DeviceState_ApplyBlendState();
// Release every object of one kind and zero its wanted descriptions (the custom one for blend; the
// wanted blend mode stays) and dirty flags. 0.
int Graphics_D3D11_DeviceState_ReleaseBlendStates();
int Graphics_D3D11_DeviceState_ReleaseDepthStencilStates();
int Graphics_D3D11_DeviceState_ReleaseRasterizerStates();
int Graphics_D3D11_DeviceState_ReleaseSamplerStates();
// The reuse-table index of a filter value: 0-17 for the 18 listed filters, -1 for any other value
// (such descriptions get an object of their own).
int Graphics_D3D11_DeviceState_FilterIndex(int filter);

// ---- Base constant buffers ----------------------------------------------------------------------
// Creates the seven base buffers with zeroed images through Graphics_D3D11_ConstantBuffer_Create,
// logged; 0, or -1 (what was made is deleted again).
int Graphics_D3D11_ConstantBuffer_CreateBaseSet();
// Deletes the seven base buffers that exist, in creation order, and nulls them. 0.
int Graphics_D3D11_ConstantBuffer_DeleteBaseSet();
// Uploads the whole image when dirty and clears the flag. 0, -1 without a buffer.
int Graphics_D3D11_ConstantBuffer_Update(D3D11_CONSTANT_BUFFER* buffer);

}  // namespace ViRez
