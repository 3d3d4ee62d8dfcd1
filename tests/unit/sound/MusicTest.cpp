// Music handles through MCI with the sound output up on the mixer's manual clock: the internal
// start with and without loop, the notification, stopping, deletion, music that is a Sound handle,
// and the MIDI heard through the mixer together with the voices.
#include <gtest/gtest.h>

#include <vector>

#include "MidiTestSupport.h"
#include "SoundFixture.h"
#include "memory/VqMemory.h"
#include "sound/VqSoundMusic.h"
#include "sound/VqSoundTestHooks.h"

using namespace ViRez;

namespace {

// Brings the sound output up with one Music handle for MIDI through MCI. The tests start music on
// that handle, move time on by mixing, and then hand on the end notification themselves by calling
// Sound_MidiMci_OnNotify.
class MusicTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
        music_ = Handle_Create(HANDLETYPE_MUSIC, 0, -1);
        ASSERT_GE(music_, 0);
    }
    void TearDown() override
    {
        // Stops the music while g_SoundMusic still says what is current. The state is cleared
        // last, so that the next test starts from an empty one.
        Sound_StopCurrentMusic();
        SoundFixture::TearDown();
        g_SoundMusic = SOUND_MUSIC_STATE{};
    }
    // The sequencers alone, as the mixer adds them in each pass.
    static std::vector<float> Mix(int frames)
    {
        // Interleaved stereo, two floats per frame. It starts at zero because the sequencers add
        // to the buffer.
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        // Goes in steps of 441 frames, 10 ms at 44100 Hz, with a shorter last one: 1000 frames are
        // mixed as 441, 441 and 118.
        for (int done = 0; done < frames; done += 441) PlatformTest::MixMciMidi(out.data() + done * 2, std::min(441, frames - done));
        return out;
    }
    // Casts without a look at the handle's type, so it is meant for Music handles.
    static MUSIC_HANDLE_DATA* Record(int handle) { return reinterpret_cast<MUSIC_HANDLE_DATA*>(Handle_GetData(handle)); }
    int music_ = -1;
};

} // namespace

TEST_F(MusicTest, LoopPlaysTheFileAgainAtEachEnd)
{
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 1), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 1);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, music_);
    EXPECT_EQ(g_SoundMusic.TempFileFlag, 1);
    // The piece is 44100 frames long, so the 441 extra frames carry it past its end. The replay
    // starts in the notification call and not while mixing, which is why the second pass finds its
    // first note at frame 0 again.
    for (int pass = 0; pass < 2; ++pass) {
        miditest::ExpectTwoNotesFrom(Mix(44100 + 441), 0, "play " + std::to_string(pass));
        // The end posted its notification; the window procedure hands it on.
        EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
        EXPECT_EQ(Music_IsPlaying(music_), 1) << "playing again";
    }
    EXPECT_EQ(Sound_PollMusicState(), 0);
    EXPECT_EQ(Music_Stop(music_), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    EXPECT_EQ(g_SoundMusic.TempFileFlag, 0) << "the temporary file goes with the stop";
    EXPECT_TRUE(Mix(1000) == std::vector<float>(2000, 0.0f)) << "the device is closed";
}

TEST_F(MusicTest, WithoutLoopTheEndClosesTheDevice)
{
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 0), 0);
    // Kept before the end, so that the query below asks about the same device whatever the closing
    // does to the state.
    const UINT device = g_SoundMusic.MciDeviceId;
    Mix(44100 + 441);
    EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MODE;
    // An open device would answer with its mode; the invalid-id error shows that it was closed.
    EXPECT_EQ(mciSendCommandW(device, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
}

// With the loop off and MciPlaying cleared by hand, the notification has neither a replay nor a
// close to do. The device must be found as it was left, open and stopped.
TEST_F(MusicTest, NotifyWithNeitherFlagSendsNothing)
{
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 0), 0);
    // Goes straight to MCI rather than through Music_Stop, which would close the device. Stopping
    // it first makes an unwanted replay visible as a changed mode.
    mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_STOP, 0, 0);
    g_SoundMusic.MciPlaying = 0;
    EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MODE;
    EXPECT_EQ(mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u)
        << "not closed";
    EXPECT_EQ(status.dwReturn, static_cast<DWORD_PTR>(MCI_MODE_STOP)) << "not played";
    // The notification left the device open, so the test closes it itself.
    mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_CLOSE, 0, 0);
}

