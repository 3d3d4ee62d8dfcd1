// Compressed WAVE and raw MP3 through the codec manager: ADPCM against libsndfile and hand-worked
// values, MP3 frame headers, tags and the scan, the loop-head stream, a missing codec manager.
#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "SoundTestSupport.h"
#include "sound/VqSoundConvertAcm.h"
#include "sound/VqSoundMp3.h"

#include "PlatformTest.h"

using namespace ViRez;
using namespace soundtest;

namespace {

class SoundConvertAcmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SoundConvert_Initialize(), 0); }
    static void TearDownTestSuite() { SoundConvert_Terminate(); }
};

constexpr int kOnlyAcmWave = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_ACM_MP3 | SOUND_DECODER_OFF_DIRECTSHOW;
constexpr int kOnlyAcmMp3 = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_DIRECTSHOW;

const Bytes& StereoMp3()
{
    static const Bytes mp3 = Mp3Encode(2, 44100, 128, Sine(2, 44100, 44100));
    return mp3;
}

} // namespace

TEST(Mp3FrameHeaderTest, LengthsSamplesAndInvalidHeaders)
{
    struct Case {
        unsigned char bytes[4];
        int result, layer, version, rate, bitrate, length, samples, channels;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 0, 2, 1, 44100, 128, 417, 1152, 2},  // MPEG-1 Layer III, 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0xC4}, 0, 2, 1, 44100, 128, 418, 1152, 1},  // padded, mono
        {{0xFF, 0xF3, 0x80, 0x44}, 0, 2, 0, 22050, 64, 208, 576, 2},    // MPEG-2 Layer III
        {{0xFF, 0xFD, 0x84, 0x00}, 0, 1, 1, 48000, 128, 384, 1152, 2},  // Layer II
        {{0xFF, 0xFF, 0x40, 0x00}, 0, 0, 1, 44100, 128, 136, 384, 2},   // Layer I: 34 words of 4 bytes
        {{0xFE, 0xFB, 0x90, 0x44}, -2, 0, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xEB, 0x90, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},             // no sync nibble
        {{0xFF, 0xF9, 0x90, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},             // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},             // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},             // rate index 3
    };
    for (const Case& c : cases) {
        MP3_FRAME_INFO info{};
        ASSERT_EQ(Mp3_ParseFrameHeader(c.bytes, &info), c.result) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
        if (c.result != 0) continue;
        EXPECT_EQ(info.Layer, c.layer);
        EXPECT_EQ(info.Version, c.version);
        EXPECT_EQ(info.SampleRate, c.rate);
        EXPECT_EQ(info.Bitrate, c.bitrate);
        EXPECT_EQ(info.FrameLength, c.length) << c.length;
        EXPECT_EQ(info.SamplesPerFrame, c.samples);
        EXPECT_EQ(info.Channels, c.channels);
    }
}

TEST_F(SoundConvertAcmTest, ImaAdpcmDecodesAsLibsndfileDoes)
{
    for (int channels : {1, 2}) {
        const Bytes file = SndWrite(SF_FORMAT_IMA_ADPCM, channels, 22050, Sine(channels, 22050, 20000));
        ASSERT_FALSE(file.empty());
        const std::vector<int16_t> expected = SndRead(file);
        MemorySound s(file);
        ASSERT_EQ(s.Setup(), 0) << channels;
        EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_ACM);
        EXPECT_EQ(s.State.Format.wBitsPerSample, 16);
        EXPECT_EQ(s.State.Format.nChannels, channels);
        EXPECT_EQ(s.State.BlockSize, 22050 * 2 * channels);
        const Bytes pcm = s.DecodeAll();
        ASSERT_GE(pcm.size(), 20000u * 2 * channels) << "whole blocks: the last one is padded";
        EXPECT_EQ(Bytes(pcm.begin(), pcm.begin() + static_cast<long>(expected.size() * 2)), AsBytes(expected)) << channels;
    }
}

TEST_F(SoundConvertAcmTest, CodecBlocksLargerThanAPieceDecodeWhole)
{
    // Mono IMA ADPCM in blocks of 4096 bytes (8185 samples each), twice the bytes a conversion
    // takes: each block is taken whole. Zero codes keep every sample at its block's first.
    const int blockAlign = 4096, samplesPerBlock = 8185;
    Bytes fmt = FmtBody(0x11, 1, 44100, 4, blockAlign, int64_t(44100) * blockAlign / samplesPerBlock);
    PutU16(fmt, 2);
    PutU16(fmt, samplesPerBlock);
    Bytes data;
    for (const int16_t first : {1000, -500}) {
        Bytes block(blockAlign, 0);
        block[0] = static_cast<unsigned char>(first & 0xFF);
        block[1] = static_cast<unsigned char>((first >> 8) & 0xFF);
        data.insert(data.end(), block.begin(), block.end());
    }
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", data);
    MemorySound s(Riff(chunks));
    ASSERT_EQ(s.Setup(kOnlyAcmWave), 0);
    std::vector<int16_t> expected(samplesPerBlock, 1000);
    expected.insert(expected.end(), samplesPerBlock, -500);
    EXPECT_EQ(s.DecodeAll(), AsBytes(expected));
}

