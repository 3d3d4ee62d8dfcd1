// MPEG audio frame headers, as the raw-MP3 scan of the codec-manager decoder reads them.
#pragma once

namespace ViRez {

struct MP3_FRAME_INFO {
    int Layer;    // 0 Layer I, 1 Layer II, 2 Layer III
    int Version;  // 1 MPEG-1, 0 MPEG-2
    int BitrateIndex;
    int RateIndex;
    int Padding;      // 0 or 1
    int Channels;     // 1 or 2
    int SampleRate;   // Hz
    int Bitrate;      // kbit/s
    int FrameLength;  // bytes, header included
    int SamplesPerFrame;
};

// Parses the 4 header bytes of a frame: 0, -2 when the first byte is not 0xFF, -1 for any other
// invalid header (no sync, reserved layer, bitrate index 15, rate index 3).
int Mp3_ParseFrameHeader(const unsigned char* bytes, MP3_FRAME_INFO* info);

}  // namespace ViRez