TEST_F(MusicTest, StopsAndDeletes)
{
    EXPECT_EQ(Sound_StopCurrentMusic(), 0) << "no music: nothing to do";
    // A handle that doesn't exist gives -1, while an existing one that isn't playing gives 0
    // below.
    EXPECT_EQ(Music_Stop(music_ + 1), -1);
    EXPECT_EQ(Music_IsPlaying(-1), -1);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    EXPECT_EQ(Record(music_)->Volume, 255);

    // Deleting a handle with an image zero-fills the image before freeing it.
    std::vector<uint8_t> file = miditest::TwoNoteFile();
    // Fills the image up with a non-zero byte, so that finding zeros later can't be the file's own
    // content.
    file.resize(4096, 0x5A);
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 1), 0);
    const unsigned char* image = Record(music_)->MidiImage;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Handle_Delete(music_), 0);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, 0);
    EXPECT_EQ(g_SoundMusic.MciPlaying, 0) << "stopped first";
    int nonZero = 0;
    for (int i = 256; i < 4000; ++i) nonZero += image[i] != 0;  // the freed block's body, past the heap's own words
    EXPECT_EQ(nonZero, 0);
}

// Three states in turn: output up and type registered gives 0, the type missing gives -1, and the
// output down gives -1 too.
TEST_F(MusicTest, PollNeedsTheOutputAndTheMusicType)
{
    EXPECT_EQ(Sound_PollMusicState(), 0);
    Handle_UnregisterType(HANDLETYPE_MUSIC);
    EXPECT_EQ(Sound_PollMusicState(), -1);
    ASSERT_EQ(Sound_Terminate(), 0);
    // Registers the type again by hand after the output has ended, so that the missing output is
    // the one reason left for the -1.
    ASSERT_EQ(Handle_RegisterType(HANDLETYPE_MUSIC, sizeof(MUSIC_HANDLE_DATA), 16, Music_InitCallback, Music_DeleteCallback, u"Music"), 0);
    EXPECT_EQ(Sound_PollMusicState(), -1) << "the sound output is down";
    // Undoes the registration made above.
    Handle_UnregisterType(HANDLETYPE_MUSIC);
}

TEST_F(MusicTest, TheMixerPlaysTheSequencerWithTheVoices)
{
    // A looping voice of a constant level on both sides; the MIDI file's first note is hard left
    // from frame 0, its second hard right from frame 22050.
    constexpr int16_t level = 1000;
    // Constant samples loop without a seam, so the voice adds the same 1000 to each sample of the
    // output and can be subtracted again.
    WriteWave("level.wav", 2, 44100, std::vector<int16_t>(4410 * 2, level));
    const int sound = LoadSoundFromFile("level.wav", 1, -1);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(PlaySoundToHandle(sound, SOUND_PLAY_LOOP, 1), 0);
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 0), 0);

    // Renders the whole mixer output and runs 441 frames past the end of the piece, so that the
    // notification is due afterwards.
    const std::vector<int16_t> out = PlatformTest::RenderAudio(44100 + 441);
    // Without the voice in the sum every frame would be 1000 below the level: both onsets at 0.
    std::vector<float> music(out.size());
    // Takes the voice away and scales to the float range that the note check works on: 17384
    // becomes 16384 / 32768 = 0.5.
    for (size_t i = 0; i < out.size(); ++i) music[i] = float(out[i] - level) / 32768.0f;
    miditest::ExpectTwoNotesFrom(music, 0);

    // The end's notification closes the device; the voice plays on alone.
    EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    const std::vector<int16_t> after = PlatformTest::RenderAudio(4410);
    // ASSERT ends the test at the first wrong sample instead of reporting thousands.
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], level) << i;
}

// Sets the state by hand: CurrentMusic holds a Sound handle and MusicIsSound says so. Calls made
// with the Music handle must then answer for that sound and act on it.
TEST_F(MusicTest, MusicThatIsASoundIsAskedStoppedAndDeletedAsASound)
{
    WriteWave("level.wav", 2, 44100, std::vector<int16_t>(4410 * 2, 1000));
    const int sound = LoadSoundFromFile("level.wav", 1, -1);
    ASSERT_NE(sound, -1);
    g_SoundMusic.CurrentMusic = sound;
    g_SoundMusic.MusicIsSound = 1;
    // The sound is loaded but not started, so the answer is 0; it turns to 1 once the sound plays,
    // though music_ itself was never started.
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    ASSERT_EQ(PlaySoundToHandle(sound, SOUND_PLAY_LOOP, 1), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 1);
    EXPECT_EQ(Sound_StopCurrentMusic(), 0);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, 0);
    EXPECT_EQ(g_SoundMusic.MusicIsSound, 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(sound), -1) << "deleted";
    // Rendered after the deletion, to show that the looping voice went with its handle.
    const std::vector<int16_t> out = PlatformTest::RenderAudio(441);
    EXPECT_TRUE(out == std::vector<int16_t>(out.size(), 0)) << "stopped";
    EXPECT_NE(Handle_GetData(music_), nullptr) << "the Music handle itself stays";

    // Music_Stop of a Music handle while a sound is the current music ends that sound.
    const int second = LoadSoundFromFile("level.wav", 1, -1);
    ASSERT_EQ(PlaySoundToHandle(second, SOUND_PLAY_LOOP, 1), 0);
    g_SoundMusic.CurrentMusic = second;
    g_SoundMusic.MusicIsSound = 1;
    EXPECT_EQ(Music_Stop(music_), 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(second), -1);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, 0);
}

