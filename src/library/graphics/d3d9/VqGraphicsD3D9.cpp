// Stand-ins of the Direct3D 9 operations of the back-end list (graphics/VqGraphicsBackEndOps.h).
// An operation that is built is renamed away before the list is read (VqD3D9Built.h), so its
// stand-in becomes an unused function of another name. Every operation the graphics core routes
// (graphics/VqGraphicsHardwareOps.h) is built and has no stand-in.
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"

namespace ViRez {

#include "graphics/d3d9/VqD3D9Built.h"

#define VQ_D3D11_OP(type, name, params)
#define VQ_D3D9_OP(type, name, params, standIn) \
    type name params { return standIn; }
#include "graphics/VqGraphicsBackEndOps.h"
#undef VQ_D3D11_OP
#undef VQ_D3D9_OP

}  // namespace ViRez
