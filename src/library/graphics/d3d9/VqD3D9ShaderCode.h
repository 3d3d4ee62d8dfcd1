// Direct3D 9 shader byte code as the back end reads it: where the token stream ends inside its
// block, and the constant table ("CTAB") the compiler leaves in the first comment.
#pragma once

#include <cstdint>

namespace ViRez {

// One entry of a shader's constant table (20 bytes, as the compiler writes it).
struct D3D9_SHADER_CONSTANT_INFO {
    uint32_t Name;  // offset of the name in the table
    uint16_t RegisterSet;
    uint16_t RegisterIndex;
    uint16_t RegisterCount;
    uint16_t Reserved;
    uint32_t TypeInfo;
    uint32_t DefaultValue;
};
static_assert(sizeof(D3D9_SHADER_CONSTANT_INFO) == 20, "constant description size");

// The byte-code tokens of a shader stream that ends (end token) inside `size` bytes, or 0 for a
// block that is too short, damaged or not shader code.
int Graphics_D3D9_Shader_CodeTokens(const void* code, int size);
// The constant table of shader code: when the instruction after the version token is a comment
// holding a "CTAB" table that lies inside the comment and the code, its count (at byte 24) and its
// descriptions (from byte 40); otherwise count 0 and null.
void Graphics_D3D9_Shader_ReadConstantTable(const void* code, int size, int* count,
                                            const D3D9_SHADER_CONSTANT_INFO** constants);

}  // namespace ViRez
