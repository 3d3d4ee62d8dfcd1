// The sound module up on the mixer's manual clock in a fresh folder, with its log, and WAV files
// written there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "SoundTestSupport.h"
#include "TempFolderTest.h"
#include "ViRez.h"
#include "sound/VqSound.h"
#include "sound/VqSoundWin.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

class SoundFixture : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        PlatformTest::SetAudioManualClock(true);
        ViRez::WinAPI_LoadFunctions();
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), 0);
        ViRez::g_Window.Settings.ProcessorCount = 1;  // the upkeep runs when the test calls it
        // A log that an earlier test opened elsewhere (any write opens it in the current folder)
        // is closed first, so that this one starts afresh here.
        ViRez::Log_CloseFile();
        ViRez::Log_OpenFile();
    }
    void TearDown() override
    {
        if (ViRez::g_SoundSystem.Initialised != 0) {
            EXPECT_EQ(ViRez::Sound_Terminate(), 0);
        }
        ViRez::Sound_SetXAudio2Flag(0);
        ViRez::Sound_SetDefault3D(0);
        ViRez::Sound_SetDefaultStreamMode(0);
        ViRez::Log_CloseFile();
        CoUninitialize();
        EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
        PlatformTest::SetAudioManualClock(false);
        PlatformTest::SetAudioDeviceMissing(false);
        PlatformTest::ResetModuleSwitches();
        TempFolderTest::TearDown();
    }

    // The log so far, as UTF-16.
    std::u16string LogText() const
    {
        std::ifstream in("Log.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        return text;
    }

    // A 16-bit WAV of the samples (interleaved) in the folder.
    void WriteWave(const std::string& name, int channels, int rate, const std::vector<int16_t>& samples) const
    {
        const soundtest::Bytes wave = soundtest::PcmWave(channels, rate, samples);
        std::ofstream(root_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    }

    // Frames of a stereo ramp that never repeats within a few seconds.
    static std::vector<int16_t> Ramp(int frames)
    {
        std::vector<int16_t> samples(size_t(frames) * 2);
        for (int f = 0; f < frames; ++f) {
            samples[size_t(f) * 2] = int16_t(f % 30011 - 15000);
            samples[size_t(f) * 2 + 1] = int16_t(-(f % 29989) + 14000);
        }
        return samples;
    }

    static ViRez::SOUND_HANDLE_DATA* Data(int handle) { return ViRez::Sound_GetData(handle); }
};
