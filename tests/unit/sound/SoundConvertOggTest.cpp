// The Ogg Vorbis decoder: output formats, both vorbisfile entry sets, seeking, foreign data.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include "OggTestSupport.h"
#include "SoundTestSupport.h"

using namespace ViRez;
using namespace soundtest;

namespace {

// Leaves Ogg as the one decoder that may answer, so a foreign file cannot be picked up by another.
constexpr int kOnlyOgg = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_ACM_MP3 |
                         SOUND_DECODER_OFF_DIRECTSHOW;

// Encoded on first use and shared by the tests, so a test that alters the data works on a copy.
const Bytes& StereoOgg()
{
    static const Bytes ogg = EncodeOgg(2, 44100, 30000);
    return ogg;
}

// The same file decoded by a plain ov_read loop.
Bytes PlainDecode(const Bytes& file, int word)
{
    OggVorbis_File vf;
    // Without a close callback ov_clear leaves the memory stream alone, and the single close at
    // the end serves both a successful and a failed open.
    ov_callbacks callbacks = OV_CALLBACKS_NOCLOSE;
    MEMORY_STREAM* m = File_OpenMemoryStream(file.data(), file.size());
    // The lambdas only fit the memory stream's functions to the signatures vorbisfile expects, so
    // the reference reads through the same stream code but uses none of the decoder under test.
    callbacks.read_func = [](void* b, size_t s, size_t n, void* d) { return File_MemoryStream_Read(b, s, n, d); };
    callbacks.seek_func = [](void* d, ogg_int64_t o, int w) { return File_MemoryStream_Seek(d, o, w); };
    callbacks.tell_func = [](void* d) { return static_cast<long>(File_MemoryStream_Tell(d)); };
    Bytes out;
    if (ov_open_callbacks(m, &vf, nullptr, 0, callbacks) == 0) {
        char buffer[4096];
        int section;
        long n;
        // One byte per sample is asked for unsigned, two bytes signed, as PCM WAVE has them. A
        // negative result, such as a gap in the data, is skipped and reading goes on; only 0 ends
        // the loop.
        while ((n = ov_read(&vf, buffer, sizeof buffer, 0, word, word == 1 ? 0 : 1, &section)) != 0)
            if (n > 0) out.insert(out.end(), buffer, buffer + n);
        ov_clear(&vf);
    }
    File_MemoryStream_Close(m);
    return out;
}

} // namespace

TEST(SoundConvertOggTest, StereoSixteenBitFormatAndData)
{
    MemorySound s(StereoOgg());
    ASSERT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_OGG);
    EXPECT_EQ(s.State.Format.wFormatTag, 1);
    EXPECT_EQ(s.State.Format.nChannels, 2);
    EXPECT_EQ(s.State.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 16);
    EXPECT_EQ(s.State.Format.nBlockAlign, 4);
    EXPECT_EQ(s.State.Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(s.State.BlockSize, 4096);
    // The total is exact to the frame, 120000 bytes: the encoder's last page carries the true
    // length, so the padding of the final block is not counted.
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 30000 * 4);
    const Bytes pcm = s.DecodeAll();
    EXPECT_EQ(pcm.size(), 30000u * 4);
    EXPECT_EQ(pcm, PlainDecode(StereoOgg(), 2));
}

TEST(SoundConvertOggTest, OneBytePerSampleIsEightBitUnsigned)
{
    MemorySound s(StereoOgg());
    ASSERT_EQ(s.Setup(0, 1), 0);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 8);
    EXPECT_EQ(s.State.Format.nBlockAlign, 2);
    // 44100 frames of 2 bytes, half of the sixteen-bit rate.
    EXPECT_EQ(s.State.Format.nAvgBytesPerSec, 88200u);
    const Bytes pcm = s.DecodeAll();
    ASSERT_EQ(pcm.size(), 30000u * 2);
    EXPECT_EQ(pcm, PlainDecode(StereoOgg(), 1));
    // Unsigned: silence sits at 128, the sine of amplitude 0.5 between about 64 and 192.
    int low = 255, high = 0;
    for (unsigned char v : pcm) low = std::min<int>(low, v), high = std::max<int>(high, v);
    // The outer limits leave room for what lossy coding adds to 64 and 192; the inner ones, 100
    // and 156, rule out near silence. Signed bytes would fail, since a sample of -1 would read as
    // 255.
    EXPECT_GT(low, 40);
    EXPECT_LT(high, 215);
    EXPECT_LT(low, 100);
    EXPECT_GT(high, 156);
}

