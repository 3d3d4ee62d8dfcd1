// The hand-off between DirectShow's audio renderer (dshow) and the sound output's mixer (audio):
// the mixer family installs its voice operations here, the renderer plays a movie's PCM through
// them, so that neither family knows the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlatformMmreg.h"

namespace platform {

struct GraphAudioOps {
    // A voice for PCM of the format, paused; null when there is no output device or the format
    // is not PCM the mixer plays.
    void* (*Open)(const WAVEFORMATEX& format);
    // Appends bytes (whole blocks) to what the voice plays.
    void (*Queue)(void* voice, const uint8_t* data, size_t bytes);
    // Bytes queued and not yet played.
    size_t (*Queued)(void* voice);
    void (*SetPlaying)(void* voice, bool playing);
    // Hundredths of a decibel, 0 full and -10000 silent.
    void (*SetVolume)(void* voice, long volume);
    // Drops everything queued.
    void (*Flush)(void* voice);
    void (*Close)(void* voice);
    // The time (100-ns units) from mixing to hearing: the output device's buffer of mixed sound.
    int64_t (*OutputDelay)();
};

// Installs the mixer's operations (null removes them).
void GraphAudio_Set(const GraphAudioOps* ops);
// The installed operations, or null.
const GraphAudioOps* GraphAudio_Get();

} // namespace platform
