// Mixing looping 16-bit voices with volume and pan set: the layer's mixer under DirectSound,
// rendered on the manual clock into the caller's buffer, against SDL_mixer mixing the same chunks
// (its mixing function called on this thread into a buffer, as SDL's audio thread would call it).
// Equal rates, and resampled voices (48000 Hz data) for the layer. Both sides mix in 10 ms
// passes (441 frames).
// The layer's mixer first: SDL_mixer.h defines a MIX_CHANNELS macro of its own.
#include "audio/Mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// SDL_mixer's mixing function, caught while Mix_OpenAudio opens its device (below).
SDL_AudioCallback g_sdlMixerMix = nullptr;
void* g_sdlMixerData = nullptr;
bool g_catchMixer = false;

void Silence(void*, Uint8* stream, int bytes) { std::memset(stream, 0, size_t(bytes)); }

} // namespace

// This program's SDL_OpenAudioDevice comes before SDL's in the lookup of SDL_mixer's calls: while
// the benchmark opens SDL_mixer, it keeps the mixing function and gives SDL's (dummy) device a
// silent one, so that only this thread mixes. Every other open goes straight to SDL.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                                SDL_AudioSpec* obtained, int allowed_changes)
{
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    if (!g_catchMixer || desired == nullptr) return real(device, iscapture, desired, obtained, allowed_changes);
    g_sdlMixerMix = desired->callback;
    g_sdlMixerData = desired->userdata;
    SDL_AudioSpec silent = *desired;
    silent.callback = Silence;
    return real(device, iscapture, &silent, obtained, allowed_changes);
}

namespace {

constexpr int kFrames = 4410;  // rendered per iteration: 0.1 s
constexpr int kPass = 441;     // frames a pass
constexpr int kDataFrames = 44100;

std::vector<int16_t> Noise()
{
    std::vector<int16_t> samples(size_t(kDataFrames) * 2);
    uint32_t x = 12345;
    for (int16_t& s : samples) {
        x = x * 1103515245u + 12345u;
        s = int16_t((x >> 16) % 16000 - 8000);
    }
    return samples;
}

void LayerMix(benchmark::State& state, DWORD rate)
{
    const int voices = int(state.range(0));
    PlatformTest::SetAudioManualClock(true);
    IDirectSound* sound = nullptr;
    if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK) {
        state.SkipWithError("no DirectSound");
        return;
    }
    const std::vector<int16_t> data = Noise();
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY,
                      DWORD(data.size() * 2), 0, &format, {}};
    std::vector<IDirectSoundBuffer*> buffers;
    for (int i = 0; i < voices; ++i) {
        IDirectSoundBuffer* b = nullptr;
        sound->CreateSoundBuffer(&desc, &b, nullptr);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
        std::memcpy(p1, data.data(), n1);
        b->Unlock(p1, n1, p2, n2);
        b->SetVolume(-600);
        b->SetPan((i % 2 == 0 ? 1 : -1) * 1000);
        b->SetCurrentPosition(DWORD(i * 4 * 97) % n1);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(size_t(kPass) * 2);
    for (auto _ : state) {
        for (int done = 0; done < kFrames; done += kPass) platform::audio::Mixer_Render(out.data(), kPass);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    for (IDirectSoundBuffer* b : buffers) b->Release();
    sound->Release();
    PlatformTest::SetAudioManualClock(false);
}

void BM_LayerMixer(benchmark::State& state) { LayerMix(state, 44100); }
void BM_LayerMixerResampled(benchmark::State& state) { LayerMix(state, 48000); }

void BM_SdlMixer(benchmark::State& state)
{
    const int voices = int(state.range(0));
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_catchMixer = true;
    const bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, kPass) == 0;
    g_catchMixer = false;
    if (!opened || g_sdlMixerMix == nullptr) {
        state.SkipWithError("no SDL_mixer output");
        return;
    }
    Mix_AllocateChannels(voices);
    const std::vector<int16_t> data = Noise();
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<int16_t*>(data.data())),
                                         Uint32(data.size() * 2));
    for (int i = 0; i < voices; ++i) {
        Mix_Volume(i, 64);
        Mix_SetPanning(i, i % 2 == 0 ? 255 : 200, i % 2 == 0 ? 200 : 255);
        Mix_PlayChannel(i, chunk, -1);
    }
    std::vector<int16_t> out(size_t(kPass) * 2);
    for (auto _ : state) {
        for (int done = 0; done < kFrames; done += kPass)
            g_sdlMixerMix(g_sdlMixerData, reinterpret_cast<Uint8*>(out.data()), kPass * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_sdlMixerMix = nullptr;
}

} // namespace

BENCHMARK(BM_LayerMixer)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
BENCHMARK(BM_LayerMixerResampled)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
BENCHMARK(BM_SdlMixer)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
