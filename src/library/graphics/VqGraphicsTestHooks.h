// Hooks for the library's tests, fuzz targets and benchmarks only (no production code includes
// this header): switches that make rare paths happen on demand.
#pragma once

#include "PlatformD3D9.h"

namespace ViRez {

// The n-th allocation (1 = the next) of the following MemImg_Create calls fails; 0 switches it
// off.
void MemImg_FailAllocationForTest(int n);

// 0 or 1 forces the MMX flag the blits read; -1 reads the flag the system information set again.
void MemImg_SetMmxFlagForTest(int flag);

// The four-pixels-at-a-time fast paths (SSE2) of the pixel conversion: on by default where the
// processor has them; 0 turns them off, 1 on again (where SSE2 is built in). Returns the previous
// setting.
int BaseImage_SetSimdEnabled(int enabled);

// The Direct3D 9 code-pointer table of a model shader group (entries null for no code), so the
// model route can be tested without a package; null restores the empty table.
void Graphics_D3D9_Shader_SetModelCodeForTest(int group, const DWORD** code);

}  // namespace ViRez
