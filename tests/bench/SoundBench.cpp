// Sound decoding speed, a whole file to PCM from memory, against the peer library doing the same
// job: Ogg Vorbis against an ov_read loop, codec-manager MP3 against an mpg123_read loop, IMA
// ADPCM against libsndfile, DirectShow MP3 against a plain libavcodec loop, and MIDI through MCI
// against FluidSynth's own player rendering with fluid_synth_write_s16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fluidsynth.h>
#include <vorbis/vorbisfile.h>

#include "EncoderTestSupport.h"
#include "FfmpegTestSupport.h"
#include "OggTestSupport.h"
#include "SoundTestSupport.h"
#include "memory/VqMemory.h"
#include "system/VqSystemWinFunctions.h"

#include "PlatformTest.h"
#include "PlatformWin32.h"

using namespace ViRez;
using namespace soundtest;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr int kOnlyOgg = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_ACM_MP3 | SOUND_DECODER_OFF_DIRECTSHOW;
constexpr int kOnlyAcm = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_DIRECTSHOW;
constexpr int kOnlyDirectShow = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_ACM_MP3;

void Start()
{
    static bool started = [] {
        // A running program always holds blocks in the large heap; one kept block stands for
        // them, so that the heap does not give its memory back after each decode and fault it in
        // again (malloc, used by the peers, keeps its memory too).
        static void* resident = VQ_ALLOC(1 << 20);
        (void)resident;
        SoundConvert_Initialize();
        WinAPI_LoadFunctions();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return true;
    }();
    (void)started;
}

const Bytes& Ogg()
{
    static const Bytes file = EncodeOgg(2, kRate, kRate * kSeconds);
    return file;
}
const Bytes& Mp3()
{
    static const Bytes file = Mp3Encode(2, kRate, 128, Sine(2, kRate, kRate * kSeconds));
    return file;
}
const Bytes& Ima()
{
    static const Bytes file = SndWrite(SF_FORMAT_IMA_ADPCM, 2, kRate, Sine(2, kRate, kRate * kSeconds));
    return file;
}

