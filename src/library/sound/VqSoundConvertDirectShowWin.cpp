// MP3 (or any audio a DirectShow graph decodes) to PCM. Not built yet: the probe fails.
#include "sound/VqSoundConvertPcm.h"

namespace ViRez {

int SoundConvert_DirectShowMp3_Open(SOUND_CONVERT_STATE*) { return -1; }

}  // namespace ViRez
