// Music handles through MCI under the manual clock: the internal start with and without loop,
// the notification, stopping, and deletion.
#include <gtest/gtest.h>

#include <vector>

#include "MidiTestSupport.h"
#include "memory/VqMemory.h"
#include "sound/VqSoundMusic.h"
#include "system/VqSystemWinFunctions.h"

#include "PlatformTest.h"

using namespace ViRez;

namespace {

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WinAPI_LoadFunctions();
        ASSERT_EQ(Handle_RegisterType(MUSIC_HANDLE_TYPE, sizeof(MUSIC_HANDLE_DATA), 16, Music_InitCallback, Music_DeleteCallback, u"Music"),
                  0);
        music_ = Handle_Create(MUSIC_HANDLE_TYPE, 0, -1);
        ASSERT_GE(music_, 0);
    }
    void TearDown() override
    {
        Sound_StopCurrentMusic();
        Handle_UnregisterType(MUSIC_HANDLE_TYPE);
        g_SoundMusic = SOUND_MUSIC_STATE{};
    }
    static std::vector<float> Mix(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        for (int done = 0; done < frames; done += 441) PlatformTest::MixMciMidi(out.data() + done * 2, std::min(441, frames - done));
        return out;
    }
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
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float> out = Mix(44100 + 441);
        const long left = miditest::Onset(out, 0), right = miditest::Onset(out, 1);
        EXPECT_GE(left, 0) << pass;
        EXPECT_LT(left, 441) << pass;
        EXPECT_GE(right, 22050) << pass;
        EXPECT_LT(right, 22050 + 441) << pass;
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
    const UINT device = g_SoundMusic.MciDeviceId;
    Mix(44100 + 441);
    EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MODE;
    EXPECT_EQ(mciSendCommandW(device, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
}

TEST_F(MusicTest, NotifyWithNeitherFlagSendsNothing)
{
    const std::vector<uint8_t> file = miditest::TwoNoteFile();
    ASSERT_EQ(Music_Mci_StartInternal(music_, file.data(), static_cast<int>(file.size()), 0), 0);
    mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_STOP, 0, 0);
    g_SoundMusic.MciPlaying = 0;
    EXPECT_EQ(Sound_MidiMci_OnNotify(), 0);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MODE;
    EXPECT_EQ(mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u)
        << "not closed";
    EXPECT_EQ(status.dwReturn, static_cast<DWORD_PTR>(MCI_MODE_STOP)) << "not played";
    mciSendCommandW(g_SoundMusic.MciDeviceId, MCI_CLOSE, 0, 0);
}

TEST_F(MusicTest, StopsAndDeletes)
{
    EXPECT_EQ(Sound_StopCurrentMusic(), 0) << "no music: nothing to do";
    EXPECT_EQ(Music_Stop(music_ + 1), -1);
    EXPECT_EQ(Music_IsPlaying(-1), -1);
    EXPECT_EQ(Music_IsPlaying(music_), 0);
    EXPECT_EQ(Record(music_)->Volume, 255);

    // Deleting a handle with an image zero-fills the image before freeing it.
    std::vector<uint8_t> file = miditest::TwoNoteFile();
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

TEST_F(MusicTest, PollNeedsTheMusicType)
{
    EXPECT_EQ(Sound_PollMusicState(), 0);
    Handle_UnregisterType(MUSIC_HANDLE_TYPE);
    EXPECT_EQ(Sound_PollMusicState(), -1);
}
