// Direct3D 9 shader byte code as the back end reads it before handing it to the device: the
// stream's length inside its block and the constant table of its first comment. Reads nothing
// outside the block it is given.
#include "graphics/d3d9/VqD3D9ShaderCode.h"

#include <cstring>

namespace ViRez {

namespace {

constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentToken = 0xFFFEu;
constexpr uint32_t kConstantTableTag = 0x42415443u;  // "CTAB"
constexpr int kConstantTableHeaderBytes = 28;
constexpr int kSm1DefOpcode = 81;

uint32_t Token(const uint8_t* code, int index)
{
    uint32_t token;
    std::memcpy(&token, code + static_cast<size_t>(index) * 4, sizeof token);
    return token;
}

}  // namespace

int Graphics_D3D9_Shader_CodeTokens(const void* code, int size)
{
    if (code == nullptr || size < 8) return 0;
    const auto* bytes = static_cast<const uint8_t*>(code);
    const int count = size / 4;
    const uint32_t version = Token(bytes, 0);
    if ((version >> 16) != 0xFFFEu && (version >> 16) != 0xFFFFu) return 0;
    const bool sm2 = ((version >> 8) & 0xFF) >= 2;
    int pos = 1;
    while (pos < count) {
        const uint32_t token = Token(bytes, pos);
        if (token == kEndToken) return pos + 1;
        if ((token & 0xFFFF) == kCommentToken) {
            pos += 1 + static_cast<int>((token >> 16) & 0x7FFF);
            continue;
        }
        if ((token & 0x80000000u) != 0) return 0;
        ++pos;
        if (sm2) {
            pos += static_cast<int>((token >> 24) & 15);
        } else {
            while (pos < count && (Token(bytes, pos) & 0x80000000u) != 0) ++pos;
            if ((token & 0xFFFF) == kSm1DefOpcode) pos += 4;
        }
    }
    return 0;
}

void Graphics_D3D9_Shader_ReadConstantTable(const void* code, int size, int* count,
                                            const D3D9_SHADER_CONSTANT_INFO** constants)
{
    *count = 0;
    *constants = nullptr;
    if (code == nullptr || size < 12) return;
    const auto* bytes = static_cast<const uint8_t*>(code);
    const uint32_t comment = Token(bytes, 1);
    if ((comment & 0xFFFF) != kCommentToken) return;
    // The comment's data words must lie in the code and hold the tag and the table's header.
    const int64_t commentBytes = static_cast<int64_t>((comment >> 16) & 0x7FFF) * 4;
    if (8 + commentBytes > size || commentBytes < 4 + kConstantTableHeaderBytes) return;
    if (Token(bytes, 2) != kConstantTableTag) return;
    const uint32_t n = Token(bytes, 6);
    if (static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(D3D9_SHADER_CONSTANT_INFO)) >
        commentBytes - 4 - kConstantTableHeaderBytes)
        return;
    *count = static_cast<int>(n);
    *constants = n != 0 ? reinterpret_cast<const D3D9_SHADER_CONSTANT_INFO*>(bytes + 40) : nullptr;
}

}  // namespace ViRez
