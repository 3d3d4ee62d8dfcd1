// Direct3D 9 vertex input: flexible vertex formats (FVF codes) and vertex declarations as lists
// of elements, their validation, the GL attribute format of each element type, the attribute
// location an element feeds, and the vertex counts of the draw calls.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3d9/D3D9ShaderTranslate.h"

namespace platform::d3d9 {

// D3DVERTEXELEMENT9's layout.
struct VERTEX_ELEMENT {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
static_assert(sizeof(VERTEX_ELEMENT) == 8, "D3DVERTEXELEMENT9 layout");

// D3DDECLTYPE values.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2,
    DECLTYPE_FLOAT3,
    DECLTYPE_FLOAT4,
    DECLTYPE_D3DCOLOR,
    DECLTYPE_UBYTE4,
    DECLTYPE_SHORT2,
    DECLTYPE_SHORT4,
    DECLTYPE_UBYTE4N,
    DECLTYPE_SHORT2N,
    DECLTYPE_SHORT4N,
    DECLTYPE_USHORT2N,
    DECLTYPE_USHORT4N,
    DECLTYPE_UDEC3,
    DECLTYPE_DEC3N,
    DECLTYPE_FLOAT16_2,
    DECLTYPE_FLOAT16_4,
    DECLTYPE_UNUSED,
};

inline constexpr size_t kMaxDeclElements = 64;  // elements before D3DDECL_END
inline constexpr uint32_t kDeclStreams = 16;

// FVF bits.
inline constexpr uint32_t FVF_XYZ = 0x002, FVF_XYZRHW = 0x004, FVF_XYZB1 = 0x006, FVF_XYZB5 = 0x00E, FVF_XYZW = 0x4002;
inline constexpr uint32_t FVF_POSITION_MASK = 0x400E, FVF_NORMAL = 0x010, FVF_PSIZE = 0x020, FVF_DIFFUSE = 0x040,
                          FVF_SPECULAR = 0x080;
inline constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00, FVF_TEXCOUNT_SHIFT = 8, FVF_LASTBETA_UBYTE4 = 0x1000,
                          FVF_LASTBETA_D3DCOLOR = 0x8000;

// Size in bytes of an element type; 0 for an unknown type.
uint32_t DeclTypeSize(uint32_t type);

// The elements of an FVF code (stream 0, offsets packed in FVF order) and the vertex size;
// false for a code with unknown or impossible bits (including 0 position bits with others set).
bool ElementsFromFvf(uint32_t fvf, std::vector<VERTEX_ELEMENT>& elements, uint32_t* stride);

// Copies a declaration up to D3DDECL_END (read one element at a time, never past the end
// element); false when there is no end within kMaxDeclElements elements, or an element has an
// unknown stream, type, method or usage, a misaligned offset, or repeats a usage and index.
bool ReadDeclaration(const VERTEX_ELEMENT* declaration, std::vector<VERTEX_ELEMENT>& elements);

// True when the declaration's positions are pre-transformed (POSITIONT, or FVF XYZRHW).
bool IsPretransformed(const std::vector<VERTEX_ELEMENT>& elements);

struct AttributeFormat {
    GLint size = 4;  // components, or GL_BGRA
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
};
AttributeFormat AttributeFormatOf(uint32_t declType);

// The attribute location the fixed-function vertex stage reads (usage, index) at, or -1.
// 0 position, 1 blend weight, 2 blend indices, 3 normal, 4 point size, 5 diffuse, 6 specular,
// 7-14 texture coordinates 0-7.
int FixedFunctionLocation(uint32_t usage, uint32_t usageIndex);

// The attribute location a translated vertex shader reads (usage, index) at (its v register), or -1.
int ShaderLocation(const ShaderInfo& info, uint32_t usage, uint32_t usageIndex);

// Vertices a draw of `primitives` primitives of D3DPRIMITIVETYPE `type` (1-6) reads; 0 for an
// unknown type or no primitives.
uint64_t VertexCountOf(uint32_t type, uint32_t primitives);

// GL primitive mode of a D3DPRIMITIVETYPE; GL_INVALID_ENUM for others.
GLenum PrimitiveMode(uint32_t type);

}  // namespace platform::d3d9
