/*
 * Plays sounds loaded from files and from memory through their handles and checks the samples,
 * levels and voices that come out of the test platform. A typical test writes a WAV, loads it for
 * a handle, starts it and has RenderAudio move the manual clock, so sound time advances when the
 * test asks for it. Data(handle) gives access to the single buffers behind a handle. SetUp starts
 * the module with the XAudio2 flag off, so the XAudio2 tests terminate it, set the flag and
 * initialise it again. The fixture's TearDown terminates the module and expects no voice to be
 * left.
 */
#include <cmath>
#include <filesystem>

#include "handle/VqASyncLoad.h"

#include "SoundFixture.h"

using namespace ViRez;

namespace {

class SoundHandleTest : public SoundFixture {
protected:
    void SetUp() override
    {
        // The fixture goes first: it puts the audio on the manual clock, loads the system
        // functions and starts COM, and Sound_Initialize then runs on top of them.
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
    }
    static IDirectSoundBuffer* Ds(SOUND_PLAY_BUFFER& b) { return static_cast<IDirectSoundBuffer*>(b.Platform); }
};

TEST_F(SoundHandleTest, APlayedSoundComesOutUnchangedAndBuffersTakeTurns)
{
    const std::vector<int16_t> ramp = Ramp(4410);
    WriteWave("ramp.wav", 2, 44100, ramp);
    const int handle = LoadSoundFromFile("ramp.wav", 3, -1);
    ASSERT_NE(handle, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(s->BufferCount, 3);
    // One reference for three buffers; the XAudio2 test below finds one for each buffer.
    EXPECT_EQ(*s->PcmReferences, 1);
    EXPECT_EQ(GetSoundDurationToHandle(handle), 100);
    EXPECT_EQ(GetSoundFrequencyToHandle(handle), 44100);
    int used[4];
    for (int& u : used) {
        ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
        u = s->CurrentBuffer;
    }
    // A play moves on to the next buffer before it starts it, so the first play uses buffer 1 and
    // not 0, and the count wraps after buffer 2.
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(used[1], 2);
    EXPECT_EQ(used[2], 0);
    EXPECT_EQ(used[3], 1);
    // No time was rendered since the four plays, so the buffers would sound together; stopping
    // them leaves a single buffer for the comparison with the ramp.
    StopSoundToHandle(handle);
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(4410);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], ramp[i]) << i;
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
    EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
    EXPECT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), -1) << "stale handle";
}

TEST_F(SoundHandleTest, PlayWithoutFromTopResumesWhereItStopped)
{
    const std::vector<int16_t> ramp = Ramp(4410);
    WriteWave("ramp.wav", 2, 44100, ramp);
    const int handle = LoadSoundFromFile("ramp.wav", 1, -1);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    PlatformTest::RenderAudio(1000);
    ASSERT_EQ(StopSoundToHandle(handle), 0);
    // Time passing while the sound is stopped must not move its position.
    PlatformTest::RenderAudio(500);
    EXPECT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 0), 0);
    EXPECT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 0), 0) << "playing: left alone";
    const std::vector<int16_t> out = PlatformTest::RenderAudio(10);
    // Frame 1000 is where it stopped; with two channels interleaved that is index 2000, left, and
    // 2001, right.
    EXPECT_EQ(out[0], ramp[2000]);
    EXPECT_EQ(out[1], ramp[2001]);
}

