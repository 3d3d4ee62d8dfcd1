// MPEG audio frame headers: layer, version, bitrate, rate, padding, channels and frame length.
#include "sound/VqSoundMp3.h"

namespace ViRez {

namespace {

// kbit/s by version (0 MPEG-2, 1 MPEG-1), layer and index; index 15 is invalid.
const int kBitrates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};
// Has no column for rate index 3, which the parser refuses before the lookup.
const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

int Mp3_ParseFrameHeader(const unsigned char* bytes, MP3_FRAME_INFO* info)
{
    if (bytes[0] != 0xFF) return -2;
    // Twelve sync bits are asked for, so MPEG-2.5 headers, whose twelfth bit is 0, are refused and
    // one bit is enough for the version.
    if ((bytes[1] & 0xF0) != 0xF0) return -1;
    const int version = (bytes[1] >> 3) & 1;
    // The field counts down: 3 gives 0 (Layer I), 1 gives 2 (Layer III), 0 gives the reserved 3.
    const int layer = 3 - ((bytes[1] >> 1) & 3);
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    if (layer == 3 || bitrateIndex == 15 || rateIndex == 3) return -1;
    MP3_FRAME_INFO r{};
    r.Layer = layer;
    r.Version = version;
    r.BitrateIndex = bitrateIndex;
    r.RateIndex = rateIndex;
    r.Padding = (bytes[2] >> 1) & 1;
    r.Channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    r.SampleRate = kRates[version][rateIndex];
    // Bitrate index 0 (free format) passes with 0 kbit/s, so FrameLength below holds the padding
    // alone.
    r.Bitrate = kBitrates[version][layer][bitrateIndex];
    if (layer == 0) {
        r.FrameLength = (12000 * r.Bitrate / r.SampleRate + r.Padding) * 4;
        r.SamplesPerFrame = 384;
    } else if (layer == 2 && version == 0) {
        r.FrameLength = 72000 * r.Bitrate / r.SampleRate + r.Padding;
        r.SamplesPerFrame = 576;
    } else {
        // 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes, or 418 with padding.
        r.FrameLength = 144000 * r.Bitrate / r.SampleRate + r.Padding;
        r.SamplesPerFrame = 1152;
    }
    *info = r;
    return 0;
}

}  // namespace ViRez
