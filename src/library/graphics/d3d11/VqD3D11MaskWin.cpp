// Direct3D 11 mask back end: the mask image and mask screen, begin and end of a masked draw.
#include "graphics/d3d11/VqD3D11Mask.h"

namespace ViRez {

D3D11_MASK_SURFACES g_D3D11MaskSurfaces;

}  // namespace ViRez
