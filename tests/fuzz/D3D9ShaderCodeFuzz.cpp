// The library reads shader code a game hands to CreateShaderFromCode before the device sees it:
// where the token stream ends inside the block and the constant table of its first comment. Any
// bytes must be judged without reading outside them, an accepted stream must end with the end
// token inside the block, and an accepted table must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/d3d9/VqD3D9ShaderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    // An exact-size copy, so that a read past the end is a fault the sanitizers see.
    std::vector<uint8_t> copy(data, data + size);
    const void* code = copy.empty() ? nullptr : copy.data();
    const int bytes = static_cast<int>(size);
    const int tokens = ViRez::Graphics_D3D9_Shader_CodeTokens(code, bytes);
    if (tokens < 0 || static_cast<size_t>(tokens) * 4 > size) std::abort();
    if (tokens > 0) {
        uint32_t last;
        std::memcpy(&last, copy.data() + (static_cast<size_t>(tokens) - 1) * 4, 4);
        if (last != 0x0000FFFFu) std::abort();
    }
    int count = -1;
    const ViRez::D3D9_SHADER_CONSTANT_INFO* constants = nullptr;
    ViRez::Graphics_D3D9_Shader_ReadConstantTable(code, bytes, &count, &constants);
    if (count < 0 || (count == 0) != (constants == nullptr)) std::abort();
    if (count > 0) {
        const auto* first = reinterpret_cast<const uint8_t*>(constants);
        if (first != copy.data() + 40 || 40 + static_cast<size_t>(count) * 20 > size) std::abort();
        uint32_t sum = 0;
        for (int i = 0; i < count; ++i) sum += constants[i].RegisterIndex + constants[i].RegisterCount;
        if (sum == 0xFFFFFFFFu) return 1;
    }
    return 0;
}
