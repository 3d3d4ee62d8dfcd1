// The Direct3D 11 back end's operations not built yet: stand-ins whose device set-up fails, so the
// selector moves on to Direct3D 9 and the software path; every other operation does nothing. The
// call layer (VqD3D11ApiWin.cpp) defines its own device test, so the stand-in list's is renamed.
//
// An operation that has its real definition gets a line VQ_D3D11_BUILT(name) below (the name as in
// VqGraphicsHardwareOps.h, or the full name for VqGraphicsBackEndOps.h); every other operation of
// the two lists gets its stand-in here.
#include "graphics/VqGraphicsHardware.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// VQ_D3D11_IS_BUILT(name) is 1 when VQ_D3D11_BUILT_<name> is defined as VQ_D3D11_BUILT_MARK, else 0.
#define VQ_D3D11_BUILT_MARK ~, 1
#define VQ_D3D11_SECOND(a, b, ...) b
#define VQ_D3D11_CHECK(...) VQ_D3D11_SECOND(__VA_ARGS__, 0, )
#define VQ_D3D11_CAT(a, b) VQ_D3D11_CAT_(a, b)
#define VQ_D3D11_CAT_(a, b) a##b
#define VQ_D3D11_IS_BUILT(name) VQ_D3D11_CHECK(VQ_D3D11_CAT(VQ_D3D11_BUILT_, name))
#define VQ_D3D11_IF_0(definition) definition
#define VQ_D3D11_IF_1(definition)
#define VQ_D3D11_UNLESS_BUILT(name) VQ_D3D11_CAT(VQ_D3D11_IF_, VQ_D3D11_IS_BUILT(name))

// ---- Built by the back end's device, cache and presentation files ----------------------------------
#define VQ_D3D11_BUILT_D3D11API_Device_IsCreated VQ_D3D11_BUILT_MARK

// ---- Built by the batch, drawing, texture, buffer, target, shader and mask files ------------------
#define VQ_D3D11_BUILT_Graphics_D3D11_VertexBatch_Flush VQ_D3D11_BUILT_MARK

namespace ViRez {

#define VQ_HARDWARE_OP(type, name, params, args, none) \
    VQ_D3D11_UNLESS_BUILT(name)(type Graphics_D3D11_##name params { return none; })
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP
#define VQ_D3D9_OP(type, name, params, standIn)
#define VQ_D3D11_OP(type, name, params, standIn) VQ_D3D11_UNLESS_BUILT(name)(type name params { return standIn; })
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
