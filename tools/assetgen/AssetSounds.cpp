// The game's music and effects, synthesised: the looped pieces are an intro followed by a body that
// begins exactly at the loop point and repeats seamlessly (every note ends within its own slot).
#include <cmath>
#include <cstdint>

#include "AssetGen.h"

namespace assetgen {

namespace {

constexpr int kRate = 44100;
constexpr int kEffectRate = 22050;
constexpr double kPi = 3.14159265358979323846;

double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Adds a note of length seconds at start (sample index) with a soft attack and a decay that
// reaches 0 at its end, so that the note never reaches past its slot.
void AddNote(std::vector<float>& out, int rate, size_t start, double seconds, double hz, double gain, bool square = false)
{
    const size_t n = size_t(seconds * rate);
    for (size_t i = 0; i < n && start + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double attack = std::fmin(1.0, t / 0.01);
        const double release = 1.0 - double(i) / double(n);
        const double envelope = attack * std::exp(-3.0 * t / seconds) * release;
        double wave = std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t);
        if (square) wave = std::sin(2 * kPi * hz * t) >= 0 ? 0.6 : -0.6;
        out[start + i] += float(gain * envelope * wave);
    }
}

// A melody (semitones from A4, 99 a rest) in slots of slot seconds from sample start, with a bass
// note every bassEvery slots.
void AddTune(std::vector<float>& out, size_t start, double slot, const std::vector<int>& melody,
             const std::vector<int>& bass, int bassEvery)
{
    for (size_t i = 0; i < melody.size(); ++i) {
        const size_t at = start + size_t(std::llround(double(i) * slot * kRate));
        if (melody[i] != 99) AddNote(out, kRate, at, slot, NoteHz(melody[i]), 0.22);
        if (i % size_t(bassEvery) == 0 && !bass.empty())
            AddNote(out, kRate, at, slot * bassEvery, NoteHz(bass[(i / size_t(bassEvery)) % bass.size()] - 24), 0.25);
    }
}

std::vector<float> Title()
{
    std::vector<float> out(size_t(14 * kRate), 0.0f);  // intro 0-6 s, body 6-14 s
    AddTune(out, 0, 0.375, {-9, -5, -2, 3, -9, -5, -2, 3, -7, -4, 0, 5, -7, -4, 0, 5}, {-9, -7}, 8);
    AddTune(out, size_t(6 * kRate), 0.25,
            {3, 7, 10, 7, 3, 99, 5, 8, 12, 8, 5, 99, 3, 7, 10, 15, 14, 10, 7, 3, 2, 5, 8, 5,
             3, 7, 10, 7, 12, 10, 8, 7},
            {-9, -4, -9, -5}, 8);
    return out;
}

std::vector<float> Play()
{
    const size_t loop = size_t(10.9 * kRate + 0.5);  // intro 0-10.9 s, body 10.9-20.5 s
    std::vector<float> out(loop + size_t(9.6 * kRate + 0.5), 0.0f);
    std::vector<int> intro;
    for (int i = 0; i < 54; ++i) intro.push_back(i % 6 == 5 ? 99 : (i * 5) % 12);
    AddTune(out, 0, 10.9 / 54.0, intro, {0, -2, -4, -5}, 9);
    AddTune(out, loop, 0.2,
            {0, 3, 7, 12, 10, 7, 3, 7, 5, 8, 12, 17, 15, 12, 8, 12, 3, 7, 10, 15, 14, 10, 7, 10,
             2, 5, 8, 14, 12, 8, 5, 8, 0, 3, 7, 12, 10, 7, 3, 7, 5, 8, 12, 8, 7, 5, 3, 2},
            {0, 5, 3, 2}, 12);
    return out;
}

std::vector<float> Result()
{
    std::vector<float> out(size_t(8 * kRate), 0.0f);
    AddTune(out, 0, 0.5, {0, 4, 7, 12, 11, 7, 4, 2, 0, 4, 7, 9, 7, 4, 2, -1}, {0, -3, -7, -5}, 4);
    return out;
}

std::vector<float> EndEffect()
{
    std::vector<float> out(size_t(2.5 * kRate), 0.0f);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * kPi * (660.0 * std::exp(-t)) / kRate;
        out[i] = float(0.5 * std::sin(phase) * (1.0 - t / 2.5));
    }
    return out;
}

std::vector<float> Sweep(double seconds, double fromHz, double toHz, double noise, bool square)
{
    std::vector<float> out(size_t(seconds * kEffectRate), 0.0f);
    double phase = 0;
    uint32_t seed = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        const double u = double(i) / double(out.size());
        phase += 2 * kPi * (fromHz + (toHz - fromHz) * u) / kEffectRate;
        seed = seed * 1664525u + 1013904223u;
        const double n = (double(seed >> 8) / double(1 << 24)) * 2 - 1;
        const double tone = square ? (std::sin(phase) >= 0 ? 1.0 : -1.0) : std::sin(phase);
        out[i] = float(0.5 * (1.0 - u) * ((1 - noise) * tone + noise * n));
    }
    return out;
}

std::vector<float> ItemGet()
{
    std::vector<float> out(size_t(0.3 * kEffectRate), 0.0f);
    AddNote(out, kEffectRate, 0, 0.1, NoteHz(15), 0.5);
    AddNote(out, kEffectRate, size_t(0.1 * kEffectRate), 0.2, NoteHz(22), 0.5);
    return out;
}

}  // namespace

bool MakeSounds(const std::string& folder)
{
    const std::string sound = folder + "/sound/";
    bool ok = WriteOgg(sound + "Title.ogg", kRate, Title(), 0x54494C45);
    ok = ok && WriteOgg(sound + "no2(mastered).ogg", kRate, Play(), 0x504C4159);
    ok = ok && WriteOgg(sound + "Result.ogg", kRate, Result(), 0x52534C54);
    ok = ok && WriteOgg(sound + "endSE.ogg", kRate, EndEffect(), 0x454E4453);
    ok = ok && WriteWav(sound + "ItemGet.wav", kEffectRate, ItemGet());
    ok = ok && WriteWav(sound + "Beep.wav", kEffectRate, Sweep(0.15, 880, 880, 0.0, true));
    ok = ok && WriteWav(sound + "Shot4(Short).wav", kEffectRate, Sweep(0.12, 900, 300, 0.4, false));
    ok = ok && WriteWav(sound + "Shot2(Long).wav", kEffectRate, Sweep(0.4, 1200, 200, 0.2, false));
    return ok;
}

}  // namespace assetgen
