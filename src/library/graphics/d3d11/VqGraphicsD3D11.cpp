// The Direct3D 11 back end's operations not built yet: stand-ins that do nothing. An operation
// that is built is renamed away before the list is read (VqD3D11BuiltDevice.h for the device, the
// state cache and presentation, VqD3D11BuiltDraw.h for drawing, textures, buffers, targets and
// masks), so its stand-in becomes an unused function of another name.
#include "graphics/VqGraphicsHardware.h"

namespace ViRez {

#include "graphics/d3d11/VqD3D11BuiltDevice.h"
#include "graphics/d3d11/VqD3D11BuiltDraw.h"
#include "graphics/d3d11/VqD3D11BuiltFilter.h"

#define VQ_HARDWARE_OP(type, name, params, args, none) \
    type Graphics_D3D11_##name params { return none; }
#include "graphics/VqGraphicsHardwareOps.h"
#undef VQ_HARDWARE_OP
#define VQ_D3D9_OP(type, name, params, standIn)
#define VQ_D3D11_OP(type, name, params, standIn) \
    type name params { return standIn; }
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
