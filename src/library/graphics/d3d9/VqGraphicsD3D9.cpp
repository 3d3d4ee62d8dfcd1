// The Direct3D 9 back end. Not built yet: a stand-in whose device set-up fails, so the selector
// moves on to the software path; every other operation does nothing.
#include "graphics/VqGraphicsHardware.h"

namespace ViRez {

#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D9_##name params { return none; }
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP
#define VQ_D3D11_OP(type, name, params)
#define VQ_D3D9_OP(type, name, params, standIn) \
    type name params { return standIn; }
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
