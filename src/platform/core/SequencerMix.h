// The hand-off between the MIDI sequencers (MCI's in winmm, DirectMusic's performance in dmusic)
// and the sound output's mixer (audio): each family puts its renderer here and the mixer runs
// them all in every pass, so that neither side knows the other.
#pragma once

namespace platform {

// Adds frames of music into out: interleaved stereo float at 44100 Hz, at most one mix pass.
using SequencerMixFunction = void (*)(float* out, int frames);

// Installs a renderer (one already installed is kept once); false when every slot is taken.
bool SequencerMix_Add(SequencerMixFunction mix);
// Takes a renderer out; a pass already running may still call it once.
void SequencerMix_Remove(SequencerMixFunction mix);
// Runs every installed renderer into out (the mixer's pass).
void SequencerMix_Run(float* out, int frames);

} // namespace platform
