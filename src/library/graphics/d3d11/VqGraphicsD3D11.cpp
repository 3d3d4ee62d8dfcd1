// The Direct3D 11 back end's operations not built yet: stand-ins whose device set-up fails, so the
// selector moves on to Direct3D 9 and the software path; every other operation does nothing. The
// call layer (VqD3D11ApiWin.cpp) defines its own device test, so the stand-in list's is renamed.
#include "graphics/VqGraphicsHardware.h"

namespace ViRez {

#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D11_##name params { return none; }
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP
#define VQ_D3D9_OP(type, name, params, standIn)
#define D3D11API_Device_IsCreated D3D11API_Device_IsCreated_StandIn
#define VQ_D3D11_OP(type, name, params, standIn) \
    type name params { return standIn; }
#include "graphics/VqGraphicsBackEndOps.h"
#undef D3D11API_Device_IsCreated
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
