#include <string>

#include "SoundFixture.h"

using namespace ViRez;

namespace {

using SoundStartTest = SoundFixture;

TEST_F(SoundStartTest, TheOutputChosenAndItsLogLines)
{
    struct Case {
        const char* name;
        int xaudio2;
        std::vector<const char*> off;
        int version;  // 0 DirectSound
        std::u16string line;
    } cases[] = {
        {"flag off: DirectSound, the XAudio2 library never loaded", 0, {}, 0, u"DirectSound の初期化を行います"},
        {"flag on: XAudio2 2.8", 1, {}, 8, u"成功 Ver2.8"},
        {"no 2.8 library: the COM class", 1, {"xaudio2_8.dll"}, 7, u"成功 Ver2.7"},
        {"neither: DirectSound", 1, {"xaudio2_8.dll", "xaudio2_7.dll"}, 0, u"XAudio2インターフェースの取得に失敗しました"},
    };
    for (const Case& c : cases) {
        for (const char* name : c.off) PlatformTest::SetModuleDisabled(name, true);
        Sound_SetXAudio2Flag(c.xaudio2);
        Log_OpenFile();
        EXPECT_EQ(IsSoundOutputReady(), 0) << c.name;
        ASSERT_EQ(Sound_Initialize(), 0) << c.name;
        EXPECT_EQ(IsSoundOutputReady(), 1) << c.name;
        EXPECT_EQ(g_SoundPlatform.XAudio2Version, c.version) << c.name;
        const std::u16string log = LogText();
        EXPECT_NE(log.find(c.line), std::u16string::npos) << c.name;
        if (c.version == 0) {
            EXPECT_NE(log.find(u"DirectSound の初期化は正常に終了しました"), std::u16string::npos) << c.name;
            EXPECT_NE(g_SoundPlatform.SilentBuffer, nullptr) << c.name;
        }
        if (c.xaudio2 == 0) {
            EXPECT_EQ(log.find(u"DirectSound の初期化を行います"), log.find(u':') + 1) << "the first line";
            EXPECT_EQ(GetModuleHandleW(u"xaudio2_8.dll"), nullptr);
        }
        EXPECT_EQ(Sound_Initialize(), -1) << "a second start is refused";
        EXPECT_EQ(Sound_Terminate(), 0);
        EXPECT_EQ(Sound_Platform_IsReady(), 0);
        EXPECT_EQ(IsSoundOutputReady(), 0) << c.name;
        PlatformTest::ResetModuleSwitches();
    }
}

TEST_F(SoundStartTest, WithoutADeviceTheModuleStaysDownAndEveryCallFails)
{
    WriteWave("a.wav", 2, 44100, Ramp(100));
    PlatformTest::SetAudioDeviceMissing(true);
    EXPECT_EQ(Sound_Initialize(), -1);
    EXPECT_NE(LogText().find(u"初期化に失敗しました"), std::u16string::npos);
    EXPECT_EQ(IsSoundOutputReady(), 0) << "a program can tell";
    EXPECT_EQ(LoadSoundFromFile("a.wav", 1, -1), -1);
    EXPECT_EQ(PlaySoundFromFile("a.wav", 1), -1);
    EXPECT_EQ(PlaySoundToHandle(0, 1, 1), -1);
    EXPECT_EQ(StopSoundToHandle(0), -1);
    EXPECT_EQ(CheckSoundPlayingToHandle(0), -1);
    EXPECT_EQ(SetSoundVolumeToHandle(255, 0), -1);
    EXPECT_EQ(GetSoundDurationToHandle(0), -1);
    EXPECT_EQ(Sound_RefillAllStreams(), -1);
    EXPECT_EQ(Sound_PauseAllSounds(1), -1);
    EXPECT_EQ(Sound_Terminate(), -1);
}

TEST_F(SoundStartTest, TheSoundThreadRunsTheUpkeepAndShutdownJoinsIt)
{
    g_Window.Settings.ProcessorCount = 4;
    ASSERT_EQ(Sound_Initialize(), 0);
    ASSERT_NE(g_SoundPlatform.Thread, nullptr);
    WriteWave("long.wav", 2, 44100, Ramp(44100 * 3));
    Sound_SetDefaultStreamMode(3);
    const int handle = LoadSoundFromFile("long.wav", 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    // Play, stop and query while the thread refills.
    for (int i = 0; i < 200; ++i) {
        PlatformTest::RenderAudio(441);
        if (i % 50 == 49) StopSoundToHandle(handle);
        if (i % 50 == 0) PlaySoundToHandle(handle, SOUND_PLAY_LOOP, 0);
        Sound_GetCurrentPosition(handle);
    }
    // Shut down while the thread refills: it is joined before the handles go.
    EXPECT_EQ(Sound_Terminate(), 0);
    EXPECT_EQ(g_SoundPlatform.Thread, nullptr);
    EXPECT_EQ(g_SoundPlatform.ThreadStop.load(), 2);
}

}  // namespace
