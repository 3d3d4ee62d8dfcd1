// Sound conversion. Not built yet: stand-ins that succeed (see VqSoundConvert.h).
#include "VqSoundConvert.h"

namespace ViRez {

int SoundConvert_Initialize() { return 0; }
int SoundConvert_Terminate() { return 0; }

} // namespace ViRez
