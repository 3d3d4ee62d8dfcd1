// The sound module's frame: soft-sound players fed by the upkeep (what waits, silence when dry,
// running dry and back), the output capture file closed at the end, and the flags sound files
// are opened with.
#include <climits>
#include <cstring>

#include "file/VqFile.h"
#include "memory/VqMemory.h"
#include "memory/VqRingBuffer.h"
#include "sound/VqSound.h"

#include "SoundFixture.h"

using namespace ViRez;

namespace {

class SoundModuleTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
    }
};

// A soft-sound player over a one-second 16-bit stereo buffer that plays looping from 0, with its
// write position at the lead; what soft-sound players are made with elsewhere.
SOFTSOUND_HANDLE_DATA* StartSoftPlayer(int lead)
{
    const int handle = Handle_Create(HANDLETYPE_SOFTSOUND, 0, -1);
    if (handle == -1) return nullptr;
    auto* p = reinterpret_cast<SOFTSOUND_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_SOFTSOUND, 1));
    p->IsPlayer = 1;
    p->Format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    RingBuffer_Initialize(&p->Ring);
    if (SoundBuffer_Create(&p->Buffer, 176400, &p->Format, nullptr, 0) != 0) return nullptr;
    p->BufferBytes = 176400;
    p->WritePosition = lead;
    p->MinimumLead = lead;
    p->SilenceStart = -1;
    p->Started = 1;
    Sound_ListLink(SOUND_LIST_SOFTPLAYER, &p->PlayerNode, handle, p);
    return SoundBuffer_StartPlay(&p->Buffer, 1) == 0 ? p : nullptr;
}

// Puts frames into the player's ring.
void FeedSoftPlayer(SOFTSOUND_HANDLE_DATA* p, const std::vector<int16_t>& samples)
{
    const int bytes = int(samples.size() * 2);
    ASSERT_EQ(RingBuffer_Reserve(&p->Ring, bytes), 0);
    const auto* from = reinterpret_cast<const uint8_t*>(samples.data());
    for (int i = 0; i < bytes; ++i) p->Ring.Data[(p->Ring.WritePosition + i) % p->Ring.Capacity] = from[i];
    p->Ring.WritePosition = (p->Ring.WritePosition + bytes) % p->Ring.Capacity;
    p->Ring.Stored += bytes;
    p->Waiting += bytes / 4;
}

std::vector<int16_t> Frames(int count, int16_t first)
{
    std::vector<int16_t> samples(size_t(count) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(first + int(i));
    return samples;
}

TEST_F(SoundModuleTest, ASoftPlayerWritesWhatWaitsAndSilenceOnlyWhenDry)
{
    // A lead of 500 frames (2000 bytes); the cursor moves 4 bytes a frame.
    SOFTSOUND_HANDLE_DATA* p = StartSoftPlayer(2000);
    ASSERT_NE(p, nullptr);
    std::vector<int16_t> out;
    auto render = [&out](int frames) {
        const std::vector<int16_t> part = PlatformTest::RenderAudio(frames);
        out.insert(out.end(), part.begin(), part.end());
    };
    const std::vector<int16_t> first = Frames(100, 1000), second = Frames(400, 3000), third = Frames(100, -5000);
    const struct {
        const char* name;
        int render;                         // frames played before the pass
        const std::vector<int16_t>* feed;  // frames put into the ring before the pass
        int write, waiting, silence, ranDry, lastCursor;
    } steps[] = {
        // Fewer wait than the 500 frames wanted: the 100 go in alone, no silence after them.
        {"100 of 500 wanted", 0, &first, 2400, 0, -1, 0, 0},
        {"the cursor has not come near", 0, &second, 2400, 400, -1, 0, 0},
        {"400 of 550 wanted", 150, nullptr, 4000, 0, -1, 0, 0},
        // Nothing waits: silence for all that is wanted, watched from where it starts.
        {"dry: silence", 350, nullptr, 6000, 0, 4000, 0, 2000},
        {"the silence not reached", 200, nullptr, 6000, 0, 4000, 0, 2800},
        {"the silence reached: ran dry", 400, nullptr, 8400, 0, 4000, 1, 2800},
        {"data again", 500, &third, 8800, 0, -1, 0, 0},
    };
    for (const auto& s : steps) {
        if (s.render > 0) render(s.render);
        if (s.feed != nullptr) FeedSoftPlayer(p, *s.feed);
        ASSERT_EQ(Sound_UpdateSoftSoundPlayers(), 0) << s.name;
        EXPECT_EQ(p->WritePosition, s.write) << s.name;
        EXPECT_EQ(p->Waiting, s.waiting) << s.name;
        EXPECT_EQ(p->SilenceStart, s.silence) << s.name;
        EXPECT_EQ(p->RanDry, s.ranDry) << s.name;
        EXPECT_EQ(p->LastCursor, s.lastCursor) << s.name;
    }
    render(700);
    // Frames 500-999 the two parts back to back, then silence, then the third part.
    std::vector<int16_t> expected(size_t(2300) * 2, 0);
    std::copy(first.begin(), first.end(), expected.begin() + 500 * 2);
    std::copy(second.begin(), second.end(), expected.begin() + 600 * 2);
    std::copy(third.begin(), third.end(), expected.begin() + 2100 * 2);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "frame " << i / 2;

    // Deactivation stops the playing player and activation starts it again.
    ASSERT_EQ(Sound_PauseSoftSoundPlayers(1), 0);
    EXPECT_EQ(SoundBuffer_IsPlaying(&p->Buffer), 0);
    EXPECT_EQ(p->Paused, 1);
    ASSERT_EQ(Sound_PauseSoftSoundPlayers(0), 0);
    EXPECT_EQ(SoundBuffer_IsPlaying(&p->Buffer), 1);
    EXPECT_EQ(p->Paused, 0);
    EXPECT_EQ(Handle_Delete(p->Header.Handle), 0);
}

TEST_F(SoundModuleTest, TheEndWritesTheCaptureFilesHeaderAndClosesIt)
{
    HANDLE file = CreateFileW(u"capture.wav", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::vector<uint8_t> body(46 + 4000, 0x5A);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr));
    g_SoundSystem.CaptureFile = file;
    g_SoundSystem.CaptureFrames = 1000;
    g_SoundSystem.CaptureOpen = 1;
    ASSERT_EQ(Sound_Terminate(), 0);
    EXPECT_EQ(g_SoundSystem.CaptureOpen, 0);
    std::ifstream in(root_ + "/capture.wav", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), body.size());
    soundtest::Bytes header{'R', 'I', 'F', 'F'};
    soundtest::PutU32(header, 4000 + 38);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    soundtest::PutU32(header, 18);
    soundtest::Bytes format = soundtest::FmtBody(1, 2, 44100, 16);
    soundtest::PutU16(format, 0);
    header.insert(header.end(), format.begin(), format.end());
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    soundtest::PutU32(header, 4000);
    ASSERT_EQ(header.size(), 46u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), header);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), std::vector<uint8_t>(4000, 0x5A))
        << "the captured data stays";
}

