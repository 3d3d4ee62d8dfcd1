// The Direct3D 9 shader translator takes token streams from CreateVertexShader and
// CreatePixelShader callers: any bytes must be judged without reading outside them, and a stream
// it accepts must end where its end token is, with GLSL made for it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "d3d9/D3D9ShaderTranslate.h"

// The translator asks the GL driver's name for one guard; this harness runs the translator alone,
// so the answer comes from the input: both kinds of driver are tried.
namespace {
bool g_llvmpipe = false;
}
namespace platform::gl {
bool DriverIsLlvmpipe() { return g_llvmpipe; }
}  // namespace platform::gl

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_llvmpipe = size % 2 == 1;
    // An exact-size copy, so that a read past the end is a fault the sanitizers see.
    std::vector<uint8_t> copy(data, data + size);
    platform::d3d9::ShaderTranslation translation;
    if (!platform::d3d9::TranslateShader(copy.empty() ? nullptr : copy.data(), copy.size(), translation)) return 0;
    if (translation.glsl.empty() || translation.info.tokenCount == 0 || translation.info.tokenCount * 4 > copy.size())
        std::abort();
    if (platform::d3d9::ShaderByteLength(copy.data(), translation.info.tokenCount * 4) !=
        translation.info.tokenCount * 4)
        std::abort();
    return 0;
}
