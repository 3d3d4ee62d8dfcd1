// Base images. Not built yet: stand-ins that succeed (see VqBaseImage.h).
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

int BaseImage_Initialize() { return 0; }
int BaseImage_Terminate() { return 0; }

}  // namespace ViRez
