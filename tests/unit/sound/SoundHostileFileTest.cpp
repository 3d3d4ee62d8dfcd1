// Damaged and unusual sound files through LoadSoundFromFile: an MP3 whose frames change from
// stereo 16 kHz to mono 22.05 kHz (through the codec manager and through DirectShow, whole and
// as a stream), and Ogg Vorbis files cut short.
#include <cstdlib>
#include <cstring>

#include "EncoderTestSupport.h"
#include "OggTestSupport.h"
#include "SoundFixture.h"

using namespace ViRez;
using namespace soundtest;

namespace {

class SoundHostileFileTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
    }
    void TearDown() override
    {
        g_SoundSystem.DefaultDecoderOff = 0;
        SoundFixture::TearDown();
    }
    void WriteFile(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(root_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Plays the sound on the manual clock, with the stream upkeep before each step, until it
    // stops (at most the given seconds); the frames it took.
    static long PlayToTheEnd(int handle, int seconds)
    {
        if (PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1) != 0) return -1;
        long frames = 0;
        while (CheckSoundPlayingToHandle(handle) == 1 && frames < 44100L * seconds) {
            Sound_RefillAllStreams();
            PlatformTest::RenderAudio(441);
            frames += 441;
        }
        return frames;
    }
};

// One second of stereo 16 kHz frames followed by one second of mono 22.05 kHz frames.
Bytes StereoThenMonoMp3()
{
    Bytes file = Mp3Encode(2, 16000, 32, Sine(2, 16000, 16000));
    const Bytes mono = Mp3Encode(1, 22050, 32, Sine(1, 22050, 22050));
    file.insert(file.end(), mono.begin(), mono.end());
    return file;
}

} // namespace

TEST_F(SoundHostileFileTest, AnMp3ThatTurnsFromStereoToMonoLoadsAndPlaysToItsEnd)
{
    const Bytes mp3 = StereoThenMonoMp3();
    ASSERT_EQ(mp3[0], 0xFF);
    ASSERT_EQ(mp3[1], 0xF3);
    ASSERT_EQ(mp3[2], 0x48);  // MPEG-2 Layer III, 32 kbit/s, 16 kHz
    ASSERT_EQ(mp3[3] >> 6, 1) << "joint stereo";
    WriteFile("turn.mp3", mp3);
    const struct {
        int decoderOff;
        int streamMode;
        const char* way;
    } cases[] = {
        {0, 0, "codec manager, whole"},
        {SOUND_DECODER_OFF_ACM_MP3, 0, "DirectShow, whole"},
        {SOUND_DECODER_OFF_ACM_MP3, 2, "DirectShow, stream from memory"},
        {0, 3, "codec manager, stream from the file"},
    };
    for (const auto& c : cases) {
        g_SoundSystem.DefaultDecoderOff = c.decoderOff;
        Sound_SetDefaultStreamMode(c.streamMode);
        const int handle = LoadSoundFromFile("turn.mp3", 1, -1);
        ASSERT_NE(handle, -1) << c.way;
        // Both parts come out at the first part's format: two seconds in all (give or take the
        // encoders' padding frames).
        const int ms = GetSoundDurationToHandle(handle);
        EXPECT_GT(ms, 1800) << c.way;
        EXPECT_LT(ms, 2400) << c.way;
        const long frames = PlayToTheEnd(handle, 5);
        EXPECT_GT(frames, 44100L * 18 / 10) << c.way;
        EXPECT_LT(frames, 44100L * 5) << c.way << ": stopped at its end";
        EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
    }
}