TEST_F(MusicTest, TheOutputsEndDeletesTheTemporaryFileWhateverItsFlag)
{
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 1), 0);
    // Copied, since the path is needed after the output has ended. The file is checked to exist
    // first; otherwise its absence at the end would prove nothing.
    const std::u16string path = g_SoundMusic.TempFilePath;
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    g_SoundMusic.TempFileFlag = 0;  // the stop that the handle's deletion runs leaves the file
    ASSERT_EQ(Sound_Terminate(), 0);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- MIDI mode 1: DirectMusic ------------------------------------------------------------------

namespace {

// Runs the module in MIDI mode 1 and compares the number of live DirectMusic objects before and
// after each test. Unlike MusicTest, it leaves the start to the test itself, so that a test can
// first switch off a library or the sound device.
class DirectMusicMusicTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // Taken before the module starts, so the later comparisons count what the test itself
        // made.
        baseline_ = PlatformTest::LiveDirectMusicObjectCount();
        // Must come before Sound_Initialize, which picks the MIDI path from it.
        Sound_SetMidiMode(1);
    }
    void TearDown() override
    {
        // After a failed start there is nothing to stop or end, but the checks below still hold
        // and show that the failure released its objects.
        if (g_SoundSystem.Initialised != 0) {
            Sound_StopCurrentMusic();
            EXPECT_EQ(Sound_Terminate(), 0);
        }
        EXPECT_EQ(g_SoundMusic.DirectMusicPerformance, nullptr);
        EXPECT_EQ(g_SoundMusic.DirectMusicLoader, nullptr);
        EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), baseline_) << "every DirectMusic object released";
        // MusicTest relies on mode 0 without setting it, so the mode is put back here.
        Sound_SetMidiMode(0);
        SoundFixture::TearDown();
        g_SoundMusic = SOUND_MUSIC_STATE{};
    }
    // Starts the sound module in mode 1 and makes a Music handle.
    void Start()
    {
        ASSERT_EQ(Sound_Initialize(), 0);
        // A start without the loader succeeds too but drops to mode 0, so the return value alone
        // doesn't show that DirectMusic is in use.
        ASSERT_EQ(g_SoundSystem.MidiMode, 1);
        music_ = Handle_Create(HANDLETYPE_MUSIC, 0, -1);
        ASSERT_GE(music_, 0);
    }
    int StartTwoNotes(int loop)
    {
        // The vector is gone when this returns, while the piece plays on in the test. The music
        // therefore has to work from its own copy of the bytes.
        const std::vector<uint8_t> file = miditest::TwoNoteFile();
        return Music_DirectMusic_StartInternal(music_, file.data(), static_cast<int>(file.size()), loop);
    }
    static std::vector<float> Render(int frames) { return miditest::RenderMixer(frames); }
    static bool Silent(const std::vector<float>& out)
    {
        // Compares with exact zero, without a tolerance: even the faintest rest of a note counts
        // as sound.
        for (float v : out)
            if (v != 0.0f) return false;
        return true;
    }
    static MUSIC_HANDLE_DATA* Record(int handle) { return reinterpret_cast<MUSIC_HANDLE_DATA*>(Handle_GetData(handle)); }
    int baseline_ = 0;
    int music_ = -1;
};

} // namespace