// The library: set up over memory and decode the whole sound.
void LibraryDecode(benchmark::State& state, const Bytes& file, int offBits)
{
    Start();
    size_t bytes = 0;
    for (auto _ : state) {
        MemorySound s(file);
        if (s.Setup(offBits) != 0) {
            state.SkipWithError("setup failed");
            return;
        }
        WAVEFORMATEX format;
        void* pcm = nullptr;
        int size = 0;
        SoundConvert_DecodeAll(&s.State, &format, &pcm, &size);
        benchmark::DoNotOptimize(pcm);
        Memory_Free(pcm);
        bytes = static_cast<size_t>(size);
    }
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

void BM_Ogg_Library(benchmark::State& state) { LibraryDecode(state, Ogg(), kOnlyOgg); }
void BM_Ogg_OvRead(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const Bytes& file = Ogg();
        MEMORY_STREAM* m = File_OpenMemoryStream(file.data(), file.size());
        ov_callbacks callbacks = OV_CALLBACKS_NOCLOSE;
        callbacks.read_func = [](void* b, size_t s, size_t n, void* d) { return File_MemoryStream_Read(b, s, n, d); };
        callbacks.seek_func = [](void* d, ogg_int64_t o, int w) { return File_MemoryStream_Seek(d, o, w); };
        callbacks.tell_func = [](void* d) { return static_cast<long>(File_MemoryStream_Tell(d)); };
        OggVorbis_File vf;
        ov_open_callbacks(m, &vf, nullptr, 0, callbacks);
        std::vector<char> pcm(static_cast<size_t>(ov_pcm_total(&vf, -1) * 4));
        int section;
        bytes = 0;
        for (long n; bytes < pcm.size() && (n = ov_read(&vf, pcm.data() + bytes, static_cast<int>(std::min<size_t>(4096, pcm.size() - bytes)), 0, 2, 1, &section)) != 0;)
            if (n > 0) bytes += static_cast<size_t>(n);
        benchmark::DoNotOptimize(pcm.data());
        ov_clear(&vf);
        File_MemoryStream_Close(m);
    }
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

void BM_Mp3_CodecManager(benchmark::State& state) { LibraryDecode(state, Mp3(), kOnlyAcm); }
void BM_Mp3_Mpg123Read(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const Bytes pcm = Mpg123Decode(Mp3());
        benchmark::DoNotOptimize(pcm.data());
        bytes = pcm.size();
    }
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

void BM_ImaAdpcm_CodecManager(benchmark::State& state) { LibraryDecode(state, Ima(), kOnlyAcm); }
void BM_ImaAdpcm_Libsndfile(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<int16_t> pcm = SndRead(Ima());
        benchmark::DoNotOptimize(pcm.data());
        bytes = pcm.size() * 2;
    }
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

void BM_Mp3_DirectShow(benchmark::State& state) { LibraryDecode(state, Mp3(), kOnlyDirectShow); }
void BM_Mp3_Libavcodec(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const Bytes pcm = FfmpegDecode(Mp3());
        benchmark::DoNotOptimize(pcm.data());
        bytes = pcm.size();
    }
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

// A MIDI file of 10 seconds: a chord on each beat, 4 channels.
const std::string& MidiPath()
{
    static const std::string path = [] {
        std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        auto put = [&track](std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes) track.push_back(b);
        };
        auto noteOf = [](int beat, int c) { return static_cast<uint8_t>(48 + c * 7 + beat % 5); };
        for (int beat = 0; beat <= 20; ++beat)
            for (int c = 0; c < 4; ++c) {
                const uint8_t delta0 = beat > 0 && c == 0 ? 0x83 : 0x00;  // 480 ticks between beats
                if (delta0) put({0x83, 0x60});
                else put({0x00});
                if (beat > 0) put({static_cast<uint8_t>(0x80 | c), noteOf(beat - 1, c), 0, 0x00});
                if (beat < 20) put({static_cast<uint8_t>(0x90 | c), noteOf(beat, c), 100});
                else put({0xB0, 7, 100});
            }
        put({0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
        const uint32_t n = static_cast<uint32_t>(track.size());
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(n >> shift));
        for (uint8_t b : track) file.push_back(b);
        const std::string p = "/tmp/vq_bench_" + std::to_string(getpid()) + ".mid";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        std::atexit([] { std::remove(MidiPath().c_str()); });
        return p;
    }();
    return path;
}

constexpr int kMidiFrames = kRate * kSeconds;

void BM_Midi_Mci(benchmark::State& state)
{
    const std::u16string wide(MidiPath().begin(), MidiPath().end());
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = u"sequencer";
    open.lpstrElementName = wide.c_str();
    if (mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    // Through the sound output's mixer on its manual clock: 10 ms passes of float, saturated to
    // 16 bits.
    PlatformTest::SetAudioManualClock(true);
    for (auto _ : state) {
        MCI_PLAY_PARMS play{};
        mciSendCommandW(open.wDeviceID, MCI_PLAY, MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
        const std::vector<int16_t> out = PlatformTest::RenderAudio(kMidiFrames);
        benchmark::DoNotOptimize(out.data());
    }
    PlatformTest::SetAudioManualClock(false);
    mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, 0);
}

void BM_Midi_FluidSynthWriteS16(benchmark::State& state)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
    std::vector<int16_t> out(static_cast<size_t>(kMidiFrames) * 2);
    for (auto _ : state) {
        fluid_synth_system_reset(synth);
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add(player, MidiPath().c_str());
        fluid_player_play(player);
        // The player advances with the samples rendered (no audio driver): 441-frame passes.
        for (int done = 0; done < kMidiFrames; done += 441)
            fluid_synth_write_s16(synth, 441, out.data() + static_cast<size_t>(done) * 2, 0, 2, out.data() + static_cast<size_t>(done) * 2, 1, 2);
        benchmark::DoNotOptimize(out.data());
        fluid_player_stop(player);
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// The graph decodes on its streaming thread: the two MP3 decoders through FFmpeg are compared by
// the process's CPU time.
// The least of the repetitions: the run least disturbed by the rest of the machine.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

BENCHMARK(BM_Ogg_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Ogg_OvRead)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Mp3_CodecManager)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Mp3_Mpg123Read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_ImaAdpcm_CodecManager)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_ImaAdpcm_Libsndfile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Mp3_DirectShow)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Mp3_Libavcodec)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Midi_Mci)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Midi_FluidSynthWriteS16)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);