TEST_F(SoundHandleTest, VolumesAndPanReachTheBuffer)
{
    WriteWave("ramp.wav", 2, 44100, Ramp(441));
    const int handle = LoadSoundFromFile("ramp.wav", 1, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    // Above 255 the stored level is positive (no upper limit); DirectSound plays it at full.
    const struct {
        int volume, level, buffer;
    } cases[] = {{255, 0, 0},         {128, -1496, -1496},   {64, -3001, -3001}, {1, -10000, -10000},
                 {0, -10000, -10000}, {-5, -10000, -10000}, {300, 352, 0},      {510, 1505, 0}};
    // The expected levels, in hundredths of a decibel, fit 5000 * log10(volume / 255) cut toward
    // zero, with -10000 as the floor: 128 gives -1496.6 and so -1496, 300 gives 352.9 and so 352,
    // and 1 would give about -12032 and is held at -10000.
    for (const auto& c : cases) {
        ASSERT_EQ(SetSoundVolumeToHandle(c.volume, handle), 0);
        EXPECT_EQ(s->Volume[0], c.level) << c.volume;
        EXPECT_EQ(Sound_GetChannelVolume(0, handle), c.level + 10000) << c.volume;
        LONG volume = 1;
        Ds(s->Buffers[0])->GetVolume(&volume);
        EXPECT_EQ(volume, c.buffer) << c.volume;
    }
    SetSoundVolumeToHandle(255, handle);
    ASSERT_EQ(Sound_SetPan(5000, handle), 0);
    LONG volume = 1, pan = 0;
    Ds(s->Buffers[0])->GetVolume(&volume);
    Ds(s->Buffers[0])->GetPan(&pan);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 5000);
    Sound_SetPan(0, handle);
    // Raw volumes count from 0 as silence, 10000 above the stored level: 8000 sets -2000.
    Sound_SetVolumeRaw(-2000 + 10000, handle);
    Ds(s->Buffers[0])->GetVolume(&volume);
    Ds(s->Buffers[0])->GetPan(&pan);
    EXPECT_EQ(volume, -2000);
    EXPECT_EQ(pan, 0);
}

TEST_F(SoundHandleTest, AnEmitterPastTheRadiusIsSilent)
{
    Sound_SetDefault3D(1);
    WriteWave("ramp.wav", 2, 44100, Ramp(441));
    const int handle = LoadSoundFromFile("ramp.wav", 1, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(s->Is3D, 1);
    SOUND_PLAY_BUFFER& b = s->Buffers[0];
    const VEC3F far{20.0f, 0.0f, 0.0f};
    // The position is handed over first, and Update3D then brings the buffer's volume in line with
    // it. At 20 the emitter is past the radius, so DirectSound gets its minimum of -10000.
    SoundBuffer_Apply3DPosition(&b, &far);
    SoundBuffer_Platform_Update3D(&b);
    EXPECT_EQ(b.Volume3D, 0.0f);
    LONG volume = 0;
    Ds(b)->GetVolume(&volume);
    EXPECT_EQ(volume, -10000);
    const VEC3F near{0.0f, 0.0f, 7.0f};
    SoundBuffer_Apply3DPosition(&b, &near);
    SoundBuffer_Platform_Update3D(&b);
    // Halfway to a radius of 14, the emitter keeps 1 - 7 / 14 = 0.5 of its volume.
    EXPECT_NEAR(b.Volume3D, 0.5f, 1e-5);
}

TEST_F(SoundHandleTest, FocusLossPausesThePlayingBuffersAndGainRestartsExactlyThose)
{
    WriteWave("ramp.wav", 2, 44100, Ramp(44100));
    const int handle = LoadSoundFromFile("ramp.wav", 3, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1);  // buffer 1, looping
    PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1);  // buffer 2
    ASSERT_EQ(Sound_PauseAllSounds(1), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SoundBuffer_IsPlaying(&s->Buffers[i]), 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0) << "buffer 0 was paused while stopped";
    ASSERT_EQ(Sound_PauseAllSounds(0), 0);
    DWORD status[3] = {};
    // The status is read from DirectSound itself: buffer 0, stopped before the pause, must stay
    // stopped, and buffer 1 must come back looping, not just playing.
    for (int i = 0; i < 3; ++i) Ds(s->Buffers[i])->GetStatus(&status[i]);
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(status[2], DSBSTATUS_PLAYING);
}