TEST_F(SoundHostileFileTest, AnOggCutShortPlaysEveryCompletePacketUpToTheCut)
{
    // A short mono sound lies in one audio page (a cut leaves no whole one; its headers are a
    // third of the file, so a tenth of the file is more of its sound), longer ones in a few.
    const struct {
        int channels, frames, leastPercent;
    } files[] = {{1, 44100, 60}, {1, 44100 * 5, 80}, {2, 88200, 80}};
    for (const auto& f : files) {
        const Bytes ogg = EncodeOgg(f.channels, 44100, f.frames);
        WriteFile("whole.ogg", ogg);
        Sound_SetDefaultStreamMode(0);
        const int whole = LoadSoundFromFile("whole.ogg", 1, -1);
        ASSERT_NE(whole, -1);
        const int wholeMs = GetSoundDurationToHandle(whole);
        const std::vector<int16_t> wholePcm(static_cast<const int16_t*>(Data(whole)->Pcm),
                                            static_cast<const int16_t*>(Data(whole)->Pcm) + Data(whole)->PcmSize / 2);
        WriteFile("cut90.ogg", Bytes(ogg.begin(), ogg.begin() + ogg.size() * 9 / 10));
        for (int mode : {0, 2, 3}) {
            Sound_SetDefaultStreamMode(mode);
            const int cut = LoadSoundFromFile("cut90.ogg", 1, -1);
            ASSERT_NE(cut, -1) << f.channels << " " << mode;
            const int ms = GetSoundDurationToHandle(cut);
            EXPECT_GE(ms, wholeMs * f.leastPercent / 100) << f.channels << " " << mode;
            EXPECT_LE(ms, wholeMs * 95 / 100) << f.channels << " " << mode;
            if (mode == 0) {
                // The same samples as the whole file's (rounding aside).
                const int16_t* pcm = static_cast<const int16_t*>(Data(cut)->Pcm);
                const size_t count = static_cast<size_t>(Data(cut)->PcmSize / 2);
                ASSERT_LE(count, wholePcm.size());
                size_t off = 0;
                for (size_t i = 0; i < count; ++i)
                    if (std::abs(pcm[i] - wholePcm[i]) > 1) ++off;
                EXPECT_EQ(off, 0u) << f.channels;
            }
            const long frames = PlayToTheEnd(cut, 5);
            EXPECT_GE(frames, 44100L * ms / 1000 - 441) << f.channels << " " << mode;
            EXPECT_LT(frames, 44100L * ms / 1000 + 4410) << f.channels << " " << mode;
            EXPECT_EQ(DeleteGraphOrSoundHandle(cut, 0), 0);
        }
        EXPECT_EQ(DeleteGraphOrSoundHandle(whole, 0), 0);
    }
}

// Sound files without a sample: Vorbis headers without an audio packet (with or without a
// stray piece after them) and a WAV with an empty data chunk. Held in memory they fail where
// the whole sound is stored (no block for 0 bytes), as a compressed WAVE with an empty data
// chunk does; streamed they open with a length of 0 and play to their end at once.
TEST_F(SoundHostileFileTest, ASoundOfNoSamplesStreamsButIsNotHeldInMemory)
{
    const Bytes headers = OggHeaderPages(EncodeOgg(2, 44100, 88200));
    const Bytes audio = EncodeOgg(2, 44100, 88200);
    Bytes emptyWave;
    PutChunk(emptyWave, "fmt ", FmtBody(1, 2, 44100, 16));
    PutChunk(emptyWave, "data", Bytes{});
    const struct {
        const char* name;
        Bytes file;
        bool streams;
    } files[] = {
        {"headers.ogg", headers, true},
        {"stray20.ogg", Bytes(audio.begin(), audio.begin() + static_cast<long>(headers.size() + 20)), true},
        {"stray57.ogg", Bytes(audio.begin(), audio.begin() + static_cast<long>(headers.size() + 27 + 30)), true},
        {"empty.wav", Riff(emptyWave), true},
        {"empty-adpcm.wav", MsAdpcmWave(Bytes{}), false},
    };
    for (const auto& f : files) {
        WriteFile(f.name, f.file);
        Sound_SetDefaultStreamMode(0);
        const size_t before = LogText().size();
        EXPECT_EQ(LoadSoundFromFile(f.name, 1, -1), -1) << f.name;
        const std::u16string log = LogText().substr(before);
        EXPECT_NE(log.find(u"Sound File Setup Error"), std::u16string::npos) << f.name;
        if (!f.streams) continue;
        EXPECT_NE(log.find(u"音声ファイルを格納するメモリ領域の確保に失敗しました"), std::u16string::npos) << f.name;
        for (const int mode : {2, 3}) {
            Sound_SetDefaultStreamMode(mode);
            const int handle = LoadSoundFromFile(f.name, 1, -1);
            ASSERT_NE(handle, -1) << f.name << " " << mode;
            EXPECT_EQ(GetSoundDurationToHandle(handle), 0) << f.name << " " << mode;
            // The tail alone: an eighth of a second of silence written, then the end.
            const long frames = PlayToTheEnd(handle, 5);
            EXPECT_LT(frames, 44100L * 2) << f.name << " " << mode << ": stopped at its end";
            EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
            EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
        }
    }
}
