// MP3 (and other audio) through a DirectShow graph: equal to a plain libavcodec decode, PCM larger
// than ten times the file, files without audio, a window closed mid-decode.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EncoderTestSupport.h"
#include "FfmpegTestSupport.h"
#include "OggTestSupport.h"
#include "SoundTestSupport.h"
#include "TempFolderTest.h"
#include "sound/VqSoundConvertPcm.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

#include "PlatformTest.h"

using namespace ViRez;
using namespace soundtest;

namespace {

// With the other four decoders off, Setup can succeed through the graph alone, and a failure is
// the graph's own.
constexpr int kOnlyDirectShow = SOUND_DECODER_OFF_WAVE | SOUND_DECODER_OFF_ACM_WAVE | SOUND_DECODER_OFF_OGG | SOUND_DECODER_OFF_ACM_MP3;

class SoundConvertDirectShowTest : public TempFolderTest {
protected:
    static void SetUpTestSuite()
    {
        // COM is started once for the suite, on the thread that runs the tests, and CoUninitialize
        // in TearDownTestSuite balances it.
        WinAPI_LoadFunctions();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override
    {
        TempFolderTest::SetUp();
        EnableLogFile(1);
        Log_CloseFile();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the log file is closed before the base class takes down what it
        // set up.
        Log_CloseFile();
        TempFolderTest::TearDown();
    }
    // Looks for text in the UTF-16 log in the current folder. Callers close the log first, so that
    // all of it is in the file. A log that cannot be opened reads as empty, and the search then
    // fails.
    static bool LogHas(const std::u16string& text)
    {
        std::ifstream in("Log.txt", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string s = bytes.str();
        std::u16string log;
        // Starts behind the two bytes of the byte order mark and joins low byte and high byte: B0
        // 30 becomes 0x30B0. Without the casts to unsigned char, a byte from 0x80 up would be
        // sign-extended and spoil the other half. An odd last byte is dropped.
        for (size_t i = 2; i + 1 < s.size(); i += 2) log.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8)));
        return log.find(text) != std::u16string::npos;
    }
};

} // namespace

TEST_F(SoundConvertDirectShowTest, Mp3EqualsAPlainLibavcodecDecode)
{
    const Bytes mp3 = Mp3Encode(2, 44100, 128, Sine(2, 44100, 30000));
    MemorySound s(mp3);
    ASSERT_EQ(s.Setup(SOUND_DECODER_OFF_ACM_MP3), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_PCM);
    EXPECT_EQ(s.State.Format.nChannels, 2);
    EXPECT_EQ(s.State.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(s.State.Format.wBitsPerSample, 16);
    // One second of sound: 44100 frames of 4 bytes.
    EXPECT_EQ(s.State.BlockSize, 176400);
    const Bytes expected = FfmpegDecode(mp3);
    // Keeps the comparisons below from passing on an empty or short reference; 30000 frames of 4
    // bytes should give about 120000.
    ASSERT_GT(expected.size(), 100000u);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&s.State), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(s.ReadAll(3000), expected);
    ASSERT_EQ(SoundConvert_SeekSample(&s.State, 1000), 0);
    unsigned char buffer[16];
    ASSERT_EQ(SoundConvert_Read(&s.State, buffer, 16), 16);
    // Sample 1000 starts at byte 1000 x 4 = 4000 of the reference, and the seek comes after the
    // whole sound was read, so it goes backwards.
    EXPECT_EQ(std::memcmp(buffer, expected.data() + 4000, 16), 0);
}

TEST_F(SoundConvertDirectShowTest, MissingCodecManagerLeavesMp3ToTheGraph)
{
    const Bytes mp3 = Mp3Encode(1, 22050, 32, Sine(1, 22050, 10000));
    // The conversion module is left as it was found: started by another suite, or not.
    const bool started = SoundConvert_Terminate() == 0;
    // The module is switched off while the conversion is stopped, so the start that follows has to
    // do without it. That start reports failure, hence its result is not checked.
    PlatformTest::SetModuleDisabled("msacm32.dll", true);
    SoundConvert_Initialize();
    MemorySound s(mp3);
    EXPECT_EQ(s.Setup(), 0);
    EXPECT_EQ(s.State.DecoderType, SOUND_CONVERT_DECODER_PCM);
    EXPECT_EQ(s.DecodeAll(), FfmpegDecode(mp3));
    // Stopped again before the module comes back, so that a restart finds it.
    SoundConvert_Terminate();
    PlatformTest::SetModuleDisabled("msacm32.dll", false);
    if (started) SoundConvert_Initialize();
}

TEST_F(SoundConvertDirectShowTest, PcmOverTenTimesTheFileDecodesWhole)
{
    const Bytes ogg = EncodeOgg(2, 44100, 60000);
    // 60000 frames of 4 bytes are 240000, so the file must stay below 24000 bytes; otherwise the
    // first buffer of ten times the file would do and nothing would have to grow.
    ASSERT_LT(ogg.size() * 10, 60000u * 4) << "the fixture must compress more than tenfold";
    MemorySound s(ogg);
    ASSERT_EQ(s.Setup(kOnlyDirectShow), 0);
    const SOUND_CONVERT_PCM* pcm = reinterpret_cast<const SOUND_CONVERT_PCM*>(s.State.DecoderArea);
    EXPECT_GT(pcm->Capacity, ogg.size() * 10) << "grown";
    // A file of 20000 bytes with one step added would have 200000 + 1048576 bytes, which leaves
    // remainder 0 here.
    EXPECT_EQ((pcm->Capacity - ogg.size() * 10) % 0x100000, 0u) << "in 1 MiB steps";
    EXPECT_EQ(s.DecodeAll(), FfmpegDecode(ogg));
}

TEST_F(SoundConvertDirectShowTest, FilesWithoutAudioFailWithTheStepsMessage)
{
    MemorySound text(Bytes(5000, 'a'));
    EXPECT_EQ(text.Setup(kOnlyDirectShow), -1);
    EXPECT_EQ(text.State.Initialized, 0);
    // The message is the step's text as it stands, with no line feed of its own: what the log
    // writes next goes on behind it.
    Log_WriteTextUtf16(u"|next");
    Log_CloseFile();
    EXPECT_TRUE(LogHas(u"グラフの構築に失敗しました|next"));
    MemorySound empty(Bytes{});
    EXPECT_EQ(empty.Setup(kOnlyDirectShow), -1);
}

TEST_F(SoundConvertDirectShowTest, WindowClosedMidDecodeFails)
{
    const Bytes mp3 = Mp3Encode(1, 22050, 32, Sine(1, 22050, 10000));
    // Set before Setup so that the decode meets a closed window, and put back ahead of the checks
    // so that later tests do not inherit it.
    g_Window.Run.WindowGone = 1;
    MemorySound s(mp3);
    // Counted after the sound object exists, so the difference covers Setup alone.
    const int before = Memory_GetAllocCount();
    EXPECT_EQ(s.Setup(kOnlyDirectShow), -1);
    g_Window.Run.WindowGone = 0;
    EXPECT_EQ(Memory_GetAllocCount(), before) << "nothing held";
    Log_CloseFile();
    EXPECT_TRUE(LogHas(u"MP3変換の途中でソフトが終了しました"));
}
