// The software mixer: float sums of every source (the voices and the MIDI music) per 10 ms
// pass, saturated to 16-bit stereo at 44100 Hz, played on one SDL audio device or rendered on
// demand under the manual clock.
#include "audio/Mixer.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PlatformTest.h"
#include "core/SequencerMix.h"

namespace platform::audio {

std::atomic<int> g_MixerVoiceCount{0};
std::atomic<long> g_MixerSubmitCount{0};

namespace {

constexpr int kDeviceFrames = 512;

// MIDI music (MCI's sequencers, DirectMusic's performances), mixed with the voices in every pass
// (nothing until a sequencer is installed).
class SequencerSource final : public MixSource {
public:
    void Mix(float* out, int frames) override { SequencerMix_Run(out, frames); }
};

// DirectShow's movie sound finds the mixer from the start.
const bool g_graphVoices = (GraphVoice_Install(), true);

// What the device's thread reads is never destroyed: a program that ends without closing its
// sound (no EndLibrary) keeps that thread mixing while the process's objects are destroyed.
std::recursive_mutex& g_lock = *new std::recursive_mutex;
std::vector<MixSource*>& g_sources = *new std::vector<MixSource*>{new SequencerSource};

// Device state; changed under g_deviceMutex only (never while g_lock is held, since closing the
// device waits for its callback, which takes g_lock).
std::mutex g_deviceMutex;
int g_users = 0;
SDL_AudioDeviceID g_device = 0;
std::atomic<bool> g_manualClock{false};
std::atomic<bool> g_deviceMissing{false};
// Frames of the open device's buffer, and the latency the test API fixed (-1: none).
std::atomic<int> g_deviceFrames{0};
std::atomic<int> g_fixedLatency{-1};

// Sources taken out of the list since start-up: a pass that sees this change while it mixes
// checks that each later source is still in the list before mixing it.
uint64_t g_removals = 0;

// The float sum saturated to 16 bits, rounded to nearest as lrint does.
void SaturateToPcm16(const float* sum, int16_t* out, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        // max first: a NaN takes the lower bound, as lrint's out-of-range answer clamps to it.
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(sum + i), scale), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(sum + i + 4), scale), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i) {
        const float scaled = sum[i] * 32768.0f;
        out[i] = int16_t(std::clamp(std::lrint(scaled), -32768L, 32767L));
    }
}

// One pass of at most a period, straight into the output.
void MixPass(int16_t* out, int frames)
{
    float sum[MIX_PERIOD * MIX_CHANNELS];
    std::fill_n(sum, frames * MIX_CHANNELS, 0.0f);
    // A source may remove itself or others while mixing (a callback stopping a voice does not,
    // but destroying one from another thread waits for the lock): iterate over a copy, and once
    // anything was removed, mix only the sources still listed.
    constexpr size_t kInline = 64;
    MixSource* inlineCopy[kInline];
    std::vector<MixSource*> heapCopy;
    MixSource** sources = inlineCopy;
    const size_t count = g_sources.size();
    if (count > kInline) {
        heapCopy = g_sources;
        sources = heapCopy.data();
    } else {
        std::copy(g_sources.begin(), g_sources.end(), inlineCopy);
    }
    const uint64_t removals = g_removals;
    for (size_t i = 0; i < count; ++i) {
        MixSource* source = sources[i];
        if (g_removals != removals && std::find(g_sources.begin(), g_sources.end(), source) == g_sources.end())
            continue;
        source->Mix(sum, frames);
    }
    SaturateToPcm16(sum, out, frames * MIX_CHANNELS);
}

void DeviceCallback(void*, Uint8* stream, int bytes)
{
    Mixer_Render(reinterpret_cast<int16_t*>(stream), bytes / int(MIX_CHANNELS * sizeof(int16_t)));
}

std::mutex g_soundDeviceFolderMutex;
std::string g_soundDeviceFolder = "/dev/snd";

