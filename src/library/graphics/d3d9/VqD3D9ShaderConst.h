// The Direct3D 9 shader-constant cache: four layers of values for every register of the six
// register files, a mask of active layers, and per register the layer whose value the device holds
// (the highest active layer that holds one). Layer 0 is the library's own (always active), 1 a
// graph filter's, 2 model drawing's, 3 user shaders'. Only registers whose owner changes are sent
// again, in runs of consecutive registers. Main thread only.
#pragma once

#include <cstdint>

namespace ViRez {

constexpr int D3D9_SHADERCONST_TYPES = 6;
constexpr int D3D9_SHADERCONST_LAYERS = 4;
constexpr int D3D9_SHADERCONST_MAX_REGISTERS = 256;
constexpr int D3D9_SHADERCONST_MAX_BYTES = 16;
constexpr uint8_t D3D9_SHADERCONST_NO_OWNER = 255;

// The register files (the type argument).
enum D3D9_SHADERCONST_TYPE {
    D3D9_SHADERCONST_VS_FLOAT = 0,  // 256 registers of four floats
    D3D9_SHADERCONST_VS_INT = 1,    // 16 of four ints
    D3D9_SHADERCONST_VS_BOOL = 2,   // 16 of one BOOL
    D3D9_SHADERCONST_PS_FLOAT = 3,  // 224 of four floats
    D3D9_SHADERCONST_PS_INT = 4,    // 16 of four ints
    D3D9_SHADERCONST_PS_BOOL = 5,   // 16 of one BOOL
};

struct D3D9_SHADERCONST_RANGE {
    uint16_t First;
    uint16_t End;  // exclusive
};

// The values of one register file in one layer (or on the device), with the ranges the layer marked
// used: sorted, disjoint, no two touching.
struct D3D9_SHADERCONST_LAYER {
    D3D9_SHADERCONST_RANGE Used[D3D9_SHADERCONST_MAX_REGISTERS];
    int UsedCount;
    int RegisterCount;
    int RegisterBytes;
    uint8_t Values[D3D9_SHADERCONST_MAX_REGISTERS * D3D9_SHADERCONST_MAX_BYTES];
};

struct D3D9_SHADERCONST_CACHE {
    int Active[D3D9_SHADERCONST_LAYERS];
    int ActiveMask;
    D3D9_SHADERCONST_LAYER Layers[D3D9_SHADERCONST_TYPES][D3D9_SHADERCONST_LAYERS];
    uint8_t Set[D3D9_SHADERCONST_TYPES][D3D9_SHADERCONST_LAYERS][D3D9_SHADERCONST_MAX_REGISTERS];
    D3D9_SHADERCONST_LAYER Device[D3D9_SHADERCONST_TYPES];
    uint8_t Owner[D3D9_SHADERCONST_TYPES][D3D9_SHADERCONST_MAX_REGISTERS];
};

extern D3D9_SHADERCONST_CACHE g_D3D9ShaderConst;

// Register counts and bytes per register of the six files.
extern const int D3D9_SHADERCONST_REGISTER_COUNT[D3D9_SHADERCONST_TYPES];
extern const int D3D9_SHADERCONST_REGISTER_BYTES[D3D9_SHADERCONST_TYPES];

// Clears everything: no layer active, owners none, sizes per file. 0.
int Graphics_D3D9_ShaderConst_Init(D3D9_SHADERCONST_CACHE* cache);
// Stores count registers from `first` into a layer (marking them used when asked); on an active
// layer the registers it now owns are sent. The range is clipped to the register file. 0.
int Graphics_D3D9_ShaderConst_Set(D3D9_SHADERCONST_CACHE* cache, int type, int layer, int first, const void* values,
                                  int count, int markUsed);
// Forgets a layer's registers; registers it owned go to the next lower layer holding them (sent),
// or to none (the device keeps its value). 0.
int Graphics_D3D9_ShaderConst_Unset(D3D9_SHADERCONST_CACHE* cache, int type, int layer, int first, int count);
// Activates the layers of the mask and sends the registers whose owner changed. 0, -1 without a
// device.
int Graphics_D3D9_ShaderConst_SetActiveLayers(D3D9_SHADERCONST_CACHE* cache, int mask);
// Sends count registers from `first` (values, or null: each register's owner's value, zero for
// none) while shaders are in use, and copies them into the device copy. 0, -1 without a device.
int Graphics_D3D9_ShaderConst_Upload(D3D9_SHADERCONST_CACHE* cache, int type, int first, const void* values, int count);
// Adds (add 1) or removes (add 0) [first, first + count) in a layer's used ranges. 0.
int Graphics_D3D9_ShaderConst_UpdateUsedRange(D3D9_SHADERCONST_LAYER* layer, int add, int first, int count);

}  // namespace ViRez