TEST_F(SoundConvertAcmTest, MsAdpcmBlockWithNegativePredictions)
{
    // Predictor 3 (192, 64), delta 16, first samples -100 and -51; codes 1, -1, 7, 0.
    const Bytes block{3, 16, 0, 0x9C, 0xFF, 0xCD, 0xFF, 0x1F, 0x70};
    MemorySound s(MsAdpcmWave(block));
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_ACM);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 12);
    // -87.75 -> -87 + 16; -78.25 -> -78 - 16; -88.25 -> -88 + 7 x 16; -5.5 -> -5.
    EXPECT_EQ(s.DecodeAll(), AsBytes({-51, -100, -71, -94, 24, -5}));
}

TEST_F(SoundConvertAcmTest, OnlyBextMayStandBeforeFmt)
{
    const Bytes block{3, 16, 0, 0x9C, 0xFF, 0xCD, 0xFF, 0x1F, 0x70};
    MemorySound bext(MsAdpcmWave(block, "bext"));
    EXPECT_EQ(bext.Setup(kOnlyAcmWave), 0);
    MemorySound list(MsAdpcmWave(block, "LIST"));
    EXPECT_EQ(list.Setup(kOnlyAcmWave), -1);
}

// The probe reads no more than the file gives: empty data gets no block (the allocator gives
// none for 0 bytes) and fails; a block of one second beyond 64 MiB that the sound cannot fill
// allocates nothing; a fmt chunk of 17 bytes, its extra size cut in half, hands the codec no
// extra bytes (it would read them past the format's block).
TEST_F(SoundConvertAcmTest, TheProbeTakesNothingTheDataCannotHold)
{
    const Bytes block{3, 16, 0, 0x9C, 0xFF, 0xCD, 0xFF, 0x1F, 0x70};
    MemorySound held(MsAdpcmWave(block, nullptr, 40000000));
    EXPECT_EQ(held.Setup(kOnlyAcmWave), -1) << "80 MB a second for 12 bytes of sound";
    MemorySound empty(MsAdpcmWave(Bytes{}));
    const int before = Memory_GetAllocCount();
    EXPECT_EQ(empty.Setup(kOnlyAcmWave), -1);
    EXPECT_EQ(Memory_GetAllocCount(), before);
    Bytes cut = MsAdpcmWave(block);
    // fmt's size (at 16) down to 17: its last byte is the low byte of the extra size (32).
    ASSERT_EQ(std::memcmp(cut.data() + 12, "fmt ", 4), 0);
    ASSERT_EQ(cut[36], 32);
    Bytes chunks;
    PutChunk(chunks, "fmt ", Bytes(cut.begin() + 20, cut.begin() + 37));
    PutChunk(chunks, "data", block);
    MemorySound half(Riff(chunks));
    EXPECT_EQ(half.Setup(kOnlyAcmWave), -1);
    MemorySound whole(MsAdpcmWave(block, nullptr, 40000));
    EXPECT_EQ(whole.Setup(kOnlyAcmWave), 0) << "a rate beyond any real one is no fault by itself";
}

TEST_F(SoundConvertAcmTest, PcmWaveThroughTheCodecManagerGivesTheSameBytes)
{
    const std::vector<int16_t> samples = Sine(2, 8000, 3000);
    MemorySound s(PcmWave(2, 8000, samples));
    ASSERT_EQ(s.Setup(SOUND_DECODER_OFF_WAVE), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_ACM);
    EXPECT_EQ(s.DecodeAll(), AsBytes(samples));
    MemorySound odd(PcmWave(2, 8000, samples));
    ASSERT_EQ(odd.Setup(SOUND_DECODER_OFF_WAVE), 0);
    EXPECT_EQ(odd.ReadAll(997), AsBytes(samples));
}

TEST_F(SoundConvertAcmTest, Mp3EqualsAPlainLibmpg123Decode)
{
    MemorySound s(StereoMp3());
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_ACM);
    EXPECT_EQ(s.State.Format.nChannels, 2);
    EXPECT_EQ(s.State.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(s.State.BlockSize, 176400 * 4 / 3);
    const SOUND_CONVERT_ACM* acm = reinterpret_cast<const SOUND_CONVERT_ACM*>(s.State.DecoderArea);
    EXPECT_EQ(acm->SourceFormat->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(acm->SourceFormat->nAvgBytesPerSec, 16000u);
    const Bytes plain = Mpg123Decode(StereoMp3());
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), static_cast<int64_t>(plain.size())) << "the scan's total";
    EXPECT_EQ(s.DecodeAll(), plain);
    MemorySound pieces(StereoMp3());
    ASSERT_EQ(pieces.Setup(), 0);
    EXPECT_EQ(pieces.ReadAll(5000), plain);
}

