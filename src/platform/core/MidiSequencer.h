// The layer's one MIDI sequencer, shared by MCI's "sequencer" devices (winmm) and DirectMusic's
// performance (dmusic): standard MIDI files read into sample-timed event lists, and players that
// render them through FluidSynth with a General MIDI sound font. Both families hand their
// renderers to the mixer through core/SequencerMix.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace platform {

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

// No MIDI file is larger: longer files and images are refused unread.
constexpr size_t MIDI_MAX_FILE_BYTES = size_t(64) << 20;

// Reads a whole file (a path as CreateFileW takes it): false when it cannot be opened or read, or
// holds more than MIDI_MAX_FILE_BYTES.
bool Midi_ReadFile(const char16_t* path, std::vector<uint8_t>* bytes);

// Reads a standard MIDI file (format 0 or 1, ticks per quarter or SMPTE time): false for data
// that is no MIDI file. Damaged tracks end where the damage starts.
bool Midi_ParseFile(const uint8_t* data, size_t size, MidiSong* song);

// One piece on a General MIDI synthesiser, rendered sample-timed. Not locked: its owner keeps it
// under the lock its renderer takes. The synthesiser with its font loaded goes back to a spare
// slot when the player ends, so that the next piece does not load the font again.
class MidiPlayer {
public:
    MidiPlayer() = default;
    MidiPlayer(const MidiPlayer&) = delete;
    MidiPlayer& operator=(const MidiPlayer&) = delete;
    ~MidiPlayer();

    // Takes a synthesiser with the General MIDI font (VQ_PLATFORM_SOUNDFONT, else the system's
    // font): false when none can be made.
    bool Open(const MidiSong* song);
    // Plays from frame `from` to frame `to` (both within the song): a new place silences the
    // notes and replays the controller and program state up to it; the same place continues.
    void Play(uint64_t from, uint64_t to);
    // Stops at once: every note is silenced.
    void Halt();
    // Adds at most `frames` frames (interleaved stereo float, MIDI_RATE) times gain into out,
    // dispatching each event at its sample; stops when it reaches its end. Returns the frames
    // rendered (fewer than asked only when the end was reached in this call).
    int Render(float* out, int frames, float gain);

    bool Playing() const { return playing_; }
    // True once playing has reached its end (and halted there).
    bool AtEnd() const { return !playing_ && position_ >= stop_; }
    uint64_t Position() const { return position_; }
    const MidiSong* Song() const { return song_; }

private:
    const MidiSong* song_ = nullptr;
    struct _fluid_hashtable_t* settings_ = nullptr;
    struct _fluid_synth_t* synth_ = nullptr;
    bool playing_ = false;
    uint64_t position_ = 0;  // frames rendered since the start of the piece
    uint64_t stop_ = 0;      // where playing ends
    size_t next_ = 0;        // next event
};

}  // namespace platform