TEST_F(SoundHandleTest, XAudio2VoicesSubmitShortChunksStopAtTheEndAndShareThePcm)
{
    Sound_Terminate();
    Sound_SetXAudio2Flag(1);
    ASSERT_EQ(Sound_Initialize(), 0);
    ASSERT_EQ(g_SoundPlatform.XAudio2Version, 8);
    const std::vector<int16_t> ramp = Ramp(2000);
    WriteWave("ramp.wav", 2, 44100, ramp);
    const int handle = LoadSoundFromFile("ramp.wav", 3, -1);
    SOUND_HANDLE_DATA* s = Data(handle);
    ASSERT_EQ(s->BufferCount, 3);
    SOUND_PCM_BLOCK* pcm = s->Buffers[0].Pcm;
    EXPECT_EQ(pcm->References.load(), 3);
    // Submissions are counted from here: 2000 frames in passes of 441 make four chunks of 441 and
    // a last one of 236, five in all.
    const long before = PlatformTest::AudioSubmitCount();
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    std::vector<int16_t> out = PlatformTest::RenderAudio(2100);
    for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(out[i], ramp[i]) << i;
    // 441-frame passes: chunks of at most 735 frames, reduced to what a pass asks for.
    EXPECT_EQ(PlatformTest::AudioSubmitCount() - before, 5);
    EXPECT_EQ(s->Buffers[1].Playing.load(), 0) << "stopped in the callback after its last frame";
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 0);
    // A looping play wraps to frame 0 inside the same callback.
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    // 2205 frames are five passes of 441. The first 2000 play the ramp through, and the 205 after
    // the wrap are the 410 samples compared from index 4000.
    out = PlatformTest::RenderAudio(2205);
    for (size_t i = 0; i < 410; ++i) ASSERT_EQ(out[4000 + i], ramp[i]) << i;
    EXPECT_EQ(CheckSoundPlayingToHandle(handle), 1);
    // Buffer 2 is left holding the block, which is also what keeps pcm valid for the last check.
    SoundBuffer_Release(&s->Buffers[0]);
    SoundBuffer_Release(&s->Buffers[1]);
    EXPECT_EQ(pcm->References.load(), 1);
}

TEST_F(SoundHandleTest, XAudio2ChunksAreASixtiethOfASecondCutToWhatAPassAsks)
{
    Sound_Terminate();
    Sound_SetXAudio2Flag(1);
    ASSERT_EQ(Sound_Initialize(), 0);
    WriteWave("ramp.wav", 2, 44100, Ramp(4410));
    const int handle = LoadSoundFromFile("ramp.wav", 1, -1);
    ASSERT_NE(handle, -1);
    SOUND_PLAY_BUFFER& b = Data(handle)->Buffers[0];
    // Frames of 4 bytes, chunks of at most 735 frames (2940 bytes); a chunk over the bytes asked
    // for is cut to them, and chunks follow until the pass has what it asked.
    const struct {
        UINT required;
        int frames;
        long chunks;
    } cases[] = {{0, 0, 0}, {2, 0, 0}, {1000, 250, 1}, {1764, 441, 1}, {2940, 735, 1}, {3000, 1470, 2}, {6000, 2205, 3}};
    // The cut is made against the whole request, not against what is left of it: 3000 bytes take a
    // full chunk of 2940 and then, with 60 bytes to go, another full one, 1470 frames in all. 1000
    // bytes cut the first chunk to 250 frames, and 2 bytes are less than a frame and submit
    // nothing.
    for (const auto& c : cases) {
        ASSERT_EQ(SoundBuffer_SetPlayPosition(&b, 0), 0);
        const long before = PlatformTest::AudioSubmitCount();
        // The test calls the callback itself, so each request has an exact byte count and
        // SubmitPosition, set back to 0 above, shows what that one pass took.
        b.Callback->OnVoiceProcessingPassStart(c.required);
        EXPECT_EQ(b.SubmitPosition.load(), c.frames) << c.required;
        EXPECT_EQ(PlatformTest::AudioSubmitCount() - before, c.chunks) << c.required;
    }
}

TEST_F(SoundHandleTest, XAudio2ThreeDimensionalSoundsGetAReverbVoiceAndAnEmitter)
{
    Sound_Terminate();
    Sound_SetXAudio2Flag(1);
    Sound_SetDefault3D(1);
    ASSERT_EQ(Sound_Initialize(), 0);
    WriteWave("mono.wav", 1, 44100, std::vector<int16_t>(4410, 1000));
    const int handle = LoadSoundFromFile("mono.wav", 2, -1);
    ASSERT_NE(handle, -1);
    SOUND_PLAY_BUFFER& b = Data(handle)->Buffers[0];
    ASSERT_NE(b.ReverbVoice, nullptr);
    EXPECT_EQ(b.OutputChannels, 1) << "a 3-D voice is not widened";
    EXPECT_EQ(b.Emitter.CurveDistanceScaler, 14.0f);
    EXPECT_EQ(b.Reverb28.WetDryMix, 100.0f) << "the forest preset";
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    EXPECT_EQ(Data(handle)->InPlayingList, 1);
    const VEC3F right{5.0f, 0.0f, 0.0f};
    // The first play takes buffer 1, so the emitter is moved on that one; buffer 0 above serves to
    // check the set-up.
    EXPECT_EQ(SoundBuffer_Apply3DPosition(&Data(handle)->Buffers[1], &right), 0);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(441);
    // The source is mono with every sample at 1000, so a difference between left, out[0], and
    // right, out[1], comes from the position.
    EXPECT_GT(out[1], out[0]) << "the emitter is to the right";
    EXPECT_EQ(Sound_UpdatePlayingList(), 0);
    EXPECT_EQ(Data(handle)->InPlayingList, 1) << "kept while it plays";
    EXPECT_EQ(DeleteGraphOrSoundHandle(handle, 0), 0);
}

