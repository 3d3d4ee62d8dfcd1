// Mixing looping 16-bit voices with volume and pan set: the layer's mixer under DirectSound,
// rendered on the manual clock, against SDL_mixer playing the same chunks on SDL's disk driver
// (no delay, to /dev/null; frames counted by its post-mix hook). Equal rates, and resampled
// voices (48000 Hz data) for the layer.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

constexpr int kFrames = 4410;  // rendered per iteration: 0.1 s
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
    for (auto _ : state) benchmark::DoNotOptimize(PlatformTest::RenderAudio(kFrames).data());
    state.SetItemsProcessed(state.iterations() * kFrames);
    for (IDirectSoundBuffer* b : buffers) b->Release();
    sound->Release();
    PlatformTest::SetAudioManualClock(false);
}

void BM_LayerMixer(benchmark::State& state) { LayerMix(state, 44100); }
void BM_LayerMixerResampled(benchmark::State& state) { LayerMix(state, 48000); }

std::atomic<long> g_mixedFrames{0};
void CountFrames(void*, Uint8*, int bytes) { g_mixedFrames += bytes / 4; }

void BM_SdlMixer(benchmark::State& state)
{
    const int voices = int(state.range(0));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 441) != 0) {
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
    Mix_SetPostMix(&CountFrames, nullptr);
    for (auto _ : state) {
        const long target = g_mixedFrames + kFrames;
        while (g_mixedFrames < target) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace

BENCHMARK(BM_LayerMixer)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
BENCHMARK(BM_LayerMixerResampled)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
BENCHMARK(BM_SdlMixer)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->UseRealTime();
