// Voices of DirectShow's audio renderer on the mixer: queued PCM played at its own rate (linear
// steps like the other voices), paused and resumed, with a volume; installed in core's
// GraphAudio hand-off when the program starts.
#include <cmath>
#include <deque>
#include <set>
#include <vector>

#include "PlatformTest.h"
#include "audio/Mixer.h"
#include "core/GraphAudio.h"

namespace platform::audio {

namespace {

// Plays raw PCM bytes from a queue into the mixer's float sum, consuming source frames at the
// ratio of the two rates. The free functions wrap each voice as an opaque pointer for the hand-off
// table and take the mixer lock, because mixing runs on another thread. Opening takes one use of
// the output and lists the voice as a source; closing undoes both. A new voice stays silent until
// it is set playing.
class GraphVoice final : public MixSource {
public:
    explicit GraphVoice(const WAVEFORMATEX& format) : format_(format), step_(Mixer_Step(format.nSamplesPerSec)) {}

    void Mix(float* out, int frames) override
    {
        if (!playing_) return;
        const int block = format_.nBlockAlign;
        const int channels = format_.nChannels;
        for (int f = 0; f < frames; ++f) {
            // With less than one whole frame queued the voice adds nothing more to this pass;
            // leftover bytes wait for the next Queue.
            if (queue_.size() < static_cast<size_t>(block)) return;
            uint8_t frame[64];
            for (int i = 0; i < block && i < 64; ++i) frame[i] = queue_[static_cast<size_t>(i)];
            const float left = Mixer_Sample(frame, 0, format_.wBitsPerSample);
            const float right = channels > 1 ? Mixer_Sample(frame, 1, format_.wBitsPerSample) : left;
            out[2 * f] += left * gain_;
            out[2 * f + 1] += right * gain_;
            position_ += step_;
            // The top 32 bits are source frames to drop, the low 32 the fraction carried on. At
            // 22050 Hz the step is one half, so each source frame is heard twice.
            const uint64_t whole = position_ >> 32;
            position_ &= 0xffffffffull;
            const size_t drop = static_cast<size_t>(whole) * block;
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(std::min(drop, queue_.size())));
        }
    }
    void Queue(const uint8_t* data, size_t bytes) { queue_.insert(queue_.end(), data, data + bytes); }
    size_t Queued() const { return queue_.size(); }
    void SetPlaying(bool playing) { playing_ = playing; }
    // Volume is in hundredths of a decibel: -2000 gives a gain of 0.1, and -10000 or lower gives
    // exact silence.
    void SetVolume(long volume) { gain_ = volume <= -10000 ? 0.0f : std::pow(10.0f, volume / 2000.0f); }
    void Flush()
    {
        queue_.clear();
        position_ = 0;
    }

private:
    WAVEFORMATEX format_;
    uint64_t step_;
    uint64_t position_ = 0;
    std::deque<uint8_t> queue_;
    bool playing_ = false;
    float gain_ = 1.0f;
};

GraphVoice* Voice(void* voice) { return static_cast<GraphVoice*>(voice); }

// Live voices, under the mixer's lock.
std::set<GraphVoice*> g_voices;

void* Open(const WAVEFORMATEX& format)
{
    // Mixer_Open comes last so that a refused format takes no use of the device.
    if (!Mixer_IsPcmFormat(&format, 1000, 192000) || format.nBlockAlign > 64 || !Mixer_Open()) return nullptr;
    GraphVoice* voice = new GraphVoice(format);
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    Mixer_Add(voice);
    g_voices.insert(voice);
    ++g_MixerVoiceCount;
    return voice;
}

void Queue(void* voice, const uint8_t* data, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    Voice(voice)->Queue(data, bytes);
}

size_t Queued(void* voice)
{
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    return Voice(voice)->Queued();
}

void SetPlaying(void* voice, bool playing)
{
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    Voice(voice)->SetPlaying(playing);
}

void SetVolume(void* voice, long volume)
{
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    Voice(voice)->SetVolume(volume);
}

void Flush(void* voice)
{
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    Voice(voice)->Flush();
}

void Close(void* voice)
{
    {
        std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
        Mixer_Remove(Voice(voice));
        g_voices.erase(Voice(voice));
        --g_MixerVoiceCount;
    }
    // Deleted only once unlisted under the lock, so no pass can still reach it.
    delete Voice(voice);
    // Called with the mixer lock released: closing the device waits for its callback, which takes
    // that lock.
    Mixer_Close();
}

// In 100 ns units; 512 frames give 116099. The 64-bit cast keeps the product from overflowing int.
int64_t OutputDelay() { return int64_t(Mixer_OutputLatencyFrames()) * 10000000 / MIX_RATE; }

const GraphAudioOps g_ops = {&Open, &Queue, &Queued, &SetPlaying, &SetVolume, &Flush, &Close, &OutputDelay};

} // namespace

void GraphVoice_Install() { GraphAudio_Set(&g_ops); }

} // namespace platform::audio

long PlatformTest::GraphAudioQueuedBytes()
{
    using namespace platform::audio;
    std::lock_guard<std::recursive_mutex> guard(Mixer_Lock());
    long bytes = 0;
    for (GraphVoice* voice : g_voices) bytes += static_cast<long>(voice->Queued());
    return bytes;
}
