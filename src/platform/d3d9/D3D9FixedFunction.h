// Direct3D 9's fixed-function pipeline as generated GLSL: a vertex key (input layout, lighting,
// fog, texture-coordinate processing) and a pixel key (the eight texture stages) each give one
// stage source; the values that do not change the code (matrices, lights, material, colours)
// travel in the uniform block "D3D9FixedFunction" (`FIXED_FUNCTION_BLOCK`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace platform::d3d9 {

inline constexpr int kFixedStages = 8;
inline constexpr int kFixedLights = 8;  // enabled at once (MaxActiveLights)

// D3DTEXTUREOP values.
enum TextureOp : uint8_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1,
    TOP_SELECTARG2,
    TOP_MODULATE,
    TOP_MODULATE2X,
    TOP_MODULATE4X,
    TOP_ADD,
    TOP_ADDSIGNED,
    TOP_ADDSIGNED2X,
    TOP_SUBTRACT,
    TOP_ADDSMOOTH,
    TOP_BLENDDIFFUSEALPHA,
    TOP_BLENDTEXTUREALPHA,
    TOP_BLENDFACTORALPHA,
    TOP_BLENDTEXTUREALPHAPM,
    TOP_BLENDCURRENTALPHA,
    TOP_PREMODULATE,
    TOP_MODULATEALPHA_ADDCOLOR,
    TOP_MODULATECOLOR_ADDALPHA,
    TOP_MODULATEINVALPHA_ADDCOLOR,
    TOP_MODULATEINVCOLOR_ADDALPHA,
    TOP_BUMPENVMAP,
    TOP_BUMPENVMAPLUMINANCE,
    TOP_DOTPRODUCT3,
    TOP_MULTIPLYADD,
    TOP_LERP,
};

// D3DTA values.
enum TextureArg : uint8_t {
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_TEMP = 5,
    TA_CONSTANT = 6,
    TA_SELECTMASK = 0x0F,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

struct FF_STAGE_KEY {
    uint8_t ColorOp = TOP_DISABLE, ColorArg0 = TA_CURRENT, ColorArg1 = TA_TEXTURE, ColorArg2 = TA_CURRENT;
    uint8_t AlphaOp = TOP_DISABLE, AlphaArg0 = TA_CURRENT, AlphaArg1 = TA_TEXTURE, AlphaArg2 = TA_CURRENT;
    uint8_t ResultTemp = 0;   // RESULTARG is TEMP
    uint8_t TextureKind = 0;  // SamplerKind of the bound texture (0 none)
    uint8_t Projected = 0;    // divide by coordinate component Projected - 1 (2-4), 0 none
    uint8_t Reserved = 0;
};

struct FF_PIXEL_KEY {
    FF_STAGE_KEY Stages[kFixedStages];
    uint8_t SpecularEnable = 0;
    uint8_t Variant = 0;  // StageVariant bits the stage is compiled with (flat, fog, alpha test)
    uint8_t Reserved[2] = {};
};

// Light kinds in the vertex key.
enum FixedLightKind : uint8_t { FF_LIGHT_NONE = 0, FF_LIGHT_POINT = 1, FF_LIGHT_SPOT = 2, FF_LIGHT_DIRECTIONAL = 3 };

struct FF_VERTEX_KEY {
    uint8_t Pretransformed = 0, HasNormal = 0, HasDiffuse = 0, HasSpecular = 0;
    uint8_t HasPointSize = 0, Lighting = 0, NormalizeNormals = 0, LocalViewer = 1;
    uint8_t SpecularEnable = 0, ColorVertex = 1;
    uint8_t DiffuseSource = 1, AmbientSource = 0, SpecularSource = 2, EmissiveSource = 0;  // D3DMATERIALCOLORSOURCE
    uint8_t FogMode = 0, RangeFog = 0;                                                     // FOGVERTEXMODE
    uint8_t Variant = 0;                    // StageVariant bits the stage is compiled with (flat)
    uint8_t LightKinds[kFixedLights] = {};  // FixedLightKind, packed from slot 0
    uint8_t TexCoordSizes[8] = {};          // components of input set n, 0 when absent
    uint8_t StageCoordIndex[kFixedStages] = {};
    uint8_t StageTexGen[kFixedStages] =
        {};  // TEXCOORDINDEX >> 16 (0 none, 1 normal, 2 position, 3 reflection, 4 sphere map)
    uint8_t StageTransform[kFixedStages] = {};  // TEXTURETRANSFORMFLAGS count 0-4
};

template <typename Key> bool KeysEqual(const Key& a, const Key& b) { return std::memcmp(&a, &b, sizeof(Key)) == 0; }

template <typename Key> struct KeyHash {
    size_t operator()(const Key& key) const
    {
        uint64_t h = 1469598103934665603ull;
        const auto* p = reinterpret_cast<const uint8_t*>(&key);
        for (size_t i = 0; i < sizeof(Key); ++i) h = (h ^ p[i]) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};
template <typename Key> struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const { return KeysEqual(a, b); }
};

std::string FixedFunctionVertexSource(const FF_VERTEX_KEY& key);
std::string FixedFunctionPixelSource(const FF_PIXEL_KEY& key);

// D3DLIGHT9's and D3DMATERIAL9's layouts.
struct LIGHT_9 {
    uint32_t Type;  // 1 point, 2 spot, 3 directional
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[3], Direction[3];
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
static_assert(sizeof(LIGHT_9) == 104, "D3DLIGHT9 layout");
struct MATERIAL_9 {
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
};
static_assert(sizeof(MATERIAL_9) == 68, "D3DMATERIAL9 layout");

// One light of the block, in view space.
struct FF_LIGHT {
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[4], Direction[4];
    float Range[4];  // range, falloff, attenuation 0, attenuation 1
    float Spot[4];   // attenuation 2, cos(theta / 2), cos(phi / 2), 0
};

// The std140 block "D3D9FixedFunction". Matrices are Direct3D's row-major bytes (read by GLSL as
// the transpose, so that `M * v` is Direct3D's `v * M`).
struct FIXED_FUNCTION_BLOCK {
    float WorldViewProjection[16];
    float WorldView[16];
    float NormalMatrix[16];  // inverse transpose of the world-view 3x3, same convention
    float TextureMatrix[kFixedStages][16];
    float MaterialDiffuse[4], MaterialAmbient[4], MaterialSpecular[4], MaterialEmissive[4];
    float MaterialPower[4];
    float GlobalAmbient[4];
    float TextureFactor[4];
    float StageConstant[kFixedStages][4];
    float BumpMatrix[kFixedStages][4];     // m00, m01, m10, m11
    float BumpLuminance[kFixedStages][4];  // scale, offset
    FF_LIGHT Lights[kFixedLights];
};

// Multiplies Direct3D row-major matrices: out = a * b (out may not alias).
void MultiplyMatrix(const float a[16], const float b[16], float out[16]);
// The block's world-view-projection, world-view and normal matrix from Direct3D's matrices.
void SetBlockMatrices(FIXED_FUNCTION_BLOCK& block, const float world[16], const float view[16],
                      const float projection[16]);
// A light moved into view space.
void SetBlockLight(FF_LIGHT& out, const LIGHT_9& light, const float view[16]);
void SetBlockMaterial(FIXED_FUNCTION_BLOCK& block, const MATERIAL_9& material);
// 0xAARRGGBB as four floats r, g, b, a.
void ColorToFloats(uint32_t color, float out[4]);

}  // namespace platform::d3d9