TEST_F(DirectMusicMusicTest, TheStartBringsUpTheLoaderAndThePerformanceOverDirectSound)
{
    Start();
    EXPECT_NE(g_SoundMusic.DirectMusicLoader, nullptr);
    EXPECT_NE(g_SoundMusic.DirectMusicPerformance, nullptr);
    EXPECT_NE(g_SoundPlatform.DirectSound, nullptr) << "made by the performance";
    // Zero because the output runs on DirectSound in this mode and not on XAudio2.
    EXPECT_EQ(g_SoundPlatform.XAudio2Version, 0);
    EXPECT_NE(g_SoundPlatform.SilentBuffer, nullptr);
    const std::u16string log = LogText();
    EXPECT_NE(log.find(u"DirectSound8 の初期化を行います"), std::u16string::npos);
    EXPECT_NE(log.find(u"Output port  Device0:"), std::u16string::npos);
    EXPECT_EQ(log.find(u"DirectMusicLoader8 オブジェクトの作成に失敗しました"), std::u16string::npos);
    // The failure lines that StartFailuresFallBackOrEndCleanly looks for contain this word, so its
    // absence covers them together.
    EXPECT_EQ(log.find(u"失敗"), std::u16string::npos);
    EXPECT_NE(log.find(u"DirectSound の初期化は正常に終了しました"), std::u16string::npos);
    // Starts at 1, so that a call which succeeds without writing the value would be noticed. The
    // unit is a hundredth of a decibel, and 0 means no change.
    LONG volume = 1;
    ASSERT_EQ(g_SoundMusic.DirectMusicPerformance->GetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof(volume)), S_OK);
    EXPECT_EQ(volume, 0) << "the stored master volume";
}

// Here the end isn't notified but found by polling. The first poll that sees the segment playing
// sets Started, and a later one that finds it finished clears the playing flag.
TEST_F(DirectMusicMusicTest, APiecePlaysIsPolledAndEnds)
{
    Start();
    ASSERT_EQ(StartTwoNotes(0), 0);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, music_);
    EXPECT_EQ(Music_IsPlaying(music_), 1);
    EXPECT_NE(Record(music_)->Segment, nullptr);
    EXPECT_EQ(Record(music_)->Started, 0);
    EXPECT_EQ(Sound_PollMusicState(), 0);
    EXPECT_EQ(Record(music_)->Started, 1) << "seen playing";
    EXPECT_EQ(Music_IsPlaying(music_), 1);

    // 22491 frames reach just past the second note, which starts at frame 22050.
    miditest::ExpectTwoNotesFrom(Render(22050 + 441), 0);
    EXPECT_EQ(Sound_PollMusicState(), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 1) << "half way";

    // The remaining 21609 frames bring the total to exactly 44100, the end of the piece.
    Render(22050 - 441);
    EXPECT_EQ(Music_IsPlaying(music_), 1) << "the flag drops at the next poll";
    EXPECT_EQ(Sound_PollMusicState(), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0) << "ended";
    EXPECT_TRUE(Silent(Render(4410)));
}

TEST_F(DirectMusicMusicTest, ALoopPlaysAgainUntilStopped)
{
    Start();
    ASSERT_EQ(StartTwoNotes(1), 0);
    for (long pass = 0; pass < 3; ++pass) {
        // Renders exactly one length of the piece with no extra frames, as the repeat follows on
        // without a notification. A gap or an overlap at the seam would shift the notes of the
        // later passes.
        miditest::ExpectTwoNotesFrom(Render(44100), 0, "play " + std::to_string(pass));
        EXPECT_EQ(Sound_PollMusicState(), 0);
        EXPECT_EQ(Music_IsPlaying(music_), 1) << pass;
    }
    EXPECT_EQ(Music_Stop(music_), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    EXPECT_EQ(Record(music_)->Started, 0);
    EXPECT_TRUE(Silent(Render(4410))) << "stopped at once";
    // S_FALSE is the answer for a segment that isn't playing. It confirms from the performance
    // itself what the module's own flag says.
    EXPECT_EQ(g_SoundMusic.DirectMusicPerformance->IsPlaying(Record(music_)->Segment, nullptr), S_FALSE);

    // Started again on the same handle: the handle stays, its piece plays from the top.
    ASSERT_EQ(StartTwoNotes(0), 0);
    EXPECT_NE(Handle_GetData(music_), nullptr);
    // The left note must begin within the first 441 frames, so the second start doesn't go on from
    // where the first was stopped.
    EXPECT_LT(miditest::Onset(Render(441), 0), 441);
}

TEST_F(DirectMusicMusicTest, DeletionStopsReleasesTheSegmentAndClearsTheImage)
{
    Start();
    std::vector<uint8_t> file = miditest::TwoNoteFile();
    file.resize(4096, 0x5A);  // bytes past the file's chunks are ignored by the reader
    // Counted after the start, so the loader and the performance are already in it and the
    // difference is what this one piece adds.
    const int objects = PlatformTest::LiveDirectMusicObjectCount();
    ASSERT_EQ(Music_DirectMusic_StartInternal(music_, file.data(), static_cast<int>(file.size()), 1), 0);
    EXPECT_GT(PlatformTest::LiveDirectMusicObjectCount(), objects) << "a segment and its playing";
    const unsigned char* image = Record(music_)->MidiImage;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Handle_Delete(music_), 0);
    EXPECT_EQ(g_SoundMusic.CurrentMusic, 0);
    EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), objects) << "unloaded, out of the loader's cache, released";
    int nonZero = 0;
    for (int i = 256; i < 4000; ++i) nonZero += image[i] != 0;
    EXPECT_EQ(nonZero, 0);
    EXPECT_TRUE(Silent(Render(4410)));
}

