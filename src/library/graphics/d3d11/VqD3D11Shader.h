// The Direct3D 11 back end's built-in shaders: the embedded shader packages (text-packed,
// LZ-compressed tables of shader containers and the filter archive), the light-combination tables,
// and the standard shader objects made from them.
#pragma once

#include <atomic>
#include <cstdint>

#include "PlatformD3D11.h"
#include "file/VqArchive_Reader.h"
#include "handle/VqThread.h"

namespace ViRez {

// Entry counts of the table packages.
constexpr int D3D11_BASE_SHADER_ENTRIES = 249;
constexpr int D3D11_RGBA_MIX_SHADER_ENTRIES = 256;
constexpr int D3D11_NORMAL3D_SHADER_ENTRIES = 2822;
constexpr int D3D11_MODEL_SHADER_ENTRIES = 2456;

// Positions in the base package.
constexpr int D3D11_BASE_VERTEX_SHADERS = 7;  // one per vertex kind
constexpr int D3D11_BASE_NOTEX_PIXEL_SHADERS = 14;
constexpr int D3D11_BASE_TEX_PIXEL_SHADERS = 224;  // four blocks of 56
constexpr int D3D11_BASE_ENTRY_NOTEX = D3D11_BASE_VERTEX_SHADERS;
constexpr int D3D11_BASE_ENTRY_TEX = D3D11_BASE_ENTRY_NOTEX + D3D11_BASE_NOTEX_PIXEL_SHADERS;
constexpr int D3D11_BASE_ENTRY_MASK = D3D11_BASE_ENTRY_TEX + D3D11_BASE_TEX_PIXEL_SHADERS;  // 245
constexpr int D3D11_BASE_ENTRY_MASK_INVERSE = D3D11_BASE_ENTRY_MASK + 1;
constexpr int D3D11_BASE_ENTRY_TRANSFER_VS = D3D11_BASE_ENTRY_MASK + 2;
constexpr int D3D11_BASE_ENTRY_TRANSFER_PS = D3D11_BASE_ENTRY_MASK + 3;
static_assert(D3D11_BASE_ENTRY_TRANSFER_PS + 1 == D3D11_BASE_SHADER_ENTRIES);

// Groups of the standard-3D package, in order.
constexpr int D3D11_NORMAL3D_GROUP_SIZES[7] = {8, 2352, 6, 160, 2, 14, 280};
// Groups of the model package, in order; vertex shaders where the mask bit is set.
constexpr int D3D11_MODEL_GROUP_SIZES[16] = {48, 192, 72, 240, 6, 24, 6, 24, 960, 24, 2, 8, 10, 320, 120, 400};
constexpr int D3D11_MODEL_GROUP_IS_VERTEX[16] = {1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// One entry of a table package: code inside the unpacked block, or null/0 when absent.
struct D3D11_SHADER_CODE_ENTRY {
    const void* Code;
    int Size;
};

// One embedded package: its packed data in the program, whether the text packing was undone in
// place (once per process), the open flag and the unpacked block.
struct D3D11_SHADER_PACKAGE {
    char* Packed;
    int TextUnpacked;
    std::atomic<int> Open;
    void* Block;
};

// The code the packages yield and the light-combination tables.
struct D3D11_SHADER_CODE {
    D3D11_SHADER_PACKAGE BasePackage;
    D3D11_SHADER_PACKAGE RgbaMixPackage;
    D3D11_SHADER_PACKAGE FilterPackage;
    D3D11_SHADER_PACKAGE Normal3DPackage;
    D3D11_SHADER_PACKAGE ModelPackage;
    D3D11_SHADER_CODE_ENTRY Base[D3D11_BASE_SHADER_ENTRIES];
    D3D11_SHADER_CODE_ENTRY RgbaMix[D3D11_RGBA_MIX_SHADER_ENTRIES];
    ARCHIVE FilterArchive;  // over the filter package's block; names in code page 1252
    D3D11_SHADER_CODE_ENTRY Normal3D[D3D11_NORMAL3D_SHADER_ENTRIES];
    D3D11_SHADER_CODE_ENTRY Model[D3D11_MODEL_SHADER_ENTRIES];
    int16_t SixLightTable[4096];    // (((((t0*4+t1)*4+t2)*4+t3)*4+t4)*4+t5), numbers 0-83
    int16_t ThreeLightTable[64];    // (t0*4+t1)*4+t2, numbers 0-19
    int16_t ReducedLightTable[27];  // (r0*3+r1)*3+r2, numbers 0-9
    TRACED_LOCK Lock;               // opening of the standard-3D and model packages
    int LockReady;
};

extern D3D11_SHADER_CODE g_D3D11ShaderCode;

// The shader objects made from the code. The 2D set at device set-up; the 3D and model slots on
// first use; all released by Graphics_D3D11_Shader_ReleaseBaseShaders.
struct D3D11_SHADER_OBJECTS {
    ID3D11VertexShader* Vertex[D3D11_BASE_VERTEX_SHADERS];
    ID3D11PixelShader* NoTexture[D3D11_BASE_NOTEX_PIXEL_SHADERS];
    ID3D11PixelShader* Texture[D3D11_BASE_TEX_PIXEL_SHADERS];
    ID3D11PixelShader* Mask;
    ID3D11PixelShader* MaskInverse;
    ID3D11VertexShader* TransferVertex;
    ID3D11PixelShader* TransferPixel;
    ID3D11VertexShader* SixLightVertex[8];
    ID3D11PixelShader* SixLightPixel[2352];
    ID3D11VertexShader* ShadowMapVertex;
    ID3D11VertexShader* UnusedSingleVertex;
    ID3D11VertexShader* UnlitVertex[4];
    ID3D11VertexShader* ThreeLightVertex[160];
    ID3D11PixelShader* ShadowMapPixel[2];
    ID3D11PixelShader* UnlitPixel[14];
    ID3D11PixelShader* ThreeLightPixel[280];
    IUnknown* Model[D3D11_MODEL_SHADER_ENTRIES];  // vertex or pixel shaders by group
};

extern D3D11_SHADER_OBJECTS g_D3D11Shaders;

// The embedded packages (generated at build time).
extern char g_D3D11ShaderPackageBase[];
extern char g_D3D11ShaderPackageRgbaMix[];
extern char g_D3D11ShaderPackageFilters[];
extern char g_D3D11ShaderPackageNormal3D[];
extern char g_D3D11ShaderPackageModel[];

// Builds the light tables, then unpacks the base, RGBA-mix and filter packages. 1 when all three
// are open (or already were); 0 on failure, with what was obtained freed.
int Graphics_D3D11_ShaderPackage_Open();
// Frees what Open made and clears the flags (the text packing stays undone). 1.
int Graphics_D3D11_ShaderPackage_Close();
// Under the shader-package lock (also from loading threads); 1, or 0 when memory is short.
int Graphics_D3D11_ShaderPackage_OpenNormal3D();
int Graphics_D3D11_ShaderPackage_OpenModel();
// Frees the standard-3D and model packages (back-end termination). 0.
int Graphics_D3D11_ShaderPackage_CloseNormal3DAndModel();
// 1 when value is non-zero and kind is not 5 (a material's alpha-test variant: alpha testing on and
// its function not 5).
int Graphics_D3D11_Shader_TestFlagExceptKind5(int value, int kind);

// Creates the standard 2D set (after releasing every shader object): 0, or -1 with its family's
// log line and the graphics core's shader-support flag (ProgrammableShaders) 0 at the first failure.
int Graphics_D3D11_Shader_CreateBaseShaders();
// One shader per (code, size) entry into the matching slot, in order, stopping at the first
// failure: 0 when every one was made, -1 on any failure (slots from the failed one on are null).
int Graphics_D3D11_Shader_CreatePixelShaderList(const D3D11_SHADER_CODE_ENTRY* entries, ID3D11PixelShader** shaders,
                                                int count);
int Graphics_D3D11_Shader_CreateVertexShaderList(const D3D11_SHADER_CODE_ENTRY* entries, ID3D11VertexShader** shaders,
                                                 int count);
// Binds the standard 3D pair of the lit 3D vertex kind for the render-state cache's lights, fog,
// blend mode and alpha test and the core's shadow-map state, making each shader from the
// standard-3D package on first use: 1, or 0 when the package cannot be opened or a chosen shader
// is absent or cannot be made (logged; the slot stays empty for the next draw to try). Four or more
// lights take the six-light pair when both its entries are present, else the three-light pair.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
// Unbinds the shaders and releases every shader object; -1 without a device.
int Graphics_D3D11_Shader_ReleaseBaseShaders();

}  // namespace ViRez
