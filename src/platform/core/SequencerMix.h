// The hand-off between MCI's MIDI sequencer (winmm) and the sound output's mixer (audio): the
// sequencer puts its renderer here and the mixer adds it into every pass, so that neither family
// knows the other.
#pragma once

namespace platform {

// Adds frames of music into out: interleaved stereo float at 44100 Hz, at most one mix pass.
using SequencerMixFunction = void (*)(float* out, int frames);

// Installs the renderer (the same one again changes nothing); null removes it.
void SequencerMix_Set(SequencerMixFunction mix);
// The installed renderer, or null.
SequencerMixFunction SequencerMix_Get();

} // namespace platform
