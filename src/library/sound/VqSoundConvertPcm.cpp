// Whole PCM in memory as a decoder of the conversion core: what a DirectShow graph decoded.
#include <cstring>

#include "memory/VqMemory.h"
#include "sound/VqSoundConvertPcm.h"

namespace ViRez {

// Reads the state's raw DecoderArea bytes as this struct; the header's static_assert guarantees
// that it fits.
SOUND_CONVERT_PCM* SoundConvert_Pcm_Area(SOUND_CONVERT_STATE* state)
{
    return reinterpret_cast<SOUND_CONVERT_PCM*>(state->DecoderArea);
}

// Hands out at most BlockSize bytes and returns -1 at the end: with Size 10000 and BlockSize 4096
// the calls fill 4096, 4096 and 1808 bytes, then fail.
int SoundConvert_Pcm_DecodeBlock(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_PCM* pcm = SoundConvert_Pcm_Area(state);
    if (pcm->Data == nullptr || pcm->ReadPosition >= pcm->Size) return -1;
    const size_t left = pcm->Size - pcm->ReadPosition;
    const size_t take = left < static_cast<size_t>(state->BlockSize) ? left : static_cast<size_t>(state->BlockSize);
    std::memcpy(state->BlockBuffer, pcm->Data + pcm->ReadPosition, take);
    state->BlockFill = static_cast<int>(take);
    pcm->ReadPosition += take;
    return 0;
}

int SoundConvert_Pcm_Seek(SOUND_CONVERT_STATE* state, int sample)
{
    SOUND_CONVERT_PCM* pcm = SoundConvert_Pcm_Area(state);
    // Samples are whole frames: sample 100 at 4 bytes a frame is byte 400. A target past Size is
    // kept, and the next DecodeBlock returns -1.
    const size_t target = static_cast<size_t>(sample < 0 ? 0 : sample) * state->Format.nBlockAlign;
    pcm->ReadPosition = target;
    state->Position = static_cast<int64_t>(target);
    // Drops what was decoded at the old position.
    state->BlockFill = 0;
    state->BlockOffset = 0;
    return 0;
}

int64_t SoundConvert_Pcm_GetTotalBytes(SOUND_CONVERT_STATE* state)
{
    return static_cast<int64_t>(SoundConvert_Pcm_Area(state)->Size);
}

int SoundConvert_Pcm_Release(SOUND_CONVERT_STATE* state)
{
    SOUND_CONVERT_PCM* pcm = SoundConvert_Pcm_Area(state);
    // The area owns Data; zeroing it afterwards makes a later DecodeBlock return -1.
    Memory_Free(pcm->Data);
    std::memset(pcm, 0, sizeof *pcm);
    return 0;
}

}  // namespace ViRez
