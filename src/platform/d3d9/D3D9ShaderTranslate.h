// Direct3D 9 shader byte code (vs/ps 1.1-3.0): the token-stream reader and its translation to
// GLSL 330 core, made once per shader at creation.
//
// The GLSL a translation gives follows the layer's conventions, shared with the fixed-function
// generator (D3D9FixedFunction.h), so that any vertex stage links with any pixel stage:
//  - vertex inputs "vq_v<n>" at attribute location n (the register number; the declaration's
//    usage and usage index of each register are in `ShaderInfo::inputs`);
//  - varyings: vec4 "vq_COLOR0", "vq_COLOR1" (interpolated with the qualifier VQ_COLOR_INTERP,
//    defined per variant as `smooth` or `flat`, see `WithVariant`), vec4 "vq_TEXCOORD0".."7" and
//    float "vq_FOG", always written by vertex stages; other vs_3_0 output semantics as
//    "vq_<USAGE><index>";
//  - constants in std140 blocks "D3D9VsConstants" / "D3D9PsConstants": vec4 c[256 or 224],
//    ivec4 i[16], ivec4 b[4] (bool n is b[n / 4][n % 4], non-zero = true);
//  - the per-draw block "D3D9Draw" (`kDrawBlockSource`);
//  - samplers "vq_s<n>" (pixel stage, units 0-15) and "vq_vs_s<n>" (vertex stage, units 16-19);
//  - the pixel output "vq_Target<n>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d9 {

// Register types of the parameter tokens.
enum ShaderRegisterType : uint32_t {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,  // also REG_TEXTURE in pixel shaders
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_OUTPUT = 6,  // TEXCRDOUT before vs_3_0
    REG_CONSTINT = 7,
    REG_COLOROUT = 8,
    REG_DEPTHOUT = 9,
    REG_SAMPLER = 10,
    REG_CONST2 = 11,
    REG_CONST3 = 12,
    REG_CONST4 = 13,
    REG_CONSTBOOL = 14,
    REG_LOOP = 15,
    REG_TEMPFLOAT16 = 16,
    REG_MISCTYPE = 17,
    REG_LABEL = 18,
    REG_PREDICATE = 19,
};

// Declaration usages (D3DDECLUSAGE).
enum DeclUsage : uint32_t {
    USAGE_POSITION = 0,
    USAGE_BLENDWEIGHT = 1,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_PSIZE = 4,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_TESSFACTOR = 8,
    USAGE_POSITIONT = 9,
    USAGE_COLOR = 10,
    USAGE_FOG = 11,
    USAGE_DEPTH = 12,
    USAGE_SAMPLE = 13,
};

// Sampler texture types of a dcl (D3DSAMPLER_TEXTURE_TYPE >> 27).
enum SamplerKind : uint8_t { SAMPLER_NONE = 0, SAMPLER_2D = 2, SAMPLER_CUBE = 3, SAMPLER_VOLUME = 4 };

struct ShaderInput {
    uint32_t reg = 0;  // v<reg>
    uint32_t usage = 0;
    uint32_t usageIndex = 0;
};

// The comment blocks' contents, in order (the constant table is one of them: "CTAB" first).
struct ShaderComment {
    size_t tokenOffset = 0;  // token index of the comment's first data token
    std::vector<uint32_t> data;
};

struct ShaderInfo {
    bool pixel = false;
    uint32_t major = 0, minor = 0;
    std::vector<ShaderInput> inputs;  // vertex stage: the dcl of each v register
    SamplerKind samplers[16] = {};    // pixel stage s0-s15; vertex stage uses 0-3 (vertex textures)
    uint32_t colorTargets = 1;        // pixel stage: oC registers written (at least 1)
    bool writesDepth = false;
    bool writesFog = false;  // vertex stage before 3.0 wrote oFog
    bool readsRows =
        false;  // pixel stage: reads its position (vPos) or a y derivative (dsy), which count rows of the target
    size_t tokenCount = 0;  // tokens up to and including the end token
    std::vector<ShaderComment> comments;
};

struct ShaderTranslation {
    ShaderInfo info;
    std::string glsl;  // compiled per variant (`WithVariant`)
};

// Reads and translates a token stream of `size` bytes. False (with a reason in `error` when
// given) for anything that is not a well-formed shader this layer can run: an unknown version,
// an unknown opcode or register, an instruction or comment running past the end or past the end
// token, unbalanced flow control, registers out of the model's range. Never reads outside
// [code, code + size); `size` may exceed the stream (the end token ends it).
bool TranslateShader(const void* code, size_t size, ShaderTranslation& out, std::string* error = nullptr);

// Length in bytes of a well-formed token stream (up to and including the end token), or 0.
size_t ShaderByteLength(const void* code, size_t size);

// The uniform block every stage (translated or fixed-function) declares for per-draw values.
extern const char kDrawBlockSource[];

// vec4 vq_tc(vec4): the guard every texture coordinate passes before a sampler, so that no NaN
// or infinity reaches the driver (a projective divide by zero, arithmetic on infinities).
extern const char kCoordinateGuardSource[];

// The end of every pixel stage on `color`: fog (when `fog`, in the VQ_FOG variant) and the alpha
// test (VQ_ALPHA_TEST variant: the draw block's function and reference on the alpha rounded to
// 0-255).
std::string PixelTailSource(const std::string& color, bool fog);

// A stage's variants: colours interpolated flat, fog applied, alpha test on. A stage is compiled
// per variant it is drawn with; the source gets the variant's defines after its #version line.
enum StageVariant : uint32_t { VARIANT_FLAT = 1, VARIANT_FOG = 2, VARIANT_ALPHA_TEST = 4, VARIANT_COUNT = 8 };
std::string WithVariant(const std::string& glsl, uint32_t variant);

// Binding points of the uniform blocks.
inline constexpr int kVsConstantsBinding = 0;
inline constexpr int kPsConstantsBinding = 1;
inline constexpr int kDrawBinding = 2;
inline constexpr int kFixedFunctionBinding = 3;
inline constexpr int kVertexSamplerUnit = 16;  // vq_vs_s0..3

// Sizes of the constant files.
inline constexpr uint32_t kVsFloatConstants = 256;
inline constexpr uint32_t kPsFloatConstants = 224;
inline constexpr uint32_t kIntConstants = 16;
inline constexpr uint32_t kBoolConstants = 16;

// Bytes of the std140 constant blocks: floats, then ints (16 bytes each), then bools (4 per 16).
inline constexpr size_t ConstantBlockBytes(bool pixel)
{
    return (pixel ? kPsFloatConstants : kVsFloatConstants) * 16 + kIntConstants * 16 + kBoolConstants * 4;
}
inline constexpr size_t ConstantBlockIntOffset(bool pixel)
{
    return (pixel ? kPsFloatConstants : kVsFloatConstants) * 16;
}
inline constexpr size_t ConstantBlockBoolOffset(bool pixel)
{
    return ConstantBlockIntOffset(pixel) + kIntConstants * 16;
}

// The per-draw block's layout (std140), filled by the draw code.
struct DRAW_BLOCK {
    float Viewport[4];          // x, y, width, height in pixels
    float FogColor[4];          // r, g, b, 1
    float FogParams[4];         // start, end, density, 0
    int32_t AlphaTest[4];       // function (D3DCMPFUNC), reference 0-255, 0, 0
    float BumpEnv[8][4];        // per stage: bump-mapping matrix M00, M01, M10, M11
    float BumpLuminance[8][4];  // per stage: luminance scale, offset, 0, 0
};
static_assert(sizeof(DRAW_BLOCK) == 320, "std140 layout");

}  // namespace platform::d3d9