TEST_F(DirectMusicMusicTest, BadImagesAndTheWrongModeAreRefused)
{
    Start();
    // 200 equal bytes can't form a MIDI header, so a valid pointer and length reach the reader and
    // it has to refuse the content. The two calls after it fail on a null image and on a handle
    // that doesn't exist.
    std::vector<uint8_t> garbage(200, 0x4D);
    EXPECT_EQ(Music_DirectMusic_StartInternal(music_, garbage.data(), static_cast<int>(garbage.size()), 0), -1);
    EXPECT_EQ(Record(music_)->Segment, nullptr);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    EXPECT_EQ(Music_DirectMusic_StartInternal(music_, nullptr, 10, 0), -1);
    EXPECT_EQ(Music_DirectMusic_StartInternal(music_ + 1, garbage.data(), 10, 0), -1);
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    // The file and the handle are good here, which leaves the mode as the reason for the refusal.
    EXPECT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 0), -1) << "mode 1";
    EXPECT_EQ(Sound_StopCurrentMusic(), 0);
}

TEST_F(DirectMusicMusicTest, StartFailuresFallBackOrEndCleanly)
{
    // No loader: MCI plays MIDI, the output comes up on DirectSound.
    PlatformTest::SetModuleDisabled("dmloader.dll", true);
    ASSERT_EQ(Sound_Initialize(), 0);
    EXPECT_EQ(g_SoundSystem.MidiMode, 0);
    std::u16string log = LogText();
    // The position is kept and used as the start of the next two searches, so the fallback lines
    // must come after the failure line.
    const size_t loader = log.find(u"DirectMusicLoader8 オブジェクトの作成に失敗しました");
    ASSERT_NE(loader, std::u16string::npos);
    EXPECT_NE(log.find(u"前バージョンでの初期化処理に移ります", loader), std::u16string::npos);
    EXPECT_NE(log.find(u"DirectSound の初期化を行います", loader), std::u16string::npos);
    // The fallback start succeeded, so it has to be ended before the cases below can start the
    // module anew.
    ASSERT_EQ(Sound_Terminate(), 0);
    PlatformTest::ResetModuleSwitches();

    // Later failures end the start with everything released.
    struct Case {
        const char* library;  // null: no sound device
        const char16_t* line;
    };
    // Each case makes another step of the start fail and names the log line expected for it. The
    // lines differ, so a match can't come from an earlier case.
    const Case cases[] = {
        {"dmime.dll", u"DirectMusicPerformance オブジェクトの作成に失敗しました"},
        {"dmusic.dll", u"DirectMusic オブジェクトの取得に失敗しました"},
        {nullptr, u"DirectMusicPerformanceオブジェクトの初期化に失敗しました"},
    };
    for (const Case& c : cases) {
        // Set again for each case, since the fallback above left mode 0, in which these failures
        // wouldn't be met.
        Sound_SetMidiMode(1);
        if (c.library != nullptr) PlatformTest::SetModuleDisabled(c.library, true);
        else PlatformTest::SetAudioDeviceMissing(true);
        // No Sound_Terminate follows a failed start, so the start itself must have released what
        // it made; the checks below look at each part.
        EXPECT_EQ(Sound_Initialize(), -1);
        EXPECT_NE(LogText().find(c.line), std::u16string::npos) << (c.library ? c.library : "no device");
        EXPECT_EQ(Sound_Platform_IsReady(), 0);
        EXPECT_EQ(g_SoundMusic.DirectMusicLoader, nullptr);
        EXPECT_EQ(g_SoundMusic.DirectMusicPerformance, nullptr);
        EXPECT_EQ(PlatformTest::LiveDirectMusicObjectCount(), baseline_);
        EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
        // Both switches are restored before the next case, so that one thing fails at a time and
        // the teardown finds the platform as usual.
        PlatformTest::ResetModuleSwitches();
        PlatformTest::SetAudioDeviceMissing(false);
    }
}