TEST_F(SoundHandleTest, MonoXAudio2SoundsPlayThroughAStereoCopy)
{
    Sound_Terminate();
    Sound_SetXAudio2Flag(1);
    ASSERT_EQ(Sound_Initialize(), 0);
    std::vector<int16_t> mono(441);
    // The index is unsigned, so the first 200 values wrap around; the conversion to int16_t brings
    // them back to -10000 and up.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = int16_t(i * 50 - 10000);
    WriteWave("mono.wav", 1, 44100, mono);
    const int handle = LoadSoundFromFile("mono.wav", 1, -1);
    SOUND_PLAY_BUFFER& b = Data(handle)->Buffers[0];
    // Without 3-D a mono sound is widened to two channels, and left and right both have to equal
    // the source sample.
    EXPECT_EQ(b.OutputChannels, 2);
    ASSERT_NE(b.Pcm->StereoCopy, nullptr);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), 0);
    const std::vector<int16_t> out = PlatformTest::RenderAudio(441);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(out[i * 2], mono[i]) << i;
        ASSERT_EQ(out[i * 2 + 1], mono[i]) << i;
    }
}

TEST_F(SoundHandleTest, BadFilesCountsAndLoadingHandlesAreRefused)
{
    const int voices = PlatformTest::AudioVoiceCount();  // the silent keep-alive buffer
    WriteWave("a.wav", 2, 44100, Ramp(441));
    Write("junk.wav", std::string(300, 'x'));
    EXPECT_EQ(LoadSoundFromFile("none.wav", 1, -1), -1);
    std::u16string log = LogText();
    EXPECT_NE(log.find(u"File Open Error : "), std::u16string::npos);
    EXPECT_LT(log.find(u"File Open Error : "), log.find(u"Sound File Load Error : "));
    EXPECT_EQ(LoadSoundFromFile("junk.wav", 1, -1), -1);
    EXPECT_NE(LogText().find(u"Sound File Setup Error : "), std::u16string::npos);
    // A load from a file holds a count above the limit to 10, while the load from memory below
    // refuses 11 outright.
    const int many = LoadSoundFromFile("a.wav", 11, -1);
    ASSERT_NE(many, -1);
    EXPECT_EQ(Data(many)->BufferCount, 10);
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    const soundtest::Bytes image = soundtest::PcmWave(2, 44100, Ramp(441));
    const int handle = Sound_CreateHandle(0, 0, nullptr);
    EXPECT_EQ(Sound_LoadFromMemoryImage(&param, handle, image.data(), int(image.size()), 11, -1, nullptr), -1);
    EXPECT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), -1) << "nothing loaded";
    for (int bad : {-1, 0, 0x7FFFFFFF, many + 1}) EXPECT_EQ(CheckSoundPlayingToHandle(bad), -1) << bad;
    // A failed load leaves the handle itself in place, so the test has to delete it.
    DeleteGraphOrSoundHandle(handle, 0);
    DeleteGraphOrSoundHandle(many, 0);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), voices);

    // A handle whose load is queued is refused until the worker has loaded it.
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    // No worker runs yet, so the load is certain to be still queued when the play below is
    // refused.
    const int queued = Sound_LoadFileWithParam(&param, u"a.wav", 1, -1, 1, nullptr);
    ASSERT_NE(queued, -1);
    EXPECT_EQ(PlaySoundToHandle(queued, SOUND_PLAY_BACK, 1), -1);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    EXPECT_EQ(Handle_BlockUntilLoaded(queued), 0);
    EXPECT_EQ(PlaySoundToHandle(queued, SOUND_PLAY_BACK, 1), 0);
    EXPECT_EQ(ASyncLoad_StopWorkers(), 0);
    EXPECT_EQ(ASyncLoad_Terminate(), 0);
}