// One line on standard error for the whole process, whichever open found no sound first.
void SayNoSound(const std::string& why)
{
    static std::once_flag said;
    std::call_once(said, [&why] { std::fprintf(stderr, "Sound: %s: everything runs without sound\n", why.c_str()); });
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Whether the machine has anything to play on: a sound server's socket (PulseAudio, PipeWire) or
// an ALSA playback device. Asked before SDL's audio starts, because SDL's ALSA driver fills
// standard error with the C library's complaints on a machine without a sound card. A driver
// named by SDL_AUDIODRIVER (dummy, disk ...) is always tried.
bool SoundDeviceLikely()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && *driver != 0) return true;
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != 0) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeDir = runtime != nullptr ? runtime : "";
    if (!runtimeDir.empty() && (PathExists(runtimeDir + "/pulse/native") || PathExists(runtimeDir + "/pipewire-0")))
        return true;
    if (PathExists("/run/pulse/native")) return true;
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(g_soundDeviceFolderMutex);
        folder = g_soundDeviceFolder;
    }
    if (DIR* dir = opendir(folder.c_str())) {
        bool playback = false;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // pcmC0D0p: card 0, device 0, playback.
            if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') playback = true;
        }
        closedir(dir);
        if (playback) return true;
    }
    return false;
}

} // namespace

std::recursive_mutex& Mixer_Lock()
{
    return g_lock;
}

bool Mixer_Open()
{
    std::lock_guard<std::mutex> device(g_deviceMutex);
    if (g_deviceMissing) return false;
    if (g_users > 0) {
        ++g_users;
        return true;
    }
    if (!g_manualClock) {
        if (!SoundDeviceLikely()) {
            SayNoSound("no sound device (no ALSA playback device, no sound server)");
            return false;
        }
        // Each attempt chooses SDL's audio driver afresh.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SayNoSound(std::string("SDL's audio could not start (") + SDL_GetError() + ")");
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = MIX_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = MIX_CHANNELS;
        want.samples = kDeviceFrames;
        want.callback = DeviceCallback;
        SDL_AudioSpec have{};
        g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        // Without a device SDL's audio (and its device watcher) ends again at once.
        if (g_device == 0) {
            SayNoSound(std::string("no sound device could be opened (") + SDL_GetError() + ")");
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        g_deviceFrames = have.samples;
        SDL_PauseAudioDevice(g_device, 0);
    }
    g_users = 1;
    return true;
}

void Mixer_Close()
{
    std::lock_guard<std::mutex> device(g_deviceMutex);
    if (g_users == 0 || --g_users > 0) return;
    if (g_device != 0) {
        SDL_CloseAudioDevice(g_device);
        g_device = 0;
        g_deviceFrames = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void Mixer_Add(MixSource* source)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_sources.push_back(source);
}

void Mixer_Remove(MixSource* source)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    std::erase(g_sources, source);
    ++g_removals;
}

void Mixer_Render(int16_t* out, int frames)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    while (frames > 0) {
        const int pass = std::min(frames, MIX_PERIOD);
        MixPass(out, pass);
        out += pass * MIX_CHANNELS;
        frames -= pass;
    }
}

int Mixer_LeadFrames()
{
    return g_manualClock ? MIX_PERIOD : MIX_PERIOD + kDeviceFrames;
}

int Mixer_OutputLatencyFrames()
{
    const int fixed = g_fixedLatency;
    return fixed >= 0 ? fixed : g_deviceFrames.load();
}

uint64_t Mixer_Step(double sourceRate)
{
    return uint64_t(std::llround(sourceRate / MIX_RATE * 4294967296.0));
}

bool Mixer_IsPcmFormat(const WAVEFORMATEX* format, DWORD minRate, DWORD maxRate)
{
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return false;
    if (format->nChannels < 1 || format->nChannels > 8) return false;
    if (format->nSamplesPerSec < minRate || format->nSamplesPerSec > maxRate) return false;
    return format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8;
}

} // namespace platform::audio

void PlatformTest::SetAudioManualClock(bool manual)
{
    platform::audio::g_manualClock = manual;
}

void PlatformTest::SetAudioOutputLatency(int frames)
{
    platform::audio::g_fixedLatency = frames;
}

void PlatformTest::SetSoundDeviceFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(platform::audio::g_soundDeviceFolderMutex);
    platform::audio::g_soundDeviceFolder = folder;
}

void PlatformTest::SetAudioDeviceMissing(bool missing)
{
    platform::audio::g_deviceMissing = missing;
}

std::vector<int16_t> PlatformTest::RenderAudio(int frames)
{
    std::vector<int16_t> out(size_t(std::max(frames, 0)) * platform::audio::MIX_CHANNELS);
    platform::audio::Mixer_Render(out.data(), std::max(frames, 0));
    return out;
}

int PlatformTest::AudioVoiceCount()
{
    return platform::audio::g_MixerVoiceCount;
}

long PlatformTest::AudioSubmitCount()
{
    return platform::audio::g_MixerSubmitCount;
}
