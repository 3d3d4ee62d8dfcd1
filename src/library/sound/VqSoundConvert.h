// Sound conversion: compressed WAVE, Ogg Vorbis and MP3 to PCM.
//
// Not built yet: start and end are stand-ins that succeed; the sound-conversion module replaces
// them.
#pragma once

namespace ViRez {

int SoundConvert_Initialize();
int SoundConvert_Terminate();

}  // namespace ViRez
