// MCI's sequencer inside the layer: standard MIDI files read into sample-timed event lists and
// rendered by FluidSynth with a General MIDI sound font.
#pragma once

#include <cstdint>
#include <vector>

#include "PlatformWinmm.h"

namespace platform::winmm {

constexpr int MIDI_RATE = 44100;

struct MidiEvent {
    uint64_t Sample;  // when, in output frames from the start
    uint8_t Status;   // a channel message (0x80-0xEF)
    uint8_t Data1;
    uint8_t Data2;
};

struct MidiSong {
    std::vector<MidiEvent> Events;  // in time order
    uint64_t EndSample = 0;         // the end of the longest track
};

// Reads a standard MIDI file (format 0 or 1, ticks per quarter or SMPTE time): false for data
// that is no MIDI file. Damaged tracks end where the damage starts.
bool Midi_ParseFile(const uint8_t* data, size_t size, MidiSong* song);

// Adds frames of every playing sequencer into out (interleaved stereo float, MIDI_RATE): the
// renderer the sound output's mixer calls once per pass (installed in core/SequencerMix.h at the
// first open). Ends of pieces post their notifications.
void Mci_Mix(float* out, int frames);

} // namespace platform::winmm
