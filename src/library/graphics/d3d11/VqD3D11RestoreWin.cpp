// Direct3D 11 handle-object restore after a device rebuild.
#include "graphics/d3d11/VqD3D11Device.h"

namespace ViRez {

// Graphs get their textures back through the restore callbacks; the other handle types have no
// device objects of their own yet.
int Graphics_D3D11_Device_RestoreHandleObjects() { return 0; }

}  // namespace ViRez
