// A two-note standard MIDI file for the MIDI tests, where sound starts in rendered output, and
// the mixer's output as floats.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "PlatformTest.h"

namespace miditest {

// 120 beats a minute, 480 ticks a beat: a beat is 22050 frames at 44100 Hz. Channel 0 (hard left)
// plays from beat 0 for half a beat, channel 1 (hard right) from beat 1 for half a beat; the
// track ends at beat 2 (44100 frames). Reverb and chorus sends are 0 so each note stays on its side.
inline std::vector<uint8_t> TwoNoteFile()
{
    std::vector<uint8_t> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a beat
        0x00, 0xB0, 10, 0,    0x00, 0xB0, 91, 0,  0x00, 0xB0, 93, 0,  // channel 0: left, dry
        0x00, 0xB1, 10, 127,  0x00, 0xB1, 91, 0,  0x00, 0xB1, 93, 0,  // channel 1: right, dry
        0x00, 0x90, 60, 110,                       // note on, beat 0
        0x81, 0x70, 0x80, 60, 0,                   // +240: note off
        0x81, 0x70, 0x91, 67, 110,                 // +240 (beat 1): note on, channel 1
        0x81, 0x70, 0x81, 67, 0,                   // +240: note off
        0x81, 0x70, 0xFF, 0x2F, 0x00,              // +240 (beat 2): end of track
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t n = static_cast<uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(n >> shift));
    for (uint8_t b : track) file.push_back(b);
    return file;
}

// The first frame from `from` on whose sample in channel (0 left, 1 right) reaches the level, or -1.
inline long Onset(const std::vector<float>& stereo, int channel, long from = 0, float level = 0.01f)
{
    for (size_t i = static_cast<size_t>(from) * 2 + channel; i < stereo.size(); i += 2)
        if (std::fabs(stereo[i]) >= level) return static_cast<long>(i / 2);
    return -1;
}

// Expects the two notes of TwoNoteFile played from frame `start` on: the left one within a mix
// period (441 frames) of it, the right one within a period of half a second later.
inline void ExpectTwoNotesFrom(const std::vector<float>& stereo, long start, const std::string& what = {})
{
    const long left = Onset(stereo, 0, start), right = Onset(stereo, 1, start);
    EXPECT_GE(left, start) << what;
    EXPECT_LT(left, start + 441) << what;
    EXPECT_GE(right, start + 22050) << what;
    EXPECT_LT(right, start + 22050 + 441) << what;
}

// Frames of the mixer's output (PlatformTest::RenderAudio) as floats.
inline std::vector<float> RenderMixer(int frames)
{
    const std::vector<int16_t> out = PlatformTest::RenderAudio(frames);
    std::vector<float> stereo(out.size());
    for (size_t i = 0; i < out.size(); ++i) stereo[i] = float(out[i]) / 32768.0f;
    return stereo;
}

} // namespace miditest