TEST_F(SoundConvertAcmTest, LowBitrateMp3LosesNothingAtTheEnd)
{
    // MPEG-2 at 8 kbit/s: 2048 source bytes hold more output than a block, so each conversion
    // takes only what its block can hold and the last frames still come out.
    const Bytes mp3 = Mp3Encode(1, 16000, 8, Sine(1, 16000, 40000));
    MemorySound s(mp3);
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.Format.nSamplesPerSec, 16000u);
    const Bytes plain = Mpg123Decode(mp3);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(s.ReadAll(999), plain);
}

TEST_F(SoundConvertAcmTest, Id3TagsAroundTheFrames)
{
    const Bytes& mp3 = StereoMp3();
    const Bytes plain = Mpg123Decode(mp3);
    // ID3v2.4 with a footer: 10 + 300 + 10 bytes; the size bytes are synchsafe (300 = 2 x 128 + 44).
    Bytes tagged{'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 44};
    tagged.resize(10 + 300 + 10, 0xFF);  // 0xFF filler would look like frames if scanned
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    MemorySound s(tagged);
    ASSERT_EQ(s.Setup(kOnlyAcmMp3), 0);
    EXPECT_EQ(s.State.DataStart, 320);
    EXPECT_EQ(s.DecodeAll(), plain);

    // A "TAG" trailer cuts the last frame at the trailer.
    Bytes trailer = mp3;
    trailer.resize(trailer.size() - 100);
    trailer.insert(trailer.end(), {'T', 'A', 'G'});
    trailer.resize(trailer.size() + 125, 'x');
    MemorySound t(trailer);
    ASSERT_EQ(t.Setup(kOnlyAcmMp3), 0);
    EXPECT_EQ(t.State.DataStart + t.State.DataSize, static_cast<int64_t>(trailer.size() - 128));
    const Bytes pcm = t.DecodeAll();
    EXPECT_LT(pcm.size(), plain.size());
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + static_cast<long>(pcm.size())), pcm);

    Bytes huge{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    huge.insert(huge.end(), mp3.begin(), mp3.end());
    MemorySound h(huge);
    EXPECT_EQ(h.Setup(kOnlyAcmMp3), -1) << "a tag past the end";
}

TEST_F(SoundConvertAcmTest, SeekBackToTheLoopPointSwapsStreams)
{
    MemorySound whole(StereoMp3());
    ASSERT_EQ(whole.Setup(), 0);
    const Bytes all = whole.DecodeAll();

    MemorySound s(StereoMp3());
    ASSERT_EQ(s.Setup(), 0);
    const int loopSample = 30000;
    SoundConvert_SetLoopStart(&s.State, loopSample);
    const SOUND_CONVERT_ACM* acm = reinterpret_cast<const SOUND_CONVERT_ACM*>(s.State.DecoderArea);
    Bytes buffer(4096);
    while (s.State.Position < loopSample * 4 + 40000) ASSERT_GT(SoundConvert_Read(&s.State, buffer.data(), 4096), 0);
    ASSERT_GE(acm->LoopHeadProduced, loopSample * 4 - 10240) << "decoded ahead to just before the loop point";
    ASSERT_LE(acm->LoopHeadProduced, loopSample * 4);
    const int64_t headConsumed = acm->LoopHeadConsumed;
    ASSERT_EQ(SoundConvert_SeekSample(&s.State, loopSample), 0);
    EXPECT_GE(acm->Consumed, headConsumed) << "the main stream goes on from the loop head";
    EXPECT_LT(acm->LoopHeadConsumed, headConsumed / 4) << "a fresh loop-head stream, one piece in";
    ASSERT_EQ(SoundConvert_Read(&s.State, buffer.data(), 4096), 4096);
    EXPECT_EQ(std::memcmp(buffer.data(), all.data() + loopSample * 4, 4096), 0);

    // Before the loop head's output: from the very start.
    ASSERT_EQ(SoundConvert_SeekSample(&s.State, 10), 0);
    ASSERT_EQ(SoundConvert_Read(&s.State, buffer.data(), 4096), 4096);
    EXPECT_EQ(std::memcmp(buffer.data(), all.data() + 40, 4096), 0);
}

TEST_F(SoundConvertAcmTest, MissingCodecManagerFailsOnlyItsProbes)
{
    SoundConvert_Terminate();
    PlatformTest::SetModuleDisabled("msacm32.dll", true);
    EXPECT_EQ(SoundConvert_Initialize(), -1);
    MemorySound mp3(StereoMp3());
    EXPECT_EQ(mp3.Setup(SOUND_DECODER_OFF_DIRECTSHOW), -1);
    MemorySound wave(PcmWave(1, 8000, std::vector<int16_t>(100, 5)));
    EXPECT_EQ(wave.Setup(), 0);
    EXPECT_EQ(SoundConvert_Initialize(), -1) << "started already";
    EXPECT_EQ(SoundConvert_Terminate(), 0);
    PlatformTest::SetModuleDisabled("msacm32.dll", false);
    EXPECT_EQ(SoundConvert_Initialize(), 0);
}
