// MIDI players: FluidSynth synthesisers with the General MIDI font, one spare kept for the next
// piece, and the sample-timed rendering of a song's events.
#include "core/MidiSequencer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fluidsynth.h>

namespace platform {

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kRenderPiece = 1024;
// FluidSynth renders in blocks of this many frames and hands out the rest of its last block
// first at the next write.
constexpr int kSynthBlock = 64;

// The synthesiser of the last player that ended, with its font loaded, for the next one.
struct SpareSynth {
    fluid_settings_t* Settings = nullptr;
    fluid_synth_t* Synth = nullptr;
} g_spare;
std::mutex g_spareLock;

void Send(fluid_synth_t* synth, const MidiEvent& e)
{
    const int channel = e.Status & 0x0F;
    switch (e.Status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, e.Data1); break;
    case 0x90:
        if (e.Data2 == 0) fluid_synth_noteoff(synth, channel, e.Data1);
        else fluid_synth_noteon(synth, channel, e.Data1, e.Data2);
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, e.Data1, e.Data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, e.Data1, e.Data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, e.Data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, e.Data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, e.Data1 | (e.Data2 << 7)); break;
    }
}

// Silences every note at once and drops what is left of the block already rendered, so that no
// frame of the old sound comes out after the cut (nor in the next piece on this synthesiser).
void Silence(fluid_synth_t* synth, bool resetAll)
{
    if (resetAll) fluid_synth_system_reset(synth);
    else fluid_synth_all_sounds_off(synth, -1);
    float scratch[2 * kSynthBlock];
    fluid_synth_write_float(synth, kSynthBlock, scratch, 0, 2, scratch, 1, 2);
}

}  // namespace

MidiPlayer::~MidiPlayer()
{
    if (synth_ == nullptr) {
        if (settings_) delete_fluid_settings(settings_);
        return;
    }
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare.Synth == nullptr) {
        Silence(synth_, true);
        g_spare = {settings_, synth_};
        return;
    }
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

bool MidiPlayer::Open(const MidiSong* song)
{
    if (song == nullptr || synth_ != nullptr) return false;
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
    song_ = song;
    {
        std::lock_guard<std::mutex> guard(g_spareLock);
        if (g_spare.Synth != nullptr) {
            settings_ = g_spare.Settings;
            synth_ = g_spare.Synth;
            g_spare = {};
            return true;
        }
    }
    settings_ = new_fluid_settings();
    if (settings_ == nullptr) return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", MIDI_RATE);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = new_fluid_synth(settings_);
    const char* font = std::getenv("VQ_PLATFORM_SOUNDFONT");
    if (synth_ != nullptr && fluid_synth_sfload(synth_, font && *font ? font : kSoundFont, 1) != FLUID_FAILED)
        return true;
    if (synth_) delete_fluid_synth(synth_);
    synth_ = nullptr;  // no font: nothing to keep for the next piece
    return false;
}

void MidiPlayer::Play(uint64_t from, uint64_t to)
{
    if (synth_ == nullptr) return;
    if (from != position_ || !playing_) {
        // From a new place: silence, then replay the controller state up to there.
        Silence(synth_, false);
        next_ = 0;
        const std::vector<MidiEvent>& events = song_->Events;
        while (next_ < events.size() && events[next_].Sample < from) {
            const MidiEvent& e = events[next_++];
            const uint8_t kind = e.Status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(synth_, e);
        }
        position_ = from;
    }
    stop_ = to;
    playing_ = true;
}

void MidiPlayer::Halt()
{
    playing_ = false;
    if (synth_ != nullptr) Silence(synth_, false);
}

int MidiPlayer::Render(float* out, int frames, float gain)
{
    float piece[2 * kRenderPiece];
    int done = 0;
    if (song_ == nullptr || synth_ == nullptr) return 0;
    const std::vector<MidiEvent>& events = song_->Events;
    while (done < frames && playing_) {
        while (next_ < events.size() && events[next_].Sample <= position_) Send(synth_, events[next_++]);
        if (position_ >= stop_) {
            Halt();
            break;
        }
        uint64_t until = stop_;
        if (next_ < events.size()) until = std::min(until, events[next_].Sample);
        const int n =
            static_cast<int>(std::min<uint64_t>({until - position_, uint64_t(frames - done), uint64_t(kRenderPiece)}));
        fluid_synth_write_float(synth_, n, piece, 0, 2, piece, 1, 2);
        for (int i = 0; i < 2 * n; ++i) out[2 * done + i] += piece[i] * gain;
        done += n;
        position_ += static_cast<uint64_t>(n);
    }
    // The end reached exactly at the last frame asked for is seen now, not one pass late.
    if (playing_ && position_ >= stop_) Halt();
    return done;
}

}  // namespace platform