// The file table in use, with its Open recording the third flag of each call.
FILE_ACCESS_OPS g_soundFilesSaved;
FILE_ACCESS_OPS g_soundFilesRecording;
std::vector<int> g_soundFileFlags;

FILE_STREAM_ID RecordingOpen(const char16_t* path, int cacheFlag, int thirdFlag, int asyncFlag)
{
    g_soundFileFlags.push_back(thirdFlag);
    return g_soundFilesSaved.Open(path, cacheFlag, thirdFlag, asyncFlag);
}

class SoundFileOpenTest : public SoundModuleTest {
protected:
    void SetUp() override
    {
        SoundModuleTest::SetUp();
        g_soundFilesSaved = *File_GetAccessOps();
        g_soundFilesRecording = g_soundFilesSaved;
        g_soundFilesRecording.Open = &RecordingOpen;
        g_soundFileFlags.clear();
        File_SetAccessOpsWide(&g_soundFilesRecording);
    }
    void TearDown() override
    {
        File_SetAccessOpsWide(&g_soundFilesSaved);
        SoundModuleTest::TearDown();
    }
};

TEST_F(SoundFileOpenTest, SoundFilesAreOpenedWithTheSoundFlag)
{
    WriteWave("a.wav", 2, 44100, Ramp(441));
    for (const int mode : {0, 2, 3}) {
        Sound_SetDefaultStreamMode(mode);
        g_soundFileFlags.clear();
        const int handle = LoadSoundFromFile("a.wav", 1, -1);
        ASSERT_NE(handle, -1) << mode;
        EXPECT_EQ(g_soundFileFlags, std::vector<int>{1}) << mode;
        DeleteGraphOrSoundHandle(handle, 0);
    }
}

}  // namespace

// The temporary WAVE image a stream's memory source is built into: the chunks around the PCM, and
// no block for PCM whose image would be larger than an int can say (the sum used to wrap negative).
TEST_F(SoundModuleTest, AWaveImageHoldsItsChunksAndIsRefusedWhereItsSizeWouldPassAnInt)
{
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = 16000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    const unsigned char pcm[6] = {1, 2, 3, 4, 5, 6};
    void* image = nullptr;
    int size = 0;
    ASSERT_EQ(Sound_BuildWaveImage(&image, &size, &format, 18, pcm, 6), 0);
    ASSERT_EQ(size, 6 + 18 + 28);
    const auto* bytes = static_cast<const unsigned char*>(image);
    EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(std::memcmp(bytes + 38, "data", 4), 0);
    EXPECT_EQ(bytes[42], 6);
    EXPECT_EQ(std::memcmp(bytes + 46, pcm, 6), 0);
    Memory_Free(image);

    for (const int pcmSize : {INT_MAX - 45, INT_MAX - 20, INT_MAX}) {
        image = nullptr;
        size = -7;
        EXPECT_EQ(Sound_BuildWaveImage(&image, &size, &format, 18, pcm, pcmSize), -1) << pcmSize;
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(size, -7);
    }
    EXPECT_NE(LogText().find(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました"), std::u16string::npos);
}
