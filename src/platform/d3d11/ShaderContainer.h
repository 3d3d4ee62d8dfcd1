// The layer's shader container: what CreateVertexShader, CreatePixelShader and
// CreateInputLayout take as "byte code". Little-endian:
//
//   0  char[4]  magic "VQSC"
//   4  u16      version (1)
//   6  u8       stage: 1 vertex, 2 pixel
//   7  u8       input count (vertex: at most 32; pixel: 0)
//   8  u16      constant-buffer slots used (bits 0-13)
//  10  u16      texture slots used (bits 0-15; pixel stage only); texture n pairs with sampler n
//  12  u8[16]   texture kind per slot: 1 2D, 2 3D, 3 cube, 4 2D with comparison, 5 2D multisampled
//               (sampler2DMS, read by texelFetch); 0 when unused
//  28  u8       render targets written (pixel: 1-8; vertex: 0)
//  29  u8[3]    zero
//  32  u32      source size in bytes
//  36  inputs   count x 20 bytes: char[16] semantic (upper case, NUL-padded), u8 semantic index,
//               u8 component type (0 float, 1 signed, 2 unsigned), u8 components (1-4), u8 zero
//  ..  source   GLSL 330 core text, exactly to the end of the container
//
// Names in the GLSL text: vertex inputs "in_<SEMANTIC><index>" (in_POSITION0), constant buffers
// the std140 blocks "VsConstants<n>" / "PsConstants<n>" (slot n), textures "Texture<n>" (slot n),
// pixel outputs "Target<n>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::d3d11 {

enum class ShaderStage : uint8_t { Vertex = 1, Pixel = 2 };
enum class TextureKind : uint8_t { None = 0, Texture2D = 1, Texture3D = 2, Cube = 3, Shadow2D = 4, Texture2DMS = 5 };
enum class ComponentType : uint8_t { Float = 0, Signed = 1, Unsigned = 2 };

struct ShaderInput {
    std::string semantic;  // upper case
    uint32_t index = 0;
    ComponentType type = ComponentType::Float;
    uint32_t components = 4;
};

struct ShaderContainer {
    ShaderStage stage = ShaderStage::Vertex;
    uint16_t constantSlots = 0;
    uint16_t textureSlots = 0;
    TextureKind textureKinds[16] = {};
    uint32_t targets = 0;
    std::vector<ShaderInput> inputs;
    std::string source;
};

inline constexpr size_t kShaderContainerHeader = 36;
inline constexpr size_t kShaderContainerInput = 20;
inline constexpr uint16_t kShaderContainerVersion = 1;

// Reads a container; false (and `out` unspecified) for anything that is not a well-formed
// container: wrong magic or version, counts out of range, names outside A-Z 0-9 _, a size that
// does not add up, a NUL inside the source. Never reads outside [data, data + size).
bool ParseShaderContainer(const void* data, size_t size, ShaderContainer& out);

// The container's bytes (used by the packer and by tests).
std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container);

// GLSL names of the conventions above.
std::string InputName(const std::string& semantic, uint32_t index);
std::string ConstantBlockName(ShaderStage stage, uint32_t slot);
std::string TextureName(uint32_t slot);
std::string TargetName(uint32_t slot);

} // namespace platform::d3d11
