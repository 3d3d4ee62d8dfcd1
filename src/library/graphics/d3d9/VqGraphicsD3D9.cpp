// The Direct3D 9 back end's operations not built: the filter passes in shaders (the back end has
// no filter shaders, so filters run the CPU kernels and never call them). Their stand-ins do
// nothing. An operation that is built is renamed away before the list is read (VqD3D9Built.h), so
// its stand-in becomes an unused function of another name.
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"

namespace ViRez {

#include "graphics/d3d9/VqD3D9Built.h"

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
