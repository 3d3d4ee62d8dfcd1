// The Direct3D 9 back end's built-in shaders: the embedded packages (the archive of named 2D pixel
// shaders, the RGBA-mix table and the filter archive), the choice of whether programmable shaders
// are used, the 2D pixel-shader tables, the model-shader slots selected by packed variant numbers,
// and the fixed-function index record.
#pragma once

#include <atomic>
#include <cstdint>

#include "PlatformD3D9.h"
#include "file/VqArchive_Reader.h"

namespace ViRez {

constexpr int D3D9_NOTEX_PIXEL_SHADERS = 14;  // type x 2 + ach
constexpr int D3D9_TEX_PIXEL_SHADERS = 224;   // (((blend x 7 + type) x 2 + igcolor) x 2 + igtalpha) x 2 + ach
constexpr int D3D9_RGBA_MIX_SHADER_ENTRIES = 256;

// Model-shader slot groups (created on first use from their code-pointer tables).
enum D3D9_MODEL_SHADER_GROUP {
    D3D9_MODEL_VS_SIX_LIGHT,           // 48
    D3D9_MODEL_PS_SIX_LIGHT_1,         // 32256
    D3D9_MODEL_PS_SIX_LIGHT_0,         // 6720
    D3D9_MODEL_VS_KIND2,               // 12
    D3D9_MODEL_VS_KIND1,               // 3
    D3D9_MODEL_VS_KIND0_UNLIT,         // 12
    D3D9_MODEL_VS_KIND0_LIT,           // 3840
    D3D9_MODEL_PS_KIND2,               // 1
    D3D9_MODEL_PS_KIND1_SECOND,        // 12
    D3D9_MODEL_PS_KIND1_FIRST,         // 1
    D3D9_MODEL_PS_KIND0_UNLIT_SECOND,  // 4
    D3D9_MODEL_PS_KIND0_UNLIT_FIRST,   // 5
    D3D9_MODEL_PS_KIND0_LIT_SECOND,    // 7680
    D3D9_MODEL_PS_KIND0_LIT_FIRST,     // 1600
    D3D9_MODEL_SHADER_GROUPS
};
extern const int g_D3D9ModelShaderGroupSizes[D3D9_MODEL_SHADER_GROUPS];
extern const int g_D3D9ModelShaderGroupIsVertex[D3D9_MODEL_SHADER_GROUPS];

// One embedded package: its packed data in the program, whether the text packing was undone in
// place (once per process), and the unpacked block.
struct D3D9_SHADER_PACKAGE {
    char* Packed;
    int TextUnpacked;
    void* Block;
};

struct D3D9_SHADER_CODE {
    std::atomic<int> Open;
    D3D9_SHADER_PACKAGE BasePackage;
    D3D9_SHADER_PACKAGE RgbaMixPackage;
    D3D9_SHADER_PACKAGE FilterPackage;
    ARCHIVE BaseArchive;                                // names in code page 1252
    ARCHIVE FilterArchive;                              // names in code page 1252
    const void* RgbaMix[D3D9_RGBA_MIX_SHADER_ENTRIES];  // null for size 0
    uint16_t RgbaMixSize[D3D9_RGBA_MIX_SHADER_ENTRIES];
    // Light-combination tables (no Direct3D 9 model package fills them: zero).
    int16_t SixLightTable[4096];
    int16_t ThreeLightTable[64];
    int16_t ReducedLightTable[27];
    // Code pointers of the model groups (null: no code).
    const DWORD** ModelCode[D3D9_MODEL_SHADER_GROUPS];
};
extern D3D9_SHADER_CODE g_D3D9ShaderCode;

struct D3D9_SHADER_OBJECTS {
    IDirect3DPixelShader9* NoTexture[D3D9_NOTEX_PIXEL_SHADERS];
    IDirect3DPixelShader9* Texture[D3D9_TEX_PIXEL_SHADERS];
    IDirect3DPixelShader9* MaskBlend;
    IUnknown** Model[D3D9_MODEL_SHADER_GROUPS];  // vertex or pixel shaders by group
};
extern D3D9_SHADER_OBJECTS g_D3D9Shaders;

// The fixed-function index record (read by model drawing).
struct D3D9_FIXED_FUNCTION_INDEX {
    int VertexNumber, PixelNumber;
    int SixLightVertexNumber, SixLightPixelNumber;
    int SixLight;
};
extern D3D9_FIXED_FUNCTION_INDEX g_D3D9FixedFunctionIndex;

// The embedded packages (generated at build time).
extern char g_D3D9ShaderPackageBase[];
extern char g_D3D9ShaderPackageRgbaMix[];
extern char g_D3D9ShaderPackageFilters[];

// 1 when the three packages are open (or already were), 0 with what was obtained freed.
int Graphics_D3D9_ShaderPackage_Open();
// Closes both archives, frees the blocks and the model slot tables (their shaders released
// before). 1.
int Graphics_D3D9_ShaderPackage_Close();
// Decides the shader-support flag (shader model 2.0 or 3.0 and every 2D shader made) and stores
// VS c0 and PS c0 on layer 0 in every case. 1.
int Graphics_D3D9_Shader_CreateBaseShaders();
// Binds the model shaders named by the packed variant numbers (-1: none of that kind): 1 when
// bound, 0 when not (no shader support, no code, a failed creation).
int Graphics_D3D9_Shader_SelectModelShaders(int vertexNumber, int sixLightVertexNumber, int pixelNumber,
                                            int sixLightPixelNumber);
// Rewrites the fixed-function index record from the lights, shadow maps and fog (called by the
// light, lighting and fog setters; nothing while shaders are not in use).
int Graphics_D3D9_Shader_UpdateFixedFunctionIndex();
// Unbinds and releases every built-in and model shader. 0 (nothing without a device).
int Graphics_D3D9_Shader_ReleaseBaseShaders();

}  // namespace ViRez
