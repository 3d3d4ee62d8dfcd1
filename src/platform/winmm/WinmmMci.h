// MCI's sequencer inside the layer: standard MIDI files played by the layer's MIDI players.
#pragma once

#include "PlatformWinmm.h"
#include "core/MidiSequencer.h"

namespace platform::winmm {

// Adds frames of every playing sequencer into out (interleaved stereo float, MIDI_RATE): the
// renderer the sound output's mixer calls once per pass (installed in core/SequencerMix.h at the
// first open). Ends of pieces post their notifications.
void Mci_Mix(float* out, int frames);

} // namespace platform::winmm