// An empty file is refused when it is read (the allocator gives no block for 0 bytes), not when
// it is decoded: loaded whole, or kept as an image to stream from. Empty data handed over in
// memory fails to be decoded.
TEST_F(SoundHandleTest, AnEmptyFileFailsToBeReadNotToBeDecoded)
{
    Write("empty.wav", "");
    // A file whose size does not fit an int is refused the same way, before anything is allocated
    // for it (a sparse file: nothing is written).
    Write("huge.wav", "");
    // 1 << 31 is 2147483648, one more than an int can hold.
    std::filesystem::resize_file(root_ + "/huge.wav", uintmax_t{1} << 31);
    const struct {
        const char* file;
        int streamMode;
        std::vector<std::u16string> lines;  // in this order
        std::u16string absent;
    } cases[] = {
        {"empty.wav",
         0,
         {u"File Load : Memory Alloc Error : ", u"empty.wav", u"Sound File Load Error : ", u"empty.wav"},
         u"Sound File Setup Error"},
        {"empty.wav",
         2,
         {u"ストリームの読み込みに必要なメモリの確保に失敗しました", u"音声データの読み込みに失敗しました"},
         u"音声データのオープンに失敗しました"},
        {"huge.wav",
         0,
         {u"File Load : Memory Alloc Error : ", u"huge.wav", u"Sound File Load Error : ", u"huge.wav"},
         u"Sound File Setup Error"},
    };
    const int voices = PlatformTest::AudioVoiceCount();
    const int live = g_HandleTypeManagers[HANDLETYPE_SOUND].LiveCount;
    for (const auto& c : cases) {
        Sound_SetDefaultStreamMode(c.streamMode);
        const size_t before = LogText().size();
        EXPECT_EQ(LoadSoundFromFile(c.file, 1, -1), -1) << c.streamMode;
        const std::u16string log = LogText().substr(before);
        size_t at = 0;
        for (const std::u16string& line : c.lines) {
            // Each search starts after the previous match, so the lines must come in the listed
            // order, and a file name listed twice must appear twice.
            at = log.find(line, at);
            ASSERT_NE(at, std::u16string::npos) << c.file << " " << c.streamMode << ": " << line.size();
            at += line.size();
        }
        // The absence of the set-up message shows that the load failed before any decoding; the
        // unchanged live count, that no handle was left behind.
        EXPECT_EQ(log.find(c.absent), std::u16string::npos) << c.streamMode;
        EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_SOUND].LiveCount, live) << c.streamMode;
    }
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), voices);

    // An empty image in memory fails in the conversion's set-up; a missing image or a negative
    // size is refused before anything reads it.
    Sound_SetDefaultStreamMode(0);
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    const int handle = Sound_CreateHandle(0, 0, nullptr);
    const soundtest::Bytes image = soundtest::PcmWave(2, 44100, Ramp(441));
    const size_t before = LogText().size();
    EXPECT_EQ(Sound_LoadFromMemoryImage(&param, handle, image.data(), 0, 1, -1, nullptr), -1);
    EXPECT_NE(LogText().find(u"音声ファイルのＰＣＭへの変換に失敗しました", before), std::u16string::npos);
    EXPECT_EQ(Sound_LoadFromMemoryImage(&param, handle, nullptr, 100, 1, -1, nullptr), -1);
    EXPECT_EQ(Sound_LoadFromMemoryImage(&param, handle, image.data(), -1, 1, -1, nullptr), -1);
    EXPECT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_BACK, 1), -1) << "nothing loaded";
    DeleteGraphOrSoundHandle(handle, 0);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), voices);
}

TEST_F(SoundHandleTest, PlaySoundFromFileReplacesItsSound)
{
    WriteWave("a.wav", 2, 44100, Ramp(441));
    ASSERT_EQ(PlaySoundFromFile("a.wav", SOUND_PLAY_BACK), 0);
    // FileSoundHandle keeps the sound started by PlaySoundFromFile. The next call deletes that
    // sound and stores its own, and a call that fails leaves -1 there, not the old handle.
    const int first = g_SoundSystem.FileSoundHandle;
    ASSERT_NE(first, -1);
    ASSERT_EQ(PlaySoundFromFile("a.wav", SOUND_PLAY_BACK), 0);
    EXPECT_NE(g_SoundSystem.FileSoundHandle, first);
    EXPECT_EQ(Handle_GetData(first), nullptr) << "the first sound was deleted";
    EXPECT_EQ(PlaySoundFromFile("none.wav", SOUND_PLAY_BACK), -1);
    EXPECT_EQ(g_SoundSystem.FileSoundHandle, -1);
}

}  // namespace