TEST(SoundConvertOggTest, ChoiceOneEqualsChoiceZero)
{
    MemorySound zero(StereoOgg());
    MemorySound one(StereoOgg());
    ASSERT_EQ(zero.Setup(0, 2, 0), 0);
    ASSERT_EQ(one.Setup(0, 2, 1), 0);
    // 777 is no multiple of the 4-byte frame (194 x 4 + 1), so this also shows that reads cut
    // inside a frame join up to the same bytes.
    EXPECT_EQ(one.ReadAll(777), zero.ReadAll(4096));
}

TEST(SoundConvertOggTest, SeekLandsOnTheSample)
{
    MemorySound whole(StereoOgg());
    ASSERT_EQ(whole.Setup(), 0);
    const Bytes all = whole.DecodeAll();
    MemorySound s(StereoOgg());
    ASSERT_EQ(s.Setup(), 0);
    // Forward, back almost to the start, then forward again, on one open stream. Sample 20000 is
    // byte 80000 of the whole decode, and 64 bytes compare 16 frames.
    for (int sample : {20000, 5, 12345}) {
        ASSERT_EQ(SoundConvert_SeekSample(&s.State, sample), 0);
        unsigned char buffer[64];
        ASSERT_EQ(SoundConvert_Read(&s.State, buffer, 64), 64);
        EXPECT_EQ(std::memcmp(buffer, all.data() + sample * 4, 64), 0) << sample;
    }
}

TEST(SoundConvertOggTest, ForeignAndCutDataFailOrEndEarly)
{
    MemorySound wave(PcmWave(1, 8000, std::vector<int16_t>(100, 3)));
    EXPECT_EQ(wave.Setup(kOnlyOgg), -1);
    // The same object is set up three times in a row, so each refusal, by either entry set, must
    // leave its stream fit for another try.
    EXPECT_EQ(wave.Setup(kOnlyOgg, 2, 1), -1);
    EXPECT_EQ(wave.Setup(), 0) << "the stream is left for the next decoder";

    Bytes cut = StereoOgg();
    cut.resize(cut.size() / 2);
    MemorySound s(cut);
    // Half a file may be refused or may open; if it opens, it must not give more than the whole
    // sound.
    if (s.Setup() == 0) {
        const Bytes pcm = s.ReadAll(4096);
        EXPECT_LE(pcm.size(), 30000u * 4);
    }
    Bytes damaged = EncodeOgg(1, 22050, 200000);
    // XOR with a nonzero value changes each of the 100 bytes, and the middle of the file lies far
    // behind the headers.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 100; ++i) damaged[i] ^= 0x5A;
    MemorySound d(damaged);
    ASSERT_EQ(d.Setup(), 0) << "headers intact";
    // The whole sound is 200000 mono frames of 2 bytes, 400000 bytes. More than half of that must
    // come out, which a decoder stopping at the damage would hardly reach.
    EXPECT_GT(d.ReadAll(4096).size(), 200000u) << "reads on over the damage";
}

// A stream of Vorbis headers and no audio packet opens with no data, by either entry set; its
// whole decoding gets no block (the allocator gives none for 0 bytes).
TEST(SoundConvertOggTest, HeadersWithoutAudioOpenWithNoData)
{
    const Bytes headers = OggHeaderPages(EncodeOgg(2, 44100, 4410));
    for (const int choice : {0, 1}) {
        // A new sound for each choice, so the second entry set does not start from a stream the
        // first has read.
        MemorySound s(headers);
        ASSERT_EQ(s.Setup(kOnlyOgg, 2, choice), 0) << choice;
        EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_OGG);
        EXPECT_EQ(s.State.Format.nChannels, 2);
        EXPECT_EQ(s.State.Format.nSamplesPerSec, 44100u);
        EXPECT_EQ(s.State.DataSize, 0);
        EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), 0);
        EXPECT_EQ(s.ReadAll(), Bytes{});
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        // Starts at -1, a value no valid size has, so it cannot be taken for an empty result.
        int size = -1;
        EXPECT_EQ(SoundConvert_DecodeAll(&s.State, &format, &pcm, &size), -1) << choice;
    }
}
