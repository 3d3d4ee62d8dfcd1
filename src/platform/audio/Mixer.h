// The one software mixer under DirectSound and XAudio2: sources add float samples into a
// 44100 Hz stereo period, the sum is saturated to 16 bits and played on one SDL audio device
// (or rendered on the caller's thread under the test API's manual clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "PlatformAudioFormat.h"

namespace platform::audio {

constexpr int MIX_RATE = 44100;
constexpr int MIX_CHANNELS = 2;
// The longest pass: 10 ms. XAudio2 voices are asked for data once per pass; a pass is shorter
// when the device or the manual clock asks for fewer frames.
constexpr int MIX_PERIOD = 441;

// Something the mixer plays. Mix adds frames (at most MIX_PERIOD) of interleaved stereo float into out; it runs
// under the mixer lock on the mixing thread.
class MixSource {
public:
    virtual void Mix(float* out, int frames) = 0;

protected:
    ~MixSource() = default;
};

// Guards every source's state and the list of sources. Recursive: XAudio2 callbacks, called
// from a mix, call back into their voices.
std::recursive_mutex& Mixer_Lock();

// Opens the output for one more user; false when there is no output device. Mixer_Close ends one
// use; the device closes with the last.
bool Mixer_Open();
void Mixer_Close();
void Mixer_Add(MixSource* source);
void Mixer_Remove(MixSource* source);

// Mixes the next frames into out (interleaved 16-bit stereo).
void Mixer_Render(int16_t* out, int frames);

// Frames a source may be read ahead of what was heard: one period plus the device's buffer.
int Mixer_LeadFrames();

// Frames mixed and not yet heard: the open device's buffer (the size its callback asks for), 0
// without a device (manual clock), or what the test API fixed.
int Mixer_OutputLatencyFrames();

// 32.32 fixed-point step through source frames for each output frame.
uint64_t Mixer_Step(double sourceRate);

// A PCM sample of 8 (unsigned) or 16 (signed) bits as -1..1.
inline float Mixer_Sample(const uint8_t* frame, int channel, int bits)
{
    if (bits == 8) return (float(frame[channel]) - 128.0f) * (1.0f / 128.0f);
    int16_t value;
    const uint8_t* p = frame + channel * 2;
    value = int16_t(uint16_t(p[0] | (p[1] << 8)));
    return float(value) * (1.0f / 32768.0f);
}

// True for PCM of 8 or 16 bits, 1-8 channels, the given rate range and a consistent block.
bool Mixer_IsPcmFormat(const WAVEFORMATEX* format, DWORD minRate, DWORD maxRate);

// Installs the voices of DirectShow's audio renderer in core's hand-off (done once at start-up).
void GraphVoice_Install();

// Live voices (DirectSound secondary buffers, XAudio2 source voices) and submitted XAudio2
// buffers, for the test API.
extern std::atomic<int> g_MixerVoiceCount;
extern std::atomic<long> g_MixerSubmitCount;

} // namespace platform::audio
