// The decoder area of a codec-manager state (compressed WAVE and raw MP3, decoder type 1).
#pragma once

#include "sound/VqSoundConvert.h"

#include "PlatformMsacm32.h"

namespace ViRez {

struct SOUND_CONVERT_ACM {
    WAVEFORMATEX* SourceFormat;  // with its extra bytes
    HACMSTREAM MainStream;
    HACMSTREAM LoopHeadStream;
    unsigned char* Data;  // the whole encoded data
    int64_t DataSize;
    int64_t Consumed;      // source bytes taken by the main stream
    int64_t TotalSamples;  // -1 when unknown (compressed WAVE)
    int64_t LoopHeadConsumed;
    int64_t LoopHeadProduced;       // output bytes of the loop-head stream
    unsigned char* LoopHeadBuffer;  // one block
};
static_assert(sizeof(SOUND_CONVERT_ACM) <= SOUND_CONVERT_DECODER_AREA_SIZE);

}  // namespace ViRez
