// The decoder area of a state that serves whole PCM from memory (decoder type 3).
#pragma once

#include <cstddef>

#include "sound/VqSoundConvert.h"

namespace ViRez {

struct SOUND_CONVERT_PCM {
    unsigned char* Data;  // the PCM block (tracked allocator)
    size_t Capacity;      // bytes
    size_t Size;          // bytes of PCM (the fill while decoding)
    size_t ReadPosition;  // bytes
};
static_assert(sizeof(SOUND_CONVERT_PCM) <= SOUND_CONVERT_DECODER_AREA_SIZE);

SOUND_CONVERT_PCM* SoundConvert_Pcm_Area(SOUND_CONVERT_STATE* state);

}  // namespace ViRez
