// Helpers of the audio tests: a manual mixer clock without a device, and PCM builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

class ManualAudio : public testing::Test {
protected:
    void SetUp() override { PlatformTest::SetAudioManualClock(true); }
    void TearDown() override
    {
        PlatformTest::SetAudioManualClock(false);
        PlatformTest::SetAudioDeviceMissing(false);
        PlatformTest::ResetModuleSwitches();
    }
};

inline WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits)
{
    const WORD block = WORD(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// Interleaved 16-bit frames, each channel a different ramp, as bytes.
inline std::vector<int16_t> Ramp(int frames, int channels)
{
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) samples[size_t(f) * channels + c] = int16_t((f * 37 + c * 1000) % 20000 - 10000);
    return samples;
}
