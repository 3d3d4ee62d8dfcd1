// Compressed WAVE and raw MP3 through the codec manager. Not built yet: the codec manager is never
// loaded, so both probes fail and the conversion core goes on to the next decoder.
#include "sound/VqSoundConvert.h"

namespace ViRez {

int SoundConvert_Platform_Initialize() { return -1; }
int SoundConvert_Platform_Terminate() { return 0; }
int SoundConvert_Acm_OpenWave(SOUND_CONVERT_STATE*) { return -1; }
int SoundConvert_Acm_OpenMp3(SOUND_CONVERT_STATE*) { return -1; }
int SoundConvert_Acm_DecodeBlock(SOUND_CONVERT_STATE*) { return -1; }
int SoundConvert_Acm_Seek(SOUND_CONVERT_STATE*, int) { return 0; }
int64_t SoundConvert_Acm_GetTotalBytes(SOUND_CONVERT_STATE*) { return -1; }
int SoundConvert_Acm_Release(SOUND_CONVERT_STATE*) { return 0; }

}  // namespace ViRez
