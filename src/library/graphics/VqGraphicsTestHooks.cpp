// The test hooks of graphics/VqGraphicsTestHooks.h: each sets a switch its production file reads.
#include "graphics/VqGraphicsTestHooks.h"

#include <atomic>

#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/image/VqBaseImageInternal.h"

namespace ViRez {

// Each hook is a plain store into a global defined elsewhere; the two declared here by hand must
// match their definitions' types.
extern int g_MemImgFailAllocationAt;          // graphics/image/VqMemImg.cpp
extern std::atomic<int> g_MemImgMmxOverride;  // graphics/soft/VqMemImgBlit.cpp

void MemImg_FailAllocationForTest(int n) { g_MemImgFailAllocationAt = n > 0 ? n : 0; }

void MemImg_SetMmxFlagForTest(int flag)
{
    // Folds the flag to three values: -5 stores -1, 7 stores 1.
    g_MemImgMmxOverride.store(flag < 0 ? -1 : flag != 0, std::memory_order_relaxed);
}

int BaseImage_SetSimdEnabled(int enabled)
{
    // Read before the store, so a caller can pass it back to restore the setting.
    const int previous = g_BaseImageSimd;
#if defined(__SSE2__)
    g_BaseImageSimd = enabled ? 1 : 0;
#else
    (void)enabled;
#endif
    return previous;
}

void Graphics_D3D9_Shader_SetModelCodeForTest(int group, const DWORD** code)
{
    // An out-of-range group is ignored; only the pointer is stored, so the table must outlive its
    // use.
    if (group >= 0 && group < D3D9_MODEL_SHADER_GROUPS) g_D3D9ShaderCode.ModelCode[group] = code;
}

}  // namespace ViRez
