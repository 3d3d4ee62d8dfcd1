// Sound conversion. Not built yet: stand-ins that succeed (see VqSoundConvert.h).
#include "sound/VqSoundConvert.h"

namespace ViRez {

int SoundConvert_Initialize() { return 0; }
int SoundConvert_Terminate() { return 0; }

}  // namespace ViRez
