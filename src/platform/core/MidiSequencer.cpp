// MIDI players: FluidSynth synthesisers with the General MIDI font, one spare kept for the next
// piece, and the sample-timed rendering of a song's events. FluidSynth (and the thirty libraries
// it brings) is loaded when the first player opens, not when a program that may never play MIDI
// starts.
#include "core/MidiSequencer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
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

// The functions the players call.
#define VQ_FLUIDSYNTH_FUNCTIONS(X)  \
    X(delete_fluid_settings)        \
    X(delete_fluid_synth)           \
    X(fluid_set_log_function)       \
    X(fluid_settings_setint)        \
    X(fluid_settings_setnum)        \
    X(fluid_synth_all_sounds_off)   \
    X(fluid_synth_cc)               \
    X(fluid_synth_channel_pressure) \
    X(fluid_synth_key_pressure)     \
    X(fluid_synth_noteoff)          \
    X(fluid_synth_noteon)           \
    X(fluid_synth_pitch_bend)       \
    X(fluid_synth_program_change)   \
    X(fluid_synth_sfload)           \
    X(fluid_synth_system_reset)     \
    X(fluid_synth_write_float)      \
    X(new_fluid_settings)           \
    X(new_fluid_synth)

struct FluidFunctions {
#define VQ_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    VQ_FLUIDSYNTH_FUNCTIONS(VQ_FLUID_POINTER)
#undef VQ_FLUID_POINTER
};

FluidFunctions g_fluid;

// The library loaded and its functions looked up on the first call, its log quietened (a missing
// font is reported by the result); false when the library or a function is missing, then on every
// later call. Kept for the life of the process: spare synthesisers outlive their players.
bool LoadFluidSynth()
{
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen(VQ_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "MIDI: %s could not be loaded (%s): MIDI music stays silent\n", VQ_FLUIDSYNTH_SONAME,
                         dlerror());
            return;
        }
        bool ok = true;
#define VQ_FLUID_LOOKUP(name)                                                  \
    g_fluid.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    ok = ok && g_fluid.name != nullptr;
        VQ_FLUIDSYNTH_FUNCTIONS(VQ_FLUID_LOOKUP)
#undef VQ_FLUID_LOOKUP
        if (!ok) {
            std::fprintf(stderr, "MIDI: %s lacks a function this layer calls: MIDI music stays silent\n",
                         VQ_FLUIDSYNTH_SONAME);
            return;
        }
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            g_fluid.fluid_set_log_function(level, nullptr, nullptr);
        loaded = true;
    });
    return loaded;
}

void Send(fluid_synth_t* synth, const MidiEvent& e)
{
    const int channel = e.Status & 0x0F;
    switch (e.Status & 0xF0) {
    case 0x80: g_fluid.fluid_synth_noteoff(synth, channel, e.Data1); break;
    case 0x90:
        if (e.Data2 == 0) g_fluid.fluid_synth_noteoff(synth, channel, e.Data1);
        else g_fluid.fluid_synth_noteon(synth, channel, e.Data1, e.Data2);
        break;
    case 0xA0: g_fluid.fluid_synth_key_pressure(synth, channel, e.Data1, e.Data2); break;
    case 0xB0: g_fluid.fluid_synth_cc(synth, channel, e.Data1, e.Data2); break;
    case 0xC0: g_fluid.fluid_synth_program_change(synth, channel, e.Data1); break;
    case 0xD0: g_fluid.fluid_synth_channel_pressure(synth, channel, e.Data1); break;
    case 0xE0: g_fluid.fluid_synth_pitch_bend(synth, channel, e.Data1 | (e.Data2 << 7)); break;
    }
}

// Silences every note at once and drops what is left of the block already rendered, so that no
// frame of the old sound comes out after the cut (nor in the next piece on this synthesiser).
void Silence(fluid_synth_t* synth, bool resetAll)
{
    if (resetAll) g_fluid.fluid_synth_system_reset(synth);
    else g_fluid.fluid_synth_all_sounds_off(synth, -1);
    float scratch[2 * kSynthBlock];
    g_fluid.fluid_synth_write_float(synth, kSynthBlock, scratch, 0, 2, scratch, 1, 2);
}

}  // namespace

MidiPlayer::~MidiPlayer()
{
    if (synth_ == nullptr) {
        if (settings_) g_fluid.delete_fluid_settings(settings_);
        return;
    }
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare.Synth == nullptr) {
        Silence(synth_, true);
        g_spare = {settings_, synth_};
        return;
    }
    g_fluid.delete_fluid_synth(synth_);
    g_fluid.delete_fluid_settings(settings_);
}

bool MidiPlayer::Open(const MidiSong* song)
{
    if (song == nullptr || synth_ != nullptr) return false;
    if (!LoadFluidSynth()) return false;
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
    settings_ = g_fluid.new_fluid_settings();
    if (settings_ == nullptr) return false;
    g_fluid.fluid_settings_setnum(settings_, "synth.sample-rate", MIDI_RATE);
    g_fluid.fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = g_fluid.new_fluid_synth(settings_);
    const char* font = std::getenv("VQ_PLATFORM_SOUNDFONT");
    if (font == nullptr || *font == 0) font = kSoundFont;
    if (synth_ != nullptr && g_fluid.fluid_synth_sfload(synth_, font, 1) != FLUID_FAILED) return true;
    // Said once per process: every later piece fails the same way.
    static std::once_flag reported;
    if (synth_ != nullptr)
        std::call_once(reported, [font] {
            std::fprintf(stderr, "MIDI: the sound font %s could not be loaded: MIDI music stays silent\n", font);
        });
    if (synth_) g_fluid.delete_fluid_synth(synth_);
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
        g_fluid.fluid_synth_write_float(synth_, n, piece, 0, 2, piece, 1, 2);
        for (int i = 0; i < 2 * n; ++i) out[2 * done + i] += piece[i] * gain;
        done += n;
        position_ += static_cast<uint64_t>(n);
    }
    // The end reached exactly at the last frame asked for is seen now, not one pass late.
    if (playing_ && position_ >= stop_) Halt();
    return done;
}

}  // namespace platform
