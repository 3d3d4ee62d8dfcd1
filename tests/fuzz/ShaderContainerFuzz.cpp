// The shader container parser takes its bytes from the program's data (packed shaders) and from
// callers of CreateVertexShader, CreatePixelShader and CreateInputLayout: any bytes must be
// judged without reading outside them, and what it accepts must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d11/ShaderContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is a fault the sanitizers see.
    std::vector<uint8_t> copy(data, data + size);
    platform::d3d11::ShaderContainer container;
    if (!platform::d3d11::ParseShaderContainer(copy.empty() ? nullptr : copy.data(), copy.size(), container)) return 0;
    const std::vector<uint8_t> written = platform::d3d11::WriteShaderContainer(container);
    if (written.size() != copy.size() || std::memcmp(written.data(), copy.data(), copy.size()) != 0) std::abort();
    return 0;
}
